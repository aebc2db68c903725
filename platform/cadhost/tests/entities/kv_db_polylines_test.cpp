// Heavy polylines and meshes: what they explode into and where transforms
// take them, judged by ezdxf (which no one here wrote) on the same drawing;
// their vertices held while they are not in a database and joining it with
// them; copies; sizes a file only claims; and the groups they keep.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cadhost/cadhost.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_planar.h"
#include "cadhost/kv_db_polyline2d.h"
#include "cadhost/kv_db_polylines.h"
#include "support/dxf_audit_support.h"
#include "support/kv_db_test_support.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::audit;
using kvdbtest::Opened;
using kvdbtest::parsedJson;
using kvdbtest::utf8;

// Absolute tolerance for points and radii compared with no tolerance of their own. The comparisons
// on small, simple coordinates pass 1e-12 or ask for exact equality instead.
constexpr double kTolerance = 1e-7;
constexpr double kPi = std::numbers::pi;

const std::string kScript = std::string(NORVANE_DXF_FIXTURES) + "/heavy_polylines.py";

// Runs the Python script with the given arguments and returns what it printed. A failed run is
// recorded with the script's error text but does not stop the caller, so later failures in the
// same test may only be consequences of this one.
std::string runScript(const std::vector<std::string>& args) {
  // The argument list starts with the program's own name, as the operating system expects; the
  // script path comes next and the caller's arguments follow it.
  std::vector<std::string> argv = {"python3", kScript};
  argv.insert(argv.end(), args.begin(), args.end());
  const testkit::ProgramRun run = testkit::RunProgram("/usr/bin/python3", argv);
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  return run.out;
}

KvString hostPath(const std::filesystem::path& path) { return kvStringFromUtf8(path.string()); }

// Returns a database even when the read fails: the failure is recorded here with the host's
// message, and the caller goes on with whatever was read.
std::unique_ptr<KvDbDatabase> readDrawing(const std::filesystem::path& path) {
  auto database = std::make_unique<KvDbDatabase>(false);
  EXPECT_EQ(database->readDwgFile(hostPath(path).text()), Kv::eOk) << utf8(database->lastFileMessage());
  return database;
}

// The ids are returned by value, so callers can open the entities after the block record opened
// here has gone out of scope. A block that can't be opened gives an empty list, which would make a
// plain loop over it check nothing.
KvDbObjectIdArray modelSpaceEntities(const KvDbDatabase& database) {
  Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForRead);
  return model.get() != nullptr ? model->entityIds() : KvDbObjectIdArray();
}

// The handle text is the key that ties an entity here to its entry in the script's JSON, so both
// sides must write it the same way.
std::string handleOf(KvDbObjectId id) { return utf8(id.handle().text()); }

// Takes the rows as they are written on paper: a point is multiplied from the right and the
// translation sits in the last column, so {1, 0, 0, 5} as first row moves x by 5.
KvGeMatrix3d matrix(const double (&rows)[4][4]) {
  KvGeMatrix3d m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m(r, c) = rows[r][c];
  return m;
}

// Gives the sixteen numbers row by row, the order in which they are handed to the script's command
// line.
std::vector<std::string> matrixArgs(const KvGeMatrix3d& m) {
  std::vector<std::string> args;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      std::ostringstream text;
      // Seventeen significant digits bring a double back unchanged from its text. With the
      // stream's default of six, the script would apply a slightly different transform and the
      // turned cases could miss the tolerance.
      text.precision(17);
      text << m(r, c);
      args.push_back(text.str());
    }
  return args;
}

