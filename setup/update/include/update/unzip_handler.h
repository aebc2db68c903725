// Zip extraction over the zlib project's zip reader: every entry of an
// archive into a folder, files in chunks of 256 KiB, with the entry's
// permissions and modification time, and progress through a callback.
//
// Entries come from outside: a name that is not UTF-8, is absolute or has a
// ".." component, a link entry, an entry whose declared size would take
// the archive past kMaxArchiveBytes, that expands beyond the ratio bound, or
// that would not fit in the free space of the target's file system are
// refused; every level below the
// destination must be a real folder, so a link already there is refused too;
// stored set-id, sticky, group- and world-write bits are dropped. A file is
// written beside its target and renamed into place only when complete and its
// checksum matched, so a failed entry never leaves a half-written file in
// place of a good one. An extraction that fails or is stopped removes the
// files and folders it created and puts back the files it replaced, so a
// refused archive leaves its destination as it was. Names are logged with control characters shown as '?',
// so an entry cannot cut a log line short or forge one.
//
// Two flavours differ only in their log road: UnzipHandler (the
// bootstrapper's, lines through WriteLog) and LSV::UnzipHandler (the update
// module's, lines through the process-wide LogSink).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct UnzipProgress {
  std::int32_t state = 0;  // 1 file about to be written, 2 chunk written, 3 entry done or folder
  std::int32_t bytes = 0;  // the chunk's size in state 2, else 0
  void* userData = nullptr;
  const wchar_t* entryName = nullptr;   // set only during the call
  const wchar_t* targetPath = nullptr;  // set only during the call
  bool isFolder = false;
};

// 1 stops the extraction, 2 (in state 1) skips the entry; in state 2 any
// non-zero result stops it.
using UnzipCallback = std::int32_t (*)(UnzipProgress* progress);

struct UnzipEntryInfo {
  char name[261];  // as stored (UTF-8), cut to 260 bytes, every '/' made '\'
  char comment[256];
  std::uint32_t version, versionNeeded, flag, compressionMethod, dosDate, crc, compressedSize, uncompressedSize;
  std::uint32_t internalAttributes, externalAttributes;
  bool isFolder;  // the converted name ends with '\'
};

namespace Norvane::Update {

enum class UnzipLogRoad { Bootstrap, UpdateModule };

struct UnzipState;

template <UnzipLogRoad Road>
class BasicUnzipHandler {
 public:
  static constexpr std::size_t kChunkBytes = 0x40000;
  // The most bytes the files of one archive may hold together, so a small
  // archive cannot fill the disk. Checked against each entry's declared size
  // before anything of it is written; the copy never goes past that size.
  static constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 30;
  // Beyond its first kRatioFreeBytes, an entry may hold at most
  // kMaxExpansionRatio times its compressed size, and the files of an archive
  // together at most that many times the archive's own size. Deflate reaches
  // about 1000:1 on runs of zeros; real packages stay far below 200:1.
  static constexpr std::uint64_t kRatioFreeBytes = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kMaxExpansionRatio = 200;
  // What an entry must leave free on the target's file system.
  static constexpr std::uint64_t kFreeSpaceReserve = std::uint64_t{1} << 20;

  BasicUnzipHandler();
  virtual ~BasicUnzipHandler();
  BasicUnzipHandler(const BasicUnzipHandler&) = delete;
  BasicUnzipHandler& operator=(const BasicUnzipHandler&) = delete;

  // The whole extraction. attributes -1 takes each entry's own; any other
  // value is used for every entry. False, with nothing of the archive left
  // behind, when any entry fails.
  bool unzip(const std::wstring& archive, const std::wstring& destination, std::int32_t attributes);

  bool open(const std::wstring& archive);
  bool close();
  bool unzipTo(const std::wstring& destination, std::int32_t attributes);
  // Extracts the current entry; null destination selects the default one.
  // Outside unzipTo, a failure removes what this call created.
  bool unzipFile(const wchar_t* destination, std::int32_t attributes, bool useObjectBuffer);

  std::uint32_t getFileCount();
  bool goToFirstFile();
  bool goToNextFile();
  bool getCurrentFileInfo(UnzipEntryInfo* info);

  void setCallback(UnzipCallback callback, void* userData);
  void setPassword(const char* password);
  // Another limit than kMaxArchiveBytes for the archives this object opens.
  void setSizeLimit(std::uint64_t bytes);

  bool createFolder(const std::wstring& path);
  bool createParentFolder(const std::wstring& path);
  // Sets the last-write time from an MS-DOS date and time read as local time;
  // false, with the last error set, when it cannot be set.
  bool setFileTime(const std::wstring& path, std::uint32_t dosDate);
  bool setFileAttributes(const std::wstring& path, std::uint32_t attributes);
  // "Error <code> " and the system's message; -1 takes the thread's last error.
  std::wstring getErrorText(std::int64_t code);

 private:
  bool extractAll(const std::wstring& destination, std::int32_t attributes);
  bool extractEntry(const wchar_t* destination, std::int32_t attributes, bool useObjectBuffer);

  std::unique_ptr<UnzipState> state_;
};

extern template class BasicUnzipHandler<UnzipLogRoad::Bootstrap>;
extern template class BasicUnzipHandler<UnzipLogRoad::UpdateModule>;

}  // namespace Norvane::Update

using UnzipHandler = Norvane::Update::BasicUnzipHandler<Norvane::Update::UnzipLogRoad::Bootstrap>;

namespace LSV {
using UnzipHandler = Norvane::Update::BasicUnzipHandler<Norvane::Update::UnzipLogRoad::UpdateModule>;
}  // namespace LSV
