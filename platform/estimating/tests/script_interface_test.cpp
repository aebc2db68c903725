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

// Gives each test a job with two items, offered to scripts as ITEM and JOB.
class ScriptInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JobInfo info;
    info.description2 = L"Level 2";
    job_.createNew(info);
    // The selection keeps plain pointers to items that the job owns, so they are valid only as
    // long as job_ lives and keeps them. The first must also survive the adding of the second.
    items_.push_back(&job_.addItem(ItemStruct{.code = L"D100", .description = L"Duct", .quantity = 2, .unit_rate = 5}));
    items_.push_back(&job_.addItem(ItemStruct{.code = L"B7", .description = L"Bend", .quantity = 1, .unit_rate = 3}));
  }

  // Runs `source` on the job's items as the shell does; true when it ran.
  bool run(const std::string& source, ScriptInterface& script) {
    // The file name matters: the syntax error case expects "test.cod:1:" in its message.
    const fs::path file = dir_.WriteFile("test.cod", source);
    // The selection and the job have to be in place before check, which runs the script.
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
  // For D100 the quantity goes from 2 to 6, and the cost follows at once to 6 * 5 = 30, before the
  // message reads it. The cost is a float and prints as "30.0", the item count an integer and
  // prints as "2".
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
  // The script's text is UTF-8 and the item's is wide, so the accented letter shows that the
  // conversion works in this direction.
  EXPECT_EQ(items_[0]->description, L"Duct Level 2 \u00e9");
  // D100 had two fields changed but is listed once; B7 was only read and is not listed.
  EXPECT_EQ(script.changedItems(), std::vector<ItemStruct*>{items_[0]});
  ASSERT_EQ(script.messages().size(), 2u);
  EXPECT_EQ(script.messages()[0].item, items_[0]);
  EXPECT_EQ(script.messages()[0].text, L"D100 costs 30.0 of 2");
  EXPECT_EQ(script.messages()[1].item, items_[1]);
  // Leaving a message on an item does not count as telling the user; only tell does, as the next
  // test shows.
  EXPECT_FALSE(script.toldUser());
}

TEST_F(ScriptInterfaceTest, TellingTheUserIsNotedEvenInAQuietRun) {
  ScriptInterface script(nullptr, 0);
  ASSERT_TRUE(run("tell('done')", script)) << script.errorText();
  EXPECT_TRUE(script.toldUser());
}

// A script that must fail. MARKER in its source is replaced by the path of a file that must not
// exist afterwards.
struct RefusedScript {
  const char* name;
  std::string source;
  std::string error;  // a part of the error text
};

void PrintTo(const RefusedScript& c, std::ostream* out) { *out << c.name; }

class RefusedScriptTest : public ScriptInterfaceTest, public ::testing::WithParamInterface<RefusedScript> {};

// Checking the error text matters as much as the failure itself: a script stopped for some other
// reason, such as a typing mistake in its row, would otherwise pass as refused.
TEST_P(RefusedScriptTest, FailsWithTheInterpretersReasonAndTouchesNothingOutside) {
  const fs::path marker = dir_.path() / "escaped";
  ScriptInterface script(nullptr, 0);
  // Both limits are set low so that endless loops and growing tables end quickly. They have to be
  // set before the run.
  script.setInstructionLimit(1'000'000);
  script.setMemoryLimit(8 * 1024 * 1024);
  std::string source = GetParam().source;
  // The search starts again from the front after each replacement, so the marker's path must not
  // contain the word MARKER itself, or the loop would not end.
  for (std::size_t at = source.find("MARKER"); at != std::string::npos; at = source.find("MARKER"))
    source.replace(at, 6, marker.string());

  EXPECT_FALSE(run(source, script));

  EXPECT_NE(script.errorText().find(GetParam().error), std::string::npos) << script.errorText();
  // The scripts that open a file or run a program aim at this path, so its absence shows that none
  // of them got through.
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(items_[0]->code, L"D100");
}

