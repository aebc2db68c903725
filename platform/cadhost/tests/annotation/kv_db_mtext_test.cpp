// Multi-line text and text style fonts: drawings an outside writer made,
// read, laid out and saved again, the fragments the inline codes give, the
// wrapping measured against FreeType called here on its own, and hostile
// contents.
#include "cadhost/kv_db_mtext.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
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
// The default for direct comparisons, taken on each coordinate. Places worked out from several
// values the outside reader rounded need the wider tolerance below.
constexpr double kTolerance = 1e-9;
// What the outside reader shows is rounded to 9 decimals; placements built
// from several of its values carry a few of those roundings.
constexpr double kShownTolerance = 1e-7;
// The line pitch of the layout, in text heights.
constexpr double kLinePitch = 5.0 / 3.0;

// ---- the outside writer and reader

// Makes a drawing of text styles and multi-line texts in a release, and
// shows what a drawing holds of them as JSON (its own audit included).
constexpr char kMTextScript[] = R"py(import json, math, sys
import ezdxf
from ezdxf.math import OCS, Vec3

# Bold (italic is 0x01000000), character set 238, pitch and family 18, as
# the format packs them (ezdxf 0.18 swaps bold and italic when it writes them).
FLAGGED = 0x02000000 | (238 << 8) | 18
ITALIC = 0x01000000


def make(path, release):
    doc = ezdxf.new(release)
    doc.appids.new("OTHERAPP")
    msp = doc.modelspace()
    ttf = doc.styles.new("TTF", dxfattribs={"font": "DejaVuSans.ttf"})
    ttf.set_extended_font_data("DejaVu Sans")
    doc.styles.new("SHX", dxfattribs={"font": "txt.shx", "width": 0.8})
    flagged = doc.styles.new("FLAGGED", dxfattribs={"font": "DejaVuSerif.ttf"})
    flagged.set_xdata("OTHERAPP", [(1000, "kept"), (1070, 7)])
    flagged.set_xdata("ACAD", [(1000, "DejaVu Serif"), (1071, FLAGGED)])
    italic = doc.styles.new("ITALIC", dxfattribs={"font": "DejaVuSans-Oblique.ttf"})
    italic.set_xdata("ACAD", [(1000, "DejaVu Sans"), (1071, ITALIC)])
    long = msp.add_mtext(" ".join("word%d" % i for i in range(100)) + "\\Pend",
                         dxfattribs={"style": "TTF", "char_height": 1.0, "width": 10, "insert": (1, 2, 3)})
    long.set_bg_color(2, scale=1.5)
    tilted = msp.add_mtext("ab\\Pabcd", dxfattribs={"style": "SHX", "char_height": 2.0, "insert": (4, 5, 6),
                                                     "extrusion": Vec3(0.3, -0.4, 0.8).normalize(),
                                                     "rotation": 30, "attachment_point": 5,
                                                     "line_spacing_factor": 1.25})
    tilted.set_bg_color((10, 20, 30), scale=1.2, text_frame=True)
    msp.add_mtext("{\\C1;red} \\S1/2;", dxfattribs={"style": "SHX", "char_height": 1.0, "insert": (0, -20, 0),
                                                     "text_direction": (0, 1, 0)})
    msp.add_mtext_static_columns(["first column", "second column"], width=5, gutter_width=1, height=10,
                                 dxfattribs={"style": "TTF", "insert": (30, 0, 0)})
    doc.saveas(path)


def number(value):
    return round(float(value), 9) + 0.0


def point(value):
    return [number(c) for c in value]


def value_of(code, text):
    if code in (1, 3, 7):
        return text
    try:
        return number(text)
    except ValueError:
        return text.strip()


def own_groups(path, encoding):
    """The groups of each MTEXT's own part as the file holds them, by handle."""
    with open(path, encoding=encoding, errors="replace") as f:
        lines = [line.rstrip("\r\n") for line in f]
    found, current, handle, inside = {}, None, None, False
    for i in range(0, len(lines) - 1, 2):
        code, value = int(lines[i]), lines[i + 1]
        if code == 0:
            if current is not None:
                found[handle] = current
            current = [] if value.strip() == "MTEXT" else None
            inside = False
        elif current is None:
            continue
        elif code == 5:
            handle = value.strip()
        elif code == 100:
            inside = value.strip() == "AcDbMText"
        elif code >= 1000:
            inside = False
        elif inside:
            current.append([code, value_of(code, value)])
    return found


def show(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    groups = own_groups(path, doc.encoding)
    mtexts, texts = [], []
    for e in doc.modelspace():
        if e.dxftype() == "MTEXT":
            ucs = e.ucs()
            direction = OCS(e.dxf.extrusion).from_wcs(ucs.ux)
            columns = None
            if e.has_columns:
                c = e.columns
                columns = {"count": c.count, "width": number(c.width), "gutter": number(c.gutter_width),
                           "type": int(c.column_type)}
            mtexts.append({
                "handle": e.dxf.handle, "text": e.text, "insert": point(e.dxf.insert),
                "height": number(e.dxf.char_height), "width": number(e.dxf.get("width", 0)),
                "attachment": e.dxf.attachment_point, "style": e.dxf.style,
                "extrusion": point(e.dxf.extrusion), "ux": point(ucs.ux), "uy": point(ucs.uy),
                "rotation": number(math.degrees(math.atan2(direction.y, direction.x)) % 360),
                "line_spacing_factor": number(e.dxf.get("line_spacing_factor", 1)),
                "bg_fill": e.dxf.get("bg_fill", 0), "bg_fill_color": e.dxf.get("bg_fill_color"),
                "bg_fill_true_color": e.dxf.get("bg_fill_true_color"),
                "box_fill_scale": number(e.dxf.get("box_fill_scale", 0)),
                "columns": columns, "groups": groups.get(e.dxf.handle, []),
            })
        elif e.dxftype() == "TEXT":
            ocs = e.ocs()
            angle = math.radians(e.dxf.rotation)
            texts.append({
                "text": e.dxf.text, "insert": point(ocs.to_wcs(e.dxf.insert)),
                "direction": point(ocs.to_wcs((math.cos(angle), math.sin(angle), 0))),
                "height": number(e.dxf.height), "color": e.dxf.color,
            })
    styles = {}
    for s in doc.styles:
        xdata = {}
        if s.xdata:
            for application, tags in s.xdata.data.items():
                xdata[application] = [[t.code, t.value] for t in tags]
        styles[s.dxf.name] = {"font": s.dxf.font, "xdata": xdata}
    print(json.dumps({"errors": [str(error.message) for error in auditor.errors],
                      "mtexts": mtexts, "texts": texts, "styles": styles}))


if sys.argv[1] == "make":
    make(sys.argv[2], sys.argv[3])
else:
    show(sys.argv[2])
)py";

// The first list entry is the program's own name, so the script sees "make", the path and the
// release as sys.argv[1] to [3]. ASSERT_TRUE needs a function returning void and leaves only this
// helper: the caller runs on after a failed run.
void makeDrawing(const std::filesystem::path& path, const char* release) {
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", "-c", kMTextScript, "make", path.string(), release});
  ASSERT_TRUE(run.exited && run.exit_status == 0) << run.err;
}

