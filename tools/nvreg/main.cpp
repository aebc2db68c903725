// nvreg: seeds and reads the registry store named by NORVANE_REGISTRY.
//
//   nvreg import FILE.json     adds the file's keys and values, all or nothing
//   nvreg export [FILE.json]   writes the whole store, to standard output
//                              without a file
//
// Exit status: 0 done, 1 refused input or a failure of the store or a file
// (the reason on standard error), 2 wrong arguments.
#include <json/json.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "registry_json.h"
#include "win/bounded_read.h"
#include "win/registry.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Registry exports are small; anything larger is not one.
constexpr std::size_t kMaxImportBytes = std::size_t{64} << 20;

int Usage() {
  std::cerr << "usage: nvreg import FILE.json\n"
               "       nvreg export [FILE.json]\n"
               "The store is the file named by NORVANE_REGISTRY (now "
            << Norvane::Win::RegistryStorePath() << ").\n";
  return kUsage;
}

int Fail(const std::string& reason) {
  std::cerr << "nvreg: " << reason << "\n";
  return kFailed;
}

int Import(const std::string& file_name) {
  std::string text;
  std::string reason;
  if (Norvane::Win::ReadLimitedFile(file_name, kMaxImportBytes, text, reason) != Norvane::Win::LimitedRead::kRead) {
    return Fail("cannot read " + file_name + ": " + reason);
  }

  Json::Value document;
  if (auto errors = nvreg::ParseRegistryText(text, document)) return Fail(file_name + ": not JSON: " + *errors);
  if (auto failure = nvreg::ImportRegistry(document)) return Fail(file_name + ": " + *failure);
  return kDone;
}

int Export(const std::optional<std::string>& file_name) {
  Json::Value document;
  if (auto failure = nvreg::ExportRegistry(document)) return Fail(*failure);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, document) + "\n";
  if (!file_name) {
    std::cout << text << std::flush;
    return std::cout ? kDone : Fail("cannot write to standard output");
  }
  std::ofstream file(*file_name, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  return file ? kDone : Fail("cannot write " + *file_name);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "import" && argc == 3) return Import(argv[2]);
  if (command == "export" && argc <= 3) return Export(argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt);
  return Usage();
}
