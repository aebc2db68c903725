// The import of drawings that are not as the format wants them, seen from
// outside: sloppy drawings mended as ezdxf's recovering reader mends them
// and reported by the host, older releases and binary DXF read as their
// ASCII twins of today, drawings named through links, and drawings refused
// with a text that names them and the reason.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_string.h"
#include "import_fixture.h"
#include "support/dxf_audit_support.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

// argv[1] is sloppy_drawings.py, argv[2] a folder; writes there the
// undamaged drawing and one drawing per damage named by argv[3:], and
// prints for each what ezdxf's recovering reader makes of it: whether it
// read it, the leaves of its model space, the types of its entities, the
// number of its layouts and the colour of its circle.
constexpr char kSloppyScript[] = R"py(
import runpy
from ezdxf import recover

sloppy = runpy.run_path(sys.argv[1])
folder = sys.argv[2]


def found(doc):
    if doc is None:
        return {"recovered": False, "leaves": [], "types": [], "layouts": 0, "circleColour": 0}
    msp = doc.modelspace()
    return {"recovered": True, "leaves": all_leaves(msp), "types": sorted(e.dxftype() for e in msp),
            "layouts": len(doc.layouts), "circleColour": msp.query("CIRCLE")[0].dxf.color}


undamaged = folder + "/undamaged.dxf"
sloppy["make_drawing"](undamaged)
report = {"undamaged": found(recover.readfile(undamaged)[0])}
for name in sys.argv[3:]:
    path = "%s/%s.dxf" % (folder, name)
    sloppy["damage"](path, name)
    report[name] = found(sloppy["recovered"](path)[0])
json.dump(report, sys.stdout)
)py";

// What the import of a sloppy drawing must give.
enum class Oracle {
  kRecovered,    // what ezdxf's recovering reader reads of it
  kUnrecovered,  // ezdxf's recovering reader refuses it: what ezdxf reads of the undamaged drawing
  // ezdxf's recovering reader loses an entity that a CAD program's audit
  // keeps: what ezdxf reads of the undamaged drawing
  kLossy,
};

struct SloppyCase {
  const char* damage;  // "undamaged" or a name of DAMAGES in sloppy_drawings.py
  Oracle oracle;
  // Words of which the host's report must hold one ('|' between them); none
  // for a drawing with nothing to mend, whose report is empty.
  const char* reportNames;
  int circleColour = -1;  // the colour index of the circle's records, where the oracle cannot say
  // The one fix ezdxf's audit may still make in the saved drawing, by words
  // of its message: pointers into tables the drawing lost cannot be
  // restored, so the host drops them and ezdxf fills some with its own
  // defaults (a fix, never an error).
  const char* savedFix = nullptr;
};

const SloppyCase kSloppyCases[] = {
    {.damage = "undamaged", .oracle = Oracle::kRecovered, .reportNames = ""},
    {.damage = "style name for a handle", .oracle = Oracle::kRecovered, .reportNames = "name instead of its handle"},
    {.damage = "empty handle", .oracle = Oracle::kRecovered, .reportNames = "usable handle"},
    {.damage = "missing handle", .oracle = Oracle::kRecovered, .reportNames = "usable handle"},
    // ezdxf keeps the later of two entities with one handle and drops the
    // earlier line; an audit gives the later one a new handle.
    {.damage = "duplicate handle", .oracle = Oracle::kLossy, .reportNames = "earlier object"},
    {.damage = "missing owner", .oracle = Oracle::kRecovered, .reportNames = "owner"},
    {.damage = "dangling owner", .oracle = Oracle::kRecovered, .reportNames = "owner"},
    {.damage = "dangling reactor", .oracle = Oracle::kRecovered, .reportNames = "owner"},
    {.damage = "undefined layer", .oracle = Oracle::kRecovered, .reportNames = "layer"},
    {.damage = "undefined linetype", .oracle = Oracle::kRecovered, .reportNames = "linetype"},
    {.damage = "undefined text style", .oracle = Oracle::kRecovered, .reportNames = "style"},
    // ezdxf fails on a drawing without its block records.
    {.damage = "no tables section", .oracle = Oracle::kUnrecovered, .reportNames = "table", .savedFix = "MLEADERSTYLE"},
    {.damage = "no objects section", .oracle = Oracle::kRecovered, .reportNames = "dictionar"},
    {.damage = "no layouts", .oracle = Oracle::kRecovered, .reportNames = "layout"},
    {.damage = "coordinate with trailing letters", .oracle = Oracle::kRecovered, .reportNames = "number|value"},
    // ezdxf refuses a value without a leading number; the damaged value
    // stood for 0, which the import must then take.
    {.damage = "coordinate that is no number", .oracle = Oracle::kUnrecovered, .reportNames = "number|value"},
    {.damage = "colour with trailing letters", .oracle = Oracle::kRecovered, .reportNames = "number|value"},
    // ezdxf's audit removes a colour index it cannot use, leaving ByLayer.
    {.damage = "colour that is no number",
     .oracle = Oracle::kUnrecovered,
     .reportNames = "number|value|colo",
     .circleColour = 256},
};

