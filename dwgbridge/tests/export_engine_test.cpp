// The export seen from outside: records written by the independent record
// tool, ExportDWG through the loaded library, and the saved drawing judged by
// ezdxf (its audit and what it reads) and by the host reading it back.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bridge_library.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "cadhost/kv_string.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using dwgbridge_test::BridgeLibrary;
using dwgbridge_test::hostText;

// Both helper scripts, the record tool and the ezdxf audit, run under this interpreter; the same
// string is passed again as the first argument of the run.
constexpr char kPython[] = "/usr/bin/python3";
constexpr double kPi = std::numbers::pi;
// One bound serves drawing units, degrees and radians alike, so a comparison has to be made in the
// unit its expected value is written in.
constexpr double kTolerance = 1e-6;

// Coordinates are written as a plain array of x, y, z. The third defaults to 0, which lets flat
// test shapes leave it out.
Json::Value point(double x, double y, double z = 0.0) {
  Json::Value value(Json::arrayValue);
  value.append(x);
  value.append(y);
  value.append(z);
  return value;
}

Json::Value points(std::initializer_list<std::array<double, 3>> list) {
  Json::Value value(Json::arrayValue);
  for (const auto& p : list) value.append(point(p[0], p[1], p[2]));
  return value;
}

// The elements stay unsigned on their way into the JSON, so 4294967295 is written as that positive
// number and not as -1; the face list that holds a negative count depends on it.
Json::Value unsignedList(std::initializer_list<std::uint32_t> list) {
  Json::Value value(Json::arrayValue);
  for (const std::uint32_t n : list) value.append(n);
  return value;
}

// A record of `type` whose header names `layer` (none when empty).
Json::Value record(const char* type, const std::string& layer = "") {
  Json::Value value;
  value["type"] = type;
  // With no layer name the header is left out of the JSON rather than written with an empty name,
  // so such a record states no layer at all.
  if (!layer.empty()) value["header"]["layerName"] = layer;
  return value;
}

Json::Value polylineRecord(const std::string& layer, Json::Value vertices) {
  Json::Value value = record("Polyline", layer);
  value["points"] = std::move(vertices);
  return value;
}

// The nine coordinates are chosen so that the points differ and the last one, (4, 5, 6), can be
// recognised after a round trip.
Json::Value simplePolyline(const std::string& layer = "") {
  return polylineRecord(layer, points({{0, 0, 0}, {1, 2, 3}, {4, 5, 6}}));
}

// The index that matters to these tests goes in the header; the payload's own colour is 0 whatever
// the index, so an expected colour can come from the header alone.
Json::Value colourRecord(std::uint32_t colourIndex) {
  Json::Value value = record("Colour");
  value["header"]["colourIndex"] = colourIndex;
  value["colour"] = 0;
  return value;
}

// The layer being defined is named in the payload, unlike the header's layerName, which says where
// an entity lies. A layer record therefore has to be followed by entities that repeat the name in
// their headers.
Json::Value layerRecord(const std::string& name, std::uint32_t colourIndex) {
  Json::Value value = record("Layer");
  value["header"]["colourIndex"] = colourIndex;
  value["name"] = name;
  return value;
}

// Output that does not parse throws, which gtest reports as a failure of the running test with the
// parser's own message in it.
Json::Value parseJson(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &value, &errors)) throw std::runtime_error("not JSON: " + errors);
  return value;
}

double degreesMod360(double degrees) {
  // fmod keeps the sign of the angle it reduces, so a negative rest is lifted by one turn: -450
  // reduces to -90 and comes out as 270, while 3645 comes out as 45.
  const double reduced = std::fmod(degrees, 360.0);
  return reduced < 0.0 ? reduced + 360.0 : reduced;
}

// The angle a counter-clockwise sweep covers from start to end, in (0, 2π].
double sweep(double start, double end) {
  double span = std::fmod(end - start, 2.0 * kPi);
  // A span of nothing counts as a whole turn, and the small margin makes two angles that are equal
  // but for rounding count so too. A negative span is lifted by the same step: from 300 to 60
  // degrees gives -240, then 120.
  if (span <= 1e-9) span += 2.0 * kPi;
  return span;
}

void expectPoint(const Json::Value& actual, double x, double y, double z, const std::string& what) {
  // A missing member reads as JSON null, and null converts to 0.0, so without this check an absent
  // point would pass for (0, 0, 0). The assertion leaves this helper but not the test that called
  // it.
  ASSERT_TRUE(actual.isArray()) << what;
  EXPECT_NEAR(actual[0].asDouble(), x, kTolerance) << what;
  EXPECT_NEAR(actual[1].asDouble(), y, kTolerance) << what;
  EXPECT_NEAR(actual[2].asDouble(), z, kTolerance) << what;
}

// The order of the entities is kept and repeated layers stay in, so a comparison with the result
// checks count, order and layer in one step.
std::vector<std::string> layersOf(const Json::Value& entities) {
  std::vector<std::string> layers;
  for (const Json::Value& entity : entities) layers.push_back(entity["layer"].asString());
  return layers;
}

// Each test exports into a drawing in its own temporary folder, which is
// also TMPDIR, so the exchange file lies in a private folder inside it.
class ExportEngine : public ::testing::Test {
 protected:
  // The text is returned by value; a pointer taken from it with c_str() lasts until the end of the
  // full expression, long enough for a call into the library but not for keeping.
  std::u16string hostTarget() const { return hostText(target_.string()); }

  // The exchange file the export of the target reads, as the library
  // derives it.
  fs::path exchangeFile() {
    // The import is called for its side effect: it makes the library settle the exchange name for
    // this target, which the next line asks for. Its own result is not looked at, and as the
    // drawing usually does not exist yet, it leaves an error text behind.
    bridge_.ImportDWG(hostTarget().c_str(), nullptr, 1, nullptr, nullptr, 0, 0);
    return bridge_.exchangeFileName();
  }

  // Writes the records with the independent record tool at `file`.
  void writeRecordsAt(const fs::path& file, const Json::Value& records) {
    Json::StreamWriterBuilder writer;
    writer["useSpecialFloats"] = true;  // NaN and Infinity, which Python's JSON reads
    const fs::path json = temp_.WriteFile("records.json", Json::writeString(writer, records));
    const testkit::ProgramRun run =
        testkit::RunProgram(kPython, {kPython, NORVANE_RECORDS_PY, "write", file.string(), json.string()});
    // A fatal failure here ends this function and not the test, so a caller runs on with no usable
    // records and may report further failures; the tool's error output in the first one tells the
    // cause.
    ASSERT_TRUE(run.exited && run.exit_status == 0) << run.err;
  }

  void writeRecords(const Json::Value& records) {
    // The name follows from target_, so a test that changes the target has to do so before it
    // writes the records. Otherwise they would lie at the exchange file of another drawing.
    const fs::path file = exchangeFile();
    ASSERT_FALSE(file.empty()) << bridge_.errorText();
    writeRecordsAt(file, records);
  }

