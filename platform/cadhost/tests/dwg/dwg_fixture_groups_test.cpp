// The object decoders against the oracle: each fixture drawing's objects of
// the kinds decoded give the groups its DXF twin holds for the same handle
// (values within 1e-9), apart from the few groups a binary drawing of these
// releases cannot hold, named below with the reason.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dwg/dwg_file.h"
#include "dwg/dwg_objects.h"
#include "dwg/dwg_fixture_files.h"
#include "dwg/dwg_record_support.h"
#include "dxf/dxf_group_reader.h"

namespace {

using Record = std::vector<DxfOwnedGroup>;

// The twin's records by handle (a TABLE's handle is its 5 group too, a
// DIMSTYLE's its 105 group).
std::map<std::uint64_t, Record> twinRecords(const std::string& bytes) {
  std::map<std::uint64_t, Record> records;
  DxfGroupReader reader(bytes);
  Record record;
  auto keep = [&] {
    for (const DxfOwnedGroup& group : record) {
      if (group.code == (record[0].value == "DIMSTYLE" ? 105 : 5)) {
        records[std::stoull(group.value, nullptr, 16)] = record;
      }
    }
  };
  for (DxfGroup group; reader.next(group);) {
    if (group.code == 0) {
      keep();
      record.clear();
    }
    record.push_back(DxfOwnedGroup{group.code, std::string(group.value)});
  }
  keep();
  return records;
}

// Groups a binary drawing of these releases does not hold, or holds
// otherwise, by the record's type; some only before 2000.
struct Unheld {
  const char* type;
  int code;
  bool before2000Only;
  const char* why;
};
constexpr Unheld kUnheld[] = {
    {"VERTEX", 330, false, "the twin's writer names the layout as a vertex's owner; the binary drawing the polyline"},
    {"SEQEND", 330, false, "likewise for the end of a sequence"},
    {"ATTRIB", 330, false, "likewise for an attribute, owned by its block reference"},
    {"VERTEX", 370, false, "the converter gave followers the default lineweight; they take their owner's"},
    {"SEQEND", 370, false, "likewise"},
    {"ATTRIB", 11, false, "the twin's writer gives left-aligned attributes an alignment point, which means nothing"},
    {"ATTRIB", 21, false, "likewise"},
    {"ATTRIB", 31, false, "likewise"},
    {"TABLE", 70, false, "a table's count: the binary drawing counts apart the records it names separately"},
    {"LAYER", 290, false, "the converter stored every layer as plotted (all flags 0x3F0)"},
    {"BLOCK", 70, false, "the converter did not set the has-attributes flag of the block record"},
    {"ACDBDICTIONARYWDFLT", 3, false, "the converter wrote the entry's name empty"},
    {"LAYOUT", 76, false, "shade plot settings came with a later release"},
    {"LAYOUT", 77, false, "shade plot settings came with a later release"},
    {"LAYOUT", 78, false, "shade plot settings came with a later release"},
    {"BLOCK_RECORD", 340, true, "layouts came with 2000"},
    {"LAYER", 390, true, "plot styles came with 2000"},
    {"LWPOLYLINE", 6, true, "the converter wrote no linetype references to R14 drawings"},
    {"SOLID", 6, true, "likewise"},
    {"VPORT", 65, true, "the viewport's coordinate system settings came with 2000"},
    {"VPORT", 146, true, "likewise"},
    {"VPORT", 281, true, "render modes came with 2000"},
    {"DICTIONARY", 280, true, "whether a dictionary owns its entries hard came with 2000"},
    {"DIMSTYLE", 90, false, "the twin's writer adds the arc length symbol of a later release"},
    {"DIMSTYLE", 79, true, "angular zero suppression came with 2000"},
    {"DIMSTYLE", 148, true, "rounding of alternate units came with 2000"},
    {"DIMSTYLE", 179, true, "angular decimal places came with 2000"},
    {"DIMSTYLE", 276, true, "fractions came with 2000"},
    {"DIMSTYLE", 277, true, "linear units came with 2000"},
    {"DIMSTYLE", 278, true, "the decimal separator came with 2000"},
    {"DIMSTYLE", 279, true, "text movement came with 2000"},
    {"DIMSTYLE", 289, true, "the fit of arrows and text came with 2000; before it, one fit value (287)"},
    {"DIMSTYLE", 287, true, "likewise"},
    {"DIMSTYLE", 270, true, "the units value before 2000, split in 2000"},
    {"DIMSTYLE", 371, true, "lineweights came with 2000"},
    {"DIMSTYLE", 372, true, "likewise"},
    {"DIMSTYLE", 341, true, "arrow blocks were named (5, 6 and 7) before 2000"},
    {"DIMSTYLE", 342, true, "likewise"},
    {"DIMSTYLE", 343, true, "likewise"},
    {"DIMSTYLE", 344, true, "likewise"},
    {"DIMSTYLE", 5, true, "likewise"},
    {"DIMSTYLE", 6, true, "likewise"},
    {"DIMSTYLE", 7, true, "likewise"},
};

bool unheld(const std::string& type, int code, DwgRelease release) {
  for (const Unheld& u : kUnheld) {
    if (type == u.type && code == u.code && (!u.before2000Only || release != DwgRelease::kR2000)) return true;
  }
  return false;
}

// The k-th group of a code in one record against the k-th of the same
// code in the other; what either has that the other lacks is listed.
std::string differences(const Record& twin, const Record& decoded, DwgRelease release) {
  const std::string type = twin.empty() ? std::string() : twin[0].value;
  std::map<int, std::vector<std::string>> twinValues;
  std::map<int, std::vector<std::string>> decodedValues;
  for (const DxfOwnedGroup& g : twin) {
    if (!unheld(type, g.code, release)) twinValues[g.code].push_back(g.value);
  }
  for (const DxfOwnedGroup& g : decoded) {
    if (!unheld(type, g.code, release)) decodedValues[g.code].push_back(g.value);
  }
  std::string text;
  std::set<int> codes;
  for (const auto& [code, values] : twinValues) codes.insert(code);
  for (const auto& [code, values] : decodedValues) codes.insert(code);
  for (int code : codes) {
    const std::vector<std::string>& a = twinValues[code];
    const std::vector<std::string>& b = decodedValues[code];
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const std::string left = i < a.size() ? a[i] : "(none)";
      const std::string right = i < b.size() ? b[i] : "(none)";
      if (i < a.size() && i < b.size() && dwgtest::sameValue(left, right)) continue;
      text += " " + std::to_string(code) + ": " + left + " / " + right + ";";
    }
  }
  return text;
}

