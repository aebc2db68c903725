// The program paths of a configuration (ZqwPaths, ZqwPathsUI): choosing the
// settings file, the configuration's folders by kind, and paths kept relative
// to a base folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class Window;

// The folder of each kind (ZQW_Directory) below the configuration folder:
// 3 "" (the configuration folder), 4 "JOBS", 9 "DATA", 34 "NUMPAD",
// 35 "REPORTS", 36 "TEMPLATES", 37 "PROFILES", 38 "ITEMS", 39 "EXPORT",
// 40 "BACKUP", 41 "LOGS", 42 "CONTENT". Other kinds: nullopt.
// Ends a list of folder kinds.
inline constexpr int kFolderKindsEnd = -1;

std::optional<std::filesystem::path> configurationFolder(const std::filesystem::path& configuration, int kind);

class ZqwPaths {
 public:
  // UseIniFile: chooses the settings file named `file_name` ("ZQW.INI").
  // `given` non-empty: that file, which must exist as a regular file. Empty:
  // the program's last settings file (registry value "LastConfig" of
  // `program`'s key) when it still exists, else the "settings-file" dialog
  // asks (cancel fails). The choice is stored as "LastConfig". The folder
  // kinds, up to kFolderKindsEnd, are checked to be known kinds. False with `error` on failure;
  // nothing changes then.
  bool useIniFile(Window* owner, const std::wstring& file_name, const std::vector<int>& folder_kinds,
                  const std::wstring& program, const std::wstring& given, std::string& error);
  bool chosen() const { return !settings_file_.empty(); }
  const std::filesystem::path& settingsFile() const { return settings_file_; }
  // The configuration folder: the settings file's folder.
  std::filesystem::path folder() const { return settings_file_.parent_path(); }
  std::optional<std::filesystem::path> directory(int kind) const { return configurationFolder(folder(), kind); }
  void clear() { settings_file_.clear(); }

 private:
  std::filesystem::path settings_file_;
};

// DetectConfigFromPath: the settings file of the configuration a file lies
// in: "ZQW.INI" of the nearest folder at or above `folder` that holds one, up
// to 8 levels; empty when none does.
std::wstring detectConfigFromPath(const std::filesystem::path& folder);

// Whether the configuration folder is a cached copy (it holds a file "CACHED").
bool detectIsCachedConfig(const std::filesystem::path& configuration);

// RelToAbsPath: `value` made absolute against `base` (an absolute value
// stays as it is); lexically normal.
std::wstring relToAbsPath(const std::wstring& value, const std::filesystem::path& base);
// AbsToRelPath: `value` relative to `base` when it lies inside `base`, else
// unchanged; empty stays empty.
std::wstring absToRelPath(const std::wstring& value, const std::filesystem::path& base);
// SimpleFile::Terminate: `path` ending with one separator.
std::wstring terminatePath(const std::wstring& path);

}  // namespace Norvane::Estimating
