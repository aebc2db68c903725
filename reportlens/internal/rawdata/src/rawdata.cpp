#include "rawdata/rawdata.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include <google/protobuf/stubs/logging.h>

namespace reportlens::rawdata {
namespace {

std::optional<Error> SystemError(int code) {
  return Error(std::system_category().message(code));
}

// Reads every byte of the file, or answers why it cannot.
std::optional<Error> ReadWholeFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError(errno);
  std::optional<Error> failure;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = SystemError(errno);
      break;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      failure = Error("the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return failure;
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
