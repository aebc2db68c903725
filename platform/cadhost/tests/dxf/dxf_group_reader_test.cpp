// The group level of drawing files: reading pairs of lines into groups and
// items, refusing what is not DXF, and writing groups that read back to the
// same values. Binary files have their own tests beside these.
#include "dxf/dxf_group_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dxf/dxf_group_writer.h"
#include "support/dxf_group_support.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace {

using kvdbtest::ReadGroup;
using kvdbtest::ReadResult;

ReadResult readAll(std::string_view bytes, const DxfLimits& limits = DxfLimits()) {
  return kvdbtest::readAllGroups(bytes, limits);
}

TEST(DxfGroupReader, ReadsPairsWithEitherLineEnd) {
  const std::vector<ReadGroup> expected = {{0, "SECTION", 1}, {2, "HEADER", 3}, {1, " text  with spaces ", 5}};
  // The third form mixes line ends, pads codes with spaces and tabs on either side, and ends
  // without a line end. Blanks are dropped around a code but kept in a value, so " text  with
  // spaces " must come back with its outer spaces.
  for (const char* bytes : {"  0\nSECTION\n  2\nHEADER\n  1\n text  with spaces \n",
                            "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  1\r\n text  with spaces \r\n",
                            "0  \r\nSECTION\n\t2\t\r\nHEADER\n1\n text  with spaces "}) {
    const ReadResult result = readAll(bytes);
    EXPECT_EQ(result.status, Kv::eOk) << result.message;
    EXPECT_EQ(result.groups, expected) << bytes;
  }
}

TEST(DxfGroupReader, SkipsCommentsAndABom) {
  const ReadResult result = readAll(
      "\xEF\xBB\xBF"
      "999\ncomment\n  0\nEOF\n");
  EXPECT_EQ(result.status, Kv::eOk);
  EXPECT_EQ(result.groups, (std::vector<ReadGroup>{{0, "EOF", 3}}));
}

struct BadGroups {
  const char* name;
  std::string bytes;
  Kv::ErrorStatus status;
  std::string message;
};

// A bad code is named by its own line and quoted without its blanks, so " 10x" gives '10x'. A
// missing value is named by the line of its code, as there is no other line to name, and an
// overlong value by the value's line, here 2. The overlong line is refused in the same words
// whether or not a line end follows it, so reaching the end of the file does not hide the length.
TEST(DxfGroupReader, RefusesMalformedGroupsNamingTheLine) {
  const std::string longLine(DxfLimits().maxLineBytes + 1, 'x');
  const BadGroups cases[] = {
      {"a code that is no number", "  0\nSECTION\nabc\nx\n", Kv::eDwgCorrupt, "line 3: 'abc' is not a group code"},
      {"a code with trailing text", "  0\nSECTION\n 10x\n1\n", Kv::eDwgCorrupt, "line 3: '10x' is not a group code"},
      {"an empty code line", "  0\nSECTION\n\n1\n", Kv::eDwgCorrupt, "line 3: '' is not a group code"},
      {"a code the format does not define", "  0\nSECTION\n1234\nx\n", Kv::eDwgCorrupt,
       "line 3: group code 1234 is not one the format defines"},
      {"a negative code", "-1\nx\n", Kv::eDwgCorrupt, "line 1: group code -1 is not one the format defines"},
      {"a code without its value", "  0\nSECTION\n  2", Kv::eEndOfFile,
       "line 3: the file ends after group code 2, before its value"},
      {"an overlong value", "  1\n" + longLine + "\n", Kv::eDwgFileTooLarge,
       "line 2: the line is longer than 1048576 bytes"},
      {"an overlong last line", "  1\n" + longLine, Kv::eDwgFileTooLarge,
       "line 2: the line is longer than 1048576 bytes"},
  };
  for (const BadGroups& c : cases) {
    const ReadResult result = readAll(c.bytes);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

// The bound counts the text alone: with its carriage return this line has one byte more than the
// bound and still passes.
TEST(DxfGroupReader, TakesALineOfTheLongestLengthAllowed) {
  const std::string longest(DxfLimits().maxLineBytes, 'x');
  const ReadResult result = readAll("  1\r\n" + longest + "\r\n");
  ASSERT_EQ(result.status, Kv::eOk) << result.message;
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].value.size(), DxfLimits().maxLineBytes);
}

