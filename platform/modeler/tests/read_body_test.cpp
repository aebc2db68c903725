// The body reader against hand-made streams of real solids and sheets
// (tests/data, written by write_read_body_streams.py), checked against
// analytic volumes and areas, the kinds the modeller reports for their
// faces, and OCCT's validity check; and against damaged streams, which
// must give no body and a reason.
#include <gtest/gtest.h>
#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_save_file.h"
#include "modeler/kv_krn_topo.h"
#include "save_file/save_records.h"

namespace {

using namespace KvModeler;
using namespace KvModeler::Topo;
using std::numbers::pi;

std::string dataFile(const std::string& name) {
  std::ifstream in(std::string(READ_BODY_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The caller's classification of a face, in the order the modeller's
// callers ask.
std::string faceKind(const KvKrnFace& face) {
  if (face.isSpline()) return "spline";
  if (face.isPlanar()) return "planar";
  KRN::cone_const_xs cone;
  if (face.getUntransformedSurface(cone)) {
    return std::string(cone.circular() ? "circular" : "elliptical") + (cone.cylindrical() ? " cylinder" : " cone");
  }
  if (face.isSpherical()) return "spherical";
  if (face.isToroidal()) return "toroidal";
  return "other";
}

// Every face's kind, sorted, over every lump and shell of the body.
std::vector<std::string> faceKinds(ENTITY* body) {
  std::vector<std::string> kinds;
  for (KvKrnLump lump = KvKrnBody(body).getFirstLump(); !lump.isNull(); lump = lump.getNext()) {
    for (KvKrnShell shell = lump.getFirstShell(); !shell.isNull(); shell = shell.getNext()) {
      for (KvKrnFace face = shell.getFirstFace(); !face.isNull(); face = face.getNext()) {
        kinds.push_back(faceKind(face));
      }
    }
  }
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

int countOf(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
  int count = 0;
  for (TopExp_Explorer it(shape, kind); it.More(); it.Next()) ++count;
  return count;
}

double volumeOf(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props);
  return props.Mass();
}

double areaOf(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::SurfaceProperties(shape, props);
  return props.Mass();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::uint8_t> binaryFormOf(const std::string& text) {
  SaveFile::Document document;
  std::string reason;
  EXPECT_TRUE(SaveFile::parseText(text, document, reason)) << reason;
  return SaveFile::writeBinary(document);
}

// The stream of the file in each form, the binary one written from the
// text one's records.
struct Form {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Form> bothForms(const char* file) {
  const std::string text = dataFile(file);
  return {{"text form", bytesOf(text)}, {"binary form", binaryFormOf(text)}};
}

struct SolidCase {
  const char* file;
  double volume;
  double area;
  std::vector<std::string> kinds;
};

TEST(ReadBody, SolidsComeBackWhole) {
  const SolidCase cases[] = {
      {.file = "cylinder.txt",
       .volume = pi * 4 * 5,
       .area = 2 * pi * 2 * 5 + 2 * pi * 4,
       .kinds = {"circular cylinder", "planar", "planar"}},
      {.file = "cone.txt", .volume = pi * 9 * 4 / 3, .area = pi * 9 + pi * 3 * 5, .kinds = {"circular cone", "planar"}},
      {.file = "elliptical_cylinder.txt",
       .volume = pi * 3 * 1.5 * 4,
       .area = std::nan(""),
       .kinds = {"elliptical cylinder", "planar", "planar"}},
      // A frustum whose sections halve from bottom to top: pi a b h / 3 (1 + k + k^2).
      {.file = "elliptical_cone.txt",
       .volume = pi * 4 * 2 * 3 / 3 * (1 + 0.5 + 0.25),
       .area = std::nan(""),
       .kinds = {"elliptical cone", "planar", "planar"}},
      {.file = "elliptical_cone_moved.txt",
       .volume = pi * 4 * 2 * 3 / 3 * (1 + 0.5 + 0.25),
       .area = std::nan(""),
       .kinds = {"elliptical cone", "planar", "planar"}},
      {.file = "sphere.txt", .volume = 4 * pi * 8 / 3, .area = 4 * pi * 4, .kinds = {"spherical"}},
      {.file = "torus.txt", .volume = 2 * pi * pi * 5, .area = 4 * pi * pi * 5, .kinds = {"toroidal"}},
      {.file = "box.txt",
       .volume = 24,
       .area = 2 * (6 + 8 + 12),
       .kinds = {"planar", "planar", "planar", "planar", "planar", "planar"}},
      {.file = "box_spline_top.txt",
       .volume = 24,
       .area = 2 * (6 + 8 + 12),
       .kinds = {"planar", "planar", "planar", "planar", "planar", "spline"}},
      {.file = "box_moved.txt",
       .volume = 24 * 8,
       .area = 4 * 2 * (6 + 8 + 12),
       .kinds = {"planar", "planar", "planar", "planar", "planar", "planar"}},
  };
  for (const SolidCase& c : cases) {
    for (const Form& form : bothForms(c.file)) {
      SCOPED_TRACE(std::string(c.file) + ", " + form.name);
      const SaveFile::ReadOutcome outcome = SaveFile::readBody(form.bytes);
      ASSERT_NE(outcome.body, nullptr) << outcome.note;
      const TopoDS_Shape& shape = *shapeOf(outcome.body.get());
      EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
      EXPECT_EQ(countOf(shape, TopAbs_SOLID), 1);
      EXPECT_NEAR(volumeOf(shape), c.volume, 1e-6 * c.volume);
      if (!std::isnan(c.area)) {
        EXPECT_NEAR(areaOf(shape), c.area, 1e-6 * c.area);
      }
      EXPECT_TRUE(KvKrnBody(outcome.body.get()).isClosedSolid());
      EXPECT_EQ(faceKinds(outcome.body.get()), c.kinds);
      // Nothing was passed over or mended.
      EXPECT_EQ(outcome.note, "");
    }
  }
}

// A cylinder of radius 1.5 and height 2 as our writer keeps one converted
// to splines: its caps are flat splines bounded by rational circles. The
// caps' p-curves must be exact, not projected: OCCT's adaptive integration
// then finds the analytic area and volume.
TEST(ReadBody, FlatSplineFacesKeepTheirExactBoundaries) {
  const SaveFile::ReadOutcome outcome = SaveFile::readBody(bytesOf(dataFile("spline_cylinder.txt")));
  ASSERT_NE(outcome.body, nullptr) << outcome.note;
  const TopoDS_Shape& shape = *shapeOf(outcome.body.get());
  EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  EXPECT_EQ(faceKinds(outcome.body.get()), (std::vector<std::string>{"spline", "spline", "spline"}));
  const double cap = pi * 1.5 * 1.5;
  int caps = 0;
  for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(face.Current(), props, 1e-10);
    if (props.Mass() > 2 * cap) continue;
    ++caps;
    EXPECT_NEAR(props.Mass(), cap, 1e-8 * cap);
  }
  EXPECT_EQ(caps, 2);
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props, 1e-10);
  EXPECT_NEAR(props.Mass(), cap * 2, 1e-7 * cap * 2);
}

// The transform turns a quarter about z, doubles the size and moves: the
// box's extents say which way each axis went.
TEST(ReadBody, TheBodysTransformPlacesIt) {
  const SaveFile::ReadOutcome outcome = SaveFile::readBody(bytesOf(dataFile("box_moved.txt")));
  ASSERT_NE(outcome.body, nullptr) << outcome.note;
  Bnd_Box box;
  BRepBndLib::AddOptimal(*shapeOf(outcome.body.get()), box, false, false);
  double low[3];
  double high[3];
  box.Get(low[0], low[1], low[2], high[0], high[1], high[2]);
  const double expectedLow[3] = {7, 18, 26};
  const double expectedHigh[3] = {13, 22, 34};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(low[i], expectedLow[i], 1e-6) << "axis " << i;
    EXPECT_NEAR(high[i], expectedHigh[i], 1e-6) << "axis " << i;
  }
}

struct SheetCase {
  const char* file;
  double area;
  std::vector<std::string> kinds;
  // The z of a planar face's outside normal; 0 for a face that is not planar.
  double normalZ = 0.0;
  // A substitution that makes the row (the first occurrence), if any.
  std::string from = {};
  std::string to = {};
};

TEST(ReadBody, SheetsKeepTheirFacesHolesAndSides) {
  const SheetCase cases[] = {
      {.file = "region_with_hole.txt", .area = 100 - pi * 4, .kinds = {"planar"}, .normalZ = 1},
      {.file = "plane_surface.txt", .area = 12, .kinds = {"planar"}, .normalZ = 1},
      // The face against its plane's normal: its loop runs the other way round.
      {.file = "plane_surface.txt",
       .area = 12,
       .kinds = {"planar"},
       .normalZ = -1,
       .from = "forward single",
       .to = "reversed single"},
      // The B-spline surface and the B-spline edge of degree 1.
      {.file = "spline_patch.txt", .area = 6, .kinds = {"spline"}},
      // The rational arc: a quarter of a disc of radius 2.
      {.file = "quarter_disc.txt", .area = pi, .kinds = {"planar"}, .normalZ = 1},
  };
  for (const SheetCase& c : cases) {
    std::string text = dataFile(c.file);
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    const std::vector<Form> forms = {{"text form", bytesOf(text)}, {"binary form", binaryFormOf(text)}};
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(c.file) + " " + c.to + ", " + form.name);
      const SaveFile::ReadOutcome outcome = SaveFile::readBody(form.bytes);
      ASSERT_NE(outcome.body, nullptr) << outcome.note;
      EXPECT_EQ(outcome.note, "");
      const TopoDS_Shape& shape = *shapeOf(outcome.body.get());
      EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
      EXPECT_EQ(countOf(shape, TopAbs_SOLID), 0);
      EXPECT_NEAR(areaOf(shape), c.area, 1e-6 * c.area);
      EXPECT_EQ(faceKinds(outcome.body.get()), c.kinds);
      double normal[3] = {};
      const KvKrnFace face = KvKrnBody(outcome.body.get()).getFirstLump().getFirstShell().getFirstFace();
      if (c.normalZ != 0.0) {
        ASSERT_TRUE(face.isPlanar(nullptr, normal));
        EXPECT_NEAR(normal[2], c.normalZ, 1e-12);
      }
    }
  }
}

// The cylinder's stream as other writers vary it: each must read as the
// same solid.
struct Variant {
  const char* name;
  std::function<std::vector<std::uint8_t>(const std::string&)> make;
  double vertexTolerance = 0.0;  // the least tolerance its vertices must have
};

TEST(ReadBody, VariantsOfAStreamReadAsTheSameSolid) {
  const Variant variants[] = {
      {.name = "tolerant vertices and edges",
       .make =
           [](const std::string& text) {
             std::string tolerant =
                 replaceAll(text, "\nvertex $-1 -1 $-1 $17 $23 #", "\ntvertex $-1 -1 $-1 $17 $23 2e-05 #");
             tolerant = replaceAll(tolerant, "\nvertex $-1 -1 $-1 $18 $24 #", "\ntvertex $-1 -1 $-1 $18 $24 2e-05 #");
             return bytesOf(replaceAll(tolerant, "\nedge ", "\ntedge "));
           },
       .vertexTolerance = 2e-5},
      // Before version 700 records have no id and no second header pointer,
      // and edges keep no parameters.
      {.name = "an older version",
       .make =
           [](const std::string& text) {
             std::string older = replaceAll(replaceAll(text, "700 0 1 0", "400 0 1 0"), " $-1 -1 $-1 ", " $-1 ");
             older =
                 std::regex_replace(older, std::regex(R"((\nedge \$-1 \$\d+) [-0-9.e]+ (\$\d+) [-0-9.e]+ )"), "$1 $2 ");
             EXPECT_EQ(older.find("6.28"), std::string::npos);
             return bytesOf(older);
           }},
      // A cone surface whose cosine is negative faces its axis (as the
      // walls of holes do); its face's reversed sense turns it back out.
      {.name = "a curved face on an inward cylinder",
       .make =
           [](const std::string& text) {
             const std::string inward = replaceAll(text, " 0 1 2.0 forward I I", " 0 -1 2.0 forward I I");
             EXPECT_NE(inward, text);
             return bytesOf(replaceAll(inward, "$10 forward single", "$10 reversed single"));
           }},
      // A shell whose faces all look inwards still bounds the solid.
      {.name = "every face turned inside out",
       .make = [](const std::string& text) { return bytesOf(replaceAll(text, "forward single", "reversed single")); }},
      // An attribute hung on the body, of a kind this reader never reads.
      {.name = "an attribute on the body",
       .make =
           [](const std::string& text) {
             std::string marked = replaceAll(text, "body $-1 -1 $-1 $1", "body $25 -1 $-1 $1");
             return bytesOf(marked + "colour_attrib-gen-attrib $-1 -1 $-1 $-1 $-1 $0 7 keep keep #\n");
           }},
      // The faces held by a subshell of the shell rather than by the shell.
      {.name = "faces under a subshell",
       .make =
           [](const std::string& text) {
             std::string nested =
                 replaceAll(text, "shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1", "shell $-1 -1 $-1 $-1 $25 $-1 $-1 $1");
             return bytesOf(nested + "subshell $-1 -1 $-1 $2 $-1 $-1 $3 $-1 #\n");
           }},
  };
  const std::string text = dataFile("cylinder.txt");
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const SaveFile::ReadOutcome outcome = SaveFile::readBody(v.make(text));
    ASSERT_NE(outcome.body, nullptr) << outcome.note;
    const TopoDS_Shape& shape = *shapeOf(outcome.body.get());
    EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
    EXPECT_EQ(countOf(shape, TopAbs_SOLID), 1);
    EXPECT_NEAR(volumeOf(shape), pi * 20, 1e-6 * pi * 20);
    double least = 1.0;
    for (TopExp_Explorer vertex(shape, TopAbs_VERTEX); vertex.More(); vertex.Next()) {
      least = std::min(least, BRep_Tool::Tolerance(TopoDS::Vertex(vertex.Current())));
    }
    EXPECT_GE(least, v.vertexTolerance);
  }
}