// Returns a value, so the check is an EXPECT: a failed run is recorded and whatever was printed is
// still parsed. Callers check the number of entries they get before they index into them.
Json::Value showDrawing(const std::filesystem::path& path) {
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", "-c", kMTextScript, "show", path.string()});
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  return parsedJson(run.out);
}

KvGePoint3d pointOf(const Json::Value& value) {
  return KvGePoint3d(value[0].asDouble(), value[1].asDouble(), value[2].asDouble());
}

KvGeVector3d vectorOf(const Json::Value& value) {
  return KvGeVector3d(value[0].asDouble(), value[1].asDouble(), value[2].asDouble());
}

// Compares axis by axis, so the tolerance bounds each coordinate's error and not the distance
// between the points.
void expectPoint(const KvGePoint3d& actual, const KvGePoint3d& expected, double tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Compares components rather than angles, so a vector that points the right way but has another
// length fails too.
void expectVector(const KvGeVector3d& actual, const KvGeVector3d& expected, double tolerance = kTolerance) {
  expectPoint(KvGePoint3d(actual.x, actual.y, actual.z), KvGePoint3d(expected.x, expected.y, expected.z), tolerance);
}

// The text form is compared as a plain string with the handle the outside reader prints, so both
// must be spelled alike, letter case included.
std::string handleText(KvDbObjectId id) { return utf8(id.handle().text()); }

KvDbObjectIdArray modelSpaceEntities(KvDbDatabase& database) {
  Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForRead);
  EXPECT_EQ(model.status(), Kv::eOk);
  return model->entityIds();
}

// Searches model space alone, one entity after the other. A handle that isn't there is recorded as
// a failure and gives the null id, so callers see it again as a bad open status.
KvDbObjectId entityByHandle(KvDbDatabase& database, const std::string& handle) {
  for (KvDbObjectId id : modelSpaceEntities(database))
    if (handleText(id) == handle) return id;
  ADD_FAILURE() << "no entity " << handle;
  return KvDbObjectId::kNull;
}

// The lookup is an EXPECT because an id must be returned: a missing name is reported with its
// text, and the id goes back as the lookup left it.
KvDbObjectId styleByName(KvDbDatabase& database, const KvChar* name) {
  Opened<KvDbTextStyleTable> table(database.textStyleTableId(), KvDb::kForRead);
  KvDbObjectId id;
  EXPECT_EQ(table->getIdAt(name, id), Kv::eOk) << utf8(name);
  return id;
}

// Collects the fragments in the order the layout hands them out, which the tests index by. The
// callback captures nothing, so the vector reaches it through the untyped user data pointer, and
// its type there must match the one passed below.
std::vector<KvDbMTextFragment> fragmentsOf(const KvDbMText& text) {
  std::vector<KvDbMTextFragment> fragments;
  text.explodeFragments(
      [](KvDbMTextFragment* fragment, void* userData) {
        // Stores a copy, so the list doesn't depend on how long the layout keeps the object behind
        // the pointer. The tests count on a return of 1 bringing the next fragment.
        static_cast<std::vector<KvDbMTextFragment>*>(userData)->push_back(*fragment);
        return 1;
      },
      &fragments);
  return fragments;
}

// A drawing an outside writer made, read into a database.
class OutsideDrawing : public ::testing::TestWithParam<const char*> {
 protected:
  // The outside reader's view is taken from the file itself before the database reads it, so the
  // reference in original_ owes nothing to the code under test. GetParam() is the release the
  // drawing is written in.
  void SetUp() override {
    made_ = folder_.path() / "made.dxf";
    makeDrawing(made_, GetParam());
    original_ = showDrawing(made_);
    // A fatal failure in SetUp keeps the test body from running, so the bodies may index these
    // four texts: the long wrapped one, the tilted one, the coloured one with a stack, and the one
    // in columns.
    ASSERT_EQ(original_["mtexts"].size(), 4u);
    ASSERT_EQ(database_.readDwgFile(kvStringFromUtf8(made_.string()).text()), Kv::eOk)
        << utf8(database_.lastFileMessage());
  }

  // Writes in the version the drawing was read in, so its groups can be compared with those of the
  // original. A name of its own for each save leaves made.dxf as the writer made it; the path is
  // returned so that it can go straight to the outside reader.
  std::filesystem::path save(const char* name) {
    const std::filesystem::path path = folder_.path() / name;
    EXPECT_EQ(database_.saveAs(kvStringFromUtf8(path.string()).text(), false, database_.originalFileVersion()),
              Kv::eOk)
        << utf8(database_.lastFileMessage());
    return path;
  }

  // Finds a text by its raw contents, inline codes included. The result refers into the value
  // passed in, which must outlive it; without a match the first text is returned so that the
  // reference still has something to refer to.
  const Json::Value& mtextNamed(const Json::Value& shown, const std::string& text) {
    for (const Json::Value& mtext : shown["mtexts"])
      if (mtext["text"].asString() == text) return mtext;
    ADD_FAILURE() << "no multi-line text " << text;
    return shown["mtexts"][0];
  }

  // Declared first and so destroyed last: the folder is still there while the database is taken
  // down.
  testkit::TempDir folder_;
  std::filesystem::path made_;
  Json::Value original_;
  KvDbDatabase database_{false};
};

// ---- reading and saving

// The groups that begin the background, column and embedded-object data at
// the end of a text's own part.
bool beginsTail(int code) {
  // Tells only where the tail may begin. The caller keeps the answer once it is true, so with
  // groups 10, 90, 63, 11 the tail starts at 90 and also takes in the 11, which isn't in this
  // list.
  for (int tail : {45, 63, 75, 90, 101, 421, 441})
    if (code == tail) return true;
  return false;
}

// Every group of the original's own part is in the saved one, the text
// chunks joined and a rotation (50) the saved direction (11) stands for
// aside, and from the background on the groups come in the same order.
void expectGroupsKept(const Json::Value& original, const Json::Value& saved) {
  // A multimap, because one code may occur more than once. The check runs one way before the tail:
  // groups the saved file has in addition pass there, while from the tail on both lists must be
  // equal.
  std::multimap<int, std::string> savedGroups;
  std::vector<std::string> savedTail;
  std::string savedText;
  bool tail = false;
  for (const Json::Value& group : saved) {
    const int code = group[0].asInt();
    // Once set, the flag stays set for the rest of the text. It is updated before the code is
    // looked at further, so the group that begins the tail is part of it.
    tail = tail || beginsTail(code);
    // The value as JSON text keeps a number apart from a string with the same digits. Numbers were
    // rounded to 9 decimals by the script, so 1.50 and 1.5 in the two files compare equal.
    const std::string value = group[1].toStyledString();
    if (tail) savedTail.push_back(std::to_string(code) + " " + value);
    if (code == 1 || code == 3) {
      savedText += group[1].asString();
    } else {
      savedGroups.emplace(code, value);
    }
  }
  std::vector<std::string> originalTail;
  std::string originalText;
  tail = false;
  for (const Json::Value& group : original) {
    const int code = group[0].asInt();
    tail = tail || beginsTail(code);
    const std::string value = group[1].toStyledString();
    if (tail) originalTail.push_back(std::to_string(code) + " " + value);
    if (code == 1 || code == 3) {
      originalText += group[1].asString();
      // Text chunks were joined and never filed in savedGroups, so looking one up there would
      // report it as lost. Joining them lets the two files cut the same text at different places.
      continue;
    }
    // Only a 50 ahead of the tail is excused. One inside the tail has already been put in
    // originalTail above and must also be found among the saved groups.
    if (code == 50 && !tail) continue;
    const auto [first, last] = savedGroups.equal_range(code);
    const auto found = std::find_if(first, last, [&](const auto& entry) { return entry.second == value; });
    if (found == last) {
      ADD_FAILURE() << "group " << code << " " << value << " was lost";
      continue;
    }
    // Each saved group answers for one original group only: if the original holds the same code
    // and value twice, the saved text must hold them twice as well.
    savedGroups.erase(found);
  }
  EXPECT_EQ(savedText, originalText);
  EXPECT_EQ(savedTail, originalTail);
}

