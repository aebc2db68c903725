#include "estimating/script_interface.h"

#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "estimating/application.h"
#include "estimating/job.h"
#include "limited_file.h"
#include "script_match_cost.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
constexpr std::size_t kMaxFieldBytes = 64 * 1024;
constexpr std::size_t kMaxMessages = 10000;
constexpr int kHookEvery = 1000;
constexpr char kItemMeta[] = "Norvane.Item";
constexpr char kInstructionLimitText[] = "the script ran too long (instruction limit reached)";
// Longer texts are not searched with a pattern: bounding the search takes
// memory in proportion to the text.
constexpr std::size_t kMaxPatternSubjectBytes = 1024 * 1024;

// Globals of the base library a script must not have: they reach files, or
// load code past the text-only check, or write to the program's output.
constexpr const char* kRemovedGlobals[] = {"dofile", "loadfile", "load", "print", "collectgarbage", "require"};

struct Library {
  const char* name;
  lua_CFunction open;
};
constexpr Library kLibraries[] = {
    {LUA_GNAME, luaopen_base},         {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},   {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
};

// How many bytes a run may allocate (in all, not at once) per instruction of
// its limit: generous for scripts that make many small values, and a bound on
// the copying that no instruction counts.
constexpr std::uint64_t kAllocatedBytesPerInstruction = 256;

struct CloseState {
  void operator()(lua_State* state) const { lua_close(state); }
};

}  // namespace

// The interpreter is C: an error unwinds with longjmp and skips C++
// destructors. The callbacks below therefore raise errors only while they
// hold no C++ object that owns memory; conversions live in `scratch`.
struct ScriptInterface::Run {
  ScriptInterface& self;
  bool quiet;
  std::size_t memory = 0;
  std::uint64_t allocated = 0;  // every byte ever allocated, freed or not
  std::uint64_t instructions = 0;
  std::string scratch{};
  std::wstring wide_scratch{};

  static Run& of(lua_State* state) { return **static_cast<Run**>(lua_getextraspace(state)); }

  static void* allocate(void* data, void* block, std::size_t old_size, std::size_t new_size) {
    Run& run = *static_cast<Run*>(data);
    const std::size_t old = block == nullptr ? 0 : old_size;
    if (new_size == 0) {
      std::free(block);
      run.memory -= old;
      return nullptr;
    }
    if (new_size > old && run.memory - old + new_size > run.self.memory_limit_) return nullptr;
    // Building a value copies it in C, where no instruction is counted: a
    // loop that grows a text by concatenation copies the whole text each
    // time. Every byte allocated is charged against a budget that follows
    // the instruction limit, so such a loop ends in seconds, not hours.
    run.allocated += new_size;
    if (run.allocated / kAllocatedBytesPerInstruction > run.self.instruction_limit_) return nullptr;
    void* moved = std::realloc(block, new_size);
    if (moved != nullptr) run.memory = run.memory - old + new_size;
    return moved;
  }

  // Counts `work` against the run's instruction budget; a run over it fails.
  static void charge(lua_State* state, std::uint64_t work) {
    Run& run = of(state);
    run.instructions = work > run.remaining() ? run.self.instruction_limit_ + 1 : run.instructions + work;
    if (run.instructions <= run.self.instruction_limit_) return;
    // From now on every instruction fails, so a script that catches the
    // error (pcall) meets it again at its very next step outside the catch.
    lua_sethook(state, countHook, LUA_MASKCOUNT, 1);
    luaL_error(state, kInstructionLimitText);
  }

  std::uint64_t remaining() const {
    return instructions >= self.instruction_limit_ ? 0 : self.instruction_limit_ - instructions;
  }

  static void countHook(lua_State* state, lua_Debug*) { charge(state, kHookEvery); }

  static ItemStruct& checkItem(lua_State* state, int index) {
    const auto* position = static_cast<const std::size_t*>(luaL_checkudata(state, index, kItemMeta));
    return *of(state).self.items_[*position];
  }

  static void pushText(lua_State* state, const std::wstring& text) {
    std::string& scratch = of(state).scratch;
    scratch = Text::WideToUtf8Lossy(text);
    lua_pushlstring(state, scratch.data(), scratch.size());
  }

  // The string argument at `index` as wide text in `target`; raises an error
  // (with nothing owned) for text too long or not UTF-8.
  static void checkText(lua_State* state, int index, std::wstring& target) {
    std::size_t size = 0;
    const char* bytes = luaL_checklstring(state, index, &size);
    if (size > kMaxFieldBytes) luaL_error(state, "a text of more than 64 KiB");
    bool valid = false;
    {
      std::optional<std::wstring> wide = Text::Utf8ToWide(std::string_view(bytes, size));
      if (wide) {
        target = std::move(*wide);
        valid = true;
      }
    }
    if (!valid) luaL_error(state, "a text that is not UTF-8");
  }

