// Drawing files end to end: the fixtures another program wrote read into a
// database with their handles, owners, orders, layouts and texts; saves in
// each release that the outside reader accepts; saves that fail without
// harming the file they would have replaced; and file errors.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cadhost/cadhost.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_text.h"
#include "support/dxf_audit_support.h"
#include "support/kv_db_test_support.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::audit;
using kvdbtest::Opened;
using kvdbtest::utf8;

struct Release {
  KvDb::KvDbDwgVersion version;
  const char* acadver;
};

constexpr Release kReleases[] = {
    {KvDb::kDwg2000, "AC1015"}, {KvDb::kDwg2004, "AC1018"}, {KvDb::kDwg2007, "AC1021"},
    {KvDb::kDwg2010, "AC1024"}, {KvDb::kDwg2013, "AC1027"}, {KvDb::kDwg2018, "AC1032"},
};

// The texts the fixture script puts in its drawings.
constexpr char16_t kMixedText[] = u"Zuluft \u00d8 250 \u2013 K\u00fcche \u20ac \u7ba1";
constexpr char16_t kCentralEuropeanText[] =
    u"P\u0159\u00edvod vzduchu \u017b\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144";

std::filesystem::path fixture(const char* name) { return std::filesystem::path(NORVANE_DXF_FIXTURES) / name; }

KvString hostPath(const std::filesystem::path& path) { return kvStringFromUtf8(path.string()); }

std::unique_ptr<KvDbDatabase> readDrawing(const std::filesystem::path& path) {
  auto database = std::make_unique<KvDbDatabase>(false);
  const Kv::ErrorStatus status = database->readDwgFile(hostPath(path).text());
  EXPECT_EQ(status, Kv::eOk) << utf8(database->lastFileMessage());
  return database;
}

Kv::ErrorStatus save(KvDbDatabase& database, const std::filesystem::path& path,
                     KvDb::KvDbDwgVersion version = KvDb::kDwgNewest, bool backup = false) {
  return database.saveAs(hostPath(path).text(), backup, version);
}

std::string handleOf(KvDbObjectId id) { return utf8(id.handle().text()); }

std::string recordNameOf(KvDbObjectId id) {
  Opened<KvDbObject> object(id, KvDb::kForRead);
  return object.get() != nullptr ? kvStringToUtf8(object->dxfRecordName()) : "";
}

KvDbObjectIdArray entitiesOf(KvDbObjectId block) {
  Opened<KvDbBlockTableRecord> record(block, KvDb::kForRead);
  return record.get() != nullptr ? record->entityIds() : KvDbObjectIdArray();
}

// "TYPE HANDLE" of each entity, as the audit lists them.
std::vector<std::string> described(const KvDbObjectIdArray& entities) {
  std::vector<std::string> list;
  for (KvDbObjectId id : entities) list.push_back(recordNameOf(id) + " " + handleOf(id));
  return list;
}

std::vector<std::string> described(const Json::Value& entities) {
  std::vector<std::string> list;
  for (const Json::Value& entity : entities)
    list.push_back(entity["type"].asString() + " " + entity["handle"].asString());
  return list;
}

std::vector<KvDbObjectId> tableRecords(KvDbObjectId table) {
  Opened<KvDbSymbolTable> opened(table, KvDb::kForRead);
  return opened.get() != nullptr ? opened->recordIds() : KvDbObjectIdArray();
}

std::string nameOf(KvDbObjectId record) {
  Opened<KvDbSymbolTableRecord> opened(record, KvDb::kForRead);
  KvString name;
  if (opened.get() != nullptr) opened->getName(name);
  return utf8(name);
}

// The values of group 2 after each "0 / BLOCK_RECORD" pair of a file: the
// block table in file order, read from the bytes without the host.
std::vector<std::string> blockRecordNamesInFile(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::string text = testkit::ReadFile(path);
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::vector<std::string> names;
  bool inRecord = false;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string code = lines[i].substr(lines[i].find_first_not_of(' '));
    if (code == "0") inRecord = lines[i + 1] == "BLOCK_RECORD";
    if (inRecord && code == "2") {
      names.push_back(lines[i + 1]);
      inRecord = false;
    }
  }
  return names;
}

struct LayoutFound {
  std::string name;
  int tabOrder;
  KvDbObjectId id;
  KvDbObjectId block;
};

