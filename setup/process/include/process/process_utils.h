// ProcessUtils launching: start a program with the caller's rights (waited
// for, with a time-out, or left to run on) or with administrator rights, and
// run a command with its standard output drained through a pipe.
//
// Every form opens the program once, verifies the signature of that open
// file (VerifyProcessSignature's codes: 5 missing, 15 not accepted, 23 a
// folder) and starts that same file, never a shell. Windows-style argument
// texts are split by CommandLineToArgvW rules; argument lists are delivered
// as they are. There are no windows here: a hidden child (the window flag set,
// the time-out form, the captured forms) has /dev/null as its standard input,
// since no one can answer it, and a prompt would otherwise wait forever on
// whatever input the caller holds.
//
// Results are status codes: 0 started (and, when waited for, ended), 2 failed,
// 4 empty command, 450 empty path, or the signature check's code. Exit codes
// and Windows error codes travel only through the out-parameters; a child
// ended by a signal reports 128 + the signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/unique_fd.h"

namespace Norvane::KWZUtils::ProcessUtils {

// Throws std::system_error ("wait error") when waiting for the child fails.
int LaunchProcessWithSamePrivilege(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                   bool hideWindow, std::uint32_t* exitCode, const bool& dontWait,
                                   const std::string& context);
// `argumentText` follows the program as a Windows command line would; a child
// still running at `timeout` is killed and gives 2.
int LaunchProcessWithSamePrivilege(std::wstring& program, const std::wstring& argumentText,
                                   std::chrono::milliseconds timeout, std::int32_t& exitCode,
                                   const std::string& context);

// Through the deployment's elevation helper unless the process has
// administrator rights already. A declined elevation gives 2 with
// ERROR_CANCELLED (1223) in lastError; so does any other failed start, with
// its own code.
int LaunchProcessAsElevated(const std::wstring& program, const std::wstring& parameters, std::uint32_t* lastError,
                            std::int32_t* exitCode, const std::string& context);
int LaunchProcessAsElevated(const std::wstring& program, const std::vector<std::wstring>& arguments,
                            std::uint32_t* lastError, std::int32_t* exitCode, const std::string& context);

// The command line's first element names the program. Its standard output is
// read to the end and dropped; with dontWait the child runs on unread.
int ExecuteCommandSilently(const std::wstring& commandLine, std::int32_t& exitCode, const bool& dontWait,
                           const std::string& context);
int ExecuteProcessWithArguments(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                std::int32_t& exitCode, const bool& dontWait, const std::string& context);

// The most standard output ExecuteProcessWithOutput keeps.
inline constexpr std::size_t kMaxKeptOutputBytes = std::size_t{16} << 20;
// Waits for the program and keeps its standard output in `output` (standard
// error is dropped). Output beyond kMaxKeptOutputBytes ends the child and
// gives 2 with `output` and `exitCode` left as they were.
int ExecuteProcessWithOutput(const std::wstring& program, const std::vector<std::wstring>& arguments,
                             std::string& output, std::int32_t& exitCode, const std::string& context);

// --- Pieces of every launcher, the bootstrapper's own included ---------------

// The argument vector a started program receives: the program's path, then
// each argument, in UTF-8.
std::vector<std::string> ArgumentVector(const std::wstring& program, const std::vector<std::wstring>& arguments);
// The null device, open for reading and writing and closed on exec: what a
// child that no one can answer is connected to. Throws std::system_error when
// it cannot be opened.
Norvane::Win::UniqueFd OpenNullDevice();

}  // namespace Norvane::KWZUtils::ProcessUtils