// Spoils the bytes it is told the reader has passed, as giving their memory
// back does, so that a value still in use that lay there reads wrong.
class SpoilingPassedBytes : public DxfPassedBytes {
 public:
  // Holds the very string the reader reads from, so spoiling it shows up in the values the reader
  // has handed out. The string must outlive both this object and the reader.
  explicit SpoilingPassedBytes(std::string& bytes) : bytes_(bytes) {}
  // The offset is an exclusive end counted from the start of the file: everything before it may be
  // lost. The bytes are overwritten in place and the string is not resized, so views into the part
  // that remains stay valid.
  void passed(std::size_t offset) override {
    ASSERT_LE(offset, bytes_.size());
    std::fill(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset), '\0');
    // Takes the largest offset, so the result does not depend on the order in which the calls
    // come.
    furthest_ = std::max(furthest_, offset);
  }
  std::size_t furthest() const { return furthest_; }

 private:
  std::string& bytes_;
  std::size_t furthest_ = 0;
};

TEST(DxfGroupReader, TellsOnlyOfBytesNoGroupStillGivenLiesIn) {
  // Long values, and long comments the reader passes over while the group
  // taken last must keep its value, over some megabytes.
  const auto valueOf = [](std::size_t i) { return std::to_string(i) + std::string(3000, 'v'); };
  // Enough to make the reader report progress: 3000 values of about 3000 bytes and 1000 comments
  // of 5000 bytes come to some 14 million bytes.
  constexpr std::size_t kGroups = 3000;
  std::string bytes;
  for (std::size_t i = 0; i < kGroups; ++i) {
    bytes += "  1\n" + valueOf(i) + "\n";
    // The comment follows groups 0, 3, 6 and so on, so it lies between the value just taken and
    // the one peeked next. Looking ahead must pass over it without giving up the taken value
    // before it.
    if (i % 3 == 0) bytes += "999\n" + std::string(5000, 'c') + "\n";
  }
  SpoilingPassedBytes passed(bytes);
  DxfGroupReader reader(bytes, DxfLimits(), &passed);
  for (std::size_t i = 0; i < kGroups; ++i) {
    DxfGroup taken;
    ASSERT_TRUE(reader.next(taken)) << reader.message();
    DxfGroup peeked;
    const bool more = reader.peek(peeked);
    // Peeking fails just at the last group, where i + 1 reaches kGroups. A false result earlier
    // would mean the reader had stopped on an error.
    ASSERT_EQ(more, i + 1 < kGroups) << reader.message();
    // Compared after the peek on purpose, since that is the call that may move the reader on and
    // give bytes back. The expected text is built afresh, because the original in the string may
    // be zeros by now.
    ASSERT_EQ(taken.value, valueOf(i));
    if (more) {
      ASSERT_EQ(peeked.value, valueOf(i + 1));
    }
  }
  // A reader that never reported passed bytes would meet the value checks above without effort, so
  // it must also have given back more than half of the file.
  EXPECT_GT(passed.furthest(), bytes.size() / 2);
}