std::vector<LayoutFound> layoutsInTabOrder(KvDbDatabase& database) {
  std::vector<LayoutFound> layouts;
  KvDbDictionary* dictionary = nullptr;
  if (database.getLayoutDictionary(dictionary, KvDb::kForRead) != Kv::eOk) return layouts;
  std::unique_ptr<KvDbDictionaryIterator> entries(dictionary->newIterator());
  for (; !entries->done(); entries->next()) {
    Opened<KvDbLayout> layout(entries->objectId(), KvDb::kForRead);
    if (layout.get() == nullptr) continue;
    KvString name;
    layout->getLayoutName(name);
    layouts.push_back({utf8(name), layout->getTabOrder(), entries->objectId(), layout->getBlockTableRecordId()});
  }
  dictionary->close();
  std::stable_sort(layouts.begin(), layouts.end(),
                   [](const LayoutFound& a, const LayoutFound& b) { return a.tabOrder < b.tabOrder; });
  return layouts;
}

KvString textOfOnlyText(KvDbDatabase& database) {
  for (KvDbObjectId id : entitiesOf(database.modelSpaceId())) {
    Opened<KvDbText> text(id, KvDb::kForRead);
    if (text.get() != nullptr) return text->textString();
  }
  return KvString();
}

TEST(DxfRead, ReadsEachReleaseWithItsText) {
  for (const Release& release : kReleases) {
    const std::string name = std::string("release_") + release.acadver + ".dxf";
    auto database = readDrawing(fixture(name.c_str()));
    EXPECT_EQ(database->originalFileVersion(), release.version) << name;
    EXPECT_EQ(database->filename(), hostPath(fixture(name.c_str()))) << name;
    EXPECT_EQ(described(entitiesOf(database->modelSpaceId())), described(audit(fixture(name.c_str()))["modelspace"]))
        << name;
    EXPECT_EQ(textOfOnlyText(*database).view(), kMixedText) << name;
  }
}

TEST(DxfRead, DecodesTheDrawingsCodePage) {
  auto database = readDrawing(fixture("codepage_1250.dxf"));
  EXPECT_EQ(database->dwgCodePage(), u"ANSI_1250");
  EXPECT_EQ(textOfOnlyText(*database).view(), kCentralEuropeanText);
  EXPECT_TRUE(database->lastFileMessage().isEmpty());
}

TEST(DxfRead, KeepsHandlesOwnersAndFileOrder) {
  auto database = readDrawing(fixture("layouts.dxf"));
  const Json::Value found = audit(fixture("layouts.dxf"));
  const KvDbObjectIdArray entities = entitiesOf(database->modelSpaceId());
  EXPECT_EQ(described(entities), described(found["modelspace"]));
  for (KvDbObjectId id : entities) {
    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    ASSERT_NE(entity.get(), nullptr);
    EXPECT_EQ(entity->ownerId(), database->modelSpaceId()) << handleOf(id);
    EXPECT_EQ(entity->blockId(), database->modelSpaceId()) << handleOf(id);
    // Vertices follow their polyline whatever owner the file wrote for them.
    for (KvDbObjectId follower : entity->followerIds()) {
      Opened<KvDbEntity> vertex(follower, KvDb::kForRead);
      EXPECT_EQ(vertex->ownerId(), id) << handleOf(follower);
    }
  }
  const auto polyline = std::find_if(entities.begin(), entities.end(),
                                     [](KvDbObjectId id) { return id.objectClass() == KvDb3dPolyline::desc(); });
  ASSERT_NE(polyline, entities.end());
  Opened<KvDb3dPolyline> line3d(*polyline, KvDb::kForRead);
  EXPECT_EQ(line3d->vertexIds().size(), found["modelspace"][5]["vertices"].size());
  const auto mesh = std::find_if(entities.begin(), entities.end(),
                                 [](KvDbObjectId id) { return id.objectClass() == KvDbPolyFaceMesh::desc(); });
  ASSERT_NE(mesh, entities.end());
  Opened<KvDbPolyFaceMesh> polyface(*mesh, KvDb::kForRead);
  EXPECT_EQ(polyface->numVertices(), static_cast<int>(found["modelspace"][6]["vertices"].size()));
  EXPECT_EQ(polyface->numFaces(), static_cast<int>(found["modelspace"][6]["faces"].size()));
}