// One substitution in a good stream, and the words the reason must hold.
struct Damage {
  const char* name;
  const char* file;
  std::string from = {};  // the first occurrence is replaced; empty: cut the text at `cut`
  std::string to = {};
  std::size_t cut = 0;
  std::string reasonHolds = {};
};

std::string damaged(const Damage& d) {
  std::string text = dataFile(d.file);
  if (d.from.empty()) return text.substr(0, std::min(d.cut, text.size()));
  const std::size_t at = text.find(d.from);
  if (at == std::string::npos) {
    ADD_FAILURE() << d.name << ": the fixture lacks " << d.from;
    return text;
  }
  return text.replace(at, d.from.size(), d.to);
}

TEST(ReadBody, DamagedStreamsGiveNoBodyAndTheReason) {
  const Damage cases[] = {
      {.name = "cut inside a record", .file = "cylinder.txt", .cut = 400, .reasonHolds = "record"},
      {.name = "not the save data",
       .file = "cylinder.txt",
       .from = "700 0 1 0",
       .to = "solid x",
       .reasonHolds = "save data"},
      {.name = "a surface of unknown kind",
       .file = "cylinder.txt",
       .from = "cone-surface",
       .to = "blob-surface",
       .reasonHolds = "blob-surface"},
      {.name = "a curve of unknown kind",
       .file = "cylinder.txt",
       .from = "ellipse-curve",
       .to = "helix-curve",
       .reasonHolds = "helix-curve"},
      {.name = "a pointer past the records", .file = "cylinder.txt", .from = "$21", .to = "$99", .reasonHolds = "99"},
      {.name = "a loop's coedge that is a point",
       .file = "cylinder.txt",
       .from = "loop $-1 -1 $-1 $7 $8",
       .to = "loop $-1 -1 $-1 $7 $23",
       .reasonHolds = "point"},
      // The third coedge of the rectangle leads back to the second.
      {.name = "a coedge ring that does not close",
       .file = "plane_surface.txt",
       .from = "coedge $-1 -1 $-1 $21",
       .to = "coedge $-1 -1 $-1 $11",
       .reasonHolds = "second time"},
      {.name = "a face that is its own next",
       .file = "cylinder.txt",
       .from = "face $-1 -1 $-1 $4",
       .to = "face $-1 -1 $-1 $3",
       .reasonHolds = "second time"},
      {.name = "a circle of no size",
       .file = "cylinder.txt",
       .from = "ellipse-curve $-1 -1 $-1 0 0 0 0 0 1 2.0",
       .to = "ellipse-curve $-1 -1 $-1 0 0 0 0 0 1 0.0",
       .reasonHolds = "ellipse-curve"},
      {.name = "a normal of no length",
       .file = "cylinder.txt",
       .from = "plane-surface $-1 -1 $-1 0 0 0 0 0 -1",
       .to = "plane-surface $-1 -1 $-1 0 0 0 0 0 0",
       .reasonHolds = "plane-surface"},
      {.name = "a vertex off its circle",
       .file = "cylinder.txt",
       .from = "point $-1 -1 $-1 2.0 0 0",
       .to = "point $-1 -1 $-1 7.0 0 0",
       .reasonHolds = "off its curve"},
      {.name = "more knots than values",
       .file = "quarter_disc.txt",
       .from = "nurbs 2 open 2",
       .to = "nurbs 2 open 2000000",
       .reasonHolds = "knot count"},
      {.name = "knots that clamp no degree-2 spline",
       .file = "quarter_disc.txt",
       .from = "nurbs 2 open 2 0 2 1 2",
       .to = "nurbs 2 open 2 0 1 1 2",
       .reasonHolds = "clamp"},
      {.name = "a weight of zero",
       .file = "quarter_disc.txt",
       .from = " 0 2.0 0 1 0 }",
       .to = " 0 2.0 0 0 0 }",
       .reasonHolds = "weight"},
      {.name = "a degree OCCT cannot hold",
       .file = "spline_patch.txt",
       .from = "nubs 2 1",
       .to = "nubs 99 1",
       .reasonHolds = "degree"},
      {.name = "a sphere with no faces but the body",
       .file = "sphere.txt",
       .from = "face $-1 -1 $-1 $-1 $-1 $2 $-1 $4",
       .to = "face $-1 -1 $-1 $-1 $-1 $2 $-1 $-1",
       .reasonHolds = "no surface"},
      // Only the first few places where spline data might start are tried.
      {.name = "a spline subtype of endless data starts",
       .file = "spline_patch.txt",
       .from = "nubs 2 1",
       .to =
           [] {
             std::string starts;
             for (int i = 0; i < 200000; ++i) starts += "nubs ";
             return starts + "nubs 2 1";
           }(),
       .reasonHolds = "B-spline data"},
      {.name = "a plane face with no boundary",
       .file = "plane_surface.txt",
       .from = "$-1 $5 $2",
       .to = "$-1 $-1 $2",
       .reasonHolds = "not closed"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    const SaveFile::ReadOutcome outcome = SaveFile::readBody(bytesOf(damaged(d)));
    EXPECT_EQ(outcome.body, nullptr);
    EXPECT_NE(outcome.note.find(d.reasonHolds), std::string::npos) << outcome.note;
  }
}

// Every prefix of a stream is damage of one kind or another: none may
// crash, and a prefix that still reads whole gives the same solid.
TEST(ReadBody, EveryPrefixOfAStreamIsReadOrRefused) {
  const std::string text = dataFile("cylinder.txt");
  for (std::size_t length = 0; length < text.size(); length += 7) {
    const SaveFile::ReadOutcome outcome = SaveFile::readBody(bytesOf(text.substr(0, length)));
    if (outcome.body == nullptr) {
      EXPECT_FALSE(outcome.note.empty()) << length;
      continue;
    }
    EXPECT_NEAR(volumeOf(*shapeOf(outcome.body.get())), pi * 20, 1e-6 * pi * 20) << length;
  }
}

// Each pointer of a stream sent to every record in turn makes rings that
// do not close, records of the wrong kind, shared faces and loops: each
// read must end in a body or a reason.
TEST(ReadBody, EveryPointerRedirectedIsReadOrRefused) {
  const std::string text = dataFile("cylinder.txt");
  SaveFile::Document document;
  std::string why;
  ASSERT_TRUE(SaveFile::parseText(text, document, why)) << why;
  const int records = static_cast<int>(document.records.size());
  int refused = 0;
  for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
    const std::size_t end = text.find_first_of(" \n", at);
    for (int target = -1; target < records; ++target) {
      std::string redirected = text;
      redirected.replace(at, end - at, "$" + std::to_string(target));
      const SaveFile::ReadOutcome outcome = SaveFile::readBody(bytesOf(redirected));
      if (outcome.body == nullptr) {
        ++refused;
        EXPECT_FALSE(outcome.note.empty()) << redirected;
      }
    }
  }
  // Most redirections break the body; a few (an unread back pointer) do not.
  EXPECT_GT(refused, 0);
}

}  // namespace