  // The target drawing as ezdxf reads it, after checking that its audit
  // found nothing wrong.
  Json::Value audit() {
    const testkit::ProgramRun run = testkit::RunProgram(kPython, {kPython, NORVANE_DXF_AUDIT, target_.string()});
    if (!run.exited || run.exit_status != 0) {
      // The function returns a value, so gtest's fatal assertions cannot be used in it. The
      // failure is recorded instead and a null value returned, in which members read as null and
      // loops run zero times.
      ADD_FAILURE() << "ezdxf cannot read the drawing: " << run.err;
      return Json::Value();
    }
    Json::Value drawing = parseJson(run.out);
    // Findings of the audit fail the test without stopping it, so the checks on the entities still
    // run and show more of what went wrong.
    EXPECT_EQ(drawing["audit_errors"].size(), 0u) << drawing["audit_errors"].toStyledString();
    return drawing;
  }

  // Exports the records and answers the drawing as ezdxf reads it.
  Json::Value exportDrawing(const Json::Value& records) {
    writeRecords(records);
    // What the export finds said before it runs (the fixture's import of
    // the drawing not made yet leaves its own failure).
    errorBeforeExport_ = bridge_.errorText();
    // Tests that go through here save as release 2018. Those that need another release, or that
    // prepare something between writing the records and exporting, call ExportDWG themselves.
    bridge_.ExportDWG(hostTarget().c_str(), 2018);
    EXPECT_TRUE(fs::exists(target_)) << bridge_.errorText();
    return audit();
  }

  // The shorter way for tests that look at entities alone; whatever the tables hold needs
  // exportDrawing.
  Json::Value exportRecords(const Json::Value& records) { return exportDrawing(records)["modelspace"]; }

  // The order of these members matters. The folder exists before TMPDIR names it, and TMPDIR is
  // set before the library is loaded. Destruction runs backwards, so the library unloads while its
  // folder and the variable are still there.
  testkit::TempDir temp_;
  testkit::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  BridgeLibrary bridge_;
  // The suffix makes these drawings DXF files, the form ezdxf reads. Tests that export several
  // times give this a new name for each run, so that no run finds the file of the one before.
  fs::path target_ = temp_.path() / "drawing.dxf";
  // Filled by exportDrawing just before the export. A test can then tell a text the export wrote
  // from one that was already standing.
  std::string errorBeforeExport_;
};

TEST_F(ExportEngine, SavesEachReleaseWithItsDrawingVersion) {
  struct Release {
    std::uint32_t year;
    const char* acadver;
    KvDb::KvDbDwgVersion version;
  };
  // The year is what the caller passes, the AC code is what the saved file states about itself,
  // and the last column is what the host must report after reading it.
  const Release releases[] = {{2000, "AC1015", KvDb::kDwg2000}, {2004, "AC1018", KvDb::kDwg2004},
                              {2007, "AC1021", KvDb::kDwg2007}, {2010, "AC1024", KvDb::kDwg2010},
                              {2013, "AC1027", KvDb::kDwg2013}, {2018, "AC1032", KvDb::kDwg2018}};
  Json::Value records(Json::arrayValue);
  records.append(simplePolyline());
  for (const auto& [release, acadver, version] : releases) {
    // A target per release keeps the existence of one file from standing in for another, and gives
    // each export its own exchange file, since that name is derived from the target.
    target_ = temp_.path() / ("release " + std::to_string(release) + ".dxf");
    writeRecords(records);
    bridge_.ExportDWG(hostTarget().c_str(), release);
    const Json::Value drawing = audit();
    EXPECT_EQ(drawing["acadver"].asString(), acadver) << release;
    ASSERT_EQ(drawing["modelspace"].size(), 1u) << release;
    EXPECT_EQ(drawing["modelspace"][0]["mode"].asString(), "polyline3d") << release;

    // The host's reader is a second judge beside ezdxf. It has to accept the same file and find in
    // it the version that was asked for.
    KvDbDatabase readBack(false, true);
    ASSERT_EQ(readBack.readDwgFile(hostTarget().c_str()), Kv::eOk) << kvStringToUtf8(readBack.lastFileMessage());
    EXPECT_EQ(readBack.originalFileVersion(), version) << release;
  }
  // A year between two supported ones, zero, the neighbours just outside both ends of the range
  // and a two-digit year. None is rounded to a supported release: no file may appear.
  for (const std::uint32_t release : {2012u, 0u, 1999u, 2019u, 18u}) {
    target_ = temp_.path() / ("release " + std::to_string(release) + ".dxf");
    writeRecords(records);
    bridge_.ExportDWG(hostTarget().c_str(), release);
    EXPECT_FALSE(fs::exists(target_)) << "release " << release << " exports nothing";
  }
}

TEST_F(ExportEngine, ColourRecordsColourTheEntitiesThatFollowThem) {
  Json::Value records(Json::arrayValue);
  records.append(simplePolyline());
  records.append(colourRecord(1));
  records.append(simplePolyline());
  Json::Value text = record("Text");
  text["text"] = "coloured";
  records.append(text);
  records.append(colourRecord(300));  // no colour index: the colour stays
  records.append(simplePolyline());
  records.append(colourRecord(0));
  records.append(simplePolyline());
  records.append(colourRecord(256));
  records.append(simplePolyline());
  const Json::Value entities = exportRecords(records);
  std::vector<int> colours;
  for (const Json::Value& entity : entities) colours.push_back(entity["color"].asInt());
  // Six entities come from ten records, as the colour records draw nothing themselves. The first
  // has 256, by layer, as nothing was set before it; 1 then holds for the polyline, the text and
  // the polyline after the refused 300; 0, by block, and 256 are both accepted as settings.
  EXPECT_EQ(colours, (std::vector<int>{256, 1, 1, 1, 0, 256}));
}