// What the outside reader finds of each text, but for its own part's raw
// groups, compared field by field.
void expectSameText(const Json::Value& saved, const Json::Value& original) {
  // These fields are compared exactly, which works for the numbers because the script rounds them
  // to 9 decimals. A value the text doesn't have is null on both sides, so a background colour
  // that appears from nowhere fails too. Points and axes get a tolerance further down.
  for (const char* field : {"text", "attachment", "style", "bg_fill", "bg_fill_color", "bg_fill_true_color",
                            "columns", "height", "width", "line_spacing_factor", "box_fill_scale", "rotation"})
    EXPECT_EQ(saved[field], original[field]) << field;
  for (const char* field : {"insert", "extrusion", "ux", "uy"}) {
    SCOPED_TRACE(field);
    expectPoint(pointOf(saved[field]), pointOf(original[field]));
  }
}

TEST_P(OutsideDrawing, MultiLineTextsReadAsTheWriterMadeThem) {
  // Texts are matched by handle, so this test assumes nothing about the order in which the
  // database lists them.
  for (const Json::Value& found : original_["mtexts"]) {
    SCOPED_TRACE(found["text"].asString());
    Opened<KvDbMText> text(entityByHandle(database_, found["handle"].asString()), KvDb::kForRead);
    ASSERT_EQ(text.status(), Kv::eOk);
    EXPECT_EQ(utf8(text->contents()), found["text"].asString());
    expectPoint(text->location(), pointOf(found["insert"]));
    expectVector(text->normal(), vectorOf(found["extrusion"]));
    expectVector(text->direction(), vectorOf(found["ux"]));
    // The script measures the rotation from the text's direction in the own system of its normal,
    // so a text given a direction instead of an angle is covered as well: (0, 1, 0) about +z shows
    // as 90 degrees and must read as half of pi.
    EXPECT_NEAR(text->rotation(), found["rotation"].asDouble() * kPi / 180.0, kTolerance);
    EXPECT_DOUBLE_EQ(text->textHeight(), found["height"].asDouble());
    EXPECT_DOUBLE_EQ(text->width(), found["width"].asDouble());
    EXPECT_EQ(text->attachment(), found["attachment"].asInt());
    EXPECT_DOUBLE_EQ(text->lineSpacingFactor(), found["line_spacing_factor"].asDouble());
    EXPECT_EQ(text->textStyle(), styleByName(database_, kvStringFromUtf8(found["style"].asString()).text()));
  }
}

TEST_P(OutsideDrawing, SavingKeepsEveryGroupOfTheTexts) {
  const std::filesystem::path saved = save("saved.dxf");
  const Json::Value again = showDrawing(saved);
  EXPECT_EQ(again["errors"].size(), 0u) << again["errors"];
  const Json::Value audited = audit(saved);
  EXPECT_EQ(audited["audit_errors"].size(), 0u) << audited["audit_errors"];
  ASSERT_EQ(again["mtexts"].size(), original_["mtexts"].size());
  // Original and saved texts are paired by position, so this also requires saving to keep the
  // order of the entities in model space.
  for (Json::ArrayIndex i = 0; i < original_["mtexts"].size(); ++i) {
    SCOPED_TRACE(original_["mtexts"][i]["text"].asString());
    expectSameText(again["mtexts"][i], original_["mtexts"][i]);
    expectGroupsKept(original_["mtexts"][i]["groups"], again["mtexts"][i]["groups"]);
  }
  // The first text has 10 words of 5 characters and 90 of 6, which is 590, then 99 spaces and the
  // 5 characters of the closing "\Pend": 694. Two chunks of 250 go out under code 3 and the last
  // 194 characters under code 1, so only the two are counted.
  int chunks = 0;
  for (const Json::Value& group : again["mtexts"][0]["groups"]) chunks += group[0].asInt() == 3 ? 1 : 0;
  EXPECT_EQ(chunks, 2) << "694 characters are filed as two chunks of 250 and the rest";
}

TEST_P(OutsideDrawing, ACopyMovedByATransformKeepsWhatTheTextHeld) {
  const Json::Value& original = original_["mtexts"][0];
  KvGeMatrix3d move;
  move.setToTranslation(KvGeVector3d(10, 0, 0));
  // Filled by getTransformedCopy with a new entity that belongs to no block yet. It is appended to
  // model space and then closed, and both scopes end before the drawing is saved.
  KvDbEntity* copy = nullptr;
  {
    Opened<KvDbMText> text(entityByHandle(database_, original["handle"].asString()), KvDb::kForRead);
    ASSERT_EQ(text->getTransformedCopy(move, copy), Kv::eOk);
  }
  {
    Opened<KvDbBlockTableRecord> model(database_.modelSpaceId(), KvDb::kForWrite);
    ASSERT_EQ(model->appendKvDbEntity(copy), Kv::eOk);
    copy->close();
  }
  const Json::Value again = showDrawing(save("copied.dxf"));
  ASSERT_EQ(again["mtexts"].size(), original_["mtexts"].size() + 1);
  // The expected text is the original with one number changed, x going from 1 to 11: a pure
  // translation may not touch the height, width, background or direction. The copy was appended
  // last, so it is found at the index just past the original texts.
  Json::Value moved = original;
  moved["insert"][0] = original["insert"][0].asDouble() + 10;
  expectSameText(again["mtexts"][original_["mtexts"].size()], moved);
}

