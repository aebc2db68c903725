// Faces, solids, traces, points, shapes, rays, construction lines, splines,
// meshes and entities kept whole: read from a drawing ezdxf made, judged by
// what ezdxf finds in it, saved and read back by ezdxf; how they move; and
// the curve operations of every curve kind against values worked out by
// hand or by ezdxf's own B-spline.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cadhost/cadhost.h"
#include "cadhost/kv_db_curves.h"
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

constexpr double kPi = std::numbers::pi;
// ezdxf's numbers are rounded to 9 decimals.
constexpr double kFileTolerance = 1e-8;

const std::filesystem::path kScript = std::filesystem::path(NORVANE_DXF_FIXTURES) / "planar_entities.py";

// Runs the drawing script: "make" and "hostile" write a drawing, "show"
// answers what ezdxf finds in one.
Json::Value drawingScript(const char* mode, const std::filesystem::path& path) {
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", kScript.string(), mode, path.string()});
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  return std::string(mode) == "show" ? parsedJson(run.out) : Json::Value();
}

std::unique_ptr<KvDbDatabase> readDrawing(const std::filesystem::path& path) {
  auto database = std::make_unique<KvDbDatabase>(false);
  EXPECT_EQ(database->readDwgFile(kvStringFromUtf8(path.string()).text()), Kv::eOk)
      << utf8(database->lastFileMessage());
  return database;
}

KvDbObjectIdArray modelSpaceEntities(const KvDbDatabase& database) {
  Opened<KvDbBlockTableRecord> block(database.modelSpaceId(), KvDb::kForRead);
  return block->entityIds();
}

Json::Value pointValue(const KvGePoint3d& p) {
  Json::Value value(Json::arrayValue);
  for (double c : {p.x, p.y, p.z}) value.append(c);
  return value;
}

Json::Value pointValue(const KvGeVector3d& v) { return pointValue(KvGePoint3d(v.x, v.y, v.z)); }

double degrees(double radians) { return radians * 180.0 / kPi; }

// Every member `actual` has is in `expected` with the same value, numbers
// within `tolerance` relative to their size.
void expectNear(const Json::Value& actual, const Json::Value& expected, double tolerance, const std::string& where) {
  if (actual.isNumeric() && expected.isNumeric()) {
    const double scale = std::fmax(1.0, std::fabs(expected.asDouble()));
    EXPECT_NEAR(actual.asDouble(), expected.asDouble(), tolerance * scale) << where;
    return;
  }
  if (actual.isArray() && expected.isArray()) {
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (Json::ArrayIndex i = 0; i < actual.size(); ++i)
      expectNear(actual[i], expected[i], tolerance, where + "[" + std::to_string(i) + "]");
    return;
  }
  if (actual.isObject() && expected.isObject()) {
    for (const std::string& name : actual.getMemberNames()) {
      ASSERT_TRUE(expected.isMember(name)) << where << "." << name;
      expectNear(actual[name], expected[name], tolerance, where + "." + name);
    }
    return;
  }
  EXPECT_EQ(actual, expected) << where;
}