TEST(DxfRead, KeepsTheBlockTableOrderAndTheLayouts) {
  const std::filesystem::path path = fixture("layouts.dxf");
  auto database = readDrawing(path);
  const Json::Value found = audit(path);
  std::vector<std::string> names;
  for (KvDbObjectId record : tableRecords(database->blockTableId())) names.push_back(nameOf(record));
  EXPECT_EQ(names, blockRecordNamesInFile(path));
  ASSERT_GE(names.size(), 3u);

  const std::vector<LayoutFound> layouts = layoutsInTabOrder(*database);
  std::vector<std::string> layoutNames;
  for (const LayoutFound& layout : layouts) layoutNames.push_back(layout.name);
  std::vector<std::string> expected;
  for (const Json::Value& name : found["layouts"]) expected.push_back(name.asString());
  EXPECT_EQ(layoutNames, expected);
  for (const LayoutFound& layout : layouts) {
    Opened<KvDbBlockTableRecord> block(layout.block, KvDb::kForRead);
    ASSERT_NE(block.get(), nullptr) << layout.name;
    EXPECT_TRUE(block->isLayout()) << layout.name;
    EXPECT_EQ(block->getLayoutId(), layout.id) << layout.name;
    if (layout.name == "Model") {
      EXPECT_EQ(layout.block, database->modelSpaceId());
      continue;
    }
    EXPECT_EQ(described(entitiesOf(layout.block)), described(found["paperspace"][layout.name])) << layout.name;
  }
  KvDbBlockTable* table = nullptr;
  ASSERT_EQ(database->getBlockTable(table, KvDb::kForRead), Kv::eOk);
  KvDbObjectId door;
  EXPECT_EQ(table->getIdAt(u"DOOR", door), Kv::eOk);
  table->close();
  Opened<KvDbBlockTableRecord> doorBlock(door, KvDb::kForRead);
  EXPECT_FALSE(doorBlock->isLayout());
  EXPECT_EQ(described(doorBlock->entityIds()).size(), 1u);
  EXPECT_EQ(recordNameOf(doorBlock->entityIds().at(0)), "LINE");
}

