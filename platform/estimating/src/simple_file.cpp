/*
 * Reads and writes UTF-8 text files through one C stream at a time, taking and giving wide
 * strings. Opening closes the earlier stream and resets the error and first-line state; print or
 * readLine then work until close. A failure leaves its message in error_, while the end of the
 * file gives an empty result from readLine and leaves error_ as it was. Writes are buffered, so a
 * failed write may only show when close flushes.
 */
#include "estimating/simple_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "win/bounded_read.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Reads errno, so it must run before another library call can change it.
std::string describe(const std::filesystem::path& path, const char* what) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

bool SimpleFile::fail(std::string what) {
  error_ = std::move(what);
  return false;
}

bool SimpleFile::open(const std::filesystem::path& path, const char* mode, const char* what) {
  // Closing comes first because its failure message names the old path_; clearing error_
  // afterwards keeps that failure from passing for one of the new file.
  close();
  error_.clear();
  path_ = path;
  written_ = false;
  first_line_ = true;
  file_.reset(std::fopen(path.c_str(), mode));
  if (!file_) return fail(describe(path, what));
  return true;
}

// "e": the descriptor does not leak into programs started meanwhile.
bool SimpleFile::openForWriting(const std::filesystem::path& path) {
  return open(path, "wbe", "cannot open for writing");
}

// A pipe or a device put where a file was expected would block the reader
// or never end: only a regular file is read, and the open never waits.
bool SimpleFile::openForReading(const std::filesystem::path& path) {
  close();
  error_.clear();
  path_ = path;
  written_ = false;
  first_line_ = true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail("cannot open for reading " + path.string() + ": " + Win::OpenFailureText(path, errno));
  struct stat status {};
  std::string refusal;
  if (::fstat(fd, &status) != 0) {
    refusal = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    refusal = Win::NotRegularFileText(status.st_mode);
  }
  if (!refusal.empty()) {
    ::close(fd);
    return fail("cannot open for reading " + path.string() + ": " + refusal);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the stream owns fd; on failure it is still ours to close.
  file_.reset(::fdopen(fd, "rb"));
  if (!file_) {
    ::close(fd);
    return fail(describe(path, "cannot open for reading"));
  }
  return true;
}

bool SimpleFile::print(const std::wstring& text) {
  if (!file_) return fail("the file is not open");
  const std::string bytes = Text::WideToUtf8Lossy(text);
  if (bytes.empty()) return true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    return fail(describe(path_, "cannot write"));
  written_ = true;
  return true;
}

std::optional<std::wstring> SimpleFile::readLine() {
  if (!file_) {
    fail("the file is not open");
    return std::nullopt;
  }
  std::string line;
  bool ended = false;
  for (int c = std::fgetc(file_.get()); c != EOF; c = std::fgetc(file_.get())) {
    if (c == '\n') {
      ended = true;
      break;
    }
    // One byte over the limit is let in, since it may be the '\r' of a "\r\n" ending:
    // kMaxLineBytes bytes plus "\r\n" pass, and the check after the '\r' is dropped refuses a line
    // still too long.
    if (line.size() > kMaxLineBytes) {
      fail("a line of " + path_.string() + " is longer than " + std::to_string(kMaxLineBytes) + " bytes");
      return std::nullopt;
    }
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(file_.get())) {
    fail(describe(path_, "cannot read"));
    return std::nullopt;
  }
  // Text after the last '\n' still counts as a line: "a\nb" gives "a", then "b", then nothing.
  if (!ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineBytes) {
    fail("a line of " + path_.string() + " is longer than " + std::to_string(kMaxLineBytes) + " bytes");
    return std::nullopt;
  }
  if (first_line_ && line.starts_with(kUtf8Bom)) line.erase(0, kUtf8Bom.size());
  first_line_ = false;
  std::optional<std::wstring> wide = Text::Utf8ToWide(line);
  if (!wide) fail("a line of " + path_.string() + " is not UTF-8 text");
  return wide;
}

bool SimpleFile::close() {
  if (!file_) return true;
  const bool flushed = std::fflush(file_.get()) == 0;
  file_.reset();
  if (!flushed) return fail(describe(path_, "cannot write"));
  return true;
}

}  // namespace Norvane::Estimating
