// The two forms of the modeller's save data: what they parse to, that
// writing gives back what was parsed, and that damaged streams are refused
// with the reason.
#include <gtest/gtest.h>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_save_file.h"
#include "save_file/save_records.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"

namespace KvModeler::SaveFile {
namespace {

// A small stream in the text form of version 700: a body, its lump and a
// point, with a sequence number, a subtype and a string.
constexpr std::string_view kSmallText =
    "700 0 1 0\n"
    "@4 test @3 7.0 @24 Thu Dec 17 22:27:06 2026\n"
    "1 9.9999999999999995e-07 1e-10\n"
    "body $-1 -1 $-1 $1 $-1 $-1 #\n"
    "-1 lump $-1 -1 $-1 $-1 $-1 $0 #\n"
    "point $-1 -1 $-1 -0.5 2 1e-3 #\n"
    "spline-surface $-1 -1 $-1 forward { exactsur { ref 3 } I F 2.5 periodic } @7 unknown #\n";

TEST(SaveTextForm, ParsesHeaderRecordsAndValueKinds) {
  Document document;
  std::string reason;
  ASSERT_TRUE(parseText(kSmallText, document, reason)) << reason;
  EXPECT_EQ(document.version, 700);
  EXPECT_EQ(document.bodyCount, 1);
  EXPECT_EQ(document.product, "test");
  EXPECT_EQ(document.date, "Thu Dec 17 22:27:06 2026");
  EXPECT_DOUBLE_EQ(document.resabs, 1e-6);
  ASSERT_EQ(document.records.size(), 4U);
  EXPECT_EQ(document.records[1].type, "lump");
  EXPECT_EQ(document.records[1].values.size(), 3U);

  Fields body(document.records[0]);
  std::int32_t lump = -2, wire = -2, transform = -2;
  EXPECT_TRUE(body.pointer(lump) && body.pointer(wire) && body.pointer(transform) && body.atEnd());
  EXPECT_EQ(lump, 1);
  EXPECT_EQ(wire, -1);

  Fields point(document.records[2]);
  double position[3] = {};
  ASSERT_TRUE(point.position(position));
  EXPECT_DOUBLE_EQ(position[0], -0.5);
  EXPECT_DOUBLE_EQ(position[1], 2.0);
  EXPECT_DOUBLE_EQ(position[2], 1e-3);

  Fields spline(document.records[3]);
  bool reversed = true;
  std::string subtype, convexity;
  std::int64_t ref = 0;
  bool finite = true;
  EXPECT_TRUE(spline.logical("forward", "reversed", reversed));
  EXPECT_FALSE(reversed);
  EXPECT_TRUE(spline.open());
  EXPECT_TRUE(spline.word(subtype));
  EXPECT_EQ(subtype, "exactsur");
  EXPECT_TRUE(spline.skip());  // the nested "{ ref 3 }"
  EXPECT_TRUE(spline.logical("I", "F", finite));
  EXPECT_FALSE(finite);
  EXPECT_FALSE(spline.integer(ref));  // "F" is not a number: nothing consumed
  EXPECT_TRUE(spline.logical("I", "F", finite));
  EXPECT_TRUE(finite);
  double bound = 0;
  EXPECT_TRUE(spline.real(bound));
  EXPECT_DOUBLE_EQ(bound, 2.5);
  std::int64_t closure = -1;
  EXPECT_FALSE(spline.enumeration({"open", "closed"}, closure));
  EXPECT_TRUE(spline.enumeration({"open", "closed", "periodic"}, closure));
  EXPECT_EQ(closure, 2);
  EXPECT_TRUE(spline.close());
  EXPECT_TRUE(spline.text(convexity));
  EXPECT_EQ(convexity, "unknown");
  EXPECT_TRUE(spline.atEnd());
}

// Before version 700 records carry the attribute pointer alone, and the
// header's strings have bare lengths (as some version 7 streams still do).
TEST(SaveTextForm, ReadsTheHeaderOfEachVersion) {
  constexpr std::string_view kOlder =
      "400 0 1 0\n"
      "4 test 3 4.0 3 day\n"
      "-1 1e-06 1e-10\n"
      "body $-1 $1 $-1 $-1 #\n"
      "lump $-1 $-1 $-1 $0 #\n";
  Document document;
  std::string reason;
  ASSERT_TRUE(parseText(kOlder, document, reason)) << reason;
  EXPECT_EQ(document.kernelVersion, "4.0");
  EXPECT_DOUBLE_EQ(document.millimetresPerUnit, -1.0);
  ASSERT_EQ(document.records.size(), 2U);
  EXPECT_EQ(document.records[1].values.size(), 3U);
  Document again;
  ASSERT_TRUE(parseText(writeText(document), again, reason)) << reason;
  EXPECT_EQ(again.records[1].values.size(), 3U);

  ASSERT_TRUE(
      parseText("712 0 1 0\n4 test 3 7.1 3 day\n1 1e-06 1e-10\nbody $-1 -1 $-1 $-1 $-1 $-1 #\n", document, reason))
      << reason;
  EXPECT_EQ(document.product, "test");
  EXPECT_EQ(document.records[0].values.size(), 3U);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const std::string& name) { return std::string(SAVE_STREAMS_DIR) + "/" + name; }

// A value spread into what the other form may spell it as: a tagged triple
// into three numbers.
std::vector<Value> spread(const std::vector<Value>& values) {
  std::vector<Value> out;
  for (const Value& value : values) {
    if (value.kind != Value::Kind::kPosition && value.kind != Value::Kind::kVector) {
      out.push_back(value);
      continue;
    }
    for (double real : value.real) {
      Value number;
      number.kind = Value::Kind::kReal;
      number.real[0] = real;
      out.push_back(number);
    }
  }
  return out;
}

bool isNumber(const Value& value) { return value.kind == Value::Kind::kInteger || value.kind == Value::Kind::kReal; }
double numberOf(const Value& value) {
  return value.kind == Value::Kind::kInteger ? static_cast<double>(value.integer) : value.real[0];
}

// What the text form's words mean as the binary form's logicals, as the
// outside writer spells them.
std::optional<bool> logicalOf(const std::string& word) {
  static const std::pair<std::string_view, bool> kWords[] = {
      {"forward", false},   {"reversed", true},    {"single", false},    {"double", true},
      {"I", false},         {"F", true},           {"forward_v", false}, {"reverse_v", true},
      {"no_rotate", false}, {"no_reflect", false}, {"no_shear", false}};
  for (const auto& [spelling, truth] : kWords) {
    if (spelling == word) return truth;
  }
  return std::nullopt;
}

// Empty when the two values say the same; otherwise what differs. Numbers
// agree within `tolerance` (relative), as the text form may round them.
std::string differenceOf(const Value& a, const Value& b, double tolerance) {
  using Kind = Value::Kind;
  if (isNumber(a) && isNumber(b)) {
    const double x = numberOf(a), y = numberOf(b);
    return std::fabs(x - y) <= tolerance * std::max(1.0, std::fabs(x)) ? ""
                                                                       : std::to_string(x) + " vs " + std::to_string(y);
  }
  const Value& word = a.kind == Kind::kWord ? a : b;
  const Value& other = a.kind == Kind::kWord ? b : a;
  if (word.kind == Kind::kWord && (other.kind == Kind::kTrue || other.kind == Kind::kFalse)) {
    const std::optional<bool> truth = logicalOf(word.text);
    return truth && *truth == (other.kind == Kind::kTrue) ? "" : "logical " + word.text;
  }
  if (word.kind == Kind::kWord && other.kind == Kind::kEnum) {
    // The closures, the enumeration the binary form keeps by number.
    static const std::vector<std::string_view> kClosures = {"open", "closed", "periodic"};
    const auto at = std::find(kClosures.begin(), kClosures.end(), word.text);
    return at != kClosures.end() && at - kClosures.begin() == other.integer ? "" : "enumeration " + word.text;
  }
  if (a.kind != b.kind)
    return "kinds " + std::to_string(static_cast<int>(a.kind)) + " vs " + std::to_string(static_cast<int>(b.kind));
  if ((a.kind == Kind::kPointer || a.kind == Kind::kEnum) && a.integer != b.integer) return "pointer or enumeration";
  if ((a.kind == Kind::kText || a.kind == Kind::kWord) && a.text != b.text) return a.text + " vs " + b.text;
  return "";
}

// Empty when the documents hold the same records with the same values.
std::string differenceOf(const Document& a, const Document& b, double tolerance) {
  if (a.version != b.version || a.bodyCount != b.bodyCount) return "header counts";
  if (a.product != b.product || a.kernelVersion != b.kernelVersion || a.date != b.date) return "header strings";
  if (a.records.size() != b.records.size()) return "record count";
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const Record& x = a.records[i];
    const Record& y = b.records[i];
    const std::string where = "record " + std::to_string(i) + " (" + x.type + "): ";
    if (x.type != y.type) return where + "type " + y.type;
    if (x.attribute != y.attribute || x.id != y.id || x.link != y.link) return where + "common header";
    const std::vector<Value> xs = spread(x.values), ys = spread(y.values);
    if (xs.size() != ys.size()) return where + "value count";
    for (std::size_t v = 0; v < xs.size(); ++v) {
      const std::string difference = differenceOf(xs[v], ys[v], tolerance);
      if (!difference.empty()) return where + "value " + std::to_string(v) + ": " + difference;
    }
  }
  return "";
}

Document parsedText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readFile(path);
  Document document;
  std::string reason;
  EXPECT_TRUE(parseText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), document, reason))
      << path << ": " << reason;
  return document;
}