TEST_F(ExportEngine, TextAlignmentMapsTheRecordsValues) {
  struct Row {
    int horizontal;
    int vertical;
    int halign;  // as the drawing keeps it
    int valign;
  };
  // Horizontally -1, 0, 1 become 0, 1, 2 (left, centre, right); vertically -1, 0, 1 become 3, 2, 1
  // (top, middle, bottom), so the vertical order runs backwards. The last row's 7 and -9 are
  // outside the range and fall back to 0 and 0, left on the baseline.
  const Row rows[] = {{-1, -1, 0, 3}, {0, 0, 1, 2}, {1, 1, 2, 1}, {1, -1, 2, 3},
                      {-1, 1, 0, 1},  {0, -1, 1, 3}, {7, -9, 0, 0}};
  Json::Value records(Json::arrayValue);
  int index = 0;
  for (const Row& row : rows) {
    Json::Value text = record("Text");
    text["position"] = point(10.0 * index, 2.0, 1.0);
    // The index is raised here, after the position above has used it, so row 0 lies at x = 0 and
    // is called Row 0. Swapping the two lines would move the texts away from the places checked
    // below.
    text["text"] = "Row " + std::to_string(index++);
    text["height"] = 2.5;
    // The whole-number height differs from the real one on purpose: the drawing must show 2.5,
    // which tells that the height comes from the real field.
    text["heightInt"] = 2;
    text["rotation"] = 30.0;
    text["hAlign"] = row.horizontal;
    text["vAlign"] = row.vertical;
    records.append(text);
  }
  const Json::Value entities = exportRecords(records);
  ASSERT_EQ(entities.size(), std::size(rows));
  index = 0;
  for (const Row& row : rows) {
    const Json::Value& text = entities[index];
    const std::string what = "row " + std::to_string(index);
    EXPECT_EQ(text["type"].asString(), "TEXT") << what;
    EXPECT_EQ(text["text"].asString(), "Row " + std::to_string(index)) << what;
    EXPECT_EQ(text["halign"].asInt(), row.halign) << what;
    EXPECT_EQ(text["valign"].asInt(), row.valign) << what;
    EXPECT_NEAR(text["height"].asDouble(), 2.5, kTolerance) << what;
    EXPECT_NEAR(text["rotation"].asDouble(), 30.0, kTolerance) << what;
    // In a DXF text the alignment point has a meaning when at least one alignment is not 0, so the
    // last row, left on the baseline, is not asked for one.
    if (row.halign != 0 || row.valign != 0) expectPoint(text["align_point"], 10.0 * index, 2.0, 1.0, what);
    ++index;
  }
}

TEST_F(ExportEngine, ArcsRunCounterClockwiseThroughTheRecordsPoints) {
  struct Expected {
    std::array<double, 3> centre;
    double radius;
    double startDegrees;
    double endDegrees;
  };
  struct Row {
    const char* name;
    std::uint32_t flag;
    std::array<double, 3> centre, start, middle, end;
    // Together with the next field this gives three outcomes: an arc, the three points as a
    // polyline, or, when this is empty and the other false, no entity.
    std::optional<Expected> arc;  // nothing: no arc
    bool polyline;                // the three points kept as a polyline
  };
  // Drawing arcs run counter-clockwise, so a clockwise record has to swap its ends. The points
  // (5,6), (6,5), (5,4) about (5,5) lie at 90, 0 and 270 degrees; the arc is expected from 270 to
  // 90, through 0. With flag 0 the middle point plays no part, which the (9,9,9) would show.
  const std::vector<Row> rows = {
      {"counter-clockwise through three points", 1, {}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0},
       Expected{{0, 0, 0}, 1, 0, 180}, false},
      {"clockwise through three points", 1, {}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0},
       Expected{{0, 0, 0}, 1, 0, 180}, false},
      {"clockwise across angle zero", 1, {}, {5, 6, 2}, {6, 5, 2}, {5, 4, 2}, Expected{{5, 5, 2}, 1, 270, 90},
       false},
      {"counter-clockwise across angle zero", 1, {}, {0, -2, 0}, {2, 0, 0}, {0, 2, 0},
       Expected{{0, 0, 0}, 2, 270, 90}, false},
      {"three points on a line", 1, {}, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, std::nullopt, true},
      {"about its centre", 0, {2, 2, 0}, {4, 2, 0}, {9, 9, 9}, {2, 4, 0}, Expected{{2, 2, 0}, 2, 0, 90}, false},
      {"about its centre the long way", 0, {0, 0, 0}, {0, 3, 0}, {}, {3, 0, 0}, Expected{{0, 0, 0}, 3, 90, 0},
       false},
      {"about a centre on its start", 0, {1, 1, 0}, {1, 1, 0}, {}, {2, 2, 0}, std::nullopt, false},
  };
  Json::Value records(Json::arrayValue);
  for (const Row& row : rows) {
    Json::Value arc = record("CircularArc");
    arc["centre"] = point(row.centre[0], row.centre[1], row.centre[2]);
    arc["start"] = point(row.start[0], row.start[1], row.start[2]);
    arc["middle"] = point(row.middle[0], row.middle[1], row.middle[2]);
    arc["end"] = point(row.end[0], row.end[1], row.end[2]);
    arc["flag"] = row.flag;
    records.append(arc);
  }
  const Json::Value entities = exportRecords(records);
  Json::ArrayIndex next = 0;
  for (const Row& row : rows) {
    // Rows that draw nothing must not use up an entity. Skipping them before next is raised keeps
    // rows and entities in step.
    if (!row.arc && !row.polyline) continue;
    ASSERT_LT(next, entities.size()) << row.name;
    const Json::Value& entity = entities[next++];
    if (row.polyline) {
      EXPECT_EQ(entity["mode"].asString(), "polyline3d") << row.name;
      ASSERT_EQ(entity["vertices"].size(), 3u) << row.name;
      // The middle point is the one compared because it is what a polyline keeps and a straight
      // line between the ends would lose.
      expectPoint(entity["vertices"][1], row.middle[0], row.middle[1], row.middle[2], row.name);
      continue;
    }
    ASSERT_EQ(entity["type"].asString(), "ARC") << row.name;
    expectPoint(entity["center"], row.arc->centre[0], row.arc->centre[1], row.arc->centre[2], row.name);
    EXPECT_NEAR(entity["radius"].asDouble(), row.arc->radius, kTolerance) << row.name;
    // Angles are reduced before comparing, so the same direction written a whole turn away still
    // matches the table.
    const double start = degreesMod360(entity["start_angle"].asDouble());
    const double end = degreesMod360(entity["end_angle"].asDouble());
    EXPECT_NEAR(start, row.arc->startDegrees, kTolerance) << row.name;
    EXPECT_NEAR(end, row.arc->endDegrees, kTolerance) << row.name;
    if (row.flag == 1) {
      // The middle point lies on the counter-clockwise sweep from start to end.
      const double middle = degreesMod360(std::atan2(row.middle[1] - row.arc->centre[1],
                                                     row.middle[0] - row.arc->centre[0]) * 180.0 / kPi);
      // Both angles are measured from the start, so crossing zero does no harm: start 270, middle
      // 0 and end 90 give 90 < 180. An arc left unswapped, from 90 to 270, would give 270 against
      // 180 and fail.
      EXPECT_LT(degreesMod360(middle - start), degreesMod360(end - start)) << row.name;
    }
  }
  EXPECT_EQ(next, entities.size()) << "records that make no arc add nothing";
}