  void noteChanged(ItemStruct& item) {
    if (std::find(self.changed_.begin(), self.changed_.end(), &item) == self.changed_.end())
      self.changed_.push_back(&item);
  }

  static int itemIndex(lua_State* state) {
    const ItemStruct& item = checkItem(state, 1);
    const char* key = luaL_checkstring(state, 2);
    if (std::strcmp(key, "code") == 0) {
      pushText(state, item.code);
    } else if (std::strcmp(key, "description") == 0) {
      pushText(state, item.description);
    } else if (std::strcmp(key, "quantity") == 0) {
      lua_pushnumber(state, item.quantity);
    } else if (std::strcmp(key, "unit_rate") == 0) {
      lua_pushnumber(state, item.unit_rate);
    } else if (std::strcmp(key, "cost") == 0) {
      lua_pushnumber(state, item.cost);
    } else if (std::strcmp(key, "id") == 0) {
      lua_pushinteger(state, static_cast<lua_Integer>(item.id));
    } else {
      lua_pushnil(state);
    }
    return 1;
  }

  static int itemNewIndex(lua_State* state) {
    ItemStruct& item = checkItem(state, 1);
    const char* key = luaL_checkstring(state, 2);
    Run& run = of(state);
    if (std::strcmp(key, "code") == 0 || std::strcmp(key, "description") == 0) {
      checkText(state, 3, std::strcmp(key, "code") == 0 ? item.code : item.description);
    } else if (std::strcmp(key, "quantity") == 0 || std::strcmp(key, "unit_rate") == 0) {
      const lua_Number value = luaL_checknumber(state, 3);
      if (!std::isfinite(value)) luaL_error(state, "%s must be a finite number", key);
      (std::strcmp(key, "quantity") == 0 ? item.quantity : item.unit_rate) = value;
      if (run.self.job_ != nullptr) run.self.job_->updateCost(item);
    } else {
      luaL_error(state, "an item's field '%s' cannot be written", key);
    }
    run.noteChanged(item);
    return 0;
  }

  static int message(lua_State* state) {
    const ItemStruct& item = checkItem(state, 1);
    Run& run = of(state);
    if (run.self.messages_.size() >= kMaxMessages) luaL_error(state, "more than %d messages", static_cast<int>(kMaxMessages));
    checkText(state, 2, run.wide_scratch);
    run.self.messages_.push_back(ScriptMessage{&item, run.wide_scratch});
    return 0;
  }

  static int tell(lua_State* state) {
    Run& run = of(state);
    std::size_t size = 0;
    const char* bytes = luaL_checklstring(state, 1, &size);
    if (size > kMaxFieldBytes) luaL_error(state, "a text of more than 64 KiB");
    run.self.told_user_ = true;
    Application* app = appVar();
    if (run.quiet || app == nullptr) return 0;
    app->message(run.self.owner_, Text::Utf8ToWideLossy(std::string_view(bytes, size)), app->programName(),
                 kMbOk | kMbIconInformation);
    return 0;
  }

  static int readOnly(lua_State* state) { return luaL_error(state, "%s is read-only", lua_tostring(state, lua_upvalueindex(1))); }

  // The guards below stand in for library functions that do work in C,
  // where the instruction count does not tick; each charges that work (or
  // refuses what would never end) and then calls the function it replaced,
  // its only upvalue, with the same arguments.
  static int callReplaced(lua_State* state) {
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
  }

  // A finalizer (__gc) runs with the instruction count off, during the run
  // or when the interpreter closes, so a looping one would never be stopped.
  // The interpreter registers an object for finalizing only when the
  // metatable is set with __gc already there, and then calls whatever __gc
  // holds at the end: so any __gc at all is refused here, and one added
  // later is never called.
  static int setMetatable(lua_State* state) {
    if (lua_type(state, 2) == LUA_TTABLE) {
      lua_pushliteral(state, "__gc");
      const bool finalizer = lua_rawget(state, 2) != LUA_TNIL;
      lua_pop(state, 1);
      if (finalizer) return luaL_error(state, "a script cannot give a table a finalizer (__gc)");
    }
    return callReplaced(state);
  }

