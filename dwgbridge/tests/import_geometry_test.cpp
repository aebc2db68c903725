// The import of curves, faces, meshes and splines, and of what it leaves
// out, seen from outside: drawings made by ezdxf, which also says where
// every piece lies in the world.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

// Writes one drawing per name of argv[2:] into the folder argv[1], each
// holding the one entity of that name: a line on a shown layer, or
// something the import leaves out. ezdxf does not write the invisible
// flag, so it is patched into the file.
constexpr char kHiddenScript[] = R"py(
def make(name, path):
    doc = ezdxf.new("R2010")
    doc.layers.add("Frozen").freeze()
    doc.layers.add("Off").off()
    msp = doc.modelspace()
    if name == "shown line":
        msp.add_line((0, 0), (1, 1))
    elif name == "frozen layer":
        msp.add_circle((0, 0), 1, dxfattribs={"layer": "Frozen"})
    elif name == "layer off":
        msp.add_text("hidden", dxfattribs={"layer": "Off"})
    elif name == "invisible":
        msp.add_circle((0, 0), 1)
    elif name == "hatch":
        msp.add_hatch(color=2).paths.add_polyline_path([(0, 0), (4, 0), (4, 4)], is_closed=True)
    elif name == "ray":
        msp.add_ray((1, 1, 0), (1, 0, 0))
    elif name == "xline":
        msp.add_xline((1, 1, 0), (0, 1, 0))
    elif name == "point":
        msp.add_point((3, 4, 0))
    elif name == "viewport":
        doc.layout("Layout1").add_viewport(center=(100, 100), size=(50, 50), view_center_point=(0, 0),
                                           view_height=20)
    else:
        raise ValueError(name)
    doc.saveas(path)
    if name == "invisible":
        with open(path, encoding="utf-8") as f:
            text = f.read()
        marker = "100\nAcDbCircle\n"
        assert text.count(marker) == 1
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(marker, " 60\n1\n" + marker))


for name in sys.argv[2:]:
    make(name, "%s/%s.dxf" % (sys.argv[1], name))
print("{}")
)py";

class ImportGeometry : public ImportFixture {};

TEST_F(ImportGeometry, LeavesOutWhatIsNotShownAndWhatTheHostDoesNotExplode) {
  struct Row {
    const char* name;
    std::int32_t layout;
    std::vector<std::string> types;  // entity records written
  };
  const Row rows[] = {
      {"shown line", 1, {"Polyline"}},
      {"frozen layer", 1, {}},
      {"layer off", 1, {}},
      {"invisible", 1, {}},
      {"hatch", 1, {}},
      {"ray", 1, {}},
      {"xline", 1, {}},
      {"point", 1, {}},
      {"viewport", 2, {}},
  };
  std::vector<std::string> args = {temp_.path().string()};
  for (const Row& row : rows) args.push_back(row.name);
  runScript("hidden.py", kHiddenScript, args);
  for (const Row& row : rows) {
    const Json::Value all = importRecords(temp_.path() / (std::string(row.name) + ".dxf"), row.layout);
    std::vector<std::string> types;
    for (const Json::Value& record : all)
      if (isEntityRecord(record)) types.push_back(record["type"].asString());
    EXPECT_EQ(types, row.types) << row.name;
    EXPECT_EQ(ofType(all, "Page").size(), 1u) << row.name << ": the layout is still written";
  }
}

// Writes to argv[1] heavy 2D polylines with bulges (one in the world plane,
// one closed and seen from below at elevation 2), 3D faces (a quad and a
// triangle), a 2D solid whose third and fourth corners cross, in an oblique
// system, a trace seen from below, and a polyface cube in model space; in
// the layout Layout1 a rotated, scaled block holding a polyface mesh.
// Prints the leaves of each layout.
constexpr char kFacesScript[] = R"py(
doc = ezdxf.new("R2010")
msp = doc.modelspace()
msp.add_polyline2d([(0, 0, 0.5), (3, 0, 0), (3, 3, -1), (0, 4, 0)], format="xyb")
msp.add_polyline2d([(10, 0, 0), (14, 0, 1), (14, 3, 0), (10, 3, 0.25)], format="xyb", close=True,
                   dxfattribs={"extrusion": (0, 0, -1), "elevation": (0, 0, 2)})
