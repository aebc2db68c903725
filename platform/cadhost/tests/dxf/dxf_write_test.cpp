// Drawings built in code, saved in each release and judged three ways: the
// groups in the file text, an outside reader's audit, and reading the file
// back into a database. Also how single records read groups a file gives.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cadhost/cadhost.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_internal.h"
#include "dxf/dxf_filers.h"
#include "dxf/dxf_group_writer.h"
#include "support/dxf_audit_support.h"
#include "support/dxf_record_support.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace {

using kvdbtest::audit;

constexpr double kPi = std::numbers::pi;
// Angles are turned from radians to degrees for the file and back when read, which can change the
// last digits. The same slack serves for values in degrees and in radians.
constexpr double kAngleTolerance = 1e-9;

std::string utf8(const KvString& text) { return kvStringToUtf8(text); }
double radians(double degrees) { return degrees * kPi / 180.0; }
// The same angle within one turn, so that 370° and 10° compare equal.
double oneTurn(double radians) {
  // fmod keeps the sign of its first argument, so a negative angle needs a turn added: -10° gives
  // -10° here and 350° on the next line.
  double angle = std::fmod(radians, 2.0 * kPi);
  return angle < 0.0 ? angle + 2.0 * kPi : angle;
}
// Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass as
// below 0x80 without the cast.
bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// Handles are compared as text in these tests, since that is the form in which the file and the
// outside reader give them.
std::string handleText(KvDbObjectId id) { return utf8(id.handle().text()); }

// Groups that some releases leave out.
struct Release {
  KvDb::KvDbDwgVersion version;
  // Also names the saved file, AC1015.dxf for instance, so each release has its own file in a
  // test's folder.
  const char* acadver;
  bool trueColour;           // 420
  bool blockRecordSettings;  // BLOCK_RECORD 70, 280, 281
  bool shadePlot;            // plot settings 76, 77, 78
};

// Ordered from oldest to newest. AC1018 is the reason for separate flags: it has true colours and
// the shade plot groups but not yet the block record settings. The first entry, which has none of
// the three, is also used by itself for the added block further down.
constexpr Release kReleases[] = {
    {KvDb::kDwg2000, "AC1015", false, false, false}, {KvDb::kDwg2004, "AC1018", true, false, true},
    {KvDb::kDwg2007, "AC1021", true, true, true},    {KvDb::kDwg2010, "AC1024", true, true, true},
    {KvDb::kDwg2013, "AC1027", true, true, true},    {KvDb::kDwg2018, "AC1032", true, true, true},
};

// ---- the drawing

struct LayerCase {
  const KvChar* name;
  std::uint16_t colourIndex;  // 0: the true colour below
  // Laid out as 0xRRGGBB: 0x0AC81E is red 10, green 200, blue 30. Read only when colourIndex is 0.
  std::uint32_t rgb;
  bool off;
  bool frozen;
  bool locked;
};

// The palette number a layer is filed with: its own, or the nearest to its true colour.
int layerColourNumber(const LayerCase& c) {
  // Uses the host's own palette search, so the tests show that the file carries the number this
  // search gives, not that it is the best match.
  return c.colourIndex != 0 ? c.colourIndex : kvcmNearestPaletteIndex(c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF);
}

// Entities are put on Walls and Doors by name, so those two must stay. Doors is the row with a
// true colour. The last two rows show the state groups: switched off turns colour 5 into -5, and
// frozen with locked gives the flags 1 | 4 = 5.
constexpr LayerCase kLayers[] = {
    {u"Walls", 1, 0, false, false, false},
    {u"Doors", 0, 0x0AC81E, false, false, false},
    {u"Switched off", 5, 0, true, false, false},
    {u"Frozen and locked", 3, 0, false, true, true},
};

struct TextCase {
  const KvChar* text;
  KvDb::TextHorzMode horizontal;
  KvDb::TextVertMode vertical;
};

// The ids in Drawing::texts are stored in this order, so index i joins a row to its entity.
// Between them the rows cover left, centre, right, middle, aligned and fit, and each of the four
// vertical modes. The last row is the one that is not ASCII and so depends on how a release
// encodes text.
constexpr TextCase kTexts[] = {
    {u"left on the base line", KvDb::kTextLeft, KvDb::kTextBase},
    {u"centre top", KvDb::kTextCenter, KvDb::kTextTop},
    {u"right middle", KvDb::kTextRight, KvDb::kTextVertMid},
    {u"left bottom", KvDb::kTextLeft, KvDb::kTextBottom},
    {u"middle", KvDb::kTextMid, KvDb::kTextBase},
    {u"aligned", KvDb::kTextAlign, KvDb::kTextBase},
    {u"fit", KvDb::kTextFit, KvDb::kTextBase},
    {u"Grüße, 寸法", KvDb::kTextCenter, KvDb::kTextBottom},
};

struct FaceCase {
  // Numbers count the mesh's vertices from 1 in the order they are appended; 0 marks a corner the
  // face does not use, so {1, 2, 3, 0} is a triangle.
  std::int16_t vertices[4];
  // Entry i belongs to the edge that starts at corner i and runs to the next used corner.
  bool visible[4];
};

// Two triangles of a square, the diagonal hidden in both.
const KvGePoint3d kMeshPoints[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, {0, 4, 1}};
// In the first face the third edge runs from vertex 3 back to 1, which is the diagonal. In the
// second face the first edge, from 1 to 3, is that same diagonal. The fourth flag belongs to an
// unused corner and never reaches the file.
constexpr FaceCase kFaces[] = {
    {{1, 2, 3, 0}, {true, true, false, true}},
    {{1, 3, 4, 0}, {false, true, true, true}},
};

// Each point has its own height, so the check of group 30 tells the vertices apart and notices a
// changed order.
const KvGePoint3d kPolylinePoints[] = {{0, 0, 0}, {10, 0, 2}, {10, 10, 4}};

// What the drawing holds, by handle, to find each object in the files.
struct Drawing {
  // Owns the objects that the ids below name, so the ids can be opened only while it lives.
  std::unique_ptr<KvDbDatabase> database;
  KvDbObjectId line, trueColourLine, circle, arc, wrappedArc, ellipse, polyline, mesh, paperCircle;
  std::vector<KvDbObjectId> texts;
  // Red 200, green 100, blue 50. Group 420 holds it as one decimal number, 13132850.
  std::uint32_t trueColour = 0xC86432;
};

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and so do not compile in a
// function that answers one. The same holds for append, buildDrawing and save: a failure there is
// recorded and the test goes on.
KvDbObjectId layerNamed(KvDbDatabase& database, const KvChar* name) {
  KvDbLayerTable* table = nullptr;
  EXPECT_EQ(database.getLayerTable(table, KvDb::kForRead), Kv::eOk);
  KvDbObjectId id;
  EXPECT_EQ(table->getIdAt(name, id), Kv::eOk);
  table->close();
  return id;
}

void addLayers(KvDbDatabase& database) {
  KvDbLayerTable* table = nullptr;
  // An ASSERT that fails here leaves this function only. buildDrawing then continues with whatever
  // layers were added.
  ASSERT_EQ(database.getLayerTable(table, KvDb::kForWrite), Kv::eOk);
  for (const LayerCase& c : kLayers) {
    auto* layer = new KvDbLayerTableRecord();
    ASSERT_EQ(layer->setName(c.name), Kv::eOk);
    KvCmColor colour;
    // Palette number 0 means by block, which no layer can have, so 0 is free to stand for "use
    // rgb".
    if (c.colourIndex != 0) {
      colour.setColorIndex(c.colourIndex);
    } else {
      colour.setRGB(c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF);
    }
    layer->setColor(colour);
    layer->setIsOff(c.off);
    layer->setIsFrozen(c.frozen);
    layer->setIsLocked(c.locked);
    // Once added, the layer belongs to the database. It is closed rather than deleted, and the
    // pointer is not used after that.
    ASSERT_EQ(table->add(layer), Kv::eOk);
    layer->close();
  }
  table->close();
}

// Appends an entity to a block and answers its id; the entity is closed.
KvDbObjectId append(KvDbBlockTableRecord* block, KvDbEntity* entity, const KvChar* layer = nullptr) {
  KvDbObjectId id;
  // The entity joins the block before its layer is set, so the name is looked up when the entity
  // already has a database. Without a layer argument the entity keeps the one it has by default.
  EXPECT_EQ(block->appendKvDbEntity(id, entity), Kv::eOk);
  if (layer != nullptr) {
    EXPECT_EQ(entity->setLayer(layer), Kv::eOk);
  }
  entity->close();
  return id;
}

void addModelSpaceEntities(Drawing& drawing, KvDbBlockTableRecord* model) {
  // Nothing but the layer is set, so this line can show which common groups a file leaves out at
  // their default values.
  drawing.line = append(model, new KvDbLine({0, 0, 0}, {10, 5, 0}), u"Walls");

  auto* trueColourLine = new KvDbLine({1, 1, 0}, {2, 3, 0});
  KvCmColor rgb;
  rgb.setRGB(drawing.trueColour >> 16, (drawing.trueColour >> 8) & 0xFF, drawing.trueColour & 0xFF);
  trueColourLine->setColor(rgb);
  drawing.trueColourLine = append(model, trueColourLine);

  auto* circle = new KvDbCircle({5, 5, 0}, KvGeVector3d::kZAxis, 2.0);
  // Colour, linetype scale and line weight each move one common group off its default: 62, 48 and
  // 370.
  circle->setColorIndex(3);
  circle->setLinetypeScale(2.0);
  circle->setLineWeight(KvDb::kLineWeight025);
  drawing.circle = append(model, circle, u"Doors");

  auto* arc = new KvDbArc();
  arc->setStartAngle(radians(30));
  arc->setEndAngle(radians(200));
  arc->setCenter({1, 2, 0});
  arc->setRadius(3.0);
  drawing.arc = append(model, arc, u"Walls");

  // As an arc through three points comes out: the end a turn past the start.
  auto* wrappedArc = new KvDbArc({-4, -4, 0}, 1.5, radians(350), radians(370));
  drawing.wrappedArc = append(model, wrappedArc);

  auto* ellipse = new KvDbEllipse();
  // A quarter of an ellipse. The major axis is 4 long and the ratio makes the minor one 2, so the
  // curve runs from (6, 3) at parameter 0 to (2, 5) at a quarter turn.
  EXPECT_EQ(ellipse->set({2, 3, 0}, KvGeVector3d::kZAxis, {4, 0, 0}, 0.5, 0.0, kPi / 2), Kv::eOk);
  drawing.ellipse = append(model, ellipse, u"Doors");

  double x = 0.0;
  for (const TextCase& c : kTexts) {
    auto* text = new KvDbText();
    text->setRotation(radians(15));
    text->setPosition({x, 20, 0});
    text->setHeight(2.5);
    text->setHorizontalMode(c.horizontal);
    text->setVerticalMode(c.vertical);
    // Set for every row, including the one placed left on the base line. That row must be filed
    // without the point, so giving it one makes the check mean something.
    text->setAlignmentPoint({x, 20, 0});
    text->setTextString(c.text);
    drawing.texts.push_back(append(model, text, u"Walls"));
    x += 30.0;
  }

  auto* polyline = new KvDb3dPolyline();
  // Not done through append, which closes the entity: the polyline has to stay open while its
  // vertices are added.
  EXPECT_EQ(model->appendKvDbEntity(drawing.polyline, polyline), Kv::eOk);
  // Set before the vertices are appended. They are given no layer themselves, yet the file is
  // expected to show them on Walls.
  EXPECT_EQ(polyline->setLayer(u"Walls"), Kv::eOk);
  for (const KvGePoint3d& p : kPolylinePoints) {
    auto* vertex = new KvDb3dPolylineVertex(p);
    EXPECT_EQ(polyline->appendVertex(vertex), Kv::eOk);
    vertex->close();
  }
  EXPECT_EQ(polyline->makeClosed(), Kv::eOk);
  polyline->close();

  auto* mesh = new KvDbPolyFaceMesh();
  EXPECT_EQ(model->appendKvDbEntity(drawing.mesh, mesh), Kv::eOk);
  for (const KvGePoint3d& p : kMeshPoints) {
    auto* vertex = new KvDbPolyFaceMeshVertex(p);
    EXPECT_EQ(mesh->appendVertex(vertex), Kv::eOk);
    vertex->close();
  }
  EXPECT_EQ(mesh->setLayer(u"Doors"), Kv::eOk);
  for (const FaceCase& f : kFaces) {
    auto* face = new KvDbFaceRecord();
    for (std::uint16_t i = 0; i < 4; ++i) {
      face->setVertexAt(i, f.vertices[i]);
      // Both states are set explicitly, so the result does not lean on what a new face record
      // starts with.
      if (f.visible[i]) {
        face->makeEdgeVisibleAt(i);
      } else {
        face->makeEdgeInvisibleAt(i);
      }
    }
    EXPECT_EQ(mesh->appendFaceRecord(face), Kv::eOk);
    face->close();
  }
  mesh->close();
}