Document parsedBinary(const std::vector<std::uint8_t>& bytes) {
  Document document;
  std::string reason;
  EXPECT_TRUE(parseBinary(bytes, document, reason)) << reason;
  return document;
}

TEST(SaveStreamForms, BothFormsOfOneBodyParseToTheSameRecords) {
  const Document text = parsedText(fixture("prism_21800.txt"));
  Document binary = parsedBinary(readFile(fixture("prism_21800.bin")));
  ASSERT_GT(text.records.size(), 40U);
  // The outside writer's binary coedge and vertex carry an integer (after
  // the coedge's loop, after the vertex's edge) that its text form leaves
  // out; the records agree on everything else.
  for (Record& record : binary.records) {
    const std::size_t at = record.type == "coedge" ? 6 : record.type == "vertex" ? 1 : 0;
    if (at == 0) continue;
    ASSERT_GT(record.values.size(), at + 1);
    EXPECT_EQ(record.values[at].kind, Value::Kind::kInteger);
    record.values.erase(record.values.begin() + static_cast<std::ptrdiff_t>(at));
  }
  EXPECT_EQ(text.records[0].type, "asmheader");
  EXPECT_EQ(text.records[1].type, "body");
  // The outside writer's text form keeps six significant digits of reals.
  EXPECT_EQ(differenceOf(text, binary, 1e-5), "");
  EXPECT_DOUBLE_EQ(binary.resabs, text.resabs);
}