// What the host finds of an entity, in the shape the script shows it.
Json::Value hostView(const KvDbEntity& entity) {
  Json::Value found;
  found["type"] = utf8(entity.isA()->dxfName());
  found["layer"] = utf8(entity.layer());
  if (const auto* face = KvDbFace::cast(&entity)) {
    int invisible = 0;
    for (std::uint16_t i = 0; i < 4; ++i) {
      KvGePoint3d corner;
      bool visible = true;
      EXPECT_EQ(face->getVertexAt(i, corner), Kv::eOk);
      EXPECT_EQ(face->isEdgeVisibleAt(i, visible), Kv::eOk);
      found["corners"].append(pointValue(corner));
      invisible |= visible ? 0 : 1 << i;
    }
    found["invisible"] = invisible;
  } else if (const auto* quad = dynamic_cast<const KvDbFilledQuad*>(&entity)) {
    for (std::uint16_t i = 0; i < 4; ++i) {
      KvGePoint3d corner;
      EXPECT_EQ(quad->getPointAt(i, corner), Kv::eOk);
      found["corners"].append(pointValue(corner));
    }
    found["thickness"] = quad->thickness();
    found["normal"] = pointValue(quad->normal());
  } else if (const auto* point = KvDbPoint::cast(&entity)) {
    found["position"] = pointValue(point->position());
    found["thickness"] = point->thickness();
    found["rotation"] = degrees(point->ecsRotation());
    found["normal"] = pointValue(point->normal());
  } else if (const auto* shape = KvDbShape::cast(&entity)) {
    found["position"] = pointValue(shape->position());
    found["size"] = shape->size();
    found["name"] = utf8(shape->name());
    found["rotation"] = degrees(shape->rotation());
    found["width"] = shape->widthFactor();
    found["oblique"] = degrees(shape->oblique());
  } else if (const auto* line = dynamic_cast<const KvDbUnboundedLine*>(&entity)) {
    found["base"] = pointValue(line->basePoint());
    found["direction"] = pointValue(line->unitDir());
  } else if (const auto* spline = KvDbSpline::cast(&entity)) {
    int degree = 0;
    bool rational = false, closed = false, periodic = false;
    std::vector<KvGePoint3d> controlPoints;
    std::vector<double> knots, weights;
    double controlTolerance = 0.0, knotTolerance = 0.0;
    const Kv::ErrorStatus nurbs = spline->getNurbsData(degree, rational, closed, periodic, controlPoints, knots,
                                                       weights, controlTolerance, knotTolerance);
    found["degree"] = spline->degree();
    found["control_points"] = Json::Value(Json::arrayValue);
    found["knots"] = Json::Value(Json::arrayValue);
    found["weights"] = Json::Value(Json::arrayValue);
    if (nurbs == Kv::eOk) {
      EXPECT_EQ(degree, spline->degree());
      EXPECT_EQ(rational, !weights.empty());
      for (const KvGePoint3d& p : controlPoints) found["control_points"].append(pointValue(p));
      for (double knot : knots) found["knots"].append(knot);
      for (double weight : weights) found["weights"].append(weight);
      KvGePoint3d start, end, half;
      double length = 0.0;
      EXPECT_EQ(spline->getStartPoint(start), Kv::eOk);
      EXPECT_EQ(spline->getEndPoint(end), Kv::eOk);
      EXPECT_EQ(spline->getLength(length), Kv::eOk);
      EXPECT_EQ(spline->getPointAtDist(length / 2.0, half), Kv::eOk);
      found["curve"]["start"] = pointValue(start);
      found["curve"]["end"] = pointValue(end);
      found["curve"]["length"] = length;
      found["curve"]["half"] = pointValue(half);
    }
    found["fit_points"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < spline->numFitPoints(); ++i) {
      KvGePoint3d p;
      EXPECT_EQ(spline->getFitPointAt(i, p), Kv::eOk);
      found["fit_points"].append(pointValue(p));
    }
  } else if (const auto* mesh = KvDbSubDMesh::cast(&entity)) {
    found["vertices"] = Json::Value(Json::arrayValue);
    for (const KvGePoint3d& vertex : mesh->vertices()) found["vertices"].append(pointValue(vertex));
    found["faces"] = Json::Value(Json::arrayValue);
    for (const std::vector<std::int32_t>& face : mesh->faces()) {
      Json::Value indices(Json::arrayValue);
      for (std::int32_t index : face) indices.append(index);
      found["faces"].append(indices);
    }
  }
  return found;
}

// The class each record of the drawing reads as.
KvRxClass* expectedClass(const std::string& type) {
  const std::pair<const char*, KvRxClass* (*)()> classes[] = {
      {"3DFACE", &KvDbFace::desc},
      {"SOLID", &KvDbSolid::desc},
      {"TRACE", &KvDbTrace::desc},
      {"POINT", &KvDbPoint::desc},
      {"SHAPE", &KvDbShape::desc},
      {"RAY", &KvDbRay::desc},
      {"XLINE", &KvDbXline::desc},
      {"SPLINE", &KvDbSpline::desc},
      {"MESH", &KvDbSubDMesh::desc},
      {"HATCH", &KvDbHatch::desc},
      {"REGION", &KvDbRegion::desc},
      {"3DSOLID", &KvDb3dSolid::desc},
      {"EXTRUDEDSURFACE", &KvDbExtrudedSurface::desc},
  };
  for (const auto& [name, desc] : classes)
    if (type == name) return desc();
  return nullptr;
}

// The drawing the script makes, and what ezdxf finds in it.
class PlanarDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    drawingScript("make", made_);
    original_ = drawingScript("show", made_);
    ASSERT_EQ(original_.size(), 17u) << original_;
  }

  testkit::TempDir folder_;
  const std::filesystem::path made_ = folder_.path() / "made.dxf";
  Json::Value original_;
};

TEST_F(PlanarDrawing, ReadsWhatEzdxfWrote) {
  auto database = readDrawing(made_);
  const KvDbObjectIdArray ids = modelSpaceEntities(*database);
  ASSERT_EQ(ids.size(), original_.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string type = original_[static_cast<Json::ArrayIndex>(i)]["type"].asString();
    SCOPED_TRACE(type + " #" + std::to_string(i));
    Opened<KvDbEntity> entity(ids[i], KvDb::kForRead);
    ASSERT_EQ(entity.status(), Kv::eOk);
    EXPECT_EQ(entity->isA(), expectedClass(type));
    const Json::Value found = hostView(*entity.get());
    expectNear(found, original_[static_cast<Json::ArrayIndex>(i)], kFileTolerance, type);
    // A copy (through the binary filer) holds the same.
    std::unique_ptr<KvDbEntity> copy(KvDbEntity::cast(entity->clone()));
    ASSERT_NE(copy, nullptr);
    expectNear(hostView(*copy), found, 0.0, type + " copy");
  }
}

