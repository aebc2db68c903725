// The update module's log road: "[ <name> ]" and the parts, handed to the
// process-wide LogSink with no context; dropped while no sink is installed.
#pragma once

#include "logging/log_line.h"
#include "logging/log_sink.h"

namespace Norvane::Update {

template <typename... Parts>
void LsvLog(int level, const char* name, const Parts&... parts) {
  SendToLogSink(level, JoinLogArgs(MakeLogTag(name), parts...));
}

}  // namespace Norvane::Update
