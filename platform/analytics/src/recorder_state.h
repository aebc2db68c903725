// The recorder's state, shared by the SDK calls and the record interface.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "analytics/recorder.h"

namespace QMPDesktopSDK::Record {

struct State {
  std::mutex mutex;  // guards everything below; calls may come from any thread
  std::vector<Call> calls;
  std::map<std::string, int> failures;
  std::set<std::string> sessions;
};

// The process-wide state; failures asked for by NORVANE_ANALYTICS_FAIL are in it.
State& GetState();

// The failure asked for `operation` (0 for none); the caller holds the mutex.
int FailureOf(const State& state, const std::string& operation);

// Keeps the call and writes its JSON line; the caller holds the mutex.
void Keep(State& state, Call call);

}  // namespace QMPDesktopSDK::Record
