/*
 * Loads a UI script, one JSON object a line, and gives back ends the shared means to play it and
 * to record what happens. The kShapes table is the script's grammar: it says which members a step
 * may have and which of the three lookups finds it. Answers and actions are used up as they are
 * taken, while settings can be read again and again. Dialogs, messages and failures are recorded
 * in one file, commands, keys and menus in another, each named by an environment variable.
 * makeBackendFromEnvironment loads the script before it chooses a back end, so a bad script stops
 * the start.
 */
#include "estimating/ui_backend.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "estimating/mdi.h"
#include "limited_file.h"
#include "strict_json.h"
#include "win/record_line.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr std::size_t kMaxScriptBytes = 1024 * 1024;
constexpr std::size_t kMaxScriptLines = 10000;
// A step nests one object ("fields") at most; anything deeper is not a step.
constexpr int kMaxScriptDepth = 4;

// Decides which lookup returns a step: takeAnswer by kind, takeAction in script order, or setting
// by type without using it up.
enum class Role { kAnswer, kAction, kSetting };

// Where the value of a step's type member goes.
enum class Slot { kDialogKind, kResult, kNumber, kFile, kTrue, kSwitch };

// A new type needs a row in kShapes, and a new further member also a branch in ReadExtra. Such a
// member must not share its name with a type, or ReadStep would see two types in one line. Unused
// extras are empty names, which ReadExtra refuses.
struct StepShape {
  std::string_view type;
  Role role;
  Slot slot;
  std::array<std::string_view, 2> extras;  // further members it may have
};

constexpr StepShape kShapes[] = {
    {"dialog", Role::kAnswer, Slot::kDialogKind, {"result", "fields"}},
    {"message", Role::kAnswer, Slot::kResult, {}},
    {"command", Role::kAction, Slot::kNumber, {}},
    {"key", Role::kAction, Slot::kNumber, {"modifiers"}},
    {"close", Role::kAction, Slot::kTrue, {}},
    {"welcome", Role::kAction, Slot::kNumber, {"config", "text"}},
    {"screenshot", Role::kAction, Slot::kFile, {}},
    {"wait", Role::kAction, Slot::kNumber, {}},
    {"minimise", Role::kAction, Slot::kTrue, {}},
    {"maximise", Role::kAction, Slot::kTrue, {}},
    {"restore", Role::kAction, Slot::kTrue, {}},
    {"activate", Role::kAction, Slot::kSwitch, {}},
    {"syscolour", Role::kAction, Slot::kTrue, {}},
    {"opengl", Role::kSetting, Slot::kSwitch, {}},
    {"keys_held", Role::kSetting, Slot::kNumber, {}},
};

const StepShape* ShapeOf(std::string_view type) {
  for (const StepShape& shape : kShapes) {
    if (shape.type == type) return &shape;
  }
  return nullptr;
}

// A step whose type has no row has no role, so no lookup returns it.
bool HasRole(const ScriptStep& step, Role role) {
  const StepShape* shape = ShapeOf(step.type);
  return shape != nullptr && shape->role == role;
}

bool ReadText(const Json::Value& value, std::wstring& text) {
  // Tested first because asString would also convert numbers and booleans, which a script must not
  // pass as text.
  if (!value.isString()) return false;
  std::optional<std::wstring> decoded = Text::Utf8ToWide(value.asString());
  if (!decoded) return false;
  text = std::move(*decoded);
  return true;
}

bool ReadInteger(const Json::Value& value, int& number) {
  // Keeps asInt from throwing: 3000000000 does not fit and is refused, while 5.0 counts as the
  // integer 5.
  if (!value.isInt()) return false;
  number = value.asInt();
  return true;
}

bool ReadFields(const Json::Value& value, std::map<std::string, std::wstring>& fields) {
  if (!value.isObject()) return false;
  for (const std::string& name : value.getMemberNames()) {
    // The entry is created before its value is read, so a failure leaves a partly filled map; load
    // discards the whole step then.
    if (!ReadText(value[name], fields[name])) return false;
  }
  return true;
}

