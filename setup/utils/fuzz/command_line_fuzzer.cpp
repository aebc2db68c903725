// Feeds arbitrary text to StringUtils::SplitCommandLine. Splitting only drops
// separators and the character after a closing quote, so the arguments,
// joined, must be the input with some characters left out, in input order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "utils/string_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One character per byte: blanks and quotes, all the split looks at, are ASCII.
  const std::wstring command_line(data, data + size);
  const std::vector<std::wstring> arguments = Norvane::KWZUtils::StringUtils::SplitCommandLine(command_line);

  std::size_t next = 0;  // where the next argument character must be found
  for (const std::wstring& argument : arguments) {
    for (wchar_t c : argument) {
      next = command_line.find(c, next);
      if (next == std::wstring::npos) {
        std::fprintf(stderr, "command_line_fuzzer: an argument holds text that the input lacks\n");
        std::abort();
      }
      ++next;
    }
  }
  return 0;
}