TEST(DxfGroupReader, RefusesWhatIsNotDxf) {
  // The length is given because the text holds zero bytes: 6 letters and digits, 5 zeros and 3
  // more bytes make 14.
  const std::string binaryDwg("AC1032\0\0\0\0\0\x1f\x04\x99", 14);
  const std::string binaryDxf(dxfBinarySentinel());
  struct Case {
    const char* name;
    std::string bytes;
    Kv::ErrorStatus status;
    std::string message;
  } const cases[] = {
      {"binary DXF", binaryDxf + std::string("\0\0SECTION\0", 10), Kv::eOk, ""},
      {"a binary DXF sentinel alone", binaryDxf, Kv::eDwgNotRecognized,
       "it is a binary DXF file without a single group"},
      {"binary DWG", binaryDwg, Kv::eDwgNotRecognized, "it is a binary DWG drawing (AC1032); this host reads DXF only"},
      {"an empty file", "", Kv::eDwgNotRecognized, "the file is empty"},
      {"blank lines", "\r\n \n\n", Kv::eDwgNotRecognized, "the file is empty"},
      {"ASCII DXF", "  0\nSECTION\n", Kv::eOk, ""},
      {"ASCII DXF after a byte order mark", "\xEF\xBB\xBF  0\nSECTION\n", Kv::eOk, ""},
      {"text that starts like a release", "AC1015\nsome notes\n", Kv::eOk, ""},
  };
  // Success here speaks for the format and not for the content: "AC1015" followed by notes passes,
  // though its first line is no group code. The binary case adds 10 bytes to the sentinel, a
  // two-byte code 0 and "SECTION" with its zero byte, whereas the sentinel alone is refused. Lines
  // with nothing but blanks count as an empty file. Each case gets a reader of its own.
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(DxfGroupReader(c.bytes).checkFormat(message), c.status) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

// The two lists run in parallel: lines[i] is the line where items[i] starts, which for a point is
// the line of its first coordinate's code.
struct ItemsRead {
  std::vector<KvResBuf> items;
  std::vector<std::size_t> lines;
  Kv::ErrorStatus status;
  std::string message;
};

ItemsRead readItems(std::string_view bytes, const DxfTextCodec& codec = DxfTextCodec()) {
  DxfGroupReader reader(bytes);
  ItemsRead read;
  KvResBuf item;
  std::size_t line = 0;
  // The call returns false both at the end of the file and on an error, so the status read after
  // the loop is what tells them apart. Items read before an error are kept.
  while (reader.nextItem(codec, item, line)) {
    read.items.push_back(item);
    read.lines.push_back(line);
  }
  read.status = reader.status();
  read.message = reader.message();
  return read;
}

TEST(DxfGroupReader, JoinsThePartsOfAPoint) {
  const ItemsRead read = readItems(
      " 10\n1.5\n 20\n-2\n 30\n3e2\n"  // x, y and z
      " 11\n4\n 21\n5\n"               // x and y only
      " 12\n6\n 32\n7\n"               // x alone: the z is a real of its own
      "210\n0\n220\n0\n230\n1\n"       // an extrusion direction
      "1010\n1\n1020\n2\n1030\n3\n");  // a point of extended data
  ASSERT_EQ(read.status, Kv::eOk) << read.message;
  ASSERT_EQ(read.items.size(), 6u);
  // The integer field of a point item holds how many coordinates the file gave. That is what tells
  // a point given as (4, 5) from (4, 5, 0), since the missing z reads as 0 in both.
  const struct {
    int code;
    KvGePoint3d point;
    std::int64_t coordinates;
    std::size_t line;
  } expected[] = {{10, {1.5, -2, 300}, 3, 1},
                  {11, {4, 5, 0}, 2, 7},
                  {12, {6, 0, 0}, 1, 11},
                  {210, {0, 0, 1}, 3, 15},
                  {1010, {1, 2, 3}, 3, 21}};
  std::size_t at = 0;
  for (const auto& e : expected) {
    // The lone real sits at index 3 and is not in the table of points. It is checked here and
    // stepped over, so the extrusion direction is compared with item 4.
    if (at == 3) {
      EXPECT_EQ(read.items[at].restype, 32);
      EXPECT_EQ(read.items[at].real, 7.0);
      ++at;
    }
    EXPECT_EQ(read.items[at].restype, e.code);
    EXPECT_EQ(read.items[at].point.x, e.point.x) << e.code;
    EXPECT_EQ(read.items[at].point.y, e.point.y) << e.code;
    EXPECT_EQ(read.items[at].point.z, e.point.z) << e.code;
    EXPECT_EQ(read.items[at].integer, e.coordinates) << e.code;
    EXPECT_EQ(read.lines[at], e.line) << e.code;
    ++at;
  }
}

TEST(DxfGroupReader, ParsesValuesByTheirCodesKind) {
  // Blanks around numbers and handles are ignored but kept in text. Code 70 takes 65535 as it
  // stands, although it exceeds the signed 16-bit range. A handle of 0 is the null handle, and hex
  // digits may be in either case: " 1aF" gives 0x1AF.
  const ItemsRead read = readItems(
      "  1\n text \n 40\n  2.5 \n 70\n 65535\n 90\n-2147483648\n160\n9007199254740993\n"
      "290\n1\n  5\n 1aF\n330\n0\n310\n00ff10\n1071\n7\n");
  ASSERT_EQ(read.status, Kv::eOk) << read.message;
  ASSERT_EQ(read.items.size(), 10u);
  EXPECT_EQ(read.items[0].text, u" text ");
  EXPECT_EQ(read.items[1].real, 2.5);
  EXPECT_EQ(read.items[2].integer, 65535);
  EXPECT_EQ(read.items[3].integer, -2147483648LL);
  EXPECT_EQ(read.items[4].integer, 9007199254740993LL);
  EXPECT_EQ(read.items[5].integer, 1);
  EXPECT_EQ(read.items[6].handle.value(), 0x1AFu);
  EXPECT_TRUE(read.items[7].handle.isNull());
  EXPECT_EQ(read.items[8].binary, (std::vector<std::uint8_t>{0x00, 0xFF, 0x10}));
  EXPECT_EQ(read.items[9].integer, 7);
}

// A value not of its code's kind is named precisely when it is parsed on
// its own; the reader of a whole file goes on, as a CAD program's audit
// does, with the number the value begins with or else the kind's default,
// and counts it, while a handle group keeps the text it held for the
// drawing reader to resolve as a name or drop.
TEST(DxfGroupReader, ValuesOfTheWrongKindTakeTheirLeadingNumberOrDefault) {
  // A number out of range is not clamped or shortened: 2147483648 for code 70 gives the default 0,
  // while "1.0" gives its leading 1. The default depends on the code, 256 for 62 and -1 for 370.
  // "1e999" overflows a double and gives 0, not its leading 1. The 17-digit handle is one digit
  // too long for 64 bits, and "ABC" has an odd number of hex digits.
  const struct {
    std::string bytes;
    std::string message;
    bool handle;   // the item keeps its text as a name, instead of counting as defaulted
    double value;  // the number taken, as a real or an integer
  } cases[] = {
      {" 70\n2147483648\n", "line 1: group code 70 has the value '2147483648', which is not a 16-bit integer", false, 0},
      {" 70\n-32769\n", "line 1: group code 70 has the value '-32769', which is not a 16-bit integer", false, 0},
      {" 90\n4294967296\n", "line 1: group code 90 has the value '4294967296', which is not a 32-bit integer", false, 0},
      {" 70\n1.0\n", "line 1: group code 70 has the value '1.0', which is not a 16-bit integer", false, 1},
      {" 62\n3x\n", "line 1: group code 62 has the value '3x', which is not a 16-bit integer", false, 3},
      {" 62\nx\n", "line 1: group code 62 has the value 'x', which is not a 16-bit integer", false, 256},
      {"370\nheavy\n", "line 1: group code 370 has the value 'heavy', which is not a 16-bit integer", false, -1},
      {" 40\n1,5\n", "line 1: group code 40 has the value '1,5', which is not a number", false, 1},
      {" 40\n4.5abc\n", "line 1: group code 40 has the value '4.5abc', which is not a number", false, 4.5},
      {" 40\nnan\n", "line 1: group code 40 has the value 'nan', which is not a number", false, 0},
      {" 40\ninf\n", "line 1: group code 40 has the value 'inf', which is not a number", false, 0},
      {" 40\n1e999\n", "line 1: group code 40 has the value '1e999', which is not a number", false, 0},
      {" 40\n\n", "line 1: group code 40 has the value '', which is not a number", false, 0},
      {"  5\n1G\n", "line 1: group code 5 has the value '1G', which is not a handle", true, 0},
      {"  5\n12345678901234567\n", "line 1: group code 5 has the value '12345678901234567', which is not a handle", true, 0},
      {"330\n\n", "line 1: group code 330 has the value '', which is not a handle", true, 0},
      {"340\nStandard\n", "line 1: group code 340 has the value 'Standard', which is not a handle", true, 0},
      {"310\nABC\n", "line 1: group code 310 has the value 'ABC', which is not hexadecimal bytes", false, 0},
      {"310\nZZ\n", "line 1: group code 310 has the value 'ZZ', which is not hexadecimal bytes", false, 0},
  };
  for (const auto& c : cases) {
    // Taking the group succeeds, because next() does not judge the value against its code; the
    // strict parser does, and its refusal carries the message.
    DxfGroupReader alone(c.bytes);
    DxfGroup group;
    ASSERT_TRUE(alone.next(group)) << c.bytes;
    KvResBuf parsed;
    std::string message;
    EXPECT_EQ(dxfParseValue(group, DxfTextCodec(), parsed, message), Kv::eDwgCorrupt) << c.bytes;
    EXPECT_EQ(message, c.message);

    // The first reader has already consumed the group, so the lenient path starts again from the
    // same bytes.
    DxfGroupReader reader(c.bytes);
    KvResBuf item;
    std::size_t line = 0;
    ASSERT_TRUE(reader.nextItem(DxfTextCodec(), item, line)) << c.bytes << reader.message();
    EXPECT_EQ(item.restype, group.code);
    EXPECT_EQ(dxfIsNotAHandle(item), c.handle) << c.bytes;
    // Keeping the text of a bad handle does not count as defaulting, so a case raises either this
    // counter or the flag above, not both.
    EXPECT_EQ(reader.defaultedValues(), c.handle ? 0u : 1u) << c.bytes;
    // Matters for the two cases of code 310: no bytes decoded before the fault may be left in the
    // item.
    EXPECT_TRUE(item.binary.empty()) << c.bytes;
    if (c.handle) {
      EXPECT_TRUE(item.handle.isNull()) << c.bytes;
      EXPECT_EQ(kvStringToUtf8(item.text), std::string(group.value)) << c.bytes;
    } else if (kvDxfCodeKind(group.code) == KvResBufKind::kReal) {
      EXPECT_EQ(item.real, c.value) << c.bytes;
    } else {
      EXPECT_EQ(static_cast<double>(item.integer), c.value) << c.bytes;
    }
  }
}

TEST(DxfGroupReader, ACoordinateThatIsNoNumberIsItsLeadingNumberOrZero) {
  // The bad y becomes 0 but still counts as given, so the first point keeps three coordinates and
  // its z is not split off. In the second, "-6,5" stops at the comma and gives -6.
  const ItemsRead read = readItems(" 10\n1\n 20\nx\n 30\n3\n 40\n2\n 11\n-6,5\n 21\n2\n");
  ASSERT_EQ(read.status, Kv::eOk) << read.message;
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[0].point.x, 1.0);
  EXPECT_EQ(read.items[0].point.y, 0.0);
  EXPECT_EQ(read.items[0].point.z, 3.0);
  EXPECT_EQ(read.items[0].integer, 3);
  EXPECT_EQ(read.items[1].real, 2.0);
  EXPECT_EQ(read.items[2].point.x, -6.0);
  EXPECT_EQ(read.items[2].point.y, 2.0);
  EXPECT_EQ(read.items[2].integer, 2);
}

