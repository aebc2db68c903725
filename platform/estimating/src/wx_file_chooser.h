// The core's file choosers as the toolkit's file dialog: where they start,
// which filters they offer and whether saving asks before overwriting (the
// request fields are described in ui_backend.h). UI thread only.
#pragma once

#include <string>

#include "estimating/ui_backend.h"

class wxWindow;

namespace Norvane::Estimating {

// Whether `kind` is one of the file choosers ("settings-file", "open-job",
// "job-browser", "save-job").
bool isFileChooser(const std::string& kind);
// Shows the chooser modally; the answer's "file" is the chosen path and its
// "filter_index" the filter in use. A malformed "filters" field sets `error`
// and the chooser offers its own filters instead.
DialogAnswer showFileChooser(wxWindow* parent, const DialogRequest& request, std::string& error);

}  // namespace Norvane::Estimating
