// A text file read line by line or written piece by piece (SimpleFile, and
// ZqwFile's writing form): UTF-8 on disk, wide text in the program. Lines
// end with LF or CR LF, so files written on either system read alike, and a
// UTF-8 byte-order mark at the start is passed over. Lines are bounded:
// longer ones are a read error, never a partial line. Not thread-safe; one
// owner at a time.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Norvane::Estimating {

class SimpleFile {
 public:
  // The longest line readLine() accepts, in bytes without its end.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  SimpleFile() = default;

  // ZqwFile (path, 5, 0, 0): opens for writing, creating the file or
  // emptying the one there. False with error() when it cannot be opened.
  bool openForWriting(const std::filesystem::path& path);
  // Opens for reading. False with error() when it cannot be opened.
  bool openForReading(const std::filesystem::path& path);
  bool isOpen() const { return file_ != nullptr; }
  // Printf: writes `text` as it is, encoded as UTF-8; it is never read as a
  // format. False with error() when nothing could be written.
  bool print(const std::wstring& text);
  // Whether print() has written anything since the file was opened.
  bool written() const { return written_; }
  // ReadLine: the next line without its end; nullopt at the end of the file
  // or on an error (error() then says which: a line over kMaxLineBytes, text
  // that is not UTF-8, a read failure).
  std::optional<std::wstring> readLine();
  // Closes the file; false with error() when written data could not be
  // flushed.
  bool close();
  const std::string& error() const { return error_; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  bool open(const std::filesystem::path& path, const char* mode, const char* what);
  bool fail(std::string what);

  std::unique_ptr<std::FILE, Closer> file_;
  std::filesystem::path path_;
  bool written_ = false;
  bool first_line_ = true;
  std::string error_;
};

}  // namespace Norvane::Estimating
