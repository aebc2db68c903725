// The recording test module (see recording_module.h). It keeps its own
// record so it depends on nothing of the host's.
#include "runtime/recording_module.h"

#include <vector>

#define RECORDING_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::vector<RecordedModuleMessage>& record() {
  static std::vector<RecordedModuleMessage> messages;
  return messages;
}

RecordingModuleProbe probe = nullptr;

}  // namespace

RECORDING_MODULE_EXPORT int kvrxEntryPoint(int message, void* appId) {
  record().push_back({message, appId, probe != nullptr ? probe() : 0});
  return 0;
}

RECORDING_MODULE_EXPORT const RecordedModuleMessage* recordingModuleLog(int* count) {
  *count = static_cast<int>(record().size());
  return record().data();
}

RECORDING_MODULE_EXPORT void recordingModuleSetProbe(RecordingModuleProbe newProbe) { probe = newProbe; }
