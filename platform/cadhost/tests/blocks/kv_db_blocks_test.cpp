/*
 * Checks block references, their attributes and what their explosion yields, partly against
 * drawings that a Python script built on ezdxf writes and describes, partly against blocks made in
 * code. In the first half a fixture has the script write a DXF file, reads it into a database, and
 * the tests hold explosions, attributes and saved files against the script's JSON or the file's
 * own text. In the second half a fixture hands new blocks and entities to an empty-handed
 * database, which owns them from then on, and the tests reach them again by id. Pieces that an
 * explosion returns stay outside the database, so a small owner struct deletes them. Shapes are
 * compared through points and directions, because one shape can be stored with different angles or
 * an opposite normal.
 */
#include "cadhost/kv_db_block.h"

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

#include "blocks/kv_db_block_explode.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "support/kv_db_test_support.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::Opened;
using kvdbtest::utf8;

constexpr double kPi = std::numbers::pi;
// Serves both as a distance in drawing units and as an angle in radians. Tests that compare the
// host with its own arithmetic may pass something tighter, and those with huge angles something
// looser.
constexpr double kTolerance = 1e-7;

// ---- what ezdxf says

Json::Value runOracle(const char* mode, const std::filesystem::path& drawing) {
  // The argument list begins with the program's own name, as argv does; the script path, mode and
  // drawing follow it.
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", NORVANE_BLOCK_ORACLE, mode, drawing.string()});
  // The fatal ASSERT macros need a void function, so a failed run is recorded here and the
  // function goes on. The caller's own checks have to stop the test.
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  Json::Value value;
  // The modes that start with "make" are run for the drawing they write, so their output is not
  // parsed and the caller gets a null value.
  if (std::string(mode).starts_with("make")) return value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(run.out);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << run.out;
  return value;
}

// Lets a failure message say what a piece really is when a cast to the expected type gives null.
std::string className(const KvDbObject& object) { return utf8(KvString(object.isA()->name())); }

// Also used for directions, through asVector(). JsonCpp reads an absent element as null and null
// as 0.0, so a key missing from the JSON turns into the origin and not into an error of its own.
KvGePoint3d jsonPoint(const Json::Value& value) {
  return KvGePoint3d(value[0].asDouble(), value[1].asDouble(), value[2].asDouble());
}