  static int guardedSearch(lua_State* state, MatchStarts starts, bool may_be_plain) {
    std::size_t subject_size = 0;
    std::size_t pattern_size = 0;
    const char* subject = luaL_checklstring(state, 1, &subject_size);
    const char* pattern = luaL_checklstring(state, 2, &pattern_size);
    const std::string_view subject_text(subject, subject_size);
    const std::string_view pattern_text(pattern, pattern_size);
    if (may_be_plain && (lua_toboolean(state, 4) || HasNoPatternSpecials(pattern_text))) {
      charge(state, PlainFindCost(subject_text, pattern_text));
      return callReplaced(state);
    }
    if (subject_size > kMaxPatternSubjectBytes) luaL_error(state, "a pattern search in a text of more than 1 MiB");
    charge(state, PatternMatchCost(subject_text, pattern_text, starts, of(state).remaining() + 1));
    return callReplaced(state);
  }
  static int find(lua_State* state) { return guardedSearch(state, MatchStarts::kAnchorHonoured, true); }
  static int match(lua_State* state) { return guardedSearch(state, MatchStarts::kAnchorHonoured, false); }
  static int gmatch(lua_State* state) { return guardedSearch(state, MatchStarts::kEveryPlace, false); }
  static int gsub(lua_State* state) { return guardedSearch(state, MatchStarts::kAnchorHonoured, false); }

  // Repeating an empty text copies nothing as often as asked, so the memory
  // bound, which stops every other repetition, does not stop it.
  static int rep(lua_State* state) {
    std::size_t size = 0;
    std::size_t separator_size = 0;
    luaL_checklstring(state, 1, &size);
    const lua_Integer count = luaL_checkinteger(state, 2);
    luaL_optlstring(state, 3, "", &separator_size);
    if (count > 0 && size == 0 && separator_size == 0) {
      lua_pushliteral(state, "");
      return 1;
    }
    return callReplaced(state);
  }

  // The table functions step through element numbers the script gives, or
  // through a length its __len gives, without allocating anything.
  static std::uint64_t span(lua_Integer first, lua_Integer last) {
    if (last < first) return 0;
    return static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
  }
  static lua_Integer lengthOf(lua_State* state) {
    return lua_type(state, 1) == LUA_TTABLE ? luaL_len(state, 1) : 0;
  }
  static int shifting(lua_State* state) {
    charge(state, span(1, lengthOf(state)));
    return callReplaced(state);
  }
  static int move(lua_State* state) {
    charge(state, span(luaL_checkinteger(state, 2), luaL_checkinteger(state, 3)));
    return callReplaced(state);
  }
  static int concat(lua_State* state) {
    const lua_Integer first = luaL_optinteger(state, 3, 1);
    const lua_Integer last = lua_isnoneornil(state, 4) ? lengthOf(state) : luaL_checkinteger(state, 4);
    charge(state, span(first, last));
    return callReplaced(state);
  }
  static int sort(lua_State* state) {
    // No table is near 2^40 elements; the cap keeps the product in range.
    const std::uint64_t count = std::min<std::uint64_t>(span(1, lengthOf(state)), std::uint64_t{1} << 40);
    charge(state, count * static_cast<std::uint64_t>(std::bit_width(count)));
    return callReplaced(state);
  }

  struct Guard {
    const char* library;  // nullptr: a global
    const char* name;
    lua_CFunction guard;
  };
  static constexpr Guard kGuards[] = {
      {nullptr, "setmetatable", setMetatable},
      {LUA_STRLIBNAME, "find", find},
      {LUA_STRLIBNAME, "match", match},
      {LUA_STRLIBNAME, "gmatch", gmatch},
      {LUA_STRLIBNAME, "gsub", gsub},
      {LUA_STRLIBNAME, "rep", rep},
      {LUA_TABLIBNAME, "insert", shifting},
      {LUA_TABLIBNAME, "remove", shifting},
      {LUA_TABLIBNAME, "move", move},
      {LUA_TABLIBNAME, "concat", concat},
      {LUA_TABLIBNAME, "sort", sort},
  };

  // Replaces each guarded function in its own table, so that the string
  // methods ("x"):find(...), which reach the string table through the
  // strings' metatable, are guarded too.
  static void installGuards(lua_State* state) {
    for (const Guard& guard : kGuards) {
      if (guard.library == nullptr)
        lua_pushglobaltable(state);
      else
        lua_getglobal(state, guard.library);
      lua_getfield(state, -1, guard.name);
      lua_pushcclosure(state, guard.guard, 1);
      lua_setfield(state, -2, guard.name);
      lua_pop(state, 1);
    }
  }