// Each drawing with the kinds of its own entities and how many of each
// are compared, so that a drawing whose records stopped decoding shows.
struct Drawing {
  const char* file;
  const char* twin;
  std::map<std::string, int> entities;
};
const std::map<std::string, int> kBasic = {{"LINE", 10}, {"CIRCLE", 10}, {"ARC", 10}, {"POINT", 10}};
const std::map<std::string, int> kCurves = {{"ELLIPSE", 1}, {"SPLINE", 1}, {"3DFACE", 1}, {"SOLID", 2}};
const std::map<std::string, int> kLayouts = {{"LINE", 2}, {"CIRCLE", 1}, {"LAYOUT", 3}};
const Drawing kDrawings[] = {
    {"basic.r2000.dwg", "basic.dxf", kBasic},
    {"blocks.r2000.dwg", "blocks.dxf", {{"INSERT", 4}, {"ATTRIB", 4}, {"ATTDEF", 1}, {"SEQEND", 4}}},
    {"curves.r2000.dwg", "curves.dxf", kCurves},
    {"layouts.r2000.dwg", "layouts.dxf", kLayouts},
    {"polylines.r2000.dwg", "polylines.dxf", {{"LWPOLYLINE", 3}, {"POLYLINE", 3}, {"VERTEX", 14}, {"SEQEND", 3}}},
    {"text.r2000.dwg", "text.dxf", {{"TEXT", 2}, {"MTEXT", 1}}},
    {"basic.r14.dwg", "basic.dxf", kBasic},
    {"curves.r14.dwg", "curves.dxf", kCurves},
    {"layouts.r14.dwg", "layouts.dxf", kLayouts},
};

