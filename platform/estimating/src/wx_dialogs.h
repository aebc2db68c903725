// The core's dialogs and message boxes as toolkit dialogs. Each call shows
// a modal dialog and returns when the user closed it; a request the toolkit
// cannot show as asked sets `error` (a message box answers as if cancelled).
#pragma once

#include <string>

#include "estimating/ui_backend.h"

class wxWindow;

namespace Norvane::Estimating {

// Answers kIdOk, kIdCancel, kIdYes or kIdNo.
int showMessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& title, unsigned flags,
                   std::string& error);
// Every kind: the file choosers (wx_file_chooser.h), the fixed forms of
// "login" and "new-job-wizard", and the generic form of labelled fields for
// any other kind, as DialogRequest in ui_backend.h describes them.
DialogAnswer showDialog(wxWindow* parent, const DialogRequest& request, std::string& error);

}  // namespace Norvane::Estimating
