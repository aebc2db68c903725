// Reading of initialization (INI) files: Win32-shaped functions that answer
// a key's value from a section, as the utilities would get it on Windows.
//
// What holds as on Windows:
// - Section and key names compare without regard to letter case (ASCII and
//   Latin-1 letters); the first matching section and the first matching key
//   in it win.
// - Names and values lose the spaces and tabs around them; a value enclosed
//   in matching double or single quotes loses them.
// - Lines starting with ';' are comments; lines before the first section and
//   lines without '=' hold no key.
// - A missing file, section or key gives the default.
// Differences:
// - The file name is a path as given; a relative one is found from the
//   current folder (Windows would look for a bare name in its own folder).
// - The file is read as UTF-8 (a leading byte-order mark dropped); a file
//   that is not valid UTF-8 is read byte by byte as Latin-1, so no file is
//   refused for its encoding.
// - A file larger than kMaxProfileFileBytes or of more than kMaxIniLines
//   lines, or anything but a regular file, reads as missing.
// - The section or key must be given: a null one gives the default, where
//   Windows would list the names of the sections or keys.
// Each call reads the file anew; any thread may call.
#pragma once

#include <cstdint>

#include "win/ini_document.h"

namespace Norvane::Win {

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;

inline constexpr std::uintmax_t kMaxProfileFileBytes = kMaxIniFileBytes;

// Copies the key's value, or else the default (null counts as empty, its
// trailing blanks dropped), into `buffer`: at most `size` - 1 characters,
// the rest cut, then a terminator. Answers the number of characters copied;
// 0, writing nothing, when `buffer` is null or `size` is 0.
DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* default_value,
                               wchar_t* buffer, DWORD size, const wchar_t* file_name);

// The decimal integer that leads the key's value, with an optional sign
// (a negative one as its two's complement; beyond the 32-bit range it
// holds at the nearest limit); 0 when the value does not start with one.
// The default when the key is missing.
UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, INT default_value, const wchar_t* file_name);

}  // namespace Norvane::Win
