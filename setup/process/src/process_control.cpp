/*
 * Finds running processes by image, folder or mapped file, and ends them by pid or by folder. The
 * lookups take their ids from ProcWalk and match in two ways: by device and inode where the caller
 * names a program file, by text where the caller gives a bare name, a folder or a mapped path. The
 * ids are a snapshot, so a process may start or end during a walk, and one that cannot be
 * inspected is left out. List results are appended to what the caller passes in.
 */
#include "process/process_control.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "logging/log_sink.h"
#include "proc_walk.h"
#include "process/admin_rights.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/unique_fd.h"
#include "win/win_error.h"

extern char** environ;

namespace Norvane::KWZUtils::ProcessUtils {
namespace {

namespace fs = std::filesystem;

constexpr int kTerminationWaitMs = 5000;
constexpr std::uint32_t kWaitTimeout = 258;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;

std::string Tag(const char* function) {
  return MakeLogTag(("Norvane::KWZUtils::ProcessUtils::" + std::string(function)).c_str());
}

// Names a file by what it is rather than by its path, so hard links and symbolic links to one
// program compare equal. An inode number is unique only within its device, hence both fields.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

// stat follows /proc/<pid>/exe to the image even after its name was removed.
std::optional<FileId> IdOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> ImageIdOf(pid_t pid) { return IdOf(fs::path("/proc") / std::to_string(pid) / "exe"); }

// The image of every process the walk may inspect, after the debug privilege
// is raised so that other users' processes can be read too.
template <typename Visit>
void WalkImages(const std::string& context, Visit visit) {
  SetDebugPrivilege(true, context);
  for (const pid_t pid : ProcWalk::RunningProcessIds())
    if (const auto image = ProcWalk::ImagePath(pid)) visit(pid, *image);
}

// Only A to Z change, independent of locale; other letters, such as Ä, keep their case and have to
// match exactly.
std::wstring AsciiLower(std::wstring text) {
  std::ranges::transform(text, text.begin(), [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; });
  return text;
}

// The distinct files mapped into `pid`, from its memory map.
std::set<std::string> MappedFiles(pid_t pid) {
  std::set<std::string> files;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  // The address, permission, offset, device and inode columns hold no slash, so the first one
  // starts the path. Lines without it, such as [heap] or anonymous memory, are skipped, and the
  // set folds the several segments of one library into one entry.
  for (std::string line; std::getline(maps, line);)
    if (const std::size_t at = line.find('/'); at != std::string::npos) files.insert(line.substr(at));
  return files;
}

}  // namespace

std::wstring GetAppPath(const std::string& context) {
  const auto image = ProcWalk::ImagePath(::getpid());
  if (!image) {
    WriteJoinedLog(kLogWarning, Tag("GetAppPath"), context, "Failure occured in GetModuleFileName. Error code:",
                   Win::ErrorFromErrno(errno));
    return {};
  }
  return StringUtils::StringToWString(image->string(), context);
}

std::wstring GetAppParentPath(const std::string& context) {
  const auto image = ProcWalk::ImagePath(::getpid());
  if (!image) {
    WriteJoinedLog(kLogWarning, Tag("GetAppParentPath"), context, "Failure occured in GetModuleFileName. Error code:",
                   Win::ErrorFromErrno(errno));
    return {};
  }
  return StringUtils::StringToWString(image->parent_path().string(), context);
}

int GetRunningProcessPaths(std::vector<std::string>& paths, const std::string& context) {
  WalkImages(context, [&](pid_t, const fs::path& image) { paths.push_back(image.string()); });
  return 0;
}

int GetRunningProcessInstanceCountByPath(const std::string& path, int& count, const std::string& context) {
  count = 0;
  // A file that does not exist cannot be identified: the count stays 0 and the call still
  // succeeds.
  const std::optional<FileId> wanted = IdOf(path);
  if (!wanted) return 0;
  // An image that cannot be identified gives an empty optional, which never equals `wanted`, as
  // that one holds a value here.
  WalkImages(context, [&](pid_t pid, const fs::path&) { count += ImageIdOf(pid) == wanted; });
  return 0;
}

int GetRunningProcessInstanceCountByName(const std::string& name, int& count, const std::string& context) {
  count = 0;
  WalkImages(context, [&](pid_t, const fs::path& image) { count += image.filename().string() == name; });
  return 0;
}

int GetRunningProcessPids(const std::unordered_set<std::wstring>& paths, std::vector<std::uint32_t>& processIds,
                          const std::string& context) {
  std::vector<FileId> wanted;
  for (const std::wstring& path : paths)
    if (const auto id = IdOf(FileSystemUtil::ToPath(path, context))) wanted.push_back(*id);
  WalkImages(context, [&](pid_t pid, const fs::path&) {
    const auto id = ImageIdOf(pid);
    if (id && std::ranges::find(wanted, *id) != wanted.end()) processIds.push_back(static_cast<std::uint32_t>(pid));
  });
  return 0;
}

int GetPathsOfProcessesUsingFileAtPath(const std::wstring& filePath, std::vector<std::wstring>& imagePaths,
                                       const std::string& context) {
  if (!FileSystemUtil::IsFileExists(filePath, context)) {
    WriteJoinedLog(kLogWarning, Tag("GetPathsOfProcessesUsingFileAtPath"), context, "File path :", filePath,
                   "doesn't exist");
    return 450;
  }
  return GetPathsOfProcessesUsingFileAtPathImpl(filePath, imagePaths);
}

int GetPathsOfProcessesUsingFileAtPathImpl(const std::wstring& filePath, std::vector<std::wstring>& imagePaths) {
  const std::wstring wanted = AsciiLower(filePath);
  for (const pid_t pid : ProcWalk::RunningProcessIds()) {
    const auto image = ProcWalk::ImagePath(pid);
    if (!image) continue;
    // The wanted path may occur anywhere in the mapped one, so "/opt/a/x.so" is also found in
    // "/opt/a/x.so (deleted)". A process is added once for each file that matches.
    for (const std::string& file : MappedFiles(pid))
      if (AsciiLower(StringUtils::StringToWString(file, "")).find(wanted) != std::wstring::npos)
        imagePaths.push_back(StringUtils::StringToWString(image->string(), ""));
  }
  // Judged by the whole list, so entries the caller left in it also yield kStatusFileInUse.
  return imagePaths.empty() ? 0 : kStatusFileInUse;
}

int TerminateProcessesRunningFromDirectory(const std::wstring& folder, const std::string& context) {
  const std::string tag = Tag("TerminateProcessesRunningFromDirectory");
  if (folder.empty()) {
    WriteJoinedLog(kLogWarning, tag, context, "Input directory is empty!");
    return 4;
  }
  try {
    // The images are resolved paths, so the folder must be too; the root would match everything.
    std::string prefix = fs::weakly_canonical(fs::absolute(FileSystemUtil::ToPath(folder, context))).string();
    // The slash ends the last folder name: "/opt/app/" matches "/opt/app/bin/x" but not
    // "/opt/application/x".
    if (!prefix.ends_with('/')) prefix += '/';
    if (prefix == "/") {
      WriteJoinedLog(kLogWarning, tag, context, "Refusing to terminate everything below the root folder");
      return 4;
    }
    bool waitFailed = false;
    SetDebugPrivilege(true, context);
    for (const pid_t pid : ProcWalk::RunningProcessIds()) {
      // The caller may itself run from the folder and must survive to end the others.
      if (pid == ::getpid()) continue;
      // The descriptor pins the process, so the id cannot name another one
      // between the image check and the signal.
      const Win::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
      if (!process) continue;
      const auto image = ProcWalk::ImagePath(pid);
      if (!image || !image->string().starts_with(prefix)) continue;
      ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
      // A process descriptor becomes readable when its process exits, so poll answers 1 for an
      // ended process, 0 when the wait ran out and -1 on an error.
      pollfd ended{process.get(), POLLIN, 0};
      const int waited = ::poll(&ended, 1, kTerminationWaitMs);
      if (waited == 1) continue;
      const std::uint32_t result = waited == 0 ? kWaitTimeout : kWaitFailed;
      WriteJoinedLog(kLogWarning, tag, context, "Wait operation errored out: ", result);
      // Remembered rather than returned, so one stuck process does not spare the rest.
      waitFailed = true;
    }
    return waitFailed ? 2 : 0;
  } catch (const std::exception&) {
    WriteJoinedLog(kLogWarning, tag, context, "Some error happened while terminating instances");
    return 2;
  }
}

int TerminateProcessViaPid(const int& processId) {
  if (processId <= 0) return 4;
  return TerminateProcessViaPidImpl(processId, "");
}

int TerminateProcessViaPidImpl(const int& processId, const std::string& context) {
  // -1 would signal every process we may signal and 0 our own group.
  if (processId <= 0) return 4;
  // Success means the signal was sent; unlike the folder variant, nothing here waits for the
  // process to be gone.
  if (::kill(processId, SIGKILL) == 0) return 0;
  // A process that is gone leaves nothing to open: the termination fails on the missing handle.
  const Win::ErrorCode error = errno == ESRCH ? Win::ERROR_INVALID_HANDLE : Win::ErrorFromErrno(errno);
  WriteJoinedLog(kLogWarning, Tag("TerminateProcessViaPidImpl"), context,
                 "Error happened while terminating process with pid:", processId, ". Error code:", error);
  return 2;
}

int RecommendedThreadCountFor(unsigned hardwareThreads) {
  if (hardwareThreads <= 6) return 2;
  // Half the threads, rounded up, less one and at most 10: 8 gives 9 / 2 - 1 = 3, 16 gives 7, and
  // from 21 on the result is 10. An unknown thread count arrives as 0 and was answered with 2
  // above.
  return std::min(static_cast<int>((hardwareThreads + 1) / 2) - 1, 10);
}

int GetRecommendedThreadCount() { return RecommendedThreadCountFor(std::thread::hardware_concurrency()); }

void GetEnvironmentMap(std::map<std::string, std::string>& environment, const std::string&) {
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // The first equals sign splits, so "A=b=c" gives "A" the value "b=c"; entries with no name or
    // no sign are skipped. The first value of a repeated name is kept, and so is anything the
    // caller already had in the map.
    const std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos) continue;
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
}

}  // namespace Norvane::KWZUtils::ProcessUtils
