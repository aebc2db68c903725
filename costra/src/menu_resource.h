// The program's menu resource 800: the main menu with its command
// identifiers; each text is a numbered text of the dictionary.
#pragma once

#include <string>
#include <vector>

#include "estimating/menu.h"

namespace costra {

inline constexpr int kMainMenuResource = 800;
// The content download command, present only when its helper program is.
inline constexpr int kContentDownloadCommand = 861;

class KqtDuctFrame;

// The menu with the dictionary's texts.
Norvane::Estimating::Menu loadMainMenu();
// Makes the frame's menu from the resource in the dictionary's current
// language: without the content download when its helper is missing, with
// the menu icons, and warns when the add-in menu cannot be found.
void InstallMainMenu(KqtDuctFrame& frame);

// Fills a list the program keeps in the menu, named by its first command:
// Menu::replaceList with the placeholder text 38; the number of entries.
int fillMenuList(Norvane::Estimating::Menu& menu, int first_command, int limit, const std::vector<std::wstring>& texts,
                 bool enabled, const std::vector<int>* icons = nullptr);

// The dictionary number of a command's menu text: 20000 + the command.
constexpr int menuTextNumber(int command) { return 20000 + command; }

}  // namespace costra
