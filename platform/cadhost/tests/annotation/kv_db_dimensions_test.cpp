// Dimensions, leaders and multilines: read from drawings another program
// wrote and judged by it (their kinds, blocks, points, measurements, the
// pieces they explode into, saves in each release); moved and copied;
// written back group for group; and records whose counts lie.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "cadhost/cadhost.h"
#include "cadhost/kv_db_curves.h"
#include "entities/kv_db_entity_families.h"
#include "support/dxf_audit_support.h"
#include "support/dxf_record_support.h"
#include "support/kv_db_test_support.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::group;
using kvdbtest::handleGroup;
using kvdbtest::linesFrom;
using kvdbtest::Opened;
using kvdbtest::parsedJson;
using kvdbtest::pointGroup;
using kvdbtest::readRecord;
using kvdbtest::realGroup;
using kvdbtest::utf8;
using kvdbtest::writtenGroups;

// The script rounds its figures to 6 decimals, so a correct value can already be off by 5e-7 when
// it is compared. 1e-6 lets that pass and still catches a difference in the sixth decimal that is
// larger than one step.
constexpr double kTolerance = 1e-6;

// Made and judged by ezdxf, which no one here wrote. "make PATH" writes
// rendered dimensions of each kind it can draw (one with its block moved
// by group 12), a straight leader with an arrowhead, a splined one
// without, and an open and a closed multiline. "show PATH" prints what
// ezdxf finds of them, with the pieces each draws as (virtual entities)
// and its audit; "pieces PATH" the entities of each block named
// PIECES_<handle>, described alike. Numbers are rounded to 6 decimals,
// angles taken within one turn.
constexpr char kAnnotationScript[] = R"py(import json, math, sys
import ezdxf

ROUND = 6


def number(value):
    return round(float(value), ROUND) + 0.0


def make(path):
    doc = ezdxf.new("R2018", setup=True)
    msp = doc.modelspace()
    msp.add_linear_dim(base=(3, 2), p1=(0, 0), p2=(5, 0), angle=0).render()
    aligned = msp.add_aligned_dim(p1=(10, 0), p2=(15, 3), distance=1)
    aligned.dimension.dxf.dimtype = 1
    aligned.render()
    msp.add_radius_dim(center=(20, 0), radius=3, angle=45).render()
    msp.add_diameter_dim(center=(30, 0), radius=3, angle=30).render()
    msp.add_angular_dim_3p(base=(40, 3), center=(40, 0), p1=(43, 0), p2=(40, 3)).render()
    msp.add_angular_dim_2l(base=(50, 5), line1=((50, 0), (55, 0)), line2=((50, 0), (53, 4))).render()
    msp.add_arc_dim_3p(base=(60, 5), center=(60, 0), p1=(63, 0), p2=(60, 3)).render()
    moved = msp.add_linear_dim(base=(3, 32), p1=(0, 30), p2=(5, 30), angle=30).render()
    moved.dimension.dxf.insert = (100, 50, 0)
    msp.add_leader([(0, 10), (2, 12), (5, 12)])
    spline = msp.add_leader([(10, 10), (12, 13), (15, 13), (16, 11)])
    spline.dxf.path_type = 1
    spline.dxf.has_arrowhead = 0
    msp.add_mline([(0, 20), (5, 20), (5, 25)])
    msp.add_mline([(10, 20), (15, 20), (15, 25), (12, 27)], close=True)
    doc.saveas(path)


KEYS = ("start", "end", "center", "radius", "start_angle", "end_angle", "insert", "location",
        "vtx0", "vtx1", "vtx2", "vtx3", "name", "text")


def piece(entity):
    found = {"type": entity.dxftype()}
    for key in KEYS:
        if not entity.dxf.is_supported(key) or not entity.dxf.hasattr(key):
            continue
        value = entity.dxf.get(key)
        if isinstance(value, str):
            found[key] = value
        elif key.endswith("_angle"):
            found[key] = number(value % 360)  # the same arc, whichever turn a writer files
        elif isinstance(value, (int, float)):
            found[key] = number(value)
        else:
            found[key] = [number(c) for c in value]
    return found


def sorted_pieces(entities):
    return sorted((piece(e) for e in entities), key=lambda p: json.dumps(p, sort_keys=True))


def line_ends(entities):
    return sorted([[number(c) for c in e.dxf.start], [number(c) for c in e.dxf.end]]
                  for e in entities if e.dxftype() == "LINE")


# Angles in radians, as the host gives them; none for the kinds whose
# measurement ezdxf does not give as one number.
def measurement(dim):
    if dim.dimtype in (0, 1, 3, 4):
        return number(dim.get_measurement())
    if dim.dimtype == 5:
        return number(math.radians(dim.get_measurement()))
    return None


def show(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    msp = doc.modelspace()
    dimensions = [{
        "handle": dim.dxf.handle,
        "record": dim.dxftype(),
        "dimtype": dim.dimtype,
        "block": dim.dxf.geometry,
        "style": dim.dxf.dimstyle,
        "defpoint": [number(c) for c in dim.dxf.defpoint],
        "text_midpoint": [number(c) for c in dim.dxf.text_midpoint],
        "insert": [number(c) for c in dim.dxf.get("insert", (0, 0, 0))],
        "measurement": measurement(dim),
        "pieces": sorted_pieces(dim.virtual_entities()),
    } for dim in msp.query("DIMENSION ARC_DIMENSION")]
    leaders = [{
        "handle": leader.dxf.handle,
        "vertices": [[number(c) for c in v] for v in leader.vertices],
        "arrowhead": leader.dxf.get("has_arrowhead", 1),
        "path_type": leader.dxf.get("path_type", 0),
        "lines": line_ends(leader.virtual_entities()),
    } for leader in msp.query("LEADER")]
    mlines = [{
        "handle": mline.dxf.handle,
        "vertices": [[number(c) for c in v.location] for v in mline.vertices],
        "closed": mline.is_closed,
        "style": mline.dxf.style_name,
        "lines": line_ends(mline.virtual_entities()),
    } for mline in msp.query("MLINE")]
    print(json.dumps({"errors": [str(e.message) for e in auditor.errors], "dimensions": dimensions,
                      "leaders": leaders, "mlines": mlines}))


def pieces(path):
    doc = ezdxf.readfile(path)
    print(json.dumps({block.name[len("PIECES_"):]: sorted_pieces(block) for block in doc.blocks
                      if block.name.startswith("PIECES_")}))


{"make": make, "show": show, "pieces": pieces}[sys.argv[1]](sys.argv[2])
)py";

// Runs the script in a child interpreter. With "-c" the script's sys.argv[0] is "-c" itself, so
// mode and path arrive as argv[1] and argv[2], where its last line looks for them.
Json::Value annotations(const char* mode, const std::filesystem::path& path) {
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", "-c", kAnnotationScript, mode, path.string()});
  // A failed run is recorded but does not stop the caller, which then goes on with whatever was
  // printed; the child's error output is put in the failure message.
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  // "make" prints nothing, so its output is not parsed and a null value is returned. The other two
  // modes print one JSON document.
  return std::string(mode) == "make" ? Json::Value() : parsedJson(run.out);
}

