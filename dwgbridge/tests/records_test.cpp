/*
 * Pins down the byte format of drawing exchange records from both sides: the bytes that write()
 * puts in a file, and the records that readRecords() makes of given bytes. Expected files are
 * built field by field with Bytes, then compared with the output of writeRecords or fed to the
 * reader through readBytes. One table of golden cases drives the exact-write test, the round trip
 * and the field checks, so its order matters. Further tests cover payload sizes patched around the
 * stream's block boundary, damaged lengths and counts, nested child records, validity, header
 * copying and drawing.
 */
#include "records.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "record_reading.h"
#include "record_stream.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace dwgbridge {
namespace {

// Taken from the stream class, so the offsets built from it below stay at the block boundary if
// the block size changes.
constexpr std::uint64_t kBlock = RecordStream::kBlockSize;
// All ones is what a new record holds as its true colour, meaning that none is set.
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

// The expected bytes of a file, spelled out field by field.
class Bytes {
 public:
  // Copies the value's bit pattern into an unsigned integer of the same width and appends it
  // lowest byte first by shifting, so the expected bytes do not depend on the host's byte order:
  // 0x2a in 32 bits gives 2a 00 00 00. Types of 8, 4 and 2 bytes work; a one-byte type would not
  // compile in the bit_cast, hence the separate u8.
  template <class T> Bytes& put(T value) {
    const auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                                       std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) text_ += static_cast<char>((bits >> (8 * i)) & 0xff);
    return *this;
  }
  Bytes& u8(std::uint8_t v) {
    text_ += static_cast<char>(v);
    return *this;
  }
  Bytes& u16(std::uint16_t v) { return put(v); }
  Bytes& u32(std::uint32_t v) { return put(v); }
  Bytes& i32(std::int32_t v) { return put(v); }
  Bytes& u64(std::uint64_t v) { return put(v); }
  Bytes& f32(float v) { return put(v); }
  Bytes& f64(double v) { return put(v); }
  Bytes& point(double x, double y, double z) { return f64(x).f64(y).f64(z); }
  // The characters and a terminating 0.
  Bytes& chars(std::u16string_view text) {
    // The length is left to the caller: it does not count the terminator, and in a text record
    // other fields lie between it and the characters. "DASH" has length 4 but takes 10 bytes here.
    for (char16_t unit : text) u16(unit);
    return u16(0);
  }
  Bytes& zeros(std::size_t count) {
    text_.append(count, '\0');
    return *this;
  }
  // Zeros inside a std::string pass through whole, but a plain literal handed in here ends at its
  // first 0.
  Bytes& raw(std::string_view bytes) {
    text_ += bytes;
    return *this;
  }
  // A header with the defaults of a new record.
  Bytes& header(std::uint32_t type, std::uint64_t payloadSize) {
    // The header size counts the bytes after its own 8-byte field: 8 + 4 + 4 + 4 + 4 + (4 + 2) + 4
    // + (4 + 2) + 4 = 44, so the payload starts at byte 52. The two empty names still take a
    // length and a terminator, and every character in a name would add 2 bytes to the header size.
    return u64(44).u64(payloadSize).u32(type).i32(-1).u32(kNoColour).i32(0).i32(0).u16(0).u32(256).i32(0).u16(0).i32(0);
  }
  const std::string& str() const { return text_; }
  std::size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

// Writes the records in order to written.tmp in dir and returns the bytes of the finished file.
// Several tests then read that same file back by name, so the name must stay as it is. If answers
// is given, it receives what write() returned for each record, in order. The caller keeps
// ownership of the records.
std::string writeRecords(const testkit::TempDir& dir, const std::vector<Entity_Base*>& records,
                         std::vector<int>* answers = nullptr) {
  const auto file = dir.path() / "written.tmp";
  RecordStream stream;
  EXPECT_TRUE(stream.openForWriting(file));
  for (Entity_Base* record : records) {
    const int answer = record->write(stream);
    if (answers != nullptr) answers->push_back(answer);
  }
  // Closing comes before reading the file, because the last bytes may still be in the stream's
  // buffer.
  EXPECT_TRUE(stream.close());
  return testkit::ReadFile(file);
}

// Uses another file name than writeRecords does, so both can work in one directory without
// overwriting each other's file.
std::vector<ReadRecord> readBytes(const testkit::TempDir& dir, const std::string& bytes) {
  return readRecords(dir.WriteFile("read.tmp", bytes));
}

// Gives the record as class T, or throws if it is of another class, so a wrong class fails the
// test with a message instead of dereferencing a null pointer. The reference points into read,
// which has to outlive it.
template <class T> const T& as(const ReadRecord& read) {
  const T* record = dynamic_cast<const T*>(read.record.get());
  if (record == nullptr) throw std::runtime_error(std::string("not a ") + typeid(T).name());
  return *record;
}

// Compares exactly, without a tolerance, because coordinates are stored as whole 8-byte doubles
// and must come back unchanged.
void expectPoint(const KvGePoint3d& point, double x, double y, double z) {
  EXPECT_EQ(point.x, x);
  EXPECT_EQ(point.y, y);
  EXPECT_EQ(point.z, z);
}

// ---------------------------------------------------------------- golden bytes

struct GoldenCase {
  const char* name;
  // A factory rather than a finished record, so that several tests can run the same case and get a
  // fresh object each time.
  std::function<std::unique_ptr<Entity_Base>()> make;
  std::string bytes;
};

// ReadTheFieldsTheyHold picks its records by their index in this table, so a new case goes at the
// end, or the indices there have to change with it. Each record must also be valid: the tests
// expect write() to answer 1 and to produce the given bytes.
std::vector<GoldenCase> goldenCases() {
  std::vector<GoldenCase> cases;
  // Spelled out without Bytes, so one case checks the layout independently of that helper. The
  // length of 56 has to be given, since the bytes contain zeros and a string made from the literal
  // alone would stop at the first one. It is the 8-byte size field, the 44 header bytes it counts
  // and a 4-byte payload.
  cases.push_back({"colour, every header byte spelled out",
                   [] {
                     auto r = std::make_unique<Entity_Colour>();
                     r->colour = 0x11223300;
                     r->colourIndex = 1;
                     return r;
                   },
                   std::string("\x2c\0\0\0\0\0\0\0"   // header size 44
                               "\x04\0\0\0\0\0\0\0"   // payload size 4
                               "\x20\0\0\0"           // type code 32
                               "\xff\xff\xff\xff"     // layer handle -1
                               "\xff\xff\xff\xff"     // no true colour
                               "\0\0\0\0"             // line weight
                               "\0\0\0\0" "\0\0"      // empty linetype
                               "\x01\0\0\0"           // colour index 1
                               "\0\0\0\0" "\0\0"      // empty layer name
                               "\0\0\0\0"             // page index
                               "\x00\x33\x22\x11",    // colour
                               56)});
  // A header without names would take 40 bytes plus two terminators; here each name takes 10, four
  // characters and a terminator at 2 bytes apiece, which makes 60. The payload is 4 for the count,
  // 2 * 24 for the points and 4 for the closed flag, 56 in all.
  cases.push_back({"polyline with a full header",
                   [] {
                     auto r = std::make_unique<Entity_Polyline>();
                     r->layerHandle = 0x2a;
                     r->trueColour = 0xff800000;
                     r->lineWeight = 25;
                     r->linetype = u"DASH";
                     r->colourIndex = 7;
                     r->layerName = u"Wall";
                     r->pageIndex = 2;
                     r->points = {{1, 2, 3}, {-4.5, 5, 0}};
                     r->closed = 1;
                     return r;
                   },
                   Bytes()
                       .u64(40 + 10 + 10).u64(56).u32(2).i32(0x2a).u32(0xff800000).i32(25)
                       .i32(4).chars(u"DASH").u32(7).i32(4).chars(u"Wall").i32(2)
                       .u32(2).point(1, 2, 3).point(-4.5, 5, 0).u32(1)
                       .str()});
  // A facet takes 104 bytes: four points of 24, one byte for the number of valid points and seven
  // zero bytes. With the facet count in front that is 108. The fourth point is written as it
  // stands, although just three are valid.
  cases.push_back({"shell facet with zeroed padding",
                   [] {
                     auto r = std::make_unique<Entity_Shell>();
                     Entity_Shell::Facet facet;
                     facet.points[0] = {0, 0, 0};
                     facet.points[1] = {1, 0, 0};
                     facet.points[2] = {1, 1, 0};
                     facet.points[3] = {9, 9, 9};
                     facet.validPoints = 3;
                     r->facets = {facet};
                     return r;
                   },
                   Bytes()
                       .header(4, 108).u32(1)
                       .point(0, 0, 0).point(1, 0, 0).point(1, 1, 0).point(9, 9, 9).u8(3).zeros(7)
                       .str()});
  // Seven doubles, 56 bytes, with no count in front. The angles go into the file unchanged: 90 is
  // stored as 90.
  cases.push_back({"elliptical arc",
                   [] {
                     auto r = std::make_unique<Entity_Elliptical_Arc>();
                     r->centreX = 1;
                     r->centreY = 2;
                     r->radius1 = 3;
                     r->radius2 = 1.5;
                     r->startAngle = 0;
                     r->endAngle = 90;
                     r->axisAngle = 0.25;
                     return r;
                   },
                   Bytes().header(8, 56).f64(1).f64(2).f64(3).f64(1.5).f64(0).f64(90).f64(0.25).str()});
  // The length, 3, stands directly behind the position, with four more fields before the
  // characters themselves. The payload is 76 bytes, of which the text takes 8: three characters
  // and the terminator, the accented letter being a single 16-bit unit.
  cases.push_back({"text",
                   [] {
                     auto r = std::make_unique<Entity_Text>();
                     r->position = {1, 2, 0};
                     r->roundedHeight = 2;
                     r->rotation = 45;
                     r->horizontalAlignment = 1;
                     r->text = u"Hi\u00e9";
                     r->height = 2.5;
                     r->verticalAlignment = 0;
                     return r;
                   },
                   Bytes()
                       .header(16, 24 + 4 + 4 + 8 + 4 + 4 + 8 + 8 + 4 + 8).point(1, 2, 0).u32(3).i32(2)
                       .f64(45).i32(1).i32(0).chars(u"Hi\u00e9").f64(2.5).i32(0).f64(1.0)
                       .str()});
  // Also fixes the values a new text starts with: both alignments -1, height and factor 1.0. The
  // terminator stays even without characters, so the payload is just 6 bytes shorter than in the
  // case above, 70 instead of 76.
  cases.push_back({"empty text: length 0 and a single 0 character",
                   [] { return std::make_unique<Entity_Text>(); },
                   Bytes()
                       .header(16, 70).point(0, 0, 0).u32(0).i32(0).f64(0).i32(-1).i32(0).u16(0)
                       .f64(1.0).i32(-1).f64(1.0)
                       .str()});
  // The centre is not set here, yet it is written first, ahead of start, middle and end. Four
  // points and a 4-byte flag, which is 1 in a new record, make 100 bytes.
  cases.push_back({"circular arc",
                   [] {
                     auto r = std::make_unique<Entity_Circular_Arc>();
                     r->start = {1, 0, 0};
                     r->middle = {0, 1, 0};
                     r->end = {-1, 0, 0};
                     return r;
                   },
                   Bytes().header(64, 100).point(0, 0, 0).point(1, 0, 0).point(0, 1, 0).point(-1, 0, 0).u32(1).str()});
  // The linetype belongs to the common header, not to the payload, so its one character raises the
  // header size from 44 to 46. The payload is 4 for the name length, 6 for "L1" with its
  // terminator and 4 for the handle: 14.
  cases.push_back({"layer",
                   [] {
                     auto r = std::make_unique<Entity_Layer>();
                     r->name = u"L1";
                     r->handle = 0xabcd;
                     r->linetype = u"X";
                     return r;
                   },
                   Bytes()
                       .u64(46).u64(14).u32(512).i32(-1).u32(kNoColour).i32(0).i32(1).chars(u"X").u32(256)
                       .i32(0).u16(0).i32(0)
                       .u32(2).chars(u"L1").u32(0xabcd)
                       .str()});
  // The length of the data is 8 bytes wide, while that of the name is 4. The data has no
  // terminator, so three bytes of data add exactly 3 to the payload, which comes to 25.
  cases.push_back({"font",
                   [] {
                     auto r = std::make_unique<Entity_Font>();
                     r->name = u"Sans";
                     r->data = {1, 2, 3};
                     return r;
                   },
                   Bytes().header(1024, 4 + 10 + 8 + 3).u32(4).chars(u"Sans").u64(3).u8(1).u8(2).u8(3).str()});
  // Control points, knots and weights each follow a 4-byte count of their own; the payload adds up
  // to 144 bytes. The weights are needed for the round trip: a spline read with a weight count of
  // 0 is flagged invalid, and write() refuses it.
  cases.push_back({"spline",
                   [] {
                     auto r = std::make_unique<Entity_Spline>();
                     r->degree = 3;
                     r->rational = 1;
                     r->controlPoints = {{0, 0, 0}, {1, 1, 0}};
                     r->knots = {0, 0, 1, 1};
                     r->weights = {1, 0.5};
                     r->controlTolerance = 1e-9;
                     r->knotTolerance = 1e-10;
                     return r;
                   },
                   Bytes()
                       .header(8192, 16 + 4 + 48 + 4 + 32 + 4 + 16 + 16 + 4).u32(3).u32(1).u32(0).u32(0)
                       .u32(2).point(0, 0, 0).point(1, 1, 0).u32(4).f64(0).f64(0).f64(1).f64(1)
                       .u32(2).f64(1).f64(0.5).f64(1e-9).f64(1e-10).u32(0)
                       .str()});
  // A child is stored as a complete record with its own header, and the parent's payload size
  // includes it. The one-character layer name makes the child's header 46, so the child takes 8 +
  // 46 + 44 = 98 bytes and the parent's payload 128 + 98 = 226.
  cases.push_back({"shell 2 with a child record inside its payload",
                   [] {
                     auto r = std::make_unique<Entity_Shell_2>();
                     r->points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
                     r->faces = {3, 0, 1, 2};
                     r->visibility = {0, 1, 0, 1};
                     r->values = {7, 8};
                     Entity_Shell_2 child;
                     child.layerName = u"C";
                     child.points = {{5, 5, 5}};
                     r->children = {child};
                     return r;
                   },
                   [] {
                     const std::string child = Bytes()
                                                   .u64(46).u64(44).u32(32768).i32(-1).u32(kNoColour).i32(0)
                                                   .i32(0).u16(0).u32(256).i32(1).chars(u"C").i32(0)
                                                   .u32(1).point(5, 5, 5).u32(0).u32(0).u32(0).u32(0)
                                                   .str();
                     return Bytes()
                         .header(32768, 4 + 72 + 4 + 16 + 4 + 16 + 4 + 4 + 4 + child.size())
                         .u32(3).point(0, 0, 0).point(1, 0, 0).point(1, 1, 0)
                         .u32(4).u32(3).u32(0).u32(1).u32(2)
                         .u32(4).u32(0).u32(1).u32(0).u32(1)
                         .u32(2).u16(7).u16(8)
                         .u32(1).raw(child)
                         .str();
                   }()});
  // The normal lies between the two directions in the file. The payload is four triples of 24
  // bytes, two doubles and a 4-byte shape: 96 + 16 + 4 = 116.
  cases.push_back({"cad node",
                   [] {
                     auto r = std::make_unique<Entity_CadNode>();
                     r->origin = {1, 2, 3};
                     r->firstDirection = {1, 0, 0};
                     r->normal = {0, 0, 1};
                     r->secondDirection = {0, 1, 0};
                     r->width = 10;
                     r->depth = 5;
                     r->shape = -1;
                     return r;
                   },
                   Bytes()
                       .header(65536, 116).point(1, 2, 3).point(1, 0, 0).point(0, 0, 1).point(0, 1, 0)
                       .f64(10).f64(5).i32(-1)
                       .str()});
  // The two scales are 4-byte floats, not doubles, so the payload is 4 + 16 + 8 = 28 bytes. The
  // first one is left at its starting value of 1.
  cases.push_back({"page",
                   [] {
                     auto r = std::make_unique<Entity_Page>();
                     r->name = u"Layout1";
                     r->scale2 = 0.5f;
                     return r;
                   },
                   Bytes().header(524288, 4 + 16 + 8).u32(7).chars(u"Layout1").f32(1.0f).f32(0.5f).str()});
  // Setting different values in two mirrored cells tells rows from columns: the 5 must be the
  // fourth number in the file and the 6 the thirteenth. The other cells show that a new record
  // holds the identity matrix.
  cases.push_back({"user coordinate system, row by row",
                   [] {
                     auto r = std::make_unique<Entity_UCS>();
                     r->matrix[0][3] = 5;
                     r->matrix[3][0] = 6;
                     return r;
                   },
                   [] {
                     Bytes b;
                     b.header(4194304, 128);
                     const double rows[4][4] = {{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {6, 0, 0, 1}};
                     for (const auto& row : rows) {
                       for (double v : row) b.f64(v);
                     }
                     return b.str();
                   }()});
  return cases;
}

TEST(ExchangeRecords, WriteTheExactBytesOfEachType) {
  for (const GoldenCase& c : goldenCases()) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    auto record = c.make();
    std::vector<int> answers;
    // The record is alone in its file, so comparing whole files also shows that nothing precedes
    // or follows the records.
    EXPECT_EQ(writeRecords(dir, {record.get()}, &answers), c.bytes);
    EXPECT_EQ(answers, std::vector<int>{1});
  }
}

// Reading the golden bytes and writing what was read must give the same
// bytes: every field the writer puts down, the reader picks up.
TEST(ExchangeRecords, ReadBackEveryFieldOfEachType) {
  for (const GoldenCase& c : goldenCases()) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const auto read = readBytes(dir, c.bytes);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].answer, 1);
    // The typeid of a dereferenced pointer to a polymorphic class gives the class of the object
    // itself, so this compares the classes chosen, not the base type of the two pointers.
    EXPECT_EQ(typeid(*read[0].record), typeid(*c.make()));
    // The payload size is the second field, behind the 8 bytes of the header size. The reader has
    // to keep it in the record as it found it.
    EXPECT_EQ(Bytes().u64(read[0].record->payloadSize).str(), c.bytes.substr(8, 8));
    EXPECT_EQ(writeRecords(dir, {read[0].record.get()}), c.bytes);
  }
}