// What ezdxf reads from the host's file is what it read from its own; the
// groups the host does not model stay in the entity's own part.
TEST_F(PlanarDrawing, SavesWhatEzdxfReadsBackUnchanged) {
  auto database = readDrawing(made_);
  for (KvDb::KvDbDwgVersion version : {KvDb::kDwg2010, KvDb::kDwg2018}) {
    const std::filesystem::path saved = folder_.path() / ("saved" + std::to_string(version) + ".dxf");
    ASSERT_EQ(database->saveAs(kvStringFromUtf8(saved.string()).text(), false, version), Kv::eOk)
        << utf8(database->lastFileMessage());
    Json::Value again = drawingScript("show", saved);
    ASSERT_EQ(again.size(), original_.size());
    // The releases of the modeller's text form name its format version
    // (70), which the 2018 drawing read does not carry.
    for (Json::ArrayIndex i = 0; i < again.size() && version <= KvDb::kDwg2010; ++i) {
      Json::Value& attributes = again[i]["attributes"];
      if (original_[i]["attributes"].isMember("version") || !attributes.isMember("version")) continue;
      EXPECT_EQ(attributes["version"], 1) << "#" << i;
      attributes.removeMember("version");
    }
    for (Json::ArrayIndex i = 0; i < again.size(); ++i)
      expectNear(again[i], original_[i], kFileTolerance, "#" + std::to_string(i));
    const Json::Value judged = audit(saved);
    EXPECT_TRUE(judged["audit_errors"].empty()) << judged["audit_errors"];

    // Each record of a modelled kind still carries the group (90 4242).
    std::string text = testkit::ReadFile(saved);
    std::erase(text, '\r');
    for (const char* type : {"3DFACE", "SOLID", "TRACE", "POINT", "SHAPE", "RAY", "XLINE", "SPLINE"}) {
      const std::size_t start = text.find(std::string("\n") + type + "\n");
      ASSERT_NE(start, std::string::npos) << type;
      const std::size_t end = text.find("\n  0\n", start + 1);
      const std::string record = text.substr(start, end + 1 - start);
      EXPECT_NE(record.find("\n 90\n4242\n"), std::string::npos) << type << record;
    }
  }
}

// Each face of three or four corners gives one face, a triangle repeating
// its third corner; a larger face gives a fan of triangles about its first
// corner. Every piece has the mesh's layer and colour.
TEST_F(PlanarDrawing, MeshesExplodeIntoFacesAtTheirVertices) {
  auto database = readDrawing(made_);
  const KvDbObjectIdArray ids = modelSpaceEntities(*database);
  struct Case {
    Json::ArrayIndex index;
    std::vector<std::vector<int>> corners;  // per piece, indices into the mesh's vertices
  };
  const Case cases[] = {
      {11, {{0, 3, 2, 1}, {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 4, 7, 3}, {0, 1, 5, 4}, {4, 5, 6, 7}}},
      {12, {{0, 1, 2, 2}, {0, 1, 2, 2}, {0, 2, 3, 3}, {0, 3, 4, 4}}},
  };
  for (const Case& c : cases) {
    const Json::Value& expected = original_[c.index];
    ASSERT_EQ(expected["type"].asString(), "MESH");
    Opened<KvDbSubDMesh> mesh(ids[c.index], KvDb::kForRead);
    ASSERT_EQ(mesh.status(), Kv::eOk);
    KvDbVoidPtrArray pieces;
    ASSERT_EQ(mesh->explode(pieces), Kv::eOk);
    ASSERT_EQ(static_cast<std::size_t>(pieces.length()), c.corners.size());
    for (std::size_t p = 0; p < c.corners.size(); ++p) {
      std::unique_ptr<KvDbEntity> piece(static_cast<KvDbEntity*>(pieces[static_cast<int>(p)]));
      const auto* face = KvDbFace::cast(piece.get());
      ASSERT_NE(face, nullptr);
      EXPECT_EQ(utf8(face->layer()), "Mesh");
      EXPECT_EQ(face->colorIndex(), 3);
      for (std::uint16_t k = 0; k < 4; ++k) {
        KvGePoint3d corner;
        ASSERT_EQ(face->getVertexAt(k, corner), Kv::eOk);
        expectNear(pointValue(corner), expected["vertices"][c.corners[p][k]], kFileTolerance,
                   "piece " + std::to_string(p) + " corner " + std::to_string(k));
      }
    }
  }
}