TEST(DxfRead, KeepsLayersWithTheirColoursAndLinetypes) {
  auto database = readDrawing(fixture("layouts.dxf"));
  std::vector<std::string> ours;
  for (KvDbObjectId id : tableRecords(database->layerTableId())) {
    Opened<KvDbLayerTableRecord> layer(id, KvDb::kForRead);
    KvString name;
    layer->getName(name);
    ours.push_back(utf8(name) + " " + std::to_string(layer->color().colorIndex()) + " " +
                   nameOf(layer->linetypeObjectId()));
  }
  std::vector<std::string> theirs;
  const Json::Value found = audit(fixture("layouts.dxf"));
  for (const Json::Value& layer : found["layers"]) {
    theirs.push_back(layer["name"].asString() + " " + std::to_string(layer["color"].asInt()) + " " +
                     layer["linetype"].asString());
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_GE(ours.size(), 3u);
}

// A layer whose linetype the drawing does not define would be left out by
// everyone who draws with its linetype; it reads as Continuous instead, and
// is saved so.
TEST(DxfRead, ALayerWithAnUndefinedLinetypeDrawsContinuous) {
  const testkit::TempDir folder;
  const std::filesystem::path drawing = folder.path() / "undefined_linetype.dxf";
  const testkit::ProgramRun made = testkit::RunProgram(
      "/usr/bin/python3",
      {"python3", "-c",
       "import sys, ezdxf\n"
       "doc = ezdxf.new('R2010')\n"
       "doc.layers.add('Pipes', color=3, linetype='NOT_DEFINED')\n"
       "doc.modelspace().add_line((0, 0), (1, 1), dxfattribs={'layer': 'Pipes'})\n"
       "doc.saveas(sys.argv[1])\n",
       drawing.string()});
  ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;

  auto database = readDrawing(drawing);
  std::map<std::string, std::string> linetypeOfLayer;
  for (KvDbObjectId id : tableRecords(database->layerTableId())) {
    linetypeOfLayer[nameOf(id)] = [&] {
      Opened<KvDbLayerTableRecord> layer(id, KvDb::kForRead);
      return nameOf(layer->linetypeObjectId());
    }();
  }
  EXPECT_EQ(linetypeOfLayer["Pipes"], "Continuous");

  const std::filesystem::path saved = folder.path() / "saved.dxf";
  ASSERT_EQ(save(*database, saved), Kv::eOk);
  const Json::Value found = audit(saved);
  bool pipesFound = false;
  for (const Json::Value& layer : found["layers"]) {
    if (layer["name"].asString() != "Pipes") continue;
    pipesFound = true;
    EXPECT_EQ(layer["linetype"].asString(), "Continuous");
  }
  EXPECT_TRUE(pipesFound);
}

// The tabs were swapped after the layouts were made, so neither file order
// nor handles give the tab order.
TEST(DxfRead, ListsLayoutsInTabOrder) {
  auto database = readDrawing(fixture("many_layouts.dxf"));
  std::vector<std::string> inTabOrder;
  for (const LayoutFound& layout : layoutsInTabOrder(*database)) inTabOrder.push_back(layout.name);
  std::vector<std::string> expected;
  const Json::Value found = audit(fixture("many_layouts.dxf"));
  for (const Json::Value& name : found["layouts"]) expected.push_back(name.asString());
  EXPECT_EQ(inTabOrder, expected);
  EXPECT_EQ(inTabOrder, (std::vector<std::string>{"Model", "Layout1", "East", "West", "North", "South"}));
}

TEST(DxfRead, SaveReadSaveGivesTheSameFile) {
  for (const char* name : {"layouts.dxf", "many_layouts.dxf", "codepage_1250.dxf", "release_AC1032.dxf"}) {
    for (KvDb::KvDbDwgVersion version : {KvDb::kDwg2000, KvDb::kDwg2018}) {
      testkit::TempDir folder;
      auto first = readDrawing(fixture(name));
      ASSERT_EQ(save(*first, folder.path() / "first.dxf", version), Kv::eOk) << utf8(first->lastFileMessage());
      auto second = readDrawing(folder.path() / "first.dxf");
      ASSERT_EQ(save(*second, folder.path() / "second.dxf", version), Kv::eOk);
      const std::string firstBytes = testkit::ReadFile(folder.path() / "first.dxf");
      EXPECT_EQ(firstBytes, testkit::ReadFile(folder.path() / "second.dxf")) << name << " " << version;
      EXPECT_EQ(second->originalFileVersion(), version);
    }
  }
}

// The drawing's current colour is read from its header and saved with it.
TEST(DxfRead, TheCurrentColourComesFromTheHeaderAndIsSavedWithIt) {
  testkit::TempDir folder;
  auto database = readDrawing(fixture("release_AC1015.dxf"));
  EXPECT_TRUE(database->cecolor().isByLayer());
  KvCmColor green;
  green.setColorIndex(3);
  database->setCecolor(green);
  ASSERT_EQ(save(*database, folder.path() / "green.dxf", KvDb::kDwg2000), Kv::eOk);
  const std::string saved = testkit::ReadFile(folder.path() / "green.dxf");
  const std::size_t at = saved.find("$CECOLOR");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(saved.find("$CECOLOR", at + 1), std::string::npos) << "written once";
  auto reread = readDrawing(folder.path() / "green.dxf");
  EXPECT_EQ(reread->cecolor().colorMethod(), KvCm::kByPaletteIndex);
  EXPECT_EQ(reread->cecolor().colorIndex(), 3);
}

// An entity with a true colour also carries a palette colour, which writers
// choose differently (by layer, or the nearest index): only the true colour
// is the entity's colour then.
Json::Value withTrueColoursOnly(Json::Value drawing) {
  const auto strip = [](Json::Value& entities) {
    for (Json::Value& entity : entities) {
      if (!entity["true_color"].isNull()) entity.removeMember("color");
    }
  };
  strip(drawing["modelspace"]);
  for (const std::string& layout : drawing["paperspace"].getMemberNames()) strip(drawing["paperspace"][layout]);
  return drawing;
}

// Saved in the release it was read from, the drawing reads elsewhere exactly
// as the original did.
TEST(DxfRead, ASavedDrawingReadsLikeTheOriginal) {
  for (const char* name : {"layouts.dxf", "many_layouts.dxf", "codepage_1250.dxf", "release_AC1018.dxf"}) {
    testkit::TempDir folder;
    auto database = readDrawing(fixture(name));
    ASSERT_EQ(save(*database, folder.path() / "saved.dxf", database->originalFileVersion()), Kv::eOk);
    const Json::Value original = withTrueColoursOnly(audit(fixture(name)));
    const Json::Value saved = withTrueColoursOnly(audit(folder.path() / "saved.dxf"));
    EXPECT_EQ(saved, original) << name << "\n" << saved.toStyledString();
  }
}

TEST(DxfSave, WritesEachReleaseSoThatOthersReadItCleanly) {
  auto fromFile = readDrawing(fixture("layouts.dxf"));
  const Json::Value original = audit(fixture("layouts.dxf"));
  KvDbDatabase fresh;  // the default drawing, built in code
  for (const Release& release : kReleases) {
    for (KvDbDatabase* database : {fromFile.get(), &fresh}) {
      testkit::TempDir folder;
      const std::filesystem::path path = folder.path() / "drawing.dxf";
      ASSERT_EQ(save(*database, path, release.version), Kv::eOk) << utf8(database->lastFileMessage());
      const Json::Value found = audit(path);
      EXPECT_EQ(found["acadver"].asString(), release.acadver);
      EXPECT_TRUE(found["audit_errors"].empty()) << release.acadver << found["audit_errors"].toStyledString();
      EXPECT_TRUE(found["audit_fixes"].empty()) << release.acadver << found["audit_fixes"].toStyledString();
      if (database == &fresh) {
        EXPECT_EQ(found["layouts"].size(), 2u);
        continue;
      }
      EXPECT_EQ(found["layouts"], original["layouts"]) << release.acadver;
      EXPECT_EQ(described(found["modelspace"]), described(original["modelspace"])) << release.acadver;
      EXPECT_EQ(found["layers"], original["layers"]) << release.acadver;
    }
  }
}

// Made by ezdxf, which no one here wrote: entities, modelled (LINE, CIRCLE)
// and not (POINT), and a layer, carrying common groups the host does not
// model. "make PATH" writes the drawing; "show PATH" prints what ezdxf finds
// of those groups in a drawing, as JSON.
constexpr char kCommonGroupsScript[] = R"(import json, sys
import ezdxf

APP = "NORVANE_TEST"
COMMON = ("transparency", "shadow_mode", "color_name", "true_color")


def make(path):
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    line = msp.add_line((0, 0), (1, 1))
    line.transparency = 0.5
    line.set_app_data(APP, [(1, "kept"), (40, 2.5)])
    point = msp.add_point((2, 2))
    point.transparency = 0.25
    point.dxf.shadow_mode = 1
    circle = msp.add_circle((0, 0), 1)
    circle.rgb = (10, 20, 30)
    circle.dxf.color_name = "RAL 9010"
    layer = doc.layers.add("Kept")
    layer.set_app_data(APP, [(1, "on a layer")])
    doc.saveas(path)


def show(path):
    doc = ezdxf.readfile(path)
    found = []
    for entity in list(doc.modelspace()) + [doc.layers.get("Kept")]:
        app = entity.get_app_data(APP) if entity.has_app_data(APP) else None
        found.append({
            "type": entity.dxftype(),
            "handle": entity.dxf.handle,
            **{name: entity.dxf.get(name) for name in COMMON if entity.dxf.is_supported(name)},
            "app": None if app is None else [[tag.code, tag.value] for tag in app],
        })
    print(json.dumps(found))


{"make": make, "show": show}[sys.argv[1]](sys.argv[2])
)";

