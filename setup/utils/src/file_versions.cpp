// FileUtils: versions of programs, fonts, colour profiles, ICU data and CMaps.
#include "utils/file_versions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/pe_version.h"

namespace Norvane::KWZUtils::FileUtils {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFontReadLimit = 8192;
constexpr std::uint32_t kCMapReadLimit = 8192;
constexpr std::uint32_t kColorProfileReadLimit = 1024;
constexpr std::uint32_t kIcuReadLimit = 4096;
// A head table further in than this belongs to no font worth reading again for.
constexpr std::uint64_t kMaxFontReread = std::uint64_t{64} << 20;

constexpr std::array<std::string_view, 4> kColorProfileExtensions = {".icm", ".csf", ".icc", ".pf"};
// The last entry is given an explicit length because it begins with a zero byte; taken from a
// plain literal it would stop there and be an empty view, which matches no four-byte signature.
constexpr std::array<std::string_view, 5> kFontSignatures = {"OTTO", "typ1", "true", "mor0",
                                                             std::string_view("\0\1\0\0", 4)};
constexpr std::array<std::string_view, 2> kIcuFormats = {"cnvt", "CmnD"};

// The folder names that decide a kind, in the order they are tried.
constexpr struct {
  std::wstring_view folder;
  // An index into the reader table in GetFileVersion, so these numbers and the order of that table
  // must change together.
  FileKind kind;
} kFolderKinds[] = {{L"Fonts", 1}, {L"CMap", 4}, {L"icu", 3}};

constexpr std::size_t kSfntHeaderSize = 12;
constexpr std::size_t kTableRecordSize = 16;
constexpr std::size_t kIccDateOffset = 24;
constexpr std::size_t kIccMinimumSize = 36;
constexpr std::size_t kIcuFormatOffset = 12;
constexpr std::size_t kIcuMinimumSize = 25;

std::string Tag(const char* function) {
  return MakeLogTag((std::string("Norvane::KWZUtils::FileUtils::") + function).c_str());
}

// Neither this nor BigEndian32 checks the range: the caller must have made sure that the two or
// four bytes from `at` lie within `bytes`.
std::uint16_t BigEndian16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t BigEndian32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(BigEndian16(bytes, at)) << 16 | BigEndian16(bytes, at + 2);
}

std::string_view Text(const Bytes& bytes, std::size_t at, std::size_t count) {
  return {reinterpret_cast<const char*>(bytes.data()) + at, count};
}

int Load(const std::wstring& path, std::uint32_t limit, Bytes& bytes, const std::string& context) {
  return FileSystemUtil::LoadContentOfFileAtPath(FileSystemUtil::ToPath(path, context), limit, bytes, context);
}

// The file name and the name of its folder, with "/" taken as "\".
struct NameParts {
  std::wstring folder;
  std::wstring file;
};

// Only the last two components matter: "C:/Windows/Fonts/arial.ttf" gives folder "Fonts" and file
// "arial.ttf". A path without a separator has an empty folder, and one ending in a separator has
// an empty file.
NameParts SplitName(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  const std::size_t last = path.rfind(L'\\');
  if (last == std::wstring::npos) return {{}, path};
  // A separator at index 0 has nothing before it. Without this case last - 1 would wrap round to
  // npos, the search would find the same separator again, and the folder's length would wrap too,
  // making the rest of the path the folder name.
  const std::size_t before = last == 0 ? std::wstring::npos : path.rfind(L'\\', last - 1);
  const std::size_t folder_start = before == std::wstring::npos ? 0 : before + 1;
  return {path.substr(folder_start, last - folder_start), path.substr(last + 1)};
}

bool SameIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

// The head table's offset and 16-bit length from the table directory, as far
// as its records lie within the bytes read.
std::optional<std::pair<std::uint32_t, std::uint16_t>> FindHeadTable(const Bytes& bytes) {
  // Needs at least six bytes, which GetFontVersion ensures by its check against the 12-byte
  // header. The count comes from the file and may exceed what was read, hence the break below:
  // 8192 bytes hold 511 whole records, as 12 + 511 * 16 = 8188.
  const std::size_t tables = BigEndian16(bytes, 4);
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = kSfntHeaderSize + i * kTableRecordSize;
    if (record + kTableRecordSize > bytes.size()) break;
    if (Text(bytes, record, 4) == "head") {
      // A record holds a tag, a checksum, an offset at 8 and a 32-bit length at 12; reading two
      // bytes at 14 takes the low half of that length.
      return std::pair{BigEndian32(bytes, record + 8), BigEndian16(bytes, record + 14)};
    }
  }
  return std::nullopt;
}