TEST(SaveStreamForms, TellsTheFormOfAStreamAndOfARelease) {
  Form form = Form::kText;
  EXPECT_TRUE(formOf(readFile(fixture("prism_21800.bin")), form));
  EXPECT_EQ(form, Form::kBinary);
  EXPECT_TRUE(formOf(readFile(fixture("prism_700.txt")), form));
  EXPECT_EQ(form, Form::kText);
  EXPECT_FALSE(formOf(std::vector<std::uint8_t>{'b', 'o', 'd', 'y'}, form));
  EXPECT_FALSE(formOf({}, form));
  EXPECT_EQ(formForRelease("AC1015"), Form::kText);
  EXPECT_EQ(formForRelease("AC1024"), Form::kText);
  EXPECT_EQ(formForRelease("AC1027"), Form::kBinary);
  EXPECT_EQ(formForRelease("AC1032"), Form::kBinary);
}

TEST(SaveStreamForms, TextWrittenBackParsesToTheSameRecords) {
  for (const char* name : {"prism_700.txt", "prism_21800.txt"}) {
    const Document first = parsedText(fixture(name));
    const std::string written = writeText(first);
    Document second;
    std::string reason;
    ASSERT_TRUE(parseText(written, second, reason)) << name << ": " << reason;
    EXPECT_EQ(differenceOf(first, second, 0.0), "") << name;
    EXPECT_EQ(writeText(second), written) << name;
  }
}

TEST(SaveStreamForms, BinaryWrittenBackParsesToTheSameRecords) {
  const Document first = parsedBinary(readFile(fixture("prism_21800.bin")));
  const std::vector<std::uint8_t> written = writeBinary(first);
  const Document second = parsedBinary(written);
  EXPECT_EQ(differenceOf(first, second, 0.0), "");
  EXPECT_EQ(writeBinary(second), written);
}

TEST(SaveStreamForms, TextWordsBecomeTheBinaryFormsLogicalsAndBack) {
  Document text;
  std::string reason;
  ASSERT_TRUE(parseText(kSmallText, text, reason)) << reason;
  const Document binary = parsedBinary(writeBinary(text));
  EXPECT_EQ(differenceOf(text, binary, 0.0), "");
  EXPECT_EQ(writeBinary(binary), writeBinary(text));
  // The readers see the same record through Fields in either form.
  for (const Document* document : {static_cast<const Document*>(&text), &binary}) {
    Fields spline(document->records[3]);
    bool reversed = true, finite = true, bounded = false;
    std::string subtype;
    std::int64_t closure = -1;
    double bound = 0.0;
    EXPECT_TRUE(spline.logical("forward", "reversed", reversed) && spline.open() && spline.word(subtype) &&
                spline.skip() && spline.logical("I", "F", finite) && spline.logical("I", "F", bounded) &&
                spline.real(bound) && spline.enumeration({"open", "closed", "periodic"}, closure) && spline.close());
    EXPECT_FALSE(reversed);
    EXPECT_EQ(subtype, "exactsur");
    EXPECT_FALSE(finite);
    EXPECT_TRUE(bounded);
    EXPECT_EQ(closure, 2);
  }
  EXPECT_EQ(binary.records[3].values[0].kind, Value::Kind::kFalse);  // "forward"
  EXPECT_EQ(binary.records[3].values[2].kind, Value::Kind::kWord);   // "exactsur" stays an identifier
  EXPECT_EQ(binary.records[3].values[10].kind, Value::Kind::kEnum);  // "periodic"
}

// A stream that is not whole, and the words its reason must hold.
struct DamagedStream {
  const char* name;
  Form form;
  std::function<void(std::string&)> damage;  // on the text, or on the binary form's bytes as chars
  const char* reason;
};