TEST(DwgFixtureGroups, DecodedObjectsGiveTheGroupsOfTheDxfTwin) {
  for (const Drawing& drawing : kDrawings) {
    SCOPED_TRACE(drawing.file);
    const std::string bytes = dwgtest::fixtureBytes(drawing.file);
    DwgFile file;
    std::string message;
    ASSERT_EQ(file.open(bytes, message), Kv::eOk) << message;
    const std::map<std::uint64_t, Record> twin = twinRecords(dwgtest::fixtureBytes(drawing.twin));
    const DwgFileNames names(file);
    std::map<std::string, int> compared;
    int unmatched = 0;
    for (const auto& [handle, offset] : file.objectMap()) {
      DwgObjectRecord record;
      std::string reason;
      if (!file.readObject(handle, record, reason)) {
        ADD_FAILURE() << reason;
        continue;
      }
      Record decoded;
      DwgObjectFacts facts;
      std::string note;
      const DwgDecodeResult result = dwgObjectToGroups(record, file, names, decoded, facts, note);
      if (result == DwgDecodeResult::kNotModelled) continue;
      EXPECT_EQ(result, DwgDecodeResult::kDecoded) << note;
      const auto found = twin.find(handle);
      // The converter stored the twin's materials as placeholders and gave
      // objects of its own (an application, a block record) handles the
      // twin's objects had.
      if (found == twin.end() || decoded.empty() || found->second[0].value != decoded[0].value) {
        ++unmatched;
        continue;
      }
      const std::string diff = differences(found->second, decoded, file.release());
      EXPECT_TRUE(diff.empty()) << found->second[0].value << " " << dwgHandleText(handle) << ":" << diff;
      ++compared[found->second[0].value];
    }
    for (const auto& [type, count] : drawing.entities) EXPECT_EQ(compared[type], count) << type;
    EXPECT_EQ(compared["LAYER"], 5);
    EXPECT_EQ(compared["VPORT"], 1);
    EXPECT_EQ(compared["ACDBDICTIONARYWDFLT"], 1);
    EXPECT_EQ(compared["DICTIONARYVAR"], 2);
    EXPECT_GE(compared["APPID"], 2);
    EXPECT_GE(compared["LTYPE"], 3);
    EXPECT_EQ(compared["DIMSTYLE"], 12);
    EXPECT_EQ(compared["MLINESTYLE"], 1);
    EXPECT_LE(unmatched, 4);
  }
}

// Names come from the file's table records and nothing else: an entity's
// handle, a handle the file lacks and the null handle give no name.
TEST(DwgFileNames, NamesTableRecordsAndBlocksOfTheFile) {
  const std::string bytes = dwgtest::fixtureBytes("blocks.r2000.dwg");
  DwgFile file;
  std::string message;
  ASSERT_EQ(file.open(bytes, message), Kv::eOk) << message;
  const DwgFileNames names(file);
  struct NameCase {
    std::uint64_t handle;
    const char* name;
  };
  const NameCase cases[] = {
      {0x27, "0"}, {0x28, "Defpoints"}, {0x29, "Standard"}, {0x26, "Continuous"}, {0x8D, "GRILLE"},
      {0x17, "*Model_Space"}, {0x93, ""} /* an INSERT */, {0xFFFFF, ""}, {0, ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(names.recordName(c.handle), c.name) << std::hex << c.handle;
    EXPECT_EQ(names.recordName(c.handle), c.name) << "again, from what was kept: " << std::hex << c.handle;
  }
  EXPECT_EQ(names.modelSpaceHandle(), 0x17u);
  EXPECT_EQ(names.paperSpaceHandle(), 0x1Bu);
  const DwgBlockDefinition grille = names.blockDefinition(0x8D);
  EXPECT_EQ(grille.base.x, 0.0);
  EXPECT_EQ(grille.externalPath, "");
  EXPECT_EQ(names.blockDefinition(0x93).flags, 0);  // not a block record
}

}  // namespace
