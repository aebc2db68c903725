// 3D solids in drawing files end to end: the solids ezdxf writes in each
// form are read with their data as ezdxf holds it; saved, they keep their
// data, which ezdxf reads back, and the data-storage section is the one
// ezdxf writes; records that name no solid, and damaged data, are reported
// in the file message while the rest of the drawing is read.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cadhost/cadhost.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_transaction.h"
#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_save_file.h"
#include "support/dxf_audit_support.h"
#include "support/kv_db_test_support.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::Opened;
using kvdbtest::utf8;
using Form = KvDbModelerEntity::DataForm;

KvString hostPath(const std::filesystem::path& path) { return kvStringFromUtf8(path.string()); }

// Runs the drawing script; answers its JSON for "show".
Json::Value solidDrawings(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", NORVANE_SOLID_DRAWINGS};
  argv.insert(argv.end(), args.begin(), args.end());
  const testkit::ProgramRun run = testkit::RunProgram("/usr/bin/python3", argv);
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  return args.front() == "show" ? kvdbtest::parsedJson(run.out) : Json::Value();
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What the host holds of a solid or a body.
struct HeldSolid {
  std::string type;
  std::string handle;
  Form form = Form::kText;
  std::vector<std::uint8_t> data;
  bool hasBody = false;
  double volume = -1.0;  // of the body; -1 without one, or when it has none
};

double volumeOf(const KvModeler::ENTITY* body) {
  double volume = -1.0;
  if (body != nullptr && !KvModeler::Analyze::volume(body, volume, 0.0)) volume = -1.0;
  return volume;
}

// The unit cube and the prism over a pentagon of radius 1, 2 high, that
// the drawing script makes. ezdxf keeps the pentagon's corners to fewer
// digits than a double has, so the prism's volume holds to some 1e-6.
const double kCubeVolume = 1.0;
const double kPrismVolume = 5.0 * std::sin(2.0 * std::numbers::pi / 5.0);
constexpr double kPrismTolerance = 1e-5;

struct HeldDrawing {
  Kv::ErrorStatus status = Kv::eOk;
  std::string message;
  std::vector<HeldSolid> solids;
  int lines = 0;
};

HeldDrawing readHeld(const std::filesystem::path& path) {
  HeldDrawing held;
  KvDbDatabase database(false);
  held.status = database.readDwgFile(hostPath(path).text());
  held.message = utf8(database.lastFileMessage());
  if (held.status != Kv::eOk) return held;
  Opened<KvDbBlockTableRecord> space(database.modelSpaceId(), KvDb::kForRead);
  for (KvDbObjectId id : space->entityIds()) {
    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    if (KvDbLine::cast(entity.get()) != nullptr) ++held.lines;
    const auto* solid = dynamic_cast<const KvDbModelerEntity*>(entity.get());
    if (solid == nullptr) continue;
    held.solids.push_back({kvStringToUtf8(solid->dxfRecordName()), utf8(id.handle().text()), solid->modelerDataForm(),
                           solid->modelerData(), solid->body() != nullptr, volumeOf(solid->body())});
  }
  return held;
}

Kv::ErrorStatus readAndSave(const std::filesystem::path& from, const std::filesystem::path& to,
                            KvDb::KvDbDwgVersion version) {
  KvDbDatabase database(false);
  const Kv::ErrorStatus read = database.readDwgFile(hostPath(from).text());
  if (read != Kv::eOk) return read;
  return database.saveAs(hostPath(to).text(), false, version);
}

// The groups of a section of an ASCII drawing, as "code value" lines.
std::vector<std::string> sectionGroups(const std::string& text, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<std::string> groups;
  bool inside = false;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const int code = std::stoi(lines[i]);
    const std::string& value = lines[i + 1];
    if (!inside) {
      inside = code == 2 && value == name && i >= 2 && lines[i - 1] == "SECTION";
      continue;
    }
    if (code == 0 && value == "ENDSEC") break;
    groups.push_back(std::to_string(code) + ' ' + value);
  }
  return groups;
}