std::string smallBinary() {
  Document document;
  std::string reason;
  parseText(kSmallText, document, reason);
  const std::vector<std::uint8_t> bytes = writeBinary(document);
  return {bytes.begin(), bytes.end()};
}

void replaceOnce(std::string& stream, std::string_view from, std::string_view to) {
  const std::size_t at = stream.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  stream.replace(at, from.size(), to);
}

std::string le32(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

class DamagedStreams : public testing::TestWithParam<DamagedStream> {};

TEST_P(DamagedStreams, AreRefusedWithTheReason) {
  const DamagedStream& row = GetParam();
  std::string stream = row.form == Form::kText ? std::string(kSmallText) : smallBinary();
  row.damage(stream);
  Document document;
  std::string reason;
  const bool parsed = row.form == Form::kText
                          ? parseText(stream, document, reason)
                          : parseBinary(std::vector<std::uint8_t>(stream.begin(), stream.end()), document, reason);
  EXPECT_FALSE(parsed);
  EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
}

const std::string kOpenBraces = [] {
  std::string braces;
  for (int i = 0; i < 65; ++i) braces += "{ ";
  return braces;
}();

INSTANTIATE_TEST_SUITE_P(
    SaveStreamForms, DamagedStreams,
    testing::Values(
        DamagedStream{.name = "TextCutInTheHeader",
                      .form = Form::kText,
                      .damage = [](std::string& s) { s.resize(20); },
                      .reason = "header"},
        DamagedStream{.name = "TextCutInARecord",
                      .form = Form::kText,
                      .damage = [](std::string& s) { s.resize(s.find("point") + 20); },
                      .reason = "record 2 (point): the text ends before"},
        DamagedStream{.name = "TextCutInAString",
                      .form = Form::kText,
                      .damage = [](std::string& s) { s.resize(s.find("unknown") + 3); },
                      .reason = "record 3 (spline-surface): a string of 7 bytes runs past the end"},
        DamagedStream{.name = "TextStringLongerThanTheText",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "@7 unknown", "@4000000000 unknown"); },
                      .reason = "runs past the end"},
        DamagedStream{.name = "TextPointerPastTheLastRecord",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "$1 $-1 $-1 #", "$4 $-1 $-1 #"); },
                      .reason = "record 0 (body): pointer $4 names no record"},
        DamagedStream{.name = "TextPointerBelowNone",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "$-1 $0 #", "$-1 $-2 #"); },
                      .reason = "record 1 (lump): pointer $-2"},
        DamagedStream{.name = "TextNestingTooDeep",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "-0.5 2", kOpenBraces + "-0.5 2"); },
                      .reason = "record 2 (point): subtypes nest deeper than 64"},
        DamagedStream{.name = "TextCloseWithoutOpen",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "-0.5 2", "} -0.5 2"); },
                      .reason = "closes no subtype"},
        DamagedStream{.name = "TextTerminatorInsideASubtype",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "-0.5 2", "{ -0.5 2"); },
                      .reason = "ends inside an open subtype"},
        DamagedStream{.name = "TextHeaderNotANumber",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "700 0 1 0", "700 x 1 0"); },
                      .reason = "header: \"x\" is not an integer"},
        DamagedStream{.name = "BinaryWithoutSignature",
                      .form = Form::kBinary,
                      .damage = [](std::string& s) { s[9] = 'X'; },
                      .reason = "signature"},
        DamagedStream{.name = "BinaryCutInTheHeader",
                      .form = Form::kBinary,
                      .damage = [](std::string& s) { s.resize(24); },
                      .reason = "header"},
        DamagedStream{.name = "BinaryCutInARecord",
                      .form = Form::kBinary,
                      .damage = [](std::string& s) { s.resize(s.find("point") + 20); },
                      .reason = "record 2 (point)"},
        DamagedStream{
            .name = "BinaryStringLongerThanTheStream",
            .form = Form::kBinary,
            .damage = [](std::string& s) { replaceOnce(s, "\x07\x07unknown", "\x09" + le32(0xFFFFFFF0U) + "unknown"); },
            .reason = "record 3 (spline-surface): a string of 4294967280 bytes runs past the end"},
        DamagedStream{
            .name = "BinaryLiteralLongerThanTheStream",
            .form = Form::kBinary,
            .damage = [](std::string& s) { replaceOnce(s, "\x07\x07unknown", "\x12" + le32(0x7FFFFFFFU) + "unknown"); },
            .reason = "record 3 (spline-surface): a literal of 2147483647 bytes runs past the end"},
        DamagedStream{.name = "BinaryLiteralWithDamagedValues",
                      .form = Form::kBinary,
                      .damage = [](std::string& s) { replaceOnce(s, "\x07\x07unknown", "\x12" + le32(5U) + "{ } }"); },
                      .reason = "record 3 (spline-surface): \"}\" closes no subtype"},
        DamagedStream{.name = "TextPointerNotANumber",
                      .form = Form::kText,
                      .damage = [](std::string& s) { replaceOnce(s, "$0 #", "$x #"); },
                      .reason = "record 1 (lump): \"$x\" is not a pointer"},
        DamagedStream{
            .name = "BinaryUnknownTag",
            .form = Form::kBinary,
            .damage = [](std::string& s) { replaceOnce(s, "\x07\x07unknown", std::string("\x30\x07unknown")); },
            .reason = "record 3 (spline-surface): unknown tag 48"},
        DamagedStream{.name = "BinaryPointerPastTheLastRecord",
                      .form = Form::kBinary,
                      .damage =
                          [](std::string& s) {
                            replaceOnce(s, std::string("\x0c\x01\0\0\0", 5), std::string("\x0c\x00\x01\0\0", 5));
                          },
                      .reason = "record 0 (body): pointer $256 names no record"},
        DamagedStream{.name = "BinaryNestingTooDeep",
                      .form = Form::kBinary,
                      .damage = [](std::string& s) { replaceOnce(s, "\x0f", std::string(65, '\x0f')); },
                      .reason = "record 3 (spline-surface): subtypes nest deeper than 64"},
        DamagedStream{.name = "BinaryTypeIdentifierPastTheEnd",
                      .form = Form::kBinary,
                      .damage = [](std::string& s) { s.resize(s.find("point") + 2); },
                      .reason = "record 2 (?): an identifier runs past the end"}),
    [](const testing::TestParamInfo<DamagedStream>& info) { return std::string(info.param.name); });

