// The utility library's one line for a caught exception of a library it
// calls: "Exception occurred:" and the exception's text, at warning level.
#pragma once

#include <exception>
#include <string>

#include "logging/log_sink.h"

namespace Norvane::KWZUtils {

inline void LogException(const char* qualified_name, const std::string& context, const std::exception& error) {
  WriteJoinedLog(kLogWarning, MakeLogTag(qualified_name), context, "Exception occurred:", error.what());
}

}  // namespace Norvane::KWZUtils
