// The program's run: entry body, start-up sequence, the first screen and the
// welcome page's actions.
#include "costra/startup.h"

#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <new>

#include "costra/batch_folders.h"
#include "costra/command_line.h"
#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "estimating/addins.h"
#include "estimating/analytics_client.h"
#include "estimating/application.h"
#include "estimating/configuration_paths.h"
#include "estimating/job_files.h"
#include "estimating/registry_key.h"
#include "estimating/zqw_database.h"
#include "configuration_parts.h"
#include "win/utf8.h"

namespace costra {

const std::vector<int> kConfigurationFolderKinds = {3, 38, 9, 4, 35, 34, 36, 37, 39, 41, 42, 40, -1};

namespace {

constexpr int kIntroText = 934;
constexpr int kIntroBuildingText = 9803;
constexpr int kIntroShownText = 9801;
constexpr int kIntroStartingText = 9802;
constexpr int kWelcomeResource = 378;
constexpr int kBatchPathUnusableText = 7242;
// The exit code of a run that closed because start-up could not complete.
constexpr int kExitStartupFailed = 1;

// Closes the frame at the end of start-up; a failure is no success.
void closeAtStartup(KqtDuctFrame& frame, bool failed) {
  frame.forcedClose = true;
  if (failed) frame.setExitCode(kExitStartupFailed);
  frame.close();
}

// The page's actions use the settings file the program was started with, so
// none of them asks for it again.
void showWelcomePage(KqtDuctFrame& frame, const std::wstring& configuration) {
  frame.welcomeForm = std::make_unique<est::AppWelcomeForm>(*frame.client(), kProgramName, kWelcomeResource,
                                                           L"ZQW.INI", kConfigurationFolderKinds, L"*.ZQJ;*.TKJ",
                                                           L"");
  frame.welcomeForm->setConfigurationFile(configuration);
  frame.welcomeForm->go(0);
}

// What happens once nothing was opened and no welcome page is in use.
void openFirstJob(KqtDuctFrame& frame, const std::wstring& configuration) {
  if (LoadConfiguration(frame, configuration) == 0) {
    closeAtStartup(frame, true);
    return;
  }
  if (OfferBackupJobs(frame) != 0) return;
  if (est::database().defaultJobOpening() != 0 && JobAction(frame, kActionBrowseOrWizard, {}, -1) != 0) return;
  JobAction(frame, kActionNewBlankJob);
}

enum class BatchPath { kNone, kFile, kUnusable };

// A batch path names a file to process, or nothing there (batch monitoring
// then starts); one the system cannot even look at (too long, a folder that
// may not be searched) ends the run, with the user told why.
BatchPath examineBatchPath(KqtDuctFrame& frame, const std::wstring& batch_path) {
  if (batch_path.empty()) return BatchPath::kNone;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(batch_path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    est::Application& app = *est::appVar();
    app.message(&frame, app.text(kBatchPathUnusableText) + L"\n\n" + batch_path + L"\n" +
                            Norvane::Text::Utf8ToWideLossy(error.message()),
                kProgramName, est::kMbOk | est::kMbIconError);
    return BatchPath::kUnusable;
  }
  return std::filesystem::is_regular_file(status) ? BatchPath::kFile : BatchPath::kNone;
}

}  // namespace

int ToggleExceptionPolicy() {
  // The process has no callback exception filter to switch off here:
  // exceptions in window callbacks already reach the program.
  return 0;
}

int RegisterCoreClasses() {
  est::appVar()->readAllConsoleOptions();
  return 1;
}

void DisplayOutOfMemoryMessage() {
  // Showing a dialog needs memory; a fixed text on the error stream does not.
  static constexpr char kMessage[] = "Costra: out of memory\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  // Returning would make the allocation retry forever: this allocation fails.
  throw std::bad_alloc();
}

int AppMain(const std::wstring& command_line) {
  est::Plugdock::initResolverThreadState();
  std::string error;
  est::AppOptions options;
  options.command_line = command_line;
  options.program_name = kProgramName;
  if (!est::initialiseAppUI(std::move(options), error) || est::appVar() == nullptr) {
    // Nothing could be shown: that is a failure, not a run that ended well.
    std::fprintf(stderr, "Costra: %s\n", error.c_str());
    return kExitStartupFailed;
  }
  ToggleExceptionPolicy();
  return RunApplication();
}

int RunApplication() {
  est::Application& app = *est::appVar();
  const std::wstring command_text(trimBlanks(app.commandLine()));
  app.setProgramName(kProgramName);
  app.setIgnorePrtPrompts();
  app.setIgnoreJobPrompts();

  std::wstring caption;
  {
    est::RegistryKey key(est::appRegKey(kProgramName), est::kRegistryWrite);
    key.writeText(L"LastRun", app.programFolder().wstring());
    caption = key.readText(L"Caption").value_or(L"");
    key.unlock();
  }
  if (caption.empty()) caption = kProgramName;

  auto frame = std::make_unique<KqtDuctFrame>(caption);
  auto intro = std::make_unique<est::IntroScreen>(frame.get(), app.matchImageExt(app.programFolder() / "intro.bmp"),
                                                  3, &RegisterCoreClasses, kProgramName, 1);
  intro->setInfo(kProductVersion);
  intro->setMessage(app.text(kIntroText));
  const bool open_gl = app.ui().initialiseOpenGl();
  const CommandLine options = parseCommandLine(command_text);

  std::unique_ptr<est::GenericQMP> analytics = est::makeQmpWrapper();
  est::setQmp(analytics.get());
  est::qmpWrapper()->start("Costra", "COSTRA", kProductVersion, 10, options.analyticsTest, 0);

  intro->setMessage(app.text(kIntroBuildingText));
  BuildFrame(*frame, options.batchMode);
  frame->errorReportTest = options.errorReportTest;
  intro->setMessage(app.text(kIntroShownText));
  if (!est::Plugdock::resolverInitialised()) est::Plugdock::initialiseResolver(app.addinAssemblyFolder());

  if (open_gl) {
    intro->setMessage(app.text(kIntroStartingText));
    std::set_new_handler(&DisplayOutOfMemoryMessage);
    intro->setMessage(app.text(kIntroBuildingText));
    intro->finished();
    FirstJobOrWelcome(*frame, options.fileToOpen, options.batchMode, options.batchPath, options.configFile);
  } else {
    frame->setExitCode(kExitStartupFailed);
    frame->close();
  }
  const int exit_code = app.go(*frame);

  intro.reset();
  frame.reset();
  est::qmpWrapper()->finish();
  est::qmpWrapper()->stop();
  est::setQmp(nullptr);
  std::set_new_handler(nullptr);
  est::closeApp();
  return exit_code;
}

void FirstJobOrWelcome(KqtDuctFrame& frame, std::wstring file, bool batch_mode, const std::wstring& batch_path,
                       const std::wstring& configuration) {
  frame.startupFinished = true;
  if (file.empty() && batch_mode) file = batch_path;
  // A name relative to where the program was started means that folder, not
  // the configuration's, when it is kept in the recent files.
  if (!file.empty()) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (!error) file = absolute.lexically_normal().wstring();
  }
  const bool welcome = !WelcomeScreenHidden() && (!batch_mode || file.empty());
  if (welcome) showWelcomePage(frame, configuration);

