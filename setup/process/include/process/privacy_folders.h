// PrivacyUtils folder and file helpers: the product's "Norvane/TARN" folders
// under the user's local application data and the machine's program data,
// small file searches, and the options of the dialog utility program.
//
// Narrow paths are native byte paths, wide ones go through the library's
// UTF-8 conversion. Joining follows one textual rule (see JoinPaths), so a
// name that begins with "/" is appended, never taken as a new root. None of
// these functions logs; the ones that say so let the file-system library's
// error pass to the caller, the rest answer empty or false.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Norvane::KWZUtils::PrivacyUtils {

// The value of an environment variable as wide text; empty when unset.
std::wstring GetEnvironmentVariableText(const std::string& name);

// The local application data folder joined with "Norvane/TARN"; the relative
// "Norvane/TARN" when there is no such folder. Read once for the process.
std::wstring GetLocalAppDataTarnFolder();

// The program data folder joined with "Norvane/TARN", read on every call;
// the relative "Norvane/TARN" while the system root is unset.
std::string GetProgramDataTarnFolder();
std::wstring GetProgramDataTarnFolderW();

// `baseFolder`, or the program data TARN folder when it is empty, joined with
// `relativeName`.
std::string GetProgramDataFilePath(const std::string& relativeName, const std::string& baseFolder);
std::wstring GetProgramDataFilePathW(const std::wstring& relativeName, const std::wstring& baseFolder);

// Removes the file, link or empty folder at GetProgramDataFilePath's result
// when there is one; throws std::filesystem::filesystem_error when that fails.
void DeleteProgramDataFile(const std::string& relativeName, const std::string& baseFolder);

// `first` + "/" + `second`, without the "/" when either side is empty or
// already has a separator at the seam.
std::string JoinPaths(const std::string& first, const std::string& second);

// True when anything exists at `path` (or it is empty); otherwise creates the
// folder and its missing parents, none group- or world-writable, and answers
// true. Throws std::filesystem::filesystem_error when the creation fails.
bool EnsureFolderExists(const std::string& path);

// Every regular file at any depth under `folder`, depth first, never through
// a folder link; empty for an empty argument.
// Throws std::filesystem::filesystem_error when a folder cannot be read.
std::vector<std::string> ListFilesRecursively(const std::string& folder);

// The canonical path of `fileName` in `folder` (the executable's folder when
// empty) when that is a regular file; empty otherwise.
std::wstring FindExistingFile(const std::string& fileName, const std::wstring& folder);

// Every regular file at any depth under `folder` (never through a folder
// link) named `fileName`, with `ignoreCase` folding case under the global
// locale. Entries and folders that cannot be read are skipped.
std::vector<std::wstring> FindFilesByName(const std::wstring& folder, const std::string& fileName, bool ignoreCase);

// Replaces `entries` by the paths of the files and folders directly in
// `folder`, only those whose extension (dot included) equals a non-empty
// `extensionFilter`. False when the folder cannot be read to the end;
// `entries` then holds what was read.
bool ListFolderEntries(const std::wstring& folder, std::vector<std::string>& entries,
                       const std::string& extensionFilter);

// The dialog utility's short option letter for each long option name.
extern const std::map<std::wstring, std::wstring> DialogUtilityOptionLetters;

// Appends "-" + the option's letter ("-" alone for an unknown name), then
// `value`, as two arguments.
void AppendDialogUtilityOption(const std::wstring& optionName, const std::wstring& value,
                               std::vector<std::wstring>& arguments);

}  // namespace Norvane::KWZUtils::PrivacyUtils