Json::Value commonGroups(const char* mode, const std::filesystem::path& path) {
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", "-c", kCommonGroupsScript, mode, path.string()});
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  return std::string(mode) == "show" ? kvdbtest::parsedJson(run.out) : Json::Value();
}

// What an object carries for other programs goes back where it was: an
// application's 102 group after the handle, transparency, shadows and the
// colour's name inside the common entity part, for the entities the host
// models and those it does not. Releases that lack a group leave it out.
TEST(DxfSave, KeepsTheCommonGroupsItDoesNotModel) {
  testkit::TempDir folder;
  const std::filesystem::path made = folder.path() / "made.dxf";
  commonGroups("make", made);
  const Json::Value original = commonGroups("show", made);
  ASSERT_EQ(original.size(), 4u) << original;
  ASSERT_FALSE(original[0]["transparency"].isNull()) << "the fixture holds what is kept";
  ASSERT_FALSE(original[0]["app"].isNull());
  ASSERT_FALSE(original[1]["shadow_mode"].isNull());
  ASSERT_FALSE(original[2]["color_name"].isNull());
  ASSERT_FALSE(original[3]["app"].isNull());
  auto database = readDrawing(made);
  for (const Release& release : kReleases) {
    SCOPED_TRACE(release.acadver);
    const std::filesystem::path path = folder.path() / (std::string(release.acadver) + ".dxf");
    ASSERT_EQ(save(*database, path, release.version), Kv::eOk) << utf8(database->lastFileMessage());
    Json::Value expected = original;
    if (release.version < KvDb::kDwg2004) {
      for (Json::Value& entity : expected) {
        for (const char* name : {"transparency", "color_name", "true_color"}) {
          if (entity.isMember(name)) entity[name] = Json::Value();
        }
      }
    }
    EXPECT_EQ(commonGroups("show", path), expected);
    EXPECT_TRUE(audit(path)["audit_errors"].empty());
  }
}

// Before AC1021 text is in the code page with escapes for what it lacks;
// from AC1021 on it is UTF-8.
TEST(DxfSave, EncodesTextForTheRelease) {
  auto database = readDrawing(fixture("release_AC1032.dxf"));
  for (const Release& release : kReleases) {
    testkit::TempDir folder;
    const std::filesystem::path path = folder.path() / "drawing.dxf";
    ASSERT_EQ(save(*database, path, release.version), Kv::eOk);
    const std::string bytes = testkit::ReadFile(path);
    const bool utf8Release = release.version >= KvDb::kDwg2007;
    const std::string expected = utf8Release ? "K\xc3\xbc"
                                               "che \xe2\x82\xac \xe7\xae\xa1"
                                             : "K\xfc"
                                               "che \x80 \\U+7BA1";
    EXPECT_NE(bytes.find(expected), std::string::npos) << release.acadver;
    auto again = readDrawing(path);
    EXPECT_EQ(textOfOnlyText(*again).view(), kMixedText) << release.acadver;
  }
}

