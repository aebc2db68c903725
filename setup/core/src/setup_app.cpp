#include "core/setup_app.h"

#include <chrono>
#include <clocale>
#include <exception>
#include <iostream>
#include <locale>
#include <stdexcept>

#include <boost/program_options.hpp>
#include <json/value.h>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "core/setup.h"
#include "logging/analytics_event.h"
#include "logging/analytics_manager.h"
#include "logging/kwz_log_helper.h"
#include "logging/nv_log.h"
#include "win/utf8.h"

namespace Norvane::Bootstrap {
namespace {

using Logging::kFlagDebug;
using Logging::kFlagError;
using Logging::kFlagInfo;
using Logging::WriteLogLine;

constexpr char kInit[] = "Norvane::Bootstrap::SetupApp::Init";
constexpr char kRun[] = "Norvane::Bootstrap::SetupApp::Run";
constexpr char kExit[] = "Norvane::Bootstrap::SetupApp::Exit";

constexpr char kBannerRule[] = "======================================";
constexpr char kLockedMessage[] = "bootstrap is locked. Please terminate all other running instances and try again.";
constexpr char kUnknownException[] = "unknown exception";

std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The message of the exception being handled; call only inside a handler.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return kUnknownException;
  }
}

void LogBanner() {
  WriteLogLine(kFlagInfo, kInit, kBannerRule);
  WriteLogLine(kFlagInfo, kInit, "");
  WriteLogLine(kFlagInfo, kInit, "Norvane TARN Bootstrap");
  WriteLogLine(kFlagInfo, kInit, "version: ", BS_Setup::kBootstrapperVersion);
  WriteLogLine(kFlagInfo, kInit, "");
  WriteLogLine(kFlagInfo, kInit, kBannerRule);
}

}  // namespace

// --- Stopwatch ---------------------------------------------------------------

void Stopwatch::Reset() {
  stopped_ = false;
  start_ = 0;
  end_ = 0;
}

void Stopwatch::Start() {
  start_ = SteadyNanoseconds();
  stopped_ = false;
}

void Stopwatch::Stop() {
  end_ = SteadyNanoseconds();
  stopped_ = true;
}

double Stopwatch::ElapsedSeconds() {
  if (!stopped_) Stop();
  return static_cast<double>(end_ - start_) / 1e9;
}

// --- Entry helpers -------------------------------------------------------------

void SetUserDefaultLocale() {
  try {
    // A named locale also becomes the C run-time's locale.
    std::locale::global(std::locale(""));
  } catch (const std::runtime_error&) {
    std::locale::global(std::locale::classic());
  }
}

std::optional<std::vector<std::wstring>> WideArguments(int argc, const char* const* argv) {
  std::vector<std::wstring> wide;
  for (int i = 0; i < argc; ++i) {
    std::optional<std::wstring> argument = Text::Utf8ToWide(argv[i]);
    if (!argument) return std::nullopt;
    wide.push_back(std::move(*argument));
  }
  return wide;
}

bool ShowHelpIfRequested(int argc, const wchar_t* const* argv) {
  namespace po = boost::program_options;
  try {
    po::options_description description("Usage", 80, 40);
    description.add_options()("help,h", "Print help message")("silent,q", "Silent mode")(
        "noupdate", "Installation will not carry any updates")(
        "install_mode,i", po::value<std::string>(),
        "[install|uninstall] Specifies the type of operation that Norvane Installer will run")(
        "install_dest,d", po::value<std::string>(), "Specifies the installation directory of Product");
    po::variables_map options;
    po::store(po::wcommand_line_parser(argc, argv).options(description).allow_unregistered().run(), options);
    if (!options.count("help")) return false;
    std::cout << '\n' << description << '\n' << std::flush;
    return true;
  } catch (const std::exception&) {
    // The usage options only serve the help text; the run reads its own.
    return false;
  }
}

