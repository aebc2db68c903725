// The records against a second implementation of the file layout: the Python
// writer and reader of the tests folder, which shares no code with the bridge.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "record_reading.h"
#include "record_stream.h"
#include "records.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"

namespace dwgbridge {
namespace {

using Encoding = rapidjson::UTF16<char16_t>;
using Json = rapidjson::GenericDocument<Encoding>;
using JsonValue = rapidjson::GenericValue<Encoding>;
using Allocator = Json::AllocatorType;

const char* const kPython = "/usr/bin/python3";

struct TypeName {
  std::uint32_t code;
  const char16_t* name;
};
const TypeName kTypeNames[] = {
    {kPolylineRecord, u"Polyline"}, {kShellRecord, u"Shell"},   {kEllipticalArcRecord, u"EllipticalArc"},
    {kTextRecord, u"Text"},         {kColourRecord, u"Colour"}, {kCircularArcRecord, u"CircularArc"},
    {kLayerRecord, u"Layer"},       {kFontRecord, u"Font"},     {kSplineRecord, u"Spline"},
    {kShell2Record, u"Shell2"},     {kCadNodeRecord, u"CadNode"}, {kPageRecord, u"Page"},
    {kUcsRecord, u"UCS"},
};

// A record as the Python tool spells it, built from the C++ record.
class RecordJson {
 public:
  explicit RecordJson(Allocator& allocator) : a_(allocator) {}

  JsonValue of(const Entity_Base& record) {
    JsonValue json(rapidjson::kObjectType);
    for (const TypeName& type : kTypeNames) {
      if (type.code == record.typeCode) add(json, u"type", JsonValue(rapidjson::StringRef(type.name)));
    }
    add(json, u"typeCode", JsonValue(record.typeCode));
    add(json, u"payloadSize", JsonValue(std::uint64_t{record.payloadSize}));
    add(json, u"header", header(record));
    payload(json, record);
    return json;
  }

 private:
  JsonValue header(const Entity_Base& record) {
    JsonValue json(rapidjson::kObjectType);
    add(json, u"layerHandle", JsonValue(record.layerHandle));
    add(json, u"trueColour", JsonValue(record.trueColour));
    add(json, u"lineWeight", JsonValue(record.lineWeight));
    add(json, u"linetype", text(record.linetype));
    add(json, u"colourIndex", JsonValue(record.colourIndex));
    add(json, u"layerName", text(record.layerName));
    add(json, u"pageIndex", JsonValue(record.pageIndex));
    return json;
  }

