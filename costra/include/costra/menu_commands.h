// The main frame's menu commands: the commands the frame runs itself
// (KqtDuctFrame::command), the handlers bound to the others, the enabling
// and check marks of commands (KqtDuctFrame::setupCommands), and the five
// lists the frame fills at run time: web links, recent files, profiles,
// export processes and add-ins. The dialogs the commands open are the core's
// (estimating/core_dialogs.h). UI thread only; operations answer 1 when done
// and 0 when not done or refused.
#pragma once

#include <string>

namespace costra {

class KqtDuctFrame;

// At most this many web links are listed, and so can be opened.
inline constexpr int kWebLinkLimit = 9;

// Binds the handlers of the menu commands that the frame does not run
// itself and that belong to no other part of the shell.
void BindMenuCommands(KqtDuctFrame& frame);

// A web-link entry as the settings keep it: "name=address". The name is the
// text before the first "=", the address what follows it, both without the
// blanks at their ends; an entry without "=" is all name and no address.
struct WebLink {
  std::wstring name;
  std::wstring address;
};
WebLink parseWebLink(const std::wstring& entry);

// The web-link menu: one entry per web link, at most kWebLinkLimit, entry n
// standing for web link n; a link without an address is shown disabled.
// The number of entries, which is the frame's web-link count.
int BuildWebLinkMenu(KqtDuctFrame& frame);
// Opens the address of the web link the command stands for; a command past
// the web-link count, or a link without an address, does nothing, and an
// address that is not a web or mail address is refused with a message.
void OpenWebLink(KqtDuctFrame& frame, int command);
// The recent-file menu, "n description" per file; the number of recent files.
int BuildRecentMenu(KqtDuctFrame& frame);
// The profile menu: the default settings, then each profile; the active one
// checked.
void BuildProfileMenu(KqtDuctFrame& frame, bool enabled);
// The export-process menu: the batch tasks by name, sorted.
void BuildProcessMenu(KqtDuctFrame& frame, bool enabled);
// The add-in menu: the frame's add-ins with their icons; enabled when there is one.
void BuildAddinMenu(KqtDuctFrame& frame);
// Switches to profile `index` (ProfileManager::kDefaultProfile for the
// default settings) when the job is empty and every job window closes;
// silently refused otherwise.
void SwitchProfile(KqtDuctFrame& frame, int index);

// The about box; 0.
int ShowAbout(KqtDuctFrame& frame);
// The support request, with the open job attached when it has content
// (saved first when it has no file of its own); 0.
int SendSupportRequest(KqtDuctFrame& frame);
// The database editor, opened by `command`: on its utility-bar page for the
// toolbar's customise command, else on its first page; 1.
int EditDatabase(KqtDuctFrame& frame, int command);
// The script editor on `file`, asking for one when none is given; 1 when the
// file exists, 0 when none was chosen or it does not.
int OpenScriptEditor(KqtDuctFrame& frame, const std::wstring& file);

}  // namespace costra
