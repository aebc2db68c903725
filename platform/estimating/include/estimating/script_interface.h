// Scripts the configuration keeps (".COD" files, ScriptInterface), run on a
// job's items by a Lua 5.4 interpreter in a sandbox.
//
// What a script sees:
// - the selection (setSelection, the shell names it "ITEM"): an array of
//   items, ITEM[1] ... ITEM[#ITEM]. An item's fields read and write as
//   item.code, item.description (text), item.quantity, item.unit_rate
//   (finite numbers); item.id and item.cost read only. Writing a number
//   recomputes the item's cost in its job.
// - variables (addVar, the shell names the job "JOB"): a read-only table
//   with description1, description2, file and item_count.
// - message(item, text): leaves a message on an item, for the report the
//   shell shows after the run.
// - tell(text): shows the user a message at once (not in a quiet run) and
//   counts as having told the user.
// - the base functions without dofile, loadfile, load, print and
//   collectgarbage, and the string, table, math, utf8 and coroutine
//   libraries. No io, os, package, require or debug: a script reaches
//   nothing outside its items.
// A run is bounded by an instruction count (library functions that loop in
// C are charged for their work, pattern searches for their worst case before
// they start), by the memory the interpreter may hold, and by all it may
// allocate in the run (256 bytes per instruction of the limit, which bounds
// copying such as growing a text by concatenation); a script over any is
// stopped and fails. Finalizers (__gc) are refused: they would run unbounded. Scripts
// are text (a precompiled chunk is refused) of at most 1 MiB.
//
// Failures are results: check() answers false with errorText() (the
// interpreter's message, with the script's name and line). UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class MerrowJob;
class Window;
struct ItemStruct;

struct ScriptMessage {
  const ItemStruct* item;
  std::wstring text;
};

inline constexpr std::uint64_t kDefaultScriptInstructions = 50'000'000;
inline constexpr std::size_t kDefaultScriptMemory = 64 * 1024 * 1024;

class ScriptInterface {
 public:
  ScriptInterface(Window* owner, int flags);
  ~ScriptInterface();
  ScriptInterface(const ScriptInterface&) = delete;
  ScriptInterface& operator=(const ScriptInterface&) = delete;

  // The items live in `job` (the caller's; it must outlive the run), which
  // recomputes the costs of items whose numbers a script changes.
  void setSelection(const std::string& name, std::vector<ItemStruct*> items);
  void addVar(const std::string& name, MerrowJob& job);
  void setInstructionLimit(std::uint64_t instructions) { instruction_limit_ = instructions; }
  void setMemoryLimit(std::size_t bytes) { memory_limit_ = bytes; }

  // Runs `script`; true when it ran to its end. `quiet` keeps tell() from
  // showing anything.
  bool check(const std::filesystem::path& script, bool quiet, int reserved = 0);

  const std::vector<ScriptMessage>& messages() const { return messages_; }
  // The items whose fields the script wrote, each once, in the order first
  // written.
  const std::vector<ItemStruct*>& changedItems() const { return changed_; }
  bool toldUser() const { return told_user_; }
  const std::string& errorText() const { return error_text_; }

  // The interpreter's callbacks reach the interface through these.
  struct Run;

 private:
  Window* owner_;
  std::string selection_name_;
  std::vector<ItemStruct*> items_;
  std::string job_name_;
  MerrowJob* job_ = nullptr;
  std::uint64_t instruction_limit_ = kDefaultScriptInstructions;
  std::size_t memory_limit_ = kDefaultScriptMemory;
  std::vector<ScriptMessage> messages_;
  std::vector<ItemStruct*> changed_;
  bool told_user_ = false;
  std::string error_text_;
};

}  // namespace Norvane::Estimating