TEST(KeptEntities, DeriveAsDrawingFilesDefineThem) {
  struct Case {
    KvRxClass* cls;
    KvRxClass* parent;
    const char* dxfName;
  };
  const Case cases[] = {
      {KvDbFace::desc(), KvDbEntity::desc(), "3DFACE"},
      {KvDbSolid::desc(), KvDbEntity::desc(), "SOLID"},
      {KvDbTrace::desc(), KvDbEntity::desc(), "TRACE"},
      {KvDbRay::desc(), KvDbCurve::desc(), "RAY"},
      {KvDbXline::desc(), KvDbCurve::desc(), "XLINE"},
      {KvDbSpline::desc(), KvDbCurve::desc(), "SPLINE"},
      {KvDbHatch::desc(), KvDbEntity::desc(), "HATCH"},
      {KvDbViewport::desc(), KvDbEntity::desc(), "VIEWPORT"},
      {KvDbOle2Frame::desc(), KvDbEntity::desc(), "OLE2FRAME"},
      {KvDbProxyEntity::desc(), KvDbEntity::desc(), "ACAD_PROXY_ENTITY"},
      {KvDbFcf::desc(), KvDbEntity::desc(), "TOLERANCE"},
      {KvDbBody::desc(), KvDbEntity::desc(), "BODY"},
      {KvDbRegion::desc(), KvDbEntity::desc(), "REGION"},
      {KvDb3dSolid::desc(), KvDbEntity::desc(), "3DSOLID"},
      {KvDbSurface::desc(), KvDbEntity::desc(), "SURFACE"},
      {KvDbExtrudedSurface::desc(), KvDbSurface::desc(), "EXTRUDEDSURFACE"},
      {KvDbLoftedSurface::desc(), KvDbSurface::desc(), "LOFTEDSURFACE"},
      {KvDbRevolvedSurface::desc(), KvDbSurface::desc(), "REVOLVEDSURFACE"},
      {KvDbSweptSurface::desc(), KvDbSurface::desc(), "SWEPTSURFACE"},
      {KvDbPlaneSurface::desc(), KvDbSurface::desc(), "PLANESURFACE"},
      {KvDbNurbSurface::desc(), KvDbSurface::desc(), "NURBSURFACE"},
      {KvDbSubDMesh::desc(), KvDbEntity::desc(), "MESH"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.cls, nullptr) << c.dxfName;
    EXPECT_EQ(c.cls->myParent(), c.parent) << c.dxfName;
    EXPECT_EQ(utf8(c.cls->dxfName()), c.dxfName);
    EXPECT_EQ(kvrxFindClassByDxfName(c.cls->dxfName()), c.cls) << c.dxfName;
  }
}

TEST(KeptEntities, NeitherMoveNorExplode) {
  KvDbHatch hatch;
  KvDbVoidPtrArray pieces;
  EXPECT_EQ(hatch.transformBy(KvGeMatrix3d().setToTranslation(KvGeVector3d(1, 0, 0))), Kv::eNotApplicable);
  EXPECT_EQ(hatch.explode(pieces), Kv::eNotApplicable);
  EXPECT_TRUE(pieces.isEmpty());
}

// ---- Moving

// A transform that turns, mirrors, moves and scales: world points must move
// as the transform says, whatever the entity keeps in its own system.
KvGeMatrix3d mirroredTurn() {
  KvGeMatrix3d turn;
  turn.setToRotation(0.7, KvGeVector3d(1, 2, 3).normal(), KvGePoint3d(1, -1, 2));
  KvGeMatrix3d mirror;
  mirror(0, 0) = -1.0;
  KvGeMatrix3d move;
  move.setToTranslation(KvGeVector3d(5, -2, 0.5));
  KvGeMatrix3d scale;
  scale.setToScaling(1.5);
  return move * mirror * turn * scale;
}

void expectPointNear(const KvGePoint3d& actual, const KvGePoint3d& expected, const std::string& where) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << where;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << where;
  EXPECT_NEAR(actual.z, expected.z, 1e-9) << where;
}

TEST(PlanarMoves, CornersMoveAsWorldPoints) {
  const KvGeMatrix3d transform = mirroredTurn();
  const KvGePoint3d corners[4] = {{0, 0, 1}, {2, 0, 1}, {0, 1, 1}, {2, 1.5, 1}};

  KvDbFace face(corners[0], corners[1], corners[2], corners[3]);
  KvDbSolid solid;
  KvDbTrace trace;
  for (KvDbFilledQuad* quad : {static_cast<KvDbFilledQuad*>(&solid), static_cast<KvDbFilledQuad*>(&trace)}) {
    ASSERT_EQ(quad->setNormal(KvGeVector3d(0.3, -0.5, 0.8)), Kv::eOk);
    for (std::uint16_t i = 0; i < 4; ++i) ASSERT_EQ(quad->setPointAt(i, corners[i]), Kv::eOk);
  }
  ASSERT_EQ(face.transformBy(transform), Kv::eOk);
  ASSERT_EQ(solid.transformBy(transform), Kv::eOk);
  ASSERT_EQ(trace.transformBy(transform), Kv::eOk);
  for (std::uint16_t i = 0; i < 4; ++i) {
    KvGePoint3d expected = corners[i];
    expected.transformBy(transform);
    KvGePoint3d fromFace, fromSolid, fromTrace;
    ASSERT_EQ(face.getVertexAt(i, fromFace), Kv::eOk);
    ASSERT_EQ(solid.getPointAt(i, fromSolid), Kv::eOk);
    ASSERT_EQ(trace.getPointAt(i, fromTrace), Kv::eOk);
    expectPointNear(fromFace, expected, "face corner " + std::to_string(i));
    expectPointNear(fromSolid, expected, "solid corner " + std::to_string(i));
    expectPointNear(fromTrace, expected, "trace corner " + std::to_string(i));
  }
  KvGePoint3d ignored;
  EXPECT_EQ(face.getVertexAt(4, ignored), Kv::eInvalidIndex);
  EXPECT_EQ(solid.getPointAt(4, ignored), Kv::eInvalidIndex);
  EXPECT_EQ(solid.setPointAt(4, ignored), Kv::eInvalidIndex);
}

