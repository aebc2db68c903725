// The import of 3D solids, regions, bodies and surfaces, seen from outside:
// drawings whose modeller data ezdxf wrote (boxes, in the releases that keep
// it in either form) or that embed hand-written streams of curved solids,
// imported through the loaded library, the shells read back by the record
// tool. ezdxf's mesh of each box says where its faces lie.
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

// ezdxf's tools for the modeller data and the entity property that holds
// the text form, from the project's shared helper.
constexpr char kModellerTools[] = R"py(
sys.path.insert(0, NORVANE_MODELLER_DATA_TOOLS)
from modeller_data_tools import modeller_api, text_form_property
from ezdxf.render import forms

TOOLS = modeller_api()
TEXT_FORM = text_form_property()


def plane_of(corners):
    a, b, c = (Vec3(p) for p in corners[:3])
    normal = (b - a).cross(c - a).normalize()
    area = 0.5 * sum(((Vec3(corners[i]) - a).cross(Vec3(corners[i + 1]) - a) for i in range(1, len(corners) - 1)),
                     Vec3()).magnitude
    return {"normal": listed(normal), "point": listed(a), "area": area}
)py";

// argv[1] is a folder; writes there one drawing per release of a box
// 2 x 3 x 4 centred at (1, 2, 3) as a 3D solid, and prints each file's
// name with the planes and areas of the box's faces.
constexpr char kBoxesScript[] = R"py(
folder = sys.argv[1]
box = forms.cube().scale(2, 3, 4).translate(1, 2, 3)
report = {}
for release in ("R2000", "R2010", "R2018"):
    doc = ezdxf.new(release)
    solid = doc.modelspace().add_3dsolid()
    TOOLS.export_dxf(solid, [TOOLS.body_from_mesh(box)])
    path = "%s/box %s.dxf" % (folder, release)
    doc.saveas(path)
    report[release] = {"path": path, "faces": [plane_of(face) for face in box.faces_as_vertices()]}
json.dump(report, sys.stdout)
)py";

// argv[1] is a folder; writes one drawing of three unit cubes in a layer
// of colour 3: by block, by layer and of colour 5, side by side along x.
constexpr char kColoursScript[] = R"py(
folder = sys.argv[1]
doc = ezdxf.new("R2010")
doc.layers.add("Green", color=3)
msp = doc.modelspace()
for x, colour in ((0, 0), (10, 256), (20, 5)):
    solid = msp.add_3dsolid(dxfattribs={"layer": "Green", "color": colour})
    TOOLS.export_dxf(solid, [TOOLS.body_from_mesh(forms.cube().translate(x, 0, 0))])
doc.saveas(folder + "/colours.dxf")
json.dump({"path": folder + "/colours.dxf"}, sys.stdout)
)py";

// argv[1] is a folder, argv[2] the folder of hand-written streams; writes
// one R2010 drawing per stream named by argv[3:], the stream embedded in
// the entity its name asks for, and prints each drawing's path.
constexpr char kHandWrittenScript[] = R"py(
folder, streams = sys.argv[1], sys.argv[2]
report = {}
for name in sys.argv[3:]:
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    entity = msp.add_region() if "region" in name else msp.add_surface() if "surface" in name else msp.add_3dsolid()
    with open("%s/%s.txt" % (streams, name), encoding="ascii") as f:
        setattr(entity, TEXT_FORM, f.read().splitlines())
    report[name] = "%s/%s.dxf" % (folder, name)
    doc.saveas(report[name])
json.dump(report, sys.stdout)
)py";

// argv[1] is a folder, argv[2] the folder of hand-written streams; writes
// one drawing holding a unit cube and, before it, a cylinder whose stream
// is damaged as argv[3] names, and prints its path.
constexpr char kDamagedScript[] = R"py(
folder, streams, damage = sys.argv[1], sys.argv[2], sys.argv[3]
with open(streams + "/cylinder.txt", encoding="ascii") as f:
    lines = f.read().splitlines()