msp.add_3dface([(0, 10, 0), (1, 10, 0.5), (1, 11, 1), (0, 11, 0.25)])
msp.add_3dface([(5, 5, 5), (6, 5, 5), (6, 6, 6)])
msp.add_solid([(0, 0, 1.5), (2, 0, 1.5), (0, 1, 1.5), (2, 1, 1.5)], dxfattribs={"extrusion": (1, 2, 3)})
msp.add_trace([(3, 3, -1), (5, 3, -1), (3, 4, -1), (5, 4.5, -1)], dxfattribs={"extrusion": (0, 0, -1)})

corner = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
sides = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]]
cube = msp.add_polyface()
cube.append_faces([[(20 + corner[i][0], corner[i][1], corner[i][2]) for i in side] for side in sides])

block = doc.blocks.new("MESHED")
wedge = block.add_polyface()
wedge.append_faces([[(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)], [(0, 0, 0), (2, 0, 0), (0, 0, 1)]])
paper = doc.layout("Layout1")
paper.add_blockref("MESHED", (30, 40), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2, "zscale": 2})
doc.saveas(sys.argv[1])
json.dump({"model": all_leaves(msp), "paper": all_leaves(paper)}, sys.stdout)
)py";

// Every piece comes out as its own record on the page of its layout:
// bulged segments as arcs, straight ones as two-point polylines, each face,
// solid and trace as a shell of one facet with its corners in their stored
// order, each polyface mesh as one shell of a facet per face.
TEST_F(ImportGeometry, WritesPolylinesFacesAndMeshesWhereEzdxfPutsThem) {
  const fs::path drawing = temp_.path() / "faces.dxf";
  const Json::Value expected = runScript("faces.py", kFacesScript, {drawing.string()});
  const Json::Value all = importRecords(drawing, 0);
  expectWrittenFor(all, expected["model"], 0);
  expectWrittenFor(all, expected["paper"], 1);
}

// Writes to argv[1] arcs whose angles lie more than a turn apart, as
// drawings may hold them (ezdxf writes the angles as given), one of them
// seen from below, and prints their leaves.
constexpr char kWideArcsScript[] = R"py(
doc = ezdxf.new("R2010")
msp = doc.modelspace()
arcs = ((-90, 300, 1), (0, 400, 1), (0, 720, 1), (400, 10, 1), (-400, -350, 1), (30, -700, 1), (-90, 300, -1))
for i, (start, end, z) in enumerate(arcs):
    msp.add_arc((10 * i, 5, 0), 2, start, end, dxfattribs={"extrusion": (0, 0, z)})
doc.saveas(sys.argv[1])
json.dump(all_leaves(msp), sys.stdout)
)py";

// An arc covers at most one turn, from its start counter-clockwise to its
// end; angles a whole number of turns apart make it a whole turn.
TEST_F(ImportGeometry, WritesArcsWhoseAnglesAreMoreThanATurnApartAsTheTurnTheyCover) {
  const fs::path drawing = temp_.path() / "wide arcs.dxf";
  const Json::Value expected = runScript("wide_arcs.py", kWideArcsScript, {drawing.string()});
  ASSERT_EQ(expected.size(), 7u);
  expectWrittenFor(importRecords(drawing, 1), expected, 0);
}

// Writes to argv[1] an open polygon mesh of 3 × 4 vertices and one of 3 × 3
// closed in both directions, and prints each mesh's faces as ezdxf makes
// them (four world corners each).
constexpr char kPolygonMeshScript[] = R"py(
doc = ezdxf.new("R2010")
msp = doc.modelspace()
meshes = []
for rows, columns, closed, x in ((3, 4, False, 0), (3, 3, True, 50)):
    mesh = msp.add_polymesh((rows, columns))
    for m in range(rows):
        for n in range(columns):
            mesh.set_mesh_vertex((m, n), (x + 2 * m, 3 * n, m * n))
    mesh.close(closed, closed)
    meshes.append(mesh)
doc.saveas(sys.argv[1])
json.dump([[corners(face) for face in mesh.virtual_entities()] for mesh in meshes], sys.stdout)
)py";

// The corners of one facet as a sorted list, for comparing faces whose
// corner order the Part leaves open.
std::vector<std::vector<double>> cornerSet(const Json::Value& corners) {
  std::vector<std::vector<double>> set;
  for (const Json::Value& corner : corners) {
    std::vector<double> rounded;
    for (const Json::Value& coordinate : corner) rounded.push_back(std::round(coordinate.asDouble() * 1e6) / 1e6);
    set.push_back(rounded);
  }
  std::sort(set.begin(), set.end());
  return set;
}

