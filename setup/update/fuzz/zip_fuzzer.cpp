// Extracts arbitrary bytes as a zip archive into a fresh folder and checks
// what unzip_handler.h promises after every input: nothing is written outside
// the destination, an entry whose name is absolute or climbs out fails the
// extraction, no staged file outlives the extraction, and a refused archive
// leaves its destination as it was (empty here).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "logging/log_sink.h"
#include "testkit/fuzz_target.h"
#include "update/unzip_handler.h"

namespace {

namespace fs = std::filesystem;

// The staged files' prefix (unzip_handler.cpp's StagedFile).
constexpr char kStagedPrefix[] = ".nvunzip-";

using testkit::Require;

// Holds the archive and the destination, nothing else. The destination lies
// some levels down, so that a name climbing out of it by a few levels still
// lands where the walk below sees it.
const fs::path& Sandbox() {
  static const fs::path path = testkit::FuzzFolder() / "sandbox";
  return path;
}

void RemoveSandbox() {
  std::error_code ignored;
  fs::remove_all(Sandbox(), ignored);
}

// Whether `path` is `folder` or lies inside it, by their components.
bool IsWithin(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// Anything in the sandbox but the archive, the destination with its contents,
// and the folders that lead to it.
bool HoldsStrayPath(const fs::path& archive, const fs::path& destination) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(Sandbox(), error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path != archive && !IsWithin(destination, path) && !IsWithin(path, destination)) return true;
  }
  return false;
}

bool HoldsStagedFile(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().rfind(kStagedPrefix, 0) == 0) return true;
  }
  return false;
}

// Whether an entry name, as the handler lists it ('/' made '\', cut to 260
// bytes), is absolute or has a ".." component. The last component of a cut
// name may be longer than it shows, so it is not judged.
bool LeavesTheDestination(std::string_view name, bool cut) {
  if (name.empty()) return false;
  if (name.front() == '\\') return true;
  const bool drive =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  if (drive) return true;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('\\', start), name.size());
    if (name.substr(start, end - start) == ".." && !(cut && end == name.size())) return true;
    start = end + 1;
  }
  return false;
}

// Whether the archive, as the handler reads its directory, names an entry
// that leaves the destination. An archive it cannot read has none it could
// extract.
bool NamesAnEntryOutside(const fs::path& archive) {
  LSV::UnzipHandler lister;
  if (!lister.open(archive.wstring())) return false;
  bool outside = false;
  for (bool more = lister.goToFirstFile(); more && !outside; more = lister.goToNextFile()) {
    UnzipEntryInfo info{};
    if (!lister.getCurrentFileInfo(&info)) break;
    const std::size_t length = ::strnlen(info.name, sizeof info.name);
    outside = LeavesTheDestination(std::string_view(info.name, length), length + 1 >= sizeof info.name);
  }
  lister.close();
  return outside;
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
  const fs::path destination = Sandbox() / "a" / "b" / "c" / "out";
  fs::create_directories(destination);
  testkit::WriteFuzzInput(archive, data, size);

  LSV::UnzipHandler handler;
  const bool extracted = handler.unzip(archive.wstring(), destination.wstring(), -1);

  Require(!HoldsStrayPath(archive, destination), "the extraction wrote outside its destination");
  // A name that reaches past the sandbox, or an absolute one, would land
  // where no walk of it sees: the refusal itself is checked instead.
  Require(!extracted || !NamesAnEntryOutside(archive), "an entry named outside the destination was extracted");
  Require(fs::is_directory(fs::symlink_status(destination)), "the destination is no longer a folder");
  Require(!HoldsStagedFile(destination), "a staged file outlived the extraction");
  Require(extracted || fs::is_empty(destination), "a refused archive left something in its destination");
  return 0;
}