TEST_F(ExportEngine, EllipsesKeepEveryPointOfTheRecordsArc) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    double radius1, radius2, axisAngle, startDegrees, endDegrees;
    bool exported;
  };
  // The axis angle is in radians while start and end are in degrees. Rows with the second radius
  // longer need their axes exchanged, since a drawing's ellipse is described by its major axis.
  // The angles outside one turn reduce to plain ones: 3645 to 3735 is 45 to 135, and -450 to -360
  // is 270 to 360.
  const Row rows[] = {
      {"first radius the longer, whole", 4, 2, 0, 0, 360, true},
      {"second radius the longer, whole", 2, 4, 0, 0, 360, true},
      {"first radius the longer, a quarter", 3, 1, kPi / 6, 0, 90, true},
      {"second radius the longer, a quarter", 1, 3, kPi / 6, 0, 90, true},
      {"second radius the longer, across zero", 1, 3, kPi / 6, 300, 60, true},
      {"second radius the longer, from zero", 1, 2, 0, 0, 90, true},
      {"first radius the longer, across zero", 3, 1, 0, 300, 60, true},
      {"angles of many turns", 1, 2, 0.5, 3645, 3735, true},
      {"negative angles", 2, 1, 0, -450, -360, true},
      {"many whole turns", 1, 2, 0, 3645, 45, true},
      {"no sweep at all", 3, 1, 0, 30, 30, true},
      {"equal radii", 2, 2, 1.0, 45, 270, true},
      {"a zero radius", 0, 2, 0, 0, 360, false},
      {"a negative radius", 2, -1, 0, 0, 360, false},
      {"a radius that is no number", nan, 2, 0, 0, 360, false},
      {"an infinite radius", 2, infinity, 0, 0, 360, false},
  };
  Json::Value records(Json::arrayValue);
  int index = 0;
  for (const Row& row : rows) {
    Json::Value ellipse = record("EllipticalArc");
    // Each ellipse is moved along x by its row number, so an entity matched with the wrong row is
    // caught by its centre.
    ellipse["centreX"] = 10.0 * index++;
    ellipse["centreY"] = -3.0;
    ellipse["radius1"] = row.radius1;
    ellipse["radius2"] = row.radius2;
    ellipse["startAngle"] = row.startDegrees;
    ellipse["endAngle"] = row.endDegrees;
    ellipse["axisAngle"] = row.axisAngle;
    records.append(ellipse);
  }
  const Json::Value entities = exportRecords(records);
  Json::ArrayIndex next = 0;
  index = 0;
  for (const Row& row : rows) {
    // The index advances for refused rows as well, since their records took up a place too; only
    // next stands still for them.
    const double centreX = 10.0 * index++;
    if (!row.exported) continue;
    ASSERT_LT(next, entities.size()) << row.name;
    const Json::Value& ellipse = entities[next++];
    ASSERT_EQ(ellipse["type"].asString(), "ELLIPSE") << row.name;
    expectPoint(ellipse["center"], centreX, -3.0, 0.0, row.name);
    // The direction of the minor axis follows from the extrusion and the major axis, so the
    // formula for the drawing's points below is right for this extrusion alone.
    expectPoint(ellipse["extrusion"], 0, 0, 1, row.name);
    const double majorX = ellipse["major_axis"][0].asDouble();
    const double majorY = ellipse["major_axis"][1].asDouble();
    const double ratio = ellipse["ratio"].asDouble();
    // The major axis must have the longer radius as its length, which keeps the ratio at 1 or
    // less. For radii 1 and 3 the axis is 3 long and the ratio a third.
    EXPECT_NEAR(std::hypot(majorX, majorY), std::max(row.radius1, row.radius2), kTolerance) << row.name;
    EXPECT_NEAR(ratio, std::min(row.radius1, row.radius2) / std::max(row.radius1, row.radius2), kTolerance)
        << row.name;

    // The record's point at parameter t: the first radius along the axis
    // angle, the second across it.
    const auto recordPoint = [&](double degrees) {
      const double t = degrees * kPi / 180.0;
      const double a = row.axisAngle;
      // With no axis angle this is (radius1 cos t, radius2 sin t) from the centre; the terms in a
      // turn that by the axis angle. For radii 1 and 2 from 0 to 90 degrees the ends are (1, 0)
      // and (0, 2).
      return std::pair{centreX + row.radius1 * std::cos(t) * std::cos(a) - row.radius2 * std::sin(t) * std::sin(a),
                       -3.0 + row.radius1 * std::cos(t) * std::sin(a) + row.radius2 * std::sin(t) * std::cos(a)};
    };
    const auto drawingPoint = [&](double t) {
      // The minor axis is the major axis turned by a quarter and shortened by the ratio. When the
      // axes were exchanged, the parameters differ from the record's angles by a quarter turn, so
      // it is the points that are compared and not the parameters.
      return std::pair{centreX + majorX * std::cos(t) - ratio * majorY * std::sin(t),
                       -3.0 + majorY * std::cos(t) + ratio * majorX * std::sin(t)};
    };
    const double startParam = ellipse["start_param"].asDouble();
    const double endParam = ellipse["end_param"].asDouble();
    for (const double param : {startParam, endParam}) {
      // The upper bound is included because an arc may end at the full turn: a record running from
      // 0 to 90 degrees can become 270 to 360 once its axes are exchanged.
      EXPECT_GE(param, -kTolerance) << row.name << ": parameters lie in [0, 2π]";
      EXPECT_LE(param, 2 * kPi + kTolerance) << row.name << ": parameters lie in [0, 2π]";
    }
    // The exact comparison holds because the angles in the table are whole degrees, which subtract
    // and reduce without rounding: 45 less 3645 is -3600, ten turns with no rest.
    if (degreesMod360(row.endDegrees - row.startDegrees) == 0.0) {
      // Whole turns, or none, draw the whole ellipse, from 0 to 2π.
      EXPECT_NEAR(startParam, 0.0, kTolerance) << row.name;
      EXPECT_NEAR(endParam, 2 * kPi, kTolerance) << row.name;
      // The ends are not compared for a whole ellipse. It starts at parameter 0 of its own major
      // axis, which need not be the point at the record's start angle.
      continue;
    }
    for (const auto& [degrees, param, end] : {std::tuple{row.startDegrees, startParam, "start"},
                                                std::tuple{row.endDegrees, endParam, "end"}}) {
      const auto [expectedX, expectedY] = recordPoint(degrees);
      const auto [x, y] = drawingPoint(param);
      EXPECT_NEAR(x, expectedX, kTolerance) << row.name << " " << end;
      EXPECT_NEAR(y, expectedY, kTolerance) << row.name << " " << end;
    }
    // The length of the arc is compared in the counter-clockwise sense on both sides, so 300 to 60
    // degrees must cover 120 degrees and not the other 240.
    EXPECT_NEAR(sweep(startParam, endParam), sweep(row.startDegrees * kPi / 180, row.endDegrees * kPi / 180),
                kTolerance)
        << row.name;
  }
  EXPECT_EQ(next, entities.size()) << "radii that make no ellipse add nothing";
}

