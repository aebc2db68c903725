// Imports arbitrary text, read as nvreg reads a file, into a fresh registry
// store each run, and checks what registry_json.h promises: a refused import
// leaves the store as it was, and an export imported into another fresh store
// exports the same again.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <json/json.h>

#include "../registry_json.h"
#include "testkit/fuzz_target.h"

namespace {

namespace fs = std::filesystem;
using testkit::Require;

const fs::path& Folder() {
  static const fs::path path = testkit::FuzzFolder() / "stores";
  return path;
}

// A store of its own for every use: the registry closes the handles of the
// previous store when the path changes, so the old file can go.
void UseFreshStore() {
  static std::uint64_t count = 0;
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  fs::create_directories(Folder());
  const fs::path store = Folder() / ("store" + std::to_string(count++) + ".sqlite");
  ::setenv("NORVANE_REGISTRY", store.c_str(), 1);
}

Json::Value Exported() {
  Json::Value document;
  const std::optional<std::string> failure = nvreg::ExportRegistry(document);
  Require(!failure, "a store of this run cannot be exported");
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("NORVANE_TEST_BOOT_ID", "registry-json-fuzzer", 1);
  Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::Value document;
  if (nvreg::ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), document)) return 0;

  UseFreshStore();
  const Json::Value empty = Exported();
  if (nvreg::ImportRegistry(document)) {
    Require(Exported() == empty, "a refused import changed the store");
    return 0;
  }
  const Json::Value exported = Exported();
  UseFreshStore();
  Require(!nvreg::ImportRegistry(exported), "an export cannot be imported");
  Require(Exported() == exported, "an export imported again exports otherwise");
  return 0;
}
