// Zip extraction for both log roads: one implementation, instantiated once per road.
#include "update/unzip_handler.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

#include "extraction_journal.h"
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
  const char* password = nullptr;   // not owned
  std::uint64_t sizeLimit = 0;      // the handler's kMaxArchiveBytes unless set
  std::uint64_t unpackedBytes = 0;  // the files written from the open archive
  std::uint64_t archiveBytes = 0;   // the open archive's own size
  // The steps of the extraction under way, undone when it fails; null between
  // extractions.
  ExtractionJournal* journal = nullptr;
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

// The reader's open function: the archive by its wide name, read only. The
// reader asks for nothing else when it opens an archive, so any other mode
// opens nothing. `archiveBytes` receives the size of the file opened.
voidpf ZCALLBACK OpenWideFile(voidpf archiveBytes, const void* filename, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const auto path = Text::WideToUtf8(static_cast<const wchar_t*>(filename));
  if (!path) return nullptr;
  Win::UniqueFd file = Win::OpenRegularFileForReading(path->c_str());
  if (!file) return nullptr;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return nullptr;
  *static_cast<std::uint64_t*>(archiveBytes) = static_cast<std::uint64_t>(status.st_size);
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

// Why the file `name` in `folder` may not be replaced, as an errno value; 0
// when it may. Windows refuses to replace a read-only file or a folder; a link
// is refused so that no bytes land where it points.
int TargetRefusal(int folder, const char* name) {
  struct stat status;
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(status.st_mode)) return ELOOP;
  if (S_ISDIR(status.st_mode) || (status.st_mode & S_IWUSR) == 0) return EACCES;
  return 0;
}

// Takes the Windows code for `error` as the thread's last error.
void SetLastErrno(int error) { Win::SetLastError(Win::ErrorFromErrno(error)); }

// Opens the folder `name` in `parent`, creating it when missing (`created`
// tells), without following a link; `error` tells why not: ELOOP for a link,
// ENOTDIR for anything else that is not a folder.
Win::UniqueFd OpenFolderAt(int parent, const char* name, bool& created, int& error) {
  Win::UniqueFd folder;
  created = ::mkdirat(parent, name, 0755) == 0;
  if (created || errno == EEXIST) {
    folder.Reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  error = folder ? 0 : errno;
  if (error != ENOTDIR) return folder;
  // A link refused by O_NOFOLLOW shows as ENOTDIR here, like a file.
  struct stat status;
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) error = ELOOP;
  return folder;
}

// Opens the folder that `levels` ('/'-separated) names below `destination`,
// creating the missing levels. Each level is opened from the one above it and
// must be a real folder, so a link planted below the destination, even one
// pointing inside it, can never carry an entry elsewhere. `error` tells why not.
// The levels it creates go into `journal`.
Win::UniqueFd OpenFolderBelow(const fs::path& destination, std::string_view levels, ExtractionJournal& journal,
                              int& error) {
  Win::UniqueFd folder(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  error = folder ? 0 : errno;
  std::string reached;  // the levels opened so far
  while (folder && !levels.empty()) {
    const std::size_t end = std::min(levels.find('/'), levels.size());
    const std::string level(levels.substr(0, end));
    levels.remove_prefix(std::min(end + 1, levels.size()));
    if (level.empty() || level == ".") continue;
    bool created = false;
    folder = OpenFolderAt(folder.get(), level.c_str(), created, error);
    if (created) journal.FolderCreated(destination, reached, level);
    reached += (reached.empty() ? "" : "/") + level;
  }
  return folder;
}

// Records the levels of a folder that its creation made, outermost first.
void RecordCreatedLevels(ExtractionJournal& journal, const std::vector<fs::path>& created) {
  for (const fs::path& level : created) journal.FolderCreated(level.parent_path(), "", level.filename().string());
}

// The levels of `folder` that do not exist yet, outermost first.
std::vector<fs::path> MissingLevels(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path level = folder; !level.empty() && level != level.parent_path(); level = level.parent_path()) {
    if (fs::symlink_status(level, error).type() != fs::file_type::not_found) break;
    missing.insert(missing.begin(), level);
  }
  return missing;
}

