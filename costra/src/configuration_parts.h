// The pieces of a loaded configuration that other parts of the shell use:
// the program paths with the chosen settings file and its job folder, the
// recent-file list, and the content password's end.
#pragma once

#include <filesystem>

#include "estimating/configuration_paths.h"

namespace costra {
class KqtDuctFrame;
Norvane::Estimating::ZqwPaths& programPaths();
// The loaded configuration's job folder (kind 4, or its own folder without
// one) and backup folder (kind 40, or BACKUP in the job folder).
std::filesystem::path JobFolder();
std::filesystem::path BackupFolder();
// Puts a file first on the recent-file list and its menu.
void AddRecentFile(KqtDuctFrame& frame, const std::wstring& file);
// Wipes the content password once its configuration is unloaded.
void ForgetContentPassword(KqtDuctFrame& frame);
}  // namespace costra