// The tilted text: two lines of a shape font (fixed advance of one height
// times the style's width factor 0.8), height 2, spacing factor 1.25, by
// its middle centre. Its fragments and the texts it explodes into stand
// where the outside reader's own placement of the text puts them.
TEST_P(OutsideDrawing, FragmentsAndExplodedTextsStandWhereTheTextsPlaneSays) {
  const Json::Value& tilted = mtextNamed(original_, "ab\\Pabcd");
  const KvGePoint3d insert = pointOf(tilted["insert"]);
  const KvGeVector3d ux = vectorOf(tilted["ux"]);
  const KvGeVector3d uy = vectorOf(tilted["uy"]);
  const double height = 2.0;
  // Offsets in the plane of the text, y upward from the top of the block. The first baseline is at
  // -2 and the second at -2 - 5/3 * 2 * 1.25 = -6.1667.
  const double firstBaseline = -height;
  const double secondBaseline = firstBaseline - kLinePitch * height * 1.25;
  // Middle attachment lifts the block by half the depth from its top to the last baseline, 3.0833.
  // The baselines end up at 1.0833 and -3.0833, and the lines of 3.2 and 6.4 start at x = -1.6 and
  // -3.2.
  const double rise = -secondBaseline / 2.0;
  const struct {
    const char* text;
    double x, y;
  } expected[] = {{"ab", -2 * height * 0.8 / 2.0, firstBaseline + rise},
                  {"abcd", -4 * height * 0.8 / 2.0, secondBaseline + rise}};
  // Takes an offset in the text's plane to world coordinates along the axes the outside reader
  // gave, so neither the database's direction nor its normal enters the expected places.
  auto at = [&](double x, double y) { return insert + ux * x + uy * y; };

  const KvDbObjectId id = entityByHandle(database_, tilted["handle"].asString());
  KvDbVoidPtrArray pieces;
  {
    Opened<KvDbMText> text(id, KvDb::kForRead);
    const std::vector<KvDbMTextFragment> fragments = fragmentsOf(*text.get());
    ASSERT_EQ(fragments.size(), 2u);
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      SCOPED_TRACE(expected[i].text);
      EXPECT_EQ(utf8(fragments[i].text), expected[i].text);
      EXPECT_EQ(utf8(fragments[i].font), "txt.shx");
      expectPoint(fragments[i].location, at(expected[i].x, expected[i].y), kShownTolerance);
      expectVector(fragments[i].direction, ux, kShownTolerance);
      expectVector(fragments[i].normal, vectorOf(tilted["extrusion"]), kShownTolerance);
      EXPECT_DOUBLE_EQ(fragments[i].widthFactor, 0.8);
    }
    ASSERT_EQ(text->explode(pieces), Kv::eOk);
  }
  ASSERT_EQ(pieces.length(), 2);
  {
    Opened<KvDbBlockTableRecord> model(database_.modelSpaceId(), KvDb::kForWrite);
    // The pieces come from explode as untyped pointers to entities outside any block. Each is
    // appended and closed here before the drawing is saved, or the outside reader would not find
    // it.
    for (void* piece : pieces) {
      auto* entity = static_cast<KvDbEntity*>(piece);
      ASSERT_EQ(model->appendKvDbEntity(entity), Kv::eOk);
      entity->close();
    }
  }
  const Json::Value again = showDrawing(save("exploded.dxf"));
  // The script writes no single-line text, so the two found now can only be the exploded pieces.
  // They stand in the order in which explode gave them and the loop above appended them.
  ASSERT_EQ(again["texts"].size(), 2u);
  for (Json::ArrayIndex i = 0; i < 2; ++i) {
    const Json::Value& text = again["texts"][i];
    SCOPED_TRACE(text["text"].asString());
    EXPECT_EQ(text["text"].asString(), expected[i].text);
    expectPoint(pointOf(text["insert"]), at(expected[i].x, expected[i].y), kShownTolerance);
    expectVector(vectorOf(text["direction"]), ux, kShownTolerance);
    EXPECT_DOUBLE_EQ(text["height"].asDouble(), height);
  }
}

TEST_P(OutsideDrawing, ExplodedTextsTakeTheColourTheCodesGive) {
  Opened<KvDbMText> text(entityByHandle(database_, mtextNamed(original_, "{\\C1;red} \\S1/2;")["handle"].asString()),
                         KvDb::kForRead);
  KvDbVoidPtrArray pieces;
  ASSERT_EQ(text->explode(pieces), Kv::eOk);
  std::vector<std::pair<std::string, std::uint16_t>> found;
  // These pieces are never appended to a block, so they still belong to the caller, and the
  // unique_ptr deletes each at the end of its turn.
  for (void* piece : pieces) {
    std::unique_ptr<KvDbText> exploded(static_cast<KvDbText*>(piece));
    found.emplace_back(utf8(exploded->textString()), exploded->colorIndex());
    expectVector(exploded->normal(), KvGeVector3d::kZAxis);
    EXPECT_NEAR(exploded->rotation(), kPi / 2.0, kTolerance);
  }
  // The colour code ends with its braces, so the space after "red" is back to 256, by layer. The
  // stack gives its two parts as separate texts and the slash itself as none. The quarter turn
  // checked above comes from the text's direction (0, 1, 0).
  const std::vector<std::pair<std::string, std::uint16_t>> expected = {{"red", 1}, {" ", 256}, {"1", 256}, {"2", 256}};
  EXPECT_EQ(found, expected);
}

// ---- text style fonts

TEST_P(OutsideDrawing, StylesNameTheTypefaceTheirExtendedDataGives) {
  // The packed number of FLAGGED has the bold bit, 238 in its second byte and 18 in its lowest.
  // ITALIC has the italic bit alone, so both bytes read as 0. SHX has no such data, and an empty
  // typeface with zeros is the answer then, not an error.
  const struct {
    const KvChar* style;
    const char* typeface;
    bool bold, italic;
    int charset, pitchAndFamily;
  } cases[] = {
      {u"TTF", "DejaVu Sans", false, false, 0, 34},
      {u"FLAGGED", "DejaVu Serif", true, false, 238, 18},
      {u"ITALIC", "DejaVu Sans", false, true, 0, 0},
      {u"SHX", "", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.style));
    Opened<KvDbTextStyleTableRecord> style(styleByName(database_, c.style), KvDb::kForRead);
    // All five results start with values no case expects together, so a call that returns eOk but
    // leaves one of them unset fails. This matters most for SHX, where everything expected is
    // empty or zero.
    KvString typeface = u"stale";
    bool bold = true;
    bool italic = true;
    int charset = -1;
    int pitchAndFamily = -1;
    ASSERT_EQ(style->font(typeface, bold, italic, charset, pitchAndFamily), Kv::eOk);
    EXPECT_EQ(utf8(typeface), c.typeface);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(italic, c.italic);
    EXPECT_EQ(charset, c.charset);
    EXPECT_EQ(pitchAndFamily, c.pitchAndFamily);
  }
}

TEST_P(OutsideDrawing, SetFontWritesTheTypefaceAndKeepsOtherApplicationsData) {
  {
    Opened<KvDbTextStyleTableRecord> flagged(styleByName(database_, u"FLAGGED"), KvDb::kForWrite);
    ASSERT_EQ(flagged->setFont(u"DejaVu Sans Mono", true, false, 0, 49), Kv::eOk);
    // The character set is packed in one byte, so 256 is the first value that doesn't fit, and the
    // pitch and family may not be negative. The refused calls come after the accepted one, so the
    // data checked below also shows that they changed nothing.
    EXPECT_EQ(flagged->setFont(u"DejaVu Sans Mono", true, false, 256, 49), Kv::eInvalidInput);
    EXPECT_EQ(flagged->setFont(u"DejaVu Sans Mono", true, false, 0, -1), Kv::eInvalidInput);
    Opened<KvDbTextStyleTableRecord> shx(styleByName(database_, u"SHX"), KvDb::kForWrite);
    ASSERT_EQ(shx->setFont(u"DejaVu Serif", false, true, 2, 0), Kv::eOk);
    Opened<KvDbTextStyleTableRecord> ttf(styleByName(database_, u"TTF"), KvDb::kForWrite);
    ASSERT_EQ(ttf->setFont(u"", false, false, 0, 0), Kv::eOk);
  }
  const Json::Value styles = showDrawing(save("fonts.dxf"))["styles"];
  // Italic is 0x01000000 and bold 0x02000000; the low bytes are the
  // character set and the pitch and family.
  EXPECT_EQ(styles["FLAGGED"]["xdata"],
            parsedJson(R"({"ACAD": [[1001, "ACAD"], [1000, "DejaVu Sans Mono"], [1071, 33554481]],
                          "OTHERAPP": [[1001, "OTHERAPP"], [1000, "kept"], [1070, 7]]})"));
  EXPECT_EQ(styles["SHX"]["xdata"],
            parsedJson(R"({"ACAD": [[1001, "ACAD"], [1000, "DejaVu Serif"], [1071, 16777728]]})"));
  EXPECT_EQ(styles["TTF"]["xdata"], Json::Value(Json::objectValue)) << "an empty typeface removes the data";
}