// argv[1] is a folder; writes there one drawing in the releases R12, R2000
// and R2018, each as ASCII and as binary DXF, and R12 without handles (as
// R12 allowed) under its own name and under the release name AC1006, and
// prints the leaves of each file as ezdxf reads it.
constexpr char kReleasesScript[] = R"py(
folder = sys.argv[1]


def make(version):
    doc = ezdxf.new(version)
    box = doc.blocks.new("BOX")
    box.add_line((0, 0), (1, 0))
    box.add_circle((0.5, 0.5), 0.25)
    msp = doc.modelspace()
    msp.add_line((0, 0), (4, 3))
    msp.add_circle((10, 0), 2)
    msp.add_arc((20, 0), 3, 30, 200)
    msp.add_text("Hello", dxfattribs={"insert": (1, 8), "height": 0.5, "rotation": 10})
    msp.add_polyline2d([(0, 20, 0.5), (3, 20, 0), (3, 23, 0)], format="xyb", close=True)
    msp.add_3dface([(0, 10, 0), (1, 10, 0.5), (1, 11, 1), (0, 11, 0.25)])
    msp.add_blockref("BOX", (30, 5), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 2})
    return doc


def without_handles(ascii_r12, path, acadver):
    with open(ascii_r12, encoding="utf-8") as f:
        lines = f.read().splitlines()
    pairs = [lines[i:i + 2] for i in range(0, len(lines) - 1, 2)]
    header_end = pairs.index(["  0", "ENDSEC"])
    kept = pairs[:header_end] + [p for p in pairs[header_end:] if p[0].strip() not in ("5", "105")]
    seed = kept.index(["  9", "$HANDSEED"])
    del kept[seed:seed + 2]
    kept[kept.index(["  9", "$HANDLING"]) + 1][1] = "0"
    kept[kept.index(["  9", "$ACADVER"]) + 1][1] = acadver
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(code + "\n" + value + "\n" for code, value in kept))


files = []
for version in ("R12", "R2000", "R2018"):
    doc = make(version)
    for form in ("ascii", "bin"):
        files.append("%s %s.dxf" % (version, form))
        doc.saveas("%s/%s" % (folder, files[-1]), fmt=form)
for name, acadver in (("R12 without handles.dxf", "AC1009"), ("AC1006 without handles.dxf", "AC1006")):
    without_handles(folder + "/R12 ascii.dxf", "%s/%s" % (folder, name), acadver)
    files.append(name)
json.dump({name: all_leaves(ezdxf.readfile("%s/%s" % (folder, name)).modelspace()) for name in files}, sys.stdout)
)py";

// Whether `text` holds one of the '|'-separated `words`, in any case.
bool holdsOneOf(const std::string& text, const std::string& words) {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  const std::string haystack = lower(text);
  std::string::size_type start = 0;
  while (start <= words.size()) {
    const std::string::size_type bar = std::min(words.find('|', start), words.size());
    if (haystack.find(lower(words.substr(start, bar - start))) != std::string::npos) return true;
    start = bar + 1;
  }
  return false;
}

// What the host says of reading `drawing`.
struct HostRead {
  Kv::ErrorStatus status;
  std::string message;
};

// Reads `drawing` with the host in the test's own process, as the import
// does, and saves it to `saveTo` unless that is empty.
HostRead readWithHost(const fs::path& drawing, const fs::path& saveTo = {}) {
  KvDbDatabase database(false, true);
  HostRead read{database.readDwgFile(kvStringFromUtf8(drawing.string()).text()), {}};
  read.message = kvStringToUtf8(database.lastFileMessage());
  if (read.status != Kv::eOk || saveTo.empty()) return read;
  EXPECT_EQ(database.saveAs(kvStringFromUtf8(saveTo.string()).text(), false), Kv::eOk)
      << kvStringToUtf8(database.lastFileMessage());
  return read;
}

