// The groups the binary drawing reader hands the DXF drawing reader: a code
// and the value as an ASCII drawing file would hold it. Unlike DxfGroup, the
// group owns its text, since no file bytes back a decoded value.
#pragma once

#include <string>

struct DxfOwnedGroup {
  int code = 0;
  std::string value;
};