TEST_F(ImportGeometry, WritesEachPolygonMeshAsOneShellOfAFacetPerQuad) {
  const fs::path drawing = temp_.path() / "grids.dxf";
  const Json::Value expected = runScript("grids.py", kPolygonMeshScript, {drawing.string()});
  const std::vector<Json::Value> shells = ofType(importRecords(drawing, 1), "Shell");
  ASSERT_EQ(shells.size(), expected.size()) << "one shell per mesh";
  for (Json::ArrayIndex mesh = 0; mesh < expected.size(); ++mesh) {
    const Json::Value& faces = expected[mesh];
    const Json::Value& facets = shells[mesh]["facets"];
    ASSERT_EQ(facets.size(), faces.size()) << "mesh " << mesh;
    std::vector<std::vector<std::vector<double>>> open;
    for (const Json::Value& facet : facets) {
      EXPECT_EQ(facet["valid"].asUInt(), 4u) << "mesh " << mesh;
      open.push_back(cornerSet(facet["points"]));
    }
    for (const Json::Value& face : faces) {
      const auto found = std::find(open.begin(), open.end(), cornerSet(face));
      ASSERT_NE(found, open.end()) << "mesh " << mesh << " has no facet for the face " << face;
      open.erase(found);
    }
  }
}

// Writes to argv[1] an open non-rational spline of degree 3 and a rational
// one of degree 2, each with tolerances of its own, and prints the NURBS
// data ezdxf holds for each.
constexpr char kSplineScript[] = R"py(
doc = ezdxf.new("R2010")
msp = doc.modelspace()
splines = [msp.add_open_spline([(0, 0, 0), (1, 2, 0), (3, 2, 1), (4, 0, 0), (6, 1, 0)], degree=3),
           msp.add_rational_spline([(10, 0, 0), (11, 3, 0), (13, 3, 0), (14, 0, 2)], [1, 0.5, 2, 1], degree=2)]
for i, spline in enumerate(splines):
    spline.dxf.knot_tolerance = 1e-9 * (i + 1)
    spline.dxf.control_point_tolerance = 1e-8 * (i + 1)
doc.saveas(sys.argv[1])
json.dump([{"degree": s.dxf.degree, "rational": int(bool(s.weights)),
            "controlPoints": [listed(p) for p in s.control_points], "knots": list(s.knots), "weights": list(s.weights),
            "controlTolerance": s.dxf.control_point_tolerance, "knotTolerance": s.dxf.knot_tolerance}
           for s in splines], sys.stdout)
)py";

TEST_F(ImportGeometry, WritesSplinesWithTheirNurbsData) {
  const fs::path drawing = temp_.path() / "splines.dxf";
  const Json::Value expected = runScript("splines.py", kSplineScript, {drawing.string()});
  const std::vector<Json::Value> splines = ofType(importRecords(drawing, 1), "Spline");
  ASSERT_EQ(splines.size(), expected.size());
  for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
    const Json::Value& want = expected[i];
    const Json::Value& got = splines[i];
    const std::string what = "spline " + std::to_string(i);
    EXPECT_EQ(got["degree"].asUInt(), want["degree"].asUInt()) << what;
    EXPECT_EQ(got["rational"].asUInt(), want["rational"].asUInt()) << what;
    EXPECT_EQ(got["closed"].asUInt(), 0u) << what;
    EXPECT_EQ(got["periodic"].asUInt(), 0u) << what;
    // The reader takes a spline without weights for one it cannot trust.
    EXPECT_EQ(got["invalid"].asUInt(), want["rational"].asUInt() == 1 ? 0u : 1u) << what;
    ASSERT_EQ(got["controlPoints"].size(), want["controlPoints"].size()) << what;
    for (Json::ArrayIndex p = 0; p < want["controlPoints"].size(); ++p)
      expectPoint(got["controlPoints"][p], want["controlPoints"][p], what + " control point " + std::to_string(p));
    for (const char* list : {"knots", "weights"}) {
      ASSERT_EQ(got[list].size(), want[list].size()) << what << " " << list;
      for (Json::ArrayIndex k = 0; k < want[list].size(); ++k)
        EXPECT_NEAR(got[list][k].asDouble(), want[list][k].asDouble(), kTolerance) << what << " " << list << " " << k;
    }
    EXPECT_DOUBLE_EQ(got["controlTolerance"].asDouble(), want["controlTolerance"].asDouble()) << what;
    EXPECT_DOUBLE_EQ(got["knotTolerance"].asDouble(), want["knotTolerance"].asDouble()) << what;
  }
}

}  // namespace