// Faces are one flat list, a corner count followed by that many point numbers from 0. The
// visibility list runs beside it entry for entry, so the entry beside a count is a filler, and an
// empty list leaves the edges visible.
Json::Value shellRecord(const std::string& layer, Json::Value vertices, std::initializer_list<std::uint32_t> faces,
                        std::initializer_list<std::uint32_t> visibility) {
  Json::Value value = record("Shell2", layer);
  value["points"] = std::move(vertices);
  value["faces"] = unsignedList(faces);
  value["visibility"] = unsignedList(visibility);
  return value;
}

std::vector<std::vector<int>> facesOf(const Json::Value& mesh) {
  std::vector<std::vector<int>> faces;
  for (const Json::Value& face : mesh["faces"]) {
    faces.emplace_back();
    // The sign is kept: in a polyface mesh corners are numbered from 1, and a negative number
    // hides the edge that leaves that corner.
    for (const Json::Value& corner : face) faces.back().push_back(corner["vertex"].asInt());
  }
  return faces;
}

TEST_F(ExportEngine, PolyfaceMeshesTakeTheValidFacesWithTheirEdgeVisibility) {
  using Faces = std::vector<std::vector<int>>;
  const Json::Value square = points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const Json::Value pentagon = points({{0, 0, 1}, {2, 0, 1}, {3, 1, 1}, {1, 3, 1}, {-1, 1, 1}});
  const Json::Value triangle = points({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}});

  // The parent has one hidden edge and two children, one of them empty. The other lies on a layer
  // of its own and names its points backwards, so neither its layer nor its faces can be mistaken
  // for the parent's.
  Json::Value parent = shellRecord("Ducts", triangle, {3, 0, 1, 2}, {0, 0, 1, 1});
  parent["children"].append(shellRecord("", Json::Value(Json::arrayValue), {}, {}));  // empty: no mesh
  parent["children"].append(shellRecord("Walls", square, {4, 3, 2, 1, 0}, {0, 0, 1, 1, 1}));

  struct Row {
    const char* name;
    Json::Value record;
    std::string layer;
    std::size_t points;
    Faces faces;
  };
  // A mesh face has at most four corners, so a pentagon becomes 1 2 3 4 and 1 4 5, with the cut
  // between 4 and 1 hidden on both sides: -4 in the first, -1 in the second. In the list of bad
  // faces, one names point 9 of 3, one has two corners, one has none and the last runs past the
  // end; the good face among them survives.
  const std::vector<Row> rows = {
      {"a quad with one hidden edge", shellRecord("Ducts", square, {4, 0, 1, 2, 3}, {0, 1, 1, 0, 1}), "Ducts", 4,
       Faces{{1, 2, -3, 4}}},
      {"a pentagon cut into a fan", shellRecord("", pentagon, {5, 0, 1, 2, 3, 4}, {0, 1, 1, 1, 1, 1}), "0", 5,
       Faces{{1, 2, 3, -4}, {-1, 4, 5}}},
      {"a hexagon with hidden outer edges", shellRecord("", points({{0, 0, 3}, {1, 0, 3}, {2, 1, 3}, {1, 2, 3},
                                                                     {0, 2, 3}, {-1, 1, 3}}),
                                                        {6, 0, 1, 2, 3, 4, 5}, {0, 0, 1, 1, 1, 1, 0}),
       "0", 6, Faces{{-1, 2, 3, -4}, {-1, 4, 5, -6}}},
      {"faces that name missing points, too few points or none",
       shellRecord("Nope", triangle, {3, 0, 1, 9, 2, 0, 1, 0, 3, 0, 1, 2, 4, 0, 1}, {}), "0", 3, Faces{{1, 2, 3}}},
      {"a negative count ends the list", shellRecord("", triangle, {3, 2, 1, 0, 4294967295u, 3, 0, 1, 2}, {}), "0",
       3, Faces{{3, 2, 1}}},
      {"a parent", parent, "Ducts", 3, Faces{{-1, 2, 3}}},
      {"its child", Json::Value(), "Walls", 4, Faces{{-4, 3, 2, 1}}},
  };
  Json::Value records(Json::arrayValue);
  records.append(layerRecord("Ducts", 5));
  records.append(layerRecord("Walls", 1));
  records.append(colourRecord(3));  // meshes keep their layer's colour
  // The child's row holds a null record because its mesh comes out of the parent's record. It must
  // therefore stand directly after the parent in the table.
  for (const Row& row : rows)
    if (!row.record.isNull()) records.append(row.record);
  const Json::Value meshes = exportRecords(records);
  ASSERT_EQ(meshes.size(), rows.size());
  Json::ArrayIndex index = 0;
  for (const Row& row : rows) {
    const Json::Value& mesh = meshes[index++];
    EXPECT_EQ(mesh["mode"].asString(), "polyface") << row.name;
    EXPECT_EQ(mesh["layer"].asString(), row.layer) << row.name;
    EXPECT_EQ(mesh["color"].asInt(), 256) << row.name;
    EXPECT_EQ(mesh["vertices"].size(), row.points) << row.name;
    EXPECT_EQ(facesOf(mesh), row.faces) << row.name;
  }
  // Cutting the pentagon into two faces must not reorder or repeat its points. The fixed index 1
  // is the pentagon's row, so a row put in before it means changing this.
  expectPoint(meshes[1]["vertices"][3], 1, 3, 1, "a pentagon's points keep their order");
}

TEST_F(ExportEngine, AShellWithoutPointsMakesNoMeshButItsChildrenDo) {
  const Json::Value none(Json::arrayValue);
  const Json::Value triangle = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  Json::Value onlyChildren = shellRecord("Parent", none, {}, {});
  onlyChildren["children"].append(shellRecord("First", triangle, {3, 0, 1, 2}, {}));
  // Faces without points draw nothing, but the shell must still be searched for children, here two
  // levels below the record's own shell.
  Json::Value facesButNoPoints = shellRecord("Faceless", none, {3, 0, 1, 2}, {1, 1, 1, 1});
  facesButNoPoints["children"].append(shellRecord("Grandchild", triangle, {3, 2, 1, 0}, {}));
  onlyChildren["children"].append(facesButNoPoints);

  Json::Value records(Json::arrayValue);
  // An entity on an unknown layer falls back to layer 0, so the layers have to be defined for
  // their names to show which shells were drawn.
  for (const char* layer : {"Parent", "First", "Faceless", "Grandchild"}) records.append(layerRecord(layer, 2));
  records.append(onlyChildren);
  records.append(shellRecord("Faceless", none, {3, 0, 1, 2}, {}));
  const Json::Value meshes = exportRecords(records);
  // The two meshes must come in the order in which the shells are nested, and neither the nested
  // faceless shell nor the one at top level may leave a trace.
  EXPECT_EQ(layersOf(meshes), (std::vector<std::string>{"First", "Grandchild"}));
  for (const Json::Value& mesh : meshes) {
    EXPECT_EQ(mesh["mode"].asString(), "polyface");
    EXPECT_EQ(mesh["vertices"].size(), 3u);
    EXPECT_EQ(mesh["faces"].size(), 1u);
  }
}

