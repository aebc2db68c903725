// FileUtils: file and product queries of the utility library. Here: where
// and in which version the installation service (TARN) and its
// application-management product (Portico) are installed, from the registry
// values their installers leave under HKEY_LOCAL_MACHINE, the service's fixed
// folders, and the version file "tarnver.xml" in its data folder; and the
// machine folders and path kinds those answers are built on.
//
// Registry reads use the process's native view. Failures answer false or an
// empty or relative path, never an exception. Operations that log take the
// caller's `context` last.
#pragma once

#include <cstdint>
#include <string>

namespace Norvane::KWZUtils {

// The kind of an installed product, shared with the update module: 0 the
// installation service, 1 the application-management product.
using PackageType = std::int32_t;

namespace FileUtils {

// --- Registry values of the installed products ------------------------------

// Reads a value of the product's key as RegistryUtils::RegistrySearch does;
// false at once for a type other than 0 and 1. `value` stays as it was when
// the key or value is missing.
bool ReadProductRegistryValue(PackageType type, const std::wstring& value_name, std::string& value);
bool GetTARNVersion(std::string& version, const std::string& context);
bool GetTARNRegistryValue(const std::wstring& value_name, std::string& value);
bool GetPorticoVersion(std::string& version);
bool GetPorticoRegistryValue(const std::wstring& value_name, std::string& value);
bool IsPorticoInstalled();
// The "Location" value as a wide path; `location` stays as it was on failure.
bool GetTARNInstallLocation(std::wstring& location, const std::string& context);
bool GetPorticoInstallLocation(std::wstring& location);

// "SOFTWARE\Norvane\TARN" and its sub-key "Portico".
std::wstring GetTARNRegistryKeyPath();
std::wstring GetPorticoRegistryKeyPath();

// --- Folders of the installation service -------------------------------------
// A machine folder that cannot be found leaves a relative path.

// ProgramData\Norvane\TARN, and its metadata\BackUps and metadata\NvIX.
std::wstring GetTARNDataFolder(const std::string& context);
std::wstring GetTARNBackUpsFolder(const std::string& context);
std::wstring GetTARNMetadataNvIXFolder(const std::string& context);
// Program Files\Norvane\NvTARN\V1, and its Setup.
std::wstring GetTARNProgramFolder(const std::string& context);
std::wstring GetTARNProgramSetupPath(const std::string& context);
// The registered install location's Setup ("Setup" alone without a location).
std::wstring GetTARNInstalledSetupPath();
// The user's local application data, Norvane\TARN.
std::wstring GetTARNUserDataFolder(const std::string& context);
// Norvane\IM\BackUps on the path's own root, or for a network path on the
// root of the system drive (the environment's SystemDrive).
std::wstring GetBackUpsFolderForPath(const std::wstring& path, const std::string& context);

// Whether the installation service is installed: by its registry "Version"
// and its program folder's "Installer.exe"; without the registry value, by
// its version file and the "Installer.exe" in the location it names. On
// success `install_folder` is the folder of that program; `version` may be
// set even when the answer is false (registry value, program missing).
bool IsTARNInstalledOnMachine(std::wstring& install_folder, std::string& version, const std::string& context);

// --- Machine folders and path kinds ------------------------------------------

// The folder of a known-folder id (win/known_folders.h: kFolderIdProgramFiles,
// kFolderIdProgramData, kFolderIdLocalAppData); empty for an unknown id or a
// folder that cannot be found, without a line.
std::wstring GetKnownFolderPath(const std::wstring& folder_id);

// Empty, with a warning line, when the folder cannot be found.
std::wstring GetProgramFilesDirectory(const std::string& context);
std::wstring GetProgramDataDirectory(const std::string& context);
// True for a UNC path (\\server\share, also in double quotes); a drive
// letter mapped to a share counts as local.
bool IsNetworkPath(const std::wstring& path, const std::string& context);

// --- Shortcuts -----------------------------------------------------------------

// Writes a shortcut (the format of win/shell_link.h) at `shortcut_path` that
// starts `target_path` with `arguments` and no working folder, creating the
// shortcut's folder when it is missing and replacing an earlier shortcut
// atomically. 0 on success; 2 when the shortcut cannot be written (a relative
// target, text the format cannot hold, a folder that does not take the file).
// There is no COM to set up here, so `comInitialized` changes nothing.
int CreateFileShortcut(const std::wstring& target_path, const std::wstring& shortcut_path,
                       const std::wstring& arguments, const bool& comInitialized, const std::string& context);

}  // namespace FileUtils

// Reads "location" and "version" of model/delivery/kwz (attributes or child
// elements) from the version file at `path`. 0 when both are there; 202
// (KWZ_STATUS_JSON_PARSE_ERROR) when a step of that path is missing or
// either text is empty (the outputs are set even then); 7
// (KWZ_STATUS_INVALID_SCHEMA) when the file gives no JSON object.
int ReadTARNVersionXml(const std::wstring& path, std::wstring& location, std::string& version,
                       const std::string& context);

}  // namespace Norvane::KWZUtils
