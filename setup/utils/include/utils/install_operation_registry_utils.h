// InstallOperationRegistryUtils: the registry bookkeeping an installation
// leaves under HKEY_LOCAL_MACHINE and an uninstallation undoes: a file
// registered as the key path of a component for a package (under the
// local-system account's component registrations), the count of installations
// that share a file (one list for 64-bit files, one for 32-bit files), and the
// removal of a whole component record, with the registration written again
// when the shared-file count cannot be lowered.
//
// Every operation except SetRegistryValue reaches the registry through
// RegistryUtils::GetInstance(), in the 64-bit view. Nothing throws; lines go
// to the log sink tagged "Norvane::KWZUtils::InstallOperationRegistryUtils::"
// + the operation, with the caller's `context`. A component id that is not one
// key name, or a upi2 with no letter or digit, is refused before the registry
// is touched, so outside names cannot reach another key or the key's default
// value.
#pragma once

#include <set>
#include <string>

#include <json/value.h>

#include "utils/registry_utils.h"

namespace Norvane::KWZUtils::InstallOperationRegistryUtils {

// Results outside StatusNameTable.
inline constexpr int kStatusDeletionFailed = 4010;  // an emptied key or a file's count could not be deleted
inline constexpr int kStatusStillInUse = 4011;      // other packages or installations still use the entry
inline constexpr int kStatusNothingToRemove = 4012;

inline constexpr char kComponentsPath[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";
inline constexpr char kSharedDllsPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// Addressed by this path in the normal view, not through the 32-bit view.
inline constexpr char kSharedDlls32BitPath[] = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Creates the HKEY_LOCAL_MACHINE key unless it exists: 0, or 2 with an error line.
int CreateRegistryKey(const std::string& keyPath, const std::string& context);

// Registers `keyPath` (a file) as the component's key path for the package:
// the value named after the upi2's letters and digits under the component's
// key. 0, or 2 with an error line (nothing is written for a refused name).
int CreateMSIComponentRegistryPath(const std::string& componentId, const std::string& upi2,
                                   const std::wstring& keyPath, const std::string& context);
bool IsMSIComponentRegistered(const std::string& componentId, const std::string& upi2, const std::string& context);
// Removes the package's value, and the component's key once no package is
// left in it: 0 when the key went, kStatusStillInUse while other packages
// remain, kStatusNothingToRemove when the package was not registered,
// kStatusDeletionFailed when the emptied key could not be deleted.
int RemoveMSIComponentRegistryPath(const std::string& componentId, const std::string& upi2,
                                   const std::string& context);

// Counts one more installation of the file in the chosen list: 0, or 2 with
// an error line. A count that is not a number is taken as 1.
int CreateSharedDllComponentRegistry(const std::wstring& filePath, const std::string& context, bool is32Bit);
// True when the file's count can be read and is above 0.
bool IsSharedDllReferenced(const std::wstring& filePath, const std::string& context, bool is32Bit);
// Counts one installation less: kStatusStillInUse with the lowered count
// written back while it is above 0; 0 once the file's value is deleted (a
// count of 0 or less is deleted, never written back); 0 also when the list
// does not exist; kStatusDeletionFailed when the value cannot be deleted (or
// was not there); 2 when the lowered count cannot be written.
int RemoveSharedDllRegistryPath(const std::wstring& filePath, const std::string& context, bool is32Bit);
std::string GetSharedDllsRegistryPath(bool is32Bit);

// Removes a working record ("isKeyPath", "componentId", "upi2", "keyName",
// "isSharedDll", "is32Bit"): the registration, then the shared-file count.
// When the count cannot be lowered (2 or kStatusDeletionFailed) the
// registration is written again and that result returned. A record whose
// "isKeyPath" is not true is left alone with 0. Every line it causes carries
// the record's upi2 as its context.
int RemoveComponentRecord(const Json::Value& record);
// Removes each record of the array ("componentId", "upi2", "path",
// "isSharedDll", "is32Bit") in order, adding the id of each one removed
// whole to `removedIds`. Always 0; anything but an array removes nothing.
int RemoveComponentRecords(const Json::Value& records, std::set<std::string>& removedIds);

// Opens the key (KEY_SET_VALUE) and writes the value as `type` says: texts
// with their terminator, binary as at most `byteCount` bytes of the text, a
// number as a dword. `result` receives the opening's code when the key did
// not open, else the write's. A dword that is negative or not a number is
// refused with ERROR_INVALID_PARAMETER rather than wrapped; nothing is written
// then. True when `result` is 0. Writes no line.
bool SetRegistryValue(Win::HKEY hive, const std::string& keyPath, const std::string& valueName, int value,
                      RegistryValueType type, Win::LONG& result, Win::DWORD byteCount, const std::string& context);
bool SetRegistryValue(Win::HKEY hive, const std::string& keyPath, const std::string& valueName,
                      const std::string& value, RegistryValueType type, Win::LONG& result, Win::DWORD byteCount,
                      const std::string& context);

// Splits "HIVE\\key\\path\\\\value": the hive before the first backslash, the
// key path up to the first double backslash (or the end), the value name after
// it (left as it was when nothing follows). A text without any backslash is
// all hive name.
void SplitRegistryKeyPath(std::string fullPath, std::string& hiveName, std::string& keyPath,
                          std::string& valueName);
// The installation service's root code of a hive name ("HKLM" gives "22:",
// "HKCU" "21:", "HKU" "23:", "HKCR" "20:"); any other name unchanged.
std::string GetMSIKeyPathPrefix(std::string hiveName);

}  // namespace Norvane::KWZUtils::InstallOperationRegistryUtils