// Measures the straight distance between the points, not each coordinate apart, and does not stop
// the test on failure.
void expectNear(const KvGePoint3d& actual, const KvGePoint3d& expected, double tolerance = kTolerance) {
  EXPECT_LE(actual.distanceTo(expected), tolerance)
      << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs (" << expected.x << ", " << expected.y
      << ", " << expected.z << ")";
}

// Directions that may point either way along one line.
void expectParallel(const KvGeVector3d& actual, const KvGeVector3d& expected) {
  // The cross product of two unit vectors is as long as the sine of the angle between them, which
  // is zero at 0 and at 180 degrees. Lengths drop out, so a caller that cares about them compares
  // them separately.
  EXPECT_LE(actual.normal().crossProduct(expected.normal()).length(), kTolerance);
}

// The same angle, whichever turn it is given in.
void expectSameAngle(double actual, double expected) {
  // std::remainder brings the difference into the range from -pi to pi, so 359 degrees against -1
  // degree gives 0. A plain modulo would leave a difference just under a full turn near 2 pi
  // instead of near 0.
  EXPECT_NEAR(std::remainder(actual - expected, 2.0 * kPi), 0.0, kTolerance) << actual << " vs " << expected;
}

// Circles, arcs and texts keep their points in a plane of their own that the normal defines;
// ellipses and lines are compared without this step. The point comes by value because transformBy
// changes the point it is called on.
KvGePoint3d toWorld(const KvGeVector3d& normal, KvGePoint3d own) { return own.transformBy(kvgeObjectToWorld(normal)); }

// The parameter is not the angle seen from the centre: with a major axis (2, 0, 0) and a minor
// axis (0, 1, 0), pi/4 gives about (1.414, 0.707), which lies at some 26.6 degrees.
KvGePoint3d ellipsePoint(const KvDbEllipse& ellipse, double parameter) {
  return ellipse.center() + ellipse.majorAxis() * std::cos(parameter) + ellipse.minorAxis() * std::sin(parameter);
}

// A piece of ours held against the piece ezdxf made in its place.
void expectPieceAsFound(const KvDbEntity& piece, const Json::Value& found) {
  // The script's type picks the branch and the piece must then cast to it. A failed ASSERT leaves
  // just this function, so the caller still compares the pieces that follow.
  const std::string type = found["type"].asString();
  SCOPED_TRACE(type);
  if (type == "LINE") {
    const auto* line = KvDbLine::cast(&piece);
    ASSERT_NE(line, nullptr) << className(piece);
    expectNear(line->startPoint(), jsonPoint(found["start"]));
    expectNear(line->endPoint(), jsonPoint(found["end"]));
  } else if (type == "ARC") {
    const auto* arc = KvDbArc::cast(&piece);
    ASSERT_NE(arc, nullptr) << className(piece);
    // The end has to lie beyond the start before the two are averaged. From 5.5 to 0.5 the end
    // becomes 6.783 and the middle 6.142; without the added turn the middle would be 3.0, on the
    // far side of the circle.
    double end = arc->endAngle();
    while (end <= arc->startAngle()) end += 2.0 * kPi;
    // The ends alone would also fit the rest of the circle; the middle point tells the two arcs
    // apart. The points are compared in order, so the arc must run the same way as the script's.
    const double angles[3] = {arc->startAngle(), (arc->startAngle() + end) / 2.0, end};
    for (int i = 0; i < 3; ++i) {
      const KvGePoint3d own = arc->center() + KvGeVector3d(std::cos(angles[i]), std::sin(angles[i]), 0.0) * arc->radius();
      expectNear(toWorld(arc->normal(), own), jsonPoint(found["points"][i]));
    }
  } else if (type == "CIRCLE") {
    const auto* circle = KvDbCircle::cast(&piece);
    ASSERT_NE(circle, nullptr) << className(piece);
    expectNear(toWorld(circle->normal(), circle->center()), jsonPoint(found["center"]));
    EXPECT_NEAR(circle->radius(), found["radius"].asDouble(), kTolerance);
    // A circle seen from behind is the same circle, so the sign of the normal is left open. The
    // centre was already converted with the piece's own normal, which makes it comparable either
    // way.
    expectParallel(circle->normal(), jsonPoint(found["normal"]).asVector());
  } else if (type == "ELLIPSE") {
    const auto* ellipse = KvDbEllipse::cast(&piece);
    ASSERT_NE(ellipse, nullptr) << className(piece);
    expectNear(ellipse->center(), jsonPoint(found["center"]));
    const KvGeVector3d major = jsonPoint(found["major_axis"]).asVector();
    EXPECT_NEAR(ellipse->majorAxis().length(), major.length(), kTolerance);
    // A major axis pointing the opposite way describes the same ellipse, which is why its length
    // is checked on its own and its direction only up to sign.
    expectParallel(ellipse->majorAxis(), major);
    EXPECT_NEAR(ellipse->radiusRatio(), found["ratio"].asDouble(), kTolerance);
    expectParallel(ellipse->normal(), jsonPoint(found["normal"]).asVector());
    // An ellipse the script lists without points is settled by centre, axes and normal; there are
    // no ends to compare.
    if (found["points"].empty()) return;
    double end = ellipse->endAngle();
    while (end <= ellipse->startAngle()) end += 2.0 * kPi;
    // Either end may come first: the normal, and with it the direction
    // the parameters run, may point either way.
    const KvGePoint3d ends[2] = {ellipsePoint(*ellipse, ellipse->startAngle()), ellipsePoint(*ellipse, end)};
    const KvGePoint3d expected[2] = {jsonPoint(found["points"][0]), jsonPoint(found["points"][2])};
    // The start point decides the pairing once and both ends follow it, so the two actual ends can
    // never be matched to the same expected one.
    const bool swapped = ends[0].distanceTo(expected[0]) > ends[0].distanceTo(expected[1]);
    expectNear(ends[0], expected[swapped ? 1 : 0]);
    expectNear(ends[1], expected[swapped ? 0 : 1]);
    // The middle is the same point from whichever end the curve is run, so it needs no swapping.
    // It rules out the complementary part of the ellipse, which has the same ends.
    expectNear(ellipsePoint(*ellipse, (ellipse->startAngle() + end) / 2.0), jsonPoint(found["points"][1]));
  } else if (type == "TEXT") {
    const auto* text = KvDbText::cast(&piece);
    ASSERT_NE(text, nullptr) << className(piece);
    EXPECT_EQ(utf8(text->textString()), found["text"].asString());
    expectNear(toWorld(text->normal(), text->position()), jsonPoint(found["insert"]));
    EXPECT_NEAR(text->height(), found["height"].asDouble(), kTolerance);
    EXPECT_NEAR(text->widthFactor(), found["width"].asDouble(), kTolerance);
    expectSameAngle(text->rotation(), found["rotation"].asDouble());
    expectSameAngle(text->oblique(), found["oblique"].asDouble());
    // Unlike the circle's, this normal must agree in sign too, since text seen from behind reads
    // mirrored. Adding it to the origin turns the direction into a point that expectNear can take.
    expectNear(KvGePoint3d::kOrigin + text->normal(), jsonPoint(found["normal"]));
  } else {
    // Without this a type that has no branch above would pass unexamined.
    ADD_FAILURE() << "ezdxf made a piece the test does not compare: " << type;
  }
}

// Owns the pieces of an explosion.
struct Pieces {
  // The order is that in which the explosions gave the pieces; tests compare by index and rely on
  // it.
  std::vector<std::unique_ptr<KvDbEntity>> all;
  void take(KvDbVoidPtrArray& raw) {
    // The array is untyped, so the cast relies on explode having stored the pointers as
    // KvDbEntity. Emptying the array afterwards leaves one owner for each piece and lets the array
    // be used again.
    for (void* piece : raw) all.emplace_back(static_cast<KvDbEntity*>(piece));
    raw.removeAll();
  }
};

// Explodes an entity once and gives the status and the pieces.
Kv::ErrorStatus explodeOnce(const KvDbEntity& entity, Pieces& pieces) {
  KvDbVoidPtrArray raw;
  const Kv::ErrorStatus status = entity.explode(raw);
  // Ownership is taken before anybody looks at the status, so whatever a failing explosion left
  // behind is deleted, and a test can still check that it left nothing.
  pieces.take(raw);
  return status;
}

// Explodes the entity, and every piece that is a block reference again,
// down to pieces that are not references.
Kv::ErrorStatus explodeFully(const KvDbEntity& entity, Pieces& leaves) {
  // The recursion sets no limit of its own: on blocks that contain themselves it ends because
  // explode returns an error once the chain repeats.
  KvDbVoidPtrArray raw;
  Pieces pieces;
  const Kv::ErrorStatus status = entity.explode(raw);
  pieces.take(raw);
  if (status != Kv::eOk) return status;
  // A nested reference is replaced by its leaves right where it stood: a line, a reference holding
  // a circle and an arc, then a text come out as line, circle, arc, text. The comparison with the
  // script's list by index depends on this.
  for (std::unique_ptr<KvDbEntity>& piece : pieces.all) {
    if (KvDbBlockReference::cast(piece.get()) != nullptr) {
      // An error deep down ends the whole walk. Leaves gathered until then stay in the caller's
      // struct and are deleted with it.
      if (Kv::ErrorStatus nested = explodeFully(*piece, leaves); nested != Kv::eOk) return nested;
      continue;
    }
    // Leaves move out of the local owner; the references that were taken apart stay in it and are
    // deleted on return.
    leaves.all.push_back(std::move(piece));
  }
  return Kv::eOk;
}

// The model space references of a drawing (tables among them), by the
// text of their first attribute, else by their block's name.
std::vector<std::pair<std::string, KvDbObjectId>> referencesByName(KvDbDatabase& database) {
  // A list of pairs rather than a map, because callers use the drawing's order through front() and
  // back(), and two references with the same name both stay in it.
  std::vector<std::pair<std::string, KvDbObjectId>> found;
  Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForRead);
  for (KvDbObjectId id : model->entityIds()) {
    Opened<KvDbBlockReference> reference(id, KvDb::kForRead);
    // Opening an entity of another type gives a status other than eOk; such entities are passed
    // over, not reported.
    if (reference.status() != Kv::eOk) continue;
    std::unique_ptr<KvDbObjectIterator> attributes(reference->attributeIterator());
    // An iterator that is done at the start means the reference has no attributes, so there is no
    // text to name it by and the block's name stands in.
    if (attributes->done()) {
      Opened<KvDbBlockTableRecord> block(reference->blockTableRecord(), KvDb::kForRead);
      KvString name;
      EXPECT_EQ(block->getName(name), Kv::eOk);
      found.emplace_back(utf8(name), id);
      continue;
    }
    Opened<KvDbAttribute> first(attributes->objectId(), KvDb::kForRead);
    found.emplace_back(utf8(first->textString()), id);
  }
  return found;
}