Drawing buildDrawing() {
  Drawing drawing;
  // With true the new database already has its tables and its model and paper space, which the
  // code below opens without creating them. Databases that are to be filled from a file are made
  // with false.
  drawing.database = std::make_unique<KvDbDatabase>(true);
  KvDbDatabase& database = *drawing.database;
  addLayers(database);
  KvDbBlockTableRecord* model = nullptr;
  EXPECT_EQ(kvdbOpenObject(model, database.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  addModelSpaceEntities(drawing, model);
  model->close();
  KvDbBlockTableRecord* paper = nullptr;
  EXPECT_EQ(kvdbOpenObject(paper, database.paperSpaceId(), KvDb::kForWrite), Kv::eOk);
  drawing.paperCircle = append(paper, new KvDbCircle({100, 100, 0}, KvGeVector3d::kZAxis, 10.0), u"Walls");
  paper->close();
  return drawing;
}

// The tests save one and the same database release after release, so a save must leave the drawing
// as it was. If saving AC1015 swapped a true colour for its palette number, the checks of AC1018
// would fail.
std::filesystem::path save(KvDbDatabase& database, const testkit::TempDir& folder, const Release& release) {
  const std::filesystem::path path = folder.path() / (std::string(release.acadver) + ".dxf");
  const KvString name = kvStringFromUtf8(path.string());
  EXPECT_EQ(database.saveAs(name.text(), false, release.version), Kv::eOk) << utf8(database.lastFileMessage());
  return path;
}

// ---- the file text

struct Group {
  int code;
  std::string value;
};

// One record: its "0" group and every group up to the next.
struct Record {
  std::vector<Group> groups;

  // front() is valid because readRecords starts a record only at a group 0 and adds that group to
  // it at once.
  const std::string& type() const { return groups.front().value; }
  std::vector<std::string> values(int code) const {
    std::vector<std::string> found;
    for (const Group& g : groups)
      if (g.code == code) found.push_back(g.value);
    return found;
  }
  // Answers the first match in the whole record. Codes that repeat, such as 330 or 70 in a layout,
  // need values() or valueAfter() instead.
  std::optional<std::string> value(int code) const {
    for (const Group& g : groups)
      if (g.code == code) return g.value;
    return std::nullopt;
  }
  std::optional<int> integer(int code) const {
    auto text = value(code);
    // stoi skips blanks before the number. On a value that is no number it throws, which
    // GoogleTest reports as a failure of the test.
    return text ? std::optional<int>(std::stoi(*text)) : std::nullopt;
  }
  std::optional<double> real(int code) const {
    auto text = value(code);
    return text ? std::optional<double>(std::stod(*text)) : std::nullopt;
  }
  std::vector<std::string> markers() const { return values(100); }
  // The codes after the n-th subclass marker (counting from 1) up to the next.
  std::vector<int> codesInSubclass(std::size_t n) const {
    std::vector<int> codes;
    std::size_t seen = 0;
    for (const Group& g : groups) {
      if (g.code == 100) {
        // Groups before the first marker belong to number 0. In an arc, number 3 is what follows
        // AcDbArc, so {50, 51}. A number past the last marker gives an empty list, just like a
        // subclass without groups, so callers compare markers() as well.
        ++seen;
        continue;
      }
      if (seen == n) codes.push_back(g.code);
    }
    return codes;
  }
  // The first value of `code` after the subclass marker `marker`.
  std::optional<std::string> valueAfter(const std::string& marker, int code) const {
    bool inside = false;
    for (const Group& g : groups) {
      // Each marker decides anew whether the search is inside the wanted subclass, so a group of
      // the same code under another marker is passed over. A layout needs this for 70, which both
      // of its subclasses have.
      if (g.code == 100) inside = g.value == marker;
      if (inside && g.code == code) return g.value;
    }
    return std::nullopt;
  }
  // A DIMSTYLE record has its handle in group 105 instead of 5. The table head before such records
  // has the type TABLE and so still answers its 5. Records without a handle answer an empty
  // string.
  std::string handle() const { return value(type() == "DIMSTYLE" ? 105 : 5).value_or(""); }
};

std::vector<Record> readRecords(const std::filesystem::path& path) {
  std::istringstream in(testkit::ReadFile(path));
  std::vector<Record> records;
  std::string codeLine;
  std::string valueLine;
  // A file is pairs of lines, a code and then its value. An odd line at the end has no value and
  // is dropped.
  while (std::getline(in, codeLine) && std::getline(in, valueLine)) {
    // getline removes the line feed only. A carriage return left in place would make each
    // comparison with a plain string fail; on the code line it does no harm, as stoi stops before
    // it.
    if (!valueLine.empty() && valueLine.back() == '\r') valueLine.pop_back();
    const int code = std::stoi(codeLine);
    if (code == 0) records.emplace_back();
    // Groups that come before the first group 0 belong to no record and are left out.
    if (!records.empty()) records.back().groups.push_back({code, valueLine});
  }
  return records;
}

// On a miss this records a failure and answers 0, so the caller goes on with the file's first
// record. Further failures after that message follow from it.
std::size_t indexOfHandle(const std::vector<Record>& records, KvDbObjectId id) {
  const std::string handle = handleText(id);
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].handle() == handle) return i;
  ADD_FAILURE() << "no record has handle " << handle;
  return 0;
}

// The reference points into the vector, so the vector has to outlive it; the tests keep it in a
// local of the same loop pass.
const Record& recordOf(const std::vector<Record>& records, KvDbObjectId id) {
  return records[indexOfHandle(records, id)];
}

// A record without a group 2 holds an empty optional, which equals no name. A miss answers null
// without recording a failure, so callers assert on the pointer before using it.
const Record* recordNamed(const std::vector<Record>& records, const std::string& type, const std::string& name) {
  for (const Record& r : records)
    if (r.type() == type && r.value(2) == name) return &r;
  return nullptr;
}

// A layout's name is its first 1 group after the layout marker: the plot
// settings before it have a 1 group of their own.
const Record* layoutNamed(const std::vector<Record>& records, const std::string& name) {
  for (const Record& r : records)
    if (r.type() == "LAYOUT" && r.valueAfter("AcDbLayout", 1) == name) return &r;
  return nullptr;
}

bool contains(const std::vector<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

using Markers = std::vector<std::string>;

class DxfWrite : public ::testing::Test {
 protected:
  // Runs before each test, so the block that one test adds to its drawing is not seen by the
  // others.
  void SetUp() override { drawing_ = buildDrawing(); }
  Drawing drawing_;
  testkit::TempDir folder_;
};

TEST_F(DxfWrite, EntitiesCarryTheirSubclassMarkersAndCommonGroups) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const auto records = readRecords(save(*drawing_.database, folder_, release));

    const Record& line = recordOf(records, drawing_.line);
    EXPECT_EQ(line.type(), "LINE");
    EXPECT_EQ(line.markers(), (Markers{"AcDbEntity", "AcDbLine"}));
    EXPECT_EQ(line.value(8), "Walls");
    EXPECT_EQ(line.value(330), handleText(drawing_.database->modelSpaceId()));
    // By layer is the format's default: no colour, no linetype, not in paper space.
    for (int absent : {62, 6, 67, 420}) EXPECT_FALSE(line.value(absent)) << absent;

    const Record& trueColour = recordOf(records, drawing_.trueColourLine);
    const std::uint16_t nearest =
        kvcmNearestPaletteIndex(drawing_.trueColour >> 16, (drawing_.trueColour >> 8) & 0xFF, drawing_.trueColour & 0xFF);
    // A true colour is written beside the nearest palette number, not in place of it, so a release
    // without group 420 still has a colour to show.
    EXPECT_EQ(trueColour.integer(62), nearest);
    if (release.trueColour) {
      EXPECT_EQ(trueColour.integer(420), static_cast<int>(drawing_.trueColour));
    } else {
      EXPECT_FALSE(trueColour.value(420));
    }

    const Record& circle = recordOf(records, drawing_.circle);
    EXPECT_EQ(circle.markers(), (Markers{"AcDbEntity", "AcDbCircle"}));
    EXPECT_EQ(circle.integer(62), 3);
    EXPECT_EQ(circle.real(48), 2.0);
    EXPECT_EQ(circle.integer(370), KvDb::kLineWeight025);
    EXPECT_EQ(circle.real(40), 2.0);

    const Record& paper = recordOf(records, drawing_.paperCircle);
    EXPECT_EQ(paper.integer(67), 1);
    // The owner in 330 is the block record of paper space, while 67 says the same thing a second
    // time; model space entities leave 67 out.
    EXPECT_EQ(paper.value(330), handleText(drawing_.database->paperSpaceId()));
  }
}

