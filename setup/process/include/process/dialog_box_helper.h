// The utility library's message box: a title, a header line, a content text
// with hyperlinks (<a href="...">text</a>), custom buttons with the ids 1, 2, ...
// and an icon chosen by name ("info", "warning", anything else an error).
//
// When NORVANE_DIALOG_RECORD names a file the dialog is not shown: one JSON
// line (title, header, content, button, buttons, type, icon) is appended to
// it instead. Otherwise the dialog is shown modally on the one GUI thread;
// without a display the failure handler is called instead. Every function may
// be called from any thread; the call returns when the dialog is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Norvane::KWZUtils {

// Notifications passed to a dialog callback.
inline constexpr unsigned kDialogCreated = 0;
inline constexpr unsigned kDialogButtonClicked = 2;    // first parameter: the button id
inline constexpr unsigned kDialogHyperlinkClicked = 3;  // second parameter: the link target (const wchar_t*)

// Called on the GUI thread with the shown dialog window (a wxDialog), the
// notification and its parameters, and reference data 0; returns 0.
using DialogCallback = int (*)(void* window, unsigned notification, std::uintptr_t first, std::intptr_t second,
                               std::intptr_t referenceData);

void DialogBoxHelper(const std::wstring& title, const std::wstring& header, const std::wstring& content,
                     const std::vector<std::wstring>& buttons, const std::function<void()>& onFailure,
                     DialogCallback callback, const std::wstring& type);

// One button; `linkHandler` replaces the process-wide handler that a followed hyperlink calls.
void ShowDialogBoxWithLink(const std::string& title, const std::string& header, const std::string& content,
                           const std::string& button, std::function<void()> linkHandler,
                           const std::function<void()>& onFailure, const std::wstring& type);
// Several buttons; `buttonHandler` replaces the process-wide handler told which button was pressed.
void ShowDialogBoxWithButtons(const std::string& title, const std::string& header, const std::string& content,
                              const std::vector<std::string>& buttons, std::function<void(std::int32_t)> buttonHandler,
                              const std::function<void()>& onFailure, const std::wstring& type);

// The callbacks of the two front ends: they call the stored handler on a
// followed hyperlink, or on a pressed button (logging its id).
int TaskDialogLinkCallback(void* window, unsigned notification, std::uintptr_t first, std::intptr_t second,
                           std::intptr_t referenceData);
int TaskDialogButtonCallback(void* window, unsigned notification, std::uintptr_t first, std::intptr_t second,
                             std::intptr_t referenceData);

}  // namespace Norvane::KWZUtils