// GoogleTest builds a new fixture for every test, so each one gets its own folder, drawing and
// database and cannot see what another changed.
class BlockDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    drawing_ = folder_.path() / "blocks.dxf";
    // A failure of the script does not stop the setup here; reading the drawing afterwards does,
    // and a fatal failure in SetUp keeps the test body from running.
    runOracle("make", drawing_);
    ASSERT_EQ(database_.readDwgFile(kvStringFromUtf8(drawing_.string()).text()), Kv::eOk)
        << utf8(database_.lastFileMessage());
  }

  // Members are destroyed in reverse order, so the database goes while the folder object it was
  // read from still exists.
  testkit::TempDir folder_;
  std::filesystem::path drawing_;
  KvDbDatabase database_{false};
};

TEST_F(BlockDrawing, ReferencesExplodeIntoThePiecesEzdxfPlaces) {
  const Json::Value expected = runOracle("explode", drawing_);
  const auto references = referencesByName(database_);
  ASSERT_EQ(references.size(), 4u);
  // The table is the last entity of the model space and is found as a reference like the others.
  // The temporary that opens it lives to the end of the statement, so the pointer under test stays
  // valid for the comparison.
  EXPECT_NE(KvDbTable::cast(kvdbtest::Opened<KvDbEntity>(references.back().second, KvDb::kForRead).get()), nullptr);
  for (const auto& [name, id] : references) {
    SCOPED_TRACE(name);
    // Looking up an absent name would give an empty value, and the failure would then show as a
    // wrong count of pieces instead of a missing name.
    ASSERT_TRUE(expected.isMember(name));
    const Json::Value& found = expected[name];
    Opened<KvDbBlockReference> reference(id, KvDb::kForRead);
    Pieces leaves;
    ASSERT_EQ(explodeFully(*reference.get(), leaves), Kv::eOk);
    // The counts must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(leaves.all.size(), found.size());
    for (std::size_t i = 0; i < leaves.all.size(); ++i) {
      SCOPED_TRACE(i);
      expectPieceAsFound(*leaves.all[i], found[static_cast<Json::ArrayIndex>(i)]);
      EXPECT_TRUE(leaves.all[i]->isNewObject());
    }
  }
}

TEST_F(BlockDrawing, ReadsAttributesAndAttributeDefinitions) {
  const auto references = referencesByName(database_);
  ASSERT_FALSE(references.empty());
  // Relies on the first reference in the model space being the one that carries the attributes.
  Opened<KvDbBlockReference> nested(references.front().second, KvDb::kForRead);
  std::vector<std::string> tags;
  std::vector<bool> invisible;
  std::unique_ptr<KvDbObjectIterator> attributes(nested->attributeIterator());
  for (; !attributes->done(); attributes->step()) {
    Opened<KvDbAttribute> attribute(attributes->objectId(), KvDb::kForRead);
    tags.push_back(utf8(attribute->tag()));
    invisible.push_back(attribute->isInvisible());
    // The alignment is checked on the first attribute alone; for the later ones just tag and
    // visibility are collected.
    if (tags.size() == 1) {
      EXPECT_EQ(attribute->horizontalMode(), KvDb::kTextCenter);
      EXPECT_EQ(attribute->verticalMode(), KvDb::kTextVertMid);
    }
  }
  // Comparing whole lists checks the count and the order together with the values.
  EXPECT_EQ(tags, (std::vector<std::string>{"NAME", "HIDDEN"}));
  EXPECT_EQ(invisible, (std::vector<bool>{false, true}));

  KvDbObjectId blockA;
  {
    // The inner scope closes the block table before the block itself is opened.
    Opened<KvDbBlockTable> blocks(database_.blockTableId(), KvDb::kForRead);
    ASSERT_EQ(blocks->getIdAt(u"A", blockA), Kv::eOk);
  }
  Opened<KvDbBlockTableRecord> block(blockA, KvDb::kForRead);
  std::vector<std::string> definitions;
  for (KvDbObjectId id : block->entityIds()) {
    Opened<KvDbAttributeDefinition> definition(id, KvDb::kForRead);
    // Attribute definitions are ordinary entities of the block. Opening each entity as one and
    // keeping the successes filters out the block's geometry.
    if (definition.status() == Kv::eOk) definitions.push_back(utf8(definition->tag()) + "/" + utf8(definition->prompt()));
  }
  EXPECT_EQ(definitions, (std::vector<std::string>{"T/Tag?"}));
}

// ---- the file as written

struct Group {
  // A DXF text file is a run of line pairs, a number and then a value. The value stays text as
  // written, since the number alone does not tell this code whether to read it as a string or a
  // figure.
  int code;
  std::string value;
};

// Records by handle, each its groups after the record name.
std::vector<std::pair<std::string, std::vector<Group>>> recordsOf(const std::filesystem::path& path) {
  std::istringstream in(testkit::ReadFile(path));
  std::vector<std::pair<std::string, std::vector<Group>>> records;
  std::string code;
  std::string value;
  // Lines are taken two at a time; a last line without a partner ends the loop and is dropped.
  while (std::getline(in, code) && std::getline(in, value)) {
    // getline cuts at the line feed and leaves a carriage return in place, which would make equal
    // values differ. The code line needs no such care, as stoi skips leading blanks and stops
    // after the digits.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    const int number = std::stoi(code);
    // Code 0 starts a record and its value is the record's name. The pairs 0/INSERT, 5/2A, 2/A
    // become the record INSERT with the groups {5, "2A"} and {2, "A"}.
    if (number == 0) {
      records.emplace_back(value, std::vector<Group>());
      continue;
    }
    // Groups before the first record have nothing to belong to and are left out.
    if (!records.empty()) records.back().second.push_back({number, value});
  }
  return records;
}

// The first group with code 5 counts. A record without one gives an empty string, and two such
// records would be matched by name alone.
std::string handleOf(const std::vector<Group>& groups) {
  for (const Group& group : groups)
    if (group.code == 5) return group.value;
  return {};
}

// Numbers compare by value: writers differ in how they print them.
bool sameGroup(const Group& a, const Group& b) {
  if (a.code != b.code) return false;
  // Equal text settles names, handles and numbers printed alike without any parsing.
  if (a.value == b.value) return true;
  try {
    std::size_t usedA = 0;
    std::size_t usedB = 0;
    const double x = std::stod(a.value, &usedA);
    const double y = std::stod(b.value, &usedB);
    // Both texts must be numbers to their last character: "1.50" equals "1.5", while "12A" and
    // "12B" both start with 12 but use two of three characters and stay different. The tolerance
    // is 1e-9 up to a size of 1 and grows with the value beyond, so 1000 may differ by 1e-6.
    return usedA == a.value.size() && usedB == b.value.size() && std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x));
  } catch (const std::exception&) {
    // stod throws on text that does not start with a number and on values out of range; unequal
    // texts of that kind are simply different.
    return false;
  }
}