if damage == "cut short":
    lines = lines[: len(lines) // 2]
elif damage == "pointer out of range":
    lines = [line.replace("$23", "$923") for line in lines]
elif damage == "unknown record kind":
    lines = [line.replace("cone-surface", "warp-surface") for line in lines]
elif damage == "wrong counts":
    lines = [line.replace("ellipse-curve $-1 -1 $-1 0 0 0 0 0 1 2.0 0 0 1.0 I I", "ellipse-curve $-1 -1 $-1 0 0") for line in lines]
elif damage == "not the data at all":
    lines = ["this is no modeller data"]
doc = ezdxf.new("R2010")
msp = doc.modelspace()
setattr(msp.add_3dsolid(), TEXT_FORM, lines)
TOOLS.export_dxf(msp.add_3dsolid(), [TOOLS.body_from_mesh(forms.cube())])
path = "%s/%s.dxf" % (folder, damage)
doc.saveas(path)
json.dump(path, sys.stdout)
)py";

using Point = std::array<double, 3>;

Point pointOf(const Json::Value& value) { return {value[0].asDouble(), value[1].asDouble(), value[2].asDouble()}; }
Point minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double triangleArea(const Json::Value& facet) {
  const Point a = pointOf(facet["points"][0]);
  const Point n = cross(minus(pointOf(facet["points"][1]), a), minus(pointOf(facet["points"][2]), a));
  return 0.5 * std::sqrt(dot(n, n));
}

// Whether every node of the shell lies on the face's plane.
bool onPlane(const Json::Value& shell, const Json::Value& face) {
  const Point normal = pointOf(face["normal"]);
  const Point origin = pointOf(face["point"]);
  for (const Json::Value& facet : shell["facets"]) {
    for (Json::ArrayIndex corner = 0; corner < facet["valid"].asUInt(); ++corner) {
      if (std::fabs(dot(minus(pointOf(facet["points"][corner]), origin), normal)) > 1e-9) return false;
    }
  }
  return true;
}

double distance(const Point& a, const Point& b) {
  const Point d = minus(a, b);
  return std::sqrt(dot(d, d));
}

struct MeshedSolid {
  std::size_t shells = 0;
  std::size_t facets = 0;
  double area = 0;
  bool allTriangles = true;
  std::vector<Point> nodes;
};

MeshedSolid meshedSolid(const Json::Value& records) {
  MeshedSolid meshed;
  for (const Json::Value& shell : ofType(records, "Shell")) {
    ++meshed.shells;
    for (const Json::Value& facet : shell["facets"]) {
      ++meshed.facets;
      meshed.allTriangles &= facet["valid"].asUInt() == 3;
      meshed.area += triangleArea(facet);
      for (Json::ArrayIndex corner = 0; corner < 3; ++corner) meshed.nodes.push_back(pointOf(facet["points"][corner]));
    }
  }
  return meshed;
}

class ImportSolids : public ImportFixture {
 protected:
  Json::Value makeDrawings(const char* script, std::vector<std::string> args = {}) {
    args.insert(args.begin(), temp_.path().string());
    const std::string tools = std::string("NORVANE_MODELLER_DATA_TOOLS = \"") + NORVANE_MODELLER_DATA_TOOLS + "\"\n";
    return runScript("solids.py", (tools + kModellerTools + script).c_str(), args);
  }

  Json::Value makeHandWritten(const std::vector<std::string>& names) {
    std::vector<std::string> args = {NORVANE_SAVE_STREAMS};
    args.insert(args.end(), names.begin(), names.end());
    return makeDrawings(kHandWrittenScript, args);
  }

  // Imports with "mesh.ini" in the current folder holding `settings`, or
  // with no such file.
  MeshedSolid importWithSettings(const std::string& drawing, const std::string& settings) {
    const fs::path folder = temp_.path() / "settings";
    fs::create_directories(folder);
    fs::remove(folder / "mesh.ini");
    if (!settings.empty()) temp_.WriteFile("settings/mesh.ini", settings);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const Json::Value written = importRecords(drawing, 0);
    fs::current_path(before);
    return meshedSolid(written);
  }
};

