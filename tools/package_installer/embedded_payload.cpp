#include "embedded_payload.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "win/code_signature.h"
#include "win/unique_fd.h"

namespace package_installer {
namespace {

constexpr std::string_view kMagic = "NVTARNPK";
static_assert(8 + kMagic.size() == kPayloadFooterSize);
constexpr std::size_t kCopyChunk = 256 * 1024;

bool ReadAt(int fd, char* out, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, out, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = EIO;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

std::optional<PayloadLayout> ReadPayloadLayout(int fd, std::string& error) {
  const std::optional<std::uint64_t> content = Norvane::Win::ContentSizeBeforeSignature(fd);
  if (!content) {
    error = "cannot read the program, or its signature block is malformed";
    return std::nullopt;
  }
  PayloadLayout layout;
  layout.programSize = *content;
  if (*content < kPayloadFooterSize) return layout;
  char footer[kPayloadFooterSize];
  if (!ReadAt(fd, footer, sizeof footer, static_cast<off_t>(*content - kPayloadFooterSize))) {
    error = "cannot read the program";
    return std::nullopt;
  }
  if (std::string_view(footer + 8, kMagic.size()) != kMagic) return layout;
  std::uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(footer[i]);
  if (size > *content - kPayloadFooterSize) {
    error = "the payload footer claims more bytes than the program holds";
    return std::nullopt;
  }
  layout.programSize = *content - kPayloadFooterSize - size;
  layout.payloadSize = size;
  layout.hasPayload = true;
  return layout;
}

std::string PayloadFooter(std::uint64_t payloadSize) {
  std::string footer;
  for (int i = 0; i < 8; ++i) footer.push_back(static_cast<char>((payloadSize >> (8 * i)) & 0xFF));
  footer.append(kMagic);
  return footer;
}

bool CopyRange(int from, std::uint64_t offset, std::uint64_t size, int to) {
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk)));
  while (size > 0) {
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk.size()));
    if (!ReadAt(from, chunk.data(), part, static_cast<off_t>(offset)) ||
        !Norvane::Win::WriteAll(to, std::string_view(chunk.data(), part))) {
      return false;
    }
    offset += part;
    size -= part;
  }
  return true;
}

}  // namespace package_installer
