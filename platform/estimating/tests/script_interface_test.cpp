// Item scripts as the configuration keeps them: what a script can read and
// change on the items, the messages it leaves, and what it cannot do: reach
// files or programs, run without end, or take unbounded memory.
#include "estimating/script_interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

class ScriptInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JobInfo info;
    info.description2 = L"Level 2";
    job_.createNew(info);
    items_.push_back(&job_.addItem(ItemStruct{.code = L"D100", .description = L"Duct", .quantity = 2, .unit_rate = 5}));
    items_.push_back(&job_.addItem(ItemStruct{.code = L"B7", .description = L"Bend", .quantity = 1, .unit_rate = 3}));
  }

  // Runs `source` on the job's items as the shell does; true when it ran.
  bool run(const std::string& source, ScriptInterface& script) {
    const fs::path file = dir_.WriteFile("test.cod", source);
    script.setSelection("ITEM", items_);
    script.addVar("JOB", job_);
    return script.check(file, true);
  }

  testkit::TempDir dir_;
  MerrowJob job_;
  std::vector<ItemStruct*> items_;
};

TEST_F(ScriptInterfaceTest, AScriptReadsAndChangesItemsAndLeavesMessages) {
  ScriptInterface script(nullptr, 0);
  ASSERT_TRUE(run(R"(
    for i = 1, #ITEM do
      local item = ITEM[i]
      if item.code == "D100" then
        item.quantity = item.quantity * 3
        item.description = item.description .. " " .. JOB.description2 .. " \u{e9}"
      end
      message(item, item.code .. " costs " .. item.cost .. " of " .. JOB.item_count)
    end
  )", script)) << script.errorText();

  EXPECT_DOUBLE_EQ(items_[0]->quantity, 6);
  EXPECT_DOUBLE_EQ(items_[0]->cost, 30);
  EXPECT_EQ(items_[0]->description, L"Duct Level 2 \u00e9");
  EXPECT_EQ(script.changedItems(), std::vector<ItemStruct*>{items_[0]});
  ASSERT_EQ(script.messages().size(), 2u);
  EXPECT_EQ(script.messages()[0].item, items_[0]);
  EXPECT_EQ(script.messages()[0].text, L"D100 costs 30.0 of 2");
  EXPECT_EQ(script.messages()[1].item, items_[1]);
  EXPECT_FALSE(script.toldUser());
}

TEST_F(ScriptInterfaceTest, TellingTheUserIsNotedEvenInAQuietRun) {
  ScriptInterface script(nullptr, 0);
  ASSERT_TRUE(run("tell('done')", script)) << script.errorText();
  EXPECT_TRUE(script.toldUser());
}

struct RefusedScript {
  const char* name;
  std::string source;
  std::string error;  // a part of the error text
};

void PrintTo(const RefusedScript& c, std::ostream* out) { *out << c.name; }

class RefusedScriptTest : public ScriptInterfaceTest, public ::testing::WithParamInterface<RefusedScript> {};

TEST_P(RefusedScriptTest, FailsWithTheInterpretersReasonAndTouchesNothingOutside) {
  const fs::path marker = dir_.path() / "escaped";
  ScriptInterface script(nullptr, 0);
  script.setInstructionLimit(1'000'000);
  script.setMemoryLimit(8 * 1024 * 1024);
  std::string source = GetParam().source;
  for (std::size_t at = source.find("MARKER"); at != std::string::npos; at = source.find("MARKER"))
    source.replace(at, 6, marker.string());

  EXPECT_FALSE(run(source, script));

  EXPECT_NE(script.errorText().find(GetParam().error), std::string::npos) << script.errorText();
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(items_[0]->code, L"D100");
}

const RefusedScript kRefusedScripts[] = {
    {"SyntaxError", "for i = 1 do end", "test.cod:1:"},
    {"OpensAFile", "io.open('MARKER', 'w'):write('x')", "global 'io'"},
    {"RunsAProgram", "os.execute('touch MARKER')", "global 'os'"},
    {"LoadsAFile", "dofile('MARKER')", "global 'dofile'"},
    {"LoadsCode", "load('x = 1')()", "global 'load'"},
    {"RequiresAModule", "require('os')", "global 'require'"},
    {"ReachesTheDebugLibrary", "debug.sethook()", "global 'debug'"},
    {"LoopsForever", "while true do end", "instruction limit"},
    {"CatchesTheLimitAndLoopsOn", "while true do pcall(function() while true do end end) end", "instruction limit"},
    {"TakesAllMemory", "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1024) .. i end", "memory"},
    {"WritesAReadOnlyField", "ITEM[1].cost = 1", "cannot be written"},
    {"WritesTheJob", "JOB.description2 = 'x'", "read-only"},
    {"WritesANumberThatIsNotFinite", "ITEM[2].quantity = 1/0", "finite"},
    {"WritesTextThatIsNotUtf8", "ITEM[1].code = '\\xff'", "UTF-8"},
    {"ChangesTheItemsMetatable", "setmetatable(ITEM[1], {})", "table expected"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, RefusedScriptTest, ::testing::ValuesIn(kRefusedScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptInterfaceTest, APrecompiledChunkIsRefused) {
  ScriptInterface script(nullptr, 0);
  EXPECT_FALSE(run(std::string("\x1bLua\x54", 5) + "rest", script));
  EXPECT_NE(script.errorText().find("binary"), std::string::npos) << script.errorText();
}

TEST_F(ScriptInterfaceTest, AMissingScriptIsAResult) {
  ScriptInterface script(nullptr, 0);
  script.setSelection("ITEM", items_);
  EXPECT_FALSE(script.check(dir_.path() / "none.cod", true));
  EXPECT_NE(script.errorText().find("none.cod"), std::string::npos);
}

}  // namespace
}  // namespace Norvane::Estimating
