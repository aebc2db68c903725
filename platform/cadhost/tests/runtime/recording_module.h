// A test extension module that records every message its entry receives,
// in order, with the application id it came with and what the test's probe
// answered at that moment (so a test can tell what had happened before the
// message came). Tests reach it through the module's own handle (dlsym).
#pragma once

struct RecordedModuleMessage {
  int message;
  void* appId;
  int probed;  // 0 without a probe
  bool operator==(const RecordedModuleMessage&) const = default;
};

// "recordingModuleLog": the messages received since the library was
// opened, oldest first; the count in *count.
using RecordingModuleLog = const RecordedModuleMessage* (*)(int* count);
// "recordingModuleSetProbe": the function asked at each message from now
// on (null for none).
using RecordingModuleProbe = int (*)();
using RecordingModuleSetProbe = void (*)(RecordingModuleProbe probe);