class ImportRecovery : public ImportFixture {
 protected:
  // Makes the drawing of each row, or only the undamaged one.
  Json::Value makeSloppyDrawings(bool damaged = true) {
    std::vector<std::string> args = {NORVANE_SLOPPY_DRAWINGS_PY, temp_.path().string()};
    for (const SloppyCase& row : kSloppyCases)
      if (damaged && std::string(row.damage) != "undamaged") args.push_back(row.damage);
    return runScript("sloppy.py", kSloppyScript, args);
  }

  fs::path drawingOf(const SloppyCase& row) const { return temp_.path() / (std::string(row.damage) + ".dxf"); }

  // What the row's oracle says of its drawing, after checking that ezdxf's
  // recovering reader still does what the row says it does.
  static const Json::Value& expectedOf(const Json::Value& made, const SloppyCase& row) {
    const Json::Value& found = made[row.damage];
    const Json::Value& undamaged = made["undamaged"];
    EXPECT_EQ(found["recovered"].asBool(), row.oracle != Oracle::kUnrecovered) << "ezdxf's recovery changed";
    if (row.oracle == Oracle::kLossy) {
      EXPECT_LT(found["types"].size(), undamaged["types"].size()) << "ezdxf no longer loses an entity";
    }
    return row.oracle == Oracle::kRecovered ? found : undamaged;
  }
};

TEST_F(ImportRecovery, ImportsEachSloppyDrawingAsEzdxfRecoversIt) {
  const Json::Value made = makeSloppyDrawings();
  for (const SloppyCase& row : kSloppyCases) {
    SCOPED_TRACE(row.damage);
    const Json::Value& expected = expectedOf(made, row);
    if (importDrawing(drawingOf(row), 1) != 1) {
      ADD_FAILURE() << "refused: " << bridge_.errorText();
      continue;
    }
    const Json::Value all = records();
    expectWrittenFor(all, expected["leaves"], 0);
    const int colour = row.circleColour >= 0 ? row.circleColour : expected["circleColour"].asInt();
    for (const Json::Value& arc : ofType(all, "CircularArc")) {
      if (!near(arc["centre"], 10, 0, 0)) continue;
      EXPECT_EQ(arc["header"]["colourIndex"].asInt(), colour) << "the circle's colour";
    }
    // A layer the drawing lacked is made, so every entity stands on a layer
    // the import wrote.
    std::vector<std::uint32_t> layers;
    for (const Json::Value& layer : ofType(all, "Layer")) layers.push_back(layer["handle"].asUInt());
    for (const Json::Value& record : all) {
      if (!isEntityRecord(record)) continue;
      EXPECT_NE(std::find(layers.begin(), layers.end(), record["header"]["layerHandle"].asUInt()), layers.end())
          << "on no layer written: " << compact(record);
    }
    char16_t* pages = nullptr;
    EXPECT_EQ(bridge_.GetPageNamesDWG(hostText(drawingOf(row).string()).c_str(), nullptr, &pages),
              expected["layouts"].asInt());
    bridge_.FreeBuffer(pages);
  }
}

// The report is "drawing PATH: " and a line per kind of mending; the
// wording is the host's, so only a word naming the kind is asked for.
TEST_F(ImportRecovery, TheHostReportsWhatItMendedByItsKind) {
  makeSloppyDrawings();
  for (const SloppyCase& row : kSloppyCases) {
    SCOPED_TRACE(row.damage);
    const HostRead read = readWithHost(drawingOf(row));
    if (read.status != Kv::eOk) {
      ADD_FAILURE() << "refused: " << read.message;
      continue;
    }
    if (*row.reportNames == '\0') {
      EXPECT_EQ(read.message, "") << "nothing was mended";
      continue;
    }
    const std::string prefix = "drawing " + drawingOf(row).string() + ": ";
    EXPECT_EQ(read.message.rfind(prefix, 0), 0u) << read.message;
    const std::string report = read.message.substr(std::min(prefix.size(), read.message.size()));
    EXPECT_TRUE(holdsOneOf(report, row.reportNames)) << "no word of " << row.reportNames << " in: " << read.message;
  }
}