// What ezdxf finds wrong with a drawing file.
Json::Value auditErrors(const std::filesystem::path& path) { return kvdbtest::audit(path)["audit_errors"]; }

// Turns a handle, as the script prints it, into an id of the given database. Both checks are
// EXPECTs, so a handle that does not parse or is not found still returns an id, and the caller has
// to check the status when it opens the object.
KvDbObjectId idOf(KvDbDatabase& database, const Json::Value& handle) {
  KvDbObjectId id;
  KvDbHandle parsed;
  const KvString text = kvStringFromUtf8(handle.asString());
  EXPECT_TRUE(KvDbHandle::parse(text.text(), parsed)) << handle;
  EXPECT_EQ(database.getKvDbObjectId(id, false, parsed), Kv::eOk) << handle;
  return id;
}

// A record that cannot be opened gives an empty name, so a comparison with the expected name fails
// in the calling test instead of the test reading through a null pointer.
std::string nameOf(KvDbObjectId recordId) {
  Opened<KvDbSymbolTableRecord> record(recordId, KvDb::kForRead);
  KvString name;
  if (record.get() != nullptr) record->getName(name);
  return utf8(name);
}

// The size is asserted first because the three elements are then read by index. An ASSERT in a
// helper returns only from the helper, so the calling test carries on after a failure here.
void expectPoint(const KvGePoint3d& point, const Json::Value& expected) {
  ASSERT_EQ(expected.size(), 3u) << expected;
  EXPECT_NEAR(point.x, expected[0].asDouble(), kTolerance) << expected;
  EXPECT_NEAR(point.y, expected[1].asDouble(), kTolerance) << expected;
  EXPECT_NEAR(point.z, expected[2].asDouble(), kTolerance) << expected;
}

// Owns what explode hands over.
struct Pieces {
  // The array holds untyped pointers, so they have to be cast back to KvDbEntity before they are
  // deleted or used. Copying is ruled out because two owners of the same array would delete each
  // piece twice.
  KvDbVoidPtrArray set;
  Pieces() = default;
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;
  ~Pieces() {
    // Null entries may stand in the array, as deleting null does nothing. A test that gives a
    // piece to another owner sets its entry to null, and the pieces not yet handed over are still
    // freed if an assertion ends the test early.
    for (void* piece : set) delete static_cast<KvDbEntity*>(piece);
  }
  KvDbEntity* at(std::size_t i) const { return static_cast<KvDbEntity*>(set[static_cast<int>(i)]); }
  std::size_t size() const { return static_cast<std::size_t>(set.length()); }
};

// Adding 0.0 turns a negative zero into a plain zero: -2e-7 rounds to -0.0, and the sum is 0.0.
// Without it the same point could be written as "-0.0" on one side and "0.0" on the other. The
// script's number() does the same.
double rounded(double value) { return std::round(value * 1e6) / 1e6 + 0.0; }

// The ends of the line pieces, rounded and sorted as the script gives them.
Json::Value lineEnds(const Pieces& pieces, const KvGeMatrix3d& move = KvGeMatrix3d::kIdentity) {
  // The vector keeps one key for each line, duplicates included, while the map keeps the value
  // behind each distinct key. Two lines that coincide therefore both come out in the result,
  // looked up from the same map entry.
  std::vector<std::string> sortable;
  std::map<std::string, Json::Value> byKey;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const KvDbLine* line = KvDbLine::cast(pieces.at(i));
    // Pieces that are not lines are skipped, just as line_ends in the script keeps only LINE
    // entities. The number of results can therefore be lower than the number of pieces.
    if (line == nullptr) continue;
    Json::Value ends(Json::arrayValue);
    for (KvGePoint3d point : {line->startPoint(), line->endPoint()}) {
      // The loop variable is a copy, so the move changes neither the line nor the piece set.
      // Moving before rounding lets a caller move the pieces of the original and compare them with
      // the pieces of an entity that was itself moved.
      point.transformBy(move);
      Json::Value p(Json::arrayValue);
      for (double c : {point.x, point.y, point.z}) p.append(rounded(c));
      ends.append(p);
    }
    const std::string key = Json::writeString(Json::StreamWriterBuilder(), ends);
    sortable.push_back(key);
    byKey[key] = ends;
  }
  // Sorted by number and not by the key's text, because Python orders the script's nested lists by
  // number: as text "10.0" comes before "2.0", as numbers after it. The start point decides first,
  // then the end point, each by x, y and z. Each key is already in the map, so the lookups add
  // nothing while sorting.
  std::sort(sortable.begin(), sortable.end(), [&](const std::string& a, const std::string& b) {
    const Json::Value &x = byKey[a], &y = byKey[b];
    for (int end = 0; end < 2; ++end)
      for (int c = 0; c < 3; ++c)
        if (x[end][c].asDouble() != y[end][c].asDouble()) return x[end][c].asDouble() < y[end][c].asDouble();
    // Equal lines must compare as not less in both directions, which std::sort requires of its
    // ordering.
    return false;
  });
  Json::Value result(Json::arrayValue);
  for (const std::string& key : sortable) result.append(byKey[key]);
  return result;
}

// Line lists alike within the rounding of either side.
void expectSameLines(const Json::Value& found, const Json::Value& expected) {
  // The lists are compared position by position, so both have to be sorted in the same order, and
  // the sizes must agree before the indexes of one are used on the other.
  ASSERT_EQ(found.size(), expected.size()) << found << expected;
  for (Json::ArrayIndex i = 0; i < found.size(); ++i)
    for (Json::ArrayIndex end = 0; end < 2; ++end)
      for (Json::ArrayIndex c = 0; c < 3; ++c)
        EXPECT_NEAR(found[i][end][c].asDouble(), expected[i][end][c].asDouble(), 2e-6) << i << ": " << found[i];
}

// The class ezdxf's record name and type number stand for.
KvRxClass* expectedClass(const Json::Value& dimension) {
  // The record name is looked at before the type number, because the arc dimension is a record of
  // its own and its number does not go through the switch.
  if (dimension["record"].asString() == "ARC_DIMENSION") return KvDbArcDimension::desc();
  switch (dimension["dimtype"].asInt()) {
    case 0: return KvDbRotatedDimension::desc();
    case 1: return KvDbAlignedDimension::desc();
    case 2: return KvDb2LineAngularDimension::desc();
    case 3: return KvDbDiametricDimension::desc();
    case 4: return KvDbRadialDimension::desc();
    case 5: return KvDb3PointAngularDimension::desc();
    case 6: return KvDbOrdinateDimension::desc();
    // Null matches no object's class, so a number outside the list makes the caller's isA()
    // comparison fail.
    default: return nullptr;
  }
}