// Every cut of a stream either reads the records before it or is refused
// with a reason; none reads past the bytes given.
TEST(SaveStreamForms, EveryCutOfAStreamIsReadOrRefused) {
  const std::vector<std::uint8_t> binary = readFile(fixture("prism_21800.bin"));
  const std::string text(kSmallText);
  for (std::size_t size = 0; size < binary.size(); size += 3) {
    Document document;
    std::string reason;
    if (!parseBinary(std::vector<std::uint8_t>(binary.begin(), binary.begin() + size), document, reason)) {
      EXPECT_FALSE(reason.empty()) << size;
    }
  }
  for (std::size_t size = 0; size < text.size(); ++size) {
    Document document;
    std::string reason;
    if (!parseText(text.substr(0, size), document, reason)) {
      EXPECT_FALSE(reason.empty()) << size;
    }
  }
}

// Bodies that writeBody writes, made with OCCT.
TopoDS_Shape box() { return BRepPrimAPI_MakeBox(gp_Pnt(1.0, 2.0, 3.0), 2.0, 3.0, 4.0).Shape(); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct JudgedRelease {
  const char* name;
  const char* release;
  Form form;
};

class WrittenBodies : public testing::TestWithParam<JudgedRelease> {};

// The outside reader loads what we write for a box, in the form the
// release keeps, and gets its six faces over its eight corners back.
TEST_P(WrittenBodies, AreLoadedByTheOutsideReader) {
  const JudgedRelease& row = GetParam();
  const OwnedBody body(Create::bodyFromShape(box()));
  ASSERT_NE(body, nullptr);
  std::vector<std::uint8_t> bytes;
  std::string reason;
  ASSERT_TRUE(writeBody(body.get(), row.release, bytes, &reason)) << reason;
  Form form = Form::kText;
  ASSERT_TRUE(formOf(bytes, form));
  EXPECT_EQ(form, row.form);

  const testkit::TempDir dir;
  const auto stream = dir.WriteFile("box.stream", std::string(bytes.begin(), bytes.end()));
  const auto result = dir.path() / "result.txt";
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", SAVE_STREAM_JUDGE, stream.string(), result.string()});
  const std::vector<std::string> verdict = lines(testkit::ReadFile(result));
  ASSERT_TRUE(run.exited && run.exit_status == 0) << run.err << testkit::ReadFile(result);
  ASSERT_FALSE(verdict.empty());
  EXPECT_EQ(verdict[0], "faces 6");
  std::vector<std::string> corners;
  for (double x : {1.0, 3.0}) {
    for (double y : {2.0, 5.0}) {
      for (double z : {3.0, 7.0}) {
        std::ostringstream corner;
        corner << "vertex " << x << ".0 " << y << ".0 " << z << ".0";
        corners.push_back(corner.str());
      }
    }
  }
  EXPECT_EQ(std::vector<std::string>(verdict.begin() + 1, verdict.end()), corners);
}

INSTANTIATE_TEST_SUITE_P(SaveStreamForms, WrittenBodies,
                         testing::Values(JudgedRelease{.name = "R2000", .release = "AC1015", .form = Form::kText},
                                         JudgedRelease{.name = "R2010", .release = "AC1024", .form = Form::kText},
                                         JudgedRelease{.name = "R2013", .release = "AC1027", .form = Form::kBinary},
                                         JudgedRelease{.name = "R2018", .release = "AC1032", .form = Form::kBinary}),
                         [](const testing::TestParamInfo<JudgedRelease>& info) {
                           return std::string(info.param.name);
                         });

Document parsedStream(const std::vector<std::uint8_t>& bytes) {
  Form form = Form::kText;
  EXPECT_TRUE(formOf(bytes, form));
  if (form == Form::kBinary) return parsedBinary(bytes);
  Document document;
  std::string reason;
  EXPECT_TRUE(parseText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), document, reason))
      << reason;
  return document;
}