TEST(ExchangeRecords, ReadTheFieldsTheyHold) {
  testkit::TempDir dir;
  const auto golden = goldenCases();
  std::string file;
  // Records follow one another without separators, so the golden files joined together form one
  // valid file whose records have the indices of the table.
  for (const GoldenCase& c : golden) file += c.bytes;
  const auto read = readBytes(dir, file);
  ASSERT_EQ(read.size(), golden.size());

  const auto& polyline = as<Entity_Polyline>(read[1]);
  EXPECT_EQ(polyline.layerHandle, 0x2a);
  EXPECT_EQ(polyline.trueColour, 0xff800000u);
  EXPECT_EQ(polyline.lineWeight, 25);
  EXPECT_EQ(polyline.linetype, u"DASH");
  EXPECT_EQ(polyline.colourIndex, 7u);
  EXPECT_EQ(polyline.layerName, u"Wall");
  EXPECT_EQ(polyline.pageIndex, 2);
  ASSERT_EQ(polyline.points.size(), 2u);
  expectPoint(polyline.points[1], -4.5, 5, 0);
  EXPECT_EQ(polyline.closed, 1u);

  const auto& text = as<Entity_Text>(read[4]);
  EXPECT_EQ(text.text, u"Hi\u00e9");
  EXPECT_EQ(text.horizontalAlignment, 1);
  EXPECT_EQ(text.verticalAlignment, 0);
  EXPECT_EQ(text.height, 2.5);
  EXPECT_EQ(as<Entity_Text>(read[5]).text, u"");

  const auto& shell2 = as<Entity_Shell_2>(read[10]);
  EXPECT_EQ(shell2.faces, (std::vector<std::uint32_t>{3, 0, 1, 2}));
  EXPECT_EQ(shell2.values, (std::vector<std::uint16_t>{7, 8}));
  ASSERT_EQ(shell2.children.size(), 1u);
  EXPECT_EQ(shell2.children[0].layerName, u"C");
  EXPECT_EQ(shell2.children[0].typeCode, kShell2Record);
  ASSERT_EQ(shell2.children[0].points.size(), 1u);
  expectPoint(shell2.children[0].points[0], 5, 5, 5);

  EXPECT_EQ(as<Entity_UCS>(read[13]).matrix[3][0], 6);
  EXPECT_EQ(as<Entity_Page>(read[12]).scale2, 0.5f);
}

