/*
 * Decides whether a regular file is a program by its first bytes alone, not by its name or mode
 * bits.
 */
#include "win/executable_image.h"

#include <array>
#include <string_view>

#include "win/unique_fd.h"

namespace Norvane::Win {

namespace {

// The literal is split because a hex escape swallows every hex digit after it, and the E of ELF is
// one.
constexpr std::array<std::string_view, 3> kProgramMagics = {"\x7F" "ELF", "MZ", "#!"};

}  // namespace

bool IsExecutableImage(const std::filesystem::path& file) {
  const UniqueFd fd = OpenRegularFileForReading(file.c_str());
  if (!fd) return false;
  std::array<char, 4> head{};
  ssize_t got = -1;
  do {
    got = ::read(fd.get(), head.data(), head.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  const std::string_view start(head.data(), static_cast<std::size_t>(got));
  for (std::string_view magic : kProgramMagics) {
    if (start.starts_with(magic)) return true;
  }
  return false;
}

}  // namespace Norvane::Win