// Runs each test of the fixture once per release, as the groups of a text are not filed alike in
// the two.
INSTANTIATE_TEST_SUITE_P(Releases, OutsideDrawing, ::testing::Values("R2010", "R2018"));

// ---- the layout of inline codes

// A drawing with a TrueType style ("DejaVu Sans") and a shape-font style
// ("txt.shx", fixed advance), and texts laid out with either.
class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    trueType_ = addStyle(u"TTF", u"DejaVuSans.ttf", u"DejaVu Sans");
    shapeFont_ = addStyle(u"SHX", u"txt.shx", u"");
  }

  // The record is named and given its font before it joins the table, then closed so that later
  // opens by id can succeed. An empty typeface, as for the shape font, leaves the style with its
  // file name alone.
  KvDbObjectId addStyle(const KvChar* name, const KvChar* file, const KvChar* typeface) {
    Opened<KvDbTextStyleTable> table(db_.textStyleTableId(), KvDb::kForWrite);
    auto* style = new KvDbTextStyleTableRecord;
    EXPECT_EQ(style->setName(name), Kv::eOk);
    style->setFileName(file);
    EXPECT_EQ(style->setFont(typeface, false, false, 0, 34), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(table->add(id, style), Kv::eOk);
    style->close();
    return id;
  }

  // Lays out a text that is never added to the database; only its style id ties it to db_.
  // Contents go in as a null-terminated string, so they must hold no null character. A width of 0,
  // the default, means lines are broken only by codes.
  std::vector<KvDbMTextFragment> layOut(const std::u16string& contents, KvDbObjectId style, double height = 1.0,
                                        double width = 0.0, int attachment = KvDbMText::kTopLeft) {
    KvDbMText text;
    EXPECT_EQ(text.setContents(contents.c_str()), Kv::eOk);
    EXPECT_EQ(text.setTextStyle(style), Kv::eOk);
    EXPECT_EQ(text.setTextHeight(height), Kv::eOk);
    EXPECT_EQ(text.setWidth(width), Kv::eOk);
    EXPECT_EQ(text.setAttachment(attachment), Kv::eOk);
    // A colour that is neither by layer nor by block, nor one the tests' codes set, so a fragment
    // showing 5 can only have taken it from the entity.
    text.setColorIndex(5);
    return fragmentsOf(text);
  }

  KvDbDatabase db_;
  KvDbObjectId trueType_;
  KvDbObjectId shapeFont_;
};

struct ExpectedFragment {
  const char* text;
  double x, y;  // baseline start, in text heights from the top-left attachment point
  double height;
};