bool ReadSlot(Slot slot, const Json::Value& value, ScriptStep& step) {
  switch (slot) {
    case Slot::kDialogKind: {
      if (!value.isString() || value.asString().empty()) return false;
      step.dialog_kind = value.asString();
      return true;
    }
    case Slot::kResult:
      return ReadInteger(value, step.result);
    case Slot::kNumber:
      return ReadInteger(value, step.number);
    case Slot::kFile:
      return ReadText(value, step.file);
    case Slot::kTrue:
      // Nothing is stored, as the type alone says what to do. {"close": false} is refused rather
      // than taken as a step that does nothing.
      return value.isBool() && value.asBool();
    case Slot::kSwitch:
      if (!value.isBool()) return false;
      // A switch has no member of its own: it travels in the result as 1 or 0.
      step.result = value.asBool() ? 1 : 0;
      return true;
  }
  return false;
}

bool ReadExtra(std::string_view name, const Json::Value& value, ScriptStep& step) {
  if (name == "result") return ReadInteger(value, step.result);
  if (name == "fields") return ReadFields(value, step.fields);
  if (name == "modifiers") return ReadInteger(value, step.modifiers);
  // A "welcome" step keeps its number in the type's slot, and its configuration shares the member
  // that holds a screenshot's file.
  if (name == "config") return ReadText(value, step.file);
  if (name == "text") return ReadText(value, step.text);
  return false;
}

// One parsed line as a step; false with `reason`.
bool ReadStep(const Json::Value& line, ScriptStep& step, std::string& reason) {
  if (!line.isObject()) {
    reason = "not a JSON object";
    return false;
  }
  // The type may stand anywhere in the object, so a first pass finds it before the other members
  // are judged by its shape. Exactly one is allowed: a line with both "dialog" and "message" is
  // refused.
  const StepShape* shape = nullptr;
  for (const std::string& name : line.getMemberNames()) {
    const StepShape* named = ShapeOf(name);
    if (named == nullptr) continue;
    if (shape != nullptr) {
      reason = "both \"" + std::string(shape->type) + "\" and \"" + name + "\"";
      return false;
    }
    shape = named;
  }
  if (shape == nullptr) {
    reason = "no step type";
    return false;
  }
  step.type = shape->type;
  if (!ReadSlot(shape->slot, line[step.type], step)) {
    reason = "bad value of \"" + step.type + "\"";
    return false;
  }
  for (const std::string& name : line.getMemberNames()) {
    if (name == step.type) continue;
    // The shape is asked before the value is read, so "modifiers" is refused in a "dialog" step
    // although ReadExtra knows that name.
    if (std::ranges::find(shape->extras, name) == shape->extras.end() || !ReadExtra(name, line[name], step)) {
      reason = "unexpected or bad member \"" + name + "\"";
      return false;
    }
  }
  return true;
}

// Appends `line` to the file named by the environment variable `variable`,
// when it is set. The record is a test and audit seam: a failure to write it
// changes nothing.
void AppendRecord(const char* variable, const Json::Value& line) {
  const char* path = std::getenv(variable);
  // An empty value turns recording off just as an unset one does.
  if (path == nullptr || *path == '\0') return;
  const std::optional<std::string> text = CompactJsonLine(line);
  if (!text) return;
  Win::AppendRecordLine(path, *text, 0600);
}

Json::Value RecordedFields(const std::map<std::string, std::wstring>& fields) {
  Json::Value recorded(Json::objectValue);
  for (const auto& [name, value] : fields) {
    // A secret field is left out altogether, its name included, so the record does not even show
    // that it was there.
    if (!isSecretField(name)) recorded[name] = Text::WideToUtf8Lossy(value);
  }
  return recorded;
}