  // Everything a script may use, built inside a protected call so that
  // running out of memory here is an error and not the end of the program.
  static int prepare(lua_State* state) {
    Run& run = of(state);
    for (const Library& library : kLibraries) {
      luaL_requiref(state, library.name, library.open, 1);
      lua_pop(state, 1);
    }
    for (const char* name : kRemovedGlobals) {
      lua_pushnil(state);
      lua_setglobal(state, name);
    }
    installGuards(state);

    luaL_newmetatable(state, kItemMeta);
    lua_pushcfunction(state, itemIndex);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, itemNewIndex);
    lua_setfield(state, -2, "__newindex");
    lua_pushliteral(state, "item");
    lua_setfield(state, -2, "__metatable");
    lua_pop(state, 1);

    lua_pushcfunction(state, message);
    lua_setglobal(state, "message");
    lua_pushcfunction(state, tell);
    lua_setglobal(state, "tell");

    ScriptInterface& self = run.self;
    if (!self.selection_name_.empty()) {
      lua_createtable(state, static_cast<int>(std::min<std::size_t>(self.items_.size(), 1 << 20)), 0);
      for (std::size_t n = 0; n < self.items_.size(); ++n) {
        auto* position = static_cast<std::size_t*>(lua_newuserdatauv(state, sizeof(std::size_t), 0));
        *position = n;
        luaL_setmetatable(state, kItemMeta);
        lua_rawseti(state, -2, static_cast<lua_Integer>(n + 1));
      }
      lua_setglobal(state, self.selection_name_.c_str());
    }
    if (self.job_ != nullptr && !self.job_name_.empty()) {
      lua_newtable(state);  // what the script sees
      lua_newtable(state);  // its metatable
      lua_newtable(state);  // the values, behind it
      pushText(state, self.job_->info().description1);
      lua_setfield(state, -2, "description1");
      pushText(state, self.job_->info().description2);
      lua_setfield(state, -2, "description2");
      pushText(state, self.job_->file().wstring());
      lua_setfield(state, -2, "file");
      lua_pushinteger(state, static_cast<lua_Integer>(self.job_->items().size()));
      lua_setfield(state, -2, "item_count");
      lua_setfield(state, -2, "__index");
      lua_pushstring(state, self.job_name_.c_str());
      lua_pushcclosure(state, readOnly, 1);
      lua_setfield(state, -2, "__newindex");
      lua_pushboolean(state, 0);
      lua_setfield(state, -2, "__metatable");
      lua_setmetatable(state, -2);
      lua_setglobal(state, self.job_name_.c_str());
    }
    return 0;
  }
};

ScriptInterface::ScriptInterface(Window* owner, int /*flags: the core defines none that change a run*/)
    : owner_(owner) {}

ScriptInterface::~ScriptInterface() = default;

void ScriptInterface::setSelection(const std::string& name, std::vector<ItemStruct*> items) {
  selection_name_ = name;
  items_ = std::move(items);
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void ScriptInterface::addVar(const std::string& name, MerrowJob& job) {
  job_name_ = name;
  job_ = &job;
}

bool ScriptInterface::check(const std::filesystem::path& script, bool quiet, int /*reserved*/) {
  messages_.clear();
  changed_.clear();
  told_user_ = false;
  error_text_.clear();

  std::string source;
  if (!ReadLimitedFile(script, kMaxScriptBytes, source, error_text_)) return false;

  Run run{.self = *this, .quiet = quiet};
  const std::unique_ptr<lua_State, CloseState> state(lua_newstate(&Run::allocate, &run));
  if (!state) {
    error_text_ = "cannot start the script interpreter: not enough memory";
    return false;
  }
  *static_cast<Run**>(lua_getextraspace(state.get())) = &run;
  const auto failed = [&]() {
    const char* text = lua_tostring(state.get(), -1);
    error_text_ = text != nullptr ? text : "the script failed without a message";
    return false;
  };

  lua_pushcfunction(state.get(), &Run::prepare);
  if (lua_pcall(state.get(), 0, 0, 0) != LUA_OK) return failed();
  const std::string chunk_name = "@" + script.filename().string();
  // "t": text only; a precompiled chunk could break the interpreter's own checks.
  if (luaL_loadbufferx(state.get(), source.data(), source.size(), chunk_name.c_str(), "t") != LUA_OK) return failed();
  lua_sethook(state.get(), &Run::countHook, LUA_MASKCOUNT, kHookEvery);
  if (lua_pcall(state.get(), 0, 0, 0) != LUA_OK) return failed();
  return true;
}

}  // namespace Norvane::Estimating