  bool close = false;
  bool failed = false;
  bool opened = false;
  if (!batch_mode && est::qmpWrapper() != nullptr) est::qmpWrapper()->showOptions(&frame, true);
  if (batch_mode || !file.empty()) {
    std::wstring settings = configuration;
    if (settings.empty() && !file.empty()) {
      settings = est::detectConfigFromPath(std::filesystem::path(file).parent_path());
    }
    if (LoadConfiguration(frame, settings) == 0) {
      close = failed = true;
    } else if (!batch_mode) {
      if (JobAction(frame, kActionOpenStartupFile, file) == 0) {
        close = failed = true;
      } else {
        AddRecentFile(frame, file);
        SaveSettings(frame);
        frame.jobSaved = true;
        opened = true;
      }
    } else if (const BatchPath batch = examineBatchPath(frame, batch_path); batch == BatchPath::kUnusable) {
      close = failed = true;
    } else if (batch == BatchPath::kFile) {
      frame.show(est::kSwMinimize);
      const std::filesystem::path log_file = est::replaceFileExt(batch_path, L".log");
      failed = ProcessBatchFile(frame, batch_path, log_file) == 0;
      close = true;
    } else if (JobAction(frame, kActionStartBatchMonitor) != 0) {
      frame.show(est::kSwMinimize);
      opened = true;
    } else {
      close = failed = true;
    }
  }

  UpdateTitle(frame);
  if (close) {
    closeAtStartup(frame, failed);
    return;
  }
  if (opened) return;
  if (welcome) {
    frame.enableAll(false);
    frame.welcomeForm->show(est::kSwShow);
    frame.welcomeForm->unHide();
    return;
  }
  openFirstJob(frame, configuration);
}

bool WelcomeScreenHidden() {
  est::RegistryKey key(est::appRegKey(kProgramName), est::kRegistryRead);
  return key.readNumber(L"HideWelcomeScreen").value_or(0) != 0;
}

int WelcomeAction(KqtDuctFrame& frame, est::Event& event) {
  const auto* record = std::any_cast<est::WelcomeRecord>(&event.record);
  if (record != nullptr && record->action == est::kWelcomeDismissed) {
    // Closing the page chooses nothing, and the frame it disabled is the
    // user's to use again.
    frame.enableAll(true);
    frame.setupCommands();
    return 0;
  }
  if (record == nullptr || LoadConfiguration(frame, record->configuration_file) == 0) {
    UnloadConfiguration(frame);
    return 0;
  }
  int result = 0;
  switch (record->action) {
    case 1:
      result = JobAction(frame, kActionBrowseOrWizard, {}, 1);
      break;
    case 2:
      result = JobAction(frame, kActionBrowseOrWizard, {}, 2);
      break;
    case 3:
      result = JobAction(frame, kActionNewBlankJob);
      break;
    case 4:
      result = JobAction(frame, kActionOpenFile, record->text);
      break;
    case 5:
      RestoreBackupJob(frame, record->text);
      return 1;
    case 6:
      result = OpenJobDialog(frame);
      break;
    default:
      // The database editor and manager (7, 8) and unknown actions leave
      // nothing open.
      break;
  }
  if (result != 0) return result;
  UnloadConfiguration(frame);
  return 0;
}

}  // namespace costra