std::unique_ptr<UiBackend> MakeNamedBackend(const std::string& name, UiScript script, std::string& error) {
  if (name == "headless") return makeHeadlessBackend(std::move(script));
  if (name != "wx") {
    error = "NORVANE_UI names no back end: \"" + name + "\" (headless or wx)";
    return nullptr;
  }
  std::unique_ptr<UiBackend> backend = makeWxBackend(std::move(script));
  // A null back end always comes with an error; there is no quiet change to headless when wx was
  // asked for or chosen.
  if (!backend) error = "the wx back end cannot start: no display it can open";
  return backend;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

bool isSecretField(std::string name) {
  // Works on its own copy of the name. The unsigned char matters, as tolower is undefined for
  // negative values. "NewPassword" becomes "newpassword" and matches; a secret field without that
  // word in its name would be recorded.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("password") != std::string::npos;
}

std::optional<UiScript> UiScript::load(const std::filesystem::path& file, std::string& error) {
  std::string bytes;
  if (!ReadLimitedFile(file, kMaxScriptBytes, bytes, error)) return std::nullopt;
  const std::vector<std::string_view> lines = SplitLines(bytes);
  // Blank lines count towards this limit and towards the line numbers in errors, though they make
  // no steps.
  if (lines.size() > kMaxScriptLines) {
    error = "UI script " + file.string() + " has more than " + std::to_string(kMaxScriptLines) + " lines";
    return std::nullopt;
  }
  UiScript script;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (lines[index].find_first_not_of(" \t") == std::string_view::npos) continue;
    Json::Value line;
    ScriptStep step;
    std::string reason;
    // The first bad line refuses the whole script, so no run starts with half of one. There is no
    // comment syntax: a line starting with # fails as JSON.
    if (!ParseStrictJson(lines[index], kMaxScriptDepth, line, reason) || !ReadStep(line, step, reason)) {
      error = "UI script " + file.string() + " line " + std::to_string(index + 1) + ": " + reason;
      return std::nullopt;
    }
    script.add(std::move(step));
  }
  return script;
}

std::optional<ScriptStep> UiScript::takeAnswer(const std::string& kind) {
  // Steps may have been added since the last call; the new flags start as unused and the old ones
  // stay.
  used_.resize(steps_.size());
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const ScriptStep& step = steps_[i];
    // A "dialog" step matches by the kind it names, the others by their type, so "message" finds
    // message steps. With two "login" steps, the first call gets the first, the second call the
    // second and a third call nothing.
    const bool matches = step.type == "dialog" ? step.dialog_kind == kind : step.type == kind;
    // The role test stops an action from being taken as an answer when a kind happens to equal its
    // type, such as "close". Steps passed over stay available.
    if (used_[i] || !matches || !HasRole(step, Role::kAnswer)) continue;
    used_[i] = true;
    return step;
  }
  return std::nullopt;
}

std::optional<ScriptStep> UiScript::takeAction() {
  used_.resize(steps_.size());
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    // Answers in between are skipped without being used up, so they can still be taken when a
    // dialog asks.
    if (used_[i] || !HasRole(steps_[i], Role::kAction)) continue;
    used_[i] = true;
    return steps_[i];
  }
  return std::nullopt;
}

bool UiScript::hasActions() const {
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    // A const method cannot lengthen the flags as the take methods do, so a step beyond their end
    // counts as unused.
    const bool used = i < used_.size() && used_[i];
    if (!used && HasRole(steps_[i], Role::kAction)) return true;
  }
  return false;
}

std::optional<ScriptStep> UiScript::setting(const std::string& type) const {
  // Searched from the end, so the last of several wins: "opengl" true and later false gives a
  // result of 0.
  const auto found = std::ranges::find_if(steps_.rbegin(), steps_.rend(), [&type](const ScriptStep& step) {
    return step.type == type && HasRole(step, Role::kSetting);
  });
  if (found == steps_.rend()) return std::nullopt;
  return *found;
}