// Erased objects are left out, and so is everything they own.
TEST(DxfSave, LeavesOutErasedObjectsAndWhatTheyOwn) {
  auto database = readDrawing(fixture("layouts.dxf"));
  const KvDbObjectIdArray entities = entitiesOf(database->modelSpaceId());
  const KvDbObjectId line = entities.front();
  KvDbObjectId door;
  {
    Opened<KvDbBlockTable> table(database->blockTableId(), KvDb::kForRead);
    ASSERT_EQ(table->getIdAt(u"DOOR", door), Kv::eOk);
  }
  KvDbObjectIdArray doorParts;
  {
    Opened<KvDbBlockTableRecord> block(door, KvDb::kForRead);
    doorParts = block->entityIds();
    doorParts.push_back(block->blockBeginId());
    doorParts.push_back(block->blockEndId());
  }
  for (KvDbObjectId id : {line, door}) {
    Opened<KvDbObject> object(id, KvDb::kForWrite);
    ASSERT_EQ(object->erase(), Kv::eOk);
  }
  testkit::TempDir folder;
  const std::filesystem::path path = folder.path() / "drawing.dxf";
  ASSERT_EQ(save(*database, path, KvDb::kDwg2010), Kv::eOk) << utf8(database->lastFileMessage());
  const std::string bytes = testkit::ReadFile(path);
  const auto handleLine = [](KvDbObjectId id) { return "\r\n  5\r\n" + handleOf(id) + "\r\n"; };
  EXPECT_EQ(bytes.find(handleLine(line)), std::string::npos);
  EXPECT_EQ(bytes.find(handleLine(door)), std::string::npos);
  for (KvDbObjectId part : doorParts) EXPECT_EQ(bytes.find(handleLine(part)), std::string::npos) << handleOf(part);
  EXPECT_NE(bytes.find(handleLine(entities.back())), std::string::npos);
  auto again = readDrawing(path);
  EXPECT_EQ(entitiesOf(again->modelSpaceId()).size(), entities.size() - 1);
  EXPECT_EQ(blockRecordNamesInFile(path).size(), blockRecordNamesInFile(fixture("layouts.dxf")).size() - 1);
}

TEST(DxfSave, RefusesReleasesItDoesNotWrite) {
  KvDbDatabase database;
  testkit::TempDir folder;
  for (int code : {static_cast<int>(KvDb::kDwgUnknown), 24, 21, 35, 0}) {
    const std::filesystem::path path = folder.path() / "drawing.dxf";
    EXPECT_EQ(save(database, path, static_cast<KvDb::KvDbDwgVersion>(code)), Kv::eInvalidDwgVersion) << code;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(utf8(database.lastFileMessage()).find(path.string()), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A save that fails part way leaves the earlier file as it was, and no
// temporary file behind.
TEST(DxfSave, AFailedSaveLeavesTheEarlierFile) {
  struct Failure {
    const char* name;
    void (*arrange)();
    bool limitFileSize;
    Kv::ErrorStatus status;
  } const failures[] = {
      {"an injected fault", [] { KvDbFaults::failNextSave(Kv::eFileWriteError); }, false, Kv::eFileWriteError},
      {"another injected status", [] { KvDbFaults::failNextSave(Kv::eFileSharingViolation); }, false,
       Kv::eFileSharingViolation},
      {"a full disk", [] {}, true, Kv::eFileWriteError},
  };
  for (const Failure& failure : failures) {
    testkit::TempDir folder;
    const std::filesystem::path path = folder.path() / "drawing.dxf";
    auto database = readDrawing(fixture("release_AC1015.dxf"));
    ASSERT_EQ(save(*database, path, KvDb::kDwg2000), Kv::eOk);
    const std::string before = testkit::ReadFile(path);
    auto bigger = readDrawing(fixture("layouts.dxf"));
    failure.arrange();
    Kv::ErrorStatus status;
    {
      std::optional<testkit::ScopedFileSizeLimit> limit;
      if (failure.limitFileSize) {
        limit.emplace(before.size() / 2);
        ASSERT_TRUE(limit->active());
      }
      status = save(*bigger, path, KvDb::kDwg2018, true);
    }
    EXPECT_EQ(status, failure.status) << failure.name;
    EXPECT_EQ(testkit::ReadFile(path), before) << failure.name;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"drawing.dxf"}) << failure.name;
    const std::string message = utf8(bigger->lastFileMessage());
    EXPECT_NE(message.find("cannot save drawing " + path.string()), std::string::npos) << message;
    EXPECT_NE(message.find("writing failed"), std::string::npos) << message;
    // The next save goes through.
    EXPECT_EQ(save(*bigger, path, KvDb::kDwg2018), Kv::eOk) << failure.name;
    EXPECT_NE(testkit::ReadFile(path), before) << failure.name;
  }
}

TEST(DxfSave, KeepsThePreviousFileAsBak) {
  testkit::TempDir folder;
  const std::filesystem::path path = folder.path() / "plan.dxf";
  auto small = readDrawing(fixture("release_AC1015.dxf"));
  auto large = readDrawing(fixture("layouts.dxf"));
  ASSERT_EQ(save(*small, path, KvDb::kDwg2000, true), Kv::eOk);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "plan.bak"));
  const std::string first = testkit::ReadFile(path);
  ASSERT_EQ(save(*large, path, KvDb::kDwg2018, true), Kv::eOk);
  EXPECT_EQ(testkit::ReadFile(folder.path() / "plan.bak"), first);
  const std::string second = testkit::ReadFile(path);
  EXPECT_NE(second, first);
  ASSERT_EQ(save(*small, path, KvDb::kDwg2000, true), Kv::eOk);
  EXPECT_EQ(testkit::ReadFile(folder.path() / "plan.bak"), second);
  // Without backupAndRename the backup stays as it was.
  ASSERT_EQ(save(*large, path, KvDb::kDwg2018, false), Kv::eOk);
  EXPECT_EQ(testkit::ReadFile(folder.path() / "plan.bak"), second);
  EXPECT_EQ(large->filename(), hostPath(path));
}

