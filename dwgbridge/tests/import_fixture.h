// The end-to-end tests of the import share this: drawings made by ezdxf
// scripts, ImportDWG called through the loaded library, and the exchange
// file read back as JSON by the independent record tool. ezdxf also says
// what the import must write (the world-coordinate leaves below), so the
// code under test is never its own oracle.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_library.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace dwgbridge_test {

inline constexpr char kPython[] = "/usr/bin/python3";
inline constexpr double kTolerance = 1e-6;

// Put ahead of every drawing script. `leaves(entity)` yields what the import
// must write for one entity as ezdxf sees it, in world coordinates: blocks
// are placed by composing their references' matrices (exact also where a
// nested reference under non-uniform scaling shears its block, which no
// single reference can hold), circles and arcs that such a placement
// distorts become ellipses, and what ezdxf explodes is taken apart by it.
// Each leaf is one record: "line" (a two-point polyline), "polyline" (a
// lightweight polyline without arcs, its first point again at the end when
// it is closed; one with arcs is taken apart), "arc" (a circular
// arc; a circle is two half circles from its 0-degree point round and back),
// "ellipse" (a flattened polyline on it), "shell" (one Shell of the facets),
// "text" (a Text record at a world position) or "mtext" (Text records of
// the fragments, here one per leaf). Points and viewports write nothing.
inline constexpr char kWorldLeavesScript[] = R"py(
import json, math, sys
import ezdxf
from ezdxf.entities import Ellipse
from ezdxf.math import Vec3, arc_angle_span_deg


def listed(v):
    return list(Vec3(v))


def keeps_circle(m, circle):
    ocs = circle.ocs()
    x, y = m.transform_direction(ocs.ux), m.transform_direction(ocs.uy)
    return math.isclose(x.magnitude, y.magnitude, rel_tol=1e-12) and abs(x.dot(y)) < 1e-12 * x.magnitude_square


def corners(entity):
    ocs = entity.ocs()
    points = [Vec3(entity.dxf.get("vtx%d" % i)) for i in range(4)]
    return [listed(p if entity.dxftype() == "3DFACE" else ocs.to_wcs(p)) for p in points]


def describe(e):
    kind = e.dxftype()
    if kind == "LINE":
        return [{"kind": "line", "points": [listed(e.dxf.start), listed(e.dxf.end)]}]
    if kind == "CIRCLE":
        q = [listed(p) for p in e.vertices([0, 90, 180, 270])]
        centre = listed(e.ocs().to_wcs(e.dxf.center))
        return [{"kind": "arc", "centre": centre, "start": q[0], "middle": q[1], "end": q[2]},
                {"kind": "arc", "centre": centre, "start": q[2], "middle": q[3], "end": q[0]}]
    if kind == "ARC":
        sweep = arc_angle_span_deg(e.dxf.start_angle, e.dxf.end_angle)
        middle = next(iter(e.vertices([e.dxf.start_angle + sweep / 2])))
        return [{"kind": "arc", "centre": listed(e.ocs().to_wcs(e.dxf.center)), "start": listed(e.start_point),
                 "middle": listed(middle), "end": listed(e.end_point)}]
    if kind == "ELLIPSE":
        span = (e.dxf.end_param - e.dxf.start_param) % math.tau
        return [{"kind": "ellipse", "centre": listed(e.dxf.center), "major": listed(e.dxf.major_axis),
                 "minor": listed(e.minor_axis), "start": listed(e.start_point), "end": listed(e.end_point),
                 "full": span < 1e-9 or math.tau - span < 1e-9}]
    if kind in ("SOLID", "TRACE", "3DFACE"):
        return [{"kind": "shell", "facets": [corners(e)]}]
    if kind == "TEXT":
        # Where the text stands: its insertion point when it is left-aligned
        # on its baseline, aligned or fitted, else its alignment point.
        anchor = e.get_placement()[1]
        return [{"kind": "text", "text": e.dxf.text, "position": listed(e.ocs().to_wcs(anchor)),
                 "rotation": e.dxf.rotation}]
    if kind == "MTEXT":
        return [{"kind": "mtext", "text": e.plain_text()}]
    if kind == "LWPOLYLINE":
        if e.has_arc:
            return [leaf for piece in e.virtual_entities() for leaf in describe(piece)]
        points = [listed(p) for p in e.vertices_in_wcs()]
        return [{"kind": "polyline", "points": points + points[:1] if e.closed else points}]
    if kind in ("POINT", "VIEWPORT"):
        return []
    raise ValueError("no leaf for " + kind)