// ---- the family's classes

TEST(DimensionFamily, TheRecordTypePicksTheKindAndEveryKindIsADimension) {
  struct Case {
    std::int64_t type;
    KvRxClass* expected;  // null: the record stays a generic entity
  };
  // The type carries flags above the kind: 32 | 1 is 33 and still aligned, 128 | 3 is 131 and
  // still diametric, 64 | 6 is 70 and still ordinate. The bit worth 8 belongs to the kind and is
  // not a flag: masking 8 with 7 would leave 0 and make it a rotated dimension, yet it has to give
  // none. -1 has all bits set and must give none too.
  const Case cases[] = {
      {0, KvDbRotatedDimension::desc()},
      {32 | 1, KvDbAlignedDimension::desc()},
      {2, KvDb2LineAngularDimension::desc()},
      {128 | 3, KvDbDiametricDimension::desc()},
      {4, KvDbRadialDimension::desc()},
      {5, KvDb3PointAngularDimension::desc()},
      {64 | 6, KvDbOrdinateDimension::desc()},
      {7, nullptr},
      {8, nullptr},
      {15, nullptr},
      {-1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::unique_ptr<KvDbObject> made = kvdbMakeDimension(c.type);
    if (c.expected == nullptr) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), c.expected);
    EXPECT_TRUE(made->isKindOf(KvDbDimension::desc()));
    EXPECT_EQ(utf8(made->dxfRecordName()), "DIMENSION");
  }

  struct Named {
    const KvChar* recordName;
    KvRxClass* expected;
    KvRxClass* parent;
  };
  // These records have names of their own, so their classes are found by record name and not
  // through kvdbMakeDimension. The object created must report the same name again, or it would be
  // written back as another record.
  const Named named[] = {
      {u"ARC_DIMENSION", KvDbArcDimension::desc(), KvDbDimension::desc()},
      {u"LARGE_RADIAL_DIMENSION", KvDbRadialDimensionLarge::desc(), KvDbDimension::desc()},
      {u"LEADER", KvDbLeader::desc(), KvDbCurve::desc()},
      {u"MLINE", KvDbMline::desc(), KvDbEntity::desc()},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(utf8(n.recordName));
    KvRxClass* found = kvrxFindClassByDxfName(n.recordName);
    ASSERT_EQ(found, n.expected);
    EXPECT_TRUE(found->isDerivedFrom(n.parent));
    std::unique_ptr<KvDbObject> made(KvDbObject::cast(found->create()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(utf8(made->dxfRecordName()), utf8(n.recordName));
  }
  // A leader is a curve and can be asked for points along its length; a multiline is an entity
  // only, so code that casts to the curve class does not get one.
  EXPECT_FALSE(KvDbMline::desc()->isDerivedFrom(KvDbCurve::desc()));
}

// ---- drawings another program wrote

class OutsideAnnotations : public ::testing::Test {
 protected:
  // The order matters: the script writes the drawing, describes it, and only then does the host
  // read the same file, so found_ is the yardstick for the tests of this fixture. An assertion
  // that fails here keeps the test body from running.
  void SetUp() override {
    made_ = folder_.path() / "made.dxf";
    annotations("make", made_);
    found_ = annotations("show", made_);
    ASSERT_EQ(found_["errors"].size(), 0u) << found_["errors"];
    // The tests loop over these lists, and a loop over an empty list would pass without checking a
    // thing. The counts follow the "make" function: eight dimensions with the moved one, two
    // leaders, two multilines.
    ASSERT_EQ(found_["dimensions"].size(), 8u);
    ASSERT_EQ(found_["leaders"].size(), 2u);
    ASSERT_EQ(found_["mlines"].size(), 2u);
    const Kv::ErrorStatus status = database_.readDwgFile(kvStringFromUtf8(made_.string()).text());
    ASSERT_EQ(status, Kv::eOk) << utf8(database_.lastFileMessage());
  }

  // Saves whatever the database holds at that moment, changes made by the test included. The path
  // is returned even when saving failed, so the failure shows here first and again where the file
  // is read.
  std::filesystem::path save(const std::string& name, KvDb::KvDbDwgVersion version = KvDb::kDwgNewest) {
    const std::filesystem::path path = folder_.path() / name;
    EXPECT_EQ(database_.saveAs(kvStringFromUtf8(path.string()).text(), false, version), Kv::eOk)
        << utf8(database_.lastFileMessage());
    return path;
  }

  testkit::TempDir folder_;
  std::filesystem::path made_;
  Json::Value found_;
  // Built with false because its contents come from the file that SetUp reads. The tests that read
  // single records into a database pass true, and then use its model space at once. Being declared
  // last, it is destroyed before the folder its file lies in.
  KvDbDatabase database_{false};
};

TEST_F(OutsideAnnotations, DimensionsReadAsTheirKindWithTheirBlockStylePointsAndMeasurement) {
  for (const Json::Value& expected : found_["dimensions"]) {
    SCOPED_TRACE(expected["handle"].asString());
    Opened<KvDbDimension> dimension(idOf(database_, expected["handle"]), KvDb::kForRead);
    ASSERT_EQ(dimension.status(), Kv::eOk);
    EXPECT_EQ(dimension->isA(), expectedClass(expected));
    EXPECT_EQ(utf8(dimension->dxfRecordName()), expected["record"].asString());
    EXPECT_EQ(nameOf(dimension->dimBlockId()), expected["block"].asString());
    EXPECT_EQ(nameOf(dimension->dimensionStyle()), expected["style"].asString());
    expectPoint(dimension->definitionPoint(), expected["defpoint"]);
    expectPoint(dimension->textPosition(), expected["text_midpoint"]);
    expectPoint(dimension->dimBlockPosition(), expected["insert"]);
    // "<>" is the usual mark for the measured value in a dimension's text; the script gives no
    // text of its own, so each dimension reads back with the bare mark.
    EXPECT_EQ(utf8(dimension->dimensionText()), "<>");
    // The script gives null for the kinds whose measurement it does not state as one number, and
    // those are left out here. Angles come in radians from both sides.
    if (!expected["measurement"].isNull()) {
      EXPECT_NEAR(dimension->measurement(), expected["measurement"].asDouble(), kTolerance);
    }
  }
}

// The pieces go into blocks of their own, so that ezdxf judges them as it
// finds them in a file.
TEST_F(OutsideAnnotations, ADimensionExplodesIntoItsBlocksPiecesWhereTheOutsideReaderPutsThem) {
  for (const Json::Value& expected : found_["dimensions"]) {
    SCOPED_TRACE(expected["handle"].asString());
    // Declared outside the inner scope, so the pieces outlive the opened dimension and can be
    // handed to the new block after it.
    Pieces pieces;
    {
      Opened<KvDbDimension> dimension(idOf(database_, expected["handle"]), KvDb::kForRead);
      ASSERT_EQ(dimension.status(), Kv::eOk);
      ASSERT_EQ(dimension->explode(pieces.set), Kv::eOk);
    }
    ASSERT_EQ(pieces.size(), expected["pieces"].size());
    Opened<KvDbBlockTable> blocks(database_.blockTableId(), KvDb::kForWrite);
    auto* block = new KvDbBlockTableRecord();
    ASSERT_EQ(block->setName(kvStringFromUtf8("PIECES_" + expected["handle"].asString()).text()), Kv::eOk);
    ASSERT_EQ(blocks->add(block), Kv::eOk);
    // The loop variable is a reference to the array's own entry; with a copy, setting it to null
    // would leave the pointer in the array, and Pieces would delete an entity that the block owns.
    for (void*& piece : pieces.set) {
      ASSERT_EQ(block->appendKvDbEntity(static_cast<KvDbEntity*>(piece)), Kv::eOk);
      static_cast<KvDbEntity*>(piece)->close();
      piece = nullptr;  // the block owns it now
    }
    block->close();
  }
  // One save and one run of the script serve all the dimensions, so the blocks are all filled
  // first. The script describes both lists with the same rounding and sorting, which is why they
  // can be compared for equality. A block that is absent from the output gives null and fails.
  const Json::Value exploded = annotations("pieces", save("exploded.dxf"));
  for (const Json::Value& expected : found_["dimensions"]) {
    SCOPED_TRACE(expected["handle"].asString());
    EXPECT_EQ(exploded[expected["handle"].asString()], expected["pieces"]);
  }
}

TEST_F(OutsideAnnotations, LeadersReadTheirPathAndExplodeIntoTheLinesTheOutsideReaderDraws) {
  for (const Json::Value& expected : found_["leaders"]) {
    SCOPED_TRACE(expected["handle"].asString());
    Opened<KvDbLeader> leader(idOf(database_, expected["handle"]), KvDb::kForRead);
    ASSERT_EQ(leader.status(), Kv::eOk);
    ASSERT_EQ(leader->numVertices(), expected["vertices"].size());
    for (unsigned int i = 0; i < leader->numVertices(); ++i) {
      KvGePoint3d vertex;
      ASSERT_EQ(leader->vertexAt(i, vertex), Kv::eOk);
      expectPoint(vertex, expected["vertices"][i]);
    }
    EXPECT_EQ(leader->hasArrowHead(), expected["arrowhead"].asInt() != 0);
    EXPECT_EQ(leader->isSplined(), expected["path_type"].asInt() == 1);
    Pieces pieces;
    ASSERT_EQ(leader->explode(pieces.set), Kv::eOk);
    // One line for each pair of neighbouring vertices: three vertices give 2 pieces, four give 3.
    // This holds for the splined leader as well, which the host explodes into the straight lines
    // between its vertices. None of the script's leaders repeats a vertex, as such a segment would
    // give no line.
    ASSERT_EQ(pieces.size(), leader->numVertices() - 1);
    // ezdxf draws a splined path as a spline and the arrowhead as a solid:
    // the straight path's lines are what it shares with the host.
    if (!leader->isSplined()) expectSameLines(lineEnds(pieces), expected["lines"]);
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces.at(i)->layerId(), leader->layerId());
  }
}

