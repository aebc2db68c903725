#include "win/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "win/file_faults.h"
#include "win/unique_fd.h"

namespace Norvane::Win {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// Neither set-id bits nor write access for others: a file that was writable
// by anyone is not re-created so, whoever made it that way.
constexpr mode_t kModeMask = 0755;

// The mode the new file gets: the existing target's, or `new_file_mode`.
std::error_code ModeFor(const std::filesystem::path& target, mode_t new_file_mode, mode_t& mode) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0) {
    if (errno != ENOENT) return LastError();
    mode = new_file_mode & kModeMask;
    return {};
  }
  if (S_ISLNK(status.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  mode = status.st_mode & kModeMask;
  return {};
}

}  // namespace

std::error_code ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, mode_t new_file_mode) {
  if (!target.has_filename()) return std::make_error_code(std::errc::invalid_argument);
  mode_t mode = 0;
  if (const std::error_code error = ModeFor(target, new_file_mode, mode)) return error;

  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> temporary(name.begin(), name.end());
  temporary.push_back('\0');
  // mkostemp creates the file exclusively and private; its mode is set once
  // it is ours alone.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return LastError();
  std::error_code error;
  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    error = LastError();
  } else if (error = CheckFileFault(FileOperation::kRename, target); !error) {
    if (::rename(temporary.data(), target.c_str()) != 0) error = LastError();
  }
  if (error) {
    ::unlink(temporary.data());
    return error;
  }
  // The rename itself lasts only once the folder is synced; the new bytes
  // are in place either way, so a failure here is not reported.
  if (const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory)
    ::fsync(directory.get());
  return {};
}

}  // namespace Norvane::Win