// Each record names a layer of its own, so what was left out shows in the
// layers of what was made.
TEST_F(ExportEngine, RecordsThatCannotBeDrawnAreLeftOutAndTheRestIsSaved) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const auto text = [](std::array<double, 3> position, double height, double rotation) {
    Json::Value value = record("Text");
    value["position"] = point(position[0], position[1], position[2]);
    value["height"] = height;
    value["rotation"] = rotation;
    value["text"] = "label";
    return value;
  };
  struct Row {
    const char* name;
    Json::Value record;
    bool made;
  };
  // The refused rows have a coordinate, height or rotation that is not finite, a height of 0 or
  // less, or no points. One drawable example of each kind stands among them, and the single-point
  // polyline marks the lower limit of what is still made.
  const std::vector<Row> rows = {
      {"a polyline without points", polylineRecord("", Json::Value(Json::arrayValue)), false},
      {"a polyline with a point that is no number", polylineRecord("", points({{0, 0, 0}, {1, nan, 0}})), false},
      {"a polyline with an infinite point", polylineRecord("", points({{-infinity, 0, 0}, {1, 1, 0}})), false},
      {"a polyline of one point", polylineRecord("", points({{1, 1, 1}})), true},
      {"a polyline", simplePolyline(), true},
      {"a text at a place that is no number", text({0, 0, nan}, 2, 0), false},
      {"a text of a height that is no number", text({0, 0, 0}, nan, 0), false},
      {"a text of an infinite height", text({0, 0, 0}, infinity, 0), false},
      {"a text turned by no number", text({0, 0, 0}, 2, nan), false},
      {"a text of height 0", text({0, 0, 0}, 0, 0), false},
      {"a text of a negative height", text({0, 0, 0}, -2, 0), false},
      {"a text", text({1, 2, 3}, 2, 45), true},
      {"a mesh with a point that is no number",
       shellRecord("", points({{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}), {3, 0, 1, 2}, {}), false},
      {"a mesh", shellRecord("", points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {3, 0, 1, 2}, {}), true},
  };
  Json::Value records(Json::arrayValue);
  std::vector<std::string> expected;
  int index = 0;
  for (const Row& row : rows) {
    const std::string layer = "row " + std::to_string(++index);
    records.append(layerRecord(layer, 1));
    Json::Value named = row.record;
    // The name is set after the record is built and replaces whatever layer it had, so even
    // records made without a header get one here.
    named["header"]["layerName"] = layer;
    records.append(named);
    if (row.made) expected.push_back(layer);
  }
  const Json::Value entities = exportRecords(records);
  EXPECT_EQ(layersOf(entities), expected);
  for (const Json::Value& entity : entities) {
    // Just one of the text rows can be drawn, so the values checked below are those of that row.
    if (entity["type"].asString() != "TEXT") continue;
    EXPECT_NEAR(entity["height"].asDouble(), 2.0, kTolerance);
    EXPECT_NEAR(entity["rotation"].asDouble(), 45.0, kTolerance);
    expectPoint(entity["insert"], 1, 2, 3, "the text's place");
  }
}

Json::Value manyPoints(std::size_t count) {
  Json::Value value(Json::arrayValue);
  // The points fill a flat grid 200 wide, row by row, so neighbours in the list never coincide:
  // number 32766 lies at (166, 163).
  for (std::size_t i = 0; i < count; ++i) value.append(point(static_cast<double>(i % 200), static_cast<double>(i / 200)));
  return value;
}

// A mesh counts its vertices and faces in 16-bit fields of the drawing.
TEST_F(ExportEngine, AMeshTooLargeForTheDrawingIsLeftOutAndNamed) {
  // The list holds 32768 times the same triangle, 131072 numbers in all. Three points are enough,
  // so the face count alone goes over the limit.
  Json::Value manyTriangles(Json::arrayValue);
  for (int i = 0; i < 32768; ++i)
    for (const std::uint32_t n : {3u, 0u, 1u, 2u}) manyTriangles.append(n);
  Json::Value manyFaces = shellRecord("Large", points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {}, {});
  // The builder takes its faces from a braced list, so a list made at run time is put in
  // afterwards.
  manyFaces["faces"] = manyTriangles;
  Json::Value largeChild = shellRecord("Parent", points({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}), {3, 0, 1, 2}, {});
  largeChild["children"].append(shellRecord("Large", manyPoints(32768), {3, 0, 1, 32767}, {}));

  struct Row {
    const char* name;
    Json::Value shell;
    std::vector<std::string> layers;  // of what the export made
    std::string reason;               // of the error text, empty when none is expected
  };
  // The limit is tried on both sides: 32767 points are drawn, 32768 are not, and the last point is
  // used by a face each time. The child's row shows that a refused child leaves its parent in the
  // drawing.
  const std::vector<Row> rows = {
      {"as many points as a mesh can number", shellRecord("Large", manyPoints(32767), {3, 0, 1, 32766}, {}),
       {"Before", "Large", "After"}, ""},
      {"one point more", shellRecord("Large", manyPoints(32768), {3, 0, 1, 32767}, {}), {"Before", "After"},
       "32768 points, more than the 32767 a mesh can number"},
      {"more faces than a mesh can count", manyFaces, {"Before", "After"},
       "32768 faces, more than the 32767 a mesh can count"},
      {"a child with one point more", largeChild, {"Before", "Parent", "After"},
       "32768 points, more than the 32767 a mesh can number"},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target_ = temp_.path() / ("large " + std::to_string(++index) + ".dxf");
    Json::Value records(Json::arrayValue);
    records.append(simplePolyline("Before"));
    records.append(row.shell);
    records.append(simplePolyline("After"));
    for (const char* layer : {"Before", "Large", "Parent", "After"}) records.append(layerRecord(layer, 1));
    // The layers come first in the file, so the records are numbered after them.
    Json::Value ordered(Json::arrayValue);
    // The first three entries are the two polylines and the shell, the rest are layers. Moving the
    // four layers to the front makes the shell the sixth record, counted from 1, which is the
    // number the message has to give.
    for (Json::ArrayIndex i = 3; i < records.size(); ++i) ordered.append(records[i]);
    for (Json::ArrayIndex i = 0; i < 3; ++i) ordered.append(records[i]);
    EXPECT_EQ(layersOf(exportRecords(ordered)), row.layers);
    const std::string error = bridge_.errorText();
    if (row.reason.empty()) {
      // The text is compared with what stood there before the export and not with nothing, because
      // the fixture's import of a missing drawing has already left its own failure.
      EXPECT_EQ(error, errorBeforeExport_) << "nothing left out, nothing said";
      continue;
    }
    // The child is reported under the number of the record that contains it but with its own
    // layer, so the parent's row expects the same lead as the others.
    EXPECT_EQ(error, "Drawing " + target_.string() + ": the polyface mesh of record 6 (layer \"Large\") is left out: " +
                         row.reason);
  }
}