TEST_F(DxfWrite, ArcsAndEllipsesKeepTheFormatsUnits) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const auto records = readRecords(save(*drawing_.database, folder_, release));
    const Record& arc = recordOf(records, drawing_.arc);
    EXPECT_EQ(arc.markers(), (Markers{"AcDbEntity", "AcDbCircle", "AcDbArc"}));
    // Centre and radius belong under AcDbCircle, so only the two angles may follow the arc's own
    // marker. The host holds them in radians and the file in degrees.
    EXPECT_EQ(arc.codesInSubclass(3), (std::vector<int>{50, 51}));
    EXPECT_NEAR(*arc.real(50), 30.0, kAngleTolerance);
    EXPECT_NEAR(*arc.real(51), 200.0, kAngleTolerance);
    // An end angle past a whole turn is filed within the turn.
    const Record& wrapped = recordOf(records, drawing_.wrappedArc);
    EXPECT_NEAR(*wrapped.real(50), 350.0, kAngleTolerance);
    EXPECT_NEAR(*wrapped.real(51), 10.0, kAngleTolerance);

    const Record& ellipse = recordOf(records, drawing_.ellipse);
    EXPECT_EQ(ellipse.markers(), (Markers{"AcDbEntity", "AcDbEllipse"}));
    // The exact order counts: centre, major axis, normal, ratio, then start and end parameter. The
    // normal is written even when it is the z axis.
    EXPECT_EQ(ellipse.codesInSubclass(2), (std::vector<int>{10, 20, 30, 11, 21, 31, 210, 220, 230, 40, 41, 42}));
    // The axis is filed as a vector from the centre. As a point it would be 2 + 4 = 6.
    EXPECT_EQ(ellipse.real(11), 4.0);
    EXPECT_EQ(ellipse.real(40), 0.5);
    EXPECT_NEAR(*ellipse.real(42), kPi / 2, kAngleTolerance);  // parameters stay in radians
  }
}

TEST_F(DxfWrite, TextsPlaceTheirAlignmentAroundTheSecondMarker) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const auto records = readRecords(save(*drawing_.database, folder_, release));
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
      const TextCase& c = kTexts[i];
      SCOPED_TRACE(utf8(c.text));
      const Record& text = recordOf(records, drawing_.texts[i]);
      EXPECT_EQ(text.markers(), (Markers{"AcDbEntity", "AcDbText", "AcDbText"}));
      // The marker AcDbText comes twice in one record, so the two parts are told apart by
      // position: 2 is the first AcDbText part and 3 the second.
      const std::vector<int> first = text.codesInSubclass(2);
      const std::vector<int> second = text.codesInSubclass(3);
      // Older releases encode text beyond their code page; the outside reader decodes it.
      if (release.version >= KvDb::kDwg2007 || isAscii(utf8(c.text))) {
        EXPECT_EQ(text.value(1), utf8(c.text));
      }
      EXPECT_NEAR(*text.real(50), 15.0, kAngleTolerance);
      EXPECT_EQ(text.value(7), "Standard");
      EXPECT_EQ(contains(first, 72), c.horizontal != KvDb::kTextLeft);
      EXPECT_EQ(text.integer(72).value_or(0), c.horizontal);
      // Left on the base line is the one placement that position alone describes, so only there is
      // group 11 left out. "left bottom" has an 11 and a 73 but no 72, because its horizontal mode
      // is still the default.
      const bool aligned = c.horizontal != KvDb::kTextLeft || c.vertical != KvDb::kTextBase;
      EXPECT_EQ(contains(first, 11), aligned);
      EXPECT_FALSE(contains(first, 73));
      // The second marker is written even when nothing follows it, and apart from 73 nothing may
      // follow it.
      EXPECT_EQ(second, c.vertical != KvDb::kTextBase ? std::vector<int>{73} : std::vector<int>{});
      EXPECT_EQ(text.integer(73).value_or(0), c.vertical);
    }
  }
}

TEST_F(DxfWrite, PolylinesAreFollowedByTheirVerticesFacesAndEndMarker) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const auto records = readRecords(save(*drawing_.database, folder_, release));

    // The index walks through the file from here: the vertices and the end marker have to come
    // directly after their polyline, in the order they were appended. at() throws if the file ends
    // too soon.
    std::size_t at = indexOfHandle(records, drawing_.polyline);
    const Record& polyline = records[at];
    EXPECT_EQ(polyline.type(), "POLYLINE");
    EXPECT_EQ(polyline.markers(), (Markers{"AcDbEntity", "AcDb3dPolyline"}));
    EXPECT_EQ(polyline.integer(66), 1);
    // 8 marks a 3D polyline and 1 a closed one, so the value is 9.
    EXPECT_EQ(polyline.integer(70), 8 | 1);
    for (const KvGePoint3d& p : kPolylinePoints) {
      const Record& vertex = records.at(++at);
      EXPECT_EQ(vertex.type(), "VERTEX");
      EXPECT_EQ(vertex.markers(), (Markers{"AcDbEntity", "AcDbVertex", "AcDb3dPolylineVertex"}));
      EXPECT_EQ(vertex.integer(70), 32);
      EXPECT_EQ(vertex.real(30), p.z);
      // A vertex is owned by its polyline and not by the block that holds the polyline.
      EXPECT_EQ(vertex.value(330), polyline.handle());
      EXPECT_EQ(vertex.value(8), "Walls");
    }
    EXPECT_EQ(records.at(++at).type(), "SEQEND");
    EXPECT_EQ(records.at(at).value(330), polyline.handle());

    at = indexOfHandle(records, drawing_.mesh);
    const Record& mesh = records[at];
    EXPECT_EQ(mesh.markers(), (Markers{"AcDbEntity", "AcDbPolyFaceMesh"}));
    EXPECT_EQ(mesh.integer(70), 64);
    EXPECT_EQ(mesh.integer(71), static_cast<int>(std::size(kMeshPoints)));
    EXPECT_EQ(mesh.integer(72), static_cast<int>(std::size(kFaces)));
    for (const KvGePoint3d& p : kMeshPoints) {
      const Record& vertex = records.at(++at);
      EXPECT_EQ(vertex.markers(), (Markers{"AcDbEntity", "AcDbVertex", "AcDbPolyFaceMeshVertex"}));
      // Mesh vertices and faces are both VERTEX records. Vertices carry 128 + 64 = 192 and faces
      // 128 alone, so the 64 is what tells them apart.
      EXPECT_EQ(vertex.integer(70), 128 + 64);
      EXPECT_EQ(vertex.real(10), p.x);
      EXPECT_EQ(vertex.real(20), p.y);
    }
    for (const FaceCase& f : kFaces) {
      const Record& face = records.at(++at);
      EXPECT_EQ(face.type(), "VERTEX");
      // A face record has no AcDbVertex marker, unlike the mesh vertices before it.
      EXPECT_EQ(face.markers(), (Markers{"AcDbEntity", "AcDbFaceRecord"}));
      EXPECT_EQ(face.integer(70), 128);
      for (int i = 0; i < 4; ++i) {
        // A hidden edge shows as the negative number of the vertex it starts at.
        const std::optional<int> number = face.integer(71 + i);
        if (f.vertices[i] == 0) {
          EXPECT_FALSE(number);
        } else {
          // The first face is filed as 71 = 1, 72 = 2, 73 = -3 and the second as -1, 3, 4. Neither
          // has a 74, as their fourth corner is unused.
          EXPECT_EQ(number, f.visible[i] ? f.vertices[i] : -f.vertices[i]);
        }
      }
    }
    EXPECT_EQ(records.at(++at).type(), "SEQEND");
  }
}

TEST_F(DxfWrite, TablesAndTheirRecordsAsTheReleaseDefinesThem) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const auto records = readRecords(save(*drawing_.database, folder_, release));

    for (const LayerCase& c : kLayers) {
      SCOPED_TRACE(utf8(c.name));
      const Record* layer = recordNamed(records, "LAYER", utf8(c.name));
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(layer->markers(), (Markers{"AcDbSymbolTableRecord", "AcDbLayerTableRecord"}));
      const int number = layerColourNumber(c);
      // The sign of the colour number holds the on or off state, so a reader needs both the sign
      // and the size of it.
      EXPECT_EQ(layer->integer(62), c.off ? -number : number);
      EXPECT_EQ(layer->integer(70), (c.frozen ? 1 : 0) | (c.locked ? 4 : 0));
      EXPECT_EQ(layer->value(6), "Continuous");
      EXPECT_EQ(layer->integer(290), 1);
      EXPECT_EQ(layer->integer(370), KvDb::kLineWeightDefault);
      // Among these layers only Doors has a 420, and only from AC1018 on. In AC1015 the number in
      // 62 is all that is left of its colour.
      EXPECT_EQ(layer->value(420).has_value(), c.colourIndex == 0 && release.trueColour);
      if (c.colourIndex == 0 && release.trueColour) {
        EXPECT_EQ(layer->integer(420), static_cast<int>(c.rgb));
      }
    }

    // Each TABLE head names its table before its handle and counts the records that follow.
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].type() != "TABLE") continue;
      const Record& head = records[i];
      // Asserted, not just expected, because the next lines read the second and third group
      // directly.
      ASSERT_GE(head.groups.size(), 3u);
      EXPECT_EQ(head.groups[1].code, 2);
      EXPECT_EQ(head.groups[2].code, 5);
      EXPECT_EQ(head.markers().front(), "AcDbSymbolTable");
      int following = 0;
      // Records of a table have the table's name as their type, so the count runs until the first
      // record of another type.
      while (i + 1 + following < records.size() && records[i + 1 + following].type() == head.groups[1].value)
        ++following;
      EXPECT_EQ(head.integer(70), following) << head.groups[1].value;
      if (head.groups[1].value == "DIMSTYLE") {
        EXPECT_EQ(head.markers(), (Markers{"AcDbSymbolTable", "AcDbDimStyleTable"}));
        // The head of the dimension style table has an extra part that lists its records, one 340
        // for each.
        EXPECT_EQ(head.values(340).size(), static_cast<std::size_t>(following));
      }
    }
    const Record* dimStyle = recordNamed(records, "DIMSTYLE", "Standard");
    ASSERT_NE(dimStyle, nullptr);
    EXPECT_EQ(dimStyle->groups[1].code, 105);

    const Record* model = recordNamed(records, "BLOCK_RECORD", "*Model_Space");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->markers(), (Markers{"AcDbSymbolTableRecord", "AcDbBlockTableRecord"}));
    const Record* modelLayout = layoutNamed(records, "Model");
    ASSERT_NE(modelLayout, nullptr);
    // A block record names its layout, and the layout names the block record back in its last 330,
    // as the next test checks.
    EXPECT_EQ(model->value(340), modelLayout->handle());
    for (int code : {70, 280, 281}) EXPECT_EQ(model->value(code).has_value(), release.blockRecordSettings) << code;

    const Record* block = recordNamed(records, "BLOCK", "*Paper_Space");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->markers(), (Markers{"AcDbEntity", "AcDbBlockBegin"}));
    EXPECT_EQ(block->value(3), "*Paper_Space");
    EXPECT_EQ(block->integer(67), 1);
  }
}