TEST(PlanarMoves, PointsRaysAndShapesMove) {
  const KvGeMatrix3d transform = mirroredTurn();
  KvDbPoint point(KvGePoint3d(1, 2, 3));
  KvDbRay ray;
  ASSERT_EQ(ray.setBasePoint(KvGePoint3d(1, 1, 1)), Kv::eOk);
  ASSERT_EQ(ray.setUnitDir(KvGeVector3d(0, 3, 4)), Kv::eOk);
  EXPECT_NEAR(ray.unitDir().y, 0.6, 1e-12);
  ASSERT_EQ(point.transformBy(transform), Kv::eOk);
  ASSERT_EQ(ray.transformBy(transform), Kv::eOk);
  KvGePoint3d expectedPosition(1, 2, 3);
  expectPointNear(point.position(), expectedPosition.transformBy(transform), "point");
  KvGePoint3d base(1, 1, 1);
  KvGePoint3d along(1, 1.6, 1.8);
  base.transformBy(transform);
  along.transformBy(transform);
  expectPointNear(ray.basePoint(), base, "ray base");
  const KvGeVector3d direction = (along - base).normal();
  expectPointNear(KvGePoint3d::kOrigin + ray.unitDir(), KvGePoint3d::kOrigin + direction, "ray direction");

  KvDbShape shape;
  ASSERT_EQ(shape.setSize(2.0), Kv::eOk);
  ASSERT_EQ(shape.setPosition(KvGePoint3d(1, 2, 0)), Kv::eOk);
  KvGeMatrix3d scale;
  scale.setToScaling(3.0, KvGePoint3d(1, 0, 0));
  ASSERT_EQ(shape.transformBy(scale), Kv::eOk);
  EXPECT_NEAR(shape.size(), 6.0, 1e-12);
  expectPointNear(shape.position(), KvGePoint3d(1, 6, 0), "shape position");
  KvGeMatrix3d stretch;
  stretch(0, 0) = 2.0;
  EXPECT_EQ(shape.transformBy(stretch), Kv::eCannotScaleNonUniformly);
  EXPECT_NEAR(shape.size(), 6.0, 1e-12);
}

// ---- Splines