// What the host mended it also saves: ezdxf's audit finds nothing to fix in
// the saved drawing, which holds the entities ezdxf recovered.
TEST_F(ImportRecovery, ASavedRecoveredDrawingPassesEzdxfsAudit) {
  const Json::Value made = makeSloppyDrawings();
  for (const SloppyCase& row : kSloppyCases) {
    SCOPED_TRACE(row.damage);
    const Json::Value& expected = expectedOf(made, row);
    const fs::path saved = temp_.path() / (std::string(row.damage) + " saved.dxf");
    const HostRead read = readWithHost(drawingOf(row), saved);
    if (read.status != Kv::eOk) {
      ADD_FAILURE() << "refused: " << read.message;
      continue;
    }
    const Json::Value audited = kvdbtest::audit(saved);
    EXPECT_EQ(audited["audit_errors"].size(), 0u) << audited["audit_errors"].toStyledString();
    const Json::Value& fixes = audited["audit_fixes"];
    EXPECT_EQ(fixes.size(), row.savedFix != nullptr ? 1u : 0u) << fixes.toStyledString();
    for (const Json::Value& fix : fixes) {
      EXPECT_TRUE(row.savedFix != nullptr && fix.asString().find(row.savedFix) != std::string::npos) << fix.asString();
    }
    std::vector<std::string> types;
    for (const Json::Value& entity : audited["modelspace"]) types.push_back(entity["type"].asString());
    std::sort(types.begin(), types.end());
    std::vector<std::string> expectedTypes;
    for (const Json::Value& type : expected["types"]) expectedTypes.push_back(type.asString());
    EXPECT_EQ(types, expectedTypes);
  }
}

class ImportReleases : public ImportFixture {
 protected:
  Json::Value makeReleases() { return runScript("releases.py", kReleasesScript, {temp_.path().string()}); }

  // Imports `file` and expects the records of the leaves of `twin`, after
  // checking that ezdxf reads the same from both.
  void expectImportedAs(const Json::Value& leaves, const std::string& file, const std::string& twin) {
    SCOPED_TRACE(file + " read as " + twin);
    ASSERT_TRUE(leaves.isMember(file) && leaves.isMember(twin));
    ASSERT_EQ(leaves[file], leaves[twin]) << "ezdxf reads the two differently";
    const fs::path drawing = temp_.path() / file;
    if (importDrawing(drawing, 1) != 1) {
      ADD_FAILURE() << "refused: " << bridge_.errorText();
      return;
    }
    expectWrittenFor(records(), leaves[twin], 0);
  }
};

// R12 has no lightweight polyline and no handle it must write: the same
// drawing comes out the same, from R12 down to AC1006 without handles.
TEST_F(ImportReleases, ReadsR12AndOlderAsItReadsR2000) {
  const Json::Value leaves = makeReleases();
  for (const char* file : {"R2000 ascii.dxf", "R12 ascii.dxf", "R12 without handles.dxf", "AC1006 without handles.dxf"})
    expectImportedAs(leaves, file, "R2000 ascii.dxf");
}

TEST_F(ImportReleases, ReadsBinaryDxfAsItsAsciiTwin) {
  const Json::Value leaves = makeReleases();
  for (const char* release : {"R12", "R2000", "R2018"})
    expectImportedAs(leaves, std::string(release) + " bin.dxf", std::string(release) + " ascii.dxf");
}

// A binary drawing imports as its DXF twin does: the same records, page by
// page. Both are copied under one name so nothing but their form differs.
TEST_F(ImportFixture, ImportsEachBinaryDrawingAsItsDxfTwin) {
  const fs::path fixtures = fs::path(NORVANE_DXF_FIXTURES) / "dwg";
  const struct {
    const char* drawing;
    const char* twin;
    int pages;
  } rows[] = {{"basic.r2000.dwg", "basic.dxf", 1},     {"polylines.r2000.dwg", "polylines.dxf", 1},
              {"text.r2000.dwg", "text.dxf", 1},       {"blocks.r2000.dwg", "blocks.dxf", 1},
              {"curves.r2000.dwg", "curves.dxf", 1},   {"layouts.r2000.dwg", "layouts.dxf", 2},
              {"basic.r14.dwg", "basic.dxf", 1},       {"curves.r14.dwg", "curves.dxf", 1},
              {"layouts.r14.dwg", "layouts.dxf", 2}};
  fs::create_directories(temp_.path() / "binary");
  fs::create_directories(temp_.path() / "text");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.drawing);
    const fs::path binary = temp_.path() / "binary" / "plan.dwg";
    const fs::path text = temp_.path() / "text" / "plan.dwg";
    fs::copy_file(fixtures / row.drawing, binary, fs::copy_options::overwrite_existing);
    fs::copy_file(fixtures / row.twin, text, fs::copy_options::overwrite_existing);
    for (int page = 1; page <= row.pages; ++page) {
      const Json::Value expected = importRecords(text, page);
      ASSERT_GT(expected.size(), 2u) << "the twin's page " << page << " writes more than its frame";
      EXPECT_EQ(importRecords(binary, page), expected) << "page " << page;
    }
  }
}