// Whether `expanded` bytes from `packed` bytes go past the ratio bound.
bool ExpandsTooMuch(std::uint64_t expanded, std::uint64_t packed, std::uint64_t freeBytes, std::uint64_t ratio) {
  if (expanded <= freeBytes) return false;
  return (expanded - freeBytes + ratio - 1) / ratio > packed;
}

// The bytes an unprivileged writer may still put on the file system of `fd`;
// nothing when the system cannot tell.
std::optional<std::uint64_t> FreeBytes(int fd) {
  struct statvfs space {};
  if (::fstatvfs(fd, &space) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

// A file written beside its target under a name of its own, so the target is
// replaced only by a complete file; removed unless committed. Works in an open
// folder, so the folder cannot be swapped for a link meanwhile.
class StagedFile {
 public:
  // `folder` must outlive the object. Check `ok()`; errno tells why not.
  explicit StagedFile(int folder) : folder_(folder) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts && !fd_; ++attempt) {
      name_ = FreshHiddenName(".nvunzip-");
      // Created exclusively: never an existing file, never through a link.
      fd_.Reset(::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd_ && errno != EEXIST) break;
    }
    if (!fd_) name_.clear();
  }
  ~StagedFile() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool ok() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Closes the file and renames it over `target` in the same folder; false,
  // errno set, when either fails (the staged file is then removed).
  bool Commit(const std::string& target) {
    if (!fd_.Close() || ::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

  // Closes the file and swaps it with the existing `target` in one step: the
  // target then holds this file, and the earlier content stays, whole, under
  // the name `kept` answers. False, errno set, when the file system cannot
  // swap names (the staged file is then removed).
  bool ExchangeWith(const std::string& target, std::string& kept) {
    if (!fd_.Close() ||
        ::renameat2(folder_, name_.c_str(), folder_, target.c_str(), RENAME_EXCHANGE) != 0) {
      return false;
    }
    kept = std::exchange(name_, std::string());
    return true;
  }

 private:
  int folder_;  // not owned
  Win::UniqueFd fd_;
  std::string name_;
};

// A control character from an archive would cut a log line short or start a
// forged one.
bool IsControl(std::uint32_t c) { return c < 0x20 || c == 0x7F; }

// Text that came from an archive, for a log line: control characters show as '?'.
std::wstring Shown(std::wstring_view text) {
  std::wstring shown(text);
  std::replace_if(
      shown.begin(), shown.end(), [](wchar_t c) { return IsControl(static_cast<std::uint32_t>(c)); }, L'?');
  return shown;
}

// A name that is not UTF-8, for a log line: a malformed sequence would empty
// the whole line, so its bytes above ASCII show as '?' like control characters.
std::string ShownBytes(std::string_view name) {
  std::string shown(name);
  std::replace_if(
      shown.begin(), shown.end(),
      [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || IsControl(byte);
      },
      '?');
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

// Sets the last-write time from an MS-DOS date and time read as local time,
// through `apply` (utimensat or futimens given the times); false, with the
// last error set, when it cannot be set.
template <typename Apply>
bool SetModificationTime(std::uint32_t dosDate, Apply apply) {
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
  if (apply(times) != 0) {
    SetLastErrno(errno);
    return false;
  }
  return true;
}

// The entry being extracted, as the progress record and the log lines name it.
struct EntryTarget {
  std::wstring name;       // converted, with native separators
  std::wstring path;       // the destination joined with the name
  std::wstring shownName;  // the two for log lines
  std::wstring shownPath;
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
  const fs::path& destination;
  const std::string& levels;  // of the staged file's folder below the destination
  int folder;                 // that folder, open
  const std::string& leaf;    // the file's name there
  std::uint64_t declaredSize;
  mode_t mode;
  std::uint32_t dosDate;
  char* buffer;  // kChunkBytes
};

// Puts the staged file in place. A file it replaces is swapped out whole
// and kept until the extraction ends, so a failed extraction can put it
// back; where the file system cannot swap, the entry fails rather than lose
// the earlier file.
bool PutInPlace(ExtractionJournal& journal, const FileCopy& copy, StagedFile& staged) {
  struct stat status {};
  if (::fstatat(copy.folder, copy.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (!staged.Commit(copy.leaf)) return false;
    journal.FileCreated(copy.destination, copy.levels, copy.leaf);
    return true;
  }
  std::string kept;
  if (!staged.ExchangeWith(copy.leaf, kept)) return false;
  journal.FileReplaced(copy.destination, copy.levels, copy.leaf, kept);
  return true;
}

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
      LogError<Road>(kUnzipFile, "Failed to read the entry:", copy.target.shownName, "error", got);
      return false;
    }
    written += static_cast<std::uint64_t>(got);
    if (written > copy.declaredSize) break;
    if (!Win::WriteAll(staged.fd(), {copy.buffer, static_cast<std::size_t>(got)})) {
      SetLastErrno(errno);
      unzCloseCurrentFile(state.zip);
      LogError<Road>(kUnzipFile, "Failed to write file: ", copy.target.shownPath, ": ", ErrorText(Win::GetLastError()));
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
    LogError<Road>(kUnzipFile, "Entry size differs from its declared size:", copy.target.shownName, written, "of",
                   copy.declaredSize);
    return false;
  }
  if (closed != UNZ_OK) {
    LogError<Road>(kUnzipFile, "CRC error in the entry:", copy.target.shownName);
    return false;
  }
  const auto setTimes = [&](const timespec* times) { return ::futimens(staged.fd(), times); };
  const char* failure = nullptr;
  if (::fchmod(staged.fd(), copy.mode) != 0) {
    SetLastErrno(errno);
    failure = "Cannot set the permissions of file : ";
  } else if (!SetModificationTime(copy.dosDate, setTimes)) {
    failure = "Cannot set the time of file : ";
  } else if (!PutInPlace(*state.journal, copy, staged)) {
    SetLastErrno(errno);
    failure = "Cannot replace file : ";
  }
  if (failure) {
    LogError<Road>(kUnzipFile, failure, copy.target.shownPath, ": ", ErrorText(Win::GetLastError()));
    return false;
  }
  return true;
}

// Runs `extract` as one extraction: unless an outer one is under way, its
// steps are undone when it fails and kept when it succeeds.
template <typename Extract>
bool AsOneExtraction(UnzipState& state, Extract extract) {
  if (state.journal != nullptr) return extract();
  ExtractionJournal journal;
  struct InUse {
    UnzipState& state;
    ~InUse() { state.journal = nullptr; }
  } inUse{state};
  state.journal = &journal;
  const bool extracted = extract();
  if (extracted) journal.Commit();
  return extracted;
}

}  // namespace

template <UnzipLogRoad Road>
BasicUnzipHandler<Road>::BasicUnzipHandler() : state_(std::make_unique<UnzipState>()) {
  state_->callback = &NoProgress;
  state_->sizeLimit = kMaxArchiveBytes;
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
  functions.opaque = &state_->archiveBytes;
  state_->archiveBytes = 0;
  state_->zip = unzOpen2_64(archive.c_str(), &functions);
  if (!state_->zip) return false;
  state_->unpackedBytes = 0;
  const auto path = NativePath(archive);
  // The default destination keeps the whole path: there is no 260-character
  // limit here, and a cut path would extract somewhere the caller never named.
  state_->defaultDestination = path ? FileSystemUtil::ToWide(fs::path(*path).replace_extension(), {}) : std::wstring();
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
  return AsOneExtraction(*state_, [&] { return extractAll(destination, attributes); });
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::extractAll(const std::wstring& destination, std::int32_t attributes) {
  const auto nativeDestination = NativePath(destination);
  const std::vector<fs::path> missing =
      nativeDestination ? MissingLevels(*nativeDestination) : std::vector<fs::path>();
  if (destination.empty() || !createFolder(destination)) {
    LogError<Road>(kUnzipTo, "Folder creation failed: ", destination);
    return false;
  }
  RecordCreatedLevels(*state_->journal, missing);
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
bool BasicUnzipHandler<Road>::unzipFile(const wchar_t* destination, std::int32_t attributes, bool useObjectBuffer) {
  if (!state_->zip) return false;
  return AsOneExtraction(*state_, [&] { return extractEntry(destination, attributes, useObjectBuffer); });
}

template <UnzipLogRoad Road>
bool BasicUnzipHandler<Road>::extractEntry(const wchar_t* destination, std::int32_t attributes,
                                           bool useObjectBuffer) {
  UnzipState& state = *state_;
  const std::wstring folder = destination ? destination : state.defaultDestination;
  const auto nativeFolder = NativePath(folder);
  const std::vector<fs::path> missing = nativeFolder ? MissingLevels(*nativeFolder) : std::vector<fs::path>();
  const bool created = createFolder(folder);
  if (created) {
    RecordCreatedLevels(*state.journal, missing);
  }
  if (!created) {
    LogError<Road>(kUnzipFile, "Failed to create destinationFolder", folder, ": ", getErrorText(-1));
    return false;
  }

  UnzipEntryInfo info;
  CurrentEntry entry;
  if (!ReadCurrentEntry(state.zip, entry, info)) {
    LogError<Road>(kUnzipFile, "Failed to read the entry information.");
    return false;
  }
  auto name = Text::Utf8ToWide(entry.name);
  if (!name) {
    LogError<Road>(kUnzipFile, "Refused entry name that is not valid UTF-8:", ShownBytes(entry.name));
    return false;
  }
  EntryTarget target;
  target.name = *std::move(name);
  target.shownName = Shown(target.name);
  if (!IsContainedName(target.name)) {
    LogError<Road>(kUnzipFile, "Refused entry name that leaves the destination folder:", target.shownName);
    return false;
  }
  if (IsLinkEntry(entry.info.external_fa)) {
    LogError<Road>(kUnzipFile, "Refused link entry:", target.shownName);
    return false;
  }
  target.isFolder = IsSeparator(target.name.back());
  const std::uint64_t declaredSize = entry.info.uncompressed_size;
  if (!target.isFolder &&
      (state.unpackedBytes > state.sizeLimit || declaredSize > state.sizeLimit - state.unpackedBytes)) {
    LogError<Road>(kUnzipFile, "Refused entry that would take the archive past its size limit of", state.sizeLimit,
                   "bytes:", target.shownName);
    return false;
  }
  if (!target.isFolder &&
      ExpandsTooMuch(declaredSize, entry.info.compressed_size, kRatioFreeBytes, kMaxExpansionRatio)) {
    LogError<Road>(kUnzipFile, "Refused entry that expands more than", kMaxExpansionRatio,
                   "times its compressed size:", target.shownName);
    return false;
  }
  if (!target.isFolder &&
      ExpandsTooMuch(state.unpackedBytes + declaredSize, state.archiveBytes, kRatioFreeBytes, kMaxExpansionRatio)) {
    LogError<Road>(kUnzipFile, "Refused entry that would expand the archive more than", kMaxExpansionRatio,
                   "times its own size:", target.shownName);
    return false;
  }
  std::replace(target.name.begin(), target.name.end(), L'\\', L'/');
  target.path = folder;
  if (!target.path.empty() && target.path.back() != L'/') target.path += L'/';
  target.path += target.name;
  target.shownPath = Shown(target.path);
  const std::uint32_t entryAttributes =
      attributes == -1 ? info.externalAttributes : static_cast<std::uint32_t>(attributes);

  // The name came through the codec and the folder was created, so both convert back.
  std::string levels = *Text::WideToUtf8(target.name);
  std::string leaf;
  if (!target.isFolder) {
    const std::size_t slash = levels.rfind('/');
    leaf = levels.substr(slash == std::string::npos ? 0 : slash + 1);
    levels.resize(slash == std::string::npos ? 0 : slash);
  }
  int error = 0;
  const Win::UniqueFd parent = OpenFolderBelow(*nativeFolder, levels, *state.journal, error);
  if (!parent) {
    if (error == ENOTDIR) {
      LogError<Road>(kCreateFolder, "File exists of same name at this path");
      Win::SetLastError(Win::ERROR_ALREADY_EXISTS);
    } else {
      SetLastErrno(error);
    }
    LogError<Road>(kUnzipFile, "Failed to CreateFilePath: ", target.shownPath, ": ", getErrorText(-1));
    return false;
  }
  if (target.isFolder && entryAttributes != 0 && entryAttributes != kInvalidFileAttributes) {
    // Opened without following a link, so this stays below the destination;
    // like Windows, a folder whose attributes cannot be set still extracts.
    ::fchmod(parent.get(), ModeForAttributes(entryAttributes, true));
  }
  const std::optional<std::uint64_t> freeBytes = FreeBytes(parent.get());
  if (!target.isFolder && declaredSize > 0 && freeBytes &&
      (*freeBytes < kFreeSpaceReserve || declaredSize > *freeBytes - kFreeSpaceReserve)) {
    Win::SetLastError(Win::ERROR_DISK_FULL);
    LogError<Road>(kUnzipFile, "Not enough free space for the entry:", target.shownPath, "needs", declaredSize,
                   "bytes and", kFreeSpaceReserve, "to spare,", *freeBytes, "are free");
    return false;
  }
  const std::int32_t answer = Report(state, target, target.isFolder ? kStateFinished : kStateStarting, 0);
  if (answer == kAnswerStop) return false;
  if (answer == kAnswerSkip || target.isFolder) return true;

  const int refusal = TargetRefusal(parent.get(), leaf.c_str());
  std::optional<StagedFile> staged;
  if (refusal == 0) staged.emplace(parent.get());
  if (refusal != 0 || !staged->ok()) {
    SetLastErrno(refusal != 0 ? refusal : errno);
    LogError<Road>(kUnzipFile, "Cannot open file : ", target.shownPath, " for writing: ", getErrorText(-1));
    return false;
  }
  if (unzOpenCurrentFilePassword(state.zip, state.password) != UNZ_OK) {
    LogError<Road>(kUnzipFile, "Failed to unzOpenCurrentFilePassword: ", target.shownPath);
    return false;
  }
  std::unique_ptr<char[]> localBuffer;
  if (!useObjectBuffer) localBuffer = std::make_unique_for_overwrite<char[]>(kChunkBytes);
  const FileCopy copy{target,
                      *nativeFolder,
                      levels,
                      parent.get(),
                      leaf,
                      declaredSize,
                      ModeForAttributes(entryAttributes, false),
                      info.dosDate,
                      useObjectBuffer ? state.buffer.get() : localBuffer.get()};
  const bool copied = CopyEntry<Road>(state, copy, *staged);
  staged.reset();
  Report(state, target, kStateFinished, 0);
  if (copied) state.unpackedBytes += declaredSize;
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
void BasicUnzipHandler<Road>::setSizeLimit(std::uint64_t bytes) {
  state_->sizeLimit = bytes;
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
  const std::wstring parent = native ? FileSystemUtil::ToWide(native->parent_path(), {}) : std::wstring();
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
  return SetModificationTime(dosDate, [&](const timespec* times) {
    return ::utimensat(AT_FDCWD, native->c_str(), times, AT_SYMLINK_NOFOLLOW);
  });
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
