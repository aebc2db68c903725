/*
 * Builds the main menu from a fixed table of command and text numbers, puts it on the frame, and
 * refills its changing lists later. loadMainMenu turns the table into menu items with toItem;
 * InstallMainMenu adjusts the result and hands it to the frame. The lists start with a
 * placeholder, and fillMenuList replaces their entries through the number the table gave them. The
 * application object must exist first, since the wording comes from it, and the menu must be
 * installed before a list is filled.
 */
#include "menu_resource.h"

#include "costra/frame.h"
#include "estimating/application.h"
#include "estimating/ui_backend.h"

namespace costra {
namespace {

// Used both in the table and by fillMenuList, so a list that becomes empty again looks as it did
// at the start.
constexpr int kPlaceholderText = 38;

// Menu icons: command and icon index in the core's image list.
constexpr std::pair<int, int> kMenuIcons[] = {{807, 12}, {802, 16}, {803, 1}, {805, 2},
                                              {808, 23}, {840, 33}, {809, 4}, {824, 14}};

// A menu entry of the resource: a command (0 with no entries: a separator),
// or a pop-up with its own text number and entries.
struct Entry {
  int command;
  int text;  // pop-ups only; commands use menuTextNumber
  // The number by which the program finds this pop-up again; for the lists of commands it is the
  // id of the first entry. Pop-ups with fixed contents keep 0.
  int drop_down;
  std::vector<Entry> entries;
};

Entry command(int id) { return Entry{id, 0, 0, {}}; }
Entry separator() { return Entry{0, 0, 0, {}}; }
Entry popup(int text, std::vector<Entry> entries, int drop_down = 0) { return Entry{0, text, drop_down, std::move(entries)}; }
// A list the program fills at run time (recent files, web links, profiles,
// export processes, add-ins), shown with the placeholder text 38 while empty.
Entry list(int text, int drop_down) { return Entry{0, text, drop_down, {Entry{0, kPlaceholderText, 0, {}}}}; }

// Built on the first call and kept. It holds numbers only, so the wording is looked up anew
// whenever a menu is loaded from it.
const std::vector<Entry>& resource800() {
  static const std::vector<Entry> kMenu = {
      popup(20001, {command(802), command(803), command(805), command(804), command(806), separator(),
                    command(807), command(822), command(827), separator(), command(808), command(809),
                    command(1802), command(810), command(841), command(811), separator(),
                    list(20010, kRecentFirstCommand), separator(), command(815), separator(), command(816)}),
      popup(20002, {command(812), command(831), command(813), command(814), separator(), command(835),
                    command(836), command(837), list(20011, kProfileFirstCommand), separator(), command(840),
                    command(834), command(838), separator(), command(860), command(829), command(861), separator(),
                    command(830), command(839), command(833)}),
      popup(20003, {command(847), separator(), command(856), command(850), command(865), command(852),
                    command(851), command(862), separator(), list(20012, kProcessFirstCommand)}),
      popup(20004, {command(842), command(843), command(866), command(867)}),
      list(20005, kAddinDropDown),
      list(20006, kWebLinkFirstCommand),
      popup(20008, {command(818), command(819), command(820), command(821)}),
      popup(20007, {command(824), separator(), command(828), command(859), separator(), command(826)}),
  };
  return kMenu;
}

est::MenuItem toItem(const Entry& entry, const est::Application& app) {
  est::MenuItem item;
  item.id = entry.command;
  item.drop_down_id = entry.drop_down;
  // A separator has neither number, so it passes both tests and keeps an empty text.
  if (entry.command != 0) {
    item.text = app.text(menuTextNumber(entry.command));
  } else if (entry.text != 0) {
    item.text = app.text(entry.text);
  }
  // Goes down to any depth. For the recent-file list, the inner call gets the entry with text 38
  // and no children and disables it, while the list itself has a child and stays enabled.
  for (const Entry& child : entry.entries) item.items.push_back(toItem(child, app));
  // A placeholder entry is text only and never chosen.
  if (entry.command == 0 && entry.entries.empty() && entry.text != 0) item.enabled = false;
  return item;
}

}  // namespace

// Returns the count from replaceList, which BuildWebLinkMenu uses to walk the new entries. Without
// icons the pointer is null.
int fillMenuList(Norvane::Estimating::Menu& menu, int first_command, int limit, const std::vector<std::wstring>& texts,
                 bool enabled, const std::vector<int>* icons) {
  return menu.replaceList(first_command, limit, texts, Norvane::Estimating::appVar()->text(kPlaceholderText), enabled,
                          icons);
}

void InstallMainMenu(KqtDuctFrame& frame) {
  est::Application& app = *est::appVar();
  est::Menu menu = loadMainMenu();
  // The content command is taken out when the program it depends on is not in the program folder.
  if (!app.fileExists(app.programFolder() / "Linkwell.exe")) menu.removeItem(kContentDownloadCommand);
  menu.setIcons({std::begin(kMenuIcons), std::end(kMenuIcons)});
  // The local menu is moved from here, so later changes must go through frame.menu().
  frame.setMDIMenu(std::move(menu));
  // BuildAddinMenu fills and sets pictures by this number, so its absence is reported at once.
  if (frame.menu().locateDropDown(kAddinDropDown) == nullptr) {
    app.message(&frame, L"Unable to locate Addin menu!", L"Debug Warning", est::kMbOk | est::kMbIconWarning);
  }
}

est::Menu loadMainMenu() {
  const auto& app = *est::appVar();
  std::vector<est::MenuItem> items;
  for (const Entry& entry : resource800()) items.push_back(toItem(entry, app));
  return est::Menu(std::move(items));
}

}  // namespace costra
