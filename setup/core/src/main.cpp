// The installer bootstrapper's entry: a help request, then the console path
// (silent) or the windowed path, and the run's result as the exit code.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/setup_app.h"
#include "core/setup_gui.h"
#include "logging/nv_log.h"

namespace {

using namespace Norvane::Bootstrap;
using Norvane::Logging::kFlagError;
using Norvane::Logging::kFlagInfo;
using Norvane::Logging::WriteLogLine;

constexpr char kEntry[] = "wWinMain";

// Nothing when Init fails: that failure has its own line and no exit-code line.
std::optional<int> RunConsole(const std::vector<std::wstring>& arguments) {
  SetupApp app;
  app.SetArguments(arguments);
  if (!app.Init()) return std::nullopt;
  const int result = app.Run();
  app.Exit();
  return result;
}

int Run(int argc, char** argv) {
  const std::optional<std::vector<std::wstring>> wide = WideArguments(argc, argv);
  if (!wide) {
    std::fputs("Setup: an argument is not valid UTF-8 text\n", stderr);
    return kExitRunFailed;
  }
  std::vector<const wchar_t*> wideArgv;
  for (const std::wstring& argument : *wide) wideArgv.push_back(argument.c_str());
  wideArgv.push_back(nullptr);
  if (ShowHelpIfRequested(argc, wideArgv.data())) return 0;

  const std::vector<std::wstring> arguments = GetCommandLineArguments(argc, wideArgv.data());
  int result = 0;
  if (IsSilentRequested(arguments)) {
    const std::optional<int> consoleResult = RunConsole(arguments);
    if (!consoleResult) {
      WriteLogLine(kFlagError, kEntry, "Failed to initialize SetupApp.");
      return kExitConsoleInitFailed;
    }
    result = *consoleResult;
  } else {
    result = RunSetupGuiApp(argc, argv, arguments);
  }
  WriteLogLine(kFlagInfo, kEntry, "Bootstrap exit code:", result);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that no text of the run is formatted before the user's locale applies.
  SetUserDefaultLocale();
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    WriteLogLine(kFlagError, kEntry, "ERROR! Exception thrown by the run. e.what()=[", error.what(), "].");
  } catch (...) {
    WriteLogLine(kFlagError, kEntry, "ERROR! Exception thrown by the run.");
  }
  return kExitRunFailed;
}
