// The sink road: the process-wide callable through which the utility library
// and the update module log, and the composition of their lines.
//
// The sink is installed once at start-up, before any other thread runs, and is
// only read afterwards; it takes no lock. While it is empty, lines are dropped.
#pragma once

#include <functional>
#include <string>

#include "logging/log_line.h"

namespace Norvane {

// Levels of the sink road.
enum LogLevel : int {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarning = 3,
  kLogError = 4,
  kLogFatal = 5,
};

// Receives a level and a NUL-terminated UTF-8 line that is valid only during the call.
using LogSink = std::function<void(int level, const char* line)>;

// Replaces the process-wide sink by `sink`; the callable it replaces is destroyed.
void SetLogSink(LogSink sink);

// Hands `line` to the installed sink, if any, as a C string (so the sink sees
// it up to its first NUL).
void SendToLogSink(int level, const std::string& line);

// The tag of a sink-road line: "[ <qualified name> ] ".
std::string MakeLogTag(const char* qualified_name);

// Composes "<tag> <context> <part> <part> ... " and hands it to the sink. The
// line is composed even when no sink is installed.
template <typename... Parts>
void WriteJoinedLog(int level, const std::string& tag, const std::string& context,
                    const Parts&... parts) {
  SendToLogSink(level, JoinLogArgs(tag, context, parts...));
}

}  // namespace Norvane
