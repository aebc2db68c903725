/*
 * Finds the settings file a program works with, maps folder kinds to places under a configuration,
 * and converts paths between absolute and relative form. useIniFile() takes the settings file from
 * the given path, the registry or a dialog, in that order, and writes its choice back to the
 * registry value that a later call reads. detectConfigFromPath() searches the disk instead,
 * climbing from a folder towards the root. The other public functions work on their arguments
 * alone and keep no state.
 */
#include "estimating/configuration_paths.h"

#include <system_error>

#include "decimal_text.h"
#include "estimating/application.h"
#include "estimating/registry_key.h"
#include "estimating/ui_backend.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

struct FolderKind {
  int kind;
  const char* name;  // empty: the configuration folder itself
};
constexpr FolderKind kFolderKinds[] = {
    {3, ""},          {4, "JOBS"},   {9, "DATA"},    {34, "NUMPAD"}, {35, "REPORTS"}, {36, "TEMPLATES"},
    {37, "PROFILES"}, {38, "ITEMS"}, {39, "EXPORT"}, {40, "BACKUP"}, {41, "LOGS"},    {42, "CONTENT"},
};

constexpr wchar_t kLastConfigValue[] = L"LastConfig";
constexpr char kConfigFileName[] = "ZQW.INI";
// How far above a file its configuration may lie.
constexpr int kMaxConfigLevels = 8;

fs::path ToPath(const std::wstring& text) { return fs::path(Text::WideToUtf8Lossy(text)); }
std::wstring ToWide(const fs::path& path) { return Text::Utf8ToWideLossy(path.native()); }

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

bool IsRegularFile(const fs::path& path) {
  std::error_code code;
  // With the error_code overload, a missing or unreachable file gives false instead of an
  // exception.
  return fs::is_regular_file(path, code);
}

// The settings file `candidate` names, resolved through links to an absolute
// path; nothing (with `error`) unless it is an existing regular file.
std::optional<fs::path> ResolveSettingsFile(const fs::path& candidate, std::string& error) {
  std::error_code code;
  const fs::path resolved = fs::canonical(candidate, code);
  if (code) {
    error = "settings file " + Quoted(candidate) + " cannot be found: " + code.message();
    return std::nullopt;
  }
  if (!IsRegularFile(resolved)) {
    error = "settings file " + Quoted(candidate) + " is not a regular file";
    return std::nullopt;
  }
  return resolved;
}

// The last settings file of `program` when it still resolves to a file.
std::optional<fs::path> LastSettingsFile(const std::wstring& program) {
  const RegistryKey key(appRegKey(program), kRegistryRead);
  const std::optional<std::wstring> last = key.readText(kLastConfigValue);
  if (!last || last->empty()) return std::nullopt;
  // A remembered file that has gone is no failure: its error text is dropped and
  // ChooseSettingsFile() goes on to the dialog.
  std::string ignored;
  return ResolveSettingsFile(ToPath(*last), ignored);
}

std::optional<fs::path> AskForSettingsFile(Window* owner, const std::wstring& file_name, std::string& error) {
  Application* app = appVar();
  if (app == nullptr) {
    error = "no settings file was given and there is no application to ask with";
    return std::nullopt;
  }
  DialogAnswer answer = app->ui().runDialog(owner, DialogRequest{"settings-file", file_name, {}});
  if (answer.result != kIdOk) {
    error = "choosing the settings file was cancelled";
    return std::nullopt;
  }
  const std::wstring& file = answer.fields["file"];
  if (file.empty()) {
    error = "the settings file dialog gave no file";
    return std::nullopt;
  }
  return ResolveSettingsFile(ToPath(file), error);
}

std::optional<fs::path> ChooseSettingsFile(Window* owner, const std::wstring& file_name, const std::wstring& program,
                                           const std::wstring& given, std::string& error) {
  // A given path that does not resolve fails at once; neither the remembered file nor the dialog
  // stands in for it.
  if (!given.empty()) return ResolveSettingsFile(ToPath(given), error);
  if (std::optional<fs::path> last = LastSettingsFile(program)) return last;
  return AskForSettingsFile(owner, file_name, error);
}

}  // namespace