// With the shape font every character advances one height, so each place
// follows from the documented layout alone.
TEST_F(Layout, InlineCodesGiveTheseFragments) {
  const double top = -1.0;  // the first baseline of a line of height 1
  // The tallest run sets the baseline for the whole line. In "ab{\H2x;cd}e" the height 2 puts it
  // at -2; "ab" takes 2, "cd" takes 4, so "e" starts at 6. Nested factors multiply: \H2x inside
  // \H2x gives height 4, and each closing brace brings back the height before it.
  const struct {
    const char* name;
    // A code that is cut short, unknown or has an unreadable value must come back as the
    // characters it was written with, backslash included. Braces without a partner are dropped,
    // and known settings that don't affect the fragments vanish.
    std::u16string contents;
    // A stack's parts have 0.7 of the height. In "x\S1^ 22;y" the lower "22" is 1.4 wide and
    // starts at 1, the upper "1" is 0.7 wide and so centred at 1 + 0.35, and "y" follows the wider
    // part at 2.4. The space after the caret isn't part of "22".
    std::vector<ExpectedFragment> fragments;
  } cases[] = {
      {"plain", u"abc", {{"abc", 0, top, 1}}},
      {"relative height", u"ab{\\H2x;cd}e", {{"ab", 0, -2, 1}, {"cd", 2, -2, 2}, {"e", 6, -2, 1}}},
      {"absolute height", u"\\H3;a", {{"a", 0, -3, 3}}},
      {"paragraphs", u"line1\\Pline2\\Nline3",
       {{"line1", 0, top, 1}, {"line2", 0, top - kLinePitch, 1}, {"line3", 0, top - 2 * kLinePitch, 1}}},
      {"empty paragraph", u"a\\P\\Pb", {{"a", 0, top, 1}, {"b", 0, top - 2 * kLinePitch, 1}}},
      {"stack", u"x\\S1^ 22;y",
       {{"x", 0, top, 1}, {"1", 1 + 0.35, top + 0.5, 0.7}, {"22", 1, top - 0.3, 0.7}, {"y", 2.4, top, 1}}},
      {"stack by slash", u"\\S3/4;", {{"3", 0, top + 0.5, 0.7}, {"4", 0, top - 0.3, 0.7}}},
      {"unicode", u"\\U+00B0x", {{"\u00B0x", 0, top, 1}}},
      {"symbols", u"%%d%%c%%p%%%%%D", {{"\u00B0\u00D8\u00B1%\u00B0", 0, top, 1}}},
      {"escapes", u"\\{x\\}\\\\", {{"{x}\\", 0, top, 1}}},
      {"non-breaking space", u"a\\~b", {{"a b", 0, top, 1}}},
      {"a path stays", u"C:\\Users\\Ulrich", {{"C:\\Users\\Ulrich", 0, top, 1}}},
      {"stack without its end", u"\\S1^2", {{"\\S1^2", 0, top, 1}}},
      {"unicode cut short", u"a\\U+00", {{"a\\U+00", 0, top, 1}}},
      {"not a height", u"\\Hx;a", {{"\\Hx;a", 0, top, 1}}},
      {"unknown code", u"\\Za", {{"\\Za", 0, top, 1}}},
      {"groups restore", u"{\\H2x;{\\H2x;a}b}c", {{"a", 0, -4, 4}, {"b", 4, -4, 2}, {"c", 6, -4, 1}}},
      {"unbalanced braces", u"}a{{b", {{"ab", 0, top, 1}}},
      {"settings read and passed over", u"\\A1;\\pxqc;a", {{"a", 0, top, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KvDbMTextFragment> fragments = layOut(c.contents, shapeFont_);
    // Stops the test on a wrong count, which keeps the index below within the expected list. It
    // also checks that neighbouring characters of one format form a single run.
    ASSERT_EQ(fragments.size(), c.fragments.size());
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      SCOPED_TRACE(i);
      const ExpectedFragment& expected = c.fragments[i];
      EXPECT_EQ(utf8(fragments[i].text), expected.text);
      expectPoint(fragments[i].location, KvGePoint3d(expected.x, expected.y, 0.0));
      EXPECT_NEAR(fragments[i].capsHeight, expected.height, kTolerance);
      EXPECT_NEAR(fragments[i].extents.y, expected.height, kTolerance);
    }
  }
}

TEST_F(Layout, FormatCodesReachTheFragments) {
  const std::vector<KvDbMTextFragment> fragments =
      layOut(u"\\C1;a\\c16711680;b\\C256;c{\\C0;d}e\\L\\O\\Kf\\l\\o\\kg\\Q15;\\W0.5;\\T2;h\\S1^2;", shapeFont_);
  // One fragment for each of the letters a to h, then the two parts of the stack at 8 and 9.
  // Lower-case \l, \o and \k end what the capitals began, so only "f" at 5 carries the three
  // lines.
  ASSERT_EQ(fragments.size(), 10u);
  EXPECT_EQ(fragments[0].color.colorIndex(), 1);
  // Asserted because rgb() is only asked of a true colour. The code's number 16711680 is 0xFF0000
  // and must read back as 0x0000FF, the outer bytes swapped.
  ASSERT_TRUE(fragments[1].color.isByColor());
  EXPECT_EQ(fragments[1].color.rgb(), 0x0000FFu) << "the code keeps blue in its high byte";
  EXPECT_TRUE(fragments[2].color.isByLayer());
  EXPECT_TRUE(fragments[3].color.isByBlock());
  EXPECT_TRUE(fragments[4].color.isByLayer()) << "the group ends the by-block colour";
  EXPECT_TRUE(fragments[5].underlined && fragments[5].overlined && fragments[5].strikethrough);
  EXPECT_FALSE(fragments[6].underlined || fragments[6].overlined || fragments[6].strikethrough);
  EXPECT_NEAR(fragments[7].obliqueAngle, 15.0 * kPi / 180.0, kTolerance);
  EXPECT_DOUBLE_EQ(fragments[7].widthFactor, 0.5);
  EXPECT_DOUBLE_EQ(fragments[7].trackingFactor, 2.0);
  // Tracking 2 adds one height times the width factor to the character's own advance.
  EXPECT_NEAR(fragments[7].extents.x, 1.0 * 0.5 + (2.0 - 1.0) * 0.5, kTolerance);
  EXPECT_TRUE(fragments[8].stackTop && !fragments[8].stackBottom);
  EXPECT_TRUE(fragments[9].stackBottom && !fragments[9].stackTop);
  for (const KvDbMTextFragment& fragment : fragments) EXPECT_EQ(utf8(fragment.font), "txt.shx");
}

TEST_F(Layout, TheEntitysColourIsTheFragmentsUnlessCoded) {
  const std::vector<KvDbMTextFragment> fragments = layOut(u"a{\\C2;b}c", shapeFont_);
  ASSERT_EQ(fragments.size(), 3u);
  EXPECT_EQ(fragments[0].color.colorIndex(), 5);
  EXPECT_EQ(fragments[1].color.colorIndex(), 2);
  EXPECT_EQ(fragments[2].color.colorIndex(), 5);
}

TEST_F(Layout, FontsComeFromTheCodesElseTheStyle) {
  const std::vector<KvDbMTextFragment> fragments = layOut(u"{\\fArial|b1|i0|c0|p34;Bold} plain \\Ftxt.shx;x", trueType_);
  // The codes end with their braces, so " plain " returns to the style's typeface, which is
  // preferred to its file name. From \fArial|b1|i0|c0|p34 only the part before the first bar is
  // the font's name.
  ASSERT_EQ(fragments.size(), 3u);
  EXPECT_EQ(utf8(fragments[0].text), "Bold");
  EXPECT_EQ(utf8(fragments[0].font), "Arial");
  EXPECT_EQ(utf8(fragments[1].text), " plain ");
  EXPECT_EQ(utf8(fragments[1].font), "DejaVu Sans");
  EXPECT_EQ(utf8(fragments[2].font), "txt.shx");
  // Holds because all runs are on one line. The blanks of " plain " count towards its extent, or
  // "x" would start too far left.
  for (std::size_t i = 1; i < fragments.size(); ++i)
    EXPECT_NEAR(fragments[i].location.x, fragments[i - 1].location.x + fragments[i - 1].extents.x, kTolerance)
        << "each run starts where the one before ends";
}

TEST_F(Layout, AFaceNoFontHasAndAShapeFontAdvanceOneHeightPerCharacter) {
  for (const std::u16string contents : {u"\\fNo Such Face;abc", u"\\Fnosuch.ttf;abc", u"\\Fromans.shx;abc"}) {
    const std::vector<KvDbMTextFragment> fragments = layOut(contents, trueType_, 2.0);
    // The style here has a real typeface. An unknown face must not fall back to it, since that
    // would give that face's own advances and not 3 * 2 = 6.
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_NEAR(fragments[0].extents.x, 3 * 2.0, kTolerance);
  }
}

// The nine attachment points move the block of "ab" over "abcd" (advances
// 2 and 4, baselines 1 and 1 + 5/3 below the top) by their row and column.
TEST_F(Layout, TheAttachmentPointPlacesTheBlock) {
  const double first = -1.0;
  const double second = -1.0 - kLinePitch;
  // The block's depth ends at the last baseline, 8/3 below the top, and leaves out anything that
  // hangs beneath it. Middle right, for example, rises by 4/3 and puts "ab" at (-2, 1/3) and
  // "abcd" at (-4, -4/3); at the bottom the last baseline lies at y = 0.
  const double depth = -second;
  const struct {
    int attachment;
    double rise;  // the block moves up by
    double shift; // each line moves left by this share of its advance
  } cases[] = {
      {KvDbMText::kTopLeft, 0, 0},          {KvDbMText::kTopCenter, 0, 0.5},
      {KvDbMText::kTopRight, 0, 1},         {KvDbMText::kMiddleLeft, depth / 2, 0},
      {KvDbMText::kMiddleCenter, depth / 2, 0.5}, {KvDbMText::kMiddleRight, depth / 2, 1},
      {KvDbMText::kBottomLeft, depth, 0},   {KvDbMText::kBottomCenter, depth, 0.5},
      {KvDbMText::kBottomRight, depth, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attachment);
    const std::vector<KvDbMTextFragment> fragments = layOut(u"ab\\Pabcd", shapeFont_, 1.0, 0.0, c.attachment);
    ASSERT_EQ(fragments.size(), 2u);
    expectPoint(fragments[0].location, KvGePoint3d(-2 * c.shift, first + c.rise, 0));
    expectPoint(fragments[1].location, KvGePoint3d(-4 * c.shift, second + c.rise, 0));
  }
}

// Advances of DejaVu Sans as FreeType gives them, asked here on its own:
// the face fontconfig's own matcher names for the family.
class FreeTypeAdvances {
 public:
  FreeTypeAdvances() {
    // The format prints the bare path with no newline after it, so the output can be given to
    // FreeType as a file name as it stands.
    const testkit::ProgramRun run = testkit::RunProgram("/usr/bin/fc-match", {"fc-match", "-f", "%{file}", "DejaVu Sans"});
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    EXPECT_EQ(FT_New_Face(library_, run.out.c_str(), 0, &face_), 0) << run.out;
  }
  ~FreeTypeAdvances() {
    // The face goes before the library that made it. It is null if it could not be opened.
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // In text heights of 1.
  double of(const std::string& text) const {
    double advance = 0.0;
    for (const char c : text) {
      FT_Fixed units = 0;
      // FT_LOAD_NO_SCALE gives the advance in the font's design units; divided by the units of the
      // em it becomes a share of a text height of 1, so 500 units of a 1000-unit em count 0.5.
      // Advances are summed without kerning, and characters go one byte at a time, so the text
      // must be ASCII.
      EXPECT_EQ(FT_Get_Advance(face_, FT_Get_Char_Index(face_, static_cast<FT_ULong>(c)), FT_LOAD_NO_SCALE, &units), 0);
      advance += static_cast<double>(units) / face_->units_per_EM;
    }
    return advance;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Lines of a fragment list, each line's text by its baseline, top first.
std::vector<std::string> linesOf(const std::vector<KvDbMTextFragment>& fragments) {
  std::vector<std::pair<double, std::string>> lines;
  for (const KvDbMTextFragment& fragment : fragments) {
    // A new line begins when the baseline differs from that of the line before. This needs the
    // fragments line by line from the top, and contents without stacks, whose raised and lowered
    // parts would be taken for lines of their own.
    if (lines.empty() || std::fabs(lines.back().first - fragment.location.y) > kTolerance)
      lines.emplace_back(fragment.location.y, "");
    lines.back().second += utf8(fragment.text);
  }
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.second);
  return texts;
}

TEST_F(Layout, WordsWrapWhereTheFontsAdvancesReachTheWidth) {
  const FreeTypeAdvances advances;
  const double width = 10.0;
  const std::string words = "aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm";
  // layOut takes a std::u16string, which copies the characters while the converted string is still
  // alive, so the pointer isn't used after it.
  const std::vector<KvDbMTextFragment> fragments = layOut(kvStringFromUtf8(words).text(), trueType_, 1.0, width);
  const std::vector<std::string> lines = linesOf(fragments);
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    joined += (i == 0 ? "" : " ") + lines[i];
    // Two checks hold the wrapping from both sides: each line fits the width, and it would no
    // longer fit with the next line's first word. Breaking too late fails the first, breaking too
    // early the second.
    EXPECT_LE(advances.of(lines[i]), width + kTolerance);
    if (i + 1 < lines.size()) {
      // A line with a single word has no space; find then gives npos and substr takes the whole
      // line.
      const std::string nextWord = lines[i + 1].substr(0, lines[i + 1].find(' '));
      EXPECT_GT(advances.of(lines[i] + " " + nextWord), width) << "the next word would have fitted";
    }
  }
  EXPECT_EQ(joined, words) << "a break drops its space and nothing else";
  for (const KvDbMTextFragment& fragment : fragments)
    EXPECT_NEAR(fragment.extents.x, advances.of(utf8(fragment.text)), kTolerance);
}

// A drawing naming more faces than the process remembers leaves later
// names still looked up.
TEST_F(Layout, FacesNamedAfterManyOthersAreStillFound) {
  const FreeTypeAdvances advances;
  std::u16string many;
  // Each round names a different face and lays out one "x" with it, so the runs can't merge and
  // 1500 fragments must come back.
  for (int i = 0; i < 1500; ++i) {
    many += u"{\\fNo Such Face ";
    many += kvStringFromUtf8(std::to_string(i)).view();
    many += u";x}";
  }
  EXPECT_EQ(layOut(many, shapeFont_).size(), 1500u);
  const std::vector<KvDbMTextFragment> fragments = layOut(u"\\fDejaVu Sans;abc", shapeFont_);
  ASSERT_EQ(fragments.size(), 1u);
  // The style is the shape font, so if the later name were no longer looked up the three
  // characters would be 3 wide, not as wide as the real face makes them.
  EXPECT_NEAR(fragments[0].extents.x, advances.of("abc"), kTolerance);
}

// Services whose file search lays a text out itself, as a host's may.
class FontSearchingServices : public KvDbHostApplicationServices {
 public:
  explicit FontSearchingServices(std::function<void()> whileSearching) : whileSearching_(std::move(whileSearching)) {}
  Kv::ErrorStatus findFile(KvChar*, int, const KvChar*, KvDbDatabase*, KvDbHost::FindFileHint) override {
    // Counts the search, runs the test's own work in the middle of it, and then reports no file,
    // so the layout that asked has to go on without a font.
    ++searches_;
    whileSearching_();
    return Kv::eFileNotFound;
  }
  int searches() const { return searches_; }

 private:
  std::function<void()> whileSearching_;
  int searches_ = 0;
};

// The nested layout runs on the same thread while the outer one waits for its font file. A lock
// held across the host's search and taken again by the nested layout would hang here.
TEST_F(Layout, TheHostsFileSearchMayItselfLayTextOut) {
  const FreeTypeAdvances advances;
  std::vector<KvDbMTextFragment> nested;
  FontSearchingServices services([&] { nested = layOut(u"\\fDejaVu Sans;abc", shapeFont_); });
  ASSERT_EQ(kvdbSetHostApplicationServices(&services), Kv::eOk);
  const std::vector<KvDbMTextFragment> outer = layOut(u"\\Fnot-installed-anywhere.ttf;abc", shapeFont_);
  // The services live on this function's stack, so they are taken out before it can return. This
  // comes ahead of the assertions, since a failed one would leave the function at once.
  kvdbSetHostApplicationServices(nullptr);
  // One search serves all three characters, and the nested text adds none. No other test names
  // this file, so an earlier lookup can't answer for it.
  EXPECT_EQ(services.searches(), 1);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_NEAR(nested[0].extents.x, advances.of("abc"), kTolerance);
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_NEAR(outer[0].extents.x, 3.0, kTolerance) << "no font: one height per character";
}

TEST_F(Layout, AWordWiderThanTheWidthStandsAlone) {
  const std::vector<std::string> lines = linesOf(layOut(u"ab abcdefgh cd ef", shapeFont_, 1.0, 5.0));
  // With a width of 5, "ab" has no room for the next word. "abcdefgh" is 8 wide and is neither cut
  // nor dropped but gets its own line. "cd ef" is exactly 5, which still fits: the limit is
  // inclusive.
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "abcdefgh", "cd ef"}));
}

