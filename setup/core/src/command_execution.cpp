// Starting other programs and waiting for them, the four-part version number
// and the errno class of a Windows error. Every start copies the program once
// into a sealed copy; the signature is verified from that copy and that same
// copy is executed, with an argument vector and never through a shell. The Windows
// command text exists only for the log.
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "core/constant_table.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "process/process_utils.h"
#include "process/signature_utils.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/process.h"
#include "win/sealed_copy.h"
#include "win/unique_fd.h"

namespace BS_Setup {
namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;
namespace FileSystemUtil = Norvane::KWZUtils::FileSystemUtil;
namespace ProcessUtils = Norvane::KWZUtils::ProcessUtils;
namespace StringUtils = Norvane::KWZUtils::StringUtils;
using namespace Norvane::Logging;

constexpr char kExecuteCommand[] = "BS_Setup::ExecuteCommand";
constexpr char kExecuteCommandHelper[] = "BS_Setup::ExecuteCommandHelper";

// The exit code that stands for a program whose signature was refused.
constexpr std::int32_t kSignatureRefusedExitCode = 703;
// The exit code with which the engine rejects its manifest.
constexpr int kManifestRejectedExitCode = 8;

struct LaunchErrorRow {
  const char* analyticsText;
  const char* logMessage;
};

// Launch errors are the errno of the failed start.
inline constexpr Norvane::ConstantTable<int, LaunchErrorRow, 6> kLaunchErrors{{{
    {EPERM, {BS_ERROR_706_NOT_PERMITTED, "  => ERROR! Operation failed. std::system() returned EPERM error."}},
    {ENOENT, {BS_ERROR_706_EXECUTABLE_NOT_FOUND, "  => ERROR! The process executable cannot be found."}},
    {E2BIG, {BS_ERROR_706_ARGUMENT_LIST_TOO_BIG, "  => ERROR! The argument list is too big."}},
    {ENOEXEC,
     {BS_ERROR_706_EXECUTABLE_FORMAT, "  => ERROR! The command interpreter cannot be argument list is too big."}},
    {ENOMEM, {BS_ERROR_706_OUT_OF_MEMORY, "  => ERROR! Invalid or insufficient memory available to execute command."}},
    {EFAULT, {BS_ERROR_706_BAD_ADDRESS, "  => ERROR! Operation failed. std::system() returned EFAULT error."}},
}}};
constexpr LaunchErrorRow kUnmappedLaunchError{BS_ERROR_706_UNMAPPED_ERROR, "  => Unmapped error"};

using Norvane::Bootstrap::RecordRunError;

std::string WithDetail(const char* text, int detail) { return std::string(text) + ": " + std::to_string(detail); }

std::string Narrow(const std::wstring& text) { return StringUtils::WStringToString(text, {}); }

// The program's sealed copy, which is verified and executed; `openError` is
// the errno of a failed open or copy.
W::UniqueFd OpenProgram(const std::wstring& program, int& openError) {
  W::UniqueFd file = W::OpenSealedCopy(FileSystemUtil::ToPath(program, {}).c_str());
  openError = file ? 0 : errno;
  return file;
}

// The signature check of both forms; on refusal the exit code becomes 703 and
// the status is returned.
int VerifyProgram(const char* tag, const std::wstring& program, const W::UniqueFd& file, int openError,
                  std::int32_t& exitCode) {
  int status = KWZ_STATUS_SUCCESS;
  if (file) {
    status = Norvane::KWZUtils::SignatureUtils::IsProgramSignatureValid(file.get(), program, false, {});
  } else {
    // Asked only for the reason (5 missing, 23 a folder, 15 unsigned).
    status = Norvane::KWZUtils::SignatureUtils::IsSignatureValid(program, false, {});
    if (status == KWZ_STATUS_SUCCESS) {
      // Signed, yet no sealed copy of it could be made (too large, out of
      // memory): it is not verified and never runs, and its launch fails
      // with that error rather than as a refused signature.
      WriteLogLine(kFlagError, tag, "Cannot copy the program to run it [", program, "]:", std::strerror(openError));
      return KWZ_STATUS_SUCCESS;
    }
  }
  if (status != KWZ_STATUS_SUCCESS) {
    WriteLogLine(kFlagError, tag, "BS_ERROR_703! Failed to validate the signature of file [", program, "]");
    RecordRunError(BS_ERROR_703, BS_ERROR_703_FILE_SIGNATURE);
    exitCode = kSignatureRefusedExitCode;
    return status;
  }
  WriteLogLine(kFlagDebug, tag, "Signature validated successfully for [", program, "]");
  return KWZ_STATUS_SUCCESS;
}

struct Launch {
  bool started = false;
  int launchError = 0;
  int exitCode = 0;
};

// Starts the opened program and waits for it without limit; `withoutInput`
// connects its standard input to nothing.
Launch RunAndWait(const W::UniqueFd& file, int openError, const std::vector<std::string>& argv, bool withoutInput) {
  if (!file) return {false, openError, 0};
  try {
    W::UniqueFd nothing;
    W::SpawnOptions options;
    if (withoutInput) {
      nothing = ProcessUtils::OpenNullDevice();
      options.standardInput = nothing.get();
    }
    W::ChildProcess child = W::SpawnProgramFromDescriptor(file.get(), argv, options);
    return {true, 0, child.Wait()};
  } catch (const std::system_error& failure) {
    return {false, failure.code().value(), 0};
  }
}

void RecordExitCode(int exitCode) {
  if (exitCode == 0) return;
  if (exitCode == kManifestRejectedExitCode) {
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_VALIDATE);
    return;
  }
  RecordRunError(BS_ERROR_706, WithDetail(BS_ERROR_706_NON_ZERO_EXIT, exitCode));
}

