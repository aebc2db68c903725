// The program entry's helpers and the console application object of Setup:
// the help request, the mode choice, and SetupApp, which runs the workflow's
// three phases (Init, Run, Exit) on the main thread. The windowed application
// (setup_gui.h) runs the same phases around the toolkit's main loop.
//
// No phase lets an exception out: each catches, logs, records the failure for
// analytics and answers a defined result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Norvane {
class Setup;
}

namespace Norvane::Bootstrap {

// The run's execution time on the steady clock. Main thread only.
class Stopwatch {
 public:
  void Reset();
  void Start();
  void Stop();
  // Stops first when still running; seconds from the start to the stop.
  double ElapsedSeconds();

  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  std::int64_t start_ = 0;  // nanoseconds of the steady clock
  std::int64_t end_ = 0;
};

// Exit codes of the entry that no workflow result gives.
inline constexpr int kExitConsoleInitFailed = 11;
// A phase of the run ended by an exception that carried no result of its own.
inline constexpr int kExitRunFailed = 2;

// Sets the global locale (standard library and C run-time) to the user's
// default; a locale the system cannot provide leaves "C" in place.
void SetUserDefaultLocale();

// The arguments as wide text; nothing when one of them is not valid UTF-8,
// which no wide command line can carry.
std::optional<std::vector<std::wstring>> WideArguments(int argc, const char* const* argv);

// Prints the usage table to standard output when "--help" or "-h" is among
// the arguments (argv[0] is the program); true when the program is to end
// with 0. A parse error of the usage options is no help request.
bool ShowHelpIfRequested(int argc, const wchar_t* const* argv);

// The arguments 1 to argc - 1, copied.
std::vector<std::wstring> GetCommandLineArguments(int argc, const wchar_t* const* argv);

// True when a whole argument is "--silent" or "-q": the console path.
bool IsSilentRequested(const std::vector<std::wstring>& arguments);

// The worker step, which answers its own failures; an exception that still
// escapes it is logged and cancels the run. Returns on every path, so the
// caller always goes on. Any thread.
void RunWorkerStep(Setup& setup, const char* qualifiedName);

class SetupApp {
 public:
  SetupApp();
  virtual ~SetupApp();
  SetupApp(const SetupApp&) = delete;
  SetupApp& operator=(const SetupApp&) = delete;

  void SetArguments(const std::vector<std::wstring>& arguments);

  // Log set-up, banner, stopwatch, workflow, single-instance lock, PreInit,
  // arguments, silent flag, Setup::init and PostInit. False when the run may
  // not go on; a failed Setup::init (or an exception after the workflow
  // exists) has already sent the run's summary through Exit.
  bool Init();
  // The worker step and the engine start on the calling thread; the engine
  // start's result.
  int Run();
  // The run's analytics summary and the end of the analytics session.
  void Exit();

  virtual bool PreInit() { return true; }
  virtual bool PostInit() { return true; }

 protected:
  // The engine start; an exception gives kExitRunFailed after it is logged
  // and recorded as "BS_ERROR_701".
  int StartEngine(const char* qualifiedName);

  std::unique_ptr<Setup> setup_;
  Stopwatch stopwatch_;
  std::vector<std::wstring> arguments_;

 private:
  bool InitSteps();
  void SendSummary();
};

}  // namespace Norvane::Bootstrap