TEST_F(Layout, RotationAndNormalTurnTheFragmentsPlane) {
  KvDbMText text;
  ASSERT_EQ(text.setContents(u"a\\Pb"), Kv::eOk);
  ASSERT_EQ(text.setTextStyle(shapeFont_), Kv::eOk);
  ASSERT_EQ(text.setTextHeight(1.0), Kv::eOk);
  ASSERT_EQ(text.setLocation(KvGePoint3d(1, 2, 3)), Kv::eOk);
  ASSERT_EQ(text.setNormal(KvGeVector3d(0, 0, -1)), Kv::eOk);
  ASSERT_EQ(text.setRotation(kPi / 2), Kv::eOk);
  // The own system of the normal -z has its x axis along -x and its y axis
  // along +y; a quarter turn points along +y, and up, normal × direction,
  // is then +x: the lines go down along -x.
  expectVector(text.direction(), KvGeVector3d(0, 1, 0));
  EXPECT_NEAR(text.rotation(), kPi / 2, kTolerance);
  const std::vector<KvDbMTextFragment> fragments = fragmentsOf(text);
  ASSERT_EQ(fragments.size(), 2u);
  // The first baseline is one height below the top, which here is one step along -x from the
  // location at x = 1. The second is another 5/3 along -x, while y and z stay at 2 and 3.
  expectPoint(fragments[0].location, KvGePoint3d(1 - 1, 2, 3));
  expectPoint(fragments[1].location, KvGePoint3d(1 - 1 - kLinePitch, 2, 3));
}