// ---------------------------------------------------------------- back-patching

// Font records of exactly `size` bytes in all (size >= 132), to put the next
// record where a test needs it.
std::vector<Entity_Font> fillerOf(std::uint64_t size) {
  // Header-size field, header, name length, terminator of the empty name and data length: 66
  // bytes.
  const std::uint64_t fontRecordBytes = 8 + 44 + 4 + 2 + 8;  // plus its data
  std::vector<Entity_Font> fonts(2);
  // The bytes left after two bare font records are shared out, and the second font takes the
  // remainder, so odd sizes come out exact too: for 993 bytes, 861 are left and split into 430 and
  // 431. With a size below 132 the unsigned subtraction would wrap to a huge number.
  const std::uint64_t first = (size - 2 * fontRecordBytes) / 2;
  fonts[0].data.assign(first, 0x5a);
  fonts[1].data.assign(size - 2 * fontRecordBytes - first, 0xa5);
  return fonts;
}

TEST(ExchangeRecords, PatchThePayloadSizeWhereverItsFieldLies) {
  struct Case {
    const char* name;
    // A payload size is filled in after its payload has been written. By then the field may be in
    // the stream's buffer, in the file, or split between them, and each case puts it in another of
    // these places.
    std::uint64_t fieldOffset;  // of the last record's payload-size field
  };
  const Case cases[] = {
      {"in the buffer", 1000},
      {"just after the block boundary", kBlock},
      {"ending at the block boundary, in the file", kBlock - 8},
      {"straddling, one byte in the file", kBlock - 1},
      {"straddling, three bytes in the file", kBlock - 3},
      {"straddling, seven bytes in the file", kBlock - 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    // The record starts 8 bytes before this field, because the header size comes first. The
    // fillers therefore have to end exactly at fieldOffset - 8.
    auto fillers = fillerOf(c.fieldOffset - 8);
    Entity_Polyline last;
    last.points = {{1, 2, 3}, {4, 5, 6}};
    std::vector<Entity_Base*> records{&fillers[0], &fillers[1], &last};
    std::vector<int> answers;
    const std::string bytes = writeRecords(dir, records, &answers);
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 1}));
    // From the payload-size field onwards come the 44 bytes that the header size counts and a
    // payload of 4 + 2 * 24 + 4 = 56. With the field at 1000 the file is 1100 bytes long.
    ASSERT_EQ(bytes.size(), c.fieldOffset + 44 + 56);
    EXPECT_EQ(bytes.substr(c.fieldOffset, 8), Bytes().u64(56).str());

    const auto read = readRecords(dir.path() / "written.tmp");
    ASSERT_EQ(read.size(), 3u);
    // This filler's data ends right where the last record begins, so a patch written too early
    // would show up in it.
    EXPECT_EQ(as<Entity_Font>(read[1]).data, fillers[1].data);
    ASSERT_EQ(as<Entity_Polyline>(read[2]).points.size(), 2u);
    expectPoint(as<Entity_Polyline>(read[2]).points[1], 4, 5, 6);
  }
}

