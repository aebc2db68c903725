// The container of binary drawings, read from the fixture drawings and
// their DXF twins: the head and its locators, the header variables, the
// classes and the object map, and each object's common part.
#include "dwg/dwg_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "dxf/dxf_group_reader.h"

namespace {

// Opened as binary so that no byte is changed on the way. A file that cannot be read gives an
// empty string, not an error, and the test then fails when it checks or opens the bytes.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(NORVANE_DXF_FIXTURES) + "/dwg/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Record type by handle, for every record of a DXF file that has one.
std::map<std::uint64_t, std::string> dxfHandles(const std::string& bytes) {
  // A type waits here from its group 0 until the first handle, and is then cleared, so a later
  // group 5 in the same record cannot replace it. Dimension styles carry their handle in group 105
  // instead of 5.
  std::map<std::uint64_t, std::string> handles;
  DxfGroupReader reader(bytes);
  std::string type;
  for (DxfGroup group; reader.next(group);) {
    if (group.code == 0) type = std::string(group.value);
    if ((group.code == 5 || group.code == 105) && !type.empty()) {
      // DXF writes handles in hexadecimal: "1F" becomes 31, the form in which the object map has
      // its keys.
      handles[std::stoull(std::string(group.value), nullptr, 16)] = type;
      type.clear();
    }
  }
  return handles;
}

// One binary drawing, the DXF file with the same content, and the release that opening it must
// report.
struct Drawing {
  const char* file;
  const char* twin;
  DwgRelease release;
};
// The basic, curves and layouts drawings come in both releases and share one twin each; the others
// are there for the 2000 release alone.
const Drawing kDrawings[] = {
    {"basic.r2000.dwg", "basic.dxf", DwgRelease::kR2000},     {"basic.r14.dwg", "basic.dxf", DwgRelease::kR14},
    {"blocks.r2000.dwg", "blocks.dxf", DwgRelease::kR2000},   {"curves.r2000.dwg", "curves.dxf", DwgRelease::kR2000},
    {"curves.r14.dwg", "curves.dxf", DwgRelease::kR14},       {"layouts.r2000.dwg", "layouts.dxf", DwgRelease::kR2000},
    {"layouts.r14.dwg", "layouts.dxf", DwgRelease::kR14},     {"polylines.r2000.dwg", "polylines.dxf", DwgRelease::kR2000},
    {"text.r2000.dwg", "text.dxf", DwgRelease::kR2000},
};

TEST(DwgFile, OpensEveryFixtureWithItsChecksAndEveryObjectsCommonPart) {
  for (const Drawing& drawing : kDrawings) {
    SCOPED_TRACE(drawing.file);
    const std::string bytes = fixture(drawing.file);
    ASSERT_FALSE(bytes.empty());
    DwgFile file;
    std::string message;
    // A drawing that does not open ends the whole test, as nothing after this would have meaning.
    // The checks on single objects below only record a failure and go on, so one run shows every
    // bad record.
    ASSERT_EQ(file.open(bytes, message), Kv::eOk) << message;
    EXPECT_EQ(file.release(), drawing.release);
    EXPECT_EQ(file.codePage(), 30);  // ANSI_1252
    EXPECT_TRUE(file.headerComplete()) << file.notes();
    // A lower bound only: it catches a map cut short or read as empty without tying the test to
    // each fixture's exact count.
    EXPECT_GE(file.objectMap().size(), 20u);
    // The older releases lay out some entities' common part otherwise;
    // their records are checked where the object decoders read them.
    if (drawing.release != DwgRelease::kR2000) continue;
    for (const auto& [handle, offset] : file.objectMap()) {
      DwgObjectRecord record;
      std::string reason;
      EXPECT_TRUE(file.readObject(handle, record, reason)) << reason;
      // The handle is stored in the record as well as in the map, so a wrong offset that happens
      // to land on another readable record still shows up here.
      EXPECT_EQ(record.handle, handle);
    }
  }
}

// The header's references lead to objects of the kinds they name, which a
// section read with the variables out of step would not give.
TEST(DwgFile, HeaderVariablesNameTheTablesAndBlocksOfTheDrawing) {
  for (const Drawing& drawing : kDrawings) {
    SCOPED_TRACE(drawing.file);
    const std::string bytes = fixture(drawing.file);
    DwgFile file;
    std::string message;
    ASSERT_EQ(file.open(bytes, message), Kv::eOk) << message;
    const DwgHeaderVariables& h = file.header();
    struct Reference {
      const char* name;
      std::uint64_t handle;
      int type;
    };
    // Each number is the fixed object type of the format: 49 is a block's record, 51 a layer, 57 a
    // linetype and 42 a dictionary, and the even numbers from 48 are the controls that own the
    // tables.
    const Reference references[] = {
        {"block control", h.blockControl, 48},    {"layer control", h.layerControl, 50},
        {"style control", h.styleControl, 52},    {"linetype control", h.linetypeControl, 56},
        {"view control", h.viewControl, 60},      {"ucs control", h.ucsControl, 62},
        {"vport control", h.vportControl, 64},    {"appid control", h.appidControl, 66},
        {"dimstyle control", h.dimstyleControl, 68}, {"named objects", h.namedObjects, 42},
        {"model space", h.modelSpaceBlock, 49},   {"paper space", h.paperSpaceBlock, 49},
        {"continuous", h.continuousLinetype, 57}, {"current layer", h.currentLayer, 51},
    };
    for (const Reference& reference : references) {
      SCOPED_TRACE(reference.name);
      DwgObjectRecord record;
      std::string reason;
      // The type is compared only if the object was read; otherwise it would be checked on a
      // record that was never filled.
      ASSERT_TRUE(file.readObject(reference.handle, record, reason)) << reason;
      EXPECT_EQ(record.type, reference.type);
    }
    // The seed is the next free handle, so it must lie above the highest one in use, not merely
    // equal it. The map is sorted, so its last key is that highest handle.
    EXPECT_GT(h.handleSeed, file.objectMap().rbegin()->first);
  }
}

TEST(DwgFile, ExtentsAndUnitsMatchTheDxfTwin) {
  const std::string bytes = fixture("basic.r2000.dwg");
  DwgFile file;
  std::string message;
  ASSERT_EQ(file.open(bytes, message), Kv::eOk) << message;
  const std::string twin = fixture("basic.dxf");
  DxfGroupReader reader(twin);
  // Values by variable name and group code: $EXTMIN followed by groups 10 and 20 fills
  // variables["$EXTMIN"][10] with x and [20] with y.
  std::map<std::string, std::map<int, double>> variables;
  std::string name;
  // Stops at the first ENDSEC, so only the first section is read and no entity's coordinates can
  // end up under a variable's name.
  for (DxfGroup group; reader.next(group) && !(group.code == 0 && group.value == "ENDSEC");) {
    // Group 9 names a variable, and the values after it belong to that name until the next group
    // 9. Codes below 10 hold text or handles, on which std::stod could throw, so they are passed
    // over.
    if (group.code == 9) name = std::string(group.value);
    else if (!name.empty() && group.code >= 10 && group.code <= 70) variables[name][group.code] = std::stod(std::string(group.value));
  }
  const DwgHeaderVariables& h = file.header();
  // A variable that the twin lacks reads as 0 here, because operator[] creates the missing entry.
  EXPECT_DOUBLE_EQ(h.extMin.x, variables["$EXTMIN"][10]);
  EXPECT_DOUBLE_EQ(h.extMin.y, variables["$EXTMIN"][20]);
  EXPECT_DOUBLE_EQ(h.extMax.x, variables["$EXTMAX"][10]);
  EXPECT_DOUBLE_EQ(h.extMax.y, variables["$EXTMAX"][20]);
  EXPECT_DOUBLE_EQ(h.limMax.x, variables["$LIMMAX"][10]);
  EXPECT_DOUBLE_EQ(h.limMax.y, variables["$LIMMAX"][20]);
  EXPECT_EQ(h.insUnits, static_cast<int>(variables["$INSUNITS"][70]));
}

TEST(DwgFile, ObjectMapHoldsTheEntitiesOfTheDxfTwinUnderTheirHandles) {
  const std::string bytes = fixture("basic.r2000.dwg");
  DwgFile file;
  std::string message;
  ASSERT_EQ(file.open(bytes, message), Kv::eOk) << message;
  // The names are those of the DXF records, the numbers the object types of the binary form; a
  // LINE must be found as type 19.
  const std::map<std::string, int> entityTypes = {{"LINE", 19}, {"CIRCLE", 18}, {"ARC", 17}, {"POINT", 27}};
  std::map<std::string, int> found;
  for (const auto& [handle, type] : dxfHandles(fixture("basic.dxf"))) {
    const auto kind = entityTypes.find(type);
    // Tables, blocks and other kinds of entity are passed over, since only these four kinds are
    // compared.
    if (kind == entityTypes.end()) continue;
    SCOPED_TRACE(type + " " + std::to_string(handle));
    DwgObjectRecord record;
    std::string reason;
    ASSERT_TRUE(file.readObject(handle, record, reason)) << reason;
    EXPECT_EQ(record.type, kind->second);
    EXPECT_TRUE(record.isEntity);
    EXPECT_EQ(record.owner, 0u);  // in model space without an owner reference
    ++found[type];
  }
  // Comparing the whole map also catches a kind that never turned up: it would have no entry,
  // where a check inside the loop would simply not run.
  EXPECT_EQ(found, (std::map<std::string, int>{{"ARC", 10}, {"CIRCLE", 10}, {"LINE", 10}, {"POINT", 10}}));
}

TEST(DwgFile, ClassesCarryTheirNamesAndKinds) {
  const std::string bytes = fixture("basic.r2000.dwg");
  DwgFile file;
  std::string message;
  ASSERT_EQ(file.open(bytes, message), Kv::eOk) << message;
  ASSERT_FALSE(file.classes().empty());
  // Types below 500 are built into the format; the drawing's own classes are numbered from there
  // on.
  EXPECT_EQ(file.classes().front().number, 500);
  for (const DwgClass& c : file.classes()) {
    SCOPED_TRACE(c.recordName);
    EXPECT_FALSE(c.recordName.empty());
    EXPECT_FALSE(c.cppName.empty());
    EXPECT_TRUE(c.itemClassId == 0x1F2 || c.itemClassId == 0x1F3);
  }
  // Looked up by record name, since the number a class gets can differ from drawing to drawing.
  // The pointer stays null if there is none, and the assertion below stops the test before it is
  // followed.
  const DwgClass* layout = nullptr;
  for (const DwgClass& c : file.classes()) {
    if (c.recordName == "LAYOUT") layout = &c;
  }
  ASSERT_NE(layout, nullptr);
  EXPECT_FALSE(layout->isEntity());
}

}  // namespace