def leaves(entity, m=None):
    kind = entity.dxftype()
    if kind == "INSERT":
        placed = entity.matrix44() if m is None else entity.matrix44() * m
        for piece in entity.doc.blocks[entity.dxf.name]:
            if piece.dxftype() != "ATTDEF":
                yield from leaves(piece, placed)
        return
    if kind == "POLYLINE" and (entity.is_poly_face_mesh or entity.is_polygon_mesh):
        faces = [face if m is None else face.transform(m) for face in entity.virtual_entities()]
        yield {"kind": "shell", "facets": [corners(face) for face in faces]}
        return
    if kind in ("POLYLINE", "DIMENSION", "LEADER", "MLINE"):
        for piece in entity.virtual_entities():
            yield from leaves(piece, m)
        return
    if m is not None:
        distorted = kind in ("CIRCLE", "ARC") and not keeps_circle(m, entity)
        entity = Ellipse.from_arc(entity) if distorted else entity.copy()
        entity.transform(m)
    yield from describe(entity)


def all_leaves(entities):
    return [leaf for entity in entities for leaf in leaves(entity)]
)py";

inline Json::Value parseJson(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &value, &errors)) throw std::runtime_error("not JSON: " + errors);
  return value;
}

inline void expectPoint(const Json::Value& actual, double x, double y, double z, const std::string& what) {
  ASSERT_TRUE(actual.isArray() && actual.size() == 3) << what;
  EXPECT_NEAR(actual[0].asDouble(), x, kTolerance) << what;
  EXPECT_NEAR(actual[1].asDouble(), y, kTolerance) << what;
  EXPECT_NEAR(actual[2].asDouble(), z, kTolerance) << what;
}

inline void expectPoint(const Json::Value& actual, const Json::Value& expected, const std::string& what) {
  expectPoint(actual, expected[0].asDouble(), expected[1].asDouble(), expected[2].asDouble(), what);
}

inline bool near(const Json::Value& point, double x, double y, double z) {
  return std::fabs(point[0].asDouble() - x) < kTolerance && std::fabs(point[1].asDouble() - y) < kTolerance &&
         std::fabs(point[2].asDouble() - z) < kTolerance;
}

inline bool nearPoint(const Json::Value& actual, const Json::Value& expected) {
  return near(actual, expected[0].asDouble(), expected[1].asDouble(), expected[2].asDouble());
}

inline std::vector<Json::Value> ofType(const Json::Value& records, const std::string& type) {
  std::vector<Json::Value> found;
  for (const Json::Value& record : records)
    if (record["type"].asString() == type) found.push_back(record);
  return found;
}

inline std::vector<std::string> typesOf(const Json::Value& records) {
  std::vector<std::string> types;
  for (const Json::Value& record : records) types.push_back(record["type"].asString());
  return types;
}

// The polylines whose first point is (x, y, z).
inline std::vector<Json::Value> polylinesFrom(const Json::Value& records, double x, double y, double z) {
  std::vector<Json::Value> found;
  for (const Json::Value& record : ofType(records, "Polyline"))
    if (!record["points"].empty() && near(record["points"][0], x, y, z)) found.push_back(record);
  return found;
}

// Records made of drawing entities, as opposed to the UCS, layers, pages
// and the fonts that go before texts.
// One line of JSON, for failure messages.
inline std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

inline bool isEntityRecord(const Json::Value& record) {
  const std::string type = record["type"].asString();
  return type != "UCS" && type != "Layer" && type != "Page" && type != "Font";
}

// Whether `point` lies on the ellipse centre + cos t × major + sin t × minor.
inline bool onEllipse(const Json::Value& point, const Json::Value& ellipse) {
  double offset[3];
  double along[2] = {0, 0};
  const Json::Value* axes[2] = {&ellipse["major"], &ellipse["minor"]};
  for (int i = 0; i < 3; ++i) offset[i] = point[i].asDouble() - ellipse["centre"][i].asDouble();
  for (int a = 0; a < 2; ++a) {
    double dot = 0;
    double square = 0;
    for (int i = 0; i < 3; ++i) {
      dot += offset[i] * (*axes[a])[i].asDouble();
      square += (*axes[a])[i].asDouble() * (*axes[a])[i].asDouble();
    }
    along[a] = dot / square;
  }
  for (int i = 0; i < 3; ++i) {
    const double rebuilt = along[0] * ellipse["major"][i].asDouble() + along[1] * ellipse["minor"][i].asDouble();
    if (std::fabs(rebuilt - offset[i]) > kTolerance) return false;
  }
  return std::fabs(std::hypot(along[0], along[1]) - 1.0) < kTolerance;
}

inline bool sameDegrees(double a, double b) {
  const double apart = std::fmod(std::fabs(a - b), 360.0);
  return std::min(apart, 360.0 - apart) < kTolerance;
}

