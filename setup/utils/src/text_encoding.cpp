// FileUtils: the encoding of a text file from its first bytes.
#include "utils/text_encoding.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "utils/file_system_util.h"
#include "win/unique_fd.h"

namespace Norvane::KWZUtils::FileUtils {

namespace {

using Head = std::array<std::uint8_t, 4>;

// The rules in the order they are tried: the first that holds decides.
constexpr struct {
  bool (*holds)(const Head&);
  TextEncoding encoding;
} kRules[] = {
    {[](const Head& b) { return b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0; }, 1},
    {[](const Head& b) { return b[0] == 0xFF && b[1] == 0xFE; }, 1},
    {[](const Head& b) { return b[0] == 0xFE && b[1] == 0xFF; }, 2},
    {[](const Head& b) { return b[0] == 0 && b[1] != 0 && b[2] == 0 && b[3] != 0; }, 2},
    {[](const Head& b) { return b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF; }, 3},
};

}  // namespace

TextEncoding DetectTextFileEncoding(const std::wstring& path) {
  const Win::UniqueFd file = Win::OpenRegularFileForReading(FileSystemUtil::ToPath(path, "").c_str());
  if (!file) return 0;
  Head head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t read = ::read(file.get(), head.data() + got, head.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return 0;
    got += static_cast<std::size_t>(read);
  }
  for (const auto& rule : kRules) {
    if (rule.holds(head)) return rule.encoding;
  }
  return 0;
}

}  // namespace Norvane::KWZUtils::FileUtils