TEST(DxfSave, NewFilesFollowTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    testkit::ScopedUmask umask(mask);
    testkit::TempDir folder;
    KvDbDatabase database;
    const std::filesystem::path path = folder.path() / "drawing.dxf";
    ASSERT_EQ(save(database, path), Kv::eOk);
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644 & ~mask) << mask;
  }
}

// Saving over a drawing keeps who may read it; group and world write are
// never handed out, whatever the earlier file allowed.
TEST(DxfSave, ADrawingSavedOverAnotherKeepsItsPermissions) {
  struct Case {
    mode_t target;
    mode_t saved;
  } const cases[] = {
      {0600, 0600}, {0640, 0640}, {0400, 0400}, {0755, 0755}, {0666, 0644}, {0662, 0640},
  };
  // A wide umask shows the bits come from the earlier file, not the default.
  testkit::ScopedUmask umask(002);
  for (const Case& c : cases) {
    testkit::TempDir folder;
    const std::filesystem::path path = folder.WriteFile("private.dxf", "old");
    ASSERT_EQ(::chmod(path.c_str(), c.target), 0);
    KvDbDatabase database;
    ASSERT_EQ(save(database, path), Kv::eOk) << std::oct << c.target;
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.saved) << std::oct << c.target;
    EXPECT_NE(testkit::ReadFile(path), "old");
  }
}

