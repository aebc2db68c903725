// reportlens: prints a report raw-data file as indented JSON on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "proto_message/schemas.h"
#include "run.h"
#include "std_logger.h"

int main(int argc, char** argv) {
  reportlens::proto_message::RegisterSchemas();
  reportlens::StdLogger logger(stderr);
  const std::vector<std::string> args(argv, argv + argc);
  if (auto error = reportlens::Run(args, logger)) {
    logger.Print(error->text());
    return 1;
  }
  return 0;
}
