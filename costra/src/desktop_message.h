// Telling the user why the desktop did not open a file or an address.
#pragma once

#include <string>

#include "estimating/desktop.h"

namespace costra {

class KqtDuctFrame;

// A message naming `target` and what went wrong, in the program's own texts;
// nothing when `result` says it was opened.
void ShowOpenFailure(KqtDuctFrame& frame, const std::wstring& target, const Norvane::Estimating::OpenResult& result);

}  // namespace costra
