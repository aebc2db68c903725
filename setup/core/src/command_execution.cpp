// Starting other programs and waiting for them, and the four-part version
// number. Every start opens the program once; the signature is verified from
// that descriptor and that same descriptor is executed, with an argument
// vector and never through a shell. The Windows command text exists only for
// the log.
#include <fcntl.h>

#include <cerrno>
#include <charconv>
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
#include "win/unique_fd.h"

namespace BS_Setup {
namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;
namespace FileSystemUtil = Norvane::KWZUtils::FileSystemUtil;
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

void Record(const char* code, const std::string& text) {
  Norvane::Bootstrap::AnalyticsManager::GetInstance().TrackError(code, text);
}

std::string WithDetail(const char* text, int detail) { return std::string(text) + ": " + std::to_string(detail); }

std::string Narrow(const std::wstring& text) { return StringUtils::WStringToString(text, {}); }

// The program opened for reading and executing; `openError` is the errno of a
// failed open.
W::UniqueFd OpenProgram(const std::wstring& program, int& openError) {
  W::UniqueFd file = W::OpenRegularFileForReading(FileSystemUtil::ToPath(program, {}).c_str());
  openError = file ? 0 : errno;
  return file;
}

// The signature check of both forms; on refusal the exit code becomes 703 and
// the status is returned.
int VerifyProgram(const char* tag, const std::wstring& program, const W::UniqueFd& file, std::int32_t& exitCode) {
  int status = KWZ_STATUS_SUCCESS;
  if (file) {
    status = Norvane::KWZUtils::SignatureUtils::IsProgramSignatureValid(file.get(), program, false, {});
  } else {
    // Asked only for the reason (5 missing, 23 a folder); a file that could not
    // be opened is never taken as verified.
    status = Norvane::KWZUtils::SignatureUtils::IsSignatureValid(program, false, {});
    if (status == KWZ_STATUS_SUCCESS) status = KWZ_STATUS_INVALID_DIGITAL_SIGNATURE;
  }
  if (status != KWZ_STATUS_SUCCESS) {
    WriteLogLine(kFlagError, tag, "BS_ERROR_703! Failed to validate the signature of file [", program, "]");
    Record(BS_ERROR_703, BS_ERROR_703_FILE_SIGNATURE);
    exitCode = kSignatureRefusedExitCode;
    return status;
  }
  WriteLogLine(kFlagDebug, tag, "Signature validated successfully for [", program, "]");
  return KWZ_STATUS_SUCCESS;
}

std::vector<std::string> ArgumentVector(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::vector<std::string> argv{Narrow(program)};
  for (const std::wstring& argument : arguments) argv.push_back(Narrow(argument));
  return argv;
}

struct Launch {
  bool started = false;
  int launchError = 0;
  int exitCode = 0;
};

// Starts the opened program and waits for it without limit.
Launch RunAndWait(const W::UniqueFd& file, int openError, const std::vector<std::string>& argv,
                  const W::SpawnOptions& options) {
  if (!file) return {false, openError, 0};
  try {
    W::ChildProcess child = W::SpawnProgramFromDescriptor(file.get(), argv, options);
    return {true, 0, child.Wait()};
  } catch (const std::system_error& failure) {
    return {false, failure.code().value(), 0};
  }
}

void RecordExitCode(int exitCode) {
  if (exitCode == 0) return;
  if (exitCode == kManifestRejectedExitCode) {
    Record(BS_ERROR_307, BS_ERROR_307_MANIFEST_VALIDATE);
    return;
  }
  Record(BS_ERROR_706, WithDetail(BS_ERROR_706_NON_ZERO_EXIT, exitCode));
}

void RecordLaunchFailure(const char* tag, int launchError) {
  Record(BS_ERROR_706, WithDetail(BS_ERROR_706_LAUNCH_FAILED, launchError));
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
  Record(BS_ERROR_706, row->analyticsText);
  return false;
}

void EnterProgramFolder(const std::wstring& program) {
  const fs::path folder = FileSystemUtil::ToPath(program, {}).parent_path();
  if (FileSystemUtil::IsDirectory(folder, {})) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    if (!error) fs::current_path(absolute, error);
    if (!error) {
      WriteLogLine(kFlagInfo, kExecuteCommandHelper, "Set working directory:", absolute.string());
      return;
    }
  }
  WriteLogLine(kFlagWarning, kExecuteCommandHelper, "Could not set new working directory:", folder.string());
}

// ExecuteCommandHelper on a program that is already open, so the launch that
// follows runs the very file that was verified.
int PrepareLaunch(const std::wstring& program, const W::UniqueFd& file, const std::vector<std::wstring>& arguments,
                  bool checkSignature, std::wstring& argumentText, std::int32_t& exitCode) {
  if (checkSignature) {
    if (const int status = VerifyProgram(kExecuteCommandHelper, program, file, exitCode)) return status;
  }
  EnterProgramFolder(program);
  std::vector<std::wstring> quoted;
  for (const std::wstring& argument : arguments) quoted.push_back(StringUtils::QuoteIfContainsSpace(argument));
  const std::wstring text = StringUtils::JoinArguments(quoted);
  argumentText += text;
  Norvane::Bootstrap::AnalyticsEvent event = Norvane::Bootstrap::AnalyticsManager::GetInstance().CreateEvent();
  event.SetMaskedMeta("bootstrap_props", Narrow(text));
  event.Track();
  return KWZ_STATUS_SUCCESS;
}