// A spline whose data make no curve answers eNotApplicable to every curve
// question; counts the file claims are not trusted, so a spline whose lists
// are whole despite them is a curve. A mesh claiming more vertices than it
// has, with a face past its vertices, keeps what it has and its one sound
// face. The drawing reads and saves.
// A mesh moves its vertices and the vertex groups it writes back alike, and
// a block holding it explodes into a placed copy of it rather than losing
// it.
TEST_F(PlanarDrawing, MeshesMoveAsTheirSavedVerticesSayAndStayInExplodedBlocks) {
  constexpr Json::ArrayIndex kMesh = 11;
  ASSERT_EQ(original_[kMesh]["type"].asString(), "MESH");
  auto database = readDrawing(made_);
  const KvGeMatrix3d transform = mirroredTurn();
  Json::Value moved(Json::arrayValue);
  for (const Json::Value& v : original_[kMesh]["vertices"]) {
    KvGePoint3d point(v[0].asDouble(), v[1].asDouble(), v[2].asDouble());
    moved.append(pointValue(point.transformBy(transform)));
  }
  const KvDbObjectId meshId = modelSpaceEntities(*database)[kMesh];
  std::unique_ptr<KvDbEntity> unmoved;
  {
    Opened<KvDbSubDMesh> mesh(meshId, KvDb::kForWrite);
    unmoved.reset(KvDbEntity::cast(mesh->clone()));
    ASSERT_EQ(mesh->transformBy(transform), Kv::eOk);
    Json::Value held(Json::arrayValue);
    for (const KvGePoint3d& vertex : mesh->vertices()) held.append(pointValue(vertex));
    expectNear(held, moved, 1e-9, "moved vertices");
  }
  const std::filesystem::path saved = folder_.path() / "moved.dxf";
  ASSERT_EQ(database->saveAs(kvStringFromUtf8(saved.string()).text(), false, KvDb::kDwg2018), Kv::eOk)
      << utf8(database->lastFileMessage());
  expectNear(drawingScript("show", saved)[kMesh]["vertices"], moved, kFileTolerance, "saved vertices");

  KvDbObjectId blockId;
  {
    Opened<KvDbBlockTable> blocks(database->blockTableId(), KvDb::kForWrite);
    auto* block = new KvDbBlockTableRecord;
    ASSERT_EQ(block->setName(u"MESHED"), Kv::eOk);
    ASSERT_EQ(blocks->add(blockId, block), Kv::eOk);
    KvDbEntity* copy = unmoved.release();
    ASSERT_EQ(block->appendKvDbEntity(copy), Kv::eOk);
    copy->close();
    block->close();
  }
  KvDbBlockReference reference(KvGePoint3d(1, 2, 3), blockId);
  ASSERT_EQ(reference.setScaleFactors(KvGeScale3d(1, 2, 1)), Kv::eOk);
  Json::Value placedVertices(Json::arrayValue);
  for (const Json::Value& v : original_[kMesh]["vertices"]) {
    KvGePoint3d point(v[0].asDouble(), v[1].asDouble(), v[2].asDouble());
    placedVertices.append(pointValue(point.transformBy(reference.blockTransform())));
  }
  KvDbVoidPtrArray pieces;
  ASSERT_EQ(reference.explode(pieces), Kv::eOk);
  ASSERT_EQ(pieces.length(), 1);
  std::unique_ptr<KvDbEntity> piece(static_cast<KvDbEntity*>(pieces[0]));
  const auto* placed = KvDbSubDMesh::cast(piece.get());
  ASSERT_NE(placed, nullptr);
  Json::Value held(Json::arrayValue);
  for (const KvGePoint3d& vertex : placed->vertices()) held.append(pointValue(vertex));
  expectNear(held, placedVertices, 1e-9, "placed vertices");
}

TEST(HostileData, IsReadSafely) {
  testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "hostile.dxf";
  drawingScript("hostile", made);
  auto database = readDrawing(made);
  const KvDbObjectIdArray ids = modelSpaceEntities(*database);
  ASSERT_EQ(ids.size(), 6u);
  for (const KvDbObjectId& id : ids) {
    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    ASSERT_EQ(entity.status(), Kv::eOk);
    const std::string fault = utf8(entity->layer());
    SCOPED_TRACE(fault);
    if (const auto* mesh = KvDbSubDMesh::cast(entity.get())) {
      EXPECT_EQ(mesh->vertices().size(), 3u);
      EXPECT_EQ(mesh->faces(), (std::vector<std::vector<std::int32_t>>{{0, 1, 2}}));
      KvDbVoidPtrArray pieces;
      ASSERT_EQ(mesh->explode(pieces), Kv::eOk);
      ASSERT_EQ(pieces.length(), 1);
      delete static_cast<KvDbEntity*>(pieces[0]);
      continue;
    }
    const auto* spline = KvDbSpline::cast(entity.get());
    ASSERT_NE(spline, nullptr);
    const Kv::ErrorStatus expected = fault == "case_counts_huge" ? Kv::eOk : Kv::eNotApplicable;
    int degree = 0;
    bool rational = false, closed = false, periodic = false;
    std::vector<KvGePoint3d> controlPoints;
    std::vector<double> knots, weights;
    double controlTolerance = 0.0, knotTolerance = 0.0;
    EXPECT_EQ(spline->getNurbsData(degree, rational, closed, periodic, controlPoints, knots, weights, controlTolerance,
                                   knotTolerance),
              expected);
    KvGePoint3d point;
    double length = 0.0;
    EXPECT_EQ(spline->getStartPoint(point), expected);
    EXPECT_EQ(spline->getEndPoint(point), expected);
    EXPECT_EQ(spline->getPointAtDist(0.0, point), expected);
    EXPECT_EQ(spline->getLength(length), expected);
    if (expected == Kv::eOk) {
      EXPECT_EQ(controlPoints.size(), 4u);
      EXPECT_EQ(knots.size(), 8u);
    }
  }
  const std::filesystem::path saved = folder.path() / "saved.dxf";
  EXPECT_EQ(database->saveAs(kvStringFromUtf8(saved.string()).text(), false, KvDb::kDwg2018), Kv::eOk);
}