bool Covers(const Bytes& bytes, std::uint64_t offset, std::uint64_t length) {
  // The second test is needed because GetFontVersion reads the four bytes from offset + 4 whatever
  // length the directory claims, even 0. The 64-bit operands keep an offset near 2^32 from
  // wrapping.
  return offset + length <= bytes.size() && offset + 8 <= bytes.size();
}

bool IsRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The four groups of /CMapVersion[\s\t]+(\d+)\.(\d+)\.?(\d*)\.?(\d*)[\s\t]+def
// at its first match. Matched by hand: every quantifier of the pattern is
// greedy and never needs to give back (each is followed by a character it
// cannot take), so the first match a regular-expression search would find is
// this one, found without the library's recursion over long runs of digits
// or blanks that a hostile file could use to exhaust the stack.
std::optional<std::array<std::string, 4>> FindCMapVersion(std::string_view text) {
  constexpr std::string_view kKey = "/CMapVersion";
  // A failed attempt goes on from the next occurrence of the key, so a mention without a number
  // does not hide a later definition.
  for (std::size_t start = text.find(kKey); start != std::string_view::npos; start = text.find(kKey, start + 1)) {
    std::size_t at = start + kKey.size();
    const auto run = [&](bool (*accept)(char)) {
      const std::size_t from = at;
      while (at < text.size() && accept(text[at])) ++at;
      return text.substr(from, at - from);
    };
    const auto optional_dot = [&] {
      if (at < text.size() && text[at] == '.') ++at;
    };
    std::array<std::string, 4> groups;
    if (run(IsRegexSpace).empty()) continue;
    groups[0] = run(IsDigit);
    if (groups[0].empty() || at >= text.size() || text[at] != '.') continue;
    ++at;
    groups[1] = run(IsDigit);
    if (groups[1].empty()) continue;
    optional_dot();
    groups[2] = run(IsDigit);
    optional_dot();
    groups[3] = run(IsDigit);
    if (run(IsRegexSpace).empty() || text.substr(at, 3) != "def") continue;
    return groups;
  }
  return std::nullopt;
}

}  // namespace

std::string GetFileVersion(const std::wstring& path, const std::string& context) {
  using Reader = int (*)(const std::wstring&, std::string&, const std::string&);
  // The readers by kind; a program's answers true or false, so it is wrapped into a status.
  static constexpr Reader kReaders[] = {
      [](const std::wstring& file, std::string& version, const std::string&) -> int {
        return GetPEFileVersion(file, version) ? KWZ_STATUS_SUCCESS : KWZ_STATUS_FAILED;
      },
      &GetFontVersion, &GetColorProfileVersion, &GetICUFileVersion, &GetCMAPFileVersion};
  std::string version;
  const Reader reader = kReaders[GetFileKind(path, context)];
  // A failure of whatever kind gives an empty string, so the "-1" that GetPEFileVersion stores for
  // a missing file reaches only its direct callers.
  return reader(path, version, context) == KWZ_STATUS_SUCCESS ? version : std::string();
}

FileKind GetFileKind(const std::wstring& path, const std::string& /*context*/) {
  // The extension goes first: a ".icc" file in a Fonts folder counts as a colour profile. After
  // that only the immediate parent folder decides, so "icu\sub\a.bin" gets 0 and is read as a
  // program.
  if (IsColorProfileFile(path)) return 2;
  const std::wstring folder = SplitName(path).folder;
  for (const auto& entry : kFolderKinds) {
    if (SameIgnoringAsciiCase(folder, entry.folder)) return entry.kind;
  }
  return 0;
}