  void payload(JsonValue& json, const Entity_Base& record) {
    if (auto r = dynamic_cast<const Entity_Polyline*>(&record)) {
      add(json, u"points", points(r->points));
      add(json, u"closed", JsonValue(r->closed));
    } else if (auto r = dynamic_cast<const Entity_Shell*>(&record)) {
      JsonValue facets(rapidjson::kArrayType);
      for (const auto& facet : r->facets) {
        JsonValue f(rapidjson::kObjectType);
        add(f, u"points", points({facet.points, facet.points + 4}));
        add(f, u"valid", JsonValue(unsigned{facet.validPoints}));
        facets.PushBack(f, a_);
      }
      add(json, u"facets", std::move(facets));
    } else if (auto r = dynamic_cast<const Entity_Elliptical_Arc*>(&record)) {
      add(json, u"centreX", JsonValue(r->centreX));
      add(json, u"centreY", JsonValue(r->centreY));
      add(json, u"radius1", JsonValue(r->radius1));
      add(json, u"radius2", JsonValue(r->radius2));
      add(json, u"startAngle", JsonValue(r->startAngle));
      add(json, u"endAngle", JsonValue(r->endAngle));
      add(json, u"axisAngle", JsonValue(r->axisAngle));
    } else if (auto r = dynamic_cast<const Entity_Text*>(&record)) {
      add(json, u"position", point(r->position));
      add(json, u"text", text(r->text));
      add(json, u"heightInt", JsonValue(r->roundedHeight));
      add(json, u"rotation", JsonValue(r->rotation));
      add(json, u"hAlign", JsonValue(r->horizontalAlignment));
      add(json, u"reserved", JsonValue(r->reserved));
      add(json, u"height", JsonValue(r->height));
      add(json, u"vAlign", JsonValue(r->verticalAlignment));
      add(json, u"factor", JsonValue(r->factor));
    } else if (auto r = dynamic_cast<const Entity_Colour*>(&record)) {
      add(json, u"colour", JsonValue(r->colour));
    } else if (auto r = dynamic_cast<const Entity_Circular_Arc*>(&record)) {
      add(json, u"centre", point(r->centre));
      add(json, u"start", point(r->start));
      add(json, u"middle", point(r->middle));
      add(json, u"end", point(r->end));
      add(json, u"flag", JsonValue(r->flag));
    } else if (auto r = dynamic_cast<const Entity_Layer*>(&record)) {
      add(json, u"name", text(r->name));
      add(json, u"handle", JsonValue(r->handle));
    } else if (auto r = dynamic_cast<const Entity_Font*>(&record)) {
      add(json, u"name", text(r->name));
      static const char16_t digits[] = u"0123456789abcdef";
      std::u16string hex;
      for (std::uint8_t byte : r->data) hex += {digits[byte >> 4], digits[byte & 15]};
      add(json, u"dataHex", text(hex));
    } else if (auto r = dynamic_cast<const Entity_Spline*>(&record)) {
      add(json, u"degree", JsonValue(r->degree));
      add(json, u"rational", JsonValue(r->rational));
      add(json, u"closed", JsonValue(r->closed));
      add(json, u"periodic", JsonValue(r->periodic));
      add(json, u"controlPoints", points(r->controlPoints));
      add(json, u"knots", numbers(r->knots));
      add(json, u"weights", numbers(r->weights));
      add(json, u"controlTolerance", JsonValue(r->controlTolerance));
      add(json, u"knotTolerance", JsonValue(r->knotTolerance));
      add(json, u"invalid", JsonValue(r->invalid));
    } else if (auto r = dynamic_cast<const Entity_Shell_2*>(&record)) {
      add(json, u"points", points(r->points));
      add(json, u"faces", numbers(r->faces));
      add(json, u"visibility", numbers(r->visibility));
      add(json, u"values", numbers(r->values));
      JsonValue children(rapidjson::kArrayType);
      for (const Entity_Shell_2& child : r->children) children.PushBack(of(child), a_);
      add(json, u"children", std::move(children));
    } else if (auto r = dynamic_cast<const Entity_CadNode*>(&record)) {
      add(json, u"origin", point(r->origin));
      add(json, u"dir1", point(r->firstDirection));
      add(json, u"normal", point(r->normal));
      add(json, u"dir2", point(r->secondDirection));
      add(json, u"width", JsonValue(r->width));
      add(json, u"depth", JsonValue(r->depth));
      add(json, u"shape", JsonValue(r->shape));
    } else if (auto r = dynamic_cast<const Entity_Page*>(&record)) {
      add(json, u"name", text(r->name));
      add(json, u"scale1", JsonValue(double{r->scale1}));
      add(json, u"scale2", JsonValue(double{r->scale2}));
    } else if (auto r = dynamic_cast<const Entity_UCS*>(&record)) {
      JsonValue matrix(rapidjson::kArrayType);
      for (const auto& row : r->matrix) {
        for (double value : row) matrix.PushBack(value, a_);
      }
      add(json, u"matrix", std::move(matrix));
    }
  }

  void add(JsonValue& object, const char16_t* key, JsonValue value) {
    object.AddMember(JsonValue(rapidjson::StringRef(key)), value, a_);
  }
  JsonValue text(const std::u16string& text) {
    return JsonValue(text.data(), static_cast<rapidjson::SizeType>(text.size()), a_);
  }
  JsonValue point(const KvGePoint3d& p) {
    JsonValue json(rapidjson::kArrayType);
    json.PushBack(p.x, a_).PushBack(p.y, a_).PushBack(p.z, a_);
    return json;
  }
  JsonValue points(const std::vector<KvGePoint3d>& ps) {
    JsonValue json(rapidjson::kArrayType);
    for (const KvGePoint3d& p : ps) json.PushBack(point(p), a_);
    return json;
  }
  template <class T> JsonValue numbers(const std::vector<T>& values) {
    JsonValue json(rapidjson::kArrayType);
    for (T value : values) json.PushBack(value, a_);
    return json;
  }

