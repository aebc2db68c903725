// Loading a configuration into the main frame: the settings file and its
// items, web links, sign-in, profiles, item folders, print settings, batch
// tasks, the numeric pad, and the settings part of saving. UI thread only.
#pragma once

#include <string>

namespace costra {

class KqtDuctFrame;

// 1 loaded, 0 not. A failed sign-in or profile load leaves the
// configuration-loaded flag set; the caller closes or unloads.
int LoadConfiguration(KqtDuctFrame& frame, const std::wstring& settings_file);
// The product's view language becomes the dictionary's; when that changes
// the texts shown, the menu and toolbars are made again in it.
void ApplyViewLanguage(KqtDuctFrame& frame);
// The menu, its lists and the toolbars made anew in the texts' present
// language, as the frame is built: one path for start-up and a change of
// language at run time.
void RebuildMenusInLanguage(KqtDuctFrame& frame);
// 1 signed in, 0 not.
int SignIn(KqtDuctFrame& frame, bool interactive);
// Command 829 and the console word "numpad"; 0.
int ToggleNumPad(KqtDuctFrame& frame);
// The settings part of SaveSettings; only with a configuration loaded.
void WriteSettings(KqtDuctFrame& frame);

}  // namespace costra
