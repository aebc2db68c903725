// Binary drawing files: the group reader gives the groups an ASCII file
// holds, in one- and two-byte group codes; it refuses a cut or lying file
// naming the place and the reason; and the drawing reader reads a binary
// file to the same drawing as its ASCII twin.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/cadhost.h"
#include "dxf/dxf_drawing_reader.h"
#include "dxf/dxf_group_reader.h"
#include "support/dxf_audit_support.h"
#include "support/kv_db_test_support.h"
#include "testkit/program_run.h"
#include "support/dxf_group_support.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::utf8;

// A binary file built group by group, in one- or two-byte group codes.
class BinaryFile {
 public:
  // The sentinel takes 22 bytes, so the first group code lies at byte 22, the offset the error
  // messages below count from. The code width is fixed here for the whole file; 1 selects the
  // one-byte form with its escape, and another value the two-byte form.
  explicit BinaryFile(int codeBytes = 2) : bytes_(dxfBinarySentinel()), codeBytes_(codeBytes) {}

  // In the one-byte form, codes 0 to 254 take a single byte, while 255 and up, and negative codes,
  // follow an escape byte FF as two bytes, low byte first. So 1071 (0x042F) becomes FF 2F 04, but
  // 2F 04 in the two-byte form. Code 255 must take the escape too, since its own single byte would
  // read as one. A code of -1 is stored as FF FF after the cast to 16 bits.
  BinaryFile& code(int code) {
    if (codeBytes_ == 1 && code >= 0 && code < 255) return littleEndian(static_cast<std::uint64_t>(code), 1);
    if (codeBytes_ == 1) bytes_ += '\xFF';
    return littleEndian(static_cast<std::uint16_t>(code), 2);
  }
  // A zero byte ends the value, so line ends inside it stay part of the text, while a zero byte
  // inside it would end the value early for a reader.
  BinaryFile& text(int groupCode, std::string_view value) {
    code(groupCode);
    bytes_ += value;
    bytes_ += '\0';
    return *this;
  }
  // The bit pattern is copied without going through text, so the sign of -0.0 and the smallest
  // subnormal reach the file unchanged.
  BinaryFile& real(int groupCode, double value) {
    return code(groupCode).littleEndian(std::bit_cast<std::uint64_t>(value), 8);
  }
  // The width is not derived from the group code: the caller must give the one the reader expects
  // for that code, or the groups after it fall out of step. Negative values keep the low bytes of
  // their two's complement, so -2 in two bytes is FE FF.
  BinaryFile& integer(int groupCode, std::int64_t value, int width) {
    return code(groupCode).littleEndian(static_cast<std::uint64_t>(value), width);
  }
  // The length goes before the bytes in a single byte, so a value may hold at most 255 bytes. An
  // empty value still writes its length, 0.
  BinaryFile& chunk(int groupCode, std::string_view value) {
    code(groupCode);
    bytes_ += static_cast<char>(value.size());
    bytes_ += value;
    return *this;
  }
  // Adds no code, length or closing zero byte, which is how the tests after code() leave a value
  // cut short or give it a false length.
  BinaryFile& raw(std::string_view bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  // The shift binds tighter than the mask, so each round takes byte i of the value, lowest first.
  // Returning the file itself is what lets code(...) chain straight into the value.
  BinaryFile& littleEndian(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_ += static_cast<char>(value >> (8 * i) & 0xFF);
    return *this;
  }

  std::string bytes_;
  int codeBytes_;
};

using kvdbtest::ReadGroup;
using kvdbtest::ReadResult;

ReadResult readAll(std::string_view bytes, const DxfLimits& limits = DxfLimits()) {
  return kvdbtest::readAllGroups(bytes, limits);
}

// Every kind of value, a comment, and codes above 254, which one-byte codes
// reach through the escape byte.
BinaryFile everyKind(int codeBytes) {
  BinaryFile file(codeBytes);
  file.text(0, "SECTION")
      .text(1,
            "K\xFC"
            "che \r\n")
      .text(5, "1aF")
      .real(10, 1.5)
      .real(20, -0.0)
      .real(30, 0.1)
      .real(40, 1e-300)
      .integer(62, -2, 2)
      .integer(70, 0xFFFF, 2)
      .integer(90, -2147483648LL, 4)
      .integer(160, 9007199254740993LL, 8)
      .integer(290, 1, 1)
      .chunk(310, std::string("\x00\xFF\x10", 3))
      .text(330, "")
      .text(999, "a comment")
      .integer(1071, 999999, 4)
      .chunk(1004, "")
      .real(1040, 5e-324)
      .text(0, "EOF");
  return file;
}

TEST(DxfBinaryGroups, GiveTheTextAnAsciiFileHolds) {
  // The comment is skipped but keeps its lines, as in the ASCII form.
  const std::vector<ReadGroup> expected = {
      {0, "SECTION", 1},
      {1,
       "K\xFC"
       "che \r\n",
       3},
      {5, "1aF", 5},
      {10, "1.5", 7},
      {20, "-0", 9},
      {30, "0.1", 11},
      {40, "1e-300", 13},
      {62, "-2", 15},
      {70, "-1", 17},
      {90, "-2147483648", 19},
      {160, "9007199254740993", 21},
      {290, "1", 23},
      {310, "00FF10", 25},
      {330, "", 27},
      {1071, "999999", 31},
      {1004, "", 33},
      {1040, "5e-324", 35},
      {0, "EOF", 37},
  };
  // One expectation serves both code forms, because the line numbers count groups and not bytes.
  for (int codeBytes : {1, 2}) {
    const ReadResult result = readAll(everyKind(codeBytes).bytes());
    EXPECT_EQ(result.status, Kv::eOk) << result.message;
    EXPECT_EQ(result.groups, expected) << codeBytes << "-byte codes";
  }
}

// Numbers in a binary file have no text there to point at, so the reader has to produce the text
// it hands out. Peeking produces a second one, which must not overwrite the value of the group
// taken before.
TEST(DxfBinaryGroups, ATakenValueLastsWhileTheNextIsPeeked) {
  const std::string bytes = BinaryFile().real(40, 1.5).real(41, 2.5).integer(70, 7, 2).bytes();
  DxfGroupReader reader(bytes);
  DxfGroup taken;
  DxfGroup peeked;
  ASSERT_TRUE(reader.next(taken));
  ASSERT_TRUE(reader.peek(peeked));
  EXPECT_EQ(taken.value, "1.5");
  EXPECT_EQ(peeked.value, "2.5");
  // The second round checks the text that was first peeked and is now taken. It has to survive the
  // next peek as well, which catches storage that is reused one step too early.
  ASSERT_TRUE(reader.next(taken));
  ASSERT_TRUE(reader.peek(peeked));
  EXPECT_EQ(taken.value, "2.5");
  EXPECT_EQ(peeked.value, "7");
  EXPECT_EQ(reader.nextLine(), 5u);
}

// One case of the two tables below. For a file that must read well, the message is empty and is
// compared as such.
struct BadFile {
  const char* name;
  std::string bytes;
  Kv::ErrorStatus status;
  std::string message;
};

TEST(DxfBinaryGroups, RefuseACutOrLyingFileSayingWhere) {
  // The second group starts at byte 32: the sentinel (22), a two-byte code
  // and "SECTION" with its zero byte.
  const auto afterSection = [](int codeBytes = 2) { return BinaryFile(codeBytes).text(0, "SECTION"); };
  // The byte named is where the failing group's code starts, not where the bytes run out. In the
  // chunk case C8 promises 200 bytes and 3 follow; in the case without a length, the one byte
  // needed is the length itself. With one-byte codes the first group ends at 22 + 1 + 8 = 31, and
  // FF 2F is an escape with just the first of its two code bytes. Each case copies its bytes,
  // since bytes() refers into a temporary file object.
  const BadFile cases[] = {
      {"a real cut short", afterSection().code(40).raw("\x01\x02\x03").bytes(), Kv::eEndOfFile,
       "line 3 (byte 32): the file ends inside the value of group code 40 (8 bytes needed, 3 left)"},
      {"a code without its value", afterSection().code(70).bytes(), Kv::eEndOfFile,
       "line 3 (byte 32): the file ends inside the value of group code 70 (2 bytes needed, 0 left)"},
      {"a chunk longer than the bytes left",
       afterSection()
           .code(310)
           .raw("\xC8"
                "abc")
           .bytes(),
       Kv::eEndOfFile, "line 3 (byte 32): the file ends inside the value of group code 310 (200 bytes needed, 3 left)"},
      {"a chunk without its length", afterSection().code(1004).bytes(), Kv::eEndOfFile,
       "line 3 (byte 32): the file ends inside the value of group code 1004 (1 byte needed, 0 left)"},
      {"a text without its zero byte", afterSection().code(1).raw("abc").bytes(), Kv::eEndOfFile,
       "line 3 (byte 32): the file ends inside the text of group code 1, before the zero byte that ends it"},
      {"a code cut short", afterSection().raw("\x0A").bytes(), Kv::eEndOfFile,
       "line 3 (byte 32): the file ends inside a group code"},
      {"a code the format does not define", afterSection().text(1234, "x").bytes(), Kv::eDwgCorrupt,
       "line 3 (byte 32): group code 1234 is not one the format defines"},
      {"a negative code", afterSection().text(-1, "x").bytes(), Kv::eDwgCorrupt,
       "line 3 (byte 32): group code -1 is not one the format defines"},
      // One-byte codes: the second group starts at byte 31.
      {"one-byte codes: an escaped code the format does not define", afterSection(1).text(2000, "x").bytes(),
       Kv::eDwgCorrupt, "line 3 (byte 31): group code 2000 is not one the format defines"},
      {"one-byte codes: an escaped code cut short", afterSection(1).raw("\xFF\x2F").bytes(), Kv::eEndOfFile,
       "line 3 (byte 31): the file ends inside a group code"},
      {"one-byte codes: an escaped code's value cut short", afterSection(1).code(1071).raw("\x01").bytes(),
       Kv::eEndOfFile, "line 3 (byte 31): the file ends inside the value of group code 1071 (4 bytes needed, 1 left)"},
      {"one-byte codes: a code the format does not define", afterSection(1).text(254, "x").bytes(), Kv::eDwgCorrupt,
       "line 3 (byte 31): group code 254 is not one the format defines"},
  };
  for (const BadFile& c : cases) {
    const ReadResult result = readAll(c.bytes);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    // The sound group before the damage is still delivered, and nothing of the damaged one is.
    EXPECT_EQ(result.groups, (std::vector<ReadGroup>{{0, "SECTION", 1}})) << c.name;
  }
}

TEST(DxfBinaryGroups, KeepTheReadersBounds) {
  DxfLimits limits;
  limits.maxLineBytes = 8;
  limits.maxGroups = 2;
  const BadFile cases[] = {
      {"the longest text", BinaryFile().text(1, "12345678").bytes(), Kv::eOk, ""},
      {"a text too long", BinaryFile().text(1, "123456789").bytes(), Kv::eDwgFileTooLarge,
       "line 1 (byte 22): the text of group code 1 is longer than 8 bytes"},
      {"a text too long and cut short", BinaryFile().code(1).raw("123456789").bytes(), Kv::eDwgFileTooLarge,
       "line 1 (byte 22): the text of group code 1 is longer than 8 bytes"},
      {"a text within the bound cut short", BinaryFile().code(1).raw("12345678").bytes(), Kv::eEndOfFile,
       "line 1 (byte 22): the file ends inside the text of group code 1, before the zero byte that ends it"},
      {"too many groups", BinaryFile().integer(70, 1, 2).integer(70, 2, 2).integer(70, 3, 2).bytes(),
       Kv::eDwgFileTooLarge, "line 5: the file has more than 2 groups"},
  };
  for (const BadFile& c : cases) {
    // The limits must be passed along here: under the defaults, texts this short would not come
    // near the bound.
    const ReadResult result = readAll(c.bytes, limits);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

// Made by ezdxf, which no one here wrote: one drawing of `release`, saved as
// ASCII and as binary DXF. Fixed meta data keeps dates and GUIDs alike in
// both; binary chunks stay within the 127 bytes ezdxf writes in one group.
constexpr char kTwinsScript[] = R"(import sys
import ezdxf

ezdxf.options.write_fixed_meta_data_for_testing = True
release, ascii_path, binary_path = sys.argv[1:4]
doc = ezdxf.new(release)
doc.appids.new("NORVANE_TEST")
msp = doc.modelspace()
line = msp.add_line((0, 0, 0), (1.1, 2.2, 3.3))
xdata = [(1000, "x"), (1040, 0.1), (1070, -3), (1010, (1, 2, 3))]
if release != "R12":
    xdata += [(1071, -999999), (1004, b"\x00\x01\xff")]
line.set_xdata("NORVANE_TEST", xdata)
msp.add_circle((1 / 3, -2, 0), 1e-300, dxfattribs={"color": 5})
msp.add_text("K\u00fcche \u20ac", dxfattribs={"height": 2.5})
if release != "R12":
    msp.add_lwpolyline([(0, 0), (1, 0), (1, 1)], dxfattribs={"const_width": 0.25})
    msp.add_mtext("word " * 100)
    xrecord = doc.objects.add_xrecord(doc.rootdict.dxf.handle)
    xrecord.extend([(1, "text"), (10, (-0.0, 5e-324, 1.7976931348623157e308)), (40, 0.1), (70, -32768),
                    (90, -2147483648), (160, 9007199254740993), (280, 7), (290, 1),
                    (310, bytes(range(0, 254, 2))), (330, "1F"), (420, 16744448), (450, 2147483647)])
doc.saveas(ascii_path)
doc.saveas(binary_path, fmt="bin")
)";

// The paths lie inside the caller's temporary folder, so they are of use while that folder lives.
struct Twins {
  std::filesystem::path ascii;
  std::filesystem::path binary;
};

// The file names carry the release, so one folder can hold the twins of several releases. With
// "-c" Python puts "-c" in sys.argv[0], which makes the release and the two paths the arguments 1
// to 3 that the script unpacks.
Twins makeTwins(const testkit::TempDir& folder, const std::string& release) {
  const Twins twins{folder.path() / (release + ".dxf"), folder.path() / (release + ".binary.dxf")};
  const testkit::ProgramRun run = testkit::RunProgram(
      "/usr/bin/python3", {"python3", "-c", kTwinsScript, release, twins.ascii.string(), twins.binary.string()});
  // ASSERT macros return without a value and so cannot stand in a function that returns one. After
  // a failure here the paths are still returned, and the caller's own checks meet the missing
  // files.
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  return twins;
}

// At the group level a point has not been joined yet: its coordinates come as groups of their own,
// each holding one number, so they are compared as reals.
bool isReal(int code) {
  const KvResBufKind kind = kvDxfCodeKind(code);
  return kind == KvResBufKind::kReal || kind == KvResBufKind::kPoint;
}

// Both twins go through the same parser, so "0.0" and "0" become the same double. A group of the
// point kind, parsed on its own, leaves its number in point.x.
double realOf(const ReadGroup& group) {
  KvResBuf item;
  std::string message;
  EXPECT_EQ(dxfParseValue(DxfGroup{group.code, group.value, group.line}, DxfTextCodec(), item, message), Kv::eOk)
      << message;
  return kvDxfCodeKind(group.code) == KvResBufKind::kPoint ? item.point.x : item.real;
}

// Group by group, the binary file holds what its ASCII twin holds: the same
// codes on the same lines, the same text, and reals of the same bits (the
// ASCII twin writes "0.0" where the binary value reads as "0").
TEST(DxfBinaryGroups, ReadLikeTheirAsciiTwins) {
  const std::set<KvResBufKind> everyKind = {KvResBufKind::kText,  KvResBufKind::kPoint,  KvResBufKind::kReal,
                                            KvResBufKind::kInt16, KvResBufKind::kInt32,  KvResBufKind::kInt64,
                                            KvResBufKind::kBool,  KvResBufKind::kHandle, KvResBufKind::kBinary};
  testkit::TempDir folder;
  for (const std::string release : {"R12", "R2000", "R2010", "R2018"}) {
    const Twins twins = makeTwins(folder, release);
    const std::string binaryBytes = testkit::ReadFile(twins.binary);
    // Without this check, a script that wrote ASCII twice would let the comparison below succeed
    // without testing the binary form.
    ASSERT_EQ(binaryBytes.substr(0, dxfBinarySentinel().size()), dxfBinarySentinel()) << release;
    const ReadResult ascii = readAll(testkit::ReadFile(twins.ascii));
    const ReadResult binary = readAll(binaryBytes);
    ASSERT_EQ(ascii.status, Kv::eOk) << release << ": " << ascii.message;
    ASSERT_EQ(binary.status, Kv::eOk) << release << ": " << binary.message;
    // The loop below indexes both lists with one counter, so the sizes must agree before it
    // starts.
    ASSERT_EQ(binary.groups.size(), ascii.groups.size()) << release;
    std::set<KvResBufKind> kinds;
    std::set<int> escapedCodes;
    for (std::size_t i = 0; i < ascii.groups.size(); ++i) {
      const ReadGroup& a = ascii.groups[i];
      const ReadGroup& b = binary.groups[i];
      // Once the codes differ the two lists are out of step and later comparisons would mean
      // nothing, so the test stops here, while a differing line or value lets it go on.
      ASSERT_EQ(b.code, a.code) << release << " line " << a.line;
      EXPECT_EQ(b.line, a.line) << release;
      if (isReal(a.code)) {
        // Comparing the bits and not the numbers tells -0.0 from 0.0, which compare equal as
        // doubles, and the script writes a -0.0 into its record.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(realOf(b)), std::bit_cast<std::uint64_t>(realOf(a)))
            << release << " line " << a.line << ": " << b.value << " against " << a.value;
      } else {
        EXPECT_EQ(b.value, a.value) << release << " line " << a.line;
      }
      kinds.insert(kvDxfCodeKind(a.code));
      if (a.code >= 255) escapedCodes.insert(a.code);
    }
    // The drawings reach every kind of value, and the one-byte codes of R12
    // reach the escaped ones.
    if (release == "R12") {
      // For R12 the script leaves out the 32-bit and binary extended data and the record with the
      // rarer kinds, so the full set of kinds is not asked of it. The extended data still gives
      // 1001 and 1040, both above 254.
      EXPECT_TRUE(escapedCodes.count(1001) && escapedCodes.count(1040)) << "R12";
    } else {
      EXPECT_EQ(kinds, everyKind) << release;
    }
  }
}

// The database is returned even when reading fails, because the caller takes the reason from its
// lastFileMessage().
std::unique_ptr<KvDbDatabase> readDrawing(const std::filesystem::path& path, Kv::ErrorStatus& status) {
  auto database = std::make_unique<KvDbDatabase>(false);
  status = database->readDwgFile(kvStringFromUtf8(path.string()).text());
  return database;
}

// Gives "type handle" for each entity, in the order the record lists them. This must stay the same
// form as described() builds, since the two lists are compared as strings. A model space that does
// not open gives an empty list.
std::vector<std::string> modelSpaceEntities(KvDbDatabase& database) {
  kvdbtest::Opened<KvDbBlockTableRecord> record(database.modelSpaceId(), KvDb::kForRead);
  std::vector<std::string> described;
  if (record.get() == nullptr) return described;
  for (KvDbObjectId id : record->entityIds()) {
    kvdbtest::Opened<KvDbObject> entity(id, KvDb::kForRead);
    described.push_back(utf8(entity->dxfRecordName()) + " " + utf8(id.handle().text()));
  }
  return described;
}

std::vector<std::string> described(const Json::Value& entities) {
  std::vector<std::string> list;
  for (const Json::Value& entity : entities)
    list.push_back(entity["type"].asString() + " " + entity["handle"].asString());
  return list;
}

// A binary drawing reads to the drawing of its ASCII twin: the same
// release, the entities ezdxf finds, and the same file when both are saved.
// Both twins are read, so a release the host does not read yet skips.
void expectTheDrawingOfItsTwin(const std::string& release) {
  testkit::TempDir folder;
  const Twins twins = makeTwins(folder, release);
  Kv::ErrorStatus asciiStatus = Kv::eOk;
  Kv::ErrorStatus binaryStatus = Kv::eOk;
  const auto ascii = readDrawing(twins.ascii, asciiStatus);
  const auto binary = readDrawing(twins.binary, binaryStatus);
  const std::string binaryMessage = utf8(binary->lastFileMessage());
  // This has to come before the status checks: the ASCII twin of an unread release fails too, and
  // its ASSERT would turn the skip into a failure. Both the status and the message must match, so
  // another kind of refusal still fails the test.
  if (binaryStatus == Kv::eDwgNotRecognized &&
      binaryMessage.find("release 'AC1009' is not one this host reads") != std::string::npos) {
    GTEST_SKIP() << binaryMessage;
  }
  ASSERT_EQ(asciiStatus, Kv::eOk) << utf8(ascii->lastFileMessage());
  ASSERT_EQ(binaryStatus, Kv::eOk) << binaryMessage;
  EXPECT_EQ(binary->originalFileVersion(), ascii->originalFileVersion());
  const std::vector<std::string> entities = modelSpaceEntities(*binary);
  // The audit is an outside opinion on the ASCII twin. Comparing just the host's two readings
  // would miss an entity that both of them drop.
  EXPECT_EQ(entities, described(kvdbtest::audit(twins.ascii)["modelspace"]));
  EXPECT_EQ(entities, modelSpaceEntities(*ascii));

  const std::filesystem::path savedAscii = folder.path() / "from-ascii.dxf";
  const std::filesystem::path savedBinary = folder.path() / "from-binary.dxf";
  ASSERT_EQ(ascii->saveAs(kvStringFromUtf8(savedAscii.string()).text(), false, KvDb::kDwgNewest), Kv::eOk);
  ASSERT_EQ(binary->saveAs(kvStringFromUtf8(savedBinary.string()).text(), false, KvDb::kDwgNewest), Kv::eOk);
  const std::string fromAscii = testkit::ReadFile(savedAscii);
  // Two empty files would compare equal below, so one is checked to hold something.
  EXPECT_FALSE(fromAscii.empty());
  // Comparing inside EXPECT_TRUE keeps a failure to one line, where EXPECT_EQ would print both
  // drawings.
  EXPECT_TRUE(testkit::ReadFile(savedBinary) == fromAscii) << release << ": the saved drawings differ";

  // A UTF-8 byte order mark before an ASCII file changes nothing.
  KvDbDatabase withMark(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(withMark, "\xEF\xBB\xBF" + testkit::ReadFile(twins.ascii), message), Kv::eOk) << message;
  EXPECT_EQ(modelSpaceEntities(withMark), entities);
}

TEST(DxfBinaryDrawings, ReadLikeTheirAsciiTwinR2000) { expectTheDrawingOfItsTwin("R2000"); }

TEST(DxfBinaryDrawings, ReadLikeTheirAsciiTwinR2018) { expectTheDrawingOfItsTwin("R2018"); }

// One-byte group codes. Skips while the host does not read R12 drawings.
TEST(DxfBinaryDrawings, ReadLikeTheirAsciiTwinR12) { expectTheDrawingOfItsTwin("R12"); }

// A binary drawing cut anywhere (33: inside the code of the group after the
// first) fails as a truncated file, says where, and leaves the database
// empty.
TEST(DxfBinaryDrawings, ACutDrawingFailsCleanly) {
  testkit::TempDir folder;
  const std::string bytes = testkit::ReadFile(makeTwins(folder, "R2018").binary);
  // Keeps the cuts apart and in rising order: a quarter of more than 1000 bytes lies well past the
  // cut at 33.
  ASSERT_GT(bytes.size(), 1000u);
  // The first group ends at byte 22 + 2 + 8 = 32, so a cut at 33 leaves one of the two bytes of
  // the next code. The closing EOF group takes 2 + 4 = 6 bytes, so dropping 3 leaves its code and
  // the letter E without the ending zero byte.
  for (std::size_t cut : {std::size_t{33}, bytes.size() / 4, bytes.size() / 2, bytes.size() - 3}) {
    KvDbDatabase database(false);
    std::string message;
    EXPECT_EQ(kvdbReadDxfBytes(database, std::string_view(bytes).substr(0, cut), message), Kv::eEndOfFile)
        << cut << ": " << message;
    // Searching backwards from position 0 can match at the very start alone, so this asks that the
    // message begin with the place.
    EXPECT_EQ(message.rfind("line ", 0), 0u) << message;
    EXPECT_TRUE(database.blockTableId().isNull()) << cut;
  }
}

}  // namespace