TEST(ExchangeRecords, PatchAPayloadSizeThatHasLeftTheBufferInTheFile) {
  testkit::TempDir dir;
  Entity_Polyline big;
  for (int i = 0; i < 50000; ++i) big.points.push_back({double(i), double(-i), 0.5});
  // Comes after the patched record, to show that the stream goes on writing at the end of the file
  // after having gone back to offset 8.
  Entity_Colour after;
  after.colour = 0x01020300;
  std::vector<int> answers;
  const std::string bytes = writeRecords(dir, {&big, &after}, &answers);
  EXPECT_EQ(answers, (std::vector<int>{1, 1}));
  // 1,200,008 bytes. The assertion below makes sure that this exceeds one block, since otherwise
  // the field could still be in the buffer when it is patched.
  const std::uint64_t payload = 4 + 24 * 50000 + 4;
  ASSERT_GT(payload, kBlock);
  EXPECT_EQ(bytes.substr(8, 8), Bytes().u64(payload).str());

  const auto read = readRecords(dir.path() / "written.tmp");
  ASSERT_EQ(read.size(), 2u);
  ASSERT_EQ(as<Entity_Polyline>(read[0]).points.size(), 50000u);
  expectPoint(as<Entity_Polyline>(read[0]).points[49999], 49999, -49999, 0.5);
  EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 0x01020300u);
}

TEST(ExchangeRecords, ManyRecordsAcrossManyFlushesReadBackIdentically) {
  testkit::TempDir dir;
  std::vector<std::unique_ptr<Entity_Base>> written;
  for (int i = 0; i < 3000; ++i) {
    auto polyline = std::make_unique<Entity_Polyline>();
    // The loop runs at least once, so each polyline has a point; one without points would not be
    // written and would shift the indices used below.
    for (int p = 0; p <= i % 97; ++p) polyline->points.push_back({i + 0.5, double(p), -1.0 * i});
    polyline->layerHandle = i;
    written.push_back(std::move(polyline));
    auto text = std::make_unique<Entity_Text>();
    // Lengths run from 0 to 30, so empty texts are part of the mix.
    text->text = std::u16string(static_cast<std::size_t>(i % 31), static_cast<char16_t>(u'a' + i % 26));
    text->pageIndex = i % 5;
    written.push_back(std::move(text));
  }
  std::vector<Entity_Base*> pointers;
  for (auto& record : written) pointers.push_back(record.get());
  const std::string bytes = writeRecords(dir, pointers);
  // Keeps the test meaningful: with a file of a block or less, nothing would have to be flushed
  // between records.
  ASSERT_GT(bytes.size(), 3 * kBlock);

  const auto read = readRecords(dir.path() / "written.tmp");
  ASSERT_EQ(read.size(), written.size());
  std::vector<Entity_Base*> again;
  for (const auto& r : read) {
    EXPECT_EQ(r.answer, 1);
    again.push_back(r.record.get());
  }
  EXPECT_EQ(writeRecords(dir, again), bytes);
  // Each round of the loop wrote a polyline and then a text, so round i left records 2 * i and 2 *
  // i + 1. For the last round, 2999 % 97 is 89, which makes 90 points, and 2999 % 31 is 23
  // characters.
  EXPECT_EQ(as<Entity_Polyline>(read[2 * 2999]).points.size(), 2999u % 97 + 1);
  EXPECT_EQ(as<Entity_Text>(read[2 * 2999 + 1]).text.size(), 2999u % 31);
}

// ---------------------------------------------------------------- reading rules

struct ReadingCase {
  const char* name;
  std::string bytes;
  // An ASSERT that fails in here leaves just this function, and the loop goes on with the next
  // case. An exception from as() ends the whole test instead.
  std::function<void(const std::vector<ReadRecord>&)> check;
};

// A small intact record. Placed behind a damaged one, it shows by its colour whether the reader
// found the start of the next record.
std::string colourRecord(std::uint32_t colour) { return Bytes().header(32, 4).u32(colour).str(); }

// The payload holds one point and a closed flag of 1 whatever the count claims, 32 bytes in all,
// so the cases using it differ in the count alone.
std::string polylineWithCount(std::uint32_t count) {
  return Bytes().header(2, 4 + 24 + 4).u32(count).point(1, 2, 3).u32(1).str();
}