void RecordLaunchFailure(const char* tag, int launchError) {
  RecordRunError(BS_ERROR_706, WithDetail(BS_ERROR_706_LAUNCH_FAILED, launchError));
  WriteLogLine(kFlagError, tag, "  => Process failed to launch. System exit code ", launchError);
}

// Logs the launch error's row and records every error; true for a start
// without error.
bool ClassifyLaunchError(const char* tag, int launchError) {
  if (launchError == 0) {
    WriteLogLine(kFlagInfo, tag, "  => Success");
    return true;
  }
  const LaunchErrorRow* row = kLaunchErrors.find(launchError);
  if (row == nullptr) row = &kUnmappedLaunchError;
  WriteLogLine(kFlagError, tag, row->logMessage);
  RecordRunError(BS_ERROR_706, row->analyticsText);
  return false;
}

// Moves the process's working folder and puts it back on every path out. It
// moves only when the folder it stands in could be read, since nothing else
// could lead back there.
class WorkingFolderMove {
 public:
  WorkingFolderMove() {
    std::error_code error;
    fs::path folder = fs::current_path(error);
    if (error) {
      WriteLogLine(kFlagWarning, kExecuteCommand, "Cannot read the working directory:", error.message());
      return;
    }
    before_ = std::move(folder);
  }
  ~WorkingFolderMove() { Restore(); }
  WorkingFolderMove(const WorkingFolderMove&) = delete;
  WorkingFolderMove& operator=(const WorkingFolderMove&) = delete;

  // True when the process now stands in `folder` and will be led back.
  bool To(const fs::path& folder) {
    if (!before_) return false;
    std::error_code error;
    fs::current_path(folder, error);
    moved_ = !error;
    return moved_;
  }

  void Restore() {
    if (!moved_) return;
    moved_ = false;
    std::error_code error;
    fs::current_path(*before_, error);
    if (error) {
      WriteLogLine(kFlagWarning, kExecuteCommand, "Could not restore working directory:", before_->string(),
                   error.message());
      return;
    }
    WriteLogLine(kFlagInfo, kExecuteCommand, "Restore working directory:", before_->string());
  }