// The drawing the user chose may be a link; what counts is the drawing it
// leads to.
TEST_F(ImportRecovery, ImportsADrawingNamedThroughALink) {
  const Json::Value made = makeSloppyDrawings(false);
  const fs::path target = temp_.path() / "undamaged.dxf";
  fs::create_directory(temp_.path() / "chosen");
  struct Row {
    const char* name;
    std::function<fs::path()> link;  // makes the link and answers it
  };
  const Row rows[] = {
      {"an absolute link",
       [&] {
         fs::create_symlink(target, temp_.path() / "chosen" / "plan.dxf");
         return temp_.path() / "chosen" / "plan.dxf";
       }},
      {"a relative link",
       [&] {
         fs::create_symlink("../undamaged.dxf", temp_.path() / "chosen" / "relative plan.dxf");
         return temp_.path() / "chosen" / "relative plan.dxf";
       }},
      {"a link to a link",
       [&] {
         fs::create_symlink(temp_.path() / "chosen" / "plan.dxf", temp_.path() / "chosen" / "linked plan.dxf");
         return temp_.path() / "chosen" / "linked plan.dxf";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path link = row.link();
    ASSERT_TRUE(fs::is_symlink(link));
    if (importDrawing(link, 1) != 1) {
      ADD_FAILURE() << "refused: " << bridge_.errorText();
      continue;
    }
    expectWrittenFor(records(), made["undamaged"]["leaves"], 0);
  }
}

// Writes to argv[1] a drawing of a line and a circle.
constexpr char kLineAndCircleScript[] = R"py(
doc = ezdxf.new("R2010")
doc.modelspace().add_line((0, 0), (1, 1))
doc.modelspace().add_circle((0, 0), 1)
doc.saveas(sys.argv[1])
print("{}")
)py";

class RefusedDrawing : public ImportFixture {
 protected:
  struct Row {
    const char* name;
    const char* file;  // with a space, as users' names have
    std::string bytes;
  };

  // Drawings no recovery can read.
  std::vector<Row> refusedRows() {
    const fs::path whole = temp_.path() / "whole.dxf";
    runScript("whole.py", kLineAndCircleScript, {whole.string()});
    // Cut inside the group code that starts the circle, which ezdxf's
    // recovering reader refuses too.
    const std::string text = testkit::ReadFile(whole);
    const std::string::size_type circle = text.find("\n  0\nCIRCLE\n");
    EXPECT_NE(circle, std::string::npos);
    const std::string::size_type cut = circle + 3;
    std::string dwg = "AC1032";
    for (int i = 0; i < 512; ++i) dwg.push_back(static_cast<char>(i * 37 % 256));
    return {
        {"binary DWG", "site plan.dwg", dwg},
        {"garbage", "noise plan.dxf", std::string("\x00\x17 no drawing \xff\xfe\x01", 17)},
        {"truncated ASCII DXF", "cut plan.dxf", text.substr(0, cut)},
    };
  }

  // Expects the error text to name `drawing` and give after it the reason
  // the host gives for refusing it.
  void expectNamedWithReason(const fs::path& drawing) {
    const std::string error = bridge_.errorText();
    const HostRead host = readWithHost(drawing);
    ASSERT_NE(host.status, Kv::eOk) << "the host reads it";
    const std::string named = drawing.string() + ": ";
    const std::string::size_type hostAt = host.message.find(named);
    ASSERT_NE(hostAt, std::string::npos) << host.message;
    const std::string reason = host.message.substr(hostAt + named.size());
    EXPECT_TRUE(std::any_of(reason.begin(), reason.end(), [](unsigned char c) { return std::isalpha(c); }))
        << "the host gives no reason: " << host.message;
    EXPECT_NE(error.find(named + reason), std::string::npos)
        << "the error text: " << error << "\nthe host's: " << host.message;
  }
};

TEST_F(RefusedDrawing, ImportAnswersZeroWithTheDrawingAndTheReason) {
  for (const Row& row : refusedRows()) {
    SCOPED_TRACE(row.name);
    const fs::path drawing = temp_.WriteFile(row.file, row.bytes);
    EXPECT_EQ(importDrawing(drawing, 1), 0);
    expectNamedWithReason(drawing);
  }
}

TEST_F(RefusedDrawing, ListingPagesAnswersZeroWithTheDrawingAndTheReason) {
  for (const Row& row : refusedRows()) {
    SCOPED_TRACE(row.name);
    const fs::path drawing = temp_.WriteFile(row.file, row.bytes);
    char16_t sentinel[] = u"untouched";
    char16_t* names = sentinel;
    EXPECT_EQ(bridge_.GetPageNamesDWG(hostText(drawing.string()).c_str(), nullptr, &names), 0);
    EXPECT_EQ(names, sentinel);
    expectNamedWithReason(drawing);
  }
}

}  // namespace