TEST(ExchangeRecords, ReadByTheForwardCompatibleRules) {
  const ReadingCase cases[] = {
      {"a longer payload is read and its extra bytes skipped",
       Bytes().header(32, 4 + 6).u32(0x11223300).raw("EXTRA!").raw(colourRecord(0x44556600)).str(),
       [](const auto& read) {
         // Of the 10 payload bytes 4 are the colour. The next record is found from the payload
         // size, not from the place where the known fields end.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(as<Entity_Colour>(read[0]).colour, 0x11223300u);
         EXPECT_EQ(read[0].answer, 1);
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 0x44556600u);
       }},
      {"a shorter payload leaves the later fields at their reset values",
       Bytes().header(16, 24 + 4 + 4 + 8).point(1, 2, 3).u32(5).i32(9).f64(30).raw(colourRecord(1)).str(),
       [](const auto& read) {
         // The payload's 40 bytes end behind the rotation. The length of 5 was read, but there are
         // no characters to go with it, so the text stays empty like the other later fields.
         ASSERT_EQ(read.size(), 2u);
         const auto& text = as<Entity_Text>(read[0]);
         expectPoint(text.position, 1, 2, 3);
         EXPECT_EQ(text.roundedHeight, 9);
         EXPECT_EQ(text.rotation, 30);
         EXPECT_EQ(text.horizontalAlignment, -1);
         EXPECT_EQ(text.text, u"");
         EXPECT_EQ(text.height, 1.0);
         EXPECT_EQ(text.factor, 1.0);
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 1u);
       }},
      {"a field cut by the payload's end is not read, nor any after it",
       Bytes().header(64, 24 + 20).point(7, 8, 9).raw(std::string(20, 'x')).raw(colourRecord(2)).str(),
       [](const auto& read) {
         // After the centre 20 bytes are left, too few for a point of 24. Reading must stop for
         // good there: a reader that tried the next smaller field would take four of the x
         // characters for the flag and get 0x78787878.
         ASSERT_EQ(read.size(), 2u);
         const auto& arc = as<Entity_Circular_Arc>(read[0]);
         expectPoint(arc.centre, 7, 8, 9);
         expectPoint(arc.start, 0, 0, 0);
         EXPECT_EQ(arc.flag, 1u);  // 4 bytes would fit, but lie inside the cut point
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 2u);
       }},
      {"an unknown type is skipped whole",
       Bytes().header(99, 5).raw("12345").raw(colourRecord(3)).str(),
       [](const auto& read) {
         // The record is still returned, as a plain Entity_Base that keeps the code 99, while its
         // five payload bytes are passed over.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(typeid(*read[0].record), typeid(Entity_Base));
         EXPECT_EQ(read[0].record->typeCode, 99u);
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 3u);
       }},
      {"a point count of 0", Bytes().header(2, 8).u32(0).u32(1).str(),
       [](const auto& read) {
         // Reading accepts what writing refuses: write() produces nothing for a polyline without
         // points.
         ASSERT_EQ(read.size(), 1u);
         EXPECT_TRUE(as<Entity_Polyline>(read[0]).points.empty());
         EXPECT_EQ(as<Entity_Polyline>(read[0]).closed, 1u);
       }},
      {"a point count of 1000000 reads as 0", polylineWithCount(1000000) + colourRecord(4),
       [](const auto& read) {
         // The count itself is refused here, whether or not the payload could hold the points; the
         // test with a million real points further down shows that.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_TRUE(as<Entity_Polyline>(read[0]).points.empty());
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 4u);
       }},
      {"a negative point count reads as 0", polylineWithCount(0xFFFFFFFFu) + colourRecord(5),
       [](const auto& read) {
         // The 32 bits are taken as a signed number, in which 0xFFFFFFFF is -1.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_TRUE(as<Entity_Polyline>(read[0]).points.empty());
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 5u);
       }},
      {"a point count of 999999 in a payload of one point reads no points",
       polylineWithCount(999999) + colourRecord(6),
       [](const auto& read) {
         // 999999 points would need 23,999,976 bytes, and 28 follow the count. The answer stays 1
         // because the payload itself is complete in the file; a count that does not fit is no
         // failure to read the record.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(read[0].answer, 1);
         EXPECT_TRUE(as<Entity_Polyline>(read[0]).points.empty());
         EXPECT_EQ(as<Entity_Polyline>(read[0]).closed, 0u);  // the payload ended at the points
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 6u);
       }},
      {"points cut by the payload's end are not read, nor any field after them",
       Bytes().header(2, 4 + 48 + 4).u32(3).point(1, 2, 3).point(4, 5, 6).u32(1).raw(colourRecord(10)).str(),
       [](const auto& read) {
         // Three points need 72 bytes and 52 are left. The two that would fit are not kept: a list
         // is read whole or not at all.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(read[0].answer, 1);
         EXPECT_TRUE(as<Entity_Polyline>(read[0]).points.empty());
         EXPECT_EQ(as<Entity_Polyline>(read[0]).closed, 0u);  // 4 bytes would fit, but lie inside the points
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 10u);
       }},
      {"a text cut by the payload's end is not read, nor any field after it",
       Bytes().header(16, 24 + 4 + 4 + 8 + 4 + 4 + 10 + 8 + 4 + 8).point(1, 2, 3).u32(20).i32(4).f64(15).i32(1).i32(0)
           .raw(Bytes().u16('a').u16('b').u16('c').u16('d').u16('e').str()).f64(7).i32(1).f64(2).raw(colourRecord(11))
           .str(),
       [](const auto& read) {
         // Twenty characters and a terminator need 42 bytes, and 30 are left after the first 48.
         // The height, alignment and factor written behind the letters are therefore not picked
         // up, and those fields keep their reset values.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(read[0].answer, 1);
         const auto& text = as<Entity_Text>(read[0]);
         expectPoint(text.position, 1, 2, 3);
         EXPECT_EQ(text.roundedHeight, 4);
         EXPECT_EQ(text.rotation, 15);
         EXPECT_EQ(text.horizontalAlignment, 1);
         EXPECT_EQ(text.text, u"");
         EXPECT_EQ(text.height, 1.0);
         EXPECT_EQ(text.verticalAlignment, -1);
         EXPECT_EQ(text.factor, 1.0);
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 11u);
       }},
      {"a text whose terminator is cut by the payload's end is not read",
       Bytes().header(512, 4 + 4).u32(2).u16('a').u16('b').raw(colourRecord(12)).str(),
       [](const auto& read) {
         // The terminator counts towards the space a text needs: length 2 takes 6 bytes, and 4 are
         // left.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(as<Entity_Layer>(read[0]).name, u"");
         EXPECT_EQ(as<Entity_Layer>(read[0]).handle, 0u);
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 12u);
       }},
      {"shell facets cut by the payload's end are not read",
       Bytes().header(4, 4 + 104 + 50).u32(2).point(0, 0, 0).point(1, 0, 0).point(1, 1, 0).point(0, 1, 0).u8(4).zeros(7)
           .zeros(50).raw(colourRecord(13)).str(),
       [](const auto& read) {
         // Two facets need 208 bytes and 154 follow the count, so the first one is dropped as
         // well, although it is complete.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_TRUE(as<Entity_Shell>(read[0]).facets.empty());
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 13u);
       }},
      {"a spline's knots cut by the payload's end leave it and the rest unread",
       Bytes().header(8192, 16 + 28 + 4 + 16).u32(2).u32(1).u32(1).u32(1).u32(1).point(1, 1, 1).u32(3).f64(0).f64(1)
           .raw(colourRecord(14)).str(),
       [](const auto& read) {
         // Three knots need 24 bytes and 16 are left. What was read before them, the degree and
         // the control point, is kept.
         ASSERT_EQ(read.size(), 2u);
         const auto& spline = as<Entity_Spline>(read[0]);
         EXPECT_EQ(spline.degree, 2u);
         ASSERT_EQ(spline.controlPoints.size(), 1u);
         expectPoint(spline.controlPoints[0], 1, 1, 1);
         EXPECT_TRUE(spline.knots.empty());
         EXPECT_TRUE(spline.weights.empty());
         EXPECT_NE(spline.invalid, 0u);  // its weight count went unread
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 14u);
       }},
      {"a shell 2 face list cut by the payload's end leaves it and the rest unread",
       Bytes().header(32768, 4 + 24 + 4 + 12).u32(1).point(3, 3, 3).u32(4).u32(3).u32(0).u32(0).raw(colourRecord(15)).str(),
       [](const auto& read) {
         // Four entries need 16 bytes and 12 are left, so the lists behind the faces are not
         // reached either.
         ASSERT_EQ(read.size(), 2u);
         const auto& shell = as<Entity_Shell_2>(read[0]);
         ASSERT_EQ(shell.points.size(), 1u);
         EXPECT_TRUE(shell.faces.empty());
         EXPECT_TRUE(shell.visibility.empty());
         EXPECT_TRUE(shell.children.empty());
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 15u);
       }},
      {"font data cut by the payload's end is not read",
       Bytes().header(1024, 4 + 4 + 8 + 2).u32(1).u16('F').u16(0).u64(3).u8(1).u8(2).raw(colourRecord(16)).str(),
       [](const auto& read) {
         // The name is complete and is kept; the data wants 3 bytes where 2 are left.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(as<Entity_Font>(read[0]).name, u"F");
         EXPECT_TRUE(as<Entity_Font>(read[0]).data.empty());
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 16u);
       }},
      {"a header that stops after the colour index",
       Bytes().u64(34).u64(4).u32(32).i32(12).u32(0x00ff0000).i32(3).i32(0).u16(0).u32(5)
           .u32(0x10203000).raw(colourRecord(7)).str(),
       [](const auto& read) {
         // 34 is the usual 44 without the layer name's length and terminator and the page index, 4
         // + 2 + 4 bytes. Those fields keep their reset values, and the payload begins right
         // behind the colour index.
         ASSERT_EQ(read.size(), 2u);
         const auto& colour = as<Entity_Colour>(read[0]);
         EXPECT_EQ(colour.layerHandle, 12);
         EXPECT_EQ(colour.colourIndex, 5u);
         EXPECT_EQ(colour.layerName, u"");
         EXPECT_EQ(colour.pageIndex, 0);
         EXPECT_EQ(colour.colour, 0x10203000u);
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 7u);
       }},
      {"a header that stops after the payload size has type code 0",
       Bytes().u64(8).u64(3).raw("abc").raw(colourRecord(8)).str(),
       [](const auto& read) {
         // The 8 bytes cover the payload size and nothing else, so the type keeps its reset value
         // of 0. The three payload bytes are then skipped as for an unknown type.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(read[0].record->typeCode, 0u);
         EXPECT_EQ(read[0].record->colourIndex, 256u);
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 8u);
       }},
      {"a negative name length reads as an empty name",
       Bytes().u64(44).u64(4).u32(32).i32(-1).u32(kNoColour).i32(0).i32(-5).u16(0).u32(256).i32(0).u16(0).i32(0)
           .u32(9).str(),
       [](const auto& read) {
         // A negative length counts as 0 and reading goes on. A positive one that is too large is
         // treated differently: HostileLengthsAndCountsFailCleanly expects no record at all.
         ASSERT_EQ(read.size(), 1u);
         EXPECT_EQ(read[0].record->linetype, u"");
         EXPECT_EQ(as<Entity_Colour>(read[0]).colour, 9u);
       }},
      {"a spline without weights reads back as invalid",
       Bytes().header(8192, 16 + 28 + 12 + 4 + 16 + 4).u32(1).u32(0).u32(0).u32(0).u32(1).point(1, 1, 1)
           .u32(1).f64(0).u32(0).f64(0).f64(0).u32(0).str(),
       [](const auto& read) {
         // Nothing is cut short here; all 80 payload bytes are present, and it is the weight count
         // of 0 that raises the flag. Such a spline can be read but not written again.
         ASSERT_EQ(read.size(), 1u);
         const auto& spline = as<Entity_Spline>(read[0]);
         EXPECT_EQ(spline.controlPoints.size(), 1u);
         EXPECT_EQ(spline.knots, std::vector<double>{0});
         EXPECT_NE(spline.invalid, 0u);
       }},
      {"an empty file yields no records", "",
       [](const auto& read) { EXPECT_TRUE(read.empty()); }},
      {"a payload that runs past the end of the file",
       Bytes().header(2, 1000).u32(2).point(1, 1, 1).str(),
       [](const auto& read) {
         // The file ends 28 bytes into a payload said to be 1000 long. Two points need 48 bytes
         // and 24 are there, so none is read. The record is still returned, with an answer of 0 to
         // mark it as incomplete.
         ASSERT_EQ(read.size(), 1u);
         EXPECT_EQ(read[0].answer, 0);
         EXPECT_TRUE(as<Entity_Polyline>(read[0]).points.empty());
       }},
      {"a header cut by the end of the file", Bytes().u64(44).u64(4).u32(32).str(),
       [](const auto& read) {
         // The file ends right behind the type code. Fields read so far are kept, the others hold
         // their reset values, and the answer is 0.
         ASSERT_EQ(read.size(), 1u);
         EXPECT_EQ(read[0].record->typeCode, 32u);
         EXPECT_EQ(read[0].record->layerHandle, -1);
         EXPECT_EQ(read[0].answer, 0);
       }},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    c.check(readBytes(dir, c.bytes));
  }
}