TEST(DxfGroupReader, DecodesTextWithTheCodec) {
  const ItemsRead read = readItems(
      "  1\nK\xfc"
      "che \\U+20AC\n",
      DxfTextCodec::forCodePage("ANSI_1252"));
  ASSERT_EQ(read.status, Kv::eOk);
  EXPECT_EQ(read.items.at(0).text, u"K\u00fcche \u20ac");
}

// What a writer produced, as bytes.
std::string written(const std::function<void(DxfGroupWriter&)>& write, DxfTextCodec codec = DxfTextCodec(),
                    Kv::ErrorStatus* status = nullptr) {
  testkit::TempDir folder;
  const std::filesystem::path path = folder.path() / "groups.dxf";
  // The descriptor stays owned here and the writer merely borrows it. O_EXCL makes the open fail
  // if the file is already there, so the bytes read back come from this writer.
  Norvane::Win::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  EXPECT_TRUE(fd);
  DxfGroupWriter writer(fd.get(), std::move(codec));
  write(writer);
  // Must come before the file is read back, as it ends the writing and gives the overall result. A
  // caller that passes no status sees a failure just through the bytes.
  const Kv::ErrorStatus finished = writer.finish();
  if (status != nullptr) *status = finished;
  fd.Reset();
  return testkit::ReadFile(path);
}