TEST_F(DxfWrite, LayoutsWithoutPlotSettingsGetAValidDefaultSet) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const auto records = readRecords(save(*drawing_.database, folder_, release));
    for (const char* name : {"Model", "Layout1"}) {
      SCOPED_TRACE(name);
      const Record* layout = layoutNamed(records, name);
      ASSERT_NE(layout, nullptr);
      EXPECT_EQ(layout->markers(), (Markers{"AcDbPlotSettings", "AcDbLayout"}));
      EXPECT_EQ(layout->value(2), "none_device");
      const bool modelTab = std::string(name) == "Model";
      // The model tab has one bit more than a paper layout: 688 | 1024 = 1712. The plot settings
      // and the layout part each have a 70, so the marker decides which one is read.
      EXPECT_EQ(layout->valueAfter("AcDbPlotSettings", 70), std::to_string(modelTab ? 688 | 1024 : 688));
      EXPECT_EQ(layout->valueAfter("AcDbLayout", 70), "1");
      for (int code : {76, 77, 78}) {
        EXPECT_EQ(layout->valueAfter("AcDbPlotSettings", code).has_value(), release.shadePlot) << code;
      }
      const std::vector<int> own = layout->codesInSubclass(2);
      // The name has to be the first group after the marker, ahead of the layout's other values.
      EXPECT_EQ(own.front(), 1);
      // The layout's block record is the last reference, after the owner.
      EXPECT_EQ(layout->values(330).back(),
                handleText(modelTab ? drawing_.database->modelSpaceId() : drawing_.database->paperSpaceId()));
      // The tab order: model space is 0, and the first paper layout follows as 1.
      EXPECT_EQ(layout->integer(71), modelTab ? 0 : 1);
    }
  }
}

// ---- the outside reader

const Json::Value* auditedEntity(const Json::Value& entities, KvDbObjectId id) {
  for (const Json::Value& entity : entities)
    if (entity["handle"].asString() == handleText(id)) return &entity;
  // Records the failure here and answers null, so a caller skips the checks of this entity and
  // still runs those of the others.
  ADD_FAILURE() << "the outside reader did not find entity " << handleText(id);
  return nullptr;
}

void expectPoint(const Json::Value& value, const KvGePoint3d& expected) {
  // If the size is wrong this returns from the helper only. Reading the three coordinates would
  // make no sense then.
  ASSERT_EQ(value.size(), 3u) << value;
  EXPECT_NEAR(value[0].asDouble(), expected.x, 1e-9);
  EXPECT_NEAR(value[1].asDouble(), expected.y, 1e-9);
  EXPECT_NEAR(value[2].asDouble(), expected.z, 1e-9);
}

TEST_F(DxfWrite, AnOutsideReaderAuditsEachReleaseCleanAndFindsWhatWasWritten) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    // The reader used by the tests above knows only pairs of lines. This one interprets the file
    // on its own, so it can find structural errors that the group checks do not look for.
    const Json::Value found = audit(save(*drawing_.database, folder_, release));
    EXPECT_EQ(found["acadver"].asString(), release.acadver);
    EXPECT_EQ(found["audit_errors"].size(), 0u) << found["audit_errors"];
    ASSERT_EQ(found["layouts"].size(), 2u);
    EXPECT_EQ(found["layouts"][0].asString(), "Model");
    EXPECT_EQ(found["layouts"][1].asString(), "Layout1");

    for (const LayerCase& c : kLayers) {
      bool seen = false;
      for (const Json::Value& layer : found["layers"]) {
        if (layer["name"].asString() != utf8(c.name)) continue;
        seen = true;
        const int number = layerColourNumber(c);
        EXPECT_EQ(layer["color"].asInt(), c.off ? -number : number) << utf8(c.name);
      }
      EXPECT_TRUE(seen) << utf8(c.name);
    }

    const Json::Value& model = found["modelspace"];
    if (const Json::Value* line = auditedEntity(model, drawing_.line)) {
      EXPECT_EQ((*line)["type"].asString(), "LINE");
      EXPECT_EQ((*line)["layer"].asString(), "Walls");
      // 256 means by layer. The file has no 62 for this line, so the reader has to arrive at the
      // value by itself.
      EXPECT_EQ((*line)["color"].asInt(), 256);
      expectPoint((*line)["start"], {0, 0, 0});
      expectPoint((*line)["end"], {10, 5, 0});
    }
    if (const Json::Value* line = auditedEntity(model, drawing_.trueColourLine)) {
      if (release.trueColour) {
        EXPECT_EQ((*line)["true_color"].asUInt(), drawing_.trueColour);
      } else {
        EXPECT_TRUE((*line)["true_color"].isNull());
      }
    }
    if (const Json::Value* circle = auditedEntity(model, drawing_.circle)) {
      EXPECT_EQ((*circle)["layer"].asString(), "Doors");
      EXPECT_EQ((*circle)["color"].asInt(), 3);
      EXPECT_EQ((*circle)["radius"].asDouble(), 2.0);
    }
    if (const Json::Value* arc = auditedEntity(model, drawing_.arc)) {
      expectPoint((*arc)["center"], {1, 2, 0});
      EXPECT_NEAR((*arc)["start_angle"].asDouble(), 30.0, 1e-6);
      EXPECT_NEAR((*arc)["end_angle"].asDouble(), 200.0, 1e-6);
    }
    if (const Json::Value* ellipse = auditedEntity(model, drawing_.ellipse)) {
      expectPoint((*ellipse)["center"], {2, 3, 0});
      expectPoint((*ellipse)["major_axis"], {4, 0, 0});
      expectPoint((*ellipse)["extrusion"], {0, 0, 1});
      EXPECT_EQ((*ellipse)["ratio"].asDouble(), 0.5);
      EXPECT_NEAR((*ellipse)["end_param"].asDouble(), kPi / 2, 1e-9);
    }
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
      const Json::Value* text = auditedEntity(model, drawing_.texts[i]);
      if (text == nullptr) continue;
      // This covers the text that is not ASCII in every release, also in those before AC1021,
      // where the group check above skips it because the bytes differ from UTF-8.
      EXPECT_EQ((*text)["text"].asString(), utf8(kTexts[i].text));
      EXPECT_EQ((*text)["halign"].asInt(), kTexts[i].horizontal);
      EXPECT_EQ((*text)["valign"].asInt(), kTexts[i].vertical);
      EXPECT_NEAR((*text)["rotation"].asDouble(), 15.0, 1e-6);
    }
    if (const Json::Value* polyline = auditedEntity(model, drawing_.polyline)) {
      EXPECT_EQ((*polyline)["mode"].asString(), "polyline3d");
      EXPECT_TRUE((*polyline)["closed"].asBool());
      ASSERT_EQ((*polyline)["vertices"].size(), std::size(kPolylinePoints));
      for (std::size_t i = 0; i < std::size(kPolylinePoints); ++i)
        expectPoint((*polyline)["vertices"][static_cast<int>(i)], kPolylinePoints[i]);
    }
    if (const Json::Value* mesh = auditedEntity(model, drawing_.mesh)) {
      EXPECT_EQ((*mesh)["mode"].asString(), "polyface");
      EXPECT_EQ((*mesh)["layer"].asString(), "Doors");
      ASSERT_EQ((*mesh)["vertices"].size(), std::size(kMeshPoints));
      ASSERT_EQ((*mesh)["faces"].size(), std::size(kFaces));
      for (std::size_t f = 0; f < std::size(kFaces); ++f) {
        const Json::Value& face = (*mesh)["faces"][static_cast<int>(f)];
        // The reader leaves unused corners out, so the expected lists are {1, 2, -3} and {-1, 3,
        // 4}, with the sign still marking hidden edges.
        std::vector<int> expected;
        for (int i = 0; i < 4; ++i)
          if (kFaces[f].vertices[i] != 0)
            expected.push_back(kFaces[f].visible[i] ? kFaces[f].vertices[i] : -kFaces[f].vertices[i]);
        std::vector<int> numbers;
        for (const Json::Value& corner : face) numbers.push_back(corner["vertex"].asInt());
        EXPECT_EQ(numbers, expected);
      }
    }
    const Json::Value& paper = found["paperspace"]["Layout1"];
    if (const Json::Value* circle = auditedEntity(paper, drawing_.paperCircle)) {
      EXPECT_EQ((*circle)["radius"].asDouble(), 10.0);
    }
  }
}

// ---- reading back

void expectSameCommon(const KvDbEntity& written, const KvDbEntity& read, const Release& release) {
  // Names are compared because the two entities live in different databases, where object ids
  // cannot be equal.
  EXPECT_EQ(utf8(read.layer()), utf8(written.layer()));
  EXPECT_EQ(utf8(read.linetype()), utf8(written.linetype()));
  EXPECT_EQ(read.lineWeight(), written.lineWeight());
  EXPECT_EQ(read.linetypeScale(), written.linetypeScale());
  EXPECT_EQ(read.visible(), written.visible());
  if (written.color().isByColor() && !release.trueColour) {
    // A release without true colours keeps the nearest palette colour.
    EXPECT_TRUE(read.color().isByPaletteIndex());
    // The written entity still has its true colour; its colorIndex is the palette number that the
    // older release should have kept.
    EXPECT_EQ(read.colorIndex(), written.colorIndex());
  } else {
    EXPECT_TRUE(read.color() == written.color());
  }
}

// The caller names the vertex class. Opening an object as T fails when it is of another class, so
// the assertions below check the class as well as the position.
template <class T>
void expectSameVertexPositions(const KvDbObjectIdArray& written, const KvDbObjectIdArray& read) {
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    T* a = nullptr;
    T* b = nullptr;
    ASSERT_EQ(kvdbOpenObject(a, written[i], KvDb::kForRead), Kv::eOk);
    ASSERT_EQ(kvdbOpenObject(b, read[i], KvDb::kForRead), Kv::eOk);
    EXPECT_TRUE(a->position().isEqualTo(b->position()));
    a->close();
    b->close();
  }
}

void expectSameFaces(const KvDbObjectIdArray& written, const KvDbObjectIdArray& read) {
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t f = 0; f < written.size(); ++f) {
    KvDbFaceRecord* a = nullptr;
    KvDbFaceRecord* b = nullptr;
    ASSERT_EQ(kvdbOpenObject(a, written[f], KvDb::kForRead), Kv::eOk);
    ASSERT_EQ(kvdbOpenObject(b, read[f], KvDb::kForRead), Kv::eOk);
    for (std::uint16_t i = 0; i < 4; ++i) {
      std::int16_t na = 0, nb = 0;
      bool va = false, vb = false;
      a->getVertexAt(i, na);
      b->getVertexAt(i, nb);
      EXPECT_EQ(nb, na);
      if (na == 0) continue;  // an unused corner has no edge to show or hide
      a->isEdgeVisibleAt(i, va);
      b->isEdgeVisibleAt(i, vb);
      EXPECT_EQ(vb, va);
    }
    a->close();
    b->close();
  }
}

// A style that cannot be opened answers an empty name, so one lost in reading shows as a
// difference from the expected name rather than stopping the test.
std::string styleName(KvDbObjectId id) {
  KvDbTextStyleTableRecord* style = nullptr;
  if (kvdbOpenObject(style, id, KvDb::kForRead) != Kv::eOk) return "";
  KvString name;
  style->getName(name);
  style->close();
  return utf8(name);
}

