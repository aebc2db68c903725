// Zip extraction for both log roads: one implementation, instantiated once per road.
#include "update/unzip_handler.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "logging/nv_log.h"
#include "lsv_log.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/error_message.h"
#include "win/unique_fd.h"
#include "win/utf8.h"
#include "win/win_error.h"

namespace Norvane::Update {

namespace fs = std::filesystem;
namespace FileSystemUtil = KWZUtils::FileSystemUtil;

struct UnzipState {
  unzFile zip = nullptr;
  UnzipProgress progress;
  UnzipCallback callback;
  std::unique_ptr<char[]> buffer;
  std::wstring defaultDestination;
  const char* password = nullptr;  // not owned
};

namespace {

constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
constexpr std::uint32_t kFileAttributeReadOnly = 0x1;

// A central directory may claim any count; past this we refuse the archive
// rather than walk it.
constexpr std::uint64_t kMaxEntries = 1'000'000;

constexpr int kStateStarting = 1;
constexpr int kStateChunk = 2;
constexpr int kStateFinished = 3;
constexpr std::int32_t kAnswerStop = 1;
constexpr std::int32_t kAnswerSkip = 2;

struct OperationName {
  const char* bootstrap;
  const char* updateModule;
};

constexpr OperationName kUnzip{"UnzipHandler::unzip", "LSV::UnzipHandler::unzip"};
constexpr OperationName kUnzipTo{"UnzipHandler::unzipTo", "LSV::UnzipHandler::unzipTo"};
constexpr OperationName kUnzipFile{"UnzipHandler::unzipFile", "LSV::UnzipHandler::unzipFile"};
constexpr OperationName kCreateFolder{"UnzipHandler::createFolder", "LSV::UnzipHandler::createFolder"};

template <UnzipLogRoad Road, typename... Parts>
void LogError(const OperationName& operation, const Parts&... parts) {
  if constexpr (Road == UnzipLogRoad::Bootstrap) {
    Logging::WriteLogLine(Logging::kFlagError, operation.bootstrap, parts...);
  } else {
    LsvLog(kLogError, operation.updateModule, parts...);
  }
}

std::int32_t NoProgress(UnzipProgress*) { return 0; }

std::optional<fs::path> NativePath(const std::wstring& path) {
  auto narrow = Text::WideToUtf8(path);
  if (!narrow) return std::nullopt;
  return fs::path(*std::move(narrow));
}

std::wstring WidePath(const fs::path& path) { return Text::Utf8ToWide(path.native()).value_or(std::wstring()); }

// The reader's open function: the archive by its wide name, read only. The
// reader asks for nothing else when it opens an archive, so any other mode
// opens nothing.
voidpf ZCALLBACK OpenWideFile(voidpf, const void* filename, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const auto path = Text::WideToUtf8(static_cast<const wchar_t*>(filename));
  if (!path) return nullptr;
  Win::UniqueFd file = Win::OpenRegularFileForReading(path->c_str());
  if (!file) return nullptr;
  FILE* stream = ::fdopen(file.get(), "rb");
  if (stream) file.Release();
  return stream;
}

// The current entry as the central directory records it, with its whole name.
struct CurrentEntry {
  unz_file_info64 info{};
  std::string name;
};

// Reads the current entry into `entry` and the caller's record (zeroed first).
bool ReadCurrentEntry(unzFile zip, CurrentEntry& entry, UnzipEntryInfo& record) {
  record = UnzipEntryInfo{};
  if (unzGetCurrentFileInfo64(zip, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  entry.name.assign(entry.info.size_filename, '\0');
  if (unzGetCurrentFileInfo64(zip, &entry.info, entry.name.data(), entry.name.size(), nullptr, 0, record.comment,
                              sizeof record.comment - 1) != UNZ_OK) {
    return false;
  }
  const std::size_t kept = std::min(entry.name.size(), sizeof record.name - 1);
  std::replace_copy(entry.name.begin(), entry.name.begin() + kept, record.name, '/', '\\');
  record.version = entry.info.version;
  record.versionNeeded = entry.info.version_needed;
  record.flag = entry.info.flag;
  record.compressionMethod = entry.info.compression_method;
  record.dosDate = entry.info.dosDate;
  record.crc = entry.info.crc;
  record.compressedSize = static_cast<std::uint32_t>(entry.info.compressed_size);
  record.uncompressedSize = static_cast<std::uint32_t>(entry.info.uncompressed_size);
  record.internalAttributes = entry.info.internal_fa;
  record.externalAttributes = entry.info.external_fa;
  record.isFolder = kept > 0 && record.name[kept - 1] == '\\';
  return true;
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Whether the name keeps its target inside the destination: not empty, not
// absolute (a leading separator or a drive), no ".." component, with either
// separator counting, and no NUL that would cut the path short.
bool IsContainedName(std::wstring_view name) {
  if (name.empty() || IsSeparator(name.front()) || name.find(L'\0') != std::wstring_view::npos) return false;
  const bool drive = name.size() >= 2 && name[1] == L':' &&
                     ((name[0] >= L'a' && name[0] <= L'z') || (name[0] >= L'A' && name[0] <= L'Z'));
  if (drive) return false;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == L"..") return false;
    start = end + 1;
  }
  return true;
}

// Entries made on Unix keep their mode, file type included, in the high 16
// bits of the external attributes.
mode_t StoredMode(std::uint32_t attributes) { return static_cast<mode_t>(attributes >> 16); }

bool IsLinkEntry(std::uint32_t externalAttributes) { return (StoredMode(externalAttributes) & S_IFMT) == S_IFLNK; }

// The mode a created file or folder gets for Windows-style attributes: a
// stored Unix mode when there is one, else the read-only attribute (which
// Windows ignores on folders). Set-id, sticky, group- and world-write bits are
// never given; folders always let their owner in, so later entries can be
// written inside them.
mode_t ModeForAttributes(std::uint32_t attributes, bool folder) {
  if (attributes == kInvalidFileAttributes) attributes = 0;
  const mode_t stored = StoredMode(attributes);
  mode_t mode = 0;
  if ((stored & S_IFMT) != 0) {
    mode = stored & 0777;
  } else if (folder) {
    mode = 0755;
  } else {
    mode = (attributes & kFileAttributeReadOnly) ? 0444 : 0644;
  }
  mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  return folder ? mode | S_IRWXU : mode;
}

// Why the file at `target` may not be replaced, as an errno value; 0 when it
// may. Windows refuses to replace a read-only file or a folder; a link is
// refused so that no bytes land where it points.
int TargetRefusal(const fs::path& target) {
  struct stat status;
  if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(status.st_mode)) return ELOOP;
  if (S_ISDIR(status.st_mode) || (status.st_mode & S_IWUSR) == 0) return EACCES;
  return 0;
}

// Takes the Windows code for `error` as the thread's last error.
void SetLastErrno(int error) { Win::SetLastError(Win::ErrorFromErrno(error)); }

// A file written beside its target under a name of its own, so the target is
// replaced only by a complete file; removed unless committed.
class StagedFile {
 public:
  // Check `ok()`; errno tells why not.
  explicit StagedFile(const fs::path& target) : path_((target.parent_path() / ".nvunzip-XXXXXX").native()) {
    // Created exclusively under a fresh name: never an existing file, never through a link.
    fd_.Reset(::mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_) path_.clear();
  }
  ~StagedFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool ok() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Closes the file and renames it over `target`; false, errno set, when
  // either fails (the staged file is then removed).
  bool Commit(const fs::path& target) {
    if (!fd_.Close() || ::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  Win::UniqueFd fd_;
  std::string path_;
};

// The entry's name for a log line: a malformed name would empty the whole
// line, so its bytes above ASCII show as '?'.
std::string PrintableName(const std::string& name) {
  if (Text::Utf8ToWide(name)) return name;
  std::string shown = name;
  std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
  return shown;
}

// "Error <code> " and the system's text for the code, without its line end.
std::wstring ErrorText(Win::ErrorCode code) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(code)).ptr;
  std::wstring text = L"Error ";
  text.append(static_cast<const char*>(digits), end);
  text += L' ';
  if (code != Win::ERROR_SUCCESS) {
    if (auto message = Win::SystemErrorMessage(code)) text += *message;
  }
  while (text.ends_with(L'\n')) text.erase(text.size() - 2);
  return text;
}

// Sets the last-write time from an MS-DOS date and time read as local time;
// false, with the last error set, when it cannot be set.
bool SetModificationTime(const fs::path& path, std::uint32_t dosDate) {
  std::tm local{};
  local.tm_year = static_cast<int>((dosDate >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dosDate >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dosDate >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dosDate >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dosDate >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(dosDate & 0x1F) * 2;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  if (when == static_cast<std::time_t>(-1)) {
    Win::SetLastError(Win::ERROR_INVALID_PARAMETER);
    return false;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastErrno(errno);
    return false;
  }
  return true;
}

// The entry being extracted, as the progress record and the log lines name it.
struct EntryTarget {
  std::wstring name;  // converted, with native separators
  std::wstring path;  // the destination joined with the name
  bool isFolder = false;
};

// Calls the callback with the record filled for this entry; the names are
// set only during the call.
std::int32_t Report(UnzipState& state, const EntryTarget& target, std::int32_t progressState, std::int32_t bytes) {
  UnzipProgress& progress = state.progress;
  progress.state = progressState;
  progress.bytes = bytes;
  progress.entryName = target.name.c_str();
  progress.targetPath = target.path.c_str();
  progress.isFolder = target.isFolder;
  const std::int32_t answer = state.callback(&progress);
  progress.entryName = nullptr;
  progress.targetPath = nullptr;
  return answer;
}

// What the copy of one file entry needs besides the reader.
struct FileCopy {
  const EntryTarget& target;
  const fs::path& nativeTarget;
  std::uint64_t declaredSize;
  mode_t mode;
  std::uint32_t dosDate;
  char* buffer;  // kChunkBytes
};

// Copies the open entry into the staged file in chunks, reporting each, and
// puts the file in place when the entry ended whole with a matching
// checksum. Every way out closes the entry's read.
template <UnzipLogRoad Road>
bool CopyEntry(UnzipState& state, const FileCopy& copy, StagedFile& staged) {
  constexpr auto kChunkBytes = BasicUnzipHandler<Road>::kChunkBytes;
  std::uint64_t written = 0;
  for (;;) {
    const int got = unzReadCurrentFile(state.zip, copy.buffer, kChunkBytes);
    if (got == 0) break;
    if (got < 0) {
      unzCloseCurrentFile(state.zip);
      LogError<Road>(kUnzipFile, "Failed to read the entry:", copy.target.name, "error", got);
      return false;
    }
    written += static_cast<std::uint64_t>(got);
    if (written > copy.declaredSize) break;
    if (!Win::WriteAll(staged.fd(), {copy.buffer, static_cast<std::size_t>(got)})) {
      SetLastErrno(errno);
      unzCloseCurrentFile(state.zip);
      LogError<Road>(kUnzipFile, "Failed to write file: ", copy.target.path, ": ", ErrorText(Win::GetLastError()));
      return false;
    }
    if (Report(state, copy.target, kStateChunk, got) != 0) {
      unzCloseCurrentFile(state.zip);
      return false;
    }
  }
  // The reader checks the checksum only once every declared byte was read,
  // so a stream that ends early would otherwise pass for a whole file.
  const int closed = unzCloseCurrentFile(state.zip);
  if (written != copy.declaredSize) {
    LogError<Road>(kUnzipFile, "Entry size differs from its declared size:", copy.target.name, written, "of",
                   copy.declaredSize);
    return false;
  }
  if (closed != UNZ_OK) {
    LogError<Road>(kUnzipFile, "CRC error in the entry:", copy.target.name);
    return false;
  }
  const char* failure = nullptr;
  if (::fchmod(staged.fd(), copy.mode) != 0) {
    SetLastErrno(errno);
    failure = "Cannot set the permissions of file : ";
  } else if (!SetModificationTime(staged.path(), copy.dosDate)) {
    failure = "Cannot set the time of file : ";
  } else if (!staged.Commit(copy.nativeTarget)) {
    SetLastErrno(errno);
    failure = "Cannot replace file : ";
  }
  if (failure) {
    LogError<Road>(kUnzipFile, failure, copy.target.path, ": ", ErrorText(Win::GetLastError()));
    return false;
  }
  return true;
}

}  // namespace

template <UnzipLogRoad Road>
BasicUnzipHandler<Road>::BasicUnzipHandler() : state_(std::make_unique<UnzipState>()) {
  state_->callback = &NoProgress;
  state_->buffer = std::make_unique_for_overwrite<char[]>(kChunkBytes);
}

template <UnzipLogRoad Road>
BasicUnzipHandler<Road>::~BasicUnzipHandler() {
  close();
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::unzip(const std::wstring& archive, const std::wstring& destination,
                                    std::int32_t attributes) {
  close();
  if (!open(archive)) {
    LogError<Road>(kUnzip, "Unable to open zip file: ", archive);
    return false;
  }
  const bool extracted = unzipTo(destination, attributes);
  close();
  return extracted;
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::open(const std::wstring& archive) {
  close();
  if (archive.empty()) return false;
  zlib_filefunc64_def functions;
  fill_fopen64_filefunc(&functions);
  functions.zopen64_file = &OpenWideFile;
  state_->zip = unzOpen2_64(archive.c_str(), &functions);
  if (!state_->zip) return false;
  // The default destination keeps the whole path: there is no 260-character
  // limit here, and a cut path would extract somewhere the caller never named.
  const auto path = NativePath(archive);
  state_->defaultDestination = path ? WidePath(fs::path(*path).replace_extension()) : std::wstring();
  return true;
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::close() {
  if (!state_->zip) return false;
  unzCloseCurrentFile(state_->zip);
  const bool closed = unzClose(state_->zip) == UNZ_OK;
  state_->zip = nullptr;
  return closed;
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::unzipTo(const std::wstring& destination, std::int32_t attributes) {
  if (!state_->zip) return false;
  if (destination.empty() || !createFolder(destination)) {
    LogError<Road>(kUnzipTo, "Folder creation failed: ", destination);
    return false;
  }
  const std::uint32_t count = getFileCount();
  if (count == 0) {
    LogError<Road>(kUnzipTo, "Failed to get file count.");
    return false;
  }
  if (count > kMaxEntries) {
    LogError<Road>(kUnzipTo, "Too many entries in the archive:", count);
    return false;
  }
  if (!goToFirstFile()) {
    LogError<Road>(kUnzipTo, "Failed to go to First File.");
    return false;
  }
  for (;;) {
    if (!unzipFile(destination.c_str(), attributes, false)) return false;
    const int next = unzGoToNextFile(state_->zip);
    if (next == UNZ_END_OF_LIST_OF_FILE) return true;
    // A damaged central directory must not pass for the end of the archive.
    if (next != UNZ_OK) {
      LogError<Road>(kUnzipTo, "Failed to go to the next file:", next);
      return false;
    }
  }
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::unzipFile(const wchar_t* destination, std::int32_t attributes,
                                        bool useObjectBuffer) {
  UnzipState& state = *state_;
  if (!state.zip) return false;
  const std::wstring folder = destination ? destination : state.defaultDestination;
  if (!createFolder(folder)) {
    LogError<Road>(kUnzipFile, "Failed to create destinationFolder", folder, ": ", getErrorText(-1));
    return false;
  }

  UnzipEntryInfo info;
  CurrentEntry entry;
  if (!ReadCurrentEntry(state.zip, entry, info)) {
    LogError<Road>(kUnzipFile, "Failed to read the entry information.");
    return false;
  }
  EntryTarget target;
  target.name = KWZUtils::StringUtils::StringToWString(entry.name, {});
  if (!IsContainedName(target.name)) {
    LogError<Road>(kUnzipFile, "Refused entry name that leaves the destination folder:", PrintableName(entry.name));
    return false;
  }
  if (IsLinkEntry(entry.info.external_fa)) {
    LogError<Road>(kUnzipFile, "Refused link entry:", target.name);
    return false;
  }
  target.isFolder = IsSeparator(target.name.back());
  std::replace(target.name.begin(), target.name.end(), L'\\', L'/');
  target.path = folder;
  if (!target.path.empty() && target.path.back() != L'/') target.path += L'/';
  target.path += target.name;
  const std::uint32_t entryAttributes =
      attributes == -1 ? info.externalAttributes : static_cast<std::uint32_t>(attributes);

  if (!createParentFolder(target.path)) {
    LogError<Road>(kUnzipFile, "Failed to CreateFilePath: ", target.path, ": ", getErrorText(-1));
    return false;
  }
  if (target.isFolder && entryAttributes != 0 && entryAttributes != kInvalidFileAttributes) {
    // Without its trailing separator, so a link there is not followed.
    setFileAttributes(target.path.substr(0, target.path.find_last_not_of(L'/') + 1), entryAttributes);
  }
  const std::int32_t answer = Report(state, target, target.isFolder ? kStateFinished : kStateStarting, 0);
  if (answer == kAnswerStop) return false;
  if (answer == kAnswerSkip || target.isFolder) return true;

  // Both halves of the path came through the codec, so it converts back.
  const fs::path nativeTarget = *NativePath(target.path);
  const int refusal = TargetRefusal(nativeTarget);
  std::optional<StagedFile> staged;
  if (refusal == 0) staged.emplace(nativeTarget);
  if (refusal != 0 || !staged->ok()) {
    SetLastErrno(refusal != 0 ? refusal : errno);
    LogError<Road>(kUnzipFile, "Cannot open file : ", target.path, " for writing: ", getErrorText(-1));
    return false;
  }
  if (unzOpenCurrentFilePassword(state.zip, state.password) != UNZ_OK) {
    LogError<Road>(kUnzipFile, "Failed to unzOpenCurrentFilePassword: ", target.path);
    return false;
  }
  std::unique_ptr<char[]> localBuffer;
  if (!useObjectBuffer) localBuffer = std::make_unique_for_overwrite<char[]>(kChunkBytes);
  const FileCopy copy{target, nativeTarget, entry.info.uncompressed_size, ModeForAttributes(entryAttributes, false),
                      info.dosDate, useObjectBuffer ? state.buffer.get() : localBuffer.get()};
  const bool copied = CopyEntry<Road>(state, copy, *staged);
  staged.reset();
  Report(state, target, kStateFinished, 0);
  return copied;
}

template <UnzipLogRoad Road>
std::uint32_t BasicUnzipHandler<Road>::getFileCount() {
  unz_global_info64 global;
  if (!state_->zip || unzGetGlobalInfo64(state_->zip, &global) != UNZ_OK) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(global.number_entry, UINT32_MAX));
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::goToFirstFile() {
  return state_->zip && unzGoToFirstFile(state_->zip) == UNZ_OK;
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::goToNextFile() {
  return state_->zip && unzGoToNextFile(state_->zip) == UNZ_OK;
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::getCurrentFileInfo(UnzipEntryInfo* info) {
  if (!state_->zip) return false;
  CurrentEntry entry;
  return ReadCurrentEntry(state_->zip, entry, *info);
}

template <UnzipLogRoad Road>
void BasicUnzipHandler<Road>::setCallback(UnzipCallback callback, void* userData) {
  state_->progress.userData = userData;
  if (callback) state_->callback = callback;
}

template <UnzipLogRoad Road>
void BasicUnzipHandler<Road>::setPassword(const char* password) {
  state_->password = password;
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::createFolder(const std::wstring& path) {
  const auto folder = NativePath(path);
  if (!folder) {
    Win::SetLastError(Win::ERROR_INVALID_NAME);
    return false;
  }
  if (FileSystemUtil::IsFileExists(*folder, {})) {
    if (FileSystemUtil::IsDirectory(*folder, {})) return true;
    LogError<Road>(kCreateFolder, "File exists of same name at this path");
    Win::SetLastError(Win::ERROR_ALREADY_EXISTS);
    return false;
  }
  std::error_code error;
  FileSystemUtil::CreateFolderLevels(*folder, error);
  Win::SetLastError(Win::ErrorFromErrorCode(error));
  return !error;
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::createParentFolder(const std::wstring& path) {
  const auto native = NativePath(path);
  const std::wstring parent = native ? WidePath(native->parent_path()) : std::wstring();
  if (parent.empty()) {
    Win::SetLastError(Win::ERROR_INVALID_NAME);
    return false;
  }
  return createFolder(parent);
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::setFileTime(const std::wstring& path, std::uint32_t dosDate) {
  const auto native = NativePath(path);
  if (!native) {
    Win::SetLastError(Win::ERROR_INVALID_NAME);
    return false;
  }
  return SetModificationTime(*native, dosDate);
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::setFileAttributes(const std::wstring& path, std::uint32_t attributes) {
  if (attributes == 0 || attributes == kInvalidFileAttributes) return false;
  const auto native = NativePath(path);
  struct stat status;
  if (!native) {
    Win::SetLastError(Win::ERROR_INVALID_NAME);
    return false;
  }
  if (::lstat(native->c_str(), &status) != 0) {
    SetLastErrno(errno);
    return false;
  }
  if (S_ISLNK(status.st_mode)) {
    SetLastErrno(ELOOP);
    return false;
  }
  const mode_t mode = ModeForAttributes(attributes, S_ISDIR(status.st_mode));
  if (::fchmodat(AT_FDCWD, native->c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastErrno(errno);
    return false;
  }
  return true;
}

template <UnzipLogRoad Road>
std::wstring BasicUnzipHandler<Road>::getErrorText(std::int64_t code) {
  return ErrorText(code == -1 ? Win::GetLastError() : static_cast<Win::ErrorCode>(code));
}

template class BasicUnzipHandler<UnzipLogRoad::Bootstrap>;
template class BasicUnzipHandler<UnzipLogRoad::UpdateModule>;

}  // namespace Norvane::Update