 private:
  std::optional<fs::path> before_;
  bool moved_ = false;
};

void EnterProgramFolder(const std::wstring& program, WorkingFolderMove& move) {
  const fs::path folder = FileSystemUtil::ToPath(program, {}).parent_path();
  if (FileSystemUtil::IsDirectory(folder, {})) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (!error && move.To(absolute)) {
      WriteLogLine(kFlagInfo, kExecuteCommandHelper, "Set working directory:", absolute.string());
      return;
    }
  }
  WriteLogLine(kFlagWarning, kExecuteCommandHelper, "Could not set new working directory:", folder.string());
}

// The preparation of the program-and-arguments form, on a program that is
// already open, so the launch that follows runs the very file that was
// verified.
int ExecuteCommandHelper(const std::wstring& program, const W::UniqueFd& file, int openError,
                         const std::vector<std::wstring>& arguments, bool checkSignature, WorkingFolderMove& move,
                         std::wstring& argumentText, std::int32_t& exitCode) {
  if (checkSignature) {
    if (const int status = VerifyProgram(kExecuteCommandHelper, program, file, openError, exitCode)) return status;
  }
  EnterProgramFolder(program, move);
  std::vector<std::wstring> quoted;
  for (const std::wstring& argument : arguments) quoted.push_back(StringUtils::QuoteIfContainsSpace(argument));
  const std::wstring text = StringUtils::JoinArguments(quoted);
  argumentText += text;
  Norvane::Bootstrap::AnalyticsEvent event = Norvane::Bootstrap::AnalyticsManager::GetInstance().CreateEvent();
  event.SetMaskedMeta("bootstrap_props", Narrow(text));
  event.Track();
  return KWZ_STATUS_SUCCESS;
}

Launch LaunchElevated(const std::wstring& program, const std::vector<std::wstring>& arguments, int& provisional) {
  std::uint32_t lastError = 0;
  std::int32_t exitCode = 0;
  provisional = ProcessUtils::LaunchProcessAsElevated(program, arguments, &lastError, &exitCode, {});
  if (provisional == KWZ_STATUS_SUCCESS) return {true, 0, exitCode};
  // A refusal without an error code (its signature check, say) is still no start.
  const int launchError = lastError != 0 ? static_cast<int>(lastError) : provisional;
  return {false, launchError, exitCode};
}

// Windows error numbers by the errno class they belong to.
inline constexpr Norvane::ConstantTable<int, int, 21> kSystemErrorClasses{{{
    {2, ENOENT},    {3, ENOENT},    {8, ENOMEM},    {14, ENOMEM},   {53, ENOENT},   {55, ENOENT},  {64, ENOENT},
    {67, ENOENT},   {82, EPERM},    {123, ENOENT},  {126, ENOENT},  {161, ENOENT},  {191, ENOEXEC}, {192, ENOEXEC},
    {193, ENOEXEC}, {197, ENOEXEC}, {216, ENOEXEC}, {288, EPERM},   {998, EFAULT},  {1067, EFAULT}, {1314, EPERM},
}}};

}  // namespace

std::wstring CommandLine::Text() const {
  std::wstring text = L"\"" + program + L"\"";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    text += L' ';
    if (argument.empty() || quotedArguments.contains(i)) {
      text += L"\"" + argument + L"\"";
    } else {
      text += StringUtils::QuoteIfContainsSpace(argument);
    }
  }
  return text;
}

