// The pieces of a loaded configuration that other parts of the shell use:
// the program paths with the chosen settings file, the web-link and
// recent-file menus, and the content password's end.
#pragma once

#include <filesystem>

#include "estimating/configuration_paths.h"

namespace costra {
class KqtDuctFrame;
Norvane::Estimating::ZqwPaths& programPaths();
// The loaded configuration's job folder (kind 4) and backup folder (kind 40).
std::filesystem::path JobFolder();
std::filesystem::path BackupFolder();
// The web-link menu from the frame's web links; the number of entries.
int BuildWebLinkMenu(KqtDuctFrame& frame);
// The recent-file menu from the frame's recent files.
void RefreshRecentFileMenu(KqtDuctFrame& frame);
// Puts a file first on the recent-file list and its menu.
void AddRecentFile(KqtDuctFrame& frame, const std::wstring& file);
// Wipes the content password once its configuration is unloaded.
void ForgetContentPassword(KqtDuctFrame& frame);
}  // namespace costra
