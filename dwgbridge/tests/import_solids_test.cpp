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
#include <map>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

// Finds ezdxf's tools for the modeller data and the entity property that
// holds the text form, by what they offer rather than by their names.
constexpr char kModellerTools[] = R"py(
import importlib, importlib.util, pkgutil, typing
from ezdxf.entities import Body
from ezdxf.render import forms


def modeller_tools():
    for module in pkgutil.iter_modules(ezdxf.__path__):
        name = "ezdxf.%s.api" % module.name
        if module.ispkg and importlib.util.find_spec(name):
            tools = importlib.import_module(name)
            if hasattr(tools, "body_from_mesh"):
                return tools
    raise LookupError("this ezdxf has no tools for the modeller data")


def data_property(returns):
    return next(name for name, member in vars(Body).items()
                if isinstance(member, property) and member.fset and member.fget.__annotations__.get("return") == returns)


TOOLS = modeller_tools()
TEXT_FORM = data_property(typing.List[str])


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

class ImportSolids : public ImportFixture {
 protected:
  Json::Value makeDrawings(const char* script) {
    return runScript("solids.py", (std::string(kModellerTools) + script).c_str(), {temp_.path().string()});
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

}  // namespace