TEST_F(BlockDrawing, SavingKeepsEveryGroupOfReferencesAndAttributesInEachRelease) {
  const Json::Value original = runOracle("show", drawing_);
  const auto before = recordsOf(drawing_);
  struct Release {
    KvDb::KvDbDwgVersion version;
    const char* name;
  };
  const Release releases[] = {{KvDb::kDwg2000, "AC1015"}, {KvDb::kDwg2007, "AC1021"}, {KvDb::kDwg2010, "AC1024"},
                              {KvDb::kDwg2018, "AC1032"}};
  // One database is saved four times in a row, so a save that changed it would show in the
  // releases that follow.
  for (const Release& release : releases) {
    SCOPED_TRACE(release.name);
    const std::filesystem::path saved = folder_.path() / (std::string(release.name) + ".dxf");
    ASSERT_EQ(database_.saveAs(kvStringFromUtf8(saved.string()).text(), false, release.version), Kv::eOk)
        << utf8(database_.lastFileMessage());
    const Json::Value again = runOracle("show", saved);
    EXPECT_EQ(again["errors"].size(), 0u) << again["errors"];
    // The script describes the drawing before and after, and the two JSON values must be equal as
    // a whole, in every release.
    EXPECT_EQ(again["references"], original["references"]);
    if (release.version != KvDb::kDwg2010) continue;
    // The drawing was made for this release: every group it held is there.
    const auto after = recordsOf(saved);
    std::size_t compared = 0;
    for (const auto& [name, groups] : before) {
      if (name != "INSERT" && name != "ATTRIB" && name != "ATTDEF" && name != "SEQEND" && name != "ACAD_TABLE")
        continue;
      SCOPED_TRACE(name + " " + handleOf(groups));
      // Matching by name and handle means that saving has to keep the handles as well as the
      // contents.
      const auto match = std::find_if(after.begin(), after.end(), [&](const auto& record) {
        return record.first == name && handleOf(record.second) == handleOf(groups);
      });
      ASSERT_NE(match, after.end());
      ++compared;
      for (const Group& group : groups) {
        // ezdxf names the block as the owner of attributes; the format, and
        // the host, name the reference.
        if (name == "ATTRIB" || name == "SEQEND") {
          if (group.code == 330) continue;
        }
        // Presence is what counts: the order of groups and groups added by the writer are ignored,
        // and a group that occurs twice is satisfied by one match.
        const bool kept = std::any_of(match->second.begin(), match->second.end(),
                                      [&](const Group& written) { return sameGroup(written, group); });
        EXPECT_TRUE(kept) << group.code << " " << group.value;
      }
    }
    // Without any matching record the loop above would check nothing and pass, so at least one
    // comparison is required.
    EXPECT_GT(compared, 0u);
  }
}

TEST(BlockFile, ReferencesAnExplosionCannotFollowAreReadKeptAndRefused) {
  testkit::TempDir folder;
  const std::filesystem::path drawing = folder.path() / "hostile.dxf";
  runOracle("make_hostile", drawing);
  KvDbDatabase database(false);
  // Such references must not make the file unreadable; the refusal is left to the explosion.
  ASSERT_EQ(database.readDwgFile(kvStringFromUtf8(drawing.string()).text()), Kv::eOk)
      << utf8(database.lastFileMessage());
  std::vector<Kv::ErrorStatus> statuses;
  {
    Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForRead);
    for (KvDbObjectId id : model->entityIds()) {
      Opened<KvDbBlockReference> reference(id, KvDb::kForRead);
      // This drawing holds nothing but references in its model space, so here another type is a
      // failure and not something to skip.
      ASSERT_EQ(reference.status(), Kv::eOk);
      Pieces pieces;
      statuses.push_back(explodeOnce(*reference.get(), pieces));
      EXPECT_TRUE(pieces.all.empty());
    }
  }
  // Holds in drawing order and fixes the count at two. The second status is the one a reference
  // without a block gives in RefusesWhatCannotBePlaced.
  EXPECT_EQ(statuses, (std::vector<Kv::ErrorStatus>{Kv::eInvalidInput, Kv::eNotApplicable}));
  const std::filesystem::path saved = folder.path() / "saved.dxf";
  ASSERT_EQ(database.saveAs(kvStringFromUtf8(saved.string()).text(), false, KvDb::kDwg2010), Kv::eOk);
  const auto records = recordsOf(saved);
  // In an INSERT record, group 2 carries the block's name. No block of that name is there to take
  // it from, so it has to come from what was kept when the file was read.
  const bool keptName = std::any_of(records.begin(), records.end(), [](const auto& record) {
    return record.first == "INSERT" &&
           std::any_of(record.second.begin(), record.second.end(),
                       [](const Group& group) { return group.code == 2 && group.value == "GONE"; });
  });
  EXPECT_TRUE(keptName) << "the name of the block the drawing lacks is written back";
}

// ---- blocks made in code

