// Start-up and shutdown of the program: the entry body, the run from the
// registry and intro screen to teardown, what the user sees first, the
// welcome page's actions, the unloading of a configuration and the window
// placement kept in the registry. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "estimating/window.h"

namespace costra {

class KqtDuctFrame;

// The configuration folder kinds the shell uses, in order.
extern const std::vector<int> kConfigurationFolderKinds;

// The program's name, its registry key's name and default caption.
inline constexpr wchar_t kProgramName[] = L"Costra";
// The product version the program reports (analytics, about box, support).
inline constexpr wchar_t kProductVersion[] = L"1.0.0";

// The entry body: initialises the core UI with the command line, runs the
// program and tears the core down; the run's exit code, 1 when the core UI
// cannot start or start-up could not complete.
int AppMain(const std::wstring& command_line);
// Switches off the swallowing of exceptions in window callbacks where the
// platform has such a policy; the result of the last call made, 0 when the
// platform has none.
int ToggleExceptionPolicy();
// The whole run, from registry and intro screen to teardown; the exit code.
int RunApplication();
// The intro screen's start-up callback; 1.
int RegisterCoreClasses();
void FirstJobOrWelcome(KqtDuctFrame& frame, std::wstring file, bool batch_mode, const std::wstring& batch_path,
                       const std::wstring& configuration);
// The welcome page's choice (event 32800).
int WelcomeAction(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
void UnloadConfiguration(KqtDuctFrame& frame);
// The program's "HideWelcomeScreen" registry value is set: no welcome page.
bool WelcomeScreenHidden();
// Writes the window placement and, with a configuration loaded, the settings;
// nothing when the forced-close flag is set.
void SaveSettings(KqtDuctFrame& frame);
// Moves the frame to the stored placement; true when a usable size was
// stored (the frame then starts restored, not maximised).
bool RestorePlacement(KqtDuctFrame& frame);
// The out-of-memory handler: says so and lets the failed allocation throw,
// so an allocation never retries forever.
void DisplayOutOfMemoryMessage();

}  // namespace costra
