// Extracts arbitrary bytes as a zip archive into a fresh folder and checks
// what unzip_handler.h promises after every input: nothing is written beside
// the destination, no staged file outlives the extraction, and a refused
// archive leaves its destination as it was (empty here).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "logging/log_sink.h"
#include "testkit/fuzz_target.h"
#include "update/unzip_handler.h"

namespace {

namespace fs = std::filesystem;

// The staged files' prefix (unzip_handler.cpp's StagedFile).
constexpr char kStagedPrefix[] = ".nvunzip-";

using testkit::Require;

// Holds the archive and the destination, nothing else.
const fs::path& Sandbox() {
  static const fs::path path = testkit::FuzzFolder() / "sandbox";
  return path;
}

void RemoveSandbox() {
  std::error_code ignored;
  fs::remove_all(Sandbox(), ignored);
}

bool HoldsStagedFile(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().rfind(kStagedPrefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Sandbox();
  Norvane::SetLogSink([](int, const char*) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RemoveSandbox();
  const fs::path archive = Sandbox() / "archive.zip";
  const fs::path destination = Sandbox() / "out";
  fs::create_directories(destination);
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  LSV::UnzipHandler handler;
  const bool extracted = handler.unzip(archive.wstring(), destination.wstring(), -1);

  std::size_t beside = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(Sandbox())) {
    if (entry.path() != archive && entry.path() != destination) ++beside;
  }
  Require(beside == 0, "the extraction wrote beside its destination");
  Require(fs::is_directory(fs::symlink_status(destination)), "the destination is no longer a folder");
  Require(!HoldsStagedFile(destination), "a staged file outlived the extraction");
  Require(extracted || fs::is_empty(destination), "a refused archive left something in its destination");
  return 0;
}