struct ReleaseCase {
  const char* name;
  const char* ezdxfRelease;
  KvDb::KvDbDwgVersion version;
  Form form;
  bool binaryFile = false;  // the drawing itself saved as binary DXF
};

constexpr ReleaseCase kMadeReleases[] = {
    {.name = "R2000", .ezdxfRelease = "R2000", .version = KvDb::kDwg2000, .form = Form::kText},
    {.name = "R2010", .ezdxfRelease = "R2010", .version = KvDb::kDwg2010, .form = Form::kText},
    {.name = "R2018", .ezdxfRelease = "R2018", .version = KvDb::kDwg2018, .form = Form::kBinary},
    {.name = "R2018BinaryFile",
     .ezdxfRelease = "R2018",
     .version = KvDb::kDwg2018,
     .form = Form::kBinary,
     .binaryFile = true},
};

// The script's arguments that make the drawing of a case.
std::vector<std::string> makeArgs(const ReleaseCase& release, const std::filesystem::path& path, bool damaged = false) {
  std::vector<std::string> args = {"make", release.ezdxfRelease, path.string()};
  if (damaged) args.push_back("damaged");
  if (release.binaryFile) args.push_back("binary");
  return args;
}

class SolidDrawings : public ::testing::TestWithParam<ReleaseCase> {};