void expectPoint(const KvGePoint3d& actual, const KvGePoint3d& expected, double tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

KvGePoint3d pointOf(const Json::Value& p) { return KvGePoint3d(p[0].asDouble(), p[1].asDouble(), p[2].asDouble()); }

// A piece of an explode as either side gives it: a line's ends, an arc's
// start, middle and end points, a face's corners, all in world
// coordinates; an arc's own-coordinate centre, normal and radius.
struct Piece {
  std::string type;
  std::vector<KvGePoint3d> points;
  // Filled for arcs alone, as are the normal and radius. The centre stays in the arc's own
  // coordinates while the points are in world coordinates, so the two must not be mixed.
  KvGePoint3d center;
  KvGeVector3d normal;
  double radius = 0.0;
  // Bit i is set when the edge starting at corner i is hidden: 5 means edges 0 and 2.
  int invisible = 0;
  std::string layer;
  int color = 256;
};

// Reduces one of the host's entities to the form the script's JSON is also reduced to, so that a
// single comparison serves both.
Piece pieceOf(const KvDbEntity& entity) {
  Piece piece;
  piece.layer = utf8(entity.layer());
  piece.color = entity.colorIndex();
  if (const auto* line = KvDbLine::cast(&entity)) {
    piece.type = "LINE";
    piece.points = {line->startPoint(), line->endPoint()};
  } else if (const auto* arc = KvDbArc::cast(&entity)) {
    piece.type = "ARC";
    piece.center = arc->center();
    piece.normal = arc->normal();
    piece.radius = arc->radius();
    // The end angle may be smaller than the start when the arc passes angle zero. From 270 to 90
    // degrees, the end becomes 450 and the middle 360, which is on the arc; without the added turn
    // the middle would be 180, on the opposite side of the circle.
    double end = arc->endAngle();
    while (end < arc->startAngle()) end += 2.0 * kPi;
    // Centre and angles are measured in the plane given by the arc's normal, so the points need
    // this matrix before they can be compared in world coordinates.
    const KvGeMatrix3d toWorld = kvgeObjectToWorld(arc->normal());
    for (double angle : {arc->startAngle(), (arc->startAngle() + end) / 2.0, end}) {
      // The centre's z is the height of the arc's plane along its normal and applies to each point
      // on it.
      KvGePoint3d own(piece.center.x + piece.radius * std::cos(angle), piece.center.y + piece.radius * std::sin(angle),
                      piece.center.z);
      piece.points.push_back(own.transformBy(toWorld));
    }
  } else if (const auto* face = KvDbFace::cast(&entity)) {
    piece.type = "3DFACE";
    for (std::uint16_t i = 0; i < 4; ++i) {
      KvGePoint3d corner;
      bool visible = true;
      face->getVertexAt(i, corner);
      face->isEdgeVisibleAt(i, visible);
      piece.points.push_back(corner);
      if (!visible) piece.invisible |= 1 << i;
    }
  } else {
    // A name that is none of the three handled above, with no points: an unexpected kind of piece
    // then fails the type comparison instead of passing unseen.
    piece.type = "?";
  }
  return piece;
}

// The same reduction for a piece from the script. The JSON already holds an arc's start, middle
// and end as points, so no angles are worked out here.
Piece pieceOf(const Json::Value& found) {
  Piece piece;
  piece.type = found["type"].asString();
  piece.layer = found["layer"].asString();
  piece.color = found["color"].asInt();
  for (const Json::Value& p : found["points"]) piece.points.push_back(pointOf(p));
  if (piece.type == "ARC") {
    piece.center = pointOf(found["center"]);
    const KvGePoint3d normal = pointOf(found["extrusion"]);
    // A file may keep a normal of any length; the direction is what counts.
    piece.normal = KvGeVector3d(normal.x, normal.y, normal.z).normal();
    piece.radius = found["radius"].asDouble();
  }
  // A piece without this member counts as having no hidden edges, which matches the zero a line or
  // arc gets on the host's side.
  piece.invisible = found.get("invisible", 0).asInt();
  return piece;
}

// The pieces an entity explodes into, which the test then owns.
std::vector<Piece> explodedPieces(const KvDbEntity& entity) {
  KvDbVoidPtrArray set;
  EXPECT_EQ(entity.explode(set), Kv::eOk);
  std::vector<Piece> pieces;
  for (int i = 0; i < set.length(); ++i) {
    // The array holds untyped pointers to objects the caller must delete. Taking each into a
    // unique_ptr at once frees it at the end of its turn, even if a check on it fails.
    std::unique_ptr<KvDbEntity> piece(static_cast<KvDbEntity*>(set[i]));
    // A piece must not be in any database yet; one that was would have another owner besides this
    // unique_ptr.
    EXPECT_TRUE(piece->isNewObject());
    pieces.push_back(pieceOf(*piece));
  }
  return pieces;
}

// An arc may run either way round its normal once mirrored: its middle
// point and its two ends are what must agree; before any transform its
// stored centre and normal must too.
void expectSamePieces(const std::vector<Piece>& ours, const std::vector<Piece>& theirs, bool sameArcData) {
  // The fatal checks leave this helper, not the test that called it. Here that keeps the loop from
  // indexing past the shorter list.
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i) + " " + theirs[i].type);
    const Piece& a = ours[i];
    const Piece& b = theirs[i];
    ASSERT_EQ(a.type, b.type);
    EXPECT_EQ(a.layer, b.layer);
    EXPECT_EQ(a.color, b.color);
    ASSERT_EQ(a.points.size(), b.points.size());
    if (a.type == "ARC") {
      EXPECT_NEAR(a.radius, b.radius, kTolerance);
      expectPoint(a.points[1], b.points[1]);
      // Decides which of the other arc's ends belongs to this start. If ours runs from A to B and
      // theirs from B to A, the distance to their start is the larger one and the ends are
      // compared crosswise. With both ends at one point, either pairing is right.
      const bool sameWay = a.points[0].distanceTo(b.points[0]) < a.points[0].distanceTo(b.points[2]);
      expectPoint(a.points[0], b.points[sameWay ? 0 : 2]);
      expectPoint(a.points[2], b.points[sameWay ? 2 : 0]);
      // After a transform, the same arc can be stored with the opposite normal and a centre
      // expressed in that other plane, so stored values are compared just for untransformed
      // entities.
      if (sameArcData) {
        expectPoint(a.center, b.center);
        expectPoint(KvGePoint3d(a.normal.x, a.normal.y, a.normal.z), KvGePoint3d(b.normal.x, b.normal.y, b.normal.z));
      }
      // Arcs are done at this point; the check below compares points strictly in order and would
      // reject an arc that runs the other way round.
      continue;
    }
    // For lines and faces the order of the points counts: a reversed line or a face starting at
    // another corner is a failure.
    for (std::size_t p = 0; p < a.points.size(); ++p) expectPoint(a.points[p], b.points[p]);
    EXPECT_EQ(a.invisible, b.invisible);
  }
}

// True for the five polyline and mesh classes and whatever derives from them. A null class, from
// an id with no class to report, gives false rather than a crash.
bool isPolylineKind(KvDbObjectId id) {
  KvRxClass* const kinds[] = {KvDb2dPolyline::desc(), KvDbPolygonMesh::desc(), KvDbPolyFaceMesh::desc(),
                              KvDb3dPolyline::desc(), KvDbPolyline::desc()};
  const KvRxClass* cls = id.objectClass();
  return cls != nullptr &&
         std::any_of(std::begin(kinds), std::end(kinds), [&](KvRxClass* kind) { return cls->isDerivedFrom(kind); });
}

// Gives each test a freshly made drawing in a folder of its own, so a test that opens entities for
// writing or saves files does not affect the next.
class OutsideDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    runScript({"make", made_.string()});
    database_ = readDrawing(made_);
  }

  testkit::TempDir folder_;
  // Must stay declared after the folder, because members are initialised in declaration order and
  // this path is built from the folder's.
  std::filesystem::path made_ = folder_.path() / "made.dxf";
  std::unique_ptr<KvDbDatabase> database_;
};

// ---- explode

TEST_F(OutsideDrawing, EachPolylineAndMeshExplodesIntoWhatTheOutsideReaderDraws) {
  // Maps each entity's handle to the list of pieces the script found for it, in the order in which
  // they are compared.
  const Json::Value expected = parsedJson(runScript({"pieces", made_.string()}));
  int compared = 0;
  for (KvDbObjectId id : modelSpaceEntities(*database_)) {
    SCOPED_TRACE(handleOf(id));
    ASSERT_TRUE(expected.isMember(handleOf(id)));
    ASSERT_TRUE(isPolylineKind(id)) << "each record reads as the host's own class";
    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    std::vector<Piece> theirs;
    for (const Json::Value& found : expected[handleOf(id)]) theirs.push_back(pieceOf(found));
    expectSamePieces(explodedPieces(*entity.get()), theirs, true);
    ++compared;
  }
  // The loop shows that each entity read is known to the script; this count shows the reverse,
  // that no entity the script saw was lost on reading.
  EXPECT_EQ(compared, static_cast<int>(expected.size()));
}