// The script's held keys stand for the keyboard wherever there is none to
// ask; a back end with a keyboard asks it instead.
bool UiBackend::keyIsPressed(int virtual_key) const {
  // Without this setting no key counts as held.
  const std::optional<ScriptStep> held = script_.setting("keys_held");
  if (!held) return false;
  struct KeyBit {
    int key;
    int modifier;
  };
  constexpr KeyBit kKeys[] = {
      {kVkShift, kModShift}, {kVkControl, kModControl}, {kVkMenu, kModAlt}, {kVkEscape, kHeldEscape}};
  for (const KeyBit& bit : kKeys)
    if (bit.key == virtual_key) return (held->number & bit.modifier) != 0;
  return false;
}

void UiBackend::recordDialog(const DialogRequest& request, const DialogAnswer& answer) const {
  Json::Value line(Json::objectValue);
  line["dialog"] = request.kind;
  line["title"] = Text::WideToUtf8Lossy(request.title);
  // What the dialog was given and what it returned are kept apart, and both pass through the
  // filter for secret fields.
  line["request"] = RecordedFields(request.fields);
  line["result"] = answer.result;
  line["fields"] = RecordedFields(answer.fields);
  AppendRecord("NORVANE_DIALOG_RECORD", line);
}

void UiBackend::recordMessage(const std::wstring& text, const std::wstring& title, unsigned flags, int answer) const {
  Json::Value line(Json::objectValue);
  line["dialog"] = "message";
  line["title"] = Text::WideToUtf8Lossy(title);
  line["result"] = answer;
  line["flags"] = flags;
  // The filter looks at names only, so the message's wording is recorded as it stands, apart from
  // the lossy conversion.
  line["fields"] = RecordedFields({{"text", text}});
  AppendRecord("NORVANE_DIALOG_RECORD", line);
}

void UiBackend::recordCommand(int command, const char* via) const {
  Json::Value line(Json::objectValue);
  line["command"] = command;
  line["via"] = via;
  AppendRecord("NORVANE_UI_RECORD", line);
}

void UiBackend::recordKey(int key, const char* via) const {
  Json::Value line(Json::objectValue);
  line["key"] = key;
  line["via"] = via;
  AppendRecord("NORVANE_UI_RECORD", line);
}

void UiBackend::recordMenuShown(const std::wstring& title, const std::vector<std::wstring>& items) const {
  Json::Value line(Json::objectValue);
  line["menu"] = Text::WideToUtf8Lossy(title);
  // Set explicitly, so a menu without items is recorded as an empty array and not as a missing
  // member.
  line["items"] = Json::Value(Json::arrayValue);
  for (const std::wstring& item : items) line["items"].append(Text::WideToUtf8Lossy(item));
  AppendRecord("NORVANE_UI_RECORD", line);
}

void UiBackend::runScriptedCommand(MDIAppFrame& frame, int command) {
  // Recorded before it runs, so the command comes ahead of anything recorded while it is carried
  // out.
  recordCommand(command, "script");
  frame.setupMenu(0);
  frame.choose(command);
}

void UiBackend::fail(std::string what) {
  Json::Value line(Json::objectValue);
  line["failure"] = what;
  // The line is written before the text is moved into the list, where the failure stays even when
  // recording is off.
  AppendRecord("NORVANE_DIALOG_RECORD", line);
  failures_.push_back(std::move(what));
}

std::unique_ptr<UiBackend> makeBackendFromEnvironment(std::string& error) {
  UiScript script;
  if (const std::string file = EnvironmentValue("NORVANE_UI_SCRIPT"); !file.empty()) {
    std::optional<UiScript> loaded = UiScript::load(file, error);
    if (!loaded) return nullptr;
    script = std::move(*loaded);
  }
  std::string name = EnvironmentValue("NORVANE_UI");
  // An explicit NORVANE_UI wins. Otherwise a display decides: with DISPLAY set to ":0" the choice
  // is wx, with it unset or empty headless.
  if (name.empty()) name = EnvironmentValue("DISPLAY").empty() ? "headless" : "wx";
  return MakeNamedBackend(name, std::move(script), error);
}

}  // namespace Norvane::Estimating