void expectSameEntity(const KvDbEntity& written, const KvDbEntity& read, const Release& release) {
  // Everything below depends on this assertion: once the classes are equal, the cast of the read
  // entity gives what the cast of the written one gave, so its result is used without a null
  // check.
  ASSERT_EQ(read.isA(), written.isA()) << utf8(written.isA()->name());
  expectSameCommon(written, read, release);
  if (const auto* a = KvDbLine::cast(&written)) {
    const auto* b = KvDbLine::cast(&read);
    EXPECT_TRUE(b->startPoint().isEqualTo(a->startPoint()));
    EXPECT_TRUE(b->endPoint().isEqualTo(a->endPoint()));
  } else if (const auto* a = KvDbCircle::cast(&written)) {
    const auto* b = KvDbCircle::cast(&read);
    EXPECT_TRUE(b->center().isEqualTo(a->center()));
    EXPECT_EQ(b->radius(), a->radius());
  } else if (const auto* a = KvDbArc::cast(&written)) {
    const auto* b = KvDbArc::cast(&read);
    EXPECT_TRUE(b->center().isEqualTo(a->center()));
    EXPECT_EQ(b->radius(), a->radius());
    // Compared within one turn because the file does not keep whole turns: an arc written with an
    // end of 370° reads back with 10°.
    EXPECT_NEAR(oneTurn(b->startAngle()), oneTurn(a->startAngle()), kAngleTolerance);
    EXPECT_NEAR(oneTurn(b->endAngle()), oneTurn(a->endAngle()), kAngleTolerance);
  } else if (const auto* a = KvDbEllipse::cast(&written)) {
    const auto* b = KvDbEllipse::cast(&read);
    EXPECT_TRUE(b->center().isEqualTo(a->center()));
    EXPECT_TRUE(b->majorAxis().isEqualTo(a->majorAxis()));
    EXPECT_TRUE(b->normal().isEqualTo(a->normal()));
    EXPECT_EQ(b->radiusRatio(), a->radiusRatio());
    // Compared exactly, unlike the arc's angles, because ellipse parameters are filed in radians
    // and go through no conversion.
    EXPECT_EQ(b->startAngle(), a->startAngle());
    EXPECT_EQ(b->endAngle(), a->endAngle());
  } else if (const auto* a = KvDbText::cast(&written)) {
    const auto* b = KvDbText::cast(&read);
    EXPECT_EQ(utf8(b->textString()), utf8(a->textString()));
    EXPECT_TRUE(b->position().isEqualTo(a->position()));
    // The alignment point counts only for a placement other than left on the base line.
    if (a->horizontalMode() != KvDb::kTextLeft || a->verticalMode() != KvDb::kTextBase) {
      EXPECT_TRUE(b->alignmentPoint().isEqualTo(a->alignmentPoint()));
    }
    EXPECT_EQ(b->height(), a->height());
    EXPECT_NEAR(b->rotation(), a->rotation(), kAngleTolerance);
    EXPECT_EQ(b->horizontalMode(), a->horizontalMode());
    EXPECT_EQ(b->verticalMode(), a->verticalMode());
    // A text without a style of its own uses the drawing's, and is written with it.
    EXPECT_EQ(styleName(b->textStyle()), a->textStyle().isNull() ? "Standard" : styleName(a->textStyle()));
  } else if (const auto* a = KvDb3dPolyline::cast(&written)) {
    const auto* b = KvDb3dPolyline::cast(&read);
    EXPECT_EQ(b->isClosed(), a->isClosed());
    expectSameVertexPositions<KvDb3dPolylineVertex>(a->vertexIds(), b->vertexIds());
  } else if (const auto* a = KvDbPolyFaceMesh::cast(&written)) {
    const auto* b = KvDbPolyFaceMesh::cast(&read);
    expectSameVertexPositions<KvDbPolyFaceMeshVertex>(a->vertexIds(), b->vertexIds());
    expectSameFaces(a->faceIds(), b->faceIds());
  } else {
    // An entity class added to the drawing without a branch here fails the test instead of passing
    // unchecked.
    ADD_FAILURE() << "no comparison for " << utf8(written.isA()->name());
  }
}

void expectSameBlock(KvDbObjectId written, KvDbDatabase& readBack, const Release& release) {
  KvDbBlockTableRecord* block = nullptr;
  ASSERT_EQ(kvdbOpenObject(block, written, KvDb::kForRead), Kv::eOk);
  // The list of ids is copied, so the block can be closed before its entities are opened one by
  // one.
  const KvDbObjectIdArray entities = block->entityIds();
  block->close();
  KvDbObjectId readBlockId;
  // Handles survive the way through the file and object ids do not, so the matching block is found
  // by the handle of the written one.
  ASSERT_EQ(readBack.getKvDbObjectId(readBlockId, false, written.handle()), Kv::eOk);
  KvDbBlockTableRecord* readBlock = nullptr;
  ASSERT_EQ(kvdbOpenObject(readBlock, readBlockId, KvDb::kForRead), Kv::eOk);
  const KvDbObjectIdArray readEntities = readBlock->entityIds();
  readBlock->close();
  // Entities are paired by index, which needs equal counts. The handle check in the loop then
  // shows that the order was kept too.
  ASSERT_EQ(readEntities.size(), entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    SCOPED_TRACE(handleText(entities[i]));
    EXPECT_EQ(readEntities[i].handle(), entities[i].handle());
    KvDbEntity* a = nullptr;
    KvDbEntity* b = nullptr;
    ASSERT_EQ(kvdbOpenObject(a, entities[i], KvDb::kForRead), Kv::eOk);
    ASSERT_EQ(kvdbOpenObject(b, readEntities[i], KvDb::kForRead), Kv::eOk);
    expectSameEntity(*a, *b, release);
    a->close();
    b->close();
  }
}

TEST_F(DxfWrite, ReadsBackFieldByFieldInEachRelease) {
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const std::filesystem::path path = save(*drawing_.database, folder_, release);
    // Starts without the default content, so whatever it holds afterwards came through the file.
    KvDbDatabase readBack(false);
    ASSERT_EQ(readBack.readDwgFile(kvStringFromUtf8(path.string()).text()), Kv::eOk)
        << utf8(readBack.lastFileMessage());
    EXPECT_EQ(readBack.originalFileVersion(), release.version);
    expectSameBlock(drawing_.database->modelSpaceId(), readBack, release);
    expectSameBlock(drawing_.database->paperSpaceId(), readBack, release);

    for (const LayerCase& c : kLayers) {
      SCOPED_TRACE(utf8(c.name));
      KvDbLayerTableRecord* layer = nullptr;
      ASSERT_EQ(kvdbOpenObject(layer, layerNamed(readBack, c.name), KvDb::kForRead), Kv::eOk);
      EXPECT_EQ(layer->isOff(), c.off);
      EXPECT_EQ(layer->isFrozen(), c.frozen);
      EXPECT_EQ(layer->isLocked(), c.locked);
      // A palette colour comes back in each release. A true colour comes back whole where the
      // release has group 420, and otherwise as the nearest palette number.
      if (c.colourIndex != 0) {
        EXPECT_EQ(layer->color().colorIndex(), c.colourIndex);
      } else if (release.trueColour) {
        EXPECT_EQ(layer->color().rgb(), c.rgb);
      } else {
        EXPECT_EQ(layer->color().colorIndex(), layerColourNumber(c));
      }
      // The id is compared within the database that was read, which shows that the linetype's name
      // in the file found that database's own record.
      EXPECT_EQ(layer->linetypeObjectId(), readBack.continuousLinetype());
      layer->close();
    }
  }
}

// A block made through the tables carries its own begin and end markers,
// so a drawing holding it is written whole and reads back with its entities.
TEST_F(DxfWrite, ABlockAddedThroughTheTableIsWrittenWithItsMarkers) {
  KvDbDatabase& database = *drawing_.database;
  KvDbBlockTable* blocks = nullptr;
  ASSERT_EQ(database.getBlockTable(blocks, KvDb::kForWrite), Kv::eOk);
  auto* door = new KvDbBlockTableRecord();
  ASSERT_EQ(door->setName(u"DOOR"), Kv::eOk);
  KvDbObjectId doorId;
  ASSERT_EQ(blocks->add(doorId, door), Kv::eOk);
  blocks->close();
  // Checked before anything is saved: add alone has to supply both markers, as no code here makes
  // them.
  EXPECT_FALSE(door->blockBeginId().isNull());
  EXPECT_FALSE(door->blockEndId().isNull());
  // The block was left open after being added, so it can still take an entity although the table
  // is closed by now.
  append(door, new KvDbLine({0, 0, 0}, {0.9, 0, 0}));
  door->close();

  const std::filesystem::path path = save(database, folder_, kReleases[0]);
  const Json::Value audited = audit(path);
  EXPECT_EQ(audited["audit_errors"].size(), 0u) << audited["audit_errors"];

  KvDbDatabase readBack(false);
  ASSERT_EQ(readBack.readDwgFile(kvStringFromUtf8(path.string()).text()), Kv::eOk)
      << utf8(readBack.lastFileMessage());
  KvDbBlockTable* readBlocks = nullptr;
  ASSERT_EQ(readBack.getBlockTable(readBlocks, KvDb::kForRead), Kv::eOk);
  KvDbObjectId readDoorId;
  EXPECT_EQ(readBlocks->getIdAt(u"DOOR", readDoorId), Kv::eOk);
  readBlocks->close();
  KvDbBlockTableRecord* readDoor = nullptr;
  ASSERT_EQ(kvdbOpenObject(readDoor, readDoorId, KvDb::kForRead), Kv::eOk);
  EXPECT_FALSE(readDoor->isLayout());
  ASSERT_EQ(readDoor->entityIds().size(), 1u);
  // The class can be asked of the id, so the line itself need not be opened.
  EXPECT_EQ(readDoor->entityIds()[0].objectClass(), KvDbLine::desc());
  readDoor->close();
}

// ---- single records reading what a file gives

using kvdbtest::group;
using kvdbtest::handleGroup;
using kvdbtest::linesFrom;
using kvdbtest::pointGroup;
using kvdbtest::readRecord;
using kvdbtest::realGroup;
using kvdbtest::writtenGroups;

TEST(DxfRecordRead, FaceRecordsTakeTheSignAsEdgeVisibilityAndRefuseNumbersNoFaceHolds) {
  KvDbDatabase database(true);
  const KvDbObjectId id = readRecord(database, new KvDbFaceRecord(),
                                     {handleGroup(5, 0x900), group(100, u"AcDbEntity"), group(8, u"0"),
                                      group(100, u"AcDbFaceRecord"), group(70, std::int64_t{128}),
                                      group(71, std::int64_t{3}), group(72, std::int64_t{-7}),
                                      group(73, std::int64_t{-40000}), group(74, std::int64_t{40000})});
  KvDbFaceRecord* face = nullptr;
  ASSERT_EQ(kvdbOpenObject(face, id, KvDb::kForRead), Kv::eOk);
  struct Corner {
    std::int16_t number;
    bool visible;
  };
  // 3 is taken as it stands and -7 is vertex 7 with its edge hidden. Neither -40000 nor 40000 fits
  // the 16-bit vertex number, so both corners read as unused, with the visibility left at its
  // default.
  const Corner expected[] = {{3, true}, {7, false}, {0, true}, {0, true}};
  for (std::uint16_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // -1 is none of the expected numbers, so a call that leaves its output untouched does not
    // pass.
    std::int16_t number = -1;
    bool visible = false;
    EXPECT_EQ(face->getVertexAt(i, number), Kv::eOk);
    EXPECT_EQ(face->isEdgeVisibleAt(i, visible), Kv::eOk);
    EXPECT_EQ(number, expected[i].number);
    EXPECT_EQ(visible, expected[i].visible);
  }
  face->close();
}

