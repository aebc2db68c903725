// ProcessUtils: the running program's own path, queries over the running
// processes (/proc), and the termination of processes by folder or by id.
//
// Walks pass over processes that cannot be inspected. Lines go to the log sink
// tagged "Norvane::KWZUtils::ProcessUtils::<function>"; results are status
// codes of StatusNameTable, plus 28 for "a process uses the file".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace Norvane::KWZUtils::ProcessUtils {

inline constexpr int kStatusFileInUse = 28;

// Empty on failure.
std::wstring GetAppPath(const std::string& context);
std::wstring GetAppParentPath(const std::string& context);

// Appends the image path of every running process; always 0.
int GetRunningProcessPaths(std::vector<std::string>& paths, const std::string& context);
// Processes whose image is the same file as `path`; 0.
int GetRunningProcessInstanceCountByPath(const std::string& path, int& count, const std::string& context);
// Processes whose image file name equals `name` exactly; 0.
int GetRunningProcessInstanceCountByName(const std::string& name, int& count, const std::string& context);
// Appends the id of every process whose image is the same file as one of `paths`; always 0.
int GetRunningProcessPids(const std::unordered_set<std::wstring>& paths, std::vector<std::uint32_t>& processIds,
                          const std::string& context);

// 450 when the file does not exist; else as the Impl.
int GetPathsOfProcessesUsingFileAtPath(const std::wstring& filePath, std::vector<std::wstring>& imagePaths,
                                       const std::string& context);
// Appends the image of each process with a mapped file whose path contains
// `filePath` (ASCII letter case ignored), once per such file; 28 when the list
// is not empty afterwards, else 0.
int GetPathsOfProcessesUsingFileAtPathImpl(const std::wstring& filePath, std::vector<std::wstring>& imagePaths);

// Kills every process that runs from `folder` or below it, and waits up to
// 5000 ms for each to end. A process matches only when its image path starts
// with the folder and a separator ("/x/app" never matches "/x/application"),
// and the calling process is never among them. 4 for an empty folder, 2 when
// a process did not end in time, else 0.
int TerminateProcessesRunningFromDirectory(const std::wstring& folder, const std::string& context);
// 4 for an id of 0 or less, else the Impl with an empty context.
int TerminateProcessViaPid(const int& processId);
// Kills the process without waiting for it to end; 0, or 2 with its line.
int TerminateProcessViaPidImpl(const int& processId, const std::string& context);

// The worker count for `hardwareThreads` (0 when unknown): 2 up to 6, then
// half of them less one, at most 10.
int RecommendedThreadCountFor(unsigned hardwareThreads);
int GetRecommendedThreadCount();

// Every "name=value" entry of the environment with a non-empty name; a name
// keeps its first value.
void GetEnvironmentMap(std::map<std::string, std::string>& environment, const std::string& context);

}  // namespace Norvane::KWZUtils::ProcessUtils