TEST(DxfGroupWriter, WritesCodesRightAlignedAndValuesBelow) {
  // Codes are padded to three places, so 1000 stands unpadded. A whole real gets ".0", a null
  // handle is written as 0, and binary data becomes upper-case hex. The last argument of point()
  // limits the coordinates: with 2, the z of 3 is dropped and no group 30 appears.
  const std::string bytes = written([](DxfGroupWriter& w) {
    w.ascii(0, "SECTION");
    w.integer(70, -3);
    w.real(40, 2.0);
    w.handle(330, KvDbHandle(0x1F));
    w.handle(5, KvDbHandle());
    w.text(1000, u"x");
    w.point(10, KvGePoint3d(1, 2, 3), 2);
    w.binary(310, {0x0A, 0xFF});
  });
  EXPECT_EQ(bytes,
            "  0\r\nSECTION\r\n 70\r\n-3\r\n 40\r\n2.0\r\n330\r\n1F\r\n  5\r\n0\r\n1000\r\nx\r\n"
            " 10\r\n1.0\r\n 20\r\n2.0\r\n310\r\n0AFF\r\n");
}

TEST(DxfGroupWriter, WritesRealsThatReadBackExactly) {
  const double values[] = {
      0.1,  1.0 / 3.0, -2.5, 1e-300, 4.9406564584124654e-324, 1.7976931348623157e308, 123456789.123456789,
      1e22, -0.0,      3.0};
  for (double value : values) {
    const std::string text = dxfFormatReal(value);
    // The text must show a point or an exponent, so that it cannot be mistaken for an integer: 250
    // is written as "250.0".
    EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    const ItemsRead read = readItems(" 40\n" + text + "\n");
    ASSERT_EQ(read.status, Kv::eOk) << text;
    // The sign is checked apart because -0.0 == 0.0 holds, so the comparison below would accept a
    // lost minus.
    EXPECT_EQ(std::signbit(read.items.at(0).real), std::signbit(value)) << text;
    EXPECT_EQ(read.items.at(0).real, value) << text;
  }
  EXPECT_EQ(dxfFormatReal(0.1), "0.1");
  EXPECT_EQ(dxfFormatReal(250.0), "250.0");
}