TEST_F(ImportSolids, MeshesEachFaceOfABoxIntoOneShellOfTrianglesOnItsPlane) {
  const Json::Value boxes = makeDrawings(kBoxesScript);
  for (const std::string release : {"R2000", "R2010", "R2018"}) {
    SCOPED_TRACE(release);
    const Json::Value& box = boxes[release];
    const std::vector<Json::Value> shells = ofType(importRecords(box["path"].asString(), 0), "Shell");
    ASSERT_EQ(shells.size(), 6u);
    std::vector<bool> matched(box["faces"].size(), false);
    for (const Json::Value& shell : shells) {
      ASSERT_FALSE(shell["facets"].empty()) << compact(shell);
      double area = 0;
      for (const Json::Value& facet : shell["facets"]) {
        EXPECT_EQ(facet["valid"].asUInt(), 3u) << compact(facet);
        area += triangleArea(facet);
      }
      bool found = false;
      for (Json::ArrayIndex f = 0; f < box["faces"].size() && !found; ++f) {
        if (matched[f] || !onPlane(shell, box["faces"][f])) continue;
        EXPECT_NEAR(area, box["faces"][f]["area"].asDouble(), 1e-9) << compact(box["faces"][f]);
        matched[f] = found = true;
      }
      EXPECT_TRUE(found) << "a shell off every face of the box: " << compact(shell);
    }
  }
}

TEST_F(ImportSolids, ColoursByBlockAsSevenByLayerAsTheLayerAndOtherwiseAsTheSolid) {
  const Json::Value drawing = makeDrawings(kColoursScript);
  const std::vector<Json::Value> shells = ofType(importRecords(drawing["path"].asString(), 0), "Shell");
  ASSERT_EQ(shells.size(), 18u);
  // The cubes stand at x 0, 10 and 20, each of width 1.
  const std::map<int, std::uint32_t> colourAt = {{0, 7}, {10, 3}, {20, 5}};
  for (const Json::Value& shell : shells) {
    const double x = shell["facets"][0]["points"][0][0].asDouble();
    const int cube = static_cast<int>(std::lround(x / 10.0)) * 10;
    ASSERT_TRUE(colourAt.count(cube)) << compact(shell);
    EXPECT_EQ(shell["header"]["colourIndex"].asUInt(), colourAt.at(cube)) << compact(shell);
  }
}

// A solid whose data cannot be read gives nothing; the rest imports. The
// undamaged row shows the cylinder's own three faces.
TEST_F(ImportSolids, PassesOverASolidWhoseDataIsDamagedAndImportsTheRest) {
  const struct {
    const char* damage;
    std::size_t shells;
  } rows[] = {
      {.damage = "undamaged", .shells = 9},
      {.damage = "cut short", .shells = 6},
      {.damage = "pointer out of range", .shells = 6},
      {.damage = "unknown record kind", .shells = 6},
      {.damage = "wrong counts", .shells = 6},
      {.damage = "not the data at all", .shells = 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.damage);
    const Json::Value drawing = makeDrawings(kDamagedScript, {NORVANE_SAVE_STREAMS, row.damage});
    const MeshedSolid meshed = meshedSolid(importRecords(drawing.asString(), 0));
    EXPECT_EQ(meshed.shells, row.shells);
    EXPECT_TRUE(meshed.allTriangles);
  }
}