// Removed libraries show up as errors about a nil global or field. Catching the limit with pcall
// must not win a script more time, and closing a variable or a coroutine has to count as well. Lua
// marks an object for finalization when setmetatable finds a __gc field of any value, so even
// "__gc = true" is refused, since a function could take its place later. Library calls that do
// long work inside a single instruction must be charged for that work, or a pattern or an endless
// length would slip past the count.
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
    {"CollectsGarbage", "collectgarbage()", "global 'collectgarbage'"},
    {"LoadsADumpedFunction", "load(string.dump(function() end))()", "global 'load'"},
    {"ReachesALibraryThroughTheStringsMetatable", "getmetatable('').__index.os.execute('touch MARKER')", "field 'os'"},
    {"ReachesTheDebugLibraryThroughAString", "('').debug.sethook()", "field 'debug'"},
    // Finalizers run with the instruction count off, during a run or when
    // the interpreter closes.
    {"GivesATableALoopingFinalizer", "setmetatable({}, {__gc = function() while true do end end})", "finalizer"},
    {"GivesAFinalizerItReplacesLater",
     "local mt = {__gc = true} local t = setmetatable({}, mt) mt.__gc = function() while true do end end",
     "finalizer"},
    {"GivesAFinalizerThroughTheStringsMetatable",
     "local mt = getmetatable('') mt.__gc = function() while true do end end setmetatable({}, mt)", "finalizer"},
    {"ClosesAVariableWithALoop",
     "do local x <close> = setmetatable({}, {__close = function() while true do end end}) end", "instruction limit"},
    {"LoopsWhileAVariableWaitsToBeClosed",
     "local x <close> = setmetatable({}, {__close = function() while true do end end}) while true do end",
     "instruction limit"},
    {"ClosesACoroutineWithALoop",
     "local co = coroutine.create(function() local x <close> = setmetatable({}, {__close = function() while true do "
     "end end}) coroutine.yield() end) coroutine.resume(co) coroutine.close(co) while true do end",
     "instruction limit"},
    // The string and table libraries work in C, between two counts.
    {"FindsWithACatastrophicPattern", "string.find(string.rep('a', 20000), '.-.-.-b')", "instruction limit"},
    {"MatchesWithACatastrophicPatternAsAMethod", "(string.rep('a', 20000)):match('a*a*a*b')", "instruction limit"},
    {"IteratesWithACatastrophicPattern", "for w in string.gmatch(string.rep('a', 20000), '.-.-b') do end",
     "instruction limit"},
    {"ReplacesWithAnExponentialPattern", "string.gsub(string.rep('a', 40), string.rep('a?', 40) .. string.rep('a', 40), '')",
     "instruction limit"},
    {"FindsPlainTextOverAndOver", "local s = string.rep('a', 500000) while true do s:find(s:sub(2) .. 'b', 1, true) end",
     "instruction limit"},
    {"SearchesAHugeText", "string.find(string.rep('a', 2 * 1024 * 1024), '.b')", "more than 1 MiB"},
    {"RepeatsBeyondMemory", "string.rep('x', 1e9)", "memory"},
    {"RepeatsBeyondAnyLength", "string.rep('x', math.maxinteger)", "too large"},
    {"FormatsAHugeWidth", "string.format('%99999d', 1)", "invalid conversion"},
    {"InsertsIntoAnEndlessLength",
     "table.insert(setmetatable({}, {__len = function() return math.maxinteger - 1 end}), 1, 'x')", "instruction limit"},
    {"RemovesFromAnEndlessLength",
     "table.remove(setmetatable({}, {__len = function() return math.maxinteger end}), 1)", "instruction limit"},
    {"MovesAnEndlessRange", "table.move({}, 1, math.maxinteger - 1, 2)", "instruction limit"},
    {"ConcatenatesALongTableOverAndOver",
     "local t = {string.byte(string.rep('a', 100000), 1, -1)} while true do table.concat(t) end", "instruction limit"},
    {"SortsALongTableOverAndOver",
     "local t = {string.byte(string.rep('a', 100000), 1, -1)} while true do table.sort(t) end", "instruction limit"},
    {"GrowsATextByCopyingItOverAndOver", "local s = '' while true do s = s .. 'xxxxxxxxxx' end", "not enough memory"},
    {"InsertsAtTheFrontOverAndOver",
     "local t = {string.byte(string.rep('a', 100000), 1, -1)} while true do table.insert(t, 1, 0) end",
     "instruction limit"},
};

// Takes the test's name from the row, so names must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Scripts, RefusedScriptTest, ::testing::ValuesIn(kRefusedScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// What the guards must leave working: ordinary searches, a finalizer field
// added after the metatable was set (never called), repeating nothing.
TEST_F(ScriptInterfaceTest, GuardedLibraryFunctionsWorkAsBefore) {
  // No limits are set here, so these ordinary scripts have to pass under the defaults.
  ScriptInterface script(nullptr, 0);
  // Each of the 1000 pieces adds 100/100 + 200/200 = 2, hence the count of 2000. The text opens
  // with two spaces and "Duct 100 " takes nine places, so "x 200;" starts at 12. The table becomes
  // 4,3,1,2, then 1,2,3,4 when sorted, 2,3,4 without its first, and 2,2,3,4 after the move. The
  // late __gc is harmless because Lua looks for the field only when the metatable is set.
  ASSERT_TRUE(run(R"lua(
    local text = "  " .. string.rep("Duct 100 x 200; ", 1000) .. "  "
    assert(text:match("^%s*(.-)%s*$") == text:sub(3, -4))
    assert(select(2, text:gsub("(%d+) x (%d+)", "%2 x %1")) == 1000)
    local count = 0
    for width, height in text:gmatch("(%d+) x (%d+)") do count = count + width / 100 + height / 200 end
    assert(count == 2000)
    assert(string.find(text, "x 200;", 1, true) == 12)
    assert(("[a]"):find("[", 1, true) == 1)
    assert(string.rep("", math.maxinteger) == "" and string.rep("", math.maxinteger, "") == "")
    assert(string.rep("ab", 3, ",") == "ab,ab,ab")
    local t = {3, 1, 2}
    table.insert(t, 1, 4) table.sort(t) table.remove(t, 1)
    assert(table.concat(table.move(t, 1, 3, 2), ",") == "2,2,3,4")
    local mt = {}
    local finalized = setmetatable({}, mt)
    mt.__gc = function() while true do end end
    finalized = nil
    assert(getmetatable(setmetatable({}, {__index = string})).__index == string)
  )lua", script)) << script.errorText();
}

TEST_F(ScriptInterfaceTest, APrecompiledChunkIsRefused) {
  ScriptInterface script(nullptr, 0);
  // Lua takes a chunk that starts with the escape byte for a precompiled one. The error has to say
  // "binary", which shows that the chunk was refused for its kind and not for its broken contents.
  EXPECT_FALSE(run(std::string("\x1bLua\x54", 5) + "rest", script));
  EXPECT_NE(script.errorText().find("binary"), std::string::npos) << script.errorText();
}

TEST_F(ScriptInterfaceTest, AMissingScriptIsAResult) {
  ScriptInterface script(nullptr, 0);
  script.setSelection("ITEM", items_);
  // Calls check directly, because the fixture's run would create the script file first.
  EXPECT_FALSE(script.check(dir_.path() / "none.cod", true));
  // A file that cannot be read is reported like any other failure: a false result and an error
  // text naming the file.
  EXPECT_NE(script.errorText().find("none.cod"), std::string::npos);
}

}  // namespace
}  // namespace Norvane::Estimating