// Every kind of item written reads back as the same item.
TEST(DxfGroupWriter, ItemsReadBackAsWritten) {
  // Chosen to strain the format: a line feed inside a text would split its group unless escaped, 1
  // << 40 does not fit 32 bits, and the handle fills all 16 hex digits. For the points, integer is
  // the number of coordinates to write, so the second one writes no z and must read back with a
  // count of 2.
  std::vector<KvResBuf> items(10);
  items[0].restype = 1, items[0].text = u"Zuluft \u00d8 250 \u2013 K\u00fcche \u20ac \u7ba1 ^ \n";
  items[1].restype = 10, items[1].point = KvGePoint3d(1.25, -7, 1e-9), items[1].integer = 3;
  items[2].restype = 11, items[2].point = KvGePoint3d(3, 4, 0), items[2].integer = 2;
  items[3].restype = 42, items[3].real = 0.414213562373095;
  items[4].restype = 62, items[4].integer = 256;
  items[5].restype = 420, items[5].integer = 0xFF8000;
  items[6].restype = 160, items[6].integer = 1LL << 40;
  items[7].restype = 340, items[7].handle = KvDbHandle(0xFEDCBA9876543210ULL);
  items[8].restype = 1004, items[8].binary = {1, 2, 3};
  items[9].restype = 290, items[9].integer = 1;
  for (bool utf8 : {true, false}) {
    const std::string bytes = written(
        [&](DxfGroupWriter& w) {
          for (const KvResBuf& item : items) w.item(item);
        },
        utf8 ? DxfTextCodec() : DxfTextCodec::forCodePage("ANSI_1252"));
    // The bytes hold groups alone, with no header naming a code page, so the reader must be given
    // the same codec the writer used.
    const ItemsRead read = readItems(bytes, utf8 ? DxfTextCodec() : DxfTextCodec::forCodePage("ANSI_1252"));
    ASSERT_EQ(read.status, Kv::eOk) << read.message;
    ASSERT_EQ(read.items.size(), items.size());
    // The fields are compared whatever the item's kind, so a value that lands in the wrong field
    // fails here too.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const KvResBuf& a = items[i];
      const KvResBuf& b = read.items[i];
      EXPECT_EQ(b.restype, a.restype);
      EXPECT_EQ(b.text, a.text) << a.restype;
      EXPECT_EQ(b.point.x, a.point.x) << a.restype;
      EXPECT_EQ(b.point.y, a.point.y) << a.restype;
      EXPECT_EQ(b.point.z, a.point.z) << a.restype;
      EXPECT_EQ(b.real, a.real) << a.restype;
      EXPECT_EQ(b.handle, a.handle) << a.restype;
      EXPECT_EQ(b.binary, a.binary) << a.restype;
      EXPECT_EQ(b.integer, a.integer) << a.restype;
    }
    // Text is in the release's encoding: the ideograph as UTF-8 or as an escape.
    EXPECT_NE(bytes.find(utf8 ? "\xe7\xae\xa1" : "\\U+7BA1"), std::string::npos);
  }
}