int ExecuteCommand(const CommandLine& command, bool checkSignature, std::int32_t& exitCode) {
  int openError = 0;
  const W::UniqueFd file = OpenProgram(command.program, openError);
  if (checkSignature) {
    if (const int status = VerifyProgram(kExecuteCommand, command.program, file, openError, exitCode)) {
      return status;
    }
  }
  WriteLogLine(kFlagInfo, kExecuteCommand, "Launching process: ", command.Text());
  // Nobody answers an unattended program: reading its input ends at once.
  const Launch launch =
      RunAndWait(file, openError, ProcessUtils::ArgumentVector(command.program, command.arguments), true);
  if (launch.started) {
    WriteLogLine(kFlagInfo, kExecuteCommand, "  => Process completed. System exit code ", launch.launchError,
                 "Process exit code", launch.exitCode);
    RecordExitCode(launch.exitCode);
  } else {
    RecordLaunchFailure(kExecuteCommand, launch.launchError);
  }
  exitCode = launch.exitCode;
  return ClassifyLaunchError(kExecuteCommand, launch.launchError) ? KWZ_STATUS_SUCCESS : KWZ_STATUS_FAILED;
}

int ExecuteCommand(const std::wstring& program, const std::vector<std::wstring>& arguments, bool checkSignature,
                   bool elevated, std::int32_t& exitCode) {
  WorkingFolderMove move;
  // Fixed before the working folder moves, so a relative path still names the
  // program that was verified.
  std::error_code error;
  const fs::path absolute = fs::absolute(FileSystemUtil::ToPath(program, {}), error);
  const std::wstring launched = error ? program : StringUtils::StringToWString(absolute.string(), {});
  int openError = 0;
  const W::UniqueFd file = OpenProgram(launched, openError);
  std::wstring argumentText;
  if (const int status =
          ExecuteCommandHelper(program, file, openError, arguments, checkSignature, move, argumentText, exitCode)) {
    return status;
  }
  WriteLogLine(kFlagInfo, kExecuteCommand, "Launching process: ", program + L" " + argumentText);
  int provisional = KWZ_STATUS_FAILED;
  const Launch launch = elevated ? LaunchElevated(launched, arguments, provisional)
                                 : RunAndWait(file, openError, ProcessUtils::ArgumentVector(program, arguments), false);
  WriteLogLine(kFlagInfo, kExecuteCommand, "  => Process completed. System exit code ", launch.launchError,
               "Process exit code", launch.exitCode);
  RecordExitCode(launch.exitCode);
  if (!launch.started) RecordLaunchFailure(kExecuteCommand, launch.launchError);
  move.Restore();
  exitCode = launch.exitCode;
  return ClassifyLaunchError(kExecuteCommand, launch.launchError) ? KWZ_STATUS_SUCCESS : provisional;
}

int SystemErrorToErrno(int systemError) {
  const int* errorClass = kSystemErrorClasses.find(systemError);
  return errorClass != nullptr ? *errorClass : -1;
}

bool ParseVersionNumber(const std::string& text, VersionNumber& version) {
  version = VersionNumber{};
  // Groups of digits separated by single dots, checked by a scan rather than
  // a regular expression, whose recursion a long text could exhaust.
  bool expectDigit = true;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      expectDigit = false;
    } else if (c == '.' && !expectDigit) {
      expectDigit = true;
    } else {
      return false;
    }
  }
  if (expectDigit) return false;
  VersionNumber parsed;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::int32_t& part : parsed.parts) {
    const auto [next, failure] = std::from_chars(at, end, part);
    // A group beyond 32 bits is no version this record can hold.
    if (failure != std::errc()) return false;
    if (next == end) break;
    at = next + 1;
  }
  version = parsed;
  return true;
}

std::string VersionNumberToString(const VersionNumber& version) {
  std::string text;
  for (const std::int32_t part : version.parts) {
    if (!text.empty()) text += '.';
    char digits[16];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, part).ptr);
  }
  return text;
}

int CompareVersionNumbers(const VersionNumber& a, const VersionNumber& b) {
  for (std::size_t i = 0; i < a.parts.size(); ++i) {
    if (a.parts[i] > b.parts[i]) return 1;
    if (a.parts[i] < b.parts[i]) return -1;
  }
  return 0;
}

}  // namespace BS_Setup