TEST(DxfRecordRead, DictionaryEntriesKeepFileOrderAndALaterKeyReplacesAnEarlierOne) {
  KvDbDatabase database(true);
  auto* dictionary = new KvDbDictionary();
  const KvDbObjectId id = readRecord(
      database, dictionary,
      {handleGroup(5, 0x901), handleGroup(330, 0), group(100, u"AcDbDictionary"), group(280, std::int64_t{1}),
       group(281, std::int64_t{2}), group(3, u"Zeta"), handleGroup(360, 0xA01), group(3, u"alpha"),
       handleGroup(360, 0xA02), group(3, u"ZETA"), handleGroup(360, 0xA03), group(3, u""), handleGroup(360, 0xA04),
       handleGroup(360, 0xA05)});
  ASSERT_EQ(kvdbOpenObject(dictionary, id, KvDb::kForRead), Kv::eOk);
  EXPECT_TRUE(dictionary->isHardOwner());
  EXPECT_EQ(dictionary->mergeStyle(), 2);
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  KvDbDictionaryIterator* it = dictionary->newIterator();
  // Walks the entries in the order of the file, not sorted: Zeta comes out before alpha.
  for (; !it->done(); it->next()) entries.emplace_back(utf8(it->name()), it->objectId().handle().value());
  // newIterator hands the iterator over to the caller, who has to delete it.
  delete it;
  dictionary->close();
  // ZETA is the same key as Zeta, so it moves that entry from A01 to A03 but keeps the first
  // spelling and place. A04 comes after an empty key and A05 has no key at all, so neither
  // appears.
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {{"Zeta", 0xA03}, {"alpha", 0xA02}};
  EXPECT_EQ(entries, expected) << "an empty key and an id without a key name no entry";
}

