// The peer of reportlens's printing: protobuf's own JSON printer
// (MessageToJsonString, indented) on the same report message, and the
// writer of the report raw-data file both print (bench/run.sh).
//
// Usage: report_json_bench write FILE PARAMS   a report of PARAMS parameters
//        report_json_bench print FILE          decodes it, prints it as JSON
// Both are timed as whole runs from outside, as reportlens is.
#include <google/protobuf/util/json_util.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "proto_message/schemas.h"
#include "rawdata/rawdata.h"
#include "report_wire.h"

namespace {

// Parameters of a crash report's sort: a few short texts each.
int Write(const char* file, long params) {
  std::string bytes;
  for (long i = 0; i < params; ++i) {
    bytes += report_wire::Param(
        "param." + std::to_string(i),
        {"value " + std::to_string(i), "C:\\Program Files\\Norvane\\module_" + std::to_string(i % 97) + ".dll",
         "line " + std::to_string(i % 4001)});
  }
  if (bytes.size() > reportlens::rawdata::kMaxFileBytes) {
    std::fprintf(stderr, "report_json_bench: %ld parameters make more than reportlens reads\n", params);
    return 2;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) {
    std::fprintf(stderr, "report_json_bench: cannot write %s\n", file);
    return 1;
  }
  return 0;
}

int Print(const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  // The same bound as reportlens's reader, one byte over to see it crossed.
  bytes.resize(reportlens::rawdata::kMaxFileBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad() || bytes.size() > reportlens::rawdata::kMaxFileBytes) {
    std::fprintf(stderr, "report_json_bench: cannot read %s whole\n", file);
    return 1;
  }
  QFR::Shared::ProtoMessage::ReportData report;
  if (!report.ParseFromString(bytes)) {
    std::fprintf(stderr, "report_json_bench: %s is not a report\n", file);
    return 1;
  }
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = true;
  std::string json;
  if (!google::protobuf::util::MessageToJsonString(report, &json, options).ok()) {
    std::fprintf(stderr, "report_json_bench: cannot print %s as JSON\n", file);
    return 1;
  }
  std::fwrite(json.data(), 1, json.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 4) return Write(argv[2], std::strtol(argv[3], nullptr, 10));
  if (mode == "print" && argc == 3) return Print(argv[2]);
  std::fprintf(stderr, "usage: %s write FILE PARAMS | print FILE\n", argv[0]);
  return 2;
}