TEST_F(OutsideAnnotations, MultilinesReadTheirPathAndExplodeIntoTheElementLinesTheOutsideReaderDraws) {
  for (const Json::Value& expected : found_["mlines"]) {
    SCOPED_TRACE(expected["handle"].asString());
    Opened<KvDbMline> mline(idOf(database_, expected["handle"]), KvDb::kForRead);
    ASSERT_EQ(mline.status(), Kv::eOk);
    ASSERT_EQ(mline->numVertices(), expected["vertices"].size());
    for (unsigned int i = 0; i < mline->numVertices(); ++i) {
      KvGePoint3d vertex;
      ASSERT_EQ(mline->vertexAt(i, vertex), Kv::eOk);
      expectPoint(vertex, expected["vertices"][i]);
    }
    KvGePoint3d past;
    // Indexes run from 0 to the count less one, so the count itself is the first index that has to
    // be refused.
    EXPECT_EQ(mline->vertexAt(mline->numVertices(), past), Kv::eInvalidIndex);
    EXPECT_EQ(mline->closedMline(), expected["closed"].asBool());
    EXPECT_EQ(mline->elementCount(), 2u);
    EXPECT_EQ(mline->scale(), 1.0);
    Pieces pieces;
    ASSERT_EQ(mline->explode(pieces.set), Kv::eOk);
    expectSameLines(lineEnds(pieces), expected["lines"]);
  }
}

TEST_F(OutsideAnnotations, SavedInEachReleaseTheAnnotationsAreWhatTheOutsideReaderFoundBefore) {
  const std::pair<KvDb::KvDbDwgVersion, const char*> releases[] = {
      {KvDb::kDwg2000, "AC1015"}, {KvDb::kDwg2004, "AC1018"}, {KvDb::kDwg2007, "AC1021"},
      {KvDb::kDwg2010, "AC1024"}, {KvDb::kDwg2013, "AC1027"}, {KvDb::kDwg2018, "AC1032"},
  };
  for (const auto& [version, acadver] : releases) {
    SCOPED_TRACE(acadver);
    const std::filesystem::path saved = save(std::string(acadver) + ".dxf", version);
    const Json::Value again = annotations("show", saved);
    EXPECT_EQ(again["errors"].size(), 0u) << again["errors"];
    // The whole description is compared, handles, block names and pieces included, so a release
    // that gave an entity a new handle on saving would fail here even with its geometry intact.
    // Both sides went through the same rounding, so no tolerance is needed.
    EXPECT_EQ(again["dimensions"], found_["dimensions"]);
    EXPECT_EQ(again["leaders"], found_["leaders"]);
    EXPECT_EQ(again["mlines"], found_["mlines"]);
    EXPECT_EQ(auditErrors(saved).size(), 0u);
  }
}