TEST_F(ExportEngine, LayersAreCreatedOnceAndEachRecordFindsItsOwn) {
  Json::Value records(Json::arrayValue);
  records.append(layerRecord("Walls", 1));
  records.append(layerRecord("Ducts", 5));
  records.append(layerRecord("Walls", 3));     // a name the table holds: the first stays
  records.append(layerRecord("", 4));          // no name: no layer
  records.append(layerRecord("Bad|Name", 2));  // a name the format forbids: no layer
  records.append(layerRecord("ByColour", 256));
  // The names include one that differs from a defined layer by case alone. It has to find Walls,
  // as layer names are compared without regard to case.
  for (const char* layer : {"Walls", "Nope", "Ducts", "", "walls", "Ducts"}) records.append(simplePolyline(layer));
  const Json::Value drawing = exportDrawing(records);

  EXPECT_EQ(layersOf(drawing["modelspace"]), (std::vector<std::string>{"Walls", "0", "Ducts", "0", "Walls", "Ducts"}))
      << "an unknown layer name gives layer 0, not the layer of the record before";
  std::map<std::string, int> colours;
  // Writing into a map folds equal names together, which the comparison of the two sizes at the
  // end uses to notice a layer listed twice.
  for (const Json::Value& layer : drawing["layers"]) colours[layer["name"].asString()] = layer["color"].asInt();
  EXPECT_EQ(colours.count("0"), 1u);
  EXPECT_EQ(colours["Walls"], 1);
  EXPECT_EQ(colours["Ducts"], 5);
  EXPECT_EQ(colours["ByColour"], 7) << "a by-layer colour index gives the default colour";
  EXPECT_EQ(colours.count("Bad|Name"), 0u);
  EXPECT_EQ(colours.size(), drawing["layers"].size()) << "no layer twice";
}

TEST_F(ExportEngine, RecordsItDoesNotExportAreReadPast) {
  Json::Value records(Json::arrayValue);
  records.append(simplePolyline("first"));
  // Known kinds of record that produce no entity, written with nothing but their type, stand
  // between the two polylines; the second comes out right only if reading stays in step through
  // them.
  for (const char* type : {"Spline", "Shell", "Font", "Page", "UCS", "CadNode"}) records.append(record(type));
  Json::Value unknown;
  // A type number with no name known to the export, given with raw bytes as payload. Nothing can
  // be learnt from its content, so the reader has to get past it by its length.
  unknown["typeCode"] = 77;
  unknown["payloadHex"] = "0102030405060708090a";
  records.append(unknown);
  Json::Value longer = simplePolyline("second");
  longer["extraPayloadHex"] = "deadbeefdeadbeef";  // a newer writer's longer payload
  records.append(longer);
  const Json::Value entities = exportRecords(records);
  ASSERT_EQ(entities.size(), 2u);
  for (const Json::Value& polyline : entities) {
    EXPECT_EQ(polyline["mode"].asString(), "polyline3d");
    ASSERT_EQ(polyline["vertices"].size(), 3u);
    // The last point is the end of what the known payload holds, so it would be the first to
    // suffer if the extra bytes after it were taken for points.
    expectPoint(polyline["vertices"][2], 4, 5, 6, "the last point");
  }
}

TEST_F(ExportEngine, ATruncatedRecordFileGivesTheRecordsBeforeTheCut) {
  Json::Value records(Json::arrayValue);
  for (int i = 0; i < 3; ++i) records.append(simplePolyline());
  writeRecords(records);
  const fs::path file = bridge_.exchangeFileName();
  // A shortened end leaves the last of the three records incomplete while the two before it stay
  // whole. The file name is still the target's, as nothing has been imported since the records
  // were written.
  fs::resize_file(file, fs::file_size(file) - 8);
  bridge_.ExportDWG(hostTarget().c_str(), 2010);
  EXPECT_EQ(audit()["modelspace"].size(), 2u) << "the record cut short is not created";
}

TEST_F(ExportEngine, WithoutARecordFileAnEmptyDrawingIsSaved) {
  // No import comes before this call, so the export has to work out the exchange name from the
  // target by itself and take a missing file for an empty list of records.
  bridge_.ExportDWG(hostTarget().c_str(), 2013);
  const Json::Value drawing = audit();
  EXPECT_EQ(drawing["acadver"].asString(), "AC1027");
  EXPECT_EQ(drawing["modelspace"].size(), 0u);
}

TEST_F(ExportEngine, ALinkPlantedAtTheExchangeFileIsNotFollowed) {
  struct Row {
    const char* name;
    void (*plant)(const fs::path& target, const fs::path& link);
  };
  const Row rows[] = {
      {"a symbolic link", [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }},
      {"a second name of a file elsewhere",
       [](const fs::path& target, const fs::path& link) { fs::create_hard_link(target, link); }},
  };
  Json::Value records(Json::arrayValue);
  records.append(simplePolyline());
  int index = 0;
  for (const Row& row : rows) {
    target_ = temp_.path() / ("planted " + std::to_string(++index) + ".dxf");
    const fs::path elsewhere = temp_.path() / ("planted " + std::to_string(index) + ".records");
    // The file behind the link holds a proper record, one that would draw a polyline. An empty
    // drawing can then mean only that the link was not read, not that its content was bad.
    writeRecordsAt(elsewhere, records);
    const fs::path file = exchangeFile();
    ASSERT_FALSE(file.empty());
    // Creating either kind of link fails when the name is taken, so each row has a target and thus
    // an exchange file of its own. A hard link also needs both names on one file system, which
    // holds as TMPDIR is the same folder.
    row.plant(elsewhere, file);
    bridge_.ExportDWG(hostTarget().c_str(), 2018);
    EXPECT_EQ(audit()["modelspace"].size(), 0u) << row.name << ": the records behind the link are not read";
  }
}

