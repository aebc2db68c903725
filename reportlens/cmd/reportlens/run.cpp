/*
 * Turns the command line into a decoded report and logs it as JSON, or returns the first error for
 * the caller to print.
 */
#include "run.h"

#include "protojson/protojson.h"
#include "rawdata/rawdata.h"

namespace reportlens {

std::optional<Error> Run(const std::vector<std::string>& args, StdLogger& logger) {
  if (args.size() < 2) {
    // An empty argument list has no program name to show.
    const std::string program = args.empty() ? std::string() : args[0];
    return Error("The report raw data file is not provided.\nUsage: " + program + " [inputfile]\n");
  }
  rawdata::ParseResult parsed = rawdata::Parse(args[1]);
  if (parsed.error) return parsed.error;
  logger.Print(protojson::RenderMultiline(parsed.data));
  return std::nullopt;
}

}  // namespace reportlens