TEST(ExchangeRecords, APolylineOfAMillionPointsReadsBackWithNone) {
  testkit::TempDir dir;
  Entity_Polyline huge;
  // All the points really are in the file, so it is the limit on the count and not the payload's
  // end that empties the list. The writer has no such limit and answers 1.
  huge.points.assign(1000000, KvGePoint3d{1, 2, 3});
  Entity_Colour after;
  after.colour = 0x0a0b0c00;
  std::vector<int> answers;
  writeRecords(dir, {&huge, &after}, &answers);
  EXPECT_EQ(answers, (std::vector<int>{1, 1}));
  const auto read = readRecords(dir.path() / "written.tmp");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_TRUE(as<Entity_Polyline>(read[0]).points.empty());
  EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 0x0a0b0c00u);
}

TEST(ExchangeRecords, AFileThatCannotBeOpenedYieldsNoRecords) {
  testkit::TempDir dir;
  // A missing file gives the same empty result as a file of 0 bytes, so a caller cannot tell the
  // two apart from the returned list.
  EXPECT_TRUE(readRecords(dir.path() / "missing.tmp").empty());
}

// ---------------------------------------------------------------- validity

TEST(ExchangeRecords, WriteNothingForAnInvalidRecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A single point has no spread of its own, yet the case at -1e39 is refused, because the bounds
  // start at the integer limits, as the test of the extent below works out.
  auto polyline = [](std::vector<KvGePoint3d> points) {
    auto r = std::make_unique<Entity_Polyline>();
    r->points = std::move(points);
    return r;
  };
  auto ellipse = [](double r1, double r2) {
    auto r = std::make_unique<Entity_Elliptical_Arc>();
    r->radius1 = r1;
    r->radius2 = r2;
    return r;
  };
  auto arc = [](KvGePoint3d start, KvGePoint3d end) {
    auto r = std::make_unique<Entity_Circular_Arc>();
    r->start = start;
    r->end = end;
    return r;
  };
  // The first validPoints of the four points take part in the check. With 3, a fourth point at
  // 1e39 does no harm; with 4, the same point makes the shell invalid.
  auto shell = [](std::uint8_t valid, KvGePoint3d fourth) {
    auto r = std::make_unique<Entity_Shell>();
    Entity_Shell::Facet facet;
    facet.points[3] = fourth;
    facet.validPoints = valid;
    r->facets = {facet};
    return r;
  };
  // The flag decides here, not the contents: with 0 the spline is written even though it has no
  // control points, while an empty polyline is refused.
  auto spline = [](std::uint32_t invalid) {
    auto r = std::make_unique<Entity_Spline>();
    r->invalid = invalid;
    return r;
  };
  struct Case {
    const char* name;
    std::unique_ptr<Entity_Base> record;
    // True expects an answer of 1 and a file with bytes in it. False expects 0 and an empty file,
    // so not even a header may be left behind by a refused record.
    bool written;
  };
  Case cases[] = {
      {"polyline at 1e38", polyline({{0, 0, 0}, {1e38, 0, 0}}), true},
      {"polyline at 1e39", polyline({{0, 0, 0}, {1e39, 0, 0}}), false},
      {"polyline with one point at -1e39", polyline({{0, -1e39, 0}}), false},
      {"polyline without points", polyline({}), false},
      {"polyline with a NaN coordinate", polyline({{0, 0, 0}, {1, nan, 0}}), false},
      {"polyline with an infinite coordinate", polyline({{0, 0, inf}}), false},
      {"ellipse of radius 1e38", ellipse(1e38, 1), true},
      {"ellipse of radius 1e39", ellipse(1, 1e39), false},
      {"ellipse with a NaN radius", ellipse(1, nan), false},
      {"arc within range", arc({1e38, 0, 0}, {0, 0, 0}), true},
      {"arc spanning 1e39", arc({0, 0, 1e39}, {0, 0, 0}), false},
      {"arc with a NaN end", arc({0, 0, 0}, {nan, 0, 0}), false},
      {"shell whose far point is not a valid one", shell(3, {1e39, 0, 0}), true},
      {"shell whose far point is valid", shell(4, {1e39, 0, 0}), false},
      {"spline flagged invalid", spline(1), false},
      {"spline not flagged", spline(0), true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    std::vector<int> answers;
    const std::string bytes = writeRecords(dir, {c.record.get()}, &answers);
    EXPECT_EQ(answers, std::vector<int>{c.written ? 1 : 0});
    EXPECT_EQ(bytes.empty(), !c.written);
  }
}

TEST(ExchangeRecords, ExtentOfPointsIsTheLargestSpreadOfBoundsStartingAtTheIntegerLimits) {
  struct Case {
    const char* name;
    std::vector<KvGePoint3d> points;
    double extent;
  };
  const Case cases[] = {
      {"largest spread on one axis", {{0, 0, 0}, {3, -2, 1}}, 3},
      {"one point inside the limits", {{5, 5, 5}}, 0},
      // Beyond the limits the starting bounds take part.
      {"one point beyond the upper limit", {{3e9, 0, 0}}, 3e9 - 2147483647.0},
      {"one point beyond the lower limit", {{0, 0, -3e9}}, -2147483648.0 + 3e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity_Polyline polyline;
    polyline.points = c.points;
    // This call has to come first, since it is what stores the extent. The bounds start crossed,
    // the minimum at 2147483647 and the maximum at -2147483648, and a point between these limits
    // replaces both. For 3e9 just the maximum moves, so the spread is 3e9 - 2147483647 = 852516353
    // rather than 0.
    EXPECT_FALSE(polyline.isInvalid());
    EXPECT_EQ(polyline.extent, c.extent);
  }
}

TEST(ExchangeRecords, AnswerZeroWhenTheFileRefusesTheirBytes) {
  testkit::TempDir dir;
  RecordStream stream;
  // A directory cannot be opened as a file for writing. The stream is left without a file, and
  // write() has to report that by its answer; the same object can be opened again afterwards.
  ASSERT_FALSE(stream.openForWriting(dir.path()));
  Entity_Colour colour;
  EXPECT_EQ(colour.write(stream), 0);

  ASSERT_TRUE(stream.openForWriting(dir.path() / "records.tmp"));
  // Set once the file is open, so opening succeeds and the failure comes while writing: the
  // polyline below takes 52 + 1,200,008 bytes against a limit of 1000.
  testkit::ScopedFileSizeLimit limit(1000);
  ASSERT_TRUE(limit.active());
  Entity_Polyline big;
  big.points.assign(50000, KvGePoint3d{1, 1, 1});
  EXPECT_EQ(big.write(stream), 0);
  // The file now lacks bytes, so nothing written after counts as written.
  EXPECT_EQ(colour.write(stream), 0);
  // The loss is reported here once more, so a caller who looks at nothing but close() still learns
  // of it.
  EXPECT_FALSE(stream.close());
}

// ---------------------------------------------------------------- hostile files

TEST(ExchangeRecords, HostileLengthsAndCountsFailCleanly) {
  // In the first two cases a name does not fit, and not even that record is returned. The layer
  // name shows which limit applies: 20 characters and a terminator need 42 bytes, and the header
  // has 6 left, although the file itself goes on for 100.
  const ReadingCase cases[] = {
      {"a linetype longer than the file",
       Bytes().u64(44).u64(4).u32(32).i32(-1).u32(kNoColour).i32(0).i32(0x7fffffff).u16(0).str(),
       [](const auto& read) { EXPECT_TRUE(read.empty()); }},
      {"a layer name longer than its header",
       Bytes().u64(44).u64(4).u32(32).i32(-1).u32(kNoColour).i32(0).i32(0).u16(0).u32(256).i32(20)
           .raw(std::string(100, 'n')).str(),
       [](const auto& read) { EXPECT_TRUE(read.empty()); }},
      {"a text length past the payload",
       Bytes().header(16, 24 + 4 + 4 + 8 + 4 + 4 + 6).point(0, 0, 0).u32(0xffffffffu).i32(0).f64(0).i32(0).i32(0)
           .chars(u"ab").raw(colourRecord(1)).str(),
       [](const auto& read) {
         // The length has to be widened before it is used: in 32 bits, 0xffffffff plus the
         // terminator is 0 and would seem to fit into the 6 bytes left.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(as<Entity_Text>(read[0]).text, u"");
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 1u);
       }},
      {"a layer name length past the payload",
       Bytes().header(512, 8).u32(0x80000000u).u16('a').u16('b').raw(colourRecord(2)).str(),
       [](const auto& read) {
         // Twice 0x80000000 is 0 in 32 bits, so with the terminator the name would seem to need
         // just 2 of the 4 bytes left.
         ASSERT_EQ(read.size(), 2u);
         EXPECT_EQ(as<Entity_Layer>(read[0]).name, u"");
         EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 2u);
       }},
      {"font data far larger than any count",
       Bytes().header(1024, 4 + 2 + 8 + 4).u32(0).u16(0).u64(~std::uint64_t{0}).raw("data").str(),
       [](const auto& read) {
         // The length is the largest 64-bit number and 4 bytes are left. It has to be compared
         // with the payload before memory is set aside for the data.
         ASSERT_EQ(read.size(), 1u);
         EXPECT_TRUE(as<Entity_Font>(read[0]).data.empty());
       }},
      {"shell 2 counts of 999999 in a small payload",
       Bytes().header(32768, 20).u32(999999).u32(999999).u32(999999).u32(999999).u32(999999).str(),
       [](const auto& read) {
         // The first count already asks for 23,999,976 bytes with 16 left, so reading stops there
         // and the later lists stay empty.
         ASSERT_EQ(read.size(), 1u);
         const auto& shell = as<Entity_Shell_2>(read[0]);
         EXPECT_TRUE(shell.points.empty());
         EXPECT_TRUE(shell.faces.empty());
         EXPECT_TRUE(shell.children.empty());
       }},
      {"a payload size larger than any file",
       Bytes().header(2, ~std::uint64_t{0}).u32(1).point(1, 2, 3).u32(1).raw(colourRecord(3)).str(),
       [](const auto& read) {
         // The fields that are in the file are still read, hence the one point. The payload's end
         // lies beyond the file, so the answer is 0 and the colour record behind it is not found.
         ASSERT_EQ(read.size(), 1u);
         EXPECT_EQ(read[0].answer, 0);
         EXPECT_EQ(as<Entity_Polyline>(read[0]).points.size(), 1u);
       }},
      {"a header size larger than any file",
       Bytes().u64(~std::uint64_t{0}).u64(4).u32(32).i32(-1).u32(kNoColour).i32(0).i32(0).u16(0).u32(256).i32(0)
           .u16(0).i32(0).u32(4).str(),
       [](const auto& read) {
         // The header's fields are read one after another, and the payload is still found right
         // behind the page index, so the colour comes out in spite of the absurd size.
         ASSERT_EQ(read.size(), 1u);
         EXPECT_EQ(as<Entity_Colour>(read[0]).colour, 4u);
       }},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    c.check(readBytes(dir, c.bytes));
  }
}

