// The engine a package installer carries inside its own file: the program's
// bytes, then the payload, then a footer (the payload's length as a
// little-endian u64, then "NVTARNPK"). A signature block appended after that
// (win/code_signature.h) lies outside it, so signing a packed installer
// leaves the payload, and any signature the payload carries, as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace package_installer {

inline constexpr std::size_t kPayloadFooterSize = 16;

struct PayloadLayout {
  std::uint64_t programSize = 0;  // the program's own bytes, from offset 0
  std::uint64_t payloadSize = 0;  // starts at programSize; 0 when none is carried
  bool hasPayload = false;
};

// The layout of the file open at `fd`. Nothing, with the reason in `error`,
// when the file cannot be read, its signature block is malformed, or its
// footer claims more bytes than the file holds.
std::optional<PayloadLayout> ReadPayloadLayout(int fd, std::string& error);

// The footer that follows a payload of `payloadSize` bytes.
std::string PayloadFooter(std::uint64_t payloadSize);

// Copies `size` bytes from offset `offset` of `from` to the end of what was
// written to `to`; false (errno set) when a read or a write fails or `from`
// ends early.
bool CopyRange(int from, std::uint64_t offset, std::uint64_t size, int to);

}  // namespace package_installer