std::optional<fs::path> configurationFolder(const fs::path& configuration, int kind) {
  for (const FolderKind& entry : kFolderKinds) {
    if (entry.kind != kind) continue;
    // Appending the empty name would add a trailing separator, turning "/a" into "/a/", so kind 3
    // returns the folder unchanged.
    if (*entry.name == '\0') return configuration;
    return configuration / entry.name;
  }
  return std::nullopt;
}

bool ZqwPaths::useIniFile(Window* owner, const std::wstring& file_name, const std::vector<int>& folder_kinds,
                          const std::wstring& program, const std::wstring& given, std::string& error) {
  // The kinds are checked before a file is chosen, so an unknown one fails without showing a
  // dialog. kFolderKindsEnd ends the list early.
  for (const int kind : folder_kinds) {
    if (kind == kFolderKindsEnd) break;
    // Only the presence of a result counts here: kind 3 yields an empty path, yet the optional
    // holds a value and the kind passes.
    if (configurationFolder({}, kind)) continue;
    error = "unknown configuration folder kind " + decimalText(kind);
    return false;
  }
  const std::optional<fs::path> chosen = ChooseSettingsFile(owner, file_name, program, given, error);
  if (!chosen) return false;
  // Set only after a successful choice, so a failed call leaves the earlier settings file in
  // place.
  settings_file_ = *chosen;
  // The choice is only a convenience for the next start; a store that cannot
  // be written must not keep the configuration from opening.
  RegistryKey(appRegKey(program), kRegistryWrite).writeText(kLastConfigValue, ToWide(settings_file_));
  return true;
}

std::wstring detectConfigFromPath(const fs::path& folder) {
  std::error_code code;
  // Normalising comes first because parent_path() works on the text alone: the parent of "/a/b/.."
  // would be "/a/b", a step down instead of up.
  fs::path current = fs::absolute(folder, code).lexically_normal();
  if (code) return {};
  // A trailing separator leaves an empty last name, whose parent is the folder itself.
  if (!current.has_filename() && current.has_relative_path()) current = current.parent_path();
  // Level 0 is the folder itself, so at most nine folders are searched. From "/a/b" the search
  // tries "/a/b", "/a" and "/", then stops because the root has no relative part.
  for (int level = 0; level <= kMaxConfigLevels; ++level) {
    const fs::path candidate = current / kConfigFileName;
    if (IsRegularFile(candidate)) return ToWide(candidate);
    if (!current.has_relative_path()) return {};
    current = current.parent_path();
  }
  return {};
}

bool detectIsCachedConfig(const fs::path& configuration) { return IsRegularFile(configuration / "CACHED"); }

std::wstring relToAbsPath(const std::wstring& value, const fs::path& base) {
  // An empty value stays empty; joined to `base` it would turn into the base folder.
  if (value.empty()) return value;
  const fs::path path = ToPath(value);
  if (path.is_absolute()) return value;
  // Normalising folds parent steps: "../x" against "/a/b" gives "/a/x".
  return ToWide((base / path).lexically_normal());
}

std::wstring absToRelPath(const std::wstring& value, const fs::path& base) {
  const fs::path path = ToPath(value);
  if (!path.is_absolute()) return value;
  const fs::path relative = path.lexically_normal().lexically_relative(base.lexically_normal());
  // Only paths at or below `base` are shortened: against "/a", "/a/b/c" becomes "b/c", while "/x"
  // would start with ".." and is returned as given.
  if (relative.empty() || *relative.begin() == "..") return value;
  return ToWide(relative);
}

// Leaves exactly one slash at the end: "/a//" becomes "/a/" and "///" becomes "/". An empty path
// stays empty, since a slash would make it the root.
std::wstring terminatePath(const std::wstring& path) {
  if (path.empty()) return path;
  const std::size_t last = path.find_last_not_of(L'/');
  if (last == std::wstring::npos) return L"/";
  return path.substr(0, last + 1) + L'/';
}

}  // namespace Norvane::Estimating
