// The bootstrapper's operations look beside the running program (its folder
// "TARN", the download tool there), so tests run them in a copy of this probe
// placed in a media folder of their own. Each area of the core registers its
// commands; a command reads its arguments and answers a JSON object, which the
// probe prints on standard output with the analytics error records of the run
// ({"result": ..., "errors": ["BS_ERROR_308", "text", ...]}).
//
// Log lines of the run go to the file named by NORVANE_PROBE_LOG as
// "<flag>|<line>" (WriteLog) and "sink<level>|<line>" (the utilities' sink).
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "win/utf8.h"

namespace probe {

// Wide text of the core as the UTF-8 of a command's answer.
inline std::string Narrow(const std::wstring& text) { return Norvane::Text::WideToUtf8Lossy(text); }

using Command = Json::Value (*)(const std::vector<std::string>& arguments);

struct Registration {
  Registration(const char* name, Command command);
};

}  // namespace probe
