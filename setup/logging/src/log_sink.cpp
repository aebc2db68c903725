#include "logging/log_sink.h"

#include <utility>

namespace Norvane {
namespace {

LogSink& ProcessSink() {
  // Never destroyed: a thread still logging while the process exits must not
  // call a destroyed callable.
  static auto* sink = new LogSink;
  return *sink;
}

}  // namespace

void SetLogSink(LogSink sink) { ProcessSink() = std::move(sink); }

void SendToLogSink(int level, const std::string& line) {
  const LogSink& sink = ProcessSink();
  if (sink) sink(level, line.c_str());
}

std::string MakeLogTag(const char* qualified_name) {
  return std::string(UpToFirstNul(JoinLogArgs("[", qualified_name, "]")));
}

}  // namespace Norvane