INSTANTIATE_TEST_SUITE_P(Releases, SolidDrawings, ::testing::ValuesIn(kMadeReleases),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(SolidDrawings, AreReadWithTheDataEzdxfHoldsForEachSolid) {
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  solidDrawings(makeArgs(GetParam(), made));
  const Json::Value found = solidDrawings({"show", made.string()})["solids"];

  const HeldDrawing held = readHeld(made);
  ASSERT_EQ(held.status, Kv::eOk) << held.message;
  EXPECT_EQ(held.message, "");
  EXPECT_EQ(held.lines, 2);
  ASSERT_EQ(held.solids.size(), found.size());
  for (Json::ArrayIndex i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(held.solids[i].handle);
    EXPECT_EQ(held.solids[i].handle, found[i]["handle"].asString());
    EXPECT_EQ(held.solids[i].form, GetParam().form);
    EXPECT_EQ(held.solids[i].data, fromHex(found[i]["data"].asString()));
  }
  ASSERT_EQ(held.solids.size(), 3u);
  EXPECT_NEAR(held.solids[0].volume, kCubeVolume, 1e-9);
  EXPECT_NEAR(held.solids[1].volume, kPrismVolume, kPrismTolerance);
  EXPECT_EQ(held.solids[2].type, "BODY");
  EXPECT_NEAR(held.solids[2].volume, kCubeVolume, 1e-9);
}

// The corner counts of ezdxf's mesh faces, in order, so that the same
// faces in another order compare equal.
Json::Value sortedFaces(const Json::Value& solid) {
  std::vector<int> corners;
  for (const Json::Value& mesh : solid["meshes"]) {
    for (const Json::Value& face : mesh) corners.push_back(face.asInt());
  }
  std::sort(corners.begin(), corners.end());
  Json::Value sorted(Json::arrayValue);
  for (int count : corners) sorted.append(count);
  return sorted;
}

struct SavedRelease {
  KvDb::KvDbDwgVersion version;
  const char* acadver;
};

constexpr SavedRelease kSavedReleases[] = {
    {KvDb::kDwg2000, "AC1015"}, {KvDb::kDwg2004, "AC1018"}, {KvDb::kDwg2007, "AC1021"},
    {KvDb::kDwg2010, "AC1024"}, {KvDb::kDwg2013, "AC1027"}, {KvDb::kDwg2018, "AC1032"},
};

TEST_P(SolidDrawings, SavedInEveryReleaseKeepTheirBodiesAndEzdxfReadsThem) {
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  solidDrawings(makeArgs(GetParam(), made));
  const HeldDrawing first = readHeld(made);
  const Json::Value before = solidDrawings({"show", made.string()})["solids"];
  ASSERT_EQ(first.solids.size(), 3u) << first.message;
  for (const SavedRelease& release : kSavedReleases) {
    SCOPED_TRACE(release.acadver);
    const std::filesystem::path saved = folder.path() / (std::string(release.acadver) + ".dxf");
    ASSERT_EQ(readAndSave(made, saved, release.version), Kv::eOk);
    const HeldDrawing again = readHeld(saved);
    ASSERT_EQ(again.solids.size(), first.solids.size()) << again.message;
    for (std::size_t i = 0; i < first.solids.size(); ++i) {
      EXPECT_EQ(again.solids[i].form, KvModeler::SaveFile::formForRelease(release.acadver));
      EXPECT_NEAR(again.solids[i].volume, first.solids[i].volume, 1e-9);
    }
    const Json::Value judged = kvdbtest::audit(saved);
    EXPECT_TRUE(judged["audit_errors"].empty()) << judged["audit_errors"];
    const Json::Value after = solidDrawings({"show", saved.string()})["solids"];
    ASSERT_EQ(after.size(), before.size());
    for (Json::ArrayIndex i = 0; i < before.size(); ++i) {
      EXPECT_EQ(sortedFaces(after[i]), sortedFaces(before[i])) << after[i]["error"].asString();
    }
  }
}

TEST_P(SolidDrawings, DamagedDataLeavesOnlyItsSolidWithoutABodyAndIsWrittenBackAsRead) {
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  const std::filesystem::path saved = folder.path() / "saved.dxf";
  solidDrawings(makeArgs(GetParam(), made, true));

  const HeldDrawing held = readHeld(made);
  ASSERT_EQ(held.status, Kv::eOk) << held.message;
  EXPECT_EQ(held.lines, 2);
  ASSERT_EQ(held.solids.size(), 5u);
  EXPECT_TRUE(held.solids[0].hasBody);
  EXPECT_TRUE(held.solids[1].hasBody);
  EXPECT_TRUE(held.solids[4].hasBody);
  for (const HeldSolid& damaged : {held.solids[2], held.solids[3]}) {
    SCOPED_TRACE(damaged.handle);
    EXPECT_FALSE(damaged.hasBody);
    EXPECT_FALSE(damaged.data.empty());
    EXPECT_NE(held.message.find("the 3DSOLID with handle " + damaged.handle + " has modeller data that gives no body"),
              std::string::npos)
        << held.message;
  }

  ASSERT_EQ(readAndSave(made, saved, GetParam().version), Kv::eOk);
  const HeldDrawing again = readHeld(saved);
  ASSERT_EQ(again.solids.size(), held.solids.size());
  for (std::size_t i = 0; i < held.solids.size(); ++i) EXPECT_EQ(again.solids[i].data, held.solids[i].data);
}

TEST_P(SolidDrawings, SavedInTheirReleaseWithoutAnEditKeepTheDataByteForByte) {
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  const std::filesystem::path saved = folder.path() / "saved.dxf";
  solidDrawings(makeArgs(GetParam(), made));
  ASSERT_EQ(readAndSave(made, saved, GetParam().version), Kv::eOk);

  const Json::Value before = solidDrawings({"show", made.string()})["solids"];
  const Json::Value after = solidDrawings({"show", saved.string()})["solids"];
  ASSERT_EQ(after.size(), before.size());
  for (Json::ArrayIndex i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i]["handle"].asString());
    EXPECT_EQ(after[i]["data"], before[i]["data"]);
    EXPECT_EQ(after[i]["meshes"], before[i]["meshes"]) << after[i]["error"].asString();
  }
  const HeldDrawing first = readHeld(made);
  const HeldDrawing again = readHeld(saved);
  ASSERT_EQ(again.solids.size(), first.solids.size()) << again.message;
  for (std::size_t i = 0; i < first.solids.size(); ++i) {
    EXPECT_EQ(again.solids[i].form, first.solids[i].form);
    EXPECT_EQ(again.solids[i].data, first.solids[i].data);
  }
}

// The 3D solids of the drawing's model space, in file order.
std::vector<KvDbObjectId> modelSpaceSolids(KvDbDatabase& database) {
  std::vector<KvDbObjectId> solids;
  Opened<KvDbBlockTableRecord> space(database.modelSpaceId(), KvDb::kForRead);
  for (KvDbObjectId id : space->entityIds()) {
    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    if (KvDb3dSolid::cast(entity.get()) != nullptr) solids.push_back(id);
  }
  return solids;
}

