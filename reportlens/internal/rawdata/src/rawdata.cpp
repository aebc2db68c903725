#include "rawdata/rawdata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "win/bounded_read.h"
#include "win/unique_fd.h"

namespace reportlens::rawdata {
namespace {

std::optional<Error> SystemError(int code) {
  return Error(std::system_category().message(code));
}

// Reads every byte of the file, or answers why it cannot. The open never
// waits (a FIFO without a writer would hold it for ever), and what is neither
// a file nor a folder is refused before any read could wait or run on.
std::optional<Error> ReadWholeFile(const std::string& path, std::string& bytes) {
  const Norvane::Win::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return Error(Norvane::Win::OpenFailureText(path, errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return SystemError(errno);
  // A folder is read, so its reason is the system's own.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return Error(Norvane::Win::NotRegularFileText(status.st_mode));
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError(errno);
    if (n == 0) return std::nullopt;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      return Error("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// While alive, the run time's log lines are kept here instead of reaching
// standard error, so the decoder's reason appears once, in our message.
class DecoderMessages {
 public:
  DecoderMessages() : previous_(google::protobuf::SetLogHandler(&Collect)) { Collected().clear(); }
  ~DecoderMessages() { google::protobuf::SetLogHandler(previous_); }
  DecoderMessages(const DecoderMessages&) = delete;
  DecoderMessages& operator=(const DecoderMessages&) = delete;

  std::string Text() const {
    std::string text;
    for (const auto& message : Collected()) {
      if (!text.empty()) text += "; ";
      text += message;
    }
    return text;
  }

 private:
  static std::vector<std::string>& Collected() {
    static std::vector<std::string> messages;
    return messages;
  }
  static void Collect(google::protobuf::LogLevel, const char*, int, const std::string& message) {
    std::string_view text = message;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    Collected().emplace_back(text);
  }

  google::protobuf::LogHandler* previous_;
};

std::optional<Error> Decode(const std::string& bytes, QFR::Shared::ProtoMessage::ReportData& data) {
  DecoderMessages messages;
  if (data.ParseFromString(bytes)) return std::nullopt;
  std::string reason = messages.Text();
  if (reason.empty()) reason = "the bytes are not a valid serialized message (truncated or malformed)";
  return Error(std::move(reason));
}

}  // namespace

ParseResult Parse(const std::string& path) {
  ParseResult result;
  std::string bytes;
  if (auto failure = ReadWholeFile(path, bytes)) {
    result.error = Error::Wrap(*failure, "Failed to read the report raw data file " + path);
    return result;
  }
  if (auto failure = Decode(bytes, result.data)) {
    result.data.Clear();
    result.error = Error::Wrap(*failure, "Failed to parse the report raw data file " + path);
  }
  return result;
}

}  // namespace reportlens::rawdata