bool IsColorProfileFile(const std::wstring& path) {
  const std::wstring file = SplitName(path).file;
  const std::size_t dot = file.rfind(L'.');
  // A name that starts with its only dot has no extension, as the path library has it.
  if (dot == std::wstring::npos || dot == 0) return false;
  const std::string extension = StringUtils::WStringToString(file.substr(dot), "");
  return std::find(kColorProfileExtensions.begin(), kColorProfileExtensions.end(), extension) !=
         kColorProfileExtensions.end();
}

bool GetPEFileVersion(const std::wstring& path, std::string& version) {
  if (!FileSystemUtil::IsFileExists(path, "")) {
    // A missing file leaves "-1" behind, while a file without a readable version resource leaves
    // `version` as the caller passed it.
    version = "-1";
    return false;
  }
  Win::VersionResource resource;
  std::string reason;
  if (Win::ReadVersionResource(FileSystemUtil::ToPath(path, ""), resource, reason) != Win::VersionRead::kRead ||
      !resource.fixed) {
    return false;
  }
  const Win::FixedFileInfo& fixed = *resource.fixed;
  // Each 32-bit half packs two 16-bit numbers, the more significant one on top: 0x000A0000 and
  // 0x4A610001 give 10, 0, 19041 and 1.
  version = StringUtils::JoinVersion({fixed.file_version_ms >> 16, fixed.file_version_ms & 0xFFFF,
                                      fixed.file_version_ls >> 16, fixed.file_version_ls & 0xFFFF});
  return true;
}

int GetFontVersion(const std::wstring& path, std::string& version, const std::string& context) {
  const std::string tag = Tag("GetFontVersion");
  Bytes bytes;
  const int read = Load(path, kFontReadLimit, bytes, context);
  // A failed read that still delivered bytes returns its own status; one that delivered none goes
  // on to the size check and is reported as a corrupted font.
  if (read != KWZ_STATUS_SUCCESS && !bytes.empty()) return read;
  if (bytes.size() < kSfntHeaderSize) {
    WriteJoinedLog(kLogDebug, tag, context, "Font file:", path, "is found as corrupted");
    return kFontCorrupted;
  }
  const std::string_view signature = Text(bytes, 0, 4);
  if (std::find(kFontSignatures.begin(), kFontSignatures.end(), signature) == kFontSignatures.end()) {
    const std::uint32_t little_endian = static_cast<std::uint32_t>(bytes[0]) | bytes[1] << 8 | bytes[2] << 16 |
                                        static_cast<std::uint32_t>(bytes[3]) << 24;
    WriteJoinedLog(kLogDebug, tag, context, "The signature (", little_endian, ") of current font (", path,
                   ") is not supported");
    return kFontSignatureNotSupported;
  }
  const auto head = FindHeadTable(bytes);
  // Offset 0 is where the font header itself sits, so it counts as no table.
  if (!head || head->first == 0) {
    WriteJoinedLog(kLogDebug, tag, context, "Header information is missing in font file:", path,
                   "is found as corrupted");
    return kFontHeadTableMissing;
  }
  const auto [offset, length] = *head;
  // The directory can point past the first 8192 bytes: an offset of 20000 with length 54 asks for
  // 20054 bytes in a second load. An end beyond 64 MiB is not loaded and falls through to the
  // corrupted status.
  if (!Covers(bytes, offset, length)) {
    const std::uint64_t end = std::uint64_t{offset} + length;
    if (end <= kMaxFontReread) {
      const int again = Load(path, static_cast<std::uint32_t>(end), bytes, context);
      if (again != KWZ_STATUS_SUCCESS) return again;
    }
    if (!Covers(bytes, offset, length)) {
      WriteJoinedLog(kLogDebug, tag, context, "Unable to read head table in font file:", path);
      return kFontCorrupted;
    }
  }
  // The font revision is a 16.16 fixed-point number at offset 4 of the table: the high half is the
  // major number and the low half becomes thousandths, rounded to the nearest. A high half of 2
  // and a low half of 1311 give 2 and 20, since 1311 * 1000 / 65536 is about 20.004. A low half of
  // 0xFFFF rounds to 1000 and is not carried into the major number.
  const std::uint32_t major = BigEndian16(bytes, offset + 4);
  const float fraction = static_cast<float>(BigEndian16(bytes, offset + 6));
  const float thousandths = fraction * 1000.0f * (1.0f / 65536.0f);
  const auto minor = static_cast<std::uint32_t>(static_cast<double>(thousandths) + 0.5);
  version = StringUtils::JoinVersion({major, minor});
  return KWZ_STATUS_SUCCESS;
}