// A shape of each kind of geometry, and the record types its stream must hold.
struct WrittenShape {
  const char* name;
  std::function<TopoDS_Shape()> make;
  std::vector<std::string> types;
};

TopoDS_Shape ellipticalCylinder() {
  const Handle(Geom_Ellipse) ellipse = new Geom_Ellipse(gp_Ax2(gp_Pnt(0, 0, 0), gp::DZ()), 3.0, 1.5);
  const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(ellipse).Edge();
  const TopoDS_Face base = BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(edge).Wire()).Face();
  return BRepPrimAPI_MakePrism(base, gp_Vec(0, 0, 2.0)).Shape();
}

TopoDS_Shape splineSheet() {
  TColgp_Array2OfPnt poles(1, 3, 1, 3);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) poles(i, j) = gp_Pnt(i, j, (i == 2 && j == 2) ? 1.0 : 0.0);
  }
  const Handle(Geom_BezierSurface) surface = new Geom_BezierSurface(poles);
  return BRepBuilderAPI_MakeFace(surface, 1e-7).Face();
}

class WrittenShapes : public testing::TestWithParam<WrittenShape> {};

TEST_P(WrittenShapes, HoldTheFormatsKindsAndReadBackInBothForms) {
  const WrittenShape& row = GetParam();
  const OwnedBody body(Create::bodyFromShape(row.make()));
  ASSERT_NE(body, nullptr);
  for (const char* release : {"AC1024", "AC1032"}) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    ASSERT_TRUE(writeBody(body.get(), release, bytes, &reason)) << release << ": " << reason;
    const Document document = parsedStream(bytes);
    EXPECT_EQ(document.version, std::string_view(release) == "AC1024" ? 700 : 21800);
    for (const std::string& type : row.types) {
      EXPECT_TRUE(std::any_of(document.records.begin(), document.records.end(),
                              [&](const Record& record) { return record.type == type; }))
          << release << ": no " << type;
    }
    // Written again from what was parsed, the stream says the same.
    const Document again = parsedStream(std::string_view(release) == "AC1024"
                                            ? [&] {
                                                const std::string text = writeText(document);
                                                return std::vector<std::uint8_t>(text.begin(), text.end());
                                              }()
                                            : writeBinary(document));
    EXPECT_EQ(differenceOf(document, again, 0.0), "") << release;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SaveStreamForms, WrittenShapes,
    testing::Values(
        WrittenShape{.name = "Box", .make = box, .types = {"plane-surface", "straight-curve", "coedge", "point"}},
        WrittenShape{.name = "Cylinder",
                     .make = [] { return BRepPrimAPI_MakeCylinder(1.5, 2.0).Shape(); },
                     .types = {"cone-surface", "ellipse-curve", "plane-surface"}},
        WrittenShape{.name = "Cone",
                     .make = [] { return BRepPrimAPI_MakeCone(2.0, 0.0, 3.0).Shape(); },
                     .types = {"cone-surface", "ellipse-curve"}},
        WrittenShape{.name = "Sphere",
                     .make = [] { return BRepPrimAPI_MakeSphere(gp_Pnt(1, 1, 1), 2.0).Shape(); },
                     .types = {"sphere-surface"}},
        WrittenShape{.name = "Torus",
                     .make = [] { return BRepPrimAPI_MakeTorus(3.0, 1.0).Shape(); },
                     .types = {"torus-surface"}},
        WrittenShape{
            .name = "EllipticalCylinder", .make = ellipticalCylinder, .types = {"cone-surface", "ellipse-curve"}},
        WrittenShape{.name = "SplineSheet", .make = splineSheet, .types = {"spline-surface", "intcurve-curve"}}),
    [](const testing::TestParamInfo<WrittenShape>& info) { return std::string(info.param.name); });

// One direction of a spline record's knots: the pole count they clamp, or
// -1 when an end's multiplicity is not the degree, as the format keeps it.
int clampedPoles(Fields& fields, std::int64_t degree, std::int64_t knots) {
  std::int64_t sum = 0, first = 0, multiplicity = 0;
  double knot = 0.0;
  for (std::int64_t i = 0; i < knots; ++i) {
    if (!fields.real(knot) || !fields.integer(multiplicity)) return -1;
    if (i == 0) first = multiplicity;
    sum += multiplicity;
  }
  return first == degree && multiplicity == degree ? static_cast<int>(sum - degree + 1) : -1;
}

