// Which addresses the project's HTTP clients may reach: https anywhere, plain
// http only to a loopback host (127.0.0.0/8, ::1, localhost), and never an
// address carrying user info. The HTTP library and the download manager both
// ask here, so they refuse the same addresses.
#pragma once

#include <string>

namespace NvHttpLib {

struct CheckedUrl {
  // Plain http: the request must not go through a proxy, which could carry
  // it off the machine.
  bool plainLoopback = false;
  // Scheme, host, port and path only, since user info and queries may carry
  // secrets: the form for log lines and messages.
  std::string loggable;
};

// True when `url` may be requested; `checked` is filled only then.
bool CheckRequestUrl(const char* url, CheckedUrl& checked);

}  // namespace NvHttpLib
