/*
 * Builds small binary and text files byte by byte, writes them below a temporary folder and hands
 * their paths to the version readers. The builders lay down just the header fields a reader needs,
 * so a test damages a file by overwriting or cutting a known offset. Results are checked as a
 * status code, a version string that must stay untouched on failure, and the captured log. The
 * fixture gives each test its own folder and log, and the folder part of a file name matters
 * because the kind of a file can depend on it.
 */
#include "utils/file_versions.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "testkit/pe_image.h"
#include "testkit/temp_dir.h"

namespace {

namespace FileUtils = Norvane::KWZUtils::FileUtils;
namespace fs = std::filesystem;

constexpr char kContext[] = "ctx";

// The text is compared exactly, so the two blanks around "ctx" count and `parts` must bring the
// blank that ends each logged line. "ctx" is spelled out here and has to stay equal to kContext.
std::string Line(const char* function, const std::string& parts) {
  return std::string("[ Norvane::KWZUtils::FileUtils::") + function + " ]  ctx " + parts;
}

// Writes the high byte first: 0x0102 becomes 01 02. The string is not grown, so it must already
// reach `at` + 1.
void PutBig16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void PutBig32(std::string& bytes, std::size_t at, std::uint32_t value) {
  PutBig16(bytes, at, static_cast<std::uint16_t>(value >> 16));
  PutBig16(bytes, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

// An sfnt file: a "name" record, then the "head" record, and a 54-byte head
// table at `head_offset` holding fontRevision major.fraction.
std::string Font(std::string_view signature, std::uint16_t major, std::uint16_t fraction,
                 std::uint32_t head_offset = 44) {
  // 44 bytes are the 12-byte sfnt header and two table records of 16 bytes each, so the records
  // start at 12 and 28.
  std::string font(44, '\0');
  font.replace(0, 4, signature);
  PutBig16(font, 4, 2);
  font.replace(12, 4, "name");
  font.replace(28, 4, "head");
  // Inside a record the tag is at +0, the table's offset at +8 and its length at +12.
  PutBig32(font, 28 + 8, head_offset);
  PutBig32(font, 28 + 12, 54);
  // The resize can only grow the file: the default offset gives 44 + 54 = 98 bytes, an offset of
  // 10000 gives 10054. The maximum keeps the table records when the offset is small.
  font.resize(std::max<std::size_t>(font.size(), head_offset + 54), '\0');
  PutBig16(font, head_offset, 1);
  // fontRevision is a 16.16 fixed-point number, so `fraction` counts 65536ths and 32768 stands for
  // one half.
  PutBig16(font, head_offset + 4, major);
  PutBig16(font, head_offset + 6, fraction);
  return font;
}

// An ICC profile header whose creation date is the six numbers given.
std::string ColorProfile(const std::array<std::uint16_t, 6>& date) {
  std::string profile(128, '\0');
  PutBig32(profile, 0, 128);
  profile.replace(36, 4, "acsp");
  // The six numbers fill bytes 24 to 35 and end right before the "acsp" signature at 36.
  for (std::size_t i = 0; i < date.size(); ++i) PutBig16(profile, 24 + 2 * i, date[i]);
  return profile;
}

// An ICU data header: its format tag and the two four-byte versions.
std::string IcuData(std::string_view format, const std::array<std::uint8_t, 8>& versions) {
  std::string data(32, '\0');
  PutBig16(data, 0, 32);
  data[2] = static_cast<char>(0xDA);
  data[3] = 0x27;
  data.replace(12, 4, format);
  // Bytes 16 to 19 take the format version and 20 to 23 the data version, so 24 bytes are the
  // least that hold both.
  for (std::size_t i = 0; i < versions.size(); ++i) data[16 + i] = static_cast<char>(versions[i]);
  return data;
}

// With `begin` false the begincmap line is left out while the version line stays, which shows that
// the version alone is not enough.
std::string CMap(const std::string& version_line, bool begin = true) {
  return "%!PS Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\n" +
         std::string(begin ? "begincmap\n" : "") + version_line + "\n/CMapName /UniNv-UTF16-H def\nendcmap\n";
}

class FileVersions : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    // Names such as "Fonts/half.otf" carry a folder that the kind detection looks at, and that
    // folder has to exist before the file is written.
    fs::create_directories((dir_.path() / name).parent_path());
    return dir_.WriteFile(name, bytes);
  }

  testkit::TempDir dir_;
  LogCapture log_;
};

// The extension wins over the folder: profile.icc below Fonts is 2, not 1. Extensions are matched
// by case (.ICC gives 0) but folder names are not (FONTS gives 1). The folder must be a whole
// component above the file, so Fontsx and a path that ends in Fonts give 0, and so does a bare
// ".icc" without a stem.
TEST_F(FileVersions, KindsComeFromTheExtensionThenTheFolderName) {
  const struct {
    const wchar_t* path;
    int kind;
  } rows[] = {
      {L"C:\\Windows\\Fonts\\arial.ttf", 1},
      {L"D:\\x\\FONTS\\a.ttf", 1},
      {L"C:\\color\\profile.ICC", 0},
      {L"C:\\Fonts\\profile.icc", 2},
      {L"C:\\a\\b.pf", 2},
      {L"C:\\a\\b.csf", 2},
      {L"C:\\a\\b.icm", 2},
      {L"C:\\a\\.icc", 0},
      {L"C:\\data\\CMap\\UniGB-UTF16-H", 4},
      {L"/usr/share/icu/icudt74l.dat", 3},
      {L"fonts/a.otf", 1},
      {L"a.ttf", 0},
      {L"C:\\Fonts", 0},
      {L"C:\\Fontsx\\a.ttf", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(FileUtils::GetFileKind(row.path, kContext), row.kind) << fs::path(row.path);
}

TEST_F(FileVersions, EveryKindYieldsItsVersionThroughGetFileVersion) {
  const struct {
    const char* name;
    std::string bytes;
    std::string version;
  } rows[] = {
      {"bin/tool.exe", testkit::PeImage(testkit::VersionBlock({5, 1, 0, 42}, {{"FileVersion", "5.1"}})),
       "5.1.0.42"},
      {"bin/max.dll", testkit::PeImage(testkit::VersionBlock({65535, 65535, 65535, 65535}, {}), false),
       "65535.65535.65535.65535"},
      {"Fonts/plain.ttf", Font(std::string_view("\0\1\0\0", 4), 2, 0), "2.0"},
      {"Fonts/half.otf", Font("OTTO", 2, 32768), "2.500"},
      {"fonts/small.ttf", Font("true", 1, 655), "1.10"},
      {"Fonts/far.ttf", Font("typ1", 3, 0, 10000), "3.0"},
      {"colour/sRGB.icc", ColorProfile({2024, 3, 9, 13, 45, 59}), "2024.3.9.826"},
      {"colour/sRGB.icm", ColorProfile({2024, 3, 9, 13, 45, 58}), "2024.3.9.825"},
      {"icu/cnvt.cnv", IcuData("cnvt", {6, 2, 0, 0, 74, 1, 0, 0}), "6200.74100"},
      {"icu/common.dat", IcuData("CmnD", {1, 0, 0, 0, 2, 0, 0, 1}), "1000.2001"},
      {"CMap/UniNv-H", CMap("/CMapVersion 10.003 def"), "10.3.0.0"},
      {"CMap/Four", CMap("/CMapVersion\t1.2.3.4 def"), "1.2.3.4"},
      {"CMap/Dots", CMap("/CMapVersion 1.2..4 def"), "1.2.0.4"},
      {"CMap/TooBig", CMap("/CMapVersion 99999999999.5 def"), "0.0.0.0"},
      {"CMap/Wide", CMap("/CMapVersion" + std::string(7000, ' ') + "7.1" + std::string(500, '\n') + "def"),
       "7.1.0.0"},
      {"bin/plain.exe", testkit::PeImage(""), ""},
      {"bin/text.exe", "just text", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FileUtils::GetFileVersion(Write(row.name, row.bytes).wstring(), kContext), row.version) << row.name;
  }
  // A missing file gives the same empty answer as a file without a version, so callers of
  // GetFileVersion cannot tell them apart.
  EXPECT_EQ(FileUtils::GetFileVersion((dir_.path() / "bin" / "none.exe").wstring(), kContext), "");
  std::string version = "untouched";
  EXPECT_FALSE(FileUtils::GetPEFileVersion((dir_.path() / "bin" / "none.exe").wstring(), version));
  // The direct PE reader does tell them apart: a missing file sets "-1", while an image without a
  // version block leaves the caller's text alone. The second check reuses plain.exe from the loop
  // above.
  EXPECT_EQ(version, "-1");
  version = "untouched";
  EXPECT_FALSE(FileUtils::GetPEFileVersion((dir_.path() / "bin" / "plain.exe").wstring(), version));
  EXPECT_EQ(version, "untouched");
}

TEST_F(FileVersions, DamagedFontsAnswerTheirCodeAndLine) {
  const std::string good = Font("OTTO", 1, 0);
  std::string many_tables = good;
  PutBig16(many_tables, 4, 0xFFFF);
  // The tag now reads "xead" and the header claims 65535 records in a 98-byte file. The search has
  // to end with the file and answer 32, a missing head, not 31.
  many_tables[28] = 'x';
  std::string zero_offset = good;
  PutBig32(zero_offset, 28 + 8, 0);
  std::string far_offset = good;
  // Adding the table length of 54 to this offset passes the largest signed 32-bit number, so a
  // wrapped sum would look like a position inside the file.
  PutBig32(far_offset, 28 + 8, 0x7FFFFFF0);
  std::string near_end = good;
  // The table would start at 98 - 4 = 94, which leaves four bytes and puts the revision at +4 just
  // past the end.
  PutBig32(near_end, 28 + 8, static_cast<std::uint32_t>(good.size() - 4));
  // 30 is an unsupported signature, 31 a file that cannot be read far enough and 32 a missing head
  // record. The logged signature is the four bytes read low byte first: "wOFF" is 0x46464F77, or
  // 1179012983, although the other font fields are read high byte first.
  const struct {
    const char* name;
    std::string bytes;
    int status;
    std::string line;  // after the path
  } rows[] = {
      {"empty", "", 31, "Font file: % is found as corrupted "},
      {"shorter than its header", good.substr(0, 11), 31, "Font file: % is found as corrupted "},
      {"unknown signature", Font("wOFF", 1, 0), 30, "The signature ( 1179012983 ) of current font ( % ) is not supported "},
      {"no head record in a huge count", many_tables, 32,
       "Header information is missing in font file: % is found as corrupted "},
      {"head at offset 0", zero_offset, 32, "Header information is missing in font file: % is found as corrupted "},
      {"head far past the end", far_offset, 31, "Unable to read head table in font file: % "},
      {"head running past the end", near_end, 31, "Unable to read head table in font file: % "},
  };
  for (const auto& row : rows) {
    const fs::path file = Write("Fonts/bad.ttf", row.bytes);
    std::string version = "untouched";
    EXPECT_EQ(FileUtils::GetFontVersion(file.wstring(), version, kContext), row.status) << row.name;
    EXPECT_EQ(version, "untouched") << row.name;
    std::string line = row.line;
    // The path is known only once the file is written, so the expected text holds a % for it.
    line.replace(line.find('%'), 1, file.string());
    EXPECT_EQ(log_.Take(), (std::vector<LoggedLine>{{1, Line("GetFontVersion", line)}})) << row.name;
  }
  std::string version;
  EXPECT_EQ(FileUtils::GetFontVersion((dir_.path() / "none.ttf").wstring(), version, kContext), 31);
}

TEST_F(FileVersions, AFontCutAnywhereBeforeItsRevisionHasNoVersion) {
  // The signature needs an explicit length because it starts with a NUL. The revision fills bytes
  // 304 to 307, so each cut from 0 to 307 bytes loses at least its last byte, and 308 would be the
  // first length that could succeed.
  const std::string font = Font(std::string_view("\0\1\0\0", 4), 2, 0, 300);
  for (std::size_t cut = 0; cut < 300 + 8; ++cut) {
    std::string version;
    EXPECT_NE(FileUtils::GetFontVersion(Write("Fonts/cut.ttf", font.substr(0, cut)).wstring(), version, kContext), 0)
        << "cut at " << cut;
  }
}

TEST_F(FileVersions, ProfilesIcuDataAndCMapsAnswerTheirCodes) {
  using Reader = int (*)(const std::wstring&, std::string&, const std::string&);
  const Reader profile = &FileUtils::GetColorProfileVersion;
  const Reader icu = &FileUtils::GetICUFileVersion;
  const Reader cmap = &FileUtils::GetCMAPFileVersion;
  // Silent failures answer 2 or 5 and the logged ones 33, 34 or 35. An empty file is not treated
  // alike: a profile or CMap is reported as corrupted, ICU data quietly gives 2. A missing profile
  // counts as corrupted, missing ICU data gives 5. The profile reader checks the extension itself,
  // by case, so a valid profile named p.ICC fails.
  const struct {
    const char* name;
    Reader reader;
    const char* file;
    std::optional<std::string> bytes;  // none: the file is missing
    int status;
    std::string line;  // after the path; empty for none
  } rows[] = {
      {"profile with 35 bytes", profile, "p.icc", ColorProfile({2024, 1, 1, 0, 0, 0}).substr(0, 35), 2, ""},
      {"empty profile", profile, "p.icc", "", 33, "Color Profile file: % is found as corrupted "},
      {"missing profile", profile, "none.icc", std::nullopt, 33, "Color Profile file: % is found as corrupted "},
      {"profile without its extension", profile, "p.ICC", ColorProfile({2024, 1, 1, 0, 0, 0}), 2, ""},
      {"ICU data of another format", icu, "x.dat", IcuData("ResB", {1, 0, 0, 0, 1, 0, 0, 0}), 34,
       "Unable to recognize ICU file: % "},
      {"ICU data of 24 bytes", icu, "x.dat", IcuData("cnvt", {}).substr(0, 24), 2, ""},
      {"empty ICU data", icu, "x.dat", "", 2, ""},
      {"missing ICU data", icu, "none.dat", std::nullopt, 5, ""},
      {"CMap without begincmap", cmap, "c", CMap("/CMapVersion 1.1 def", false), 2, ""},
      {"CMap without a dot", cmap, "c", CMap("/CMapVersion 1 def"), 2, ""},
      {"CMap without blank before def", cmap, "c", CMap("/CMapVersion 1.1def"), 2, ""},
      {"CMap whose def is its last byte", cmap, "c", "begincmap /CMapVersion 1.1 def", 2, ""},
      {"empty CMap", cmap, "c", "", 35, "CMap file: % is found as corrupted "},
  };
  for (const auto& row : rows) {
    const fs::path file = row.bytes ? Write(row.file, *row.bytes) : dir_.path() / row.file;
    std::string version = "untouched";
    EXPECT_EQ(row.reader(file.wstring(), version, kContext), row.status) << row.name;
    EXPECT_EQ(version, "untouched") << row.name;
    std::vector<LoggedLine> lines = log_.Take();
    if (row.line.empty()) {
      EXPECT_TRUE(lines.empty()) << row.name;
      continue;
    }
    std::string line = row.line;
    line.replace(line.find('%'), 1, file.string());
    ASSERT_EQ(lines.size(), 1u) << row.name;
    EXPECT_EQ(lines[0].level, 1) << row.name;
    // The prefix names a different function for each reader, so this looks for the message inside
    // the line instead of comparing the whole line.
    EXPECT_NE(lines[0].text.find(line), std::string::npos) << row.name << ": " << lines[0].text;
  }
}

}  // namespace
