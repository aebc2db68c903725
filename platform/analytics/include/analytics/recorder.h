// The record of every analytics call of this process, and the failures tests
// can ask for. Each call is also written as one JSON line to the file named by
// NORVANE_ANALYTICS_RECORD, when set: {"operation", "arguments", "result"}.
// NORVANE_ANALYTICS_FAIL ("TrackEvent=7,Initialize=3") asks for failures in a
// program that a test runs.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace QMPDesktopSDK::Record {

// The SDK's own result codes beside 0.
inline constexpr int kInvalidProduct = 2;  // Initialize without a product id
inline constexpr int kNoSession = 3;       // a session that is not open

struct Call {
  std::string operation;  // "SetInstallerMode", "Initialize", "SetHostProduct", "TrackEvent", "UnInitialize"
  Json::Value arguments;  // a deep copy of what was passed
  int result;
};

std::vector<Call> Calls();
void Clear();

// Makes every later call of `operation` answer `result` (for SetHostProduct:
// false when not 0) without doing anything; 0 ends the failure.
void SetFailure(const std::string& operation, int result);

}  // namespace QMPDesktopSDK::Record