// Once a solid's body is replaced, a save writes the new body, not the
// data read, whichever form the release keeps.
TEST(SolidEdits, AReplacedBodyIsSavedInsteadOfTheDataRead) {
  for (const SavedRelease& release : {kSavedReleases[3], kSavedReleases[5]}) {
    SCOPED_TRACE(release.acadver);
    const testkit::TempDir folder;
    const std::filesystem::path made = folder.path() / "made.dxf";
    const std::filesystem::path saved = folder.path() / "saved.dxf";
    solidDrawings({"make", "R2010", made.string()});
    KvDbDatabase database(false);
    ASSERT_EQ(database.readDwgFile(hostPath(made).text()), Kv::eOk);
    const std::vector<KvDbObjectId> solids = modelSpaceSolids(database);
    ASSERT_EQ(solids.size(), 2u);
    {
      // The cube takes a body of the prism's shape.
      Opened<KvDb3dSolid> prism(solids[1], KvDb::kForRead);
      Opened<KvDb3dSolid> cube(solids[0], KvDb::kForWrite);
      ASSERT_EQ(cube->setBody(KvModeler::SaveFile::readBody(prism->modelerData()).body.release()), Kv::eOk);
    }
    ASSERT_EQ(database.saveAs(hostPath(saved).text(), false, release.version), Kv::eOk)
        << utf8(database.lastFileMessage());
    const HeldDrawing again = readHeld(saved);
    ASSERT_EQ(again.solids.size(), 3u) << again.message;
    EXPECT_NEAR(again.solids[0].volume, again.solids[1].volume, 1e-9);
    EXPECT_NEAR(again.solids[0].volume, kPrismVolume, kPrismTolerance);
  }
}

// A copy, and the state a transaction's abort brings back, hold bodies of
// their own with the same shape: from the data while the body is the one
// read, else from the body itself.
TEST(SolidCopies, HoldABodyOfTheirOwn) {
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  solidDrawings({"make", "R2010", made.string()});
  KvDbDatabase database(false);
  ASSERT_EQ(database.readDwgFile(hostPath(made).text()), Kv::eOk);
  const std::vector<KvDbObjectId> solids = modelSpaceSolids(database);
  ASSERT_FALSE(solids.empty());
  const KvDbObjectId solidId = solids.front();

  Opened<KvDb3dSolid> solid(solidId, KvDb::kForWrite);
  std::unique_ptr<KvDb3dSolid> copy(KvDb3dSolid::cast(solid->clone()));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->body(), nullptr);
  EXPECT_NE(copy->body(), solid->body());
  EXPECT_NEAR(volumeOf(copy->body()), kCubeVolume, 1e-9);
  EXPECT_EQ(copy->modelerData(), solid->modelerData());

  // A body set after the read is carried as itself, not as the data read.
  ASSERT_EQ(solid->setBody(KvModeler::SaveFile::readBody(copy->modelerData()).body.release()), Kv::eOk);
  std::unique_ptr<KvDb3dSolid> second(KvDb3dSolid::cast(solid->clone()));
  ASSERT_NE(second->body(), nullptr);
  EXPECT_NE(second->body(), solid->body());
  EXPECT_NEAR(volumeOf(second->body()), kCubeVolume, 1e-9);
}

TEST(SolidCopies, AnAbortedTransactionBringsTheBodyBack) {
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  solidDrawings({"make", "R2010", made.string()});
  KvDbDatabase database(false);
  ASSERT_EQ(database.readDwgFile(hostPath(made).text()), Kv::eOk);
  const std::vector<KvDbObjectId> solids = modelSpaceSolids(database);
  ASSERT_FALSE(solids.empty());
  const KvDbObjectId solidId = solids.back();  // the prism
  KvDbTransactionManager& transactions = *database.transactionManager();
  ASSERT_NE(transactions.startTransaction(), nullptr);
  KvDbObject* object = nullptr;
  ASSERT_EQ(transactions.getObject(object, solidId, KvDb::kForWrite), Kv::eOk);
  auto* solid = KvDb3dSolid::cast(object);
  ASSERT_EQ(solid->setBody(nullptr), Kv::eOk);
  EXPECT_EQ(transactions.abortTransaction(), Kv::eOk);

  Opened<KvDb3dSolid> restored(solidId, KvDb::kForRead);
  EXPECT_NEAR(volumeOf(restored->body()), kPrismVolume, kPrismTolerance);
}

