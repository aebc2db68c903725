// The core's dialogs and message boxes as toolkit dialogs. Each call shows
// a modal dialog and returns when the user closed it; a request the toolkit
// cannot show sets `error` and answers as if cancelled.
#pragma once

#include <string>

#include "estimating/ui_backend.h"

class wxWindow;

namespace Norvane::Estimating {

// Answers kIdOk, kIdCancel, kIdYes or kIdNo.
int showMessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& title, unsigned flags,
                   std::string& error);
// "login" (user and a masked password), "settings-file", "open-job",
// "job-browser" and "save-job" (file choosers starting in field "folder" or
// beside field "file", answering "file"; the job ones show job files),
// "new-job-wizard" (fields "description1" and "description2").
DialogAnswer showDialog(wxWindow* parent, const DialogRequest& request, std::string& error);

}  // namespace Norvane::Estimating
