// FileUtils: the version text of a file an installation may replace: a
// program or library (its version resource), a font, a colour profile, an
// ICU data file or a PostScript CMap. The kind comes from the file's
// extension and the name of its folder; each reader looks only at the head
// of the file, and every offset, size and count it takes from the file is
// checked against the bytes read, so a damaged file answers a status code.
//
// Lines are written at debug level, tagged with the function. None throws.
#pragma once

#include <string>

namespace Norvane::KWZUtils {

// 0 program or library, 1 font, 2 colour profile, 3 ICU data, 4 CMap.
using FileKind = int;

namespace FileUtils {

// Status codes of the readers that the status table has no names for.
inline constexpr int kFontSignatureNotSupported = 30;
inline constexpr int kFontCorrupted = 31;  // no bytes, or the head table cannot be read
inline constexpr int kFontHeadTableMissing = 32;
inline constexpr int kColorProfileCorrupted = 33;
inline constexpr int kIcuFormatNotRecognized = 34;
inline constexpr int kCMapCorrupted = 35;

// The version of the file by its kind; empty when it cannot be found.
std::string GetFileVersion(const std::wstring& path, const std::string& context);

// 2 for a colour-profile extension; else 1, 4 or 3 for a file in a folder
// named "Fonts", "CMap" or "icu" (any letter case); else 0. "/" counts as "\".
FileKind GetFileKind(const std::wstring& path, const std::string& context);

// The extension (from the file name's last dot) is ".icm", ".csf", ".icc"
// or ".pf", letter case as written.
bool IsColorProfileFile(const std::wstring& path);

// "major.minor.build.revision" of the fixed part of the version resource.
// False for a file without one; a missing file also sets the version to "-1".
bool GetPEFileVersion(const std::wstring& path, std::string& version);

// The sfnt head table's fontRevision as "major.thousandths" (2.5 is
// "2.500"): 0; 31 for a file that gave no bytes, is shorter than its
// 12-byte header, or whose head table cannot be read; 30 for an unknown
// signature; 32 without a head table. A head table beyond the first 8 KiB
// is read a second time up to its end, never past 64 MiB.
int GetFontVersion(const std::wstring& path, std::string& version, const std::string& context);

// The profile's creation date as "year.month.day.minute-of-day": 0; 33 when
// the file gave no bytes; 2 for fewer than 36 bytes, and for a path without
// a colour-profile extension (nothing read, `version` untouched).
int GetColorProfileVersion(const std::wstring& path, std::string& version, const std::string& context);

// "format.data" of an ICU converter or common data file, each version's
// four bytes as one decimal number (6.2.0.0 is 6200): 0; 5 for a missing
// file, 2 for an empty one or one of fewer than 25 bytes; 34 for another format.
int GetICUFileVersion(const std::wstring& path, std::string& version, const std::string& context);

// The four numbers of the "/CMapVersion" line of a CMap ("/CMapVersion
// 10.003 def" is "10.3.0.0"): 0; 35 when the file gave no bytes; 2 without
// "begincmap" or without that line.
int GetCMAPFileVersion(const std::wstring& path, std::string& version, const std::string& context);

}  // namespace FileUtils

}  // namespace Norvane::KWZUtils