TEST(SplineData, SettingRefusesDataThatMakeNoCurve) {
  const std::vector<KvGePoint3d> four = {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}, {4, 4, 1}};
  const std::vector<double> bezier = {0, 0, 0, 0, 1, 1, 1, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int degree;
    std::vector<KvGePoint3d> points;
    std::vector<double> knots;
    std::vector<double> weights;
  };
  const Case cases[] = {
      {"degree 0", 0, four, {0, 0, 0, 0, 1}, {}},
      {"degree above the highest", KvDbSpline::kMaxDegree + 1, four, bezier, {}},
      {"a knot short", 3, four, {0, 0, 0, 1, 1, 1, 1}, {}},
      {"decreasing knots", 3, four, {0, 0, 0, 0, 1, 0.5, 1, 1}, {}},
      {"a knot not a number", 3, four, {0, 0, 0, 0, nan, 1, 1, 1}, {}},
      {"too few points for the degree", 3, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 0, 0, 1, 1}, {}},
      {"a weight short", 3, four, bezier, {1, 1, 1}},
      {"a weight of 0", 3, four, bezier, {1, 0, 1, 1}},
      {"no valid range", 3, four, {0, 0, 0, 0, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    KvDbSpline spline;
    EXPECT_EQ(spline.setNurbsData(c.degree, c.points, c.knots, c.weights, false), Kv::eInvalidInput) << c.name;
  }
  KvDbSpline spline;
  ASSERT_EQ(spline.setNurbsData(3, four, bezier, {}, false), Kv::eOk);
  KvGePoint3d point;
  double length = 0.0;
  ASSERT_EQ(spline.getLength(length), Kv::eOk);
  EXPECT_EQ(spline.getPointAtDist(-0.1, point), Kv::eInvalidInput);
  EXPECT_EQ(spline.getPointAtDist(length * 1.01, point), Kv::eInvalidInput);
}

// A quarter circle as a rational quadratic: the exact arc, so the host's
// evaluation and length are checked against the circle itself.
TEST(SplineData, RationalQuarterCircleIsTheArc) {
  const double w = std::sqrt(0.5);
  KvDbSpline spline;
  ASSERT_EQ(spline.setNurbsData(2, {{2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 0, 0, 1, 1, 1}, {1, w, 1}, false), Kv::eOk);
  EXPECT_TRUE(spline.isRational());
  double length = 0.0;
  ASSERT_EQ(spline.getLength(length), Kv::eOk);
  EXPECT_NEAR(length, kPi, 1e-9);
  for (double angle : {0.1, 0.5, 1.2}) {
    KvGePoint3d point;
    ASSERT_EQ(spline.getPointAtDist(2.0 * angle, point), Kv::eOk);
    expectPointNear(point, KvGePoint3d(2 * std::cos(angle), 2 * std::sin(angle), 0),
                    "at angle " + std::to_string(angle));
  }
}

// ---- Curve operations

// Parameters so large that adding a quarter turn no longer changes them
// (the first quarter turn after this start is lost to rounding) must not
// keep the measuring going: an answer has to come.
TEST(CurveMeasuring, EndsForHugeParameters) {
  KvDbEllipse ellipse;
  ASSERT_EQ(ellipse.set(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, KvGeVector3d(2, 0, 0), 0.5, 2.8571428571428572e16,
                        2.8571428571428572e16 + 3.0),
            Kv::eOk);
  double length = 0.0;
  const Kv::ErrorStatus status = ellipse.getLength(length);
  EXPECT_TRUE(status == Kv::eOk || status == Kv::eNotApplicable) << status;
}

struct CurveCase {
  const char* name;
  std::function<std::unique_ptr<KvDbCurve>()> make;
  KvGePoint3d start;
  KvGePoint3d end;
  double length;
  double distance;
  KvGePoint3d pointAtDistance;
  bool closed;
};

void PrintTo(const CurveCase& c, std::ostream* out) { *out << c.name; }

std::unique_ptr<KvDbCurve> arcUnderneath() {
  // Seen from below (normal -z) the own x axis is the world's -x: the
  // centre (1, 0) of the own system is (-1, 0) in the world.
  auto arc = std::make_unique<KvDbArc>(KvGePoint3d(1, 0, 0), 2.0, 0.0, kPi / 2.0);
  EXPECT_EQ(arc->setNormal(KvGeVector3d(0, 0, -1)), Kv::eOk);
  return arc;
}

std::unique_ptr<KvDbCurve> ellipse(double start, double end) {
  auto curve = std::make_unique<KvDbEllipse>();
  EXPECT_EQ(curve->set(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, KvGeVector3d(2, 0, 0), 0.5, start, end), Kv::eOk);
  return curve;
}

// (0,0) to (2,0) by a half circle below (bulge 1), then up to (2,3).
std::unique_ptr<KvDbCurve> bulgedPolyline(bool closed) {
  auto polyline = std::make_unique<KvDbPolyline>();
  EXPECT_EQ(polyline->addVertexAt(0, KvGePoint2d(0, 0), 1.0), Kv::eOk);
  EXPECT_EQ(polyline->addVertexAt(1, KvGePoint2d(2, 0)), Kv::eOk);
  EXPECT_EQ(polyline->addVertexAt(2, KvGePoint2d(2, 3)), Kv::eOk);
  EXPECT_EQ(polyline->setElevation(1.0), Kv::eOk);
  EXPECT_EQ(polyline->setClosed(closed), Kv::eOk);
  return polyline;
}

std::unique_ptr<KvDbCurve> polyline3d(bool closed) {
  auto polyline = std::make_unique<KvDb3dPolyline>();
  for (const KvGePoint3d& p : {KvGePoint3d(0, 0, 0), KvGePoint3d(3, 4, 0), KvGePoint3d(3, 4, 12)}) {
    EXPECT_EQ(polyline->appendVertex(new KvDb3dPolylineVertex(p)), Kv::eOk);
  }
  EXPECT_EQ(closed ? polyline->makeClosed() : polyline->makeOpen(), Kv::eOk);
  return polyline;
}

// The perimeter of an ellipse of semi-axes 2 and 1 (4·a·E(e), e² = 3/4).
constexpr double kEllipsePerimeter = 9.688448220547675;

class CurveOperations : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveOperations, AnswerInWorldCoordinates) {
  const CurveCase& c = GetParam();
  const std::unique_ptr<KvDbCurve> curve = c.make();
  KvGePoint3d start, end, at;
  double length = 0.0;
  ASSERT_EQ(curve->getStartPoint(start), Kv::eOk);
  ASSERT_EQ(curve->getEndPoint(end), Kv::eOk);
  ASSERT_EQ(curve->getLength(length), Kv::eOk);
  ASSERT_EQ(curve->getPointAtDist(c.distance, at), Kv::eOk);
  expectPointNear(start, c.start, "start");
  expectPointNear(end, c.end, "end");
  EXPECT_NEAR(length, c.length, 1e-9);
  expectPointNear(at, c.pointAtDistance, "point at distance");
  EXPECT_EQ(curve->isClosed(), c.closed);
  EXPECT_EQ(curve->getPointAtDist(-1e-6, at), Kv::eInvalidInput);
  EXPECT_EQ(curve->getPointAtDist(c.length + 1e-6, at), Kv::eInvalidInput);
}

