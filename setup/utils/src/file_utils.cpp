/*
 * Finds where the TARN and Portico products live on a Windows machine and what state they are in,
 * from the registry, known folders and a version XML file. Registry lookups funnel through
 * ReadProductRegistryValue, which picks the key by package type, while the data and program paths
 * grow from two private folder helpers based on ProgramData and Program Files.
 * IsTARNInstalledOnMachine joins these sources: the registry version comes first, and the version
 * file, parsed by ReadTARNVersionXml, is consulted when that value cannot be read. Results mostly
 * go out through reference parameters, with a bool or KWZ status telling whether to use them.
 */
#include "utils/file_utils.h"

#include <json/json.h>

#include <cstdlib>
#include <exception>
#include <filesystem>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/registry_utils.h"
#include "utils/string_utils.h"
#include "utils/xml_to_json.h"
#include "win/bounded_read.h"
#include "win/known_folders.h"
#include "win/shell_link.h"

namespace Norvane::KWZUtils {

namespace {

namespace fs = std::filesystem;

// Version files are a few lines; anything larger is not one.
constexpr std::size_t kMaxVersionFileBytes = std::size_t{1} << 20;

constexpr wchar_t kTarnKeyPath[] = L"SOFTWARE\\Norvane\\TARN";
constexpr wchar_t kPorticoSubKey[] = L"Portico";
constexpr wchar_t kVersionValue[] = L"Version";
constexpr wchar_t kLocationValue[] = L"Location";
constexpr char kInstallerProgram[] = "Installer.exe";
constexpr char kVersionFile[] = "tarnver.xml";

std::string Tag(const char* function) {
  return MakeLogTag((std::string("Norvane::KWZUtils::FileUtils::") + function).c_str());
}

using FileSystemUtil::ToWide;

// Root of the machine-wide data, %ProgramData%\Norvane\TARN; the backup, metadata and version file
// paths all hang below it, so a change here moves them together.
fs::path DataFolder(const std::string& context) {
  return FileSystemUtil::ToPath(FileUtils::GetProgramDataDirectory(context), context) / "Norvane" / "TARN";
}

// Fixed layout under Program Files. It does not consult the Location value in the registry.
fs::path ProgramFolder(const std::string& context) {
  return FileSystemUtil::ToPath(FileUtils::GetProgramFilesDirectory(context), context) / "Norvane" / "NvTARN" / "V1";
}

// Leaves location untouched when the registry read fails, so a default set by the caller survives.
bool ReadLocation(PackageType type, std::wstring& location, const std::string& context) {
  std::string value;
  if (!FileUtils::ReadProductRegistryValue(type, kLocationValue, value)) return false;
  location = StringUtils::StringToWString(value, context);
  return true;
}

// A member of an object; null for a missing one and below anything that is
// no object, so a file of another shape reads as incomplete instead of
// raising the JSON library's type error.
const Json::Value& Member(const Json::Value& value, const char* name) {
  // Static because the function returns a reference: a local null would be gone by the time the
  // caller looked at it.
  static const Json::Value null;
  return value.isObject() ? value[name] : null;
}

}  // namespace

namespace FileUtils {

// Type 0 selects the TARN key and type 1 the Portico key below it. Any other type returns false
// before the registry is touched and leaves value as it was.
bool ReadProductRegistryValue(PackageType type, const std::wstring& value_name, std::string& value) {
  std::wstring key_path;
  if (type == 0)
    key_path = GetTARNRegistryKeyPath();
  else if (type == 1)
    key_path = GetPorticoRegistryKeyPath();
  else
    return false;
  return RegistryUtils::GetInstance().RegistrySearch(Win::HKEY_LOCAL_MACHINE, key_path, value_name, false, value, "");
}

bool GetTARNVersion(std::string& version, const std::string& /*context*/) {
  return ReadProductRegistryValue(0, kVersionValue, version);
}

bool GetTARNRegistryValue(const std::wstring& value_name, std::string& value) {
  return ReadProductRegistryValue(0, value_name, value);
}

bool GetPorticoVersion(std::string& version) { return ReadProductRegistryValue(1, kVersionValue, version); }

bool GetPorticoRegistryValue(const std::wstring& value_name, std::string& value) {
  return ReadProductRegistryValue(1, value_name, value);
}

// Judged by the Version value alone; no file on disk is checked, unlike IsTARNInstalledOnMachine.
bool IsPorticoInstalled() {
  std::string version;
  return ReadProductRegistryValue(1, kVersionValue, version);
}

bool GetTARNInstallLocation(std::wstring& location, const std::string& context) {
  return ReadLocation(0, location, context);
}

bool GetPorticoInstallLocation(std::wstring& location) { return ReadLocation(1, location, ""); }

std::wstring GetTARNRegistryKeyPath() { return kTarnKeyPath; }

// Yields SOFTWARE\Norvane\TARN\Portico, so Portico's values sit in a subkey of TARN's own key.
std::wstring GetPorticoRegistryKeyPath() { return std::wstring(kTarnKeyPath) + L"\\" + kPorticoSubKey; }

std::wstring GetTARNDataFolder(const std::string& context) { return ToWide(DataFolder(context), context); }

std::wstring GetTARNBackUpsFolder(const std::string& context) {
  return ToWide(DataFolder(context) / "metadata" / "BackUps", context);
}

std::wstring GetTARNMetadataNvIXFolder(const std::string& context) {
  return ToWide(DataFolder(context) / "metadata" / "NvIX", context);
}

std::wstring GetTARNProgramFolder(const std::string& context) { return ToWide(ProgramFolder(context), context); }

// Built from the fixed Program Files layout, whereas GetTARNInstalledSetupPath starts from the
// registered Location, so the two can name different folders.
std::wstring GetTARNProgramSetupPath(const std::string& context) {
  return ToWide(ProgramFolder(context) / "Setup", context);
}

std::wstring GetTARNInstalledSetupPath() {
  std::wstring location;
  GetTARNInstallLocation(location, "");
  return ToWide(FileSystemUtil::ToPath(location, "") / "Setup", "");
}

// Per-user counterpart of GetTARNDataFolder: based on the current user's local app data instead of
// ProgramData.
std::wstring GetTARNUserDataFolder(const std::string& context) {
  return ToWide(Win::LocalAppDataFolder() / "Norvane" / "TARN", context);
}

// Keeps backups on the same volume as a local path: D:\Data\x gives D:\Norvane\IM\BackUps. For a
// network path the root comes from the SystemDrive variable instead of the share.
std::wstring GetBackUpsFolderForPath(const std::wstring& path, const std::string& context) {
  fs::path root;
  if (IsNetworkPath(path, context)) {
    const char* drive = std::getenv("SystemDrive");
    // getenv returns null for an unset variable, and a path must not be constructed from a null
    // pointer.
    root = drive == nullptr ? fs::path() : fs::path(drive);
  } else {
    root = FileSystemUtil::ToPath(path, context).root_path();
  }
  return ToWide(root / "Norvane" / "IM" / "BackUps", context);
}

// Needs both a recorded version and Installer.exe on disk before it reports true. install_folder
// is set only on success, so callers should go by the return value and not by version, which the
// registry read may already have filled.
bool IsTARNInstalledOnMachine(std::wstring& install_folder, std::string& version, const std::string& context) {
  const std::string tag = Tag("IsTARNInstalledOnMachine");
  if (ReadProductRegistryValue(0, kVersionValue, version)) {
    // With a registry version present, the program is looked for in the fixed program folder. If
    // it is missing there, the version file is not tried and the result is false.
    const fs::path program = ProgramFolder("") / kInstallerProgram;
    if (FileSystemUtil::IsFileExists(program, context)) {
      WriteJoinedLog(kLogDebug, tag, context, "TARN is Installed in machine");
      install_folder = ToWide(program.parent_path(), context);
      return true;
    }
  } else {
    const fs::path version_file = DataFolder(context) / kVersionFile;
    WriteJoinedLog(kLogDebug, tag, context, "InstalledTARNVerFile:", version_file.string());
    if (FileSystemUtil::IsFileExists(version_file, context)) {
      std::wstring location;
      // Kept in locals because ReadTARNVersionXml can write its outputs and still fail; version is
      // assigned only once Installer.exe has been found at the location read.
      std::string file_version;
      if (ReadTARNVersionXml(ToWide(version_file, context), location, file_version, context) != KWZ_STATUS_SUCCESS) {
        WriteJoinedLog(kLogError, tag, context, "Error reading the file:", version_file.string());
      } else {
        const fs::path program = FileSystemUtil::ToPath(location, context) / kInstallerProgram;
        if (FileSystemUtil::IsFileExists(program, context)) {
          WriteJoinedLog(kLogDebug, tag, context, "TARN is Installed in machine");
          install_folder = ToWide(program.parent_path(), context);
          version = file_version;
          return true;
        }
        WriteJoinedLog(kLogError, tag, context, "File not found:", program.string());
      }
    }
  }
  WriteJoinedLog(kLogDebug, tag, context, "TARN is not Installed in machine");
  return false;
}

// An unresolved folder comes back as an empty string, which the Program Files and ProgramData
// wrappers test to log their warning.
std::wstring GetKnownFolderPath(const std::wstring& folder_id) {
  const fs::path folder = Win::KnownFolderPath(folder_id);
  return folder.empty() ? std::wstring() : ToWide(folder, "");
}

std::wstring GetProgramFilesDirectory(const std::string& context) {
  std::wstring folder = GetKnownFolderPath(Win::kFolderIdProgramFiles);
  if (folder.empty()) {
    WriteJoinedLog(kLogWarning, Tag("GetProgramFilesDirectory"), context,
                   "Failure occured in SHGetKnownFolderPath. Cannot get ProgramFiles location");
  }
  return folder;
}

std::wstring GetProgramDataDirectory(const std::string& context) {
  std::wstring folder = GetKnownFolderPath(Win::kFolderIdProgramData);
  if (folder.empty()) {
    WriteJoinedLog(kLogWarning, Tag("GetProgramDataDirectory"), context,
                   "Failure occured in SHGetKnownFolderPath. Cannot get ProgramData location");
  }
  return folder;
}

// True for UNC paths, with or without surrounding quotes: \\server\share and \\?\UNC\server\share
// match, while C:\x and \\?\C:\x do not. Only the text is examined, so a mapped drive letter
// counts as local.
bool IsNetworkPath(const std::wstring& path, const std::string& context) {
  std::wstring_view unquoted = path;
  // The length test keeps a lone quote character, which is both front and back, from making size()
  // - 2 wrap around.
  if (unquoted.size() >= 2 && unquoted.front() == L'"' && unquoted.back() == L'"') {
    unquoted = unquoted.substr(1, unquoted.size() - 2);
  }
  // "\\?\C:\..." is a long local path; "\\?\UNC\..." is a share again.
  const bool unc =
      unquoted.starts_with(L"\\\\") && (!unquoted.starts_with(L"\\\\?\\") || unquoted.starts_with(L"\\\\?\\UNC\\"));
  if (unc) WriteJoinedLog(kLogDebug, Tag("IsNetworkPath"), context, path, "This is network drive");
  return unc;
}

int CreateFileShortcut(const std::wstring& target_path, const std::wstring& shortcut_path,
                       const std::wstring& arguments, const bool& /*comInitialized*/, const std::string& context) {
  const fs::path shortcut = FileSystemUtil::ToPath(shortcut_path, context);
  const std::string narrowArguments = StringUtils::WStringToString(arguments, context);
  // The conversion has already logged why; a shortcut that silently lost its arguments would start something else.
  if (narrowArguments.empty() && !arguments.empty()) return KWZ_STATUS_FAILED;
  const fs::path folder = shortcut.parent_path();
  // A bare file name has an empty parent path, so there is no folder to create.
  if (!folder.empty() && !FileSystemUtil::IsFileExists(folder, context)) {
    // Not tested: a folder that could not be made shows as a failed write below.
    FileSystemUtil::CreateCompletePath(folder, context);
  }
  const Win::ShellLink link{FileSystemUtil::ToPath(target_path, context), narrowArguments, {}};
  return Win::WriteShellLink(shortcut, link) ? KWZ_STATUS_SUCCESS : KWZ_STATUS_FAILED;
}

}  // namespace FileUtils

// Expects model, delivery and kwz nested in that order, with location and version inside. Returns
// KWZ_STATUS_INVALID_SCHEMA when no usable JSON comes out, and KWZ_STATUS_JSON_PARSE_ERROR when
// the JSON lacks the kwz object or either value. Both outputs are overwritten before they are
// checked, so use them only on success.
int ReadTARNVersionXml(const std::wstring& path, std::wstring& location, std::string& version,
                       const std::string& context) {
  const std::string tag = MakeLogTag("Norvane::KWZUtils::ReadTARNVersionXml");
  std::string content;
  std::string reason;
  const Win::LimitedRead read =
      Win::ReadLimitedFile(FileSystemUtil::ToPath(path, context), kMaxVersionFileBytes, content, reason);
  // What cannot be read counts as empty: it then gives no JSON object, as a missing file does.
  if (read != Win::LimitedRead::kRead) content.clear();
  if (read == Win::LimitedRead::kRefused) WriteJoinedLog(kLogWarning, tag, context, "Refused", path, ":", reason);

  std::string json;
  try {
    json = ConvertXmlToJson(content.data());
  } catch (const std::exception& error) {
    // A file that is no XML gives no JSON object at all.
    WriteJoinedLog(kLogWarning, tag, context, "Exception occurred:", error.what());
    return KWZ_STATUS_INVALID_SCHEMA;
  }
  const Json::Value root = JsonUtils::StringToJson(json, context);
  if (root.isNull() || root.empty()) {
    WriteJoinedLog(kLogWarning, tag, context, "Unable to create Json object. Current json string:", json);
    return KWZ_STATUS_INVALID_SCHEMA;
  }
  // The reference points into root or at Member's static null, so root has to stay a named local
  // while kwz is in use. A missing level passes null down the chain, and the one isObject test
  // below catches a gap at any depth.
  const Json::Value& kwz = Member(Member(Member(root, "model"), "delivery"), "kwz");
  if (!kwz.isObject()) return KWZ_STATUS_JSON_PARSE_ERROR;

  location = JsonUtils::ToWString(kwz["location"], context);
  version = JsonUtils::ToString(kwz["version"]);
  if (location.empty()) {
    WriteJoinedLog(kLogWarning, tag, context, "TARN Install location is missing.");
    return KWZ_STATUS_JSON_PARSE_ERROR;
  }
  if (version.empty()) {
    WriteJoinedLog(kLogWarning, tag, context, "TARN Installer version is missing.");
    return KWZ_STATUS_JSON_PARSE_ERROR;
  }
  return KWZ_STATUS_SUCCESS;
}

}  // namespace Norvane::KWZUtils