TEST(DxfGroupWriter, FailsOnWhatCannotBeWritten) {
  Kv::ErrorStatus status = Kv::eOk;
  // The writing call itself reports nothing to the test; the error is kept and comes out of
  // finish().
  written([](DxfGroupWriter& w) { w.real(40, std::numeric_limits<double>::quiet_NaN()); }, DxfTextCodec(), &status);
  EXPECT_EQ(status, Kv::eInvalidInput);
  KvResBuf unknown;
  unknown.restype = 1234;
  written([&](DxfGroupWriter& w) { w.item(unknown); }, DxfTextCodec(), &status);
  EXPECT_EQ(status, Kv::eInvalidDxfCode);

  // With its reading end closed, a pipe refuses each write, which gives a dependable write error
  // without needing a full disk.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  // Must be set before the first write: by default the signal raised by writing to such a pipe
  // would end the test program before the error could be returned.
  std::signal(SIGPIPE, SIG_IGN);
  DxfGroupWriter toClosedPipe(pipeEnds[1], DxfTextCodec());
  toClosedPipe.ascii(0, "EOF");
  // The error is asked of finish(), so it is caught whether the bytes go out at once or are held
  // back until then.
  EXPECT_EQ(toClosedPipe.finish(), Kv::eFileWriteError);
  EXPECT_NE(toClosedPipe.message().find("writing failed"), std::string::npos) << toClosedPipe.message();
  ::close(pipeEnds[1]);
}

}  // namespace