// With the handles kept, the section the host writes is group for group
// the one ezdxf wrote, schema part included.
TEST(SolidDataStorage, IsWrittenAsEzdxfWritesIt) {
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  const std::filesystem::path saved = folder.path() / "saved.dxf";
  solidDrawings({"make", "R2018", made.string()});
  ASSERT_EQ(readAndSave(made, saved, KvDb::kDwg2018), Kv::eOk);

  const std::vector<std::string> theirs = sectionGroups(fileText(made), "ACDSDATA");
  const std::vector<std::string> ours = sectionGroups(fileText(saved), "ACDSDATA");
  ASSERT_GT(theirs.size(), 100u);
  EXPECT_EQ(ours, theirs);
  // After the objects, last before the end of the file.
  const std::string text = fileText(saved);
  EXPECT_LT(text.find("OBJECTS"), text.find("ACDSDATA"));
}

// Edits the first line that is exactly `from` after a line that is exactly
// `code`, past the first line `after` when one is given.
bool replaceGroupValue(std::string& text, const std::string& code, const std::string& from, const std::string& to,
                       const std::string& after = {}) {
  const std::string needle = "\n" + code + "\n" + from + "\n";
  const std::size_t start = after.empty() ? 0 : text.find("\n" + after + "\n");
  if (start == std::string::npos) return false;
  const std::size_t at = text.find(needle, start);
  if (at == std::string::npos) return false;
  text.replace(at, needle.size(), "\n" + code + "\n" + to + "\n");
  return true;
}

struct StorageFaultCase {
  const char* name;
  const char* code;  // the group edited, as the file writes its code
  const char* from;
  const char* to;
  const char* reported;        // a part of the file message
  std::size_t solidsWithData;  // of the three
  const char* after = "";      // the edit is made past this line
};

TEST(SolidDataStorage, RecordsThatDoNotFitTheirSolidAreReportedAndTheDrawingRead) {
  const StorageFaultCase cases[] = {
      {.name = "a record naming no object",
       .code = "320",
       .from = "31",
       .to = "FFFF",
       .reported = "handle FFFF names no solid, region, body or surface",
       .solidsWithData = 2},
      {.name = "a record naming a line",
       .code = "320",
       .from = "31",
       .to = "2F",
       .reported = "handle 2F names no solid",
       .solidsWithData = 2},
      {.name = "a size larger than the bytes",
       .code = " 94",
       .from = "5490",
       .to = "6000",
       .reported = "handle 30 declares 6000 bytes but holds 5490",
       .solidsWithData = 3},
      {.name = "a record of data of another kind",
       .code = "  2",
       .from = "ASM_Data",
       .to = "Preview_Data",
       .reported = "holds no modeller data",
       .solidsWithData = 2,
       .after = "  0\nACDSRECORD"},
  };
  const testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  solidDrawings({"make", "R2018", made.string()});
  const std::string original = fileText(made);
  for (const StorageFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = original;
    ASSERT_TRUE(replaceGroupValue(text, c.code, c.from, c.to, c.after));
    const std::filesystem::path edited = folder.path() / "edited.dxf";
    writeText(edited, text);
    const HeldDrawing held = readHeld(edited);
    ASSERT_EQ(held.status, Kv::eOk) << held.message;
    EXPECT_NE(held.message.find(c.reported), std::string::npos) << held.message;
    EXPECT_EQ(held.lines, 2);
    ASSERT_EQ(held.solids.size(), 3u);
    std::size_t withData = 0;
    for (const HeldSolid& solid : held.solids) withData += solid.data.empty() ? 0 : 1;
    EXPECT_EQ(withData, c.solidsWithData);
  }
}

}  // namespace