// A copy carries the move to its block, so it explodes into moved pieces;
// the rotation of a linear dimension turns with it and what it measures
// stays.
TEST_F(OutsideAnnotations, AMovedCopyOfADimensionExplodesIntoMovedPieces) {
  KvGeMatrix3d turn;
  // A quarter turn against the clock about (1, 2): the point (5, 0) lies (4, -2) from the centre,
  // which turns to (2, 4), so it lands on (3, 6).
  turn.setToRotation(std::numbers::pi / 2, KvGeVector3d::kZAxis, KvGePoint3d(1, 2, 0));
  KvGeMatrix3d shift;
  shift.setToTranslation(KvGeVector3d(10, -4, 3));
  KvGeMatrix3d scale;
  scale.setToScaling(2.0, KvGePoint3d(5, 5, 0));
  const std::pair<const char*, KvGeMatrix3d> moves[] = {
      {"turned", turn}, {"shifted", shift}, {"turned and shifted", shift * turn}, {"scaled", scale}};
  for (const Json::Value& expected : found_["dimensions"]) {
    // Only type 0 is the rotated kind, which the cast below needs. The script made two: one along
    // x, and one at 30 degrees whose block is already set off by (100, 50), so the move has to be
    // combined with an offset that is not zero.
    if (expected["dimtype"].asInt() != 0) continue;
    SCOPED_TRACE(expected["handle"].asString());
    Opened<KvDbRotatedDimension> dimension(idOf(database_, expected["handle"]), KvDb::kForRead);
    ASSERT_EQ(dimension.status(), Kv::eOk);
    Pieces original;
    ASSERT_EQ(dimension->explode(original.set), Kv::eOk);
    for (const auto& [name, move] : moves) {
      SCOPED_TRACE(name);
      KvDbEntity* copied = nullptr;
      ASSERT_EQ(dimension->getTransformedCopy(move, copied), Kv::eOk);
      // The copy is handed over as a plain pointer and belongs to no drawing, so the test has to
      // free it. The source is only open for reading and stays as it was for the next move.
      std::unique_ptr<KvDbRotatedDimension> copy(KvDbRotatedDimension::cast(copied));
      ASSERT_NE(copy, nullptr);
      Pieces moved;
      ASSERT_EQ(copy->explode(moved.set), Kv::eOk);
      ASSERT_EQ(moved.size(), original.size());
      // The lines of the copy must be those of the original after the same move. The move is
      // applied inside lineEnds before sorting, as a turn changes which line comes first.
      expectSameLines(lineEnds(moved), lineEnds(original, move));
      for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(moved.at(i)->isA(), original.at(i)->isA());

      KvGePoint3d point = dimension->xLine2Point();
      // transformBy changes the point it is called on and returns it, so point is a local copy
      // that is filled again before each check.
      EXPECT_TRUE(copy->xLine2Point().isEqualTo(point.transformBy(move)));
      point = dimension->definitionPoint();
      EXPECT_TRUE(copy->definitionPoint().isEqualTo(point.transformBy(move)));
      // Lengths grow with an even scale: about (5, 5), the points (0, 0) and (5, 0) go to (-5, -5)
      // and (5, -5), and 5 becomes 10. Turning and shifting leave the measurement alone.
      const double factor = std::string(name) == "scaled" ? 2.0 : 1.0;
      EXPECT_NEAR(copy->measurement(), dimension->measurement() * factor, kTolerance);
      const double turned = std::string(name).starts_with("turned") ? std::numbers::pi / 2 : 0.0;
      // std::remainder brings the difference to the nearest whole turn, so a rotation filed as 120
      // degrees and one filed as -240 degrees count as the same.
      EXPECT_NEAR(std::remainder(copy->rotation() - dimension->rotation() - turned, 2 * std::numbers::pi), 0.0,
                  kTolerance);
    }
  }
}

TEST_F(OutsideAnnotations, LeadersAndMultilinesMoveWithTheirPiecesAndMultilinesRefuseUnevenScaling) {
  KvGeMatrix3d move;
  move.setToRotation(0.3, KvGeVector3d(0, 0, 1), KvGePoint3d(2, 1, 0));
  KvGeMatrix3d scale;
  scale.setToScaling(1.5);
  move = scale * move;
  std::vector<KvDbObjectId> ids;
  // The leaders are listed first and the multilines last; the uneven scaling below takes
  // ids.back() and relies on its being a multiline.
  for (const char* kind : {"leaders", "mlines"})
    for (const Json::Value& expected : found_[kind]) ids.push_back(idOf(database_, expected["handle"]));
  for (KvDbObjectId id : ids) {
    SCOPED_TRACE(utf8(id.handle().text()));
    Opened<KvDbEntity> entity(id, KvDb::kForWrite);
    ASSERT_EQ(entity.status(), Kv::eOk);
    Pieces before;
    ASSERT_EQ(entity->explode(before.set), Kv::eOk);
    ASSERT_EQ(entity->transformBy(move), Kv::eOk);
    Pieces after;
    ASSERT_EQ(entity->explode(after.set), Kv::eOk);
    expectSameLines(lineEnds(after), lineEnds(before, move));
  }

  KvGeMatrix3d uneven;
  // Twice as high in y only. The refusal must come before anything is changed, so the pieces
  // before and after the call are compared and not just the status.
  uneven.setToScaling(KvGeScale3d(1, 2, 1));
  Opened<KvDbMline> mline(ids.back(), KvDb::kForWrite);
  Pieces before;
  ASSERT_EQ(mline->explode(before.set), Kv::eOk);
  EXPECT_EQ(mline->transformBy(uneven), Kv::eCannotScaleNonUniformly);
  Pieces after;
  ASSERT_EQ(mline->explode(after.set), Kv::eOk);
  expectSameLines(lineEnds(after), lineEnds(before));
}

// ---- records written back

TEST(DxfDimensionRecord, ADimensionWritesBackEveryGroupItReadAndKeepsABlockTheDrawingLacksByName) {
  KvDbDatabase database(true);
  const std::uint64_t model = database.modelSpaceId().handle().value();
  const KvDbObjectId id = readRecord(
      database, new KvDbRadialDimension(),
      {handleGroup(5, 0x940), handleGroup(330, model), group(100, u"AcDbEntity"), group(8, u"0"),
       group(100, u"AcDbDimension"), group(280, std::int64_t{0}), group(2, u"*D77"), pointGroup(10, {1, 2, 0}),
       pointGroup(11, {3, 4, 0}), pointGroup(12, {0, 0, 0}), group(70, std::int64_t{36}),
       group(71, std::int64_t{5}), realGroup(42, 2.828427), group(1, u"R<>"), realGroup(53, 15.0),
       group(3, u"Standard"), group(100, u"AcDbRadialDimension"), pointGroup(15, {3, 4, 0}), realGroup(40, 0.5),
       group(1, u"kept")});
  // Each point is written as three groups, so 10 becomes 10, 20 and 30. The groups 280, 71 and 53
  // have moved: they follow the style name in the order they were read, ahead of the next subclass
  // marker. 36 is 32 | 4, the radial kind with its flag kept.
  const std::vector<std::string> expected = {
      "100 AcDbDimension", "2 *D77", "10 1.0", "20 2.0", "30 0.0", "11 3.0", "21 4.0", "31 0.0", "12 0.0",
      "22 0.0", "32 0.0", "70 36", "1 R<>", "42 2.828427", "3 Standard", "280 0", "71 5", "53 15.0",
      "100 AcDbRadialDimension", "15 3.0", "25 4.0", "35 0.0", "40 0.5", "1 kept"};
  EXPECT_EQ(linesFrom(writtenGroups(database, id), expected.front()), expected);

  Opened<KvDbRadialDimension> dimension(id, KvDb::kForRead);
  // The drawing has no block "*D77": the id is null and there is nothing to explode, yet the name
  // was still written back above.
  EXPECT_TRUE(dimension->dimBlockId().isNull());
  Pieces none;
  EXPECT_EQ(dimension->explode(none.set), Kv::eNotApplicable);
  EXPECT_FALSE(dimension->dimensionStyle().isNull());
  EXPECT_TRUE(dimension->chordPoint().isEqualTo({3, 4, 0}));
  EXPECT_EQ(dimension->leaderLength(), 0.5);
  // The points (1, 2) and (3, 4) lie 2.8284271... apart, while the record says 2.828427. The exact
  // comparison tells the two apart, where a tolerance of 1e-6 would accept either.
  EXPECT_EQ(dimension->measurement(), 2.828427) << "the record's measurement wins over the points'";
  EXPECT_EQ(utf8(dimension->dimensionText()), "R<>");
}