std::vector<std::wstring> GetCommandLineArguments(int argc, const wchar_t* const* argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool IsSilentRequested(const std::vector<std::wstring>& arguments) {
  for (const std::wstring& argument : arguments) {
    if (argument == L"--silent" || argument == L"-q") return true;
  }
  return false;
}

void RunWorkerStep(Setup& setup, const char* qualifiedName) {
  try {
    setup.execUIOperations();
  } catch (...) {
    // The step answers its own failures; one that escapes even that must not
    // let the engine start from a half-prepared folder.
    WriteLogLine(kFlagError, qualifiedName, "ERROR! The UI Operations ended by an exception. e.what()=[",
                 CurrentExceptionText(), "].");
    setup.cancelSetup();
  }
}

// --- SetupApp --------------------------------------------------------------------

SetupApp::SetupApp() = default;
SetupApp::~SetupApp() = default;

void SetupApp::SetArguments(const std::vector<std::wstring>& arguments) {
  if (&arguments != &arguments_) arguments_ = arguments;
}

bool SetupApp::Init() {
  try {
    return InitSteps();
  } catch (...) {
    const std::string detail = CurrentExceptionText();
    WriteLogLine(kFlagError, kInit, "ERROR! Exception thrown while initializing. e.what()=[", detail, "].");
    AnalyticsManager::GetInstance().TrackError(BS_ERROR_102,
                                               std::string(BS_ERROR_102_EXCEPTION_DURING_UI) + " (" + detail + ")");
    // A failure after the workflow exists is a failed preparation: the run's summary says so.
    if (setup_) Exit();
    return false;
  }
}

bool SetupApp::InitSteps() {
  Logging::KWZLogHelper logHelper;
  const bool headerFlag = false;
  logHelper.ConfigureSetupLog("Bootstrap", &headerFlag, "");
  LogBanner();
  WriteLogLine(kFlagDebug, kInit, kInit);
  stopwatch_.Start();
  setup_ = std::make_unique<Setup>(&stopwatch_);
  if (setup_->hasRunningInstance()) {
    WriteLogLine(kFlagError, kInit, kLockedMessage);
    return false;
  }
  if (!PreInit()) return false;
  WriteLogLine(kFlagInfo, kInit, "Setup starting...");
  setup_->arguments().Parse(arguments_);
  setup_->updateSilentMode();
  WriteLogLine(kFlagInfo, kInit, "silent mode:", setup_->isSilent() ? "on" : "off");
  if (setup_->init() != 0) {
    Exit();
    return false;
  }
  PostInit();
  return true;
}

int SetupApp::Run() {
  WriteLogLine(kFlagDebug, kRun, kRun);
  RunWorkerStep(*setup_, kRun);
  return StartEngine(kRun);
}

int SetupApp::StartEngine(const char* qualifiedName) {
  try {
    return setup_->execPostUIOperations();
  } catch (...) {
    const std::string detail = CurrentExceptionText();
    WriteLogLine(kFlagError, qualifiedName, "ERROR! Exception thrown while starting KWZ. e.what()=[", detail, "].");
    AnalyticsManager::GetInstance().TrackError(BS_ERROR_701, std::string(BS_ERROR_701_RUN_KWZ) + ": " + detail);
    return kExitRunFailed;
  }
}

void SetupApp::Exit() {
  WriteLogLine(kFlagDebug, kExit, kExit);
  try {
    SendSummary();
  } catch (...) {
    WriteLogLine(kFlagError, kExit, "ERROR! Exception thrown while sending the run summary. e.what()=[",
                 CurrentExceptionText(), "].");
  }
  try {
    setup_->removeUnusedTemporaryFolders();
  } catch (...) {
    WriteLogLine(kFlagError, kExit, "ERROR! Exception thrown while removing the temporary folders. e.what()=[",
                 CurrentExceptionText(), "].");
  }
}

void SetupApp::SendSummary() {
  AnalyticsManager& analytics = AnalyticsManager::GetInstance();
  if (!analytics.IsInitialized()) analytics.Initialize(setup_->getConfigurationFilePath(), Json::Value(), true);
  AnalyticsEvent summary;
  summary["bootstrap_execution_time"] = stopwatch_.ElapsedSeconds();
  if (analytics.HasErrors()) {
    summary["bootstrap_execution"] = setup_->isCancelled() ? "cancel" : "fail";
    summary["bootstrap_error_code"] = analytics.JoinErrorCodes();
    summary["bootstrap_error_context"] = analytics.JoinErrorTexts();
    summary["operation_errors"] = analytics.GetErrorCodes();
  } else {
    summary["bootstrap_execution"] = "success";
  }
  if (setup_->isEngineFetchFailed()) summary["bootstrap_launch_tarn"] = setup_->isEngineLaunched() ? "success" : "fail";
  summary.Track();
  analytics.Uninitialize(true);
}

}  // namespace Norvane::Bootstrap