int GetColorProfileVersion(const std::wstring& path, std::string& version, const std::string& context) {
  if (!IsColorProfileFile(path)) return KWZ_STATUS_FAILED;
  Bytes bytes;
  const int read = Load(path, kColorProfileReadLimit, bytes, context);
  if (read != KWZ_STATUS_SUCCESS && !bytes.empty()) return read;
  if (bytes.empty()) {
    WriteJoinedLog(kLogDebug, Tag("GetColorProfileVersion"), context, "Color Profile file:", path,
                   "is found as corrupted");
    return kColorProfileCorrupted;
  }
  if (bytes.size() < kIccMinimumSize) return KWZ_STATUS_FAILED;
  std::array<std::uint32_t, 6> date{};  // year, month, day, hours, minutes, seconds
  for (std::size_t i = 0; i < date.size(); ++i) date[i] = BigEndian16(bytes, kIccDateOffset + 2 * i);
  // The fourth number is the minute of the day, with second 59 rounded up to the next minute:
  // 13:45:59 gives 780 + 45 + 1 = 826, and 13:45:58 gives 825.
  version = StringUtils::JoinVersion({date[0], date[1], date[2], date[3] * 60 + date[4] + (date[5] + 1) / 60});
  return KWZ_STATUS_SUCCESS;
}

int GetICUFileVersion(const std::wstring& path, std::string& version, const std::string& context) {
  Bytes bytes;
  const int read = Load(path, kIcuReadLimit, bytes, context);
  if (read != KWZ_STATUS_SUCCESS) return read;
  if (bytes.size() < kIcuMinimumSize) return KWZ_STATUS_FAILED;
  const std::string_view format = Text(bytes, kIcuFormatOffset, 4);
  if (std::find(kIcuFormats.begin(), kIcuFormats.end(), format) == kIcuFormats.end()) {
    WriteJoinedLog(kLogDebug, Tag("GetICUFileVersion"), context, "Unable to recognize ICU file:", path);
    return kIcuFormatNotRecognized;
  }
  const auto four_digits = [&](std::size_t at) {
    // Takes four bytes as decimal digits by their numeric value, not as characters: 6, 2, 0, 0
    // gives 6200. The calls below read bytes 16 to 23, within the 25 required above.
    return 1000u * bytes[at] + 100u * bytes[at + 1] + 10u * bytes[at + 2] + bytes[at + 3];
  };
  version = StringUtils::JoinVersion({four_digits(16), four_digits(20)});
  return KWZ_STATUS_SUCCESS;
}

int GetCMAPFileVersion(const std::wstring& path, std::string& version, const std::string& context) {
  Bytes bytes;
  const int read = Load(path, kCMapReadLimit, bytes, context);
  if (read != KWZ_STATUS_SUCCESS && !bytes.empty()) return read;
  if (bytes.empty()) {
    WriteJoinedLog(kLogDebug, Tag("GetCMAPFileVersion"), context, "CMap file:", path, "is found as corrupted");
    return kCMapCorrupted;
  }
  const std::string_view text = Text(bytes, 0, bytes.size());
  if (text.find("begincmap") == std::string_view::npos) return KWZ_STATUS_FAILED;
  const auto groups = FindCMapVersion(text.substr(0, text.size() - 1));
  if (!groups) return KWZ_STATUS_FAILED;
  std::vector<std::uint32_t> numbers(4, 0);
  for (std::size_t i = 0; i < groups->size(); ++i) {
    std::int32_t number = 0;
    // The first group that does not convert ends the loop, leaving it and those after it at 0, so
    // the version has four numbers however many the file gives.
    if (!StringUtils::StringToInt((*groups)[i], number, context)) break;
    numbers[i] = static_cast<std::uint32_t>(number);
  }
  version = StringUtils::JoinVersion(numbers);
  return KWZ_STATUS_SUCCESS;
}

}  // namespace Norvane::KWZUtils::FileUtils