TEST(DxfDimensionRecord, LeadersAndMultilinesWriteBackEveryGroupTheyRead) {
  struct Case {
    const char* name;
    KvDbEntity* (*make)();
    std::vector<KvResBuf> items;  // after the common entity groups
    std::vector<std::string> written;
  };
  // What is written is not in the order read: the leader's vertex count and vertices come before
  // its 73 to 75, 40 and 41. The leader's normal (0, 0, 1) is left out on writing, while the
  // multiline writes its normal even when it is that one. The leader's directions 211 and 213 come
  // as single numbers and stay so.
  const Case cases[] = {
      {"a leader keeps its hook line, text size, colour and offsets",
       [] { return static_cast<KvDbEntity*>(new KvDbLeader()); },
       {group(100, u"AcDbLeader"), group(3, u"Standard"), group(71, std::int64_t{0}), group(72, std::int64_t{1}),
        group(73, std::int64_t{3}), group(74, std::int64_t{1}), group(75, std::int64_t{1}), realGroup(40, 2.5),
        realGroup(41, 7.0), group(76, std::int64_t{2}), pointGroup(10, {0, 0, 0}), pointGroup(10, {4, 3, 0}),
        group(77, std::int64_t{2}), pointGroup(210, {0, 0, 1}), realGroup(211, 1.0), realGroup(221, 0.0),
        realGroup(231, 0.0), realGroup(213, 0.5), realGroup(223, 0.0), realGroup(233, 0.0)},
       {"100 AcDbLeader", "3 Standard", "71 0", "72 1", "76 2", "10 0.0", "20 0.0", "30 0.0", "10 4.0",
        "20 3.0", "30 0.0", "73 3", "74 1", "75 1", "40 2.5", "41 7.0", "77 2", "211 1.0", "221 0.0",
        "231 0.0", "213 0.5", "223 0.0", "233 0.0"}},
      {"a multiline keeps its elements' offsets and fills",
       [] { return static_cast<KvDbEntity*>(new KvDbMline()); },
       {group(100, u"AcDbMline"), group(2, u"STANDARD"), realGroup(40, 2.0), group(70, std::int64_t{1}),
        group(71, std::int64_t{3}), group(72, std::int64_t{1}), group(73, std::int64_t{1}),
        pointGroup(10, {1, 1, 0}), pointGroup(210, {0, 0, 1}), pointGroup(11, {1, 1, 0}),
        pointGroup(12, {1, 0, 0}), pointGroup(13, {0, 1, 0}), group(74, std::int64_t{2}), realGroup(41, 0.5),
        realGroup(41, 0.25), group(75, std::int64_t{1}), realGroup(42, 1.5), group(1, u"kept")},
       {"100 AcDbMline", "2 STANDARD", "40 2.0", "70 1", "71 3", "72 1", "73 1", "10 1.0", "20 1.0", "30 0.0",
        "210 0.0", "220 0.0", "230 1.0", "11 1.0", "21 1.0", "31 0.0", "12 1.0", "22 0.0", "32 0.0", "13 0.0",
        "23 1.0", "33 0.0", "74 2", "41 0.5", "41 0.25", "75 1", "42 1.5", "1 kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a database of its own, since both records use the same handle.
    KvDbDatabase database(true);
    std::vector<KvResBuf> items = {handleGroup(5, 0x950), handleGroup(330, database.modelSpaceId().handle().value()),
                                   group(100, u"AcDbEntity"), group(8, u"0")};
    items.insert(items.end(), c.items.begin(), c.items.end());
    const KvDbObjectId id = readRecord(database, c.make(), items);
    EXPECT_EQ(linesFrom(writtenGroups(database, id), c.written.front()), c.written);
  }
}

// The text position is in the dimension's own coordinate system, which a
// normal pointing down mirrors; the leader's kept direction turns with it.
TEST(DxfDimensionRecord, MovesKeepOwnCoordinatesAndTurnKeptDirections) {
  KvDbDatabase database(true);
  const std::uint64_t model = database.modelSpaceId().handle().value();
  const KvDbObjectId dimensionId = readRecord(
      database, new KvDbAlignedDimension(),
      {handleGroup(5, 0x970), handleGroup(330, model), group(100, u"AcDbEntity"), group(8, u"0"),
       group(100, u"AcDbDimension"), pointGroup(10, {0, 1, 0}), pointGroup(11, {1, 2, 0}),
       group(70, std::int64_t{1}), pointGroup(210, {0, 0, -1}), group(100, u"AcDbAlignedDimension"),
       pointGroup(13, {0, 0, 0}), pointGroup(14, {4, 3, 0})});
  const KvDbObjectId leaderId = readRecord(
      database, new KvDbLeader(),
      {handleGroup(5, 0x971), handleGroup(330, model), group(100, u"AcDbEntity"), group(8, u"0"),
       group(100, u"AcDbLeader"), pointGroup(10, {1, 0, 0}), pointGroup(10, {2, 0, 0}), realGroup(211, 1.0),
       realGroup(221, 0.0), realGroup(231, 0.0)});
  KvGeMatrix3d shift;
  shift.setToTranslation(KvGeVector3d(10, 0, 0));
  KvGeMatrix3d turn;
  turn.setToRotation(std::numbers::pi / 2, KvGeVector3d::kZAxis);
  {
    Opened<KvDbAlignedDimension> dimension(dimensionId, KvDb::kForWrite);
    ASSERT_EQ(dimension->transformBy(shift), Kv::eOk);
    // With the normal (0, 0, -1) the dimension's own x axis points along the drawing's -x. The
    // text at (1, 2) is thus at (-1, 2) in the drawing, the shift takes it to (9, 2), and that
    // reads as (-9, 2) in its own system. Adding the shift to the stored numbers would give (11,
    // 2).
    EXPECT_TRUE(dimension->textPosition().isEqualTo({-9, 2, 0}));
    EXPECT_TRUE(dimension->normal().isEqualTo({0, 0, -1}));
    EXPECT_TRUE(dimension->xLine2Point().isEqualTo({14, 3, 0}));
    EXPECT_TRUE(dimension->dimBlockPosition().isEqualTo({10, 0, 0}));
    // The record holds no measurement, so it has to come from the points: (0, 0) to (4, 3) is 5,
    // before and after the shift.
    EXPECT_NEAR(dimension->measurement(), 5.0, kTolerance);
    KvGeMatrix3d flat;
    // Scaling z by 0 crushes the direction the normal points in, so no normal can be worked out.
    // The refusal must leave the points where the shift put them, which the next check shows.
    flat.setToScaling(KvGeScale3d(1, 1, 0));
    EXPECT_EQ(dimension->transformBy(flat), Kv::eInvalidInput) << "a flattened normal is no normal";
    EXPECT_TRUE(dimension->xLine2Point().isEqualTo({14, 3, 0}));
  }
  {
    Opened<KvDbLeader> leader(leaderId, KvDb::kForWrite);
    ASSERT_EQ(leader->transformBy(turn), Kv::eOk);
    KvGePoint3d end;
    ASSERT_EQ(leader->getEndPoint(end), Kv::eOk);
    EXPECT_TRUE(end.isEqualTo({0, 2, 0}));
  }
  const std::vector<std::string> written = writtenGroups(database, leaderId);
  // The kept direction (1, 0, 0) becomes (0, 1, 0), so its y group reads 1.0. The search is for
  // the exact text, so a tiny rounding error in the written number would fail it too.
  auto direction = std::find(written.begin(), written.end(), "221 1.0");
  EXPECT_NE(direction, written.end()) << "the kept direction turned to the y axis";
}

// Normals are no plain directions: under a stretch they stay upright on
// the stretched plane. The plane of normal (0, 1, 1) holds (1, 0, 0) and
// (0, 1, -1); stretched threefold along y they are (1, 0, 0) and
// (0, 3, -1), upright to (0, 1, 3).
TEST(DxfDimensionRecord, UnevenScalesKeepNormalsUprightOnTheirPlane) {
  KvDbDatabase database(true);
  const std::uint64_t model = database.modelSpaceId().handle().value();
  const KvDbObjectId dimensionId = readRecord(
      database, new KvDbAlignedDimension(),
      {handleGroup(5, 0x980), handleGroup(330, model), group(100, u"AcDbEntity"), group(8, u"0"),
       group(100, u"AcDbDimension"), pointGroup(10, {0, 1, 0}), pointGroup(11, {1, 2, 0}),
       group(70, std::int64_t{1}), pointGroup(210, {0, 1, 1}), group(100, u"AcDbAlignedDimension"),
       pointGroup(13, {0, 0, 0}), pointGroup(14, {4, 3, 0})});
  const KvDbObjectId leaderId = readRecord(
      database, new KvDbLeader(),
      {handleGroup(5, 0x981), handleGroup(330, model), group(100, u"AcDbEntity"), group(8, u"0"),
       group(100, u"AcDbLeader"), pointGroup(10, {1, 0, 0}), pointGroup(10, {2, 0, 0}),
       pointGroup(210, {0, 1, 1})});
  KvGeMatrix3d stretch;
  stretch.setToScaling(KvGeScale3d(1, 3, 1));
  // Scaling the normal like a plain direction would give (0, 3, 1), whose product with the
  // stretched (0, 3, -1) is 9 - 1 = 8 and not 0. (0, 1, 3) gives 3 - 3 = 0. It is brought to
  // length 1 here, although the records state (0, 1, 1), which is longer.
  const KvGeVector3d upright = KvGeVector3d(0, 1, 3).normal();
  {
    Opened<KvDbAlignedDimension> dimension(dimensionId, KvDb::kForWrite);
    ASSERT_EQ(dimension->transformBy(stretch), Kv::eOk);
    EXPECT_TRUE(dimension->normal().isEqualTo(upright)) << dimension->normal().y << " " << dimension->normal().z;
  }
  Opened<KvDbLeader> leader(leaderId, KvDb::kForWrite);
  ASSERT_EQ(leader->transformBy(stretch), Kv::eOk);
  EXPECT_TRUE(leader->normal().isEqualTo(upright)) << leader->normal().y << " " << leader->normal().z;
}

// A dimension draws with a block of its drawing, or with none.
TEST(DimensionBlock, OnlyABlockOfTheDimensionsDrawingDrawsIt) {
  KvDbDatabase database(true);
  KvDbDatabase other(true);
  Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForWrite);
  auto* dimension = new KvDbRotatedDimension();
  KvDbObjectId id;
  ASSERT_EQ(model->appendKvDbEntity(id, dimension), Kv::eOk);
  // Two refusals for different reasons: the layer is of the right drawing but no block, the paper
  // space is a block but of another drawing. Neither may leave a trace, so the id must still be
  // null afterwards.
  EXPECT_EQ(dimension->setDimBlockId(database.layerZero()), Kv::eInvalidInput);
  EXPECT_EQ(dimension->setDimBlockId(other.paperSpaceId()), Kv::eInvalidInput);
  EXPECT_TRUE(dimension->dimBlockId().isNull());
  ASSERT_EQ(dimension->setDimBlockId(database.paperSpaceId()), Kv::eOk);
  EXPECT_EQ(dimension->dimBlockId(), database.paperSpaceId());
  // The null id is accepted and takes the block away again, after which the dimension has nothing
  // to explode into.
  ASSERT_EQ(dimension->setDimBlockId(KvDbObjectId::kNull), Kv::eOk);
  Pieces none;
  EXPECT_EQ(dimension->explode(none.set), Kv::eNotApplicable);
  // Once appended, the dimension belongs to the model space block, so it is closed and not
  // deleted.
  dimension->close();
}

// ---- records whose counts lie

// The counts are what the records claim; what they hold is a few groups.
TEST(DxfDimensionRecord, CountsARecordClaimsAreNotTrusted) {
  KvDbDatabase database(true);
  const std::vector<KvResBuf> common = {handleGroup(5, 0x960),
                                        handleGroup(330, database.modelSpaceId().handle().value()),
                                        group(100, u"AcDbEntity"), group(8, u"0")};
  std::vector<KvResBuf> leaderItems = common;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The record claims a thousand million vertices and holds three, and the count must follow what
  // is held. The vertex whose x is not a number still counts, so the path has two segments.
  for (const KvResBuf& item : {group(100, u"AcDbLeader"), group(76, std::int64_t{1000000000}),
                               pointGroup(10, {0, 0, 0}), pointGroup(10, {3, 4, 0}), pointGroup(10, {nan, 0, 0})})
    leaderItems.push_back(item);
  const KvDbObjectId leaderId = readRecord(database, new KvDbLeader(), leaderItems);
  {
    Opened<KvDbLeader> leader(leaderId, KvDb::kForRead);
    EXPECT_EQ(leader->numVertices(), 3u);
    KvGePoint3d point;
    // Any comparison with NaN is false, so a check such as "below 0 or above the length" would let
    // it through. It has to be refused on its own account, as does infinity.
    EXPECT_EQ(leader->getPointAtDist(nan, point), Kv::eInvalidInput);
    EXPECT_EQ(leader->getPointAtDist(std::numeric_limits<double>::infinity(), point), Kv::eInvalidInput);
    Pieces pieces;
    EXPECT_EQ(leader->explode(pieces.set), Kv::eOk);
    EXPECT_EQ(pieces.size(), 2u);
  }

  std::vector<KvResBuf> mlineItems = common;
  // The counts 72 and 73 claim far more than follows. The first 74 and 41 stand before any vertex.
  // The first vertex then holds two elements, one with an offset that is not a number, and the
  // second vertex holds only one, so just the first element can be drawn between them.
  for (const KvResBuf& item :
       {group(100, u"AcDbMline"), group(71, std::int64_t{3}), group(72, std::int64_t{1000000000}),
        group(73, std::int64_t{1000000000}), group(74, std::int64_t{5}), realGroup(41, 1.0),
        pointGroup(11, {0, 0, 0}), pointGroup(13, {0, 1, 0}), group(74, std::int64_t{1000000000}),
        realGroup(41, nan), group(75, std::int64_t{1000000000}), group(74, std::int64_t{3}), realGroup(41, 1.0),
        pointGroup(11, {5, 0, 0}), pointGroup(13, {0, 1, 0}), group(74, std::int64_t{7}), realGroup(41, 2.0)})
    mlineItems.push_back(item);
  const KvDbObjectId mlineId = readRecord(database, new KvDbMline(), mlineItems);
  Opened<KvDbMline> mline(mlineId, KvDb::kForRead);
  EXPECT_EQ(mline->numVertices(), 2u);
  EXPECT_EQ(mline->elementCount(), 2u);
  Pieces pieces;
  EXPECT_EQ(mline->explode(pieces.set), Kv::eOk);
  // Closed: there and back, each time the one element both vertices hold.
  ASSERT_EQ(pieces.size(), 2u);
  const KvDbLine* back = KvDbLine::cast(pieces.at(1));
  ASSERT_NE(back, nullptr);
  // The way back starts at the second vertex: (5, 0) plus its offset 2.0 along its direction (0,
  // 1) is (5, 2).
  EXPECT_TRUE(back->startPoint().isEqualTo({5, 2, 0}));
}

// A type no kind has keeps the record whole as a generic entity.
TEST(DxfDimensionRecord, ADimensionOfAnUnknownTypeIsKeptWhole) {
  testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  annotations("make", made);
  std::string text = testkit::ReadFile(made);
  const std::string first = "100\nAcDbDimension\n";
  // Looks for the type only after the first dimension marker, since a group 70 with the value 32
  // could stand elsewhere in the file. If either text is not found the result is npos, which the
  // assertion below catches before the replacement.
  const std::size_t at = text.find(" 70\n32\n", text.find(first));
  ASSERT_NE(at, std::string::npos);
  // 39 is 32 | 7: the flag stays and only the kind changes, to one that no class stands for. The
  // text replaced is 7 characters long, and so is the new one.
  text.replace(at, 7, " 70\n39\n");
  const std::filesystem::path changed = folder.WriteFile("changed.dxf", text);
  KvDbDatabase database(false);
  ASSERT_EQ(database.readDwgFile(kvStringFromUtf8(changed.string()).text()), Kv::eOk)
      << utf8(database.lastFileMessage());
  const Json::Value original = annotations("show", made);
  // The handle is taken from the description of the unchanged file and still fits, since only the
  // type number differs. The first dimension listed is taken to be the one whose type was changed.
  Opened<KvDbEntity> entity(idOf(database, original["dimensions"][0]["handle"]), KvDb::kForRead);
  ASSERT_EQ(entity.status(), Kv::eOk);
  EXPECT_EQ(entity->isA(), KvDbGenericEntity::desc());
  EXPECT_EQ(utf8(entity->dxfRecordName()), "DIMENSION");
}

// ---- a leader as a curve

TEST(LeaderCurve, RunsAlongItsSegmentsFromTheFirstVertex) {
  KvDbLeader leader;
  KvGePoint3d point;
  double length = -1.0;
  // Without a vertex there is neither a start nor a length, and both calls say so with a status
  // instead of giving a zero.
  EXPECT_EQ(leader.getStartPoint(point), Kv::eNotApplicable);
  EXPECT_EQ(leader.getLength(length), Kv::eNotApplicable);
  // The segments are 5, 0 and 2 long, 7 in all. The repeated vertex makes a segment of no length,
  // where a share of the way worked out by division would be 0 / 0.
  for (const KvGePoint3d& vertex : {KvGePoint3d(0, 0, 0), KvGePoint3d(3, 4, 0), KvGePoint3d(3, 4, 0),
                                    KvGePoint3d(3, 4, 2)})
    ASSERT_EQ(leader.appendVertex(vertex), Kv::eOk);
  // The refused vertex must not be added either: the length stays 7 and the end stays (3, 4, 2) in
  // the checks that follow.
  EXPECT_EQ(leader.appendVertex({std::numeric_limits<double>::infinity(), 0, 0}), Kv::eInvalidInput);
  EXPECT_FALSE(leader.isClosed());
  ASSERT_EQ(leader.getLength(length), Kv::eOk);
  EXPECT_DOUBLE_EQ(length, 7.0);
  ASSERT_EQ(leader.getStartPoint(point), Kv::eOk);
  EXPECT_TRUE(point.isEqualTo({0, 0, 0}));
  ASSERT_EQ(leader.getEndPoint(point), Kv::eOk);
  EXPECT_TRUE(point.isEqualTo({3, 4, 2}));
  struct Case {
    double distance;
    Kv::ErrorStatus status;
    KvGePoint3d point;
  };
  // Distances count from the first vertex, with both ends allowed. 2.5 is half of the first
  // segment, (1.5, 2, 0). 5.0 falls on the repeated vertex. 6.0 is 1 into the last segment of 2,
  // so z is 1. Just outside the range, -0.1 and 7.1 are refused and not brought back to the
  // nearest end.
  const Case cases[] = {
      {0.0, Kv::eOk, {0, 0, 0}},        {2.5, Kv::eOk, {1.5, 2, 0}},        {5.0, Kv::eOk, {3, 4, 0}},
      {6.0, Kv::eOk, {3, 4, 1}},        {7.0, Kv::eOk, {3, 4, 2}},          {-0.1, Kv::eInvalidInput, {}},
      {7.1, Kv::eInvalidInput, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    KvGePoint3d at;
    ASSERT_EQ(leader.getPointAtDist(c.distance, at), c.status);
    if (c.status == Kv::eOk) {
      EXPECT_TRUE(at.isEqualTo(c.point)) << at.x << " " << at.y << " " << at.z;
    }
  }
  Pieces pieces;
  ASSERT_EQ(leader.explode(pieces.set), Kv::eOk);
  EXPECT_EQ(pieces.size(), 2u) << "the segment of no length gives no line";
}

}  // namespace