// Builds a chain in which each shell holds one child, down to an innermost shell without any. The
// x coordinate of a shell's point is the number of levels below it.
Entity_Shell_2 nestedShell(int levels) {
  Entity_Shell_2 shell;
  shell.points = {{double(levels), 0, 0}};
  if (levels > 0) shell.children.push_back(nestedShell(levels - 1));
  return shell;
}

int nestingOf(const Entity_Shell_2& shell) {
  // Follows the first child alone, which is enough for the chains made by nestedShell. A shell
  // without children counts as 0, so nestingOf(nestedShell(n)) is n.
  return shell.children.empty() ? 0 : 1 + nestingOf(shell.children[0]);
}

TEST(ExchangeRecords, ReadNestedShellsOnlyToTheNestingLimit) {
  struct Case {
    int levels;
    int answer;
    int nestingRead;
  };
  const Case cases[] = {
      {Entity_Shell_2::kMaxNesting, 1, Entity_Shell_2::kMaxNesting},
      {Entity_Shell_2::kMaxNesting + 1, 0, Entity_Shell_2::kMaxNesting},
      {200, 0, Entity_Shell_2::kMaxNesting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    testkit::TempDir dir;
    Entity_Shell_2 deep = nestedShell(c.levels);
    Entity_Colour after;
    after.colour = 0x77777700;
    writeRecords(dir, {&deep, &after});
    const auto read = readRecords(dir.path() / "written.tmp");
    ASSERT_EQ(read.size(), 2u);
    // One level too many turns the answer to 0, but the shells down to the limit are kept. The
    // colour behind them is still found, because the outermost payload size spans the whole chain.
    EXPECT_EQ(read[0].answer, c.answer);
    EXPECT_EQ(nestingOf(as<Entity_Shell_2>(read[0])), c.nestingRead);
    EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 0x77777700u);
  }
}

