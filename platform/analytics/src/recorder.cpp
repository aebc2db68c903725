/*
 * Keeps the calls and requested failures of the process in one state, built on first use, when the
 * failure variable is read. The session calls lock the mutex themselves before they use FailureOf
 * and Keep; Calls, Clear and SetFailure take it on their own, so they must not be called with it
 * held.
 */
#include "analytics/recorder.h"

#include <cstdlib>
#include <sstream>

#include <json/writer.h>

#include "recorder_state.h"
#include "win/record_line.h"

namespace QMPDesktopSDK::Record {
namespace {

// "TrackEvent=7,Initialize=3"; malformed items are ignored.
void ReadFailuresFromEnvironment(State& state) {
  const char* text = std::getenv("NORVANE_ANALYTICS_FAIL");
  if (text == nullptr) return;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    auto equals = item.find('=');
    if (equals == std::string::npos) continue;
    char* end;
    long result = std::strtol(item.c_str() + equals + 1, &end, 10);
    // The number must reach the end of the item: "A=7" counts, "A=7x" and "A=0" do not. A later
    // item for the same operation wins.
    if (*end == '\0' && result != 0) state.failures[item.substr(0, equals)] = static_cast<int>(result);
  }
}

void WriteLine(const Call& call) {
  // Read again for each call, so the record file can change while the process runs.
  const char* path = std::getenv("NORVANE_ANALYTICS_RECORD");
  if (path == nullptr || *path == '\0') return;
  Json::Value line(Json::objectValue);
  line["operation"] = call.operation;
  line["arguments"] = call.arguments;
  line["result"] = call.result;
  Json::StreamWriterBuilder writer;
  // Without indentation the writer puts the whole value on one line, and line breaks inside
  // strings are escaped.
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  const std::string text = Json::writeString(writer, line) + "\n";
  Norvane::Win::AppendRecordLine(path, text, 0600);
}

}  // namespace

State& GetState() {
  static State* state = [] {
    auto* fresh = new State;  // never destroyed: calls may come during exit
    ReadFailuresFromEnvironment(*fresh);
    return fresh;
  }();
  return *state;
}

int FailureOf(const State& state, const std::string& operation) {
  auto it = state.failures.find(operation);
  return it == state.failures.end() ? 0 : it->second;
}

void Keep(State& state, Call call) {
  WriteLine(call);
  state.calls.push_back(std::move(call));
}

std::vector<Call> Calls() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

void Clear() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.calls.clear();
  // Failures from the environment go too and are not read again; open sessions stay.
  state.failures.clear();
}

void SetFailure(const std::string& operation, int result) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  if (result == 0) {
    state.failures.erase(operation);
  } else {
    state.failures[operation] = result;
  }
}

}  // namespace QMPDesktopSDK::Record