// Meshed finely through the settings file. The streams' own shapes: a cylinder of radius 2 and height 5 on the
// origin, a sphere of radius 2 about (1, 2, 3), a 10 x 10 square about the
// origin with a hole of radius 2, a 4 x 3 rectangle at z = 1.
TEST_F(ImportSolids, MeshesCurvedSolidsRegionsAndSurfacesIntoTrianglesOnThem) {
  const double pi = 3.141592653589793;
  const struct {
    const char* name;
    std::size_t shells;
    double area;  // of the exact faces; fine meshes of curved ones come within 1%
    double tolerance;
    std::function<bool(const Point&)> onSurface;
  } rows[] = {
      {.name = "cylinder",
       .shells = 3,
       .area = 2 * pi * 2 * 5 + 2 * pi * 4,
       .tolerance = 0.01,
       .onSurface =
           [](const Point& p) {
             return std::fabs(p[2]) < 1e-9 || std::fabs(p[2] - 5) < 1e-9 ||
                    std::fabs(std::hypot(p[0], p[1]) - 2) < 1e-6;
           }},
      {.name = "sphere",
       .shells = 1,
       .area = 16 * pi,
       .tolerance = 0.01,
       .onSurface =
           [](const Point& p) {
             return std::fabs(distance(p, {1, 2, 3}) - 2) < 1e-6;
           }},
      {.name = "region_with_hole",
       .shells = 1,
       .area = 100 - 4 * pi,
       .tolerance = 0.01,
       .onSurface = [](const Point& p) { return std::fabs(p[2]) < 1e-9 && std::hypot(p[0], p[1]) > 2 - 1e-6; }},
      {.name = "plane_surface",
       .shells = 1,
       .area = 12,
       .tolerance = 1e-9,
       .onSurface = [](const Point& p) { return std::fabs(p[2] - 1) < 1e-9; }},
  };
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  const Json::Value drawings = makeHandWritten(names);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const MeshedSolid meshed = importWithSettings(drawings[row.name].asString(), "[Common]\nDistTol=0.01\n");
    EXPECT_EQ(meshed.shells, row.shells);
    EXPECT_TRUE(meshed.allTriangles);
    EXPECT_NEAR(meshed.area, row.area, row.area * row.tolerance);
    for (const Point& node : meshed.nodes) {
      if (row.onSurface(node)) continue;
      ADD_FAILURE() << "a node off the solid: " << node[0] << " " << node[1] << " " << node[2];
      break;
    }
  }
}

// A finer angle in a kind's section refines that kind's faces only; the
// section of "Common" reaches every kind that sets none of its own.
TEST_F(ImportSolids, MeshesEachSurfaceKindWithItsOwnSectionOfTheSettingsFile) {
  const Json::Value drawings = makeHandWritten({"cylinder", "sphere"});
  const struct {
    const char* name;
    const char* settings;
    bool cylinderFiner;
    bool sphereFiner;
  } rows[] = {
      {.name = "cylinder section", .settings = "[Cylinder]\nAngTol=2\n", .cylinderFiner = true, .sphereFiner = false},
      {.name = "sphere section", .settings = "[Sphere]\nAngTol=2\n", .cylinderFiner = false, .sphereFiner = true},
      {.name = "cone section", .settings = "[Cone]\nAngTol=2\n", .cylinderFiner = false, .sphereFiner = false},
      {.name = "common section", .settings = "[Common]\nAngTol=2\n", .cylinderFiner = true, .sphereFiner = true},
  };
  const std::size_t cylinder = importWithSettings(drawings["cylinder"].asString(), "").facets;
  const std::size_t sphere = importWithSettings(drawings["sphere"].asString(), "").facets;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t cylinderNow = importWithSettings(drawings["cylinder"].asString(), row.settings).facets;
    const std::size_t sphereNow = importWithSettings(drawings["sphere"].asString(), row.settings).facets;
    EXPECT_EQ(cylinderNow > cylinder, row.cylinderFiner) << cylinderNow << " facets against " << cylinder;
    EXPECT_EQ(sphereNow > sphere, row.sphereFiner) << sphereNow << " facets against " << sphere;
    if (!row.cylinderFiner) {
      EXPECT_EQ(cylinderNow, cylinder);
    }
    if (!row.sphereFiner) {
      EXPECT_EQ(sphereNow, sphere);
    }
  }
}

}  // namespace
