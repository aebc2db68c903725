// FileUtils: which Unicode encoding a text file is in, judged from its first
// four bytes: a byte-order mark, or the zero bytes that ASCII text leaves in
// UTF-16.
#pragma once

#include <string>

namespace Norvane::KWZUtils {

// 0 not recognised, 1 UTF-16 little-endian, 2 UTF-16 big-endian, 3 UTF-8
// with a byte-order mark.
using TextEncoding = int;

namespace FileUtils {

// 0 as well for a file that cannot be opened, is no regular file (a FIFO is
// never waited for) or has fewer than four bytes.
TextEncoding DetectTextFileEncoding(const std::wstring& path);

}  // namespace FileUtils

}  // namespace Norvane::KWZUtils