TEST_F(ExportEngine, AFailedExportSavesNothingAndSaysWhy) {
  KvDbDatabase probe;  // a default drawing, built as the export builds its own
  // Default drawings give these objects the same handles, so handles taken from this one point the
  // faults at the matching objects in the drawing the export makes for itself.
  const KvDbHandle blockTable = probe.blockTableId().handle();
  const KvDbHandle modelSpace = probe.modelSpaceId().handle();
  const KvDbHandle layerTable = probe.layerTableId().handle();
  struct Row {
    const char* name;
    std::function<void()> fault;
    std::string message;  // what the error text holds after the drawing's path
  };
  const std::vector<Row> rows = {
      {"the block table does not open", [&] { KvDbFaults::failOpenOnce(blockTable, Kv::eWasOpenForWrite); },
       "the block table cannot be opened"},
      {"the model space does not open", [&] { KvDbFaults::failOpenOnce(modelSpace, Kv::eWasOpenForRead); },
       "the model space cannot be opened"},
      {"the layer table does not open", [&] { KvDbFaults::failOpenOnce(layerTable, Kv::eWasOpenForWrite); },
       "the layer table cannot be opened"},
      {"the host throws", [&] { KvDbFaults::throwOnOpenOnce(modelSpace); },
       kvStringToUtf8(Kv::errorStatusText(Kv::eFaultInjected))},
      {"the save fails", [] { KvDbFaults::failNextSave(Kv::eFileWriteError); }, ""},
  };
  Json::Value records(Json::arrayValue);
  records.append(simplePolyline());
  int index = 0;
  for (const Row& row : rows) {
    target_ = temp_.path() / ("failed " + std::to_string(++index) + ".dxf");
    writeRecords(records);
    const bool saving = std::string(row.name) == "the save fails";
    const std::string before = "a drawing saved before";
    // The file is put there after the records are written, so the import that finds the exchange
    // name still meets no drawing. The temporary stream closes at the end of the statement, which
    // puts the text on disk before the export starts.
    if (saving) std::ofstream(target_) << before;
    // The fault is armed as late as possible: one that strikes once could otherwise be used up by
    // the import that writeRecords makes.
    row.fault();
    bridge_.ExportDWG(hostTarget().c_str(), 2018);
    // A fault that did not strike is cleared here, before the checks, so it cannot reach the next
    // row.
    KvDbFaults::reset();

    const std::string error = bridge_.errorText();
    const std::string lead = saving ? "Cannot save drawing " : "Cannot export drawing ";
    // Searching backwards from position 0 tries that position alone, so this is a test that the
    // text begins with the lead and the path.
    EXPECT_EQ(error.rfind(lead + target_.string() + ": ", 0), 0u) << row.name << ": " << error;
    // The search starts just behind the first mention of the path, so any hit is a second one.
    EXPECT_EQ(error.find(target_.string(), lead.size() + target_.string().size()), std::string::npos)
        << row.name << ": the drawing is named once: " << error;
    EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
    // For the failed save the older drawing must still be there word for word; the other rows had
    // no file and must not gain one.
    EXPECT_EQ(testkit::ReadFile(target_), saving ? before : "") << row.name << ": nothing is saved";
    // The export's own drawing must not stay behind as the working database, not even when the
    // host throws in the middle.
    EXPECT_EQ(kvdbHostApplicationServices()->workingDatabase(), nullptr) << row.name;
  }
}

TEST_F(ExportEngine, ASaveIntoAMissingFolderIsReported) {
  target_ = temp_.path() / "missing" / "drawing.dxf";
  // Writing the records works although the target's folder is missing, because the exchange file
  // lies under TMPDIR. An empty list is enough, as the failure to look at is that of the save.
  writeRecords(Json::Value(Json::arrayValue));
  bridge_.ExportDWG(hostTarget().c_str(), 2018);
  EXPECT_FALSE(fs::exists(target_));
  const std::string error = bridge_.errorText();
  const std::string lead = "Cannot save drawing " + target_.string() + ": ";
  EXPECT_EQ(error.rfind(lead, 0), 0u) << error;
  // The lead itself contains these words, so the search begins after it; a hit would mean the
  // host's message was wrapped in a second lead.
  EXPECT_EQ(error.find("save drawing", lead.size()), std::string::npos) << "the lead is said once: " << error;
  EXPECT_GT(error.size(), lead.size()) << "and a reason follows it";
}

// The classes of the entities in a database's model space, in order.
std::vector<KvRxClass*> modelSpaceClasses(KvDbDatabase& database) {
  std::vector<KvRxClass*> classes;
  KvDbBlockTableRecord* modelSpace = nullptr;
  // A model space that does not open gives an empty list, which a caller expecting entities
  // reports as a mismatch.
  if (kvdbOpenObject(modelSpace, database.modelSpaceId(), KvDb::kForRead) != Kv::eOk) return classes;
  for (const KvDbObjectId id : modelSpace->entityIds()) classes.push_back(id.objectClass());
  modelSpace->close();
  return classes;
}

TEST(ExportEngineWithTheProgramsServices, EntitiesLandInTheWorkingDatabaseOfTheProgramsServices) {
  testkit::TempDir temp;
  const testkit::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  KvDbHostApplicationServices own;
  // Declared after the services, so it is destroyed before them.
  KvDbDatabase database;
  own.setWorkingDatabase(&database);
  // The services are set before the library is loaded, which is why this test does not use the
  // fixture: there the library is a member, loaded before the body of a test runs.
  ASSERT_EQ(kvdbSetHostApplicationServices(&own), Kv::eOk);
  {
    // The inner block ends the library's life before the services are taken away below, so its
    // unload entry still finds them in place.
    BridgeLibrary bridge;
    const fs::path target = temp.path() / "program.dxf";
    const std::u16string hostTarget = hostText(target.string());
    bridge.ImportDWG(hostTarget.c_str(), nullptr, 1, nullptr, nullptr, 0, 0);
    const std::string exchange = bridge.exchangeFileName();
    ASSERT_FALSE(exchange.empty());

    Json::Value records(Json::arrayValue);
    records.append(simplePolyline());
    Json::Value text = record("Text");
    text["text"] = "in the program's drawing";
    records.append(text);
    Json::StreamWriterBuilder writer;
    const fs::path json = temp.WriteFile("records.json", Json::writeString(writer, records));
    const testkit::ProgramRun run =
        testkit::RunProgram(kPython, {kPython, NORVANE_RECORDS_PY, "write", exchange, json.string()});
    ASSERT_TRUE(run.exited && run.exit_status == 0) << run.err;

    bridge.ExportDWG(hostTarget.c_str(), 2018);
    EXPECT_TRUE(fs::exists(target)) << bridge.errorText();
    EXPECT_EQ(own.workingDatabase(), &database) << "the program's database stays its working database";
    // The polyline and the text must be found in the program's own database, in record order and
    // with nothing beside them, in addition to the saved file.
    EXPECT_EQ(modelSpaceClasses(database), (std::vector<KvRxClass*>{KvDb3dPolyline::desc(), KvDbText::desc()}));
  }
  // The process keeps a pointer to the local services object; it is cleared before that object
  // goes out of scope, so later tests do not meet a dangling one.
  kvdbSetHostApplicationServices(nullptr);
}

}  // namespace
