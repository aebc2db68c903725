// The program paths: the settings file chosen for the loaded configuration.
#pragma once

#include "estimating/configuration_paths.h"

namespace costra {
class KqtDuctFrame;
Norvane::Estimating::ZqwPaths& programPaths();
// The web-link menu from the frame's web links; the number of entries.
int BuildWebLinkMenu(KqtDuctFrame& frame);
// The recent-file menu from the frame's recent files.
void RefreshRecentFileMenu(KqtDuctFrame& frame);
// Wipes the content password once its configuration is unloaded.
void ForgetContentPassword(KqtDuctFrame& frame);
}  // namespace costra