// Puts the process's working folder back when the launch is over, on every path.
class WorkingFolderRestore {
 public:
  explicit WorkingFolderRestore(std::optional<fs::path> folder) : folder_(std::move(folder)) {}
  ~WorkingFolderRestore() { Restore(); }
  WorkingFolderRestore(const WorkingFolderRestore&) = delete;
  WorkingFolderRestore& operator=(const WorkingFolderRestore&) = delete;

  void Restore() {
    if (!folder_) return;
    std::error_code error;
    fs::current_path(*folder_, error);
    if (error) {
      WriteLogLine(kFlagWarning, kExecuteCommand, "Could not restore working directory:", folder_->string(),
                   error.message());
    } else {
      WriteLogLine(kFlagInfo, kExecuteCommand, "Restore working directory:", folder_->string());
    }
    folder_.reset();
  }

 private:
  std::optional<fs::path> folder_;
};

std::optional<fs::path> CurrentWorkingFolder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  if (error) {
    WriteLogLine(kFlagWarning, kExecuteCommand, "Cannot read the working directory:", error.message());
    return std::nullopt;
  }
  return folder;
}

Launch LaunchElevated(const std::wstring& program, const std::vector<std::wstring>& arguments, int& provisional) {
  std::uint32_t lastError = 0;
  std::int32_t exitCode = 0;
  provisional = Norvane::KWZUtils::ProcessUtils::LaunchProcessAsElevated(program, arguments, &lastError, &exitCode, {});
  if (provisional == KWZ_STATUS_SUCCESS) return {true, 0, exitCode};
  // A refusal without an error code (its signature check, say) is still no start.
  const int launchError = lastError != 0 ? static_cast<int>(lastError) : provisional;
  return {false, launchError, exitCode};
}

}  // namespace

std::wstring CommandLine::Text() const {
  std::wstring text = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    text += L' ';
    text += argument.empty() ? std::wstring(L"\"\"") : StringUtils::QuoteIfContainsSpace(argument);
  }
  return text;
}

int ExecuteCommand(const CommandLine& command, bool checkSignature, std::int32_t& exitCode) {
  int openError = 0;
  const W::UniqueFd file = OpenProgram(command.program, openError);
  if (checkSignature) {
    if (const int status = VerifyProgram(kExecuteCommand, command.program, file, exitCode)) return status;
  }
  WriteLogLine(kFlagInfo, kExecuteCommand, "Launching process: ", command.Text());
  // Nobody answers an unattended program: reading its input ends at once.
  const W::UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  W::SpawnOptions options;
  options.standardInput = nothing.get();
  const Launch launch = RunAndWait(file, openError, ArgumentVector(command.program, command.arguments), options);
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
  const std::optional<fs::path> remembered = CurrentWorkingFolder();
  // Fixed before the working folder moves, so a relative path still names the
  // program that was verified.
  std::error_code error;
  const fs::path absolute = fs::absolute(FileSystemUtil::ToPath(program, {}), error);
  const std::wstring launched = error ? program : StringUtils::StringToWString(absolute.string(), {});
  int openError = 0;
  const W::UniqueFd file = OpenProgram(launched, openError);
  std::wstring argumentText;
  if (const int status = PrepareLaunch(program, file, arguments, checkSignature, argumentText, exitCode)) {
    return status;
  }
  WorkingFolderRestore restore(remembered);
  WriteLogLine(kFlagInfo, kExecuteCommand, "Launching process: ", program + L" " + argumentText);
  int provisional = KWZ_STATUS_FAILED;
  const Launch launch = elevated ? LaunchElevated(launched, arguments, provisional)
                                 : RunAndWait(file, openError, ArgumentVector(program, arguments), {});
  WriteLogLine(kFlagInfo, kExecuteCommand, "  => Process completed. System exit code ", launch.launchError,
               "Process exit code", launch.exitCode);
  RecordExitCode(launch.exitCode);
  if (!launch.started) RecordLaunchFailure(kExecuteCommand, launch.launchError);
  restore.Restore();
  exitCode = launch.exitCode;
  return ClassifyLaunchError(kExecuteCommand, launch.launchError) ? KWZ_STATUS_SUCCESS : provisional;
}

int ExecuteCommandHelper(const std::wstring& program, const std::vector<std::wstring>& arguments, bool checkSignature,
                         std::wstring& argumentText, std::int32_t& exitCode) {
  int openError = 0;
  const W::UniqueFd file = OpenProgram(program, openError);
  return PrepareLaunch(program, file, arguments, checkSignature, argumentText, exitCode);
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