const double kRoot2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    EveryCurveKind, CurveOperations,
    ::testing::Values(
        CurveCase{"line",
                  [] { return std::make_unique<KvDbLine>(KvGePoint3d(1, 2, 3), KvGePoint3d(4, 6, 3)); },
                  {1, 2, 3},
                  {4, 6, 3},
                  5.0,
                  2.5,
                  {2.5, 4, 3},
                  false},
        CurveCase{"arc_seen_from_below",
                  arcUnderneath,
                  {-3, 0, 0},
                  {-1, 2, 0},
                  kPi,
                  kPi / 2.0,
                  {-1 - kRoot2, kRoot2, 0},
                  false},
        CurveCase{"circle",
                  [] { return std::make_unique<KvDbCircle>(KvGePoint3d(1, 1, 0), KvGeVector3d::kZAxis, 2.0); },
                  {3, 1, 0},
                  {3, 1, 0},
                  4.0 * kPi,
                  kPi,
                  {1, 3, 0},
                  true},
        CurveCase{"whole_ellipse",
                  [] { return ellipse(0.0, 2.0 * kPi); },
                  {2, 0, 0},
                  {2, 0, 0},
                  kEllipsePerimeter,
                  kEllipsePerimeter / 4.0,
                  {0, 1, 0},
                  true},
        CurveCase{"ellipse_turned_once",
                  [] { return ellipse(0.1, 0.1 + 2.0 * kPi); },
                  {2 * std::cos(0.1), std::sin(0.1), 0},
                  {2 * std::cos(0.1), std::sin(0.1), 0},
                  kEllipsePerimeter,
                  0.0,
                  {2 * std::cos(0.1), std::sin(0.1), 0},
                  true},
        CurveCase{"quarter_ellipse",
                  [] { return ellipse(kPi / 2.0, kPi); },
                  {0, 1, 0},
                  {-2, 0, 0},
                  kEllipsePerimeter / 4.0,
                  kEllipsePerimeter / 4.0,
                  {-2, 0, 0},
                  false},
        CurveCase{"bulged_polyline",
                  [] { return bulgedPolyline(false); },
                  {0, 0, 1},
                  {2, 3, 1},
                  kPi + 3.0,
                  kPi / 2.0,
                  {1, -1, 1},
                  false},
        CurveCase{"closed_bulged_polyline",
                  [] { return bulgedPolyline(true); },
                  {0, 0, 1},
                  {0, 0, 1},
                  kPi + 3.0 + std::sqrt(13.0),
                  kPi + 1.5,
                  {2, 1.5, 1},
                  true},
        CurveCase{"polyline_3d", [] { return polyline3d(false); }, {0, 0, 0}, {3, 4, 12}, 17.0, 11.0, {3, 4, 6}, false},
        CurveCase{"closed_polyline_3d",
                  [] { return polyline3d(true); },
                  {0, 0, 0},
                  {0, 0, 0},
                  30.0,
                  23.5,
                  {1.5, 2, 6},
                  true}),
    [](const ::testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

}  // namespace