// OCCT's NURBS forms of analytic surfaces come unclamped; the format keeps
// clamped splines only, with as many poles as their knots call for.
TEST(SaveStreamForms, SplineSurfacesGoOutClamped) {
  const OwnedBody body(
      Create::bodyFromShape(BRepBuilderAPI_NurbsConvert(BRepPrimAPI_MakeCylinder(1.5, 2.0).Shape()).Shape()));
  ASSERT_NE(body, nullptr);
  std::vector<std::uint8_t> bytes;
  std::string reason;
  ASSERT_TRUE(writeBody(body.get(), "AC1015", bytes, &reason)) << reason;
  int splines = 0;
  for (const Record& record : parsedStream(bytes).records) {
    if (record.type != "spline-surface") continue;
    ++splines;
    Fields fields(record);
    bool reversed = false;
    std::string subtype, kind;
    std::int64_t degreeU = 0, degreeV = 0, closure = 0, knotsU = 0, knotsV = 0;
    const std::vector<std::string_view> closures = {"open", "closed", "periodic"};
    ASSERT_TRUE(fields.logical("forward", "reversed", reversed) && fields.open() && fields.word(subtype) &&
                fields.word(kind) && fields.integer(degreeU) && fields.integer(degreeV) &&
                fields.enumeration(closures, closure) && fields.enumeration(closures, closure) &&
                fields.word(subtype) && fields.word(subtype) && fields.integer(knotsU) && fields.integer(knotsV));
    const int polesU = clampedPoles(fields, degreeU, knotsU);
    const int polesV = clampedPoles(fields, degreeV, knotsV);
    ASSERT_GT(polesU, 0);
    ASSERT_GT(polesV, 0);
    const int perPole = kind == "nurbs" ? 4 : 3;
    double coordinate = 0.0;
    for (int i = 0; i < polesU * polesV * perPole; ++i) ASSERT_TRUE(fields.real(coordinate)) << i;
    EXPECT_TRUE(fields.close());
  }
  EXPECT_EQ(splines, 3);
}

double volumeOf(const TopoDS_Shape& shape) {
  GProp_GProps properties;
  BRepGProp::VolumeProperties(shape, properties, 1e-12);
  return properties.Mass();
}

TopoDS_Shape mirrored(const TopoDS_Shape& shape) {
  gp_Trsf mirror;
  mirror.SetMirror(gp_Ax2(gp_Pnt(0.5, 0, 0), gp::DX()));
  return BRepBuilderAPI_Transform(shape, mirror, true).Shape();
}

struct RoundTrip {
  const char* name;
  std::function<TopoDS_Shape()> make;
};

class WrittenSolids : public testing::TestWithParam<RoundTrip> {};

