// The buffered stream under the exchange record file. The import writes the
// file through it and the export reads it back; both touch the file only a
// full 1 MiB block at a time, plus one small positioned write when a record's
// payload size is patched after its field has already left the buffer.
//
// One stream serves the whole process (recordStream()); it has no locks, so
// one caller at a time. Tests may make streams of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "win/unique_fd.h"

namespace dwgbridge {

class RecordStream {
 public:
  static constexpr std::uint64_t kBlockSize = 1u << 20;

  RecordStream() = default;
  ~RecordStream() { close(); }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // Creates or empties the file `name` for writing. Its folder must be a
  // private folder of the user (openPrivateFolder), not a link, and is not
  // made when missing; at the name itself a link, anything but a regular
  // file, a file of another user or one with a second link is refused, so
  // the writer cannot be steered elsewhere. A new file is private to the
  // user (0600). False when the file could not be opened: every write then
  // answers 0.
  bool openForWriting(const std::filesystem::path& name);

  // Opens the existing file `name` under the same rules as openForWriting
  // and reads its first block. False when it could not be opened: the
  // stream then reads as empty.
  bool openForReading(const std::filesystem::path& name);

  // Appends `count` bytes. 1, or 0 when the stream is not open for writing or
  // a flush failed. A failed flush leaves a hole in the file, so every later
  // write answers 0 as well.
  int writeBytes(const void* source, std::uint64_t count);

  // Delivers the next `count` bytes. 1 when all were delivered; 0 at the end
  // of the file, with what could be delivered copied and counted.
  int readBytes(void* destination, std::uint64_t count);

  // Moves the reading position forward by up to `count` bytes, stopping at
  // the end of the file.
  void skip(std::uint64_t count);

  // Replaces `count` already written bytes at file offset `offset`, in the
  // buffer, in the file, or partly in each. 1 when done, 0 when the bytes
  // were never written or the file refused the write.
  int overwrite(std::uint64_t offset, const void* bytes, std::size_t count);

  // Writes the buffered bytes to the file. 1 when all were written (also
  // when there was nothing to write).
  int flush();

  // Reads the next block of the file into the buffer.
  void refill();

  // Flushes (in writing mode) and closes the file. False when the final flush
  // or the close failed or an earlier flush had failed, so a writer learns
  // that its file is incomplete.
  bool close();

  bool isWriting() const { return writing_; }
  // Bytes written, or delivered, since opening.
  std::uint64_t position() const { return position_; }
  // In writing mode the bytes written; in reading mode the file's size.
  std::uint64_t byteTotal() const { return byteTotal_; }
  // In reading mode, the bytes of the file not delivered yet.
  std::uint64_t remaining() const;

 private:
  void reset();
  std::uint64_t buffered() const { return fill_ - bufferPosition_; }

  bool writing_ = false;
  bool failed_ = false;
  Norvane::Win::UniqueFd file_;
  std::uint64_t position_ = 0;
  std::uint64_t byteTotal_ = 0;
  std::unique_ptr<std::byte[]> buffer_;
  // File bytes that lie before the buffer's first byte.
  std::uint64_t bufferFileOffset_ = 0;
  // Bytes held, in reading mode; the block size, in writing mode.
  std::uint64_t fill_ = 0;
  std::uint64_t bufferPosition_ = 0;
};

// The process-wide stream the import and the export use; closed (and so
// flushed) at process exit when still open.
RecordStream& recordStream();

}  // namespace dwgbridge