// Fonts are shared by the process: threads that lay texts out at once,
// loading the same faces, get what one thread alone gets.
TEST(MTextFonts, ThreadsLayingOutAtOnceGetWhatOneThreadGets) {
  using Placed = std::vector<std::tuple<std::string, std::string, double, double>>;
  // Makes a text of its own on each call, with no database and no style, so the fonts of the
  // process are all that the threads have in common. The contents name faces by typeface, by a
  // bold typeface and by file.
  auto layOutText = [] {
    KvDbMText text;
    text.setContents(u"\\fDejaVu Sans;aaa bbb ccc {\\fDejaVu Serif|b1;ddd} \\FDejaVuSansMono.ttf;eee fff");
    text.setTextHeight(1.0);
    text.setWidth(6.0);
    Placed placed;
    for (const KvDbMTextFragment& fragment : fragmentsOf(text))
      placed.emplace_back(utf8(fragment.text), utf8(fragment.font), fragment.location.x, fragment.location.y);
    return placed;
  };
  // Sized before any thread starts, so the references handed out stay valid; each thread writes
  // only its own element.
  std::vector<Placed> results(8);
  std::vector<std::thread> threads;
  for (Placed& result : results) threads.emplace_back([&result, &layOutText] { result = layOutText(); });
  for (std::thread& thread : threads) thread.join();
  // The lone run comes after every thread has been joined. Positions are compared exactly, with no
  // tolerance, because the same steps on the same fonts must give the same numbers.
  const Placed alone = layOutText();
  // Makes sure the comparison below isn't one of empty or nearly empty lists.
  EXPECT_GT(alone.size(), 3u);
  for (const Placed& result : results) EXPECT_EQ(result, alone);
}

TEST(MTextTransform, MovesTurnsAndScalesTheTextButRefusesUnevenScaling) {
  KvDbMText text;
  ASSERT_EQ(text.setLocation(KvGePoint3d(1, 0, 0)), Kv::eOk);
  ASSERT_EQ(text.setTextHeight(2.0), Kv::eOk);
  ASSERT_EQ(text.setWidth(10.0), Kv::eOk);
  KvGeMatrix3d rotate;
  rotate.setToRotation(kPi / 2, KvGeVector3d::kXAxis);
  KvGeMatrix3d scale;
  scale.setToScaling(3.0);
  // The product turns first and scales second. The point (1, 0, 0) lies on the axis of rotation
  // and only moves out to 3; the normal goes from +z to -y and must keep unit length, while height
  // and width become 6 and 30.
  ASSERT_EQ(text.transformBy(scale * rotate), Kv::eOk);
  expectPoint(text.location(), KvGePoint3d(3, 0, 0));
  expectVector(text.direction(), KvGeVector3d::kXAxis);
  expectVector(text.normal(), KvGeVector3d(0, -1, 0));
  EXPECT_NEAR(text.textHeight(), 6.0, kTolerance);
  EXPECT_NEAR(text.width(), 30.0, kTolerance);

  KvGeMatrix3d stretch;
  stretch(0, 0) = 2.0;
  // A text has one height for both directions, so stretching x alone can't be held. The refusal
  // must come before anything is changed: location and height are still those of the first
  // transform.
  EXPECT_EQ(text.transformBy(stretch), Kv::eCannotScaleNonUniformly);
  expectPoint(text.location(), KvGePoint3d(3, 0, 0));
  EXPECT_NEAR(text.textHeight(), 6.0, kTolerance);
}

TEST(MTextProperties, SettersRefuseWhatNoTextCanHold) {
  KvDbMText text;
  EXPECT_EQ(text.setTextHeight(0.0), Kv::eInvalidInput);
  // NaN needs its own check in the setter, since a comparison such as "not above zero" written as
  // h <= 0 is false for it.
  EXPECT_EQ(text.setTextHeight(std::nan("")), Kv::eInvalidInput);
  EXPECT_EQ(text.setWidth(-1.0), Kv::eInvalidInput);
  // Attachment points run from 1 to 9, so 0 and 10 are the nearest values outside on either side.
  EXPECT_EQ(text.setAttachment(0), Kv::eInvalidInput);
  EXPECT_EQ(text.setAttachment(10), Kv::eInvalidInput);
  EXPECT_EQ(text.setNormal(KvGeVector3d()), Kv::eInvalidInput);
  EXPECT_EQ(text.setDirection(KvGeVector3d::kZAxis), Kv::eInvalidInput) << "the direction must lie in the plane";
  EXPECT_EQ(text.setContents(nullptr), Kv::eNullPtr);
  EXPECT_EQ(text.setTextStyle(KvDbObjectId::kNull), Kv::eNullObjectId);
}

// ---- hostile contents

TEST_F(Layout, HostileContentsEndInTextAndNoCrash) {
  // One mebi, 1048576 characters. The stacks below repeat 4 characters a quarter as often, so they
  // reach the same length.
  const std::size_t big = std::size_t{1} << 20;
  std::u16string deep;
  // Each level doubles the height, and 100000 doublings go far beyond the largest double, about 2
  // to the 1024th. The layout has to bound the height for the finite checks below to hold.
  for (int i = 0; i < 100000; ++i) deep += u"{\\H2x;";
  std::u16string stacks;
  // None of the 262144 stacks has its closing semicolon, so all of it must come back as text.
  // Searching to the end of the contents anew for each one would take time that grows with the
  // square of the length.
  for (std::size_t i = 0; i < big / 4; ++i) stacks += u"\\S1^";
  const struct {
    const char* name;
    std::u16string contents;
    std::u16string plain;  // the text of all fragments together
  } cases[] = {
      {"a megabyte of open braces", std::u16string(big, u'{') + u"x", u"x"},
      {"a megabyte of close braces", std::u16string(big, u'}') + u"x", u"x"},
      {"heights nested past every bound", deep + u"x", u"x"},
      {"stacks without their end", stacks, stacks},
      {"a code at the very end", u"a\\", u"a\\"},
      {"unicode at the very end", u"a\\U+", u"a\\U+"},
      {"a lone surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", u"a\uFFFDb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string plain;
    for (const KvDbMTextFragment& fragment : layOut(c.contents, trueType_, 1.0, 10.0)) {
      plain += fragment.text.view();
      // Places and heights are checked for being finite only; their values don't matter for such
      // contents.
      EXPECT_TRUE(std::isfinite(fragment.location.x) && std::isfinite(fragment.location.y));
      EXPECT_TRUE(std::isfinite(fragment.capsHeight));
    }
    std::u16string expected = c.plain;
    // A line break drops its space, and this layout wraps at 10, so blanks are taken out of both
    // sides before they are compared.
    std::erase(expected, u' ');
    std::erase(plain, u' ');
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print two strings of up to a megabyte.
    EXPECT_TRUE(plain == expected);
  }
}

}  // namespace