// What we write reads back, in each form, as the solid it was: the reals
// go out with every digit, so the volume stays within 1e-9.
TEST_P(WrittenSolids, ReadBackWithTheirVolume) {
  const TopoDS_Shape shape = GetParam().make();
  const OwnedBody body(Create::bodyFromShape(shape));
  ASSERT_NE(body, nullptr);
  const double volume = volumeOf(shape);
  ASSERT_GT(std::fabs(volume), 0.0);
  for (const char* release : {"AC1015", "AC1032"}) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    ASSERT_TRUE(writeBody(body.get(), release, bytes, &reason)) << release << ": " << reason;
    const ReadOutcome read = readBody(bytes);
    ASSERT_NE(read.body, nullptr) << release << ": " << read.note;
    EXPECT_NEAR(volumeOf(*shapeOf(read.body.get())), volume, 1e-9 * std::fabs(volume)) << release;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SaveStreamForms, WrittenSolids,
    testing::Values(
        RoundTrip{.name = "Box", .make = box},
        RoundTrip{.name = "Cylinder", .make = [] { return BRepPrimAPI_MakeCylinder(1.5, 2.0).Shape(); }},
        RoundTrip{.name = "Cone", .make = [] { return BRepPrimAPI_MakeCone(2.0, 0.0, 3.0).Shape(); }},
        RoundTrip{.name = "Frustum", .make = [] { return BRepPrimAPI_MakeCone(2.0, 0.5, 3.0).Shape(); }},
        RoundTrip{.name = "Sphere", .make = [] { return BRepPrimAPI_MakeSphere(gp_Pnt(1, 1, 1), 2.0).Shape(); }},
        RoundTrip{.name = "Torus", .make = [] { return BRepPrimAPI_MakeTorus(3.0, 1.0).Shape(); }},
        RoundTrip{.name = "EllipticalCylinder", .make = ellipticalCylinder},
        // Left-handed frames: the records keep right-handed ones and turn the faces.
        RoundTrip{.name = "MirroredCylinder",
                  .make = [] { return mirrored(BRepPrimAPI_MakeCylinder(1.5, 2.0).Shape()); }},
        RoundTrip{.name = "MirroredFrustum",
                  .make = [] { return mirrored(BRepPrimAPI_MakeCone(2.0, 0.5, 3.0).Shape()); }},
        RoundTrip{.name = "MirroredTorus", .make = [] { return mirrored(BRepPrimAPI_MakeTorus(3.0, 1.0).Shape()); }},
        RoundTrip{
            .name = "SplineSphere",
            .make =
                [] {
                  return BRepBuilderAPI_NurbsConvert(BRepPrimAPI_MakeSphere(gp_Pnt(1, 1, 1), 2.0).Shape()).Shape();
                }}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// A sheet with a hole: the outer loop goes first and the hole's loop
// after it, double-sided faces bound no solid, and the area comes back.
TEST(SaveStreamForms, SheetsKeepTheirHolesAndSides) {
  const TopoDS_Wire outer =
      BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(4, 0, 0), gp_Pnt(4, 3, 0), gp_Pnt(0, 3, 0), true).Wire();
  const Handle(Geom_Circle) circle = new Geom_Circle(gp_Ax2(gp_Pnt(2, 1.5, 0), gp::DZ()), 1.0);
  const TopoDS_Wire hole =
      TopoDS::Wire(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire().Reversed());
  BRepBuilderAPI_MakeFace face(outer, true);
  face.Add(hole);
  const OwnedBody body(Create::bodyFromShape(face.Face()));
  ASSERT_NE(body, nullptr);
  for (const char* release : {"AC1015", "AC1032"}) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    ASSERT_TRUE(writeBody(body.get(), release, bytes, &reason)) << reason;
    const Document document = parsedStream(bytes);
    const auto face = std::find_if(document.records.begin(), document.records.end(),
                                   [](const Record& record) { return record.type == "face"; });
    ASSERT_NE(face, document.records.end());
    Fields fields(*face);
    std::int32_t next = 0, loop = 0, shell = 0, subshell = 0, surface = 0;
    bool reversed = true, doubleSided = false, inside = true;
    ASSERT_TRUE(fields.pointer(next) && fields.pointer(loop) && fields.pointer(shell) && fields.pointer(subshell) &&
                fields.pointer(surface) && fields.logical("forward", "reversed", reversed) &&
                fields.logical("single", "double", doubleSided) && fields.logical("out", "in", inside));
    EXPECT_TRUE(doubleSided);
    EXPECT_FALSE(inside);
    // The outer loop's coedges are the four straight sides.
    const Record& first = document.records[static_cast<std::size_t>(loop)];
    Fields loopFields(first);
    std::int32_t secondLoop = -1, coedge = -1;
    ASSERT_TRUE(loopFields.pointer(secondLoop) && loopFields.pointer(coedge));
    ASSERT_GE(secondLoop, 0);
    int sides = 0;
    for (std::int32_t at = coedge; sides < 10;) {
      ++sides;
      Fields coedgeFields(document.records[static_cast<std::size_t>(at)]);
      if (!coedgeFields.pointer(at) || at == coedge) break;
    }
    EXPECT_EQ(sides, 4) << release;

    const ReadOutcome read = readBody(bytes);
    ASSERT_NE(read.body, nullptr) << read.note;
    GProp_GProps properties;
    BRepGProp::SurfaceProperties(*shapeOf(read.body.get()), properties, 1e-12);
    EXPECT_NEAR(properties.Mass(), 12.0 - M_PI, 1e-9) << release;
  }
}

// A body may be empty (a solid whose every face was taken away): it is
// written as a body record without lumps, so a drawing holding one still
// saves, in both forms.
TEST(SaveStreamForms, WritesAnEmptyBodyAsABodyWithoutLumps) {
  TopoDS_Compound nothing;
  BRep_Builder().MakeCompound(nothing);
  const OwnedBody empty(Create::bodyFromShape(nothing));
  ASSERT_NE(empty, nullptr);
  for (const char* release : {"AC1015", "AC1032"}) {
    SCOPED_TRACE(release);
    std::vector<std::uint8_t> bytes;
    std::string reason;
    ASSERT_TRUE(writeBody(empty.get(), release, bytes, &reason)) << reason;
    Document document;
    ASSERT_TRUE(formForRelease(release) == Form::kText
                    ? parseText(std::string(bytes.begin(), bytes.end()), document, reason)
                    : parseBinary(bytes, document, reason))
        << reason;
    std::vector<std::string> types;
    for (const Record& record : document.records) types.push_back(record.type);
    EXPECT_EQ(std::count(types.begin(), types.end(), "body"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "lump"), 0);
  }
}

TEST(SaveStreamForms, WritesNothingButABody) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  std::string reason;
  EXPECT_FALSE(writeBody(nullptr, "AC1015", bytes, &reason));
  EXPECT_NE(reason.find("only a body"), std::string::npos) << reason;
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  const OwnedBody wire(Create::bodyFromShape(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0)).Edge()));
  ASSERT_NE(wire, nullptr);
  EXPECT_FALSE(writeBody(wire.get(), "AC1015", bytes, &reason));
  EXPECT_NE(reason.find("no faces"), std::string::npos) << reason;
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace KvModeler::SaveFile