// A link at the target is replaced, not written through.
TEST(DxfSave, ReplacesALinkInsteadOfWritingThroughIt) {
  testkit::TempDir folder;
  const std::filesystem::path elsewhere = folder.WriteFile("elsewhere.txt", "keep me");
  const std::filesystem::path path = folder.path() / "drawing.dxf";
  std::filesystem::create_symlink(elsewhere, path);
  KvDbDatabase database;
  ASSERT_EQ(save(database, path), Kv::eOk);
  EXPECT_EQ(testkit::ReadFile(elsewhere), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(DxfRead, ReportsFilesItCannotRead) {
  testkit::TempDir folder;
  const std::filesystem::path missing = folder.path() / "missing.dxf";
  const std::filesystem::path loop = folder.path() / "loop.dxf";
  std::filesystem::create_symlink(loop, loop);
  const testkit::SpecialFiles special(folder.path(), "drawing");
  ASSERT_TRUE(special.ready());
  struct Case {
    std::filesystem::path path;
    Kv::ErrorStatus status;
    std::string reason;
  };
  std::vector<Case> cases = {
      {missing, Kv::eFileNotFound, "no such file"},
      {folder.path() / "missing" / "x.dxf", Kv::eFileNotFound, "no such file"},
      {folder.path(), Kv::eFileAccessErr, "it is a folder, not a regular file"},
      {loop, Kv::eFileAccessErr, "its symbolic links loop"},
  };
  for (const auto& entry : special.entries()) cases.push_back({entry.path, Kv::eFileAccessErr, entry.refusal});
  for (const auto& c : cases) {
    KvDbDatabase database(false);
    EXPECT_EQ(database.readDwgFile(hostPath(c.path).text()), c.status) << c.path;
    EXPECT_EQ(utf8(database.lastFileMessage()), "cannot open drawing " + c.path.string() + ": " + c.reason);
    EXPECT_TRUE(database.blockTableId().isNull());
  }
}

// The user chose the path; what it links to is the drawing they mean.
TEST(DxfRead, FollowsASymbolicLinkTheCallerNamed) {
  testkit::TempDir folder;
  const std::filesystem::path link = folder.path() / "link.dxf";
  std::filesystem::create_symlink(fixture("release_AC1015.dxf"), link);
  KvDbDatabase database(false);
  ASSERT_EQ(database.readDwgFile(hostPath(link).text()), Kv::eOk) << utf8(database.lastFileMessage());
  EXPECT_FALSE(database.modelSpaceId().isNull());
  EXPECT_EQ(database.originalFileVersion(), KvDb::kDwg2000);
}

TEST(DxfRead, NeedsAnEmptyDatabase) {
  KvDbDatabase database;  // holds the default drawing
  const KvDbObjectId modelSpace = database.modelSpaceId();
  EXPECT_EQ(database.readDwgFile(hostPath(fixture("release_AC1015.dxf")).text()), Kv::eInvalidInput);
  EXPECT_EQ(database.modelSpaceId(), modelSpace);
  EXPECT_NE(utf8(database.lastFileMessage()).find("already holds a drawing"), std::string::npos);
}

TEST(DxfRead, ThrowsAnInjectedFaultOnce) {
  KvDbDatabase database(false);
  KvDbFaults::throwOnNextRead();
  const KvString path = hostPath(fixture("release_AC1015.dxf"));
  EXPECT_EQ(kvdbtest::thrownStatus([&] { database.readDwgFile(path.text()); }), Kv::eFaultInjected);
  EXPECT_EQ(database.readDwgFile(path.text()), Kv::eOk);
}

TEST(DxfRead, ReadsAnUnknownCodePageAsWesternAndSaysSo) {
  std::string bytes = testkit::ReadFile(fixture("release_AC1018.dxf"));
  const std::string::size_type at = bytes.find("ANSI_1252");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 9, "ANSI_4242");
  testkit::TempDir folder;
  const std::filesystem::path path = folder.WriteFile("odd.dxf", bytes);
  auto database = readDrawing(path);
  EXPECT_EQ(textOfOnlyText(*database).view(), kMixedText);
  EXPECT_EQ(utf8(database->lastFileMessage()),
            "drawing " + path.string() + ": the code page 'ANSI_4242' is unknown; text was read as ANSI_1252");
}

// A text that looks like groups stays one value whatever code page the
// drawing names: no character of it may become a line end in the file.
// (An EBCDIC page gives U+008E the byte of a line feed.)
TEST(DxfSave, ATextCannotInjectGroupsWhateverTheCodePage) {
  const std::u16string hostile =
      u"a\u008E  0\u008ELINE\u008E  8\u008E0\u0085\u2028 \u007F\r\n  0\nCIRCLE\n^ b";
  const std::string original = testkit::ReadFile(fixture("release_AC1015.dxf"));
  for (const char* codePage : {"ANSI_500", "ANSI_37", "ANSI_1252", "ISO8859-1", "DOS437", "ANSI_932"}) {
    SCOPED_TRACE(codePage);
    std::string bytes = original;
    const std::string::size_type at = bytes.find("ANSI_1252");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 9, codePage);
    testkit::TempDir folder;
    auto database = readDrawing(folder.WriteFile("named.dxf", bytes));
    const KvDbObjectIdArray entities = entitiesOf(database->modelSpaceId());
    for (KvDbObjectId id : entities) {
      Opened<KvDbText> text(id, KvDb::kForWrite);
      if (text.get() == nullptr) continue;
      ASSERT_EQ(text->setTextString(hostile.c_str()), Kv::eOk);
    }
    const std::filesystem::path path = folder.path() / "saved.dxf";
    ASSERT_EQ(save(*database, path, KvDb::kDwg2000), Kv::eOk) << utf8(database->lastFileMessage());
    auto again = readDrawing(path);
    EXPECT_EQ(described(entitiesOf(again->modelSpaceId())), described(entities)) << "no entity more or less";
    EXPECT_EQ(std::u16string(textOfOnlyText(*again).view()), hostile);
  }
}

}  // namespace