  Allocator& a_;
};

std::string narrow(std::u16string_view key) { return std::string(key.begin(), key.end()); }

// Every member of `expected` is in `actual` with the same value; arrays match
// element by element.
testing::AssertionResult containsAll(const JsonValue& expected, const JsonValue& actual,
                                     const std::string& path = "") {
  if (expected.IsObject()) {
    if (!actual.IsObject()) return testing::AssertionFailure() << path << " is not an object";
    for (const auto& member : expected.GetObject()) {
      const std::string key = path + "." + narrow(member.name.GetString());
      const auto found = actual.FindMember(member.name);
      if (found == actual.MemberEnd()) return testing::AssertionFailure() << key << " is missing";
      if (auto result = containsAll(member.value, found->value, key); !result) return result;
    }
    return testing::AssertionSuccess();
  }
  if (expected.IsArray()) {
    if (!actual.IsArray() || actual.Size() != expected.Size()) {
      return testing::AssertionFailure() << path << " differs in length";
    }
    for (rapidjson::SizeType i = 0; i < expected.Size(); ++i) {
      if (auto result = containsAll(expected[i], actual[i], path + "[" + std::to_string(i) + "]"); !result) {
        return result;
      }
    }
    return testing::AssertionSuccess();
  }
  if (expected == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path << " differs";
}

std::string serialise(const JsonValue& json) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, Encoding, rapidjson::UTF8<>> writer(buffer);
  json.Accept(writer);
  return buffer.GetString();
}

// Reads the Python tool's answer; asserts on a refusal.
void pythonRead(const std::filesystem::path& file, Json& json) {
  const auto run = testkit::RunProgram(kPython, {"python3", NORVANE_RECORDS_PY, "read", file.string()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  json.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag, rapidjson::UTF8<>>(
      run.out.c_str());
  ASSERT_FALSE(json.HasParseError()) << run.out;
  ASSERT_TRUE(json.IsArray());
}

void pythonWrite(const testkit::TempDir& dir, const std::string& records, const std::filesystem::path& file) {
  const auto input = dir.WriteFile("records.json", records);
  const auto run =
      testkit::RunProgram(kPython, {"python3", NORVANE_RECORDS_PY, "write", file.string(), input.string()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

std::vector<std::unique_ptr<Entity_Base>> recordsOfEveryType() {
  std::vector<std::unique_ptr<Entity_Base>> records;
  {
    auto r = std::make_unique<Entity_Polyline>();
    r->layerHandle = 0x7fffffff;
    r->trueColour = 0x12345600;
    r->lineWeight = -3;
    r->linetype = u"Tiret \u00e9";
    r->colourIndex = 0;
    r->layerName = u"\u5c42 \U0001d11e";
    r->pageIndex = 3;
    r->points = {{0.1, -0.2, 1e-300}, {1e30, -7, 0.5}, {0.1, -0.2, 1e-300}};
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Shell>();
    Entity_Shell::Facet triangle;
    triangle.points[0] = {0, 0, 0};
    triangle.points[1] = {1, 0, 0};
    triangle.points[2] = {0, 1, 0};
    triangle.points[3] = {0, 1, 0};
    Entity_Shell::Facet quad = triangle;
    quad.points[3] = {1, 1, 2};
    quad.validPoints = 4;
    r->facets = {triangle, quad};
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Elliptical_Arc>();
    r->centreX = -1.5;
    r->centreY = 2.25;
    r->radius1 = 4;
    r->radius2 = 3;
    r->startAngle = 10;
    r->endAngle = 350;
    r->axisAngle = 0.7853981633974483;
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Text>();
    r->position = {10, 20, 0};
    r->text = u"Ma\u00dfe \u2013 \U0001f4d0 \"quoted\"\\";
    r->roundedHeight = 3;
    r->rotation = -90;
    r->horizontalAlignment = 0;
    r->height = 3.5;
    r->verticalAlignment = 1;
    records.push_back(std::move(r));
  }
  records.push_back(std::make_unique<Entity_Text>());
  {
    auto r = std::make_unique<Entity_Colour>();
    r->colour = 0xff000000;
    r->colourIndex = 1;
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Circular_Arc>();
    r->centre = {0, 0, 0};
    r->start = {1, 0, 0};
    r->middle = {0, 1, 0};
    r->end = {-1, 0, 0};
    r->flag = 0;
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Layer>();
    r->name = u"Walls \u00c4";
    r->handle = 0xdeadbeef;
    r->trueColour = 0x00ff0000;
    r->linetype = u"CONTINUOUS";
    r->lineWeight = 50;
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Font>();
    r->name = u"Arial";
    r->data = {0x00, 0xff, 0x10};
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Spline>();
    r->degree = 2;
    r->periodic = 1;
    r->closed = 1;
    r->controlPoints = {{0, 0, 0}, {1, 2, 0}, {3, 0, 0}};
    r->knots = {0, 0, 0, 1, 1, 1};
    r->weights = {1, 0.7071067811865476, 1};
    r->controlTolerance = 1e-10;
    r->knotTolerance = 1e-12;
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Shell_2>();
    r->layerName = u"Mesh";
    r->points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    r->faces = {4, 0, 1, 2, 3};
    r->visibility = {0, 1, 1, 0, 1};
    r->values = {0, 65535};
    Entity_Shell_2 child;
    child.layerName = u"Child";
    child.points = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    child.faces = {3, 0, 1, 2};
    child.visibility = {0, 1, 1, 1};
    Entity_Shell_2 grandchild;
    grandchild.points = {{9, 9, 9}};
    child.children = {grandchild};
    r->children = {child, Entity_Shell_2{}};
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_CadNode>();
    r->origin = {100, 200, 300};
    r->firstDirection = {1, 0, 0};
    r->normal = {0, 0, 1};
    r->secondDirection = {0, 1, 0};
    r->width = 12.5;
    r->depth = 8;
    r->shape = 3;
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_Page>();
    r->name = u"Layout \u00fc";
    r->scale1 = 0.25f;
    r->pageIndex = 1;
    records.push_back(std::move(r));
  }
  {
    auto r = std::make_unique<Entity_UCS>();
    double value = 0.5;
    for (auto& row : r->matrix) {
      for (double& v : row) v = value++;
    }
    records.push_back(std::move(r));
  }
  return records;
}

TEST(ExchangeRecordsAgainstPython, PythonReadsWhatTheBridgeWrites) {
  testkit::TempDir dir;
  auto records = recordsOfEveryType();
  const auto file = dir.path() / "bridge.tmp";
  {
    RecordStream stream;
    ASSERT_TRUE(stream.openForWriting(file));
    for (auto& record : records) ASSERT_EQ(record->write(stream), 1);
    ASSERT_TRUE(stream.close());
  }
  Json read;
  pythonRead(file, read);
  ASSERT_EQ(read.Size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    Json expected;
    EXPECT_TRUE(containsAll(RecordJson(expected.GetAllocator()).of(*records[i]), read[static_cast<rapidjson::SizeType>(i)]));
  }
}

TEST(ExchangeRecordsAgainstPython, TheBridgeReadsWhatPythonWritesAndBothWriteTheSameBytes) {
  testkit::TempDir dir;
  auto records = recordsOfEveryType();
  const auto bridgeFile = dir.path() / "bridge.tmp";
  {
    RecordStream stream;
    ASSERT_TRUE(stream.openForWriting(bridgeFile));
    for (auto& record : records) ASSERT_EQ(record->write(stream), 1);
    ASSERT_TRUE(stream.close());
  }
  Json input(rapidjson::kArrayType);
  for (const auto& record : records) input.PushBack(RecordJson(input.GetAllocator()).of(*record), input.GetAllocator());
  const auto pythonFile = dir.path() / "python.tmp";
  pythonWrite(dir, serialise(input), pythonFile);
  EXPECT_EQ(testkit::ReadFile(pythonFile), testkit::ReadFile(bridgeFile));

  const auto read = readRecords(pythonFile);
  ASSERT_EQ(read.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].answer, 1);
    EXPECT_EQ(typeid(*read[i].record), typeid(*records[i]));
    Json json;
    RecordJson builder(json.GetAllocator());
    EXPECT_TRUE(containsAll(builder.of(*records[i]), builder.of(*read[i].record)));
  }
}

Json parsed(const char* text) {
  Json json;
  json.Parse<rapidjson::kParseFullPrecisionFlag, rapidjson::UTF8<>>(text);
  EXPECT_FALSE(json.HasParseError()) << text;
  return json;
}

// Both readers apply the same rules to files that stretch them, and both read
// what the rules say: a test of agreement alone would pass on a shared
// misreading.
TEST(ExchangeRecordsAgainstPython, BothReadersAgreeOnOddRecords) {
  struct Case {
    const char* name;
    const char* json;
    const char* expected;  // members of the first record both readers must answer
  };
  const Case cases[] = {
      {"extra payload bytes", R"({"type":"Colour","colour":5,"extraPayloadHex":"aabbccdd"})", R"({"colour":5})"},
      {"a text cut inside its position", R"({"type":"Text","text":"abc","position":[1,2,3],"truncatePayloadTo":20})",
       R"({"position":[0,0,0],"text":"","heightInt":0,"height":1.0})"},
      {"a text cut inside its characters", R"({"type":"Text","text":"abcdef","heightInt":4,"truncatePayloadTo":50})",
       R"({"text":"","heightInt":4,"height":1.0,"vAlign":-1,"factor":1.0})"},
      {"a text cut inside its terminator", R"({"type":"Layer","name":"ab","handle":7,"truncatePayloadTo":9})",
       R"({"name":"","handle":0})"},
      {"a header that stops after the colour index",
       R"({"type":"Colour","colour":9,"header":{"colourIndex":3,"layerHandle":8,"layerName":"X","pageIndex":4},"headerSizeOverride":34})",
       R"({"colour":9,"header":{"colourIndex":3,"layerHandle":8,"layerName":"","pageIndex":0}})"},
      {"a header that stops after the true colour",
       R"({"type":"Layer","name":"n","header":{"trueColour":255,"lineWeight":9,"colourIndex":3},"headerSizeOverride":20})",
       R"({"name":"n","header":{"trueColour":255,"lineWeight":0,"colourIndex":256}})"},
      {"a spline without weights", R"({"type":"Spline","degree":2,"controlPoints":[[0,0,0]],"knots":[0,1]})",
       R"({"degree":2,"knots":[0,1],"weights":[],"invalid":1})"},
      {"spline knots cut by the payload",
       R"({"type":"Spline","degree":3,"controlPoints":[[1,1,1]],"knots":[0,0,1,1],"weights":[1],"knotTolerance":5,"truncatePayloadTo":60})",
       R"({"degree":3,"controlPoints":[[1,1,1]],"knots":[],"weights":[],"knotTolerance":0,"invalid":1})"},
      {"points cut by the payload", R"({"type":"Polyline","points":[[1,2,3],[4,5,6]],"closed":1,"truncatePayloadTo":40})",
       R"({"points":[],"closed":0})"},
      {"a point count of 1000000", R"({"typeCode":2,"payloadHex":"40420f0001000000000000000000f03f"})",
       R"({"points":[],"closed":1})"},
      {"a point count of 999999 with one point",
       R"({"typeCode":2,"payloadHex":"3f420f00000000000000f03f0000000000000040000000000000084001000000"})",
       R"({"points":[],"closed":0})"},
      {"shell 2 lists cut by the payload",
       R"({"type":"Shell2","points":[[1,2,3]],"faces":[4,0,1,2,3],"visibility":[1,1,1,1,1],"truncatePayloadTo":40})",
       R"({"points":[[1,2,3]],"faces":[],"visibility":[],"values":[],"children":[]})"},
      {"a shell facet cut by the payload",
       R"({"type":"Shell","facets":[{"points":[[0,0,0],[1,0,0],[1,1,0],[0,1,0]],"valid":4}],"truncatePayloadTo":100})",
       R"({"facets":[]})"},
      {"a layer name cut by the payload", R"({"type":"Layer","name":"long layer name","truncatePayloadTo":12})",
       R"({"name":"","handle":0})"},
      {"font data larger than a count", R"({"typeCode":1024,"payloadHex":"000000000000ffffffffffffffff0102"})",
       R"({"name":"","dataHex":""})"},
      {"font data cut by the payload", R"({"type":"Font","name":"F","dataHex":"010203","truncatePayloadTo":18})",
       R"({"name":"F","dataHex":""})"},
      {"a page without scales", R"({"type":"Page","name":"P","scale1":0.5,"truncatePayloadTo":10})",
       R"({"name":"P","scale1":1.0,"scale2":1.0})"},
      {"a user coordinate system cut after three values",
       R"({"type":"UCS","matrix":[2,3,4,5,6,7,8,9,1,2,3,4,5,6,7,8],"truncatePayloadTo":28})",
       R"({"matrix":[2,3,4,0,0,1,0,0,0,0,1,0,0,0,0,1]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const auto file = dir.path() / "odd.tmp";
    pythonWrite(dir, std::string("[") + c.json + R"(, {"type":"Colour","colour":1234}])", file);
    Json python;
    pythonRead(file, python);
    const auto read = readRecords(file);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(python.Size(), 2u);
    EXPECT_EQ(read[0].answer, 1);
    Json json;
    RecordJson builder(json.GetAllocator());
    const JsonValue bridge = builder.of(*read[0].record);
    const Json expected = parsed(c.expected);
    EXPECT_TRUE(containsAll(expected, bridge)) << "bridge: " << serialise(bridge);
    EXPECT_TRUE(containsAll(expected, python[0])) << "python: " << serialise(python[0]);
    EXPECT_TRUE(containsAll(bridge, python[0]));
    EXPECT_TRUE(containsAll(parsed(R"({"colour":1234})"), builder.of(*read[1].record)));
    EXPECT_TRUE(containsAll(builder.of(*read[1].record), python[1]));
  }
}

// A child's header shorter than any writer makes is refused by both readers;
// the smallest one a writer makes is read.
TEST(ExchangeRecordsAgainstPython, BothReadersRefuseChildrenWithHeadersShorterThanAnyWriterMakes) {
  struct Case {
    int headerSize;
    bool refused;
  };
  const Case cases[] = {{8, true}, {43, true}, {44, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerSize);
    testkit::TempDir dir;
    const auto file = dir.path() / "children.tmp";
    pythonWrite(dir,
                R"([{"type":"Shell2","children":[{"points":[[1,2,3]],"headerSizeOverride":)" +
                    std::to_string(c.headerSize) + R"(}]}, {"type":"Colour","colour":88}])",
                file);

    const auto run = testkit::RunProgram(kPython, {"python3", NORVANE_RECORDS_PY, "read", file.string()});
    EXPECT_EQ(run.exit_status, c.refused ? 1 : 0) << run.err;
    EXPECT_EQ(run.err.find("shorter than") != std::string::npos, c.refused) << run.err;

    const auto read = readRecords(file);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].answer, c.refused ? 0 : 1);
    EXPECT_EQ(dynamic_cast<const Entity_Shell_2&>(*read[0].record).children.size(), c.refused ? 0u : 1u);
    EXPECT_EQ(dynamic_cast<const Entity_Colour&>(*read[1].record).colour, 88u);
  }
}

TEST(ExchangeRecordsAgainstPython, BothReadersRefuseShellsNestedTooDeep) {
  testkit::TempDir dir;
  std::string nested = R"({"points":[[0,0,0]]})";
  for (int level = 0; level < Entity_Shell_2::kMaxNesting + 1; ++level) {
    nested = R"({"points":[[1,1,1]],"children":[)" + nested + "]}";
  }
  const auto file = dir.path() / "deep.tmp";
  pythonWrite(dir, R"([{"type":"Shell2",)" + nested.substr(1) + R"(, {"type":"Colour","colour":77}])", file);

  const auto run = testkit::RunProgram(kPython, {"python3", NORVANE_RECORDS_PY, "read", file.string()});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("nested deeper"), std::string::npos) << run.err;

  const auto read = readRecords(file);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].answer, 0);
  EXPECT_EQ(dynamic_cast<const Entity_Colour&>(*read[1].record).colour, 77u);
}

}  // namespace
}  // namespace dwgbridge