// Whether `record` is what the import writes for `leaf` (see
// kWorldLeavesScript).
inline bool writtenFor(const Json::Value& leaf, const Json::Value& record) {
  const std::string kind = leaf["kind"].asString();
  const std::string type = record["type"].asString();
  if (kind == "line") {
    const Json::Value& points = record["points"];
    return type == "Polyline" && points.size() == 2 && nearPoint(points[0], leaf["points"][0]) &&
           nearPoint(points[1], leaf["points"][1]);
  }
  if (kind == "polyline") {
    const Json::Value& points = record["points"];
    if (type != "Polyline" || points.size() != leaf["points"].size()) return false;
    for (Json::ArrayIndex i = 0; i < points.size(); ++i)
      if (!nearPoint(points[i], leaf["points"][i])) return false;
    return true;
  }
  if (kind == "arc") {
    return type == "CircularArc" && nearPoint(record["centre"], leaf["centre"]) &&
           nearPoint(record["start"], leaf["start"]) && nearPoint(record["middle"], leaf["middle"]) &&
           nearPoint(record["end"], leaf["end"]);
  }
  if (kind == "ellipse") {
    const Json::Value& points = record["points"];
    if (type != "Polyline" || points.size() < 3) return false;
    for (const Json::Value& point : points)
      if (!onEllipse(point, leaf)) return false;
    // A whole ellipse may start at either end of either axis.
    if (leaf["full"].asBool()) return nearPoint(points[0], points[points.size() - 1]);
    return nearPoint(points[0], leaf["start"]) && nearPoint(points[points.size() - 1], leaf["end"]);
  }
  if (kind == "shell") {
    const Json::Value& facets = record["facets"];
    if (type != "Shell" || facets.size() != leaf["facets"].size()) return false;
    for (Json::ArrayIndex f = 0; f < facets.size(); ++f) {
      if (facets[f]["valid"].asUInt() != 4) return false;
      for (Json::ArrayIndex corner = 0; corner < 4; ++corner)
        if (!nearPoint(facets[f]["points"][corner], leaf["facets"][f][corner])) return false;
    }
    return true;
  }
  if (kind == "text") {
    return type == "Text" && record["text"].asString() == leaf["text"].asString() &&
           nearPoint(record["position"], leaf["position"]) &&
           sameDegrees(record["rotation"].asDouble(), leaf["rotation"].asDouble());
  }
  if (kind == "mtext") return type == "Text" && record["text"].asString() == leaf["text"].asString();
  ADD_FAILURE() << "the oracle gave a leaf of an unknown kind: " << compact(leaf);
  return false;
}

enum class Others {
  kNone,     // every entity record of the page is one of the leaves
  kAllowed,  // the page may hold records that are none of them
};

// Expects, for every leaf, an entity record of page `pageIndex` written for
// it, each record taken once.
inline void expectWrittenFor(const Json::Value& records, const Json::Value& leaves, int pageIndex,
                             Others others = Others::kNone) {
  std::vector<Json::Value> open;
  for (const Json::Value& record : records)
    if (isEntityRecord(record) && record["header"]["pageIndex"].asInt() == pageIndex) open.push_back(record);
  for (const Json::Value& leaf : leaves) {
    const auto found =
        std::find_if(open.begin(), open.end(), [&](const Json::Value& record) { return writtenFor(leaf, record); });
    if (found == open.end()) {
      ADD_FAILURE() << "no record of page " << pageIndex << " for " << compact(leaf);
      continue;
    }
    open.erase(found);
  }
  if (others == Others::kAllowed) return;
  for (const Json::Value& record : open)
    ADD_FAILURE() << "page " << pageIndex << " holds a record for no leaf: " << compact(record);
}

class ImportFixture : public ::testing::Test {
 protected:
  // Runs the drawing script (after kWorldLeavesScript) with `args` and
  // answers what it printed, as JSON.
  Json::Value runScript(const std::string& name, const char* script, const std::vector<std::string>& args) {
    const std::filesystem::path file = temp_.WriteFile(name, std::string(kWorldLeavesScript) + script);
    std::vector<std::string> argv = {kPython, file.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testkit::ProgramRun run = testkit::RunProgram(kPython, argv);
    if (!run.exited || run.exit_status != 0) throw std::runtime_error("ezdxf script " + name + " failed: " + run.err);
    return parseJson(run.out);
  }

  std::int32_t importDrawing(const std::filesystem::path& drawing, std::int32_t layout,
                             ProgressCallback progress = nullptr, std::intptr_t userValue = 0) {
    return bridge_.ImportDWG(hostText(drawing.string()).c_str(), nullptr, layout, nullptr, progress, userValue, 7);
  }

  // The exchange file as the record tool reads it.
  Json::Value records() {
    const std::string file = bridge_.exchangeFileName();
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    const testkit::ProgramRun run = testkit::RunProgram(kPython, {kPython, NORVANE_RECORDS_PY, "read", file});
    if (!run.exited || run.exit_status != 0) {
      ADD_FAILURE() << "the record tool cannot read " << file << ": " << run.err;
      return Json::Value(Json::arrayValue);
    }
    return parseJson(run.out);
  }

  Json::Value importRecords(const std::filesystem::path& drawing, std::int32_t layout) {
    EXPECT_EQ(importDrawing(drawing, layout), 1) << bridge_.errorText();
    return records();
  }

  testkit::TempDir temp_;
  testkit::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  BridgeLibrary bridge_;
};

}  // namespace dwgbridge_test