TEST(ExchangeRecords, RefuseAChildLargerThanItsParentsPayload) {
  testkit::TempDir dir;
  Entity_Shell_2 parent;
  // With two children, the test also shows what becomes of an intact child that follows a refused
  // one.
  parent.children = {Entity_Shell_2{}, Entity_Shell_2{}};
  parent.children[0].points = {{1, 1, 1}};
  Entity_Colour after;
  after.colour = 0x12121200;
  std::string bytes = writeRecords(dir, {&parent, &after});
  // The first child starts after the parent's header and five counts; its
  // payload-size field follows its header-size field.
  const std::size_t childPayloadSize = 8 + 44 + 20 + 8;
  // The field lies at offset 80 and held 44. The parent's whole payload is 20 + 96 + 72 = 188
  // bytes, so 5000 cannot fit. Replacing 8 bytes by 8 leaves everything behind them in place.
  bytes.replace(childPayloadSize, 8, Bytes().u64(5000).str());
  const auto read = readBytes(dir, bytes);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].answer, 0);
  // The second child is gone too: reading the children ends at the refused one. The parent's own
  // payload size is intact and leads to the next record.
  EXPECT_TRUE(as<Entity_Shell_2>(read[0]).children.empty());
  EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 0x12121200u);
}

// Each child costs the reader far more memory than a bare header costs the
// file, so children with headers shorter than any writer makes are refused.
TEST(ExchangeRecords, RefuseChildrenWithHeadersShorterThanAnyWriterMakes) {
  // The bytes that follow are the same 44 for any size passed in, so the cases with 43 and 44
  // differ in the stated size alone.
  auto fullHeader = [](std::uint64_t headerSize) {
    return Bytes().u64(headerSize).u64(0).u32(32768).i32(-1).u32(kNoColour).i32(0).i32(0).u16(0).u32(256).i32(0)
        .u16(0).i32(0).str();
  };
  struct Case {
    const char* name;
    std::string child;
    int answer;
    std::size_t childrenRead;
  };
  const Case cases[] = {
      {"a header of the payload size alone", Bytes().u64(8).u64(0).str(), 0, 0},
      {"a header one byte short of the smallest", fullHeader(43), 0, 0},
      {"the smallest header a writer makes", fullHeader(44), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const std::string bytes = Bytes()
                                  .header(32768, 16 + 4 + c.child.size())
                                  .u32(0).u32(0).u32(0).u32(0).u32(1).raw(c.child)
                                  .raw(colourRecord(0x31313100))
                                  .str();
    const auto read = readBytes(dir, bytes);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].answer, c.answer);
    // The accepted child has a payload of 0 bytes. That is no reason to refuse it; its lists
    // simply stay empty.
    EXPECT_EQ(as<Entity_Shell_2>(read[0]).children.size(), c.childrenRead);
    EXPECT_EQ(as<Entity_Colour>(read[1]).colour, 0x31313100u);
  }
}

// ---------------------------------------------------------------- the rest

TEST(ExchangeRecords, CopyHeaderTakesAllButTypeSizeAndStart) {
  // The values differ from those of a new text, so a field that was not copied cannot pass by
  // chance.
  Entity_Base from(99);
  from.payloadSize = 123;
  from.extent = 4.5;
  from.layerHandle = 7;
  from.linetype = u"DOT";
  from.trueColour = 0x10203000;
  from.colourIndex = 3;
  from.lineWeight = 13;
  from.layerName = u"L";
  from.pageIndex = 2;
  from.headerSize = 77;
  from.payloadStart = 1000;
  Entity_Text to;
  to.copyHeader(from);
  // These three belong to the target's own class and place in a file and must survive the copy.
  // The payload size is taken over all the same, as is the extent.
  EXPECT_EQ(to.typeCode, kTextRecord);
  EXPECT_EQ(to.headerSize, 0u);
  EXPECT_EQ(to.payloadStart, 0u);
  EXPECT_EQ(to.payloadSize, 123u);
  EXPECT_EQ(to.extent, 4.5);
  EXPECT_EQ(to.layerHandle, 7);
  EXPECT_EQ(to.linetype, u"DOT");
  EXPECT_EQ(to.trueColour, 0x10203000u);
  EXPECT_EQ(to.colourIndex, 3u);
  EXPECT_EQ(to.lineWeight, 13);
  EXPECT_EQ(to.layerName, u"L");
  EXPECT_EQ(to.pageIndex, 2);
}

TEST(ExchangeRecords, MakeRecordChoosesTheClassOfTheTypeCode) {
  struct Case {
    std::uint32_t typeCode;
    // A reference is enough, since the objects that typeid gives live until the program ends.
    const std::type_info& type;
  };
  const Case cases[] = {
      {2, typeid(Entity_Polyline)},       {4, typeid(Entity_Shell)},
      {8, typeid(Entity_Elliptical_Arc)}, {16, typeid(Entity_Text)},
      {32, typeid(Entity_Colour)},        {64, typeid(Entity_Circular_Arc)},
      {512, typeid(Entity_Layer)},        {1024, typeid(Entity_Font)},
      {8192, typeid(Entity_Spline)},      {32768, typeid(Entity_Shell_2)},
      {65536, typeid(Entity_CadNode)},    {524288, typeid(Entity_Page)},
      {4194304, typeid(Entity_UCS)},      {128, typeid(Entity_Base)},
      {0, typeid(Entity_Base)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeCode);
    const auto record = makeRecord(c.typeCode);
    EXPECT_EQ(typeid(*record), c.type);
    // A code without a class of its own, such as 128 or 0 here, gives a plain Entity_Base that
    // still carries the code.
    EXPECT_EQ(record->typeCode, c.typeCode);
  }
}

// Keeps what was painted, in order, as text.
class RecordingSurface : public DrawingSurface {
 public:
  void polygon(std::span<const DevicePoint> points) override { log("polygon", points); }
  void polyline(std::span<const DevicePoint> points) override { log("polyline", points); }
  void text(DevicePoint at, std::u16string_view text) override {
    calls.push_back("text " + std::to_string(at.x) + "," + std::to_string(at.y) + " " +
                    std::string(text.begin(), text.end()));
  }
  void setColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override {
    // std::to_string promotes the 8-bit values to int, so they appear as numbers and not as
    // characters.
    calls.push_back("colour " + std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue));
  }
  std::vector<std::string> calls;

 private:
  // Gives one string per call, the name followed by a pair for each point, such as "polyline 3,-3
  // 20,40".
  void log(const char* what, std::span<const DevicePoint> points) {
    std::string call = what;
    for (const DevicePoint& p : points) call += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    calls.push_back(call);
  }
};

TEST(ExchangeRecords, DrawOnASurface) {
  Entity_Polyline open;
  // At a scale of 2 these become 3.8 and -3.8, drawn as 3 and -3: fractions are cut off towards
  // zero, not rounded down. The z coordinate plays no part.
  open.points = {{1.9, -1.9, 5}, {10, 20, 0}};
  Entity_Polyline closed;
  // Doubles that an int cannot hold need care, because converting them directly is undefined in
  // C++. The expected result is the nearest int limit for 2e30 and -2e30, and 0 for a NaN.
  closed.points = {{0, 0, 0}, {1e30, -1e30, 0}, {std::nan(""), 1, 0}};
  // The flag decides which call is made: polygon for a closed polyline, polyline for an open one.
  closed.closed = 1;
  Entity_Text text;
  text.position = {2.75, 4, 0};
  text.text = u"Note";
  Entity_Colour colour;
  // Red is the highest byte, then green, then blue: ff, 80 and 40 give 255, 128 and 64. The lowest
  // byte does not reach the surface.
  colour.colour = 0xff804000;
  // Answers 1 like the others but paints nothing, so four calls are expected from five records.
  Entity_Circular_Arc arc;

  RecordingSurface surface;
  // The list's type has to be named, because pointers to different classes do not lead the
  // compiler to a common element type.
  for (Entity_Base* record : std::initializer_list<Entity_Base*>{&open, &closed, &text, &colour, &arc}) {
    EXPECT_EQ(record->draw(surface, 2.0), 1);
  }
  EXPECT_EQ(surface.calls, (std::vector<std::string>{
                               "polyline 3,-3 20,40",
                               "polygon 0,0 2147483647,-2147483648 0,2",
                               "text 5,8 Note",
                               "colour 255 128 64",
                           }));
}

}  // namespace
}  // namespace dwgbridge