// Moves, turns, uniform scales and mirrors, in the polylines' planes and
// out of them.
TEST_F(OutsideDrawing, TransformedCopiesExplodeIntoWhatTheOutsideReaderDrawsAfterTheSameTransform) {
  const double c = std::cos(0.7);
  const double s = std::sin(0.7);
  struct Case {
    const char* name;
    KvGeMatrix3d transform;
  };
  // The scaling moves by -1 so that (1, 1, 0) stays put: 2 * 1 - 1 = 1. The last matrix is the
  // turn about z times the tilt about y, so a point is tilted first, then turned, then moved by
  // (1, 2, 3).
  const Case cases[] = {
      {"quarter turn about x, then moved", matrix({{1, 0, 0, 5}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}})},
      {"scaled by 2 about (1, 1, 0)", matrix({{2, 0, 0, -1}, {0, 2, 0, -1}, {0, 0, 2, 0}, {0, 0, 0, 1}})},
      {"mirrored in the yz plane", matrix({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
      {"turned about z and tilted about y",
       matrix({{c * c, -s, c * s, 1}, {s * c, c, s * s, 2}, {-s, 0, c, 3}, {0, 0, 0, 1}})},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<std::string> args = {"pieces", made_.string()};
    const std::vector<std::string> numbers = matrixArgs(testCase.transform);
    args.insert(args.end(), numbers.begin(), numbers.end());
    const Json::Value expected = parsedJson(runScript(args));
    for (KvDbObjectId id : modelSpaceEntities(*database_)) {
      SCOPED_TRACE(handleOf(id));
      Opened<KvDbEntity> entity(id, KvDb::kForRead);
      KvDbEntity* raw = nullptr;
      // The transform goes to a copy, so the entities in the drawing stay as read and each case
      // starts from the same geometry. The copy comes back as a raw pointer that the test must
      // delete.
      ASSERT_EQ(entity->getTransformedCopy(testCase.transform, raw), Kv::eOk);
      std::unique_ptr<KvDbEntity> copy(raw);
      std::vector<Piece> theirs;
      for (const Json::Value& found : expected[handleOf(id)]) theirs.push_back(pieceOf(found));
      expectSamePieces(explodedPieces(*copy), theirs, false);
    }
  }
}

// ---- plane transforms the host refuses or maps point by point

TEST(PlanarPolylineTransform, UnevenScalesRefuseBulgesAndMovePlainVertices) {
  // Doubling x alone would turn an arc into part of an ellipse, which a bulge can't describe, so a
  // polyline with a bulge has to refuse it. Straight segments stay straight and can follow.
  const KvGeMatrix3d stretch = matrix({{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  // Drops y, so the three points, which span the xy plane, would all land on the x axis and leave
  // no plane for the polyline to lie in.
  const KvGeMatrix3d flatten = matrix({{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  struct Case {
    const char* name;
    double bulge;
    const KvGeMatrix3d* transform;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"stretched with a bulge", 0.5, &stretch, Kv::eCannotScaleNonUniformly},
      {"stretched without bulges", 0.0, &stretch, Kv::eOk},
      {"flattened into a line", 0.0, &flatten, Kv::eInvalidInput},
  };
  // The points are not in one line and are away from the origin, so a stretch shows: (3, 2, 0)
  // goes to (6, 2, 0).
  const KvGePoint3d before[] = {{1, 1, 0}, {3, 2, 0}, {0, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDb2dPolyline heavy;
    KvDbPolyline light;
    for (unsigned int i = 0; i < 3; ++i) {
      // The heavy and the light polyline get identical data and must answer alike. One bulge, on
      // the first vertex, is enough to make the whole polyline refuse the stretch.
      ASSERT_EQ(heavy.appendVertex(new KvDb2dVertex(before[i], i == 0 ? c.bulge : 0.0)), Kv::eOk);
      ASSERT_EQ(light.addVertexAt(i, KvGePoint2d(before[i].x, before[i].y), i == 0 ? c.bulge : 0.0), Kv::eOk);
    }
    EXPECT_EQ(heavy.transformBy(*c.transform), c.expected);
    EXPECT_EQ(light.transformBy(*c.transform), c.expected);
    for (unsigned int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      KvGePoint3d moved = before[i];
      // The expected point moves just when the transform is accepted. After a refusal the vertices
      // are compared with where they started, which catches a polyline that moves some of them
      // before it gives up.
      if (c.expected == Kv::eOk) moved.transformBy(*c.transform);
      KvGePoint3d heavyPoint;
      KvGePoint3d lightPoint;
      ASSERT_EQ(heavy.getPointAt(i, heavyPoint), Kv::eOk);
      ASSERT_EQ(light.getPointAt(i, lightPoint), Kv::eOk);
      expectPoint(heavyPoint, moved);
      expectPoint(lightPoint, moved);
    }
  }
}

// A scale a double can hold for the plane but not for a far vertex is
// refused before any vertex, the elevation or the normal moves.
TEST(HeavyPolylineTransform, AScaleThatOverflowsAVertexChangesNothing) {
  // Scaling by 1e150 takes x = 1e200 to 1e350, beyond the largest double of about 1.8e308. The
  // first vertex stays finite, so code that wrote as it went would already have changed something
  // when it met the second.
  const KvGePoint3d points[] = {{0, 0, 0}, {1e200, 0, 0}, {1e200, 1, 0}, {0, 1, 0}};
  KvDb2dPolyline planar;
  // A height other than zero, so that a change to the elevation would show in the z of the
  // exploded pieces.
  ASSERT_EQ(planar.setElevation(1.0), Kv::eOk);
  KvDb3dPolyline spatial;
  KvDbPolyFaceMesh polyface;
  KvDbPolygonMesh grid(2, 2);
  for (const KvGePoint3d& p : points) {
    ASSERT_EQ(planar.appendVertex(new KvDb2dVertex(p)), Kv::eOk);
    ASSERT_EQ(spatial.appendVertex(new KvDb3dPolylineVertex(p)), Kv::eOk);
    ASSERT_EQ(polyface.appendVertex(new KvDbPolyFaceMeshVertex(p)), Kv::eOk);
  }
  // The grid takes its vertices row by row, so the third and fourth points swap roles: rows (0, 3)
  // and (1, 2) make a quad with corners 0, 1, 2, 3, the same outline as the polyface's face.
  for (const KvGePoint3d& p : {points[0], points[3], points[1], points[2]})
    ASSERT_EQ(grid.appendVertex(new KvDbPolygonMeshVertex(p)), Kv::eOk);
  ASSERT_EQ(polyface.appendFaceRecord(new KvDbFaceRecord(1, 2, 3, 4)), Kv::eOk);
  const KvGeMatrix3d huge = matrix({{1e150, 0, 0, 0}, {0, 1e150, 0, 0}, {0, 0, 1e150, 0}, {0, 0, 0, 1}});
  for (KvDbEntity* entity : std::initializer_list<KvDbEntity*>{&planar, &spatial, &polyface, &grid}) {
    SCOPED_TRACE(utf8(entity->isA()->name()));
    // The pieces serve as a snapshot of the geometry: exploding again after the refusal must give
    // the same ones.
    const std::vector<Piece> before = explodedPieces(*entity);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(entity->transformBy(huge), Kv::eInvalidInput);
    expectSamePieces(explodedPieces(*entity), before, true);
  }
}

// A mirror keeps the normal on the side it was moved to and turns the
// bulges round; widths take a uniform scale.
TEST(PlanarPolylineTransform, AMirrorFlipsBulgesAndAScaleWidensSegments) {
  // Doubles all three axes and reverses x. The size of the scale is uniform, so bulges are
  // allowed, but the turning sense in the plane is reversed.
  const KvGeMatrix3d mirrorAndDouble = matrix({{-2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}});
  KvDb2dPolyline heavy;
  KvDbPolyline light;
  // After the position come the bulge, the start width and the end width. Both polylines get 0.5,
  // 0.25 and 0.5 for their first segment.
  ASSERT_EQ(heavy.appendVertex(new KvDb2dVertex(KvGePoint3d(0, 0, 0), 0.5, 0.25, 0.5)), Kv::eOk);
  ASSERT_EQ(heavy.appendVertex(new KvDb2dVertex(KvGePoint3d(2, 0, 0))), Kv::eOk);
  ASSERT_EQ(light.addVertexAt(0, KvGePoint2d(0, 0), 0.5, 0.25, 0.5), Kv::eOk);
  ASSERT_EQ(light.addVertexAt(1, KvGePoint2d(2, 0)), Kv::eOk);
  ASSERT_EQ(heavy.transformBy(mirrorAndDouble), Kv::eOk);
  ASSERT_EQ(light.transformBy(mirrorAndDouble), Kv::eOk);

  EXPECT_TRUE(heavy.normal().isEqualTo(KvGeVector3d::kZAxis));
  EXPECT_TRUE(light.normal().isEqualTo(KvGeVector3d::kZAxis));
  const std::vector<KvDb2dPolyline::VertexData> vertices = heavy.vertices();
  ASSERT_EQ(vertices.size(), 2u);
  // The bulge changes sign but not size, since it is a ratio that scaling leaves alone. The widths
  // double, 0.25 to 0.5 and 0.5 to 1.0. The numbers are powers of two, so exact comparison is
  // fair.
  EXPECT_EQ(vertices[0].bulge, -0.5);
  EXPECT_EQ(vertices[0].startWidth, 0.5);
  EXPECT_EQ(vertices[0].endWidth, 1.0);
  double bulge = 0.0;
  double startWidth = 0.0;
  double endWidth = 0.0;
  ASSERT_EQ(light.getBulgeAt(0, bulge), Kv::eOk);
  ASSERT_EQ(light.getWidthsAt(0, startWidth, endWidth), Kv::eOk);
  EXPECT_EQ(bulge, -0.5);
  EXPECT_EQ(startWidth, 0.5);
  EXPECT_EQ(endWidth, 1.0);
  // The half circle that bulged below the chord now bulges below it again,
  // mirrored: its middle stays at y = -2.
  KvGePoint3d middle;
  for (const KvDbCurve* curve : {static_cast<const KvDbCurve*>(&heavy), static_cast<const KvDbCurve*>(&light)}) {
    double length = 0.0;
    ASSERT_EQ(curve->getLength(length), Kv::eOk);
    ASSERT_EQ(curve->getPointAtDist(length / 2.0, middle), Kv::eOk);
    // An arc rises from its chord by the bulge times half the chord. The chord now runs from x = 0
    // to x = -4, so the rise is 0.5 * 2 = 1 and the middle lies at (-2, -1).
    expectPoint(middle, KvGePoint3d(-2, -1, 0));
  }
}

// ---- curve operations of the 2D polyline

TEST(Polyline2dCurve, LengthsAndPointsFollowTheDrawnVertices) {
  struct Vertex {
    double x, y, bulge;
    std::int16_t flags;
  };
  struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    bool closed;
    double length;
    KvGePoint3d start, end;
    double distance;
    KvGePoint3d atDistance;
  };
  // A bulge of 1 over a chord of 2 is a half circle of radius 1 and length pi; halfway along, it
  // reaches (1, -1). On the square, distance 7 is one unit down the closing side from (0, 2). In
  // the last case the vertices with flag 16 drop out, leaving a line from (0, 0) to (3, 4) of
  // length 5.
  const Case cases[] = {
      {"half circle then a line", {{0, 0, 1, 0}, {2, 0, 0, 0}, {2, 3, 0, 0}}, false, kPi + 3, {0, 0, 0}, {2, 3, 0},
       kPi / 2, {1, -1, 0}},
      {"closed square", {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 2, 0, 0}, {0, 2, 0, 0}}, true, 8, {0, 0, 0}, {0, 0, 0}, 7,
       {0, 1, 0}},
      {"frame control points left out",
       {{0, 0, 0, 16}, {0, 0, 0, 8}, {5, 5, 0, 16}, {3, 4, 0, 8}, {9, 9, 0, 16}},
       false, 5, {0, 0, 0}, {3, 4, 0}, 2.5, {1.5, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDb2dPolyline polyline;
    for (const Vertex& v : c.vertices) {
      auto* vertex = new KvDb2dVertex(KvGePoint3d(v.x, v.y, 0), v.bulge);
      vertex->setFlags(v.flags);
      ASSERT_EQ(polyline.appendVertex(vertex), Kv::eOk);
    }
    // Closing adds the side from the last vertex back to the first, which gives the square its
    // fourth side and makes the end point equal the start point.
    if (c.closed) polyline.makeClosed();
    double length = 0.0;
    KvGePoint3d point;
    ASSERT_EQ(polyline.getLength(length), Kv::eOk);
    EXPECT_NEAR(length, c.length, 1e-12);
    ASSERT_EQ(polyline.getStartPoint(point), Kv::eOk);
    expectPoint(point, c.start, 1e-12);
    ASSERT_EQ(polyline.getEndPoint(point), Kv::eOk);
    expectPoint(point, c.end, 1e-12);
    ASSERT_EQ(polyline.getPointAtDist(c.distance, point), Kv::eOk);
    expectPoint(point, c.atDistance, 1e-12);
    // A distance before the start or past the end is refused rather than moved to the nearest end
    // or continued along the last segment.
    EXPECT_EQ(polyline.getPointAtDist(-0.5, point), Kv::eInvalidInput);
    EXPECT_EQ(polyline.getPointAtDist(c.length + 0.5, point), Kv::eInvalidInput);
  }
  // Without vertices there is no curve to measure, and the call reports that instead of a length
  // of zero.
  KvDb2dPolyline empty;
  double length = 0.0;
  EXPECT_EQ(empty.getLength(length), Kv::eNotApplicable);
}

// ---- polygon meshes

TEST(PolygonMeshExplode, OnlyQuadsWhoseVerticesTheMeshHasAreMade) {
  struct Case {
    const char* name;
    std::int16_t m, n;
    bool closedM, closedN;
    int vertices;
    int faces;
  };
  // An open grid has (M - 1) * (N - 1) quads, 2 * 3 = 6; closing N gives 2 * 4 = 8 and closing M
  // gives 3 * 3 = 9. Seven vertices fill row 0 and three places of row 1, enough for two quads.
  // The largest sizes claim over a billion vertices, but four don't even fill the first row.
  const Case cases[] = {
      {"3 x 4 open", 3, 4, false, false, 12, 6},
      {"3 x 4 closed in N", 3, 4, false, true, 12, 8},
      {"3 x 4 closed in M", 3, 4, true, false, 12, 9},
      {"3 x 4 short of its last row", 3, 4, false, false, 7, 2},
      {"3 x 4 with vertices beyond M x N", 3, 4, false, false, 20, 6},
      {"largest sizes, four vertices", 32767, 32767, true, true, 4, 0},
      {"a single row", 1, 4, false, false, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbPolygonMesh mesh(c.m, c.n, c.closedM, c.closedN);
    // The position spells out the grid place: whole-number division gives the row as x and the
    // remainder gives the column as y. In a 3 x 4 mesh, vertex 7 sits at (1, 3, 7), so a face's
    // corners can be read back as indices below.
    for (int k = 0; k < c.vertices; ++k)
      ASSERT_EQ(mesh.appendVertex(new KvDbPolygonMeshVertex(KvGePoint3d(k / c.n, k % c.n, k))), Kv::eOk);
    const std::vector<Piece> pieces = explodedPieces(mesh);
    EXPECT_EQ(static_cast<int>(pieces.size()), c.faces);
    // Each face is the quad at its first corner: (i, j), (i + 1, j),
    // (i + 1, j + 1), (i, j + 1), the grid wrapping where it is closed.
    for (const Piece& face : pieces) {
      const int i = static_cast<int>(face.points[0].x);
      const int j = static_cast<int>(face.points[0].y);
      // The remainder wraps the last row to row 0. On an open mesh this also exposes a face that
      // should not exist: one made past the last row would need corners in row 0.
      const int nextI = (i + 1) % c.m;
      const int nextJ = (j + 1) % c.n;
      const int corners[4][2] = {{i, j}, {nextI, j}, {nextI, nextJ}, {i, nextJ}};
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(face.points[k].x, corners[k][0]);
        EXPECT_EQ(face.points[k].y, corners[k][1]);
      }
    }
  }
}

TEST(PolyFaceMeshExplode, FacesNamingNoVertexOfTheMeshAreLeftOut) {
  // The one 16-bit number whose negation does not fit in 16 bits, so taking its absolute value in
  // that type can't give a vertex number.
  constexpr std::int16_t kMostNegative = std::numeric_limits<std::int16_t>::min();
  const KvGePoint3d points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    std::int16_t numbers[4];
    std::vector<int> corners;  // the face's corners as vertex numbers; none when left out
  };
  // With one corner unused, the face is a triangle and its fourth point repeats the third, hence
  // 1, 2, 3, 3. Fewer than three usable corners make no face. Number 5 exceeds the four vertices
  // of the mesh, and that face is left out too.
  const Case cases[] = {
      {"a quad", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"the most negative number leaves its corner unused", {1, 2, 3, kMostNegative}, {1, 2, 3, 3}},
      {"two corners left", {1, 2, kMostNegative, 0}, {}},
      {"a number past the vertices", {1, 2, 5, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbPolyFaceMesh mesh;
    for (const KvGePoint3d& p : points) ASSERT_EQ(mesh.appendVertex(new KvDbPolyFaceMeshVertex(p)), Kv::eOk);
    ASSERT_EQ(mesh.appendFaceRecord(new KvDbFaceRecord(c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[3])),
              Kv::eOk);
    const std::vector<Piece> pieces = explodedPieces(mesh);
    ASSERT_EQ(pieces.size(), c.corners.empty() ? 0u : 1u);
    // Vertex numbers in a face record count from 1, the array from 0.
    for (std::size_t k = 0; k < c.corners.size(); ++k) expectPoint(pieces[0].points[k], points[c.corners[k] - 1]);
  }
}

TEST(PolygonMeshRead, SizesAFileOnlyClaimsNeitherHangNorCrash) {
  testkit::TempDir folder;
  const std::filesystem::path path = folder.path() / "hostile.dxf";
  runScript({"hostile", path.string()});
  std::unique_ptr<KvDbDatabase> database = readDrawing(path);
  const KvDbObjectIdArray entities = modelSpaceEntities(*database);
  ASSERT_EQ(entities.size(), 2u);
  // The first mesh claims 30000 x 30000, or 900 million vertices, and the second claims none at
  // all; each really has four. Working through the claimed grid would take very long, and a size
  // of zero would break a division or remainder by it.
  const std::int16_t sizes[2] = {30000, 0};
  for (std::size_t k = 0; k < entities.size(); ++k) {
    SCOPED_TRACE(k);
    Opened<KvDbPolygonMesh> mesh(entities[k], KvDb::kForRead);
    ASSERT_EQ(mesh.status(), Kv::eOk);
    // The sizes stay as the file gave them; what protects the explode is that it goes by the
    // vertices really present.
    EXPECT_EQ(mesh->mSize(), sizes[k]);
    EXPECT_EQ(mesh->nSize(), sizes[k]);
    EXPECT_EQ(mesh->vertexPositions().size(), 4u);
    EXPECT_TRUE(explodedPieces(*mesh.get()).empty());
  }
  // Saving has to cope with the same mismatch between claimed sizes and held vertices.
  EXPECT_EQ(database->saveAs(hostPath(folder.path() / "saved.dxf").text(), false, KvDb::kDwg2010), Kv::eOk);
}

// ---- vertices held while not in a database

// Builds each kind of heavy polyline in memory, vertices appended before it
// is in any database.
struct Loose {
  std::unique_ptr<KvDb3dPolyline> polyline3d = std::make_unique<KvDb3dPolyline>();
  std::unique_ptr<KvDbPolyFaceMesh> polyface = std::make_unique<KvDbPolyFaceMesh>();
  std::unique_ptr<KvDb2dPolyline> polyline2d = std::make_unique<KvDb2dPolyline>();
  std::unique_ptr<KvDbPolygonMesh> polygonMesh = std::make_unique<KvDbPolygonMesh>(2, 2);

  // The checks here are the non-fatal kind because GoogleTest's fatal ones return from the
  // function, which a constructor does not allow.
  Loose() {
    const KvGePoint3d points[] = {{0, 0, 0}, {4, 0, 1}, {4, 3, 2}, {0, 3, 3}};
    for (const KvGePoint3d& p : points) {
      EXPECT_EQ(polyline3d->appendVertex(new KvDb3dPolylineVertex(p)), Kv::eOk);
      EXPECT_EQ(polyface->appendVertex(new KvDbPolyFaceMeshVertex(p)), Kv::eOk);
      EXPECT_EQ(polyline2d->appendVertex(new KvDb2dVertex(KvGePoint3d(p.x, p.y, 0))), Kv::eOk);
      EXPECT_EQ(polygonMesh->appendVertex(new KvDbPolygonMeshVertex(p)), Kv::eOk);
    }
    polyline3d->makeClosed();
    EXPECT_EQ(polyface->appendFaceRecord(new KvDbFaceRecord(1, 2, 3, 0)), Kv::eOk);
    // A negative number still names vertex 4 but marks the edge starting there as hidden. The sign
    // has to survive as far as the saved file, where it is checked again.
    EXPECT_EQ(polyface->appendFaceRecord(new KvDbFaceRecord(1, 3, -4, 0)), Kv::eOk);
  }

  // Lists the four in a fixed order that the tests rely on for their arrays of expected counts,
  // heights and modes; changing it means changing those too. The pointers stay owned by the
  // struct.
  std::vector<KvDbEntity*> all() const {
    return {polyline3d.get(), polyface.get(), polyline2d.get(), polygonMesh.get()};
  }
};

TEST(LoosePolylines, ExplodeCopyAndMoveTheVerticesTheyHold) {
  Loose loose;
  // Four vertices give four lines when closed, as the 3D polyline is, and three when open, as the
  // 2D one is. The polyface has its two faces, and a 2 x 2 grid has a single quad.
  const std::size_t pieceCounts[] = {4, 2, 3, 1};
  // The 2D polyline lies in its plane; the others keep their heights.
  const double topHeights[] = {3, 3, 0, 3};
  const KvGeMatrix3d shift = matrix({{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}, {0, 0, 0, 1}});
  for (std::size_t k = 0; k < loose.all().size(); ++k) {
    const KvDbEntity& entity = *loose.all()[k];
    SCOPED_TRACE(utf8(entity.isA()->name()));
    const std::vector<Piece> pieces = explodedPieces(entity);
    EXPECT_EQ(pieces.size(), pieceCounts[k]);
    KvDbExtents extents;
    ASSERT_EQ(entity.getGeomExtents(extents), Kv::eOk);
    expectPoint(extents.minPoint(), KvGePoint3d(0, 0, 0));
    expectPoint(extents.maxPoint(), KvGePoint3d(4, 3, topHeights[k]));
    // The clone must carry the held vertices with it, although there are no database objects from
    // which it could fetch them later.
    std::unique_ptr<KvDbEntity> copy(KvDbEntity::cast(entity.clone()));
    ASSERT_NE(copy, nullptr);
    expectSamePieces(explodedPieces(*copy), pieces, true);
    KvDbEntity* raw = nullptr;
    ASSERT_EQ(entity.getTransformedCopy(shift, raw), Kv::eOk);
    std::unique_ptr<KvDbEntity> moved(raw);
    const std::vector<Piece> movedPieces = explodedPieces(*moved);
    ASSERT_EQ(movedPieces.size(), pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p)
      for (std::size_t q = 0; q < pieces[p].points.size(); ++q)
        expectPoint(movedPieces[p].points[q], pieces[p].points[q] + KvGeVector3d(10, 20, 30));
    // The copy's vertices are its own: the original stays where it was.
    expectSamePieces(explodedPieces(entity), pieces, true);
  }
}

TEST(LoosePolylines, RefuseAVertexTwiceANullOneAndAMeshVertexAfterAFace) {
  KvDb3dPolyline polyline;
  auto* vertex = new KvDb3dPolylineVertex(KvGePoint3d(1, 2, 3));
  ASSERT_EQ(polyline.appendVertex(vertex), Kv::eOk);
  // A vertex has one holder. Accepting it twice would leave two entries for one object, which
  // would then be deleted twice.
  EXPECT_EQ(polyline.appendVertex(vertex), Kv::eAlreadyInDb);
  KvDb3dPolyline other;
  EXPECT_EQ(other.appendVertex(vertex), Kv::eAlreadyInDb) << "held by another polyline";
  EXPECT_EQ(polyline.appendVertex(nullptr), Kv::eNullPtr);
  EXPECT_EQ(polyline.vertexPositions().size(), 1u);
  // Ids come with membership in a database, so the held vertex counts among the positions while
  // the id list and the end marker stay empty.
  EXPECT_TRUE(polyline.vertexIds().empty());
  EXPECT_TRUE(polyline.sequenceEndId().isNull());

  KvDbPolyFaceMesh mesh;
  ASSERT_EQ(mesh.appendVertex(new KvDbPolyFaceMeshVertex(KvGePoint3d(0, 0, 0))), Kv::eOk);
  ASSERT_EQ(mesh.appendFaceRecord(new KvDbFaceRecord(1, 1, 1, 0)), Kv::eOk);
  // Kept in a unique_ptr because a refused vertex remains the caller's to delete; an accepted one
  // belongs to the mesh.
  auto late = std::make_unique<KvDbPolyFaceMeshVertex>(KvGePoint3d(5, 5, 5));
  EXPECT_EQ(mesh.appendVertex(late.get()), Kv::eInvalidInput);
  EXPECT_EQ(mesh.numVertices(), 1);
  EXPECT_EQ(mesh.numFaces(), 1);
}

// Appended to a block, each brings its vertices (and faces) into the
// drawing after it, with its properties and an end marker; the saved file
// holds them as the outside reader sees them.
TEST(LoosePolylines, TheirVerticesJoinTheDrawingWithThemAndAreSaved) {
  KvDbDatabase database;
  KvDbObjectId layerId;
  {
    Opened<KvDbLayerTable> layers(database.layerTableId(), KvDb::kForWrite);
    auto* layer = new KvDbLayerTableRecord;
    ASSERT_EQ(layer->setName(u"Pipes"), Kv::eOk);
    ASSERT_EQ(layers->add(layerId, layer), Kv::eOk);
    // The new record is still open after it is added and has to be closed before others can open
    // the layer.
    layer->close();
  }
  Loose loose;
  KvDbObjectIdArray ids;
  {
    Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForWrite);
    for (KvDbEntity* entity : loose.all()) {
      // Layer and colour are set before the append, since the vertices take over their owner's
      // properties as they join.
      ASSERT_EQ(entity->setLayer(u"Pipes"), Kv::eOk);
      ASSERT_EQ(entity->setColorIndex(4), Kv::eOk);
      KvDbObjectId id;
      ASSERT_EQ(model->appendKvDbEntity(id, entity), Kv::eOk);
      entity->close();
      ids.push_back(id);
    }
  }
  // The database owns the four entities from here on, so the unique_ptrs must let go or each would
  // be deleted twice. This has to follow the loop, which gets its pointers from them.
  loose.polyline3d.release();
  loose.polyface.release();
  loose.polyline2d.release();
  loose.polygonMesh.release();
  // The polyface brings four vertices and two face records. The end marker is not among the
  // followers and is checked through its own id.
  const std::size_t followerCounts[] = {4, 6, 4, 4};
  for (std::size_t k = 0; k < ids.size(); ++k) {
    Opened<KvDbEntity> owner(ids[k], KvDb::kForRead);
    SCOPED_TRACE(utf8(owner->isA()->name()));
    const KvDbObjectIdArray followers = owner->followerIds();
    EXPECT_EQ(followers.size(), followerCounts[k]);
    ASSERT_FALSE(owner->sequenceEndId().isNull());
    for (KvDbObjectId follower : followers) {
      Opened<KvDbEntity> opened(follower, KvDb::kForRead);
      ASSERT_EQ(opened.status(), Kv::eOk) << "each follower joined closed";
      // A follower belongs to its polyline, not to the block the polyline was appended to.
      EXPECT_EQ(opened->ownerId(), ids[k]);
      EXPECT_EQ(opened->layerId(), layerId);
      EXPECT_EQ(opened->colorIndex(), 4);
    }
  }

  testkit::TempDir folder;
  const std::filesystem::path path = folder.path() / "loose.dxf";
  ASSERT_EQ(database.saveAs(hostPath(path).text(), false, KvDb::kDwg2010), Kv::eOk);
  const Json::Value audited = audit(path);
  EXPECT_EQ(audited["audit_errors"].size(), 0u) << audited["audit_errors"];
  const Json::Value& entities = audited["modelspace"];
  ASSERT_EQ(entities.size(), 4u);
  const char* modes[] = {"polyline3d", "polyface", "polyline2d", "polymesh"};
  const double vertices[4][3] = {{0, 0, 0}, {4, 0, 1}, {4, 3, 2}, {0, 3, 3}};
  for (Json::ArrayIndex k = 0; k < entities.size(); ++k) {
    SCOPED_TRACE(modes[k]);
    const Json::Value& entity = entities[k];
    EXPECT_EQ(entity["mode"].asString(), modes[k]);
    EXPECT_EQ(entity["layer"].asString(), "Pipes");
    ASSERT_EQ(entity["vertices"].size(), 4u);
    for (Json::ArrayIndex v = 0; v < 4; ++v) {
      // The 2D polyline's vertices were built at height zero; the other three keep the heights of
      // the shared points.
      const double z = std::string(modes[k]) == "polyline2d" ? 0.0 : vertices[v][2];
      expectPoint(pointOf(entity["vertices"][v]), KvGePoint3d(vertices[v][0], vertices[v][1], z), 1e-12);
    }
  }
  const Json::Value& faces = entities[1]["faces"];
  ASSERT_EQ(faces.size(), 2u);
  // The unused fourth number, 0, does not come back, so each face has three corners, and the 4 is
  // still negative.
  const int expectedFaces[2][3] = {{1, 2, 3}, {1, 3, -4}};
  for (Json::ArrayIndex f = 0; f < 2; ++f) {
    ASSERT_EQ(faces[f].size(), 3u);
    for (Json::ArrayIndex v = 0; v < 3; ++v) EXPECT_EQ(faces[f][v]["vertex"].asInt(), expectedFaces[f][v]);
  }
}

// A copy of a polyline in a drawing is in none: it holds copies of the
// vertices, explodes alike and moves without moving the original.
TEST_F(OutsideDrawing, CopiesOfResidentPolylinesHoldCopiesOfTheirVertices) {
  const KvGeMatrix3d lift = matrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 7}, {0, 0, 0, 1}});
  for (KvDbObjectId id : modelSpaceEntities(*database_)) {
    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    // An entity that owns no follower objects has no vertices outside itself, so there is nothing
    // here to test on it.
    if (!entity->ownsFollowers()) continue;
    SCOPED_TRACE(handleOf(id));
    std::unique_ptr<KvDbEntity> copy(KvDbEntity::cast(entity->clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isNewObject());
    // The copy is outside the drawing, so it must not list the original's vertices as its own:
    // moving or deleting it would otherwise reach into the drawing.
    EXPECT_TRUE(copy->followerIds().empty());
    EXPECT_TRUE(copy->sequenceEndId().isNull());
    const std::vector<Piece> original = explodedPieces(*entity.get());
    ASSERT_FALSE(original.empty());
    expectSamePieces(explodedPieces(*copy), original, true);
    ASSERT_EQ(copy->transformBy(lift), Kv::eOk);
    const std::vector<Piece> lifted = explodedPieces(*copy);
    ASSERT_EQ(lifted.size(), original.size());
    expectPoint(lifted[0].points[0], original[0].points[0] + KvGeVector3d(0, 0, 7));
    expectSamePieces(explodedPieces(*entity.get()), original, true);
  }
}

// In a drawing the vertices are objects of their own: copies read back
// cannot replace them.
TEST_F(OutsideDrawing, AResidentPolylineDoesNotReadVertexCopiesBack) {
  for (KvDbObjectId id : modelSpaceEntities(*database_)) {
    // Opened for writing because reading data into an entity is a change to it, and the refusal
    // should come from the entity being in a drawing rather than from the open mode.
    Opened<KvDbEntity> entity(id, KvDb::kForWrite);
    if (!entity->ownsFollowers()) continue;
    SCOPED_TRACE(handleOf(id));
    const KvDbObjectIdArray followers = entity->followerIds();
    KvDbMemoryDwgFiler filer(KvDb::kCopyFiler, database_.get());
    ASSERT_EQ(entity->dwgOut(&filer), Kv::eOk);
    // Reading must start at the beginning of what was just written; otherwise the read would fail
    // for lack of data and not for the reason tested.
    filer.rewind();
    EXPECT_EQ(entity->dwgIn(&filer), Kv::eAlreadyInDb);
    EXPECT_EQ(entity->followerIds(), followers);
  }
}

// ---- groups kept through a read and a save

TEST_F(OutsideDrawing, EveryGroupOfTheirOwnDataGoesBackOnSave) {
  const std::filesystem::path kept = folder_.path() / "kept.dxf";
  const std::filesystem::path saved = folder_.path() / "saved.dxf";
  runScript({"keep", made_.string(), kept.string()});
  // A separate database for this file; the one the fixture read holds the drawing as it was before
  // the script's additions.
  std::unique_ptr<KvDbDatabase> database = readDrawing(kept);
  ASSERT_EQ(database->saveAs(hostPath(saved).text(), false, KvDb::kDwg2010), Kv::eOk);
  const Json::Value before = parsedJson(runScript({"groups", kept.string()}));
  const Json::Value after = parsedJson(runScript({"groups", saved.string()}));
  const char* markers[] = {"AcDb2dPolyline", "AcDb3dPolyline", "AcDbPolygonMesh", "AcDbPolyFaceMesh",
                           "AcDbVertex",     "AcDbFaceRecord"};
  int compared = 0;
  for (const std::string& handle : before.getMemberNames()) {
    const Json::Value& groups = before[handle];
    // The test for an empty list comes first so that the first group is looked at just when there
    // is one. Its value must be one of the six markers; other objects are passed over.
    if (groups.empty() || std::none_of(std::begin(markers), std::end(markers),
                                       [&](const char* m) { return groups[0][1].asString() == m; }))
      continue;
    SCOPED_TRACE(handle);
    // Turns each group into its code and value as text and sorts them, so groups may be saved in
    // another order but none may be lost, added, changed or repeated a different number of times.
    auto sorted = [](const Json::Value& list) {
      std::vector<std::string> items;
      for (const Json::Value& group : list) items.push_back(group[0].asString() + " " + group[1].toStyledString());
      std::sort(items.begin(), items.end());
      return items;
    };
    ASSERT_TRUE(after.isMember(handle));
    EXPECT_EQ(sorted(after[handle]), sorted(groups));
    ++compared;
  }
  // Without this, the test would pass when no object matched a marker and nothing had been
  // compared.
  EXPECT_GT(compared, 0);
  const Json::Value audited = audit(saved);
  EXPECT_EQ(audited["audit_errors"].size(), 0u) << audited["audit_errors"];
  // Equal groups alone don't show that vertices still belong to the right polylines; the outside
  // reader must also see the same model space in both files.
  EXPECT_EQ(audited["modelspace"], audit(kept)["modelspace"]);
}

}  // namespace