// A dictionary of many entries, where every fourth key comes again in
// another case, reads with each key once, at its first place, naming the
// later object. (Checking each key against all earlier ones took minutes.)
TEST(DxfRecordRead, ADictionaryOfManyEntriesKeepsEachKeyOnceWithItsLastObject) {
  constexpr int kKeys = 200'000;
  const auto key = [](int n) { return u"Entry " + std::u16string(kvStringFromUtf8(std::to_string(n)).view()); };
  // Turns only the ASCII letters a to z into capitals, so "Entry 1" becomes "ENTRY 1". That is the
  // same key to a dictionary that ignores case.
  const auto shouted = [](std::u16string text) {
    for (char16_t& ch : text) ch = (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
    return text;
  };
  std::vector<KvResBuf> items = {handleGroup(5, 0x901), handleGroup(330, 0), group(100, u"AcDbDictionary")};
  std::vector<std::uint64_t> expectedHandles;
  for (int n = 0; n < kKeys; ++n) {
    items.push_back(group(3, key(n).c_str()));
    // The first handles end at 0x10000 + 199999 = 0x40D3F, below the 0x100000 where the replacing
    // ones start, so a handle shows which of the two groups it came from.
    items.push_back(handleGroup(350, 0x10000 + static_cast<std::uint64_t>(n)));
    expectedHandles.push_back(0x10000 + static_cast<std::uint64_t>(n));
    if (n % 4 == 3) {
      // Half of n is a key that is already in the list. For n = 3 it is key 1, whose object
      // changes from 0x10001 to 0x100003; for n = 7 it is key 3. No key is replaced twice.
      const int again = n / 2;
      items.push_back(group(3, shouted(key(again)).c_str()));
      items.push_back(handleGroup(350, 0x100000 + static_cast<std::uint64_t>(n)));
      expectedHandles[static_cast<std::size_t>(again)] = 0x100000 + static_cast<std::uint64_t>(n);
    }
  }
  KvDbDatabase database(true);
  auto* dictionary = new KvDbDictionary();
  const KvDbObjectId id = readRecord(database, dictionary, items);
  ASSERT_EQ(kvdbOpenObject(dictionary, id, KvDb::kForRead), Kv::eOk);
  std::vector<std::uint64_t> handles;
  std::size_t position = 0;
  // Gathered in one flag so that a wrong order gives one failure and not up to 200,000 of them.
  bool keysInOrder = true;
  KvDbDictionaryIterator* it = dictionary->newIterator();
  for (; !it->done(); it->next(), ++position) {
    keysInOrder = keysInOrder && std::u16string_view(it->name()) == key(static_cast<int>(position));
    handles.push_back(it->objectId().handle().value());
  }
  delete it;
  dictionary->close();
  EXPECT_TRUE(keysInOrder) << "each key keeps its first spelling and place";
  // Also catches missing or surplus entries, because the lists must be equal in length.
  EXPECT_EQ(handles, expectedHandles);
}

TEST(DxfRecordRead, ALinetypeHasTheDashesItHoldsWhateverItsCountSays) {
  KvDbDatabase database(true);
  const KvDbObjectId id = readRecord(
      database, new KvDbLinetypeTableRecord(),
      {handleGroup(5, 0x902), group(100, u"AcDbSymbolTableRecord"), group(100, u"AcDbLinetypeTableRecord"),
       group(2, u"DASHDOT"), group(70, std::int64_t{0}), group(3, u"Dash dot __ . __"), group(72, std::int64_t{65}),
       group(73, std::int64_t{1000000}), realGroup(40, 1.2), realGroup(49, 0.5), group(74, std::int64_t{0}),
       realGroup(49, -0.25), group(74, std::int64_t{0}), realGroup(49, 0.0), group(74, std::int64_t{0})});
  KvDbLinetypeTableRecord* linetype = nullptr;
  ASSERT_EQ(kvdbOpenObject(linetype, id, KvDb::kForRead), Kv::eOk);
  KvString name;
  linetype->getName(name);
  EXPECT_EQ(utf8(name), "DASHDOT");
  EXPECT_EQ(utf8(linetype->comments()), "Dash dot __ . __");
  EXPECT_EQ(linetype->patternLength(), 1.2);
  // Group 73 announces a million dashes, but only the three 49 groups count. Even the dash of
  // length 0, a dot, is one of them.
  ASSERT_EQ(linetype->numDashes(), 3);
  // Indexes start at 0, so 1 is the second dash; the negative length is a gap.
  EXPECT_EQ(linetype->dashLengthAt(1), -0.25);
  linetype->close();
}

TEST(DxfRecordRead, LayersReadTheirStateFromTheColourSignAndFlags) {
  struct Case {
    const char* name;
    std::int64_t colour;
    std::int64_t flags;
    std::uint16_t expectedIndex;
    bool off, frozen, locked;
  };
  // A colour number of 0 or 256 names no colour of the layer's own, so 7 takes its place. The sign
  // is read on its own: -256 still switches the layer off.
  const Case cases[] = {
      {"on", 1, 0, 1, false, false, false},
      {"off", -5, 0, 5, true, false, false},
      {"frozen and locked", 3, 1 | 4, 3, false, true, true},
      {"by block is no layer colour", 0, 0, 7, false, false, false},
      {"by layer is no layer colour, off", -256, 0, 7, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a database of its own because all of them use the handle 0x903.
    KvDbDatabase database(true);
    const KvDbObjectId id = readRecord(
        database, new KvDbLayerTableRecord(),
        {handleGroup(5, 0x903), group(100, u"AcDbSymbolTableRecord"), group(100, u"AcDbLayerTableRecord"),
         group(2, u"L"), group(70, c.flags), group(62, c.colour), group(6, u"Continuous"), group(290, std::int64_t{0}),
         group(370, std::int64_t{50})});
    KvDbLayerTableRecord* layer = nullptr;
    ASSERT_EQ(kvdbOpenObject(layer, id, KvDb::kForRead), Kv::eOk);
    EXPECT_EQ(layer->color().colorIndex(), c.expectedIndex);
    EXPECT_EQ(layer->isOff(), c.off);
    EXPECT_EQ(layer->isFrozen(), c.frozen);
    EXPECT_EQ(layer->isLocked(), c.locked);
    EXPECT_FALSE(layer->isPlottable());
    EXPECT_EQ(layer->lineWeight(), 50);
    EXPECT_EQ(layer->linetypeObjectId(), database.continuousLinetype());
    layer->close();
  }
}

TEST(DxfRecordRead, EntitiesFindTheirLayerLinetypeAndStyleByNameWithoutRegardToCase) {
  KvDbDatabase database(true);
  const KvDbObjectId id = readRecord(
      database, new KvDbText(),
      {handleGroup(5, 0x904), handleGroup(330, database.modelSpaceId().handle().value()), group(100, u"AcDbEntity"),
       group(8, u"0"), group(6, u"CONTINUOUS"), group(62, std::int64_t{2}), group(100, u"AcDbText"),
       group(1, u"x"), group(7, u"STANDARD"), group(72, std::int64_t{9}), group(100, u"AcDbText"),
       group(73, std::int64_t{2})});
  KvDbText* text = nullptr;
  ASSERT_EQ(kvdbOpenObject(text, id, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(text->layerId(), database.layerZero());
  // The record says CONTINUOUS and STANDARD in capitals, and both have to lead to the database's
  // existing objects.
  EXPECT_EQ(text->linetypeId(), database.continuousLinetype());
  EXPECT_EQ(text->textStyle(), database.textstyle());
  EXPECT_EQ(text->colorIndex(), 2);
  EXPECT_EQ(text->horizontalMode(), KvDb::kTextLeft) << "a placement the format lacks leaves the default";
  // The 72 with the value 9 is dropped by itself; the 73 after the second marker is still read.
  EXPECT_EQ(text->verticalMode(), KvDb::kTextVertMid);
  text->close();
}

TEST(DxfRecordRead, RecordsTheHostDoesNotModelKeepEveryGroupAfterTheCommonPart) {
  KvDbDatabase database(true);
  // The kept part starts with the record's own first marker, so the marker is the first of the
  // groups compared below.
  const std::vector<KvResBuf> kept = {group(100, u"AcDbRasterVariables"), group(90, std::int64_t{0}),
                                      group(70, std::int64_t{1}), handleGroup(340, 0x2A), group(1, u"text")};
  std::vector<KvResBuf> items = {handleGroup(5, 0x905), group(102, u"{ACAD_REACTORS"), handleGroup(330, 0xC),
                                 group(102, u"}"), handleGroup(330, 0xC)};
  items.insert(items.end(), kept.begin(), kept.end());
  const KvDbObjectId id = readRecord(database, new KvDbGenericObject(u"RASTERVARIABLES"), items);
  KvDbGenericObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id, KvDb::kForRead), Kv::eOk);
  // Both links are in a 330 here and even have the same value. Only the 102 braces show that the
  // first one is a reactor and the second the owner.
  EXPECT_EQ(object->ownerId().handle().value(), 0xCu);
  ASSERT_EQ(object->persistentReactors().size(), 1u);
  EXPECT_EQ(object->persistentReactors()[0].handle().value(), 0xCu);
  // Asserted first, because the loop reads both lists with the same index.
  ASSERT_EQ(object->groups().size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(object->groups()[i].restype, kept[i].restype);
    EXPECT_EQ(utf8(object->groups()[i].text), utf8(kept[i].text));
    EXPECT_EQ(object->groups()[i].integer, kept[i].integer);
    EXPECT_EQ(object->groups()[i].handle, kept[i].handle);
  }
  EXPECT_EQ(utf8(object->dxfRecordName()), "RASTERVARIABLES");
  object->close();
}

// ---- single records writing back what they read

TEST(DxfRecordRoundTrip, RecordsWriteBackTheGroupsTheyDoNotModelWhereTheyWereRead) {
  // The text style the kept pointers name; every new database has it under the same handle.
  const std::uint64_t style = KvDbDatabase(true).textstyle().handle().value();
  std::ostringstream styleText;
  // Handles are written as capital hex digits without leading zeros, so the expected lines need
  // the same form.
  styleText << std::uppercase << std::hex << style;
  struct Case {
    const char* name;
    // A function and not an object, because each run needs a new record. The lambdas capture
    // nothing and cast their result, so they all fit this one pointer type.
    KvDbSymbolTableRecord* (*make)();
    std::vector<KvResBuf> items;
    std::vector<std::string> written;  // from the record's name on
  };
  // The layer's 347 and 348 are read before 370 but written after it, and 290 1 appears although
  // none was read. In the dimension style only the first 70 is the flags; the later 70 with 3
  // stays between its neighbours. A 340 is kept when the drawing has that object and becomes 0 for
  // the unknown handle 7777. The linetype's 74, 75, 340 and 46 stay with the dash they followed.
  const std::vector<Case> cases = {
      {"a layer keeps its material and visual style after its own groups",
       [] { return static_cast<KvDbSymbolTableRecord*>(new KvDbLayerTableRecord()); },
       {handleGroup(5, 0x910), handleGroup(330, 2), group(100, u"AcDbSymbolTableRecord"),
        group(100, u"AcDbLayerTableRecord"), group(2, u"Ducts"), group(70, std::int64_t{0}),
        group(62, std::int64_t{-30}), group(6, u"Continuous"), handleGroup(347, 0x21), handleGroup(348, 0x22),
        group(370, std::int64_t{-3})},
       {"2 Ducts", "70 0", "62 -30", "6 Continuous", "290 1", "370 -3", "347 21", "348 22"}},
      {"a dimension style keeps a second 70 as a setting, not as its flags",
       [] { return static_cast<KvDbSymbolTableRecord*>(new KvDbDimStyleTableRecord()); },
       {handleGroup(105, 0x911), handleGroup(330, 0xA), group(100, u"AcDbSymbolTableRecord"),
        group(100, u"AcDbDimStyleTableRecord"), group(2, u"Standard"), group(70, std::int64_t{0}),
        realGroup(40, 1.0), group(69, std::int64_t{0}), group(70, std::int64_t{3}), handleGroup(340, style)},
       {"2 Standard", "70 0", "40 1.0", "69 0", "70 3", "340 " + styleText.str()}},
      {"a kept pointer to an object the drawing lacks is written as none",
       [] { return static_cast<KvDbSymbolTableRecord*>(new KvDbDimStyleTableRecord()); },
       {handleGroup(105, 0x911), handleGroup(330, 0xA), group(100, u"AcDbSymbolTableRecord"),
        group(100, u"AcDbDimStyleTableRecord"), group(2, u"Standard"), group(70, std::int64_t{0}),
        handleGroup(340, 0x7777)},
       {"2 Standard", "70 0", "340 0"}},
      {"a linetype keeps the shapes of its dashes and what came before them",
       [] { return static_cast<KvDbSymbolTableRecord*>(new KvDbLinetypeTableRecord()); },
       {handleGroup(5, 0x912), handleGroup(330, 4), group(100, u"AcDbSymbolTableRecord"),
        group(100, u"AcDbLinetypeTableRecord"), group(2, u"FENCE"), group(70, std::int64_t{0}),
        group(3, u"Fence ---o---"), group(72, std::int64_t{65}), group(73, std::int64_t{2}), realGroup(40, 1.5),
        realGroup(49, 1.0), group(74, std::int64_t{0}), realGroup(49, -0.5), group(74, std::int64_t{4}),
        group(75, std::int64_t{132}), handleGroup(340, style), realGroup(46, 0.1)},
       {"2 FENCE", "70 0", "3 Fence ---o---", "72 65", "73 2", "40 1.5", "49 1.0", "74 0", "49 -0.5", "74 4",
        "75 132", "340 " + styleText.str(), "46 0.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases use the handle 0x911, so each gets a new database.
    KvDbDatabase database(true);
    const KvDbObjectId id = readRecord(database, c.make(), c.items);
    // Comparison starts at the record's name, which leaves out the handle, the owner and the
    // markers before it.
    EXPECT_EQ(linesFrom(writtenGroups(database, id), c.written.front()), c.written);
  }
}

// Another application's group stays after the handle and the common entity
// groups the host does not model stay in the common part, after the ones
// it models; a copy made through the binary filer keeps them too.
TEST(DxfRecordRoundTrip, EntitiesWriteBackOtherApplicationsAndCommonGroupsInPlace) {
  KvDbDatabase database(true);
  const std::uint64_t model = database.modelSpaceId().handle().value();
  const KvDbObjectId id = readRecord(
      database, new KvDbLine(),
      {handleGroup(5, 0x920), group(102, u"{NORVANE"), group(1, u"kept"), realGroup(40, 2.5), group(102, u"}"),
       handleGroup(330, model), group(100, u"AcDbEntity"), group(8, u"0"), group(440, std::int64_t{33554559}),
       group(62, std::int64_t{1}), handleGroup(347, 0x21), group(430, u"RAL 3020"), group(284, std::int64_t{1}),
       group(100, u"AcDbLine"), pointGroup(10, {0, 0, 0}), pointGroup(11, {1, 1, 0})});
  const std::vector<std::string> written = writtenGroups(database, id);
  const std::string owner = "330 " + utf8(database.modelSpaceId().handle().text());
  // 62 was read after 440 but is written before it, because the host models colour. 440, 347, 430
  // and 284 follow in the order they were read. The braces with the other application's groups
  // stay between the handle and the owner.
  const std::vector<std::string> expected = {"5 " + handleText(id),
                                             "102 {NORVANE", "1 kept", "40 2.5", "102 }",
                                             owner,
                                             "100 AcDbEntity", "8 0", "62 1", "440 33554559", "347 21",
                                             "430 RAL 3020", "284 1",
                                             "100 AcDbLine", "10 0.0", "20 0.0", "30 0.0", "11 1.0", "21 1.0", "31 0.0"};
  EXPECT_EQ(written, expected);

  KvDbObjectId copyId;
  {
    KvDbLine* line = nullptr;
    ASSERT_EQ(kvdbOpenObject(line, id, KvDb::kForRead), Kv::eOk);
    // Until the database has taken the clone, the unique_ptr owns it and deletes it if an
    // assertion ends the test.
    std::unique_ptr<KvDbObject> copy(KvDbObject::cast(line->clone()));
    line->close();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(database.addKvDbObject(copyId, copy.get()), Kv::eOk);
    // The database owns the copy now, so the pointer is given up before the object is closed.
    copy.release()->close();
  }
  const std::vector<std::string> copied = writtenGroups(database, copyId);
  ASSERT_GE(copied.size(), 5u);
  // Items 1 to 4 are the other application's groups with their two 102 lines. The handle before
  // them is left out because the copy has its own, and the part up to AcDbEntity because the copy
  // was not put into a block.
  EXPECT_EQ(std::vector<std::string>(copied.begin() + 1, copied.begin() + 5),
            std::vector<std::string>(expected.begin() + 1, expected.begin() + 5));
  EXPECT_EQ(linesFrom(copied, "100 AcDbEntity"), linesFrom(expected, "100 AcDbEntity"));

  // A new colour leaves the old colour's name behind, and only that.
  {
    KvDbLine* line = nullptr;
    ASSERT_EQ(kvdbOpenObject(line, id, KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(line->setColorIndex(3), Kv::eOk);
    line->close();
  }
  std::vector<std::string> recoloured = expected;
  // 430 names the old colour and would be wrong beside the new one. 440, 347 and 284 say nothing
  // about the colour and have to stay.
  std::erase(recoloured, "430 RAL 3020");
  std::replace(recoloured.begin(), recoloured.end(), std::string("62 1"), std::string("62 3"));
  EXPECT_EQ(writtenGroups(database, id), recoloured);
}

// The begin record carries what the format keeps of a block; the block's
// own record holds it in the drawing.
TEST(DxfRecordRoundTrip, ABlockBeginFilesItsBlocksFlagsBasePointFileAndDescription) {
  KvDbDatabase database(true);
  KvDbBlockTable* blocks = nullptr;
  ASSERT_EQ(database.getBlockTable(blocks, KvDb::kForWrite), Kv::eOk);
  auto* site = new KvDbBlockTableRecord();
  ASSERT_EQ(site->setName(u"Site"), Kv::eOk);
  KvDbObjectId siteId;
  ASSERT_EQ(blocks->add(siteId, site), Kv::eOk);
  // Closed before the begin record is read, because reading that record changes this block.
  site->close();
  blocks->close();

  const KvDbObjectId beginId = readRecord(
      database, new KvDbBlockBegin(),
      {handleGroup(5, 0x920), handleGroup(330, siteId.handle().value()), group(100, u"AcDbEntity"), group(8, u"0"),
       group(100, u"AcDbBlockBegin"), group(2, u"Site"), group(70, std::int64_t{4}), pointGroup(10, {1, 2, 3}),
       group(3, u"Site"), group(1, u"site.dxf"), group(4, u"Site plan")});
  // The values were given to the begin record but are looked up in the block record that its 330
  // names, which shows that reading passed them on to the owner.
  ASSERT_EQ(kvdbOpenObject(site, siteId, KvDb::kForRead), Kv::eOk);
  EXPECT_TRUE(site->origin().isEqualTo({1, 2, 3}));
  EXPECT_EQ(site->flags(), 4);
  EXPECT_EQ(utf8(site->pathName()), "site.dxf");
  EXPECT_EQ(utf8(site->comments()), "Site plan");
  site->close();

  const std::vector<std::string> expected = {"100 AcDbBlockBegin", "2 Site", "70 4",         "10 1.0",
                                             "20 2.0",             "30 3.0", "3 Site",       "1 site.dxf",
                                             "4 Site plan"};
  // Writing goes the other way: the begin record takes flags, base point, file and description
  // from its block. The name is written twice, in 2 and in 3.
  EXPECT_EQ(linesFrom(writtenGroups(database, beginId), "100 AcDbBlockBegin"), expected);
}

// ---- lightweight polylines

// Made and judged by ezdxf, which no one here wrote. "make PATH" writes a
// closed polyline with a quarter-circle and a clockwise half-circle
// segment, an open one with widths and a bulge, and one with a constant
// width, elevation, thickness, flipped normal and plinegen; "show PATH"
// prints what ezdxf finds of them, and its audit, as JSON.
constexpr char kLightweightPolylineScript[] = R"py(import json, sys
import ezdxf


def make(path):
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0, 0, 0, 0), (4, 0, 0, 0, 0.41421356237), (6, 2, 0, 0, 0), (6, 5, 0, 0, -1),
                        (0, 5, 0, 0, 0.2)], format="xyseb", close=True)
    msp.add_lwpolyline([(10, 0, 0.5, 1.5, 0), (14, 0, 1.5, 0, 0.25), (14, 4, 0, 0, 0)], format="xyseb")
    plain = msp.add_lwpolyline([(20, 0), (24, 0), (24, 3)], format="xy")
    plain.dxf.const_width = 0.75
    plain.dxf.elevation = 2.5
    plain.dxf.thickness = 1.25
    plain.dxf.extrusion = (0, 0, -1)
    plain.dxf.flags = 128
    doc.saveas(path)


def number(value):
    return round(float(value), 9) + 0.0


def show(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    found = []
    for e in doc.modelspace().query("LWPOLYLINE"):
        found.append({
            "handle": e.dxf.handle,
            "points": [[number(v) for v in p] for p in e.get_points("xyseb")],
            "closed": bool(e.closed),
            "flags": e.dxf.flags,
            "const_width": None if e.dxf.get("const_width") is None else number(e.dxf.const_width),
            "elevation": number(e.dxf.get("elevation", 0)),
            "thickness": number(e.dxf.get("thickness", 0)),
            "extrusion": [number(v) for v in e.dxf.get("extrusion", (0, 0, 1))],
        })
    print(json.dumps({"errors": [str(error.message) for error in auditor.errors], "polylines": found}))


{"make": make, "show": show}[sys.argv[1]](sys.argv[2])
)py";

Json::Value lightweightPolylines(const char* mode, const std::filesystem::path& path) {
  // The second argument is the program's own name. With -c the script finds the mode and the path
  // as sys.argv[1] and sys.argv[2].
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", "-c", kLightweightPolylineScript, mode, path.string()});
  // A Python error ends with a non-zero status, and its traceback on the error output becomes the
  // failure's message.
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  // Only "show" prints JSON. "make" leaves its result in the file, so its caller gets a null value
  // and ignores it.
  return std::string(mode) == "show" ? kvdbtest::parsedJson(run.out) : Json::Value();
}

// What ezdxf found of a polyline, held against what the host read of it.
void expectPolylineAsFound(const KvDbPolyline& polyline, const Json::Value& found) {
  const Json::Value& points = found["points"];
  ASSERT_EQ(polyline.numVerts(), points.size());
  for (unsigned int i = 0; i < polyline.numVerts(); ++i) {
    SCOPED_TRACE(i);
    // The script asks for the points as "xyseb": x, y, start width, end width and bulge, at
    // indexes 0 to 4.
    const Json::Value& p = points[i];
    KvGePoint2d point;
    double bulge = 0.0;
    // Widths start at -1, which no vertex has, so a call that does not set them cannot pass for a
    // width of 0.
    double startWidth = -1.0;
    double endWidth = -1.0;
    ASSERT_EQ(polyline.getPointAt(i, point), Kv::eOk);
    ASSERT_EQ(polyline.getBulgeAt(i, bulge), Kv::eOk);
    ASSERT_EQ(polyline.getWidthsAt(i, startWidth, endWidth), Kv::eOk);
    EXPECT_NEAR(point.x, p[0].asDouble(), 1e-9);
    EXPECT_NEAR(point.y, p[1].asDouble(), 1e-9);
    EXPECT_NEAR(startWidth, p[2].asDouble(), 1e-9);
    EXPECT_NEAR(endWidth, p[3].asDouble(), 1e-9);
    EXPECT_NEAR(bulge, p[4].asDouble(), 1e-9);
  }
  EXPECT_EQ(polyline.isClosed(), found["closed"].asBool());
  EXPECT_EQ(polyline.hasPlinegen(), (found["flags"].asInt() & 128) != 0);
  double width = -1.0;
  // The call may succeed only where the file gives a constant width. The first polyline has a
  // width of 0 at each vertex and no constant width, so it has to be refused there.
  EXPECT_EQ(polyline.getConstantWidth(width) == Kv::eOk, !found["const_width"].isNull());
  if (!found["const_width"].isNull()) {
    EXPECT_NEAR(width, found["const_width"].asDouble(), 1e-9);
  }
  EXPECT_NEAR(polyline.elevation(), found["elevation"].asDouble(), 1e-9);
  EXPECT_NEAR(polyline.thickness(), found["thickness"].asDouble(), 1e-9);
  const KvGeVector3d normal = polyline.normal();
  EXPECT_NEAR(normal.x, found["extrusion"][0].asDouble(), 1e-9);
  EXPECT_NEAR(normal.y, found["extrusion"][1].asDouble(), 1e-9);
  EXPECT_NEAR(normal.z, found["extrusion"][2].asDouble(), 1e-9);
}

TEST(DxfLightweightPolyline, ReadsWhatAnOutsideWriterMadeAndSavesItUnchangedInEachRelease) {
  testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  lightweightPolylines("make", made);
  const Json::Value original = lightweightPolylines("show", made);
  // The later comparisons loop over this list and would pass without checking anything if it were
  // empty.
  ASSERT_EQ(original["polylines"].size(), 3u);

  KvDbDatabase database(false);
  ASSERT_EQ(database.readDwgFile(kvStringFromUtf8(made.string()).text()), Kv::eOk)
      << utf8(database.lastFileMessage());
  std::size_t seen = 0;
  KvDbBlockTableRecord* model = nullptr;
  ASSERT_EQ(kvdbOpenObject(model, database.modelSpaceId(), KvDb::kForRead), Kv::eOk);
  const KvDbObjectIdArray entities = model->entityIds();
  model->close();
  for (KvDbObjectId id : entities) {
    KvDbPolyline* polyline = nullptr;
    // Opening as KvDbPolyline fails for entities of other classes, which are passed over. The
    // count after the loop notices a polyline skipped in this way.
    if (kvdbOpenObject(polyline, id, KvDb::kForRead) != Kv::eOk) continue;
    for (const Json::Value& found : original["polylines"]) {
      if (found["handle"].asString() != handleText(id)) continue;
      SCOPED_TRACE(found["handle"].asString());
      ++seen;
      expectPolylineAsFound(*polyline, found);
    }
    polyline->close();
  }
  EXPECT_EQ(seen, original["polylines"].size()) << "each polyline reads as the host's own class";

  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const std::filesystem::path saved = save(database, folder, release);
    const Json::Value again = lightweightPolylines("show", saved);
    EXPECT_EQ(again["errors"].size(), 0u) << again["errors"];
    // Everything is compared at once and exactly, handles and order included. That works because
    // the script rounds numbers to nine places and adds 0.0, which turns a negative zero into a
    // plain one.
    EXPECT_EQ(again["polylines"], original["polylines"]);

    const Json::Value audited = audit(saved);
    EXPECT_EQ(audited["audit_errors"].size(), 0u) << audited["audit_errors"];
    for (const Json::Value& found : original["polylines"]) {
      const Json::Value* entity = nullptr;
      // Matched by handle, so the check does not depend on the order in which the second reader
      // lists entities.
      for (const Json::Value& candidate : audited["modelspace"])
        if (candidate["handle"] == found["handle"]) entity = &candidate;
      ASSERT_NE(entity, nullptr) << found["handle"];
      EXPECT_EQ((*entity)["type"].asString(), "LWPOLYLINE");
      EXPECT_EQ((*entity)["closed"].asBool(), found["closed"].asBool());
      ASSERT_EQ((*entity)["points"].size(), found["points"].size());
      for (Json::ArrayIndex i = 0; i < found["points"].size(); ++i) {
        EXPECT_EQ((*entity)["points"][i][0], found["points"][i][0]);
        EXPECT_EQ((*entity)["points"][i][1], found["points"][i][1]);
        // The second reader lists bulges apart from the points, so index i has to lead to the same
        // vertex in both lists.
        EXPECT_EQ((*entity)["bulges"][i], found["points"][i][4]);
      }
    }
  }
}

// The count a file gives is not what the polyline holds: it writes the
// count of the vertices it read. Identifiers, constant width, elevation,
// thickness, normal, flag bits it does not model and groups it does not
// know all go back.
TEST(DxfRecordRoundTrip, ALightweightPolylineWritesBackEveryGroupItRead) {
  KvDbDatabase database(true);
  const std::uint64_t model = database.modelSpaceId().handle().value();
  const KvDbObjectId id = readRecord(
      database, new KvDbPolyline(),
      {handleGroup(5, 0x930), handleGroup(330, model), group(100, u"AcDbEntity"), group(8, u"0"),
       group(100, u"AcDbPolyline"), group(90, std::int64_t{1000000}), group(70, std::int64_t{131}),
       realGroup(43, 0.5), realGroup(38, 1.5), realGroup(39, 2.0), pointGroup(10, {1, 2, 0}),
       group(91, std::int64_t{7}), realGroup(40, 0.5), realGroup(41, 0.5), realGroup(42, -0.25),
       pointGroup(10, {3, 4, 0}), group(91, std::int64_t{8}), realGroup(40, 0.5), realGroup(41, 0.5),
       pointGroup(210, {0, 0, -1}), group(1, u"kept")});
  // 90 becomes 2, the number of vertices read. 131 is 128 + 2 + 1: closed and plinegen are
  // modelled, and the 2 is carried along. The second vertex had no 42 and gets none. The unknown
  // group 1 comes last.
  const std::vector<std::string> expected = {
      "100 AcDbPolyline", "90 2",   "70 131",  "43 0.5",  "38 1.5",  "39 2.0",  "10 1.0", "20 2.0",
      "91 7",             "40 0.5", "41 0.5",  "42 -0.25", "10 3.0", "20 4.0",  "91 8",   "40 0.5",
      "41 0.5",           "210 0.0", "220 0.0", "230 -1.0", "1 kept"};
  EXPECT_EQ(linesFrom(writtenGroups(database, id), "100 AcDbPolyline"), expected);

  KvDbPolyline* polyline = nullptr;
  ASSERT_EQ(kvdbOpenObject(polyline, id, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(polyline->numVerts(), 2u);
  EXPECT_TRUE(polyline->isClosed());
  EXPECT_TRUE(polyline->hasPlinegen());
  std::int32_t identifier = 0;
  EXPECT_EQ(polyline->getVertexIdentifierAt(1, identifier), Kv::eOk);
  EXPECT_EQ(identifier, 8);
  // The indexes are 0 and 1, so 2 is the first one that has to be refused.
  EXPECT_EQ(polyline->getVertexIdentifierAt(2, identifier), Kv::eInvalidIndex);
  // Two vertices in the plane seen from below, raised 1.5 along the
  // downward normal: the own x axis points the other way along world x.
  KvGePoint3d world;
  EXPECT_EQ(polyline->getPointAt(0, world), Kv::eOk);
  // With the normal at (0, 0, -1) the own x axis is (-1, 0, 0) and the own y axis stays (0, 1, 0).
  // The vertex (1, 2) therefore lies at x = -1 and y = 2, and the elevation of 1.5 along the
  // normal gives z = -1.5.
  EXPECT_TRUE(world.isEqualTo({-1, 2, -1.5})) << world.x << " " << world.y << " " << world.z;
  polyline->close();
}

}  // namespace
