// The import's walk through drawings whose blocks or dictionaries refer back
// to themselves: it must come to an end, and write what does not repeat.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "import_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

class ImportWalk : public ImportFixture {};

// Writes one drawing per name of argv[2:] into the folder argv[1]. Each
// holds a line from (0, -10) to (1, -10) in model space and one loop:
// a block that places itself, two blocks that place each other, a
// dictionary holding itself twice, two dictionaries of the root each
// holding the other twice, a dictionary holding the root dictionary that
// holds it.
constexpr char kLoopsScript[] = R"py(
def make(name, path):
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    msp.add_line((0, -10), (1, -10))
    if name == "block placing itself":
        block = doc.blocks.new("LOOP")
        block.add_line((0, 0), (1, 0))
        block.add_blockref("LOOP", (2, 0))
        msp.add_blockref("LOOP", (10, 0))
    elif name == "blocks placing each other":
        first, second = doc.blocks.new("FIRST"), doc.blocks.new("SECOND")
        first.add_line((0, 0), (1, 0))
        first.add_blockref("SECOND", (0, 5))
        second.add_line((0, 0), (0, 1))
        second.add_blockref("FIRST", (5, 0))
        msp.add_blockref("FIRST", (100, 0))
    elif name == "dictionary holding itself":
        loop = doc.rootdict.add_new_dict("LOOP")
        loop["SELF"] = loop
        loop["AGAIN"] = loop
    elif name == "dictionaries holding each other":
        first, second = doc.rootdict.add_new_dict("FIRST"), doc.rootdict.add_new_dict("SECOND")
        first["OTHER"], first["AGAIN"] = second, second
        second["OTHER"], second["AGAIN"] = first, first
    elif name == "dictionary holding the root":
        doc.rootdict.add_new_dict("LOOP")["ROOT"] = doc.rootdict
    else:
        raise ValueError(name)
    doc.saveas(path)


for name in sys.argv[2:]:
    make(name, "%s/%s.dxf" % (sys.argv[1], name))
print("{}")
)py";

// Far more progress calls than any walk of these drawings makes when it
// visits each dictionary once; past it, the callback asks to stop, so a
// walk without end fails the test instead of hanging it.
constexpr std::size_t kCallBound = 10000;

std::int32_t countCalls(double percent, std::intptr_t user) {
  auto* seen = reinterpret_cast<std::vector<double>*>(user);
  seen->push_back(percent);
  return seen->size() > kCallBound ? 1 : 0;
}

// A line in the plane z = 0 as the world-leaf oracle describes one.
Json::Value lineLeaf(double x0, double y0, double x1, double y1) {
  Json::Value leaf;
  leaf["kind"] = "line";
  for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}}) {
    Json::Value point(Json::arrayValue);
    for (const double coordinate : {x, y, 0.0}) point.append(coordinate);
    leaf["points"].append(point);
  }
  return leaf;
}

// A block met again inside its own contents is not placed again, so each
// block's own line is written once; dictionaries are only walked for
// progress, so the model space's line is all there is.
TEST_F(ImportWalk, EndsOnBlocksAndDictionariesThatReferToThemselves) {
  struct Row {
    const char* name;
    std::vector<Json::Value> lines;  // besides the model space's own line
  };
  const Row rows[] = {
      {"block placing itself", {lineLeaf(10, 0, 11, 0)}},
      {"blocks placing each other", {lineLeaf(100, 0, 101, 0), lineLeaf(100, 5, 100, 6)}},
      {"dictionary holding itself", {}},
      {"dictionaries holding each other", {}},
      {"dictionary holding the root", {}},
  };
  std::vector<std::string> args = {temp_.path().string()};
  for (const Row& row : rows) args.push_back(row.name);
  runScript("loops.py", kLoopsScript, args);
  for (const Row& row : rows) {
    std::vector<double> seen;
    const fs::path drawing = temp_.path() / (std::string(row.name) + ".dxf");
    const std::int32_t answer = importDrawing(drawing, 1, &countCalls, reinterpret_cast<std::intptr_t>(&seen));
    EXPECT_EQ(answer, 1) << row.name << ": a loop is no reason to refuse the drawing";
    if (answer != 1) continue;
    EXPECT_LE(seen.size(), kCallBound) << row.name << ": the dictionary walk does not end";
    ASSERT_GE(seen.size(), 2u) << row.name;
    EXPECT_EQ(seen[seen.size() - 2], 75) << row.name;
    EXPECT_EQ(seen.back(), 100) << row.name;

    Json::Value lines(Json::arrayValue);
    lines.append(lineLeaf(0, -10, 1, -10));
    for (const Json::Value& line : row.lines) lines.append(line);
    SCOPED_TRACE(row.name);
    expectWrittenFor(records(), lines, 0);
  }
}

}  // namespace