class Blocks : public ::testing::Test {
 protected:
  KvDbObjectId addBlock(const KvChar* name) {
    Opened<KvDbBlockTable> table(database_.blockTableId(), KvDb::kForWrite);
    // Made with new and never deleted here, since the database owns the block once it is added.
    // After close() it is reached through its id.
    auto* block = new KvDbBlockTableRecord;
    EXPECT_EQ(block->setName(name), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(table->add(id, block), Kv::eOk);
    block->close();
    return id;
  }

  // Takes over a heap object: when this returns the database owns the entity and it is closed, so
  // callers must open it by the returned id instead of using their pointer.
  KvDbObjectId append(KvDbObjectId blockId, KvDbEntity* entity) {
    Opened<KvDbBlockTableRecord> block(blockId, KvDb::kForWrite);
    KvDbObjectId id;
    EXPECT_EQ(block->appendKvDbEntity(id, entity), Kv::eOk);
    entity->close();
    return id;
  }

  // The two ids may be the same, which is how a test makes a block contain itself. The position is
  // fixed at (1, 2, 0), as the tests that call this do not depend on it.
  KvDbObjectId reference(KvDbObjectId into, KvDbObjectId block, double rotation = 0.0,
                         KvGeScale3d scale = KvGeScale3d()) {
    auto* made = new KvDbBlockReference(KvGePoint3d(1, 2, 0), block);
    EXPECT_EQ(made->setRotation(rotation), Kv::eOk);
    EXPECT_EQ(made->setScaleFactors(scale), Kv::eOk);
    return append(into, made);
  }

  KvDbDatabase database_;
};

TEST_F(Blocks, ExplodingBlocksThatReachThemselvesEndsWithSelfReference) {
  const KvDbObjectId self = addBlock(u"SELF");
  reference(self, self);
  append(self, new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
  const KvDbObjectId first = addBlock(u"FIRST");
  const KvDbObjectId second = addBlock(u"SECOND");
  reference(first, second);
  reference(second, first);

  struct Case {
    const char* name;
    KvDbObjectId block;
    std::size_t explodableLevels;  // explosions that succeed before the repeat
  };
  // For "itself", level 0 yields a nested reference to SELF and level 1 is refused. For "each
  // other", the levels enter FIRST, then SECOND, and level 2 would enter FIRST again. The pieces
  // are not in the database, so each must carry the chain of blocks it came from.
  for (const Case& c : {Case{"itself", self, 1}, Case{"each other", first, 2}}) {
    SCOPED_TRACE(c.name);
    const KvDbObjectId start = reference(database_.modelSpaceId(), c.block);
    Opened<KvDbBlockReference> opened(start, KvDb::kForRead);
    const KvDbEntity* current = opened.get();
    std::unique_ptr<KvDbEntity> piece;
    // The loop has no condition but cannot run on: it breaks at the expected level whatever the
    // status is, and any earlier failure ends the test.
    for (std::size_t level = 0;; ++level) {
      Pieces pieces;
      const Kv::ErrorStatus status = explodeOnce(*current, pieces);
      if (level == c.explodableLevels) {
        EXPECT_EQ(status, Kv::eSelfReference);
        EXPECT_TRUE(pieces.all.empty());
        break;
      }
      ASSERT_EQ(status, Kv::eOk);
      auto next = std::find_if(pieces.all.begin(), pieces.all.end(),
                               [](const auto& made) { return KvDbBlockReference::cast(made.get()) != nullptr; });
      ASSERT_NE(next, pieces.all.end());
      // The assignment deletes the reference exploded in this round, to which current may still
      // point, so current has to be set again before its next use.
      piece = std::move(*next);
      current = piece.get();
    }
  }

  // A sheared placement takes nested references apart at once: that too
  // stops at the repeat and keeps the rest.
  const KvDbObjectId sheared = reference(database_.modelSpaceId(), self, 0.0, KvGeScale3d(1, 3, 1));
  {
    Opened<KvDbBlockTableRecord> selfBlock(self, KvDb::kForRead);
    // front() is the nested reference because it was put into SELF before the line. The scope
    // closes both objects before the explosion needs to read them.
    Opened<KvDbBlockReference> inner(selfBlock->entityIds().front(), KvDb::kForWrite);
    ASSERT_EQ(inner->setRotation(kPi / 6.0), Kv::eOk);
  }
  Opened<KvDbBlockReference> outer(sheared, KvDb::kForRead);
  Pieces leaves;
  // The status is eOk here, unlike the refusal above: the repeat lies inside the reference being
  // exploded, and the lines around it still count as a result.
  ASSERT_EQ(explodeOnce(*outer.get(), leaves), Kv::eOk);
  ASSERT_FALSE(leaves.all.empty());
  for (const auto& piece : leaves.all) EXPECT_NE(KvDbLine::cast(piece.get()), nullptr) << className(*piece);
}

TEST_F(Blocks, ExplosionRefusesChainsAtTheNestingBound) {
  const KvDbObjectId block = addBlock(u"LEAF");
  append(block, new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
  const KvDbObjectId other = addBlock(u"OTHER");
  struct Case {
    std::size_t depth;
    Kv::ErrorStatus expected;
    int pieces;
  };
  // The two depths sit on either side of the bound: one below it still gives the line, the bound
  // itself gives the error and no pieces.
  for (const Case& c : {Case{kKvDbMaxBlockNesting - 1, Kv::eOk, 1}, Case{kKvDbMaxBlockNesting, Kv::eNestingTooDeep, 0}}) {
    SCOPED_TRACE(c.depth);
    KvDbVoidPtrArray raw;
    // Stands for blocks already entered, so no real nest of that depth has to be built. It names
    // OTHER and not LEAF, or the explosion could be refused as a self-reference instead of for its
    // depth.
    const KvDbExplodeChain chain(c.depth, other);
    EXPECT_EQ(kvdbExplodeBlockContents(block, KvGeMatrix3d::kIdentity, chain, raw), c.expected);
    Pieces pieces;
    pieces.take(raw);
    EXPECT_EQ(static_cast<int>(pieces.all.size()), c.pieces);
  }
}

TEST_F(Blocks, RefusesWhatCannotBePlaced) {
  KvDbBlockReference orphan;
  KvDbVoidPtrArray raw;
  EXPECT_EQ(orphan.explode(raw), Kv::eNotApplicable) << "a reference without a block";
  // Zero would flatten the block and leave a transform without an inverse; NaN and infinity give
  // no usable position. The setter refuses them, so they never reach an explosion.
  for (const KvGeScale3d& scale : {KvGeScale3d(0, 1, 1), KvGeScale3d(1, std::nan(""), 1),
                                   KvGeScale3d(1, 1, std::numeric_limits<double>::infinity())})
    EXPECT_EQ(orphan.setScaleFactors(scale), Kv::eInvalidInput);

  const KvDbObjectId block = addBlock(u"CELL");
  append(block, new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
  auto grid = std::make_unique<KvDbMInsertBlock>();
  ASSERT_EQ(grid->setBlockTableRecord(block), Kv::eOk);
  EXPECT_EQ(grid->setGrid(0, 1, 1.0, 1.0), Kv::eInvalidInput);
  // 1000 by 101 is 101,000 cells. The grid itself is accepted, as it is a valid description; the
  // limit applies when it is to be turned into pieces.
  ASSERT_EQ(grid->setGrid(1000, 101, 1.0, 1.0), Kv::eOk);
  EXPECT_EQ(grid->explode(raw), Kv::eInvalidInput) << "more than a hundred thousand cells";
  // The array also went through the explosion of the orphan, so this shows that neither refusal
  // left anything in it.
  EXPECT_EQ(raw.length(), 0);

  // Every cell repeats the attribute texts: they count against the bound
  // on pieces as the block's own pieces do.
  struct Case {
    const char* name;
    int columns, rows;
    Kv::ErrorStatus expected;
    int pieces;
  };
  // With the block's one line that makes 12 pieces a cell: 1,200 for the small grid and 1,200,000
  // for the large one. The large grid has exactly 100,000 cells, not more, so it is the texts that
  // bring about its refusal.
  constexpr int kAttributes = 11;
  for (const Case& c : {Case{"a small grid", 10, 10, Kv::eOk, 10 * 10 * (1 + kAttributes)},
                        Case{"a million texts", 1000, 100, Kv::eInvalidInput, 0}}) {
    SCOPED_TRACE(c.name);
    KvDbMInsertBlock tagged;
    ASSERT_EQ(tagged.setBlockTableRecord(block), Kv::eOk);
    ASSERT_EQ(tagged.setGrid(c.columns, c.rows, 1.0, 1.0), Kv::eOk);
    for (int k = 0; k < kAttributes; ++k) ASSERT_EQ(tagged.appendAttribute(new KvDbAttribute), Kv::eOk);
    KvDbVoidPtrArray made;
    EXPECT_EQ(tagged.explode(made), c.expected);
    Pieces pieces;
    pieces.take(made);
    EXPECT_EQ(static_cast<int>(pieces.all.size()), c.pieces);
  }
}

// ---- transforms

KvGeMatrix3d rotation(double angle, const KvGeVector3d& axis) {
  KvGeMatrix3d m;
  return m.setToRotation(angle, axis);
}

KvGeMatrix3d scaling(double x, double y, double z) {
  KvGeMatrix3d m;
  return m.setToScaling(KvGeScale3d(x, y, z));
}

KvGeMatrix3d translation(double x, double y, double z) {
  KvGeMatrix3d m;
  return m.setToTranslation(KvGeVector3d(x, y, z));
}

// Checks the entries one by one without stopping, so a failure shows every differing row and
// column at once.
void expectSameMatrix(const KvGeMatrix3d& actual, const KvGeMatrix3d& expected) {
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_NEAR(actual(row, column), expected(row, column), 1e-9) << row << "," << column;
}

TEST_F(Blocks, TransformingAReferenceComposesItsBlockTransform) {
  const KvDbObjectId block = addBlock(u"PART");
  {
    Opened<KvDbBlockTableRecord> opened(block, KvDb::kForWrite);
    // An origin other than zero puts an extra shift into the block transform, so a mistake in how
    // the position is carried along shows up in the matrix.
    ASSERT_EQ(opened->setOrigin(KvGePoint3d(1, 0.5, 0)), Kv::eOk);
  }
  const double turn = kPi / 6.0;
  struct Case {
    const char* name;
    KvGeMatrix3d transform;
  };
  // The last case reads from right to left: undo the reference's own turn, stretch, turn back.
  // Together with the reference's rotation this is the same turn with an x factor of 3 * 2 = 6, so
  // it stays free of shear although the factors are uneven.
  const Case cases[] = {
      {"moved", translation(3, -2, 1)},
      {"turned about z", rotation(0.7, KvGeVector3d::kZAxis)},
      {"tilted", rotation(0.4, KvGeVector3d(1, 1, 0))},
      {"scaled evenly", scaling(2.5, 2.5, 2.5)},
      {"mirrored", scaling(-1, 1, 1)},
      {"stretched along its own x", rotation(turn, KvGeVector3d::kZAxis) * scaling(3, 1, 1) *
                                        rotation(-turn, KvGeVector3d::kZAxis)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* made = new KvDbBlockReference(KvGePoint3d(4, 5, 0), block);
    ASSERT_EQ(made->setRotation(turn), Kv::eOk);
    // Uneven factors make the order of rotation and scaling matter; with equal ones a swapped
    // order would go unnoticed.
    ASSERT_EQ(made->setScaleFactors(KvGeScale3d(2, 0.5, 1)), Kv::eOk);
    const KvDbObjectId id = append(database_.modelSpaceId(), made);
    Opened<KvDbBlockReference> reference(id, KvDb::kForWrite);
    const KvGeMatrix3d before = reference->blockTransform();
    ASSERT_EQ(reference->transformBy(c.transform), Kv::eOk);
    // The new transform stands on the left, as it acts after the old placement. Comparing matrices
    // leaves open which rotation and signs of the factors express a mirrored placement.
    expectSameMatrix(reference->blockTransform(), c.transform * before);
  }

  // Stretching across the rotated axes would shear the block.
  auto* turned = new KvDbBlockReference(KvGePoint3d(4, 5, 0), block);
  ASSERT_EQ(turned->setRotation(turn), Kv::eOk);
  const KvDbObjectId id = append(database_.modelSpaceId(), turned);
  Opened<KvDbBlockReference> reference(id, KvDb::kForWrite);
  const KvGeMatrix3d before = reference->blockTransform();
  // The axes at 30 degrees, (0.866, 0.5) and (-0.5, 0.866), become (2.598, 0.5) and (-1.5, 0.866).
  // Their dot product is about -3.46 instead of 0, so they are no longer at right angles.
  EXPECT_EQ(reference->transformBy(scaling(3, 1, 1)), Kv::eCannotScaleNonUniformly);
  // A refused transform must leave the reference as it was, not half changed.
  expectSameMatrix(reference->blockTransform(), before);
}

TEST_F(Blocks, AttributesHeldBeforeJoiningTheDatabaseJoinWithTheReferenceAndMoveWithIt) {
  const KvDbObjectId block = addBlock(u"TAGGED");
  auto* made = new KvDbBlockReference(KvGePoint3d(0, 0, 0), block);
  auto* attribute = new KvDbAttribute;
  ASSERT_EQ(attribute->setTag(u"NAME"), Kv::eOk);
  // The refused tag must also leave the earlier one in place, which the check of "NAME" at the end
  // of the test confirms.
  EXPECT_EQ(attribute->setTag(u"TWO WORDS"), Kv::eInvalidInput);
  ASSERT_EQ(attribute->setTextString(u"valve"), Kv::eOk);
  ASSERT_EQ(attribute->setPosition(KvGePoint3d(1, 1, 0)), Kv::eOk);
  KvDbObjectId heldId;
  ASSERT_EQ(made->appendAttribute(heldId, attribute), Kv::eOk);
  // The reference is not in a database yet, so the attribute has no id; it is held by pointer
  // until both join.
  EXPECT_TRUE(heldId.isNull());
  // Accepting the same attribute twice would give it two entries in one owner.
  EXPECT_EQ(made->appendAttribute(attribute), Kv::eAlreadyInDb) << "held already";
  EXPECT_TRUE(made->ownsFollowers());

  // A moved copy moves its own attributes, not the original's.
  KvDbEntity* copied = nullptr;
  ASSERT_EQ(made->getTransformedCopy(translation(10, 0, 0), copied), Kv::eOk);
  std::unique_ptr<KvDbEntity> copy(copied);
  Pieces pieces;
  ASSERT_EQ(explodeOnce(*copy, pieces), Kv::eOk);
  // The block itself is empty, so the one piece comes from the attribute: (1, 1, 0) moved by 10
  // along x.
  ASSERT_EQ(pieces.all.size(), 1u);
  expectNear(KvDbText::cast(pieces.all.front().get())->position(), KvGePoint3d(11, 1, 0));

  const KvDbObjectId id = append(database_.modelSpaceId(), made);
  Opened<KvDbBlockReference> reference(id, KvDb::kForWrite);
  ASSERT_EQ(reference->followerIds().size(), 1u);
  // Joining the database also gives the reference the record that closes its list of attributes,
  // without the test having made one.
  EXPECT_FALSE(reference->sequenceEndId().isNull());
  ASSERT_EQ(reference->transformBy(translation(0, 5, 0)), Kv::eOk);

  // A copy of a reference in the database holds copies of the attributes.
  KvDbEntity* residentCopy = nullptr;
  ASSERT_EQ(reference->getTransformedCopy(translation(0, 0, 2), residentCopy), Kv::eOk);
  std::unique_ptr<KvDbEntity> lifted(residentCopy);
  // The copy is outside the database, so its attributes are held by pointer and there are no ids
  // to list. The explosion below shows that they are there.
  EXPECT_TRUE(KvDbBlockReference::cast(lifted.get())->followerIds().empty());
  Pieces texts;
  ASSERT_EQ(explodeOnce(*lifted, texts), Kv::eOk);
  ASSERT_EQ(texts.all.size(), 1u);
  expectNear(KvDbText::cast(texts.all.front().get())->position(), KvGePoint3d(1, 6, 2));

  Opened<KvDbAttribute> joined(reference->followerIds().front(), KvDb::kForRead);
  EXPECT_EQ(utf8(joined->tag()), "NAME");
  // The resident attribute followed the move by 5 along y but not the lift by 2 along z, which
  // went to the copy alone.
  expectNear(joined->position(), KvGePoint3d(1, 6, 0));
}

TEST_F(Blocks, AnAttributeHasOneOwnerAndAFailedJoinLosesNone) {
  const KvDbObjectId block = addBlock(u"TAGGED");
  // On the heap because the database takes it over later; the second reference never joins and can
  // live on the stack.
  auto first = std::make_unique<KvDbBlockReference>(KvGePoint3d(0, 0, 0), block);
  KvDbBlockReference second(KvGePoint3d(0, 0, 0), block);
  auto* early = new KvDbAttribute;
  ASSERT_EQ(early->setTextString(u"early"), Kv::eOk);
  ASSERT_EQ(early->setPosition(KvGePoint3d(1, 1, 0)), Kv::eOk);
  ASSERT_EQ(first->appendAttribute(early), Kv::eOk);
  // A refused attribute stays with its first owner, so the second reference must not delete it
  // when it goes.
  EXPECT_EQ(second.appendAttribute(early), Kv::eAlreadyInDb) << "held by another reference";
  {
    Opened<KvDbBlockTableRecord> model(database_.modelSpaceId(), KvDb::kForWrite);
    EXPECT_EQ(model->appendKvDbEntity(early), Kv::eAlreadyInDb) << "held, so not the drawing's to take";
  }

  // The second attribute fails to join with the reference: it stays held,
  // and the reference still moves, copies and explodes both.
  auto* late = new KvDbAttribute;
  ASSERT_EQ(late->setTextString(u"late"), Kv::eOk);
  ASSERT_EQ(late->setPosition(KvGePoint3d(2, 1, 0)), Kv::eOk);
  ASSERT_EQ(first->appendAttribute(late), Kv::eOk);
  // Arms a single failure for this attribute, so the one held before it still joins normally.
  KvDbFaults::failAttachOnce(late, Kv::eFaultInjected);
  // Given up before the append because the reference ends in the database even though the call
  // reports an error; a smart pointer would delete an object the database owns.
  KvDbBlockReference* joining = first.release();
  KvDbObjectId id;
  {
    Opened<KvDbBlockTableRecord> model(database_.modelSpaceId(), KvDb::kForWrite);
    EXPECT_EQ(model->appendKvDbEntity(id, joining), Kv::eFaultInjected);
  }
  joining->close();
  KvDbFaults::reset();
  Opened<KvDbBlockReference> reference(id, KvDb::kForWrite);
  // One attribute has an id now, the other is still held by pointer. The checks that follow need
  // both kinds to move, copy and explode together and in their original order.
  EXPECT_EQ(reference->followerIds().size(), 1u);
  ASSERT_EQ(reference->transformBy(translation(0, 5, 0)), Kv::eOk);
  std::unique_ptr<KvDbEntity> copy(KvDbEntity::cast(reference->clone()));
  ASSERT_NE(copy, nullptr);
  Pieces texts;
  ASSERT_EQ(explodeOnce(*copy, texts), Kv::eOk);
  ASSERT_EQ(texts.all.size(), 2u);
  expectNear(KvDbText::cast(texts.all[0].get())->position(), KvGePoint3d(1, 6, 0));
  expectNear(KvDbText::cast(texts.all[1].get())->position(), KvGePoint3d(2, 6, 0));
}

// Points of a circle or an arc, moved, lie on what the transformed copy
// is; a circle stays a circle exactly when the transform keeps its plane
// evenly scaled.
TEST_F(Blocks, TransformedCirclesAndArcsCoverTheMovedPoints) {
  struct Case {
    const char* name;
    KvGeMatrix3d transform;
    bool staysCircular;
  };
  const Case cases[] = {
      {"turned and moved", translation(1, 2, 3) * rotation(0.3, KvGeVector3d(0, 1, 1)), true},
      {"mirrored", scaling(1, -1, 1), true},
      {"scaled evenly", scaling(3, 3, 3), true},
      {"stretched", scaling(2, 0.5, 1), false},
      {"stretched across a turn", scaling(1, 3, 1) * rotation(0.5, KvGeVector3d::kZAxis), false},
  };
  // A tilted normal keeps the circle's plane off the coordinate axes, so mistakes in converting
  // between own and world coordinates cannot cancel out.
  const KvGeVector3d normal = KvGeVector3d(0.2, -0.3, 1.0).normal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbArc arc(KvGePoint3d(1, 2, 0.5), 1.5, 0.4, 2.6);
    ASSERT_EQ(arc.setNormal(normal), Kv::eOk);
    KvDbCircle circle(KvGePoint3d(1, 2, 0.5), normal, 1.5);
    // Repeats the centre and radius given to the arc and the circle above; these numbers have to
    // be changed together.
    auto ownPoint = [&](double angle) {
      return toWorld(normal, KvGePoint3d(1, 2, 0.5) + KvGeVector3d(std::cos(angle), std::sin(angle), 0.0) * 1.5);
    };
    for (const KvDbCurve* curve : {static_cast<const KvDbCurve*>(&arc), static_cast<const KvDbCurve*>(&circle)}) {
      SCOPED_TRACE(className(*curve));
      KvDbEntity* made = nullptr;
      ASSERT_EQ(curve->getTransformedCopy(c.transform, made), Kv::eOk);
      std::unique_ptr<KvDbEntity> copy(made);
      const bool isArc = curve == &arc;
      const double from = isArc ? 0.4 : 0.0;
      const double to = isArc ? 2.6 : 2.0 * kPi;
      if (c.staysCircular) {
        ASSERT_EQ(copy->isA(), curve->isA());
      } else {
        ASSERT_NE(KvDbEllipse::cast(copy.get()), nullptr);
      }
      KvGePoint3d start, end;
      for (int step = 0; step <= 4; ++step) {
        // Five evenly spaced samples: 0.4, 0.95, 1.5, 2.05 and 2.6 for the arc. For the circle the
        // first and last are the same point.
        KvGePoint3d expected = ownPoint(from + (to - from) * step / 4.0);
        expected.transformBy(c.transform);
        // The point lies on the copy: on its plane, at its radii.
        if (const auto* ellipse = KvDbEllipse::cast(copy.get())) {
          const KvGeVector3d offset = expected - ellipse->center();
          // Expresses the offset in units of each radius, so that u * u + v * v is 1 on the
          // ellipse. With radii 3 and 1.5, an offset of 3 along the major axis gives u = 1 and v =
          // 0.
          const double u = offset.dotProduct(ellipse->majorAxis().normal()) / ellipse->majorAxis().length();
          const double v = offset.dotProduct(ellipse->minorAxis().normal()) / ellipse->minorAxis().length();
          EXPECT_NEAR(offset.dotProduct(ellipse->normal()), 0.0, 1e-9);
          EXPECT_NEAR(u * u + v * v, 1.0, 1e-9);
          if (step == 0) start = ellipsePoint(*ellipse, ellipse->startAngle());
          if (step == 4) end = ellipsePoint(*ellipse, ellipse->endAngle());
        } else {
          const auto* moved = KvDbCurve::cast(copy.get());
          const KvGePoint3d center = isArc ? toWorld(KvDbArc::cast(moved)->normal(), KvDbArc::cast(moved)->center())
                                           : toWorld(KvDbCircle::cast(moved)->normal(), KvDbCircle::cast(moved)->center());
          const double radius = isArc ? KvDbArc::cast(moved)->radius() : KvDbCircle::cast(moved)->radius();
          EXPECT_NEAR(expected.distanceTo(center), radius, 1e-9);
          if (isArc && (step == 0 || step == 4)) {
            const auto* movedArc = KvDbArc::cast(moved);
            const double angle = step == 0 ? movedArc->startAngle() : movedArc->endAngle();
            KvGePoint3d own = movedArc->center() + KvGeVector3d(std::cos(angle), std::sin(angle), 0.0) * radius;
            (step == 0 ? start : end) = toWorld(movedArc->normal(), own);
          }
        }
        // The samples lying on the curve do not show how far it reaches; the ends do. Start must
        // map to start even when mirrored, so the copy's normal has to keep the direction of
        // travel right.
        if (isArc && step == 0) expectNear(start, expected, 1e-9);
        if (isArc && step == 4) expectNear(end, expected, 1e-9);
      }
      KvDbEntity* inPlace = curve->isA() == KvDbArc::desc() ? static_cast<KvDbEntity*>(new KvDbArc)
                                                             : static_cast<KvDbEntity*>(new KvDbCircle);
      std::unique_ptr<KvDbEntity> target(inPlace);
      // A copy can come back as an ellipse, but transformBy cannot change the type of the object
      // it is called on, so it has to refuse where the copy changes type.
      EXPECT_EQ(target->transformBy(c.transform) == Kv::eCannotScaleNonUniformly, !c.staysCircular);
    }
  }
}

// Angles a file may give, however far from the first turn, make an arc of
// at most one turn whose ends are where the angles point.
TEST(ArcTransform, AnglesFarOutsideTheFirstTurnEndInOneStep) {
  struct Case {
    const char* name;
    double start;
    double end;
    bool endsMeasurable;  // the angle still names a point to compare with
  };
  // Adding one turn at a time until the end passes the start would take over a hundred million
  // rounds for gaps like 1e9, and near 1e300 it would never finish, because a turn is too small
  // there to change the value.
  const Case cases[] = {
      {"a trillion radians on", 1e12, 1e12 + 1.0, true},
      {"end far ahead", 0.5, 1e9, true},
      {"start far behind", -1e300, 0.5, false},
      {"start far ahead", 1e300, 0.5, false},
  };
  // Gives radii of 1.5 along x and 3 along y, so the copy has to be an ellipse and its parameters
  // must be worked out from the arc's angles.
  const KvGeMatrix3d stretch = scaling(1, 2, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KvDbArc arc(KvGePoint3d(1, 2, 0), 1.5, c.start, c.end);
    KvDbEntity* made = nullptr;
    ASSERT_EQ(arc.getTransformedCopy(stretch, made), Kv::eOk);
    std::unique_ptr<KvDbEntity> copy(made);
    const auto* ellipse = KvDbEllipse::cast(copy.get());
    ASSERT_NE(ellipse, nullptr);
    EXPECT_LE(ellipse->endAngle() - ellipse->startAngle(), 2.0 * kPi);
    // Near 1e300 neighbouring doubles lie far more than a turn apart, so just the limit of one
    // turn is checked for those cases.
    if (!c.endsMeasurable) continue;
    for (double angle : {c.start, c.end}) {
      KvGePoint3d expected = KvGePoint3d(1, 2, 0) + KvGeVector3d(std::cos(angle), std::sin(angle), 0.0) * 1.5;
      expected.transformBy(stretch);
      // The exact comparison is sound because the angle is a copy of one of the two values, and
      // start and end differ in every case.
      const double parameter = angle == c.start ? ellipse->startAngle() : ellipse->endAngle();
      // Angles this large keep about four decimals.
      expectNear(ellipsePoint(*ellipse, parameter), expected, 1e-3);
    }
  }
}

}  // namespace
