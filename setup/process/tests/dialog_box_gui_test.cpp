// Shows a real dialog on the display (a virtual one under xvfb-run) and
// drives it from its own creation notification: follow the link, press the
// second button.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>

#include <string>
#include <vector>

#include "process/dialog_box_helper.h"
#include "testkit/scoped_settings.h"

// The toolkit stays up until the process ends by design, and its system
// libraries keep their caches then; only those are excused from leak checks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
}

namespace {

namespace KU = Norvane::KWZUtils;

std::vector<std::wstring> g_notifications;

template <typename Control>
Control* FindChild(wxWindow* dialog) {
  for (wxWindow* child : dialog->GetChildren())
    if (auto* control = dynamic_cast<Control*>(child)) return control;
  return nullptr;
}

int Drive(void* window, unsigned notification, std::uintptr_t first, std::intptr_t second, std::intptr_t) {
  auto* dialog = static_cast<wxDialog*>(window);
  switch (notification) {
    case KU::kDialogCreated: {
      g_notifications.push_back(L"created " + dialog->GetTitle().ToStdWstring());
      if (auto* link = FindChild<wxHyperlinkCtrl>(dialog)) {
        wxHyperlinkEvent follow(link, link->GetId(), link->GetURL());
        link->GetEventHandler()->ProcessEvent(follow);
      }
      wxWindow* second = dialog->FindWindow(2);
      wxCommandEvent press(wxEVT_BUTTON, 2);
      press.SetEventObject(second);
      if (second) second->GetEventHandler()->ProcessEvent(press);
      break;
    }
    case KU::kDialogHyperlinkClicked:
      g_notifications.push_back(L"link " + std::wstring(reinterpret_cast<const wchar_t*>(second)));
      break;
    case KU::kDialogButtonClicked:
      g_notifications.push_back(L"button " + std::to_wstring(first));
      break;
  }
  return 0;
}

TEST(DialogWindow, ShowsTheDialogAndReportsLinksAndButtons) {
  testkit::ScopedEnv record("NORVANE_DIALOG_RECORD", std::nullopt);
  int failures = 0;
  KU::DialogBoxHelper(L"Norvane Install", L"Header", L"Read <a href=\"https://help.invalid/x\">the help</a> first.",
                      {L"Retry", L"Close"}, [&] { ++failures; }, Drive, L"warning");
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(g_notifications,
            (std::vector<std::wstring>{L"created Norvane Install", L"link https://help.invalid/x", L"button 2"}));
}

}  // namespace
