// The wxWidgets back end of the dialog box helper: one GUI thread that owns
// the toolkit and shows the dialogs one after another.
#pragma once

#include <string>
#include <vector>

#include "process/dialog_box_helper.h"

namespace Norvane::KWZUtils::DialogWindow {

enum class Icon { kInformation, kWarning, kError };

struct Dialog {
  std::wstring title;
  std::wstring header;
  std::wstring content;
  std::vector<std::wstring> buttons;
  Icon icon;
};

// Shows `dialog` on the GUI thread and returns when it is closed; false,
// without showing anything, when no display can be opened.
bool Show(const Dialog& dialog, DialogCallback callback);

}  // namespace Norvane::KWZUtils::DialogWindow
