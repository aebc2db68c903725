// RegistryUtils: the utility library's one access layer to the registry, used
// through its single instance. It reads values as text or bytes, creates,
// renames and deletes keys, deletes values, tests and lists keys, maps hives
// and value types to their names, and keeps the package keys an installation
// leaves under HKEY_LOCAL_MACHINE (the per-package key and uninstaller entries).
//
// No operation throws or keeps anything between calls; every key it opens is
// closed before it returns. Operations that log take the caller's `context`
// last. Any thread may call the instance.
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"

namespace Norvane::KWZUtils {

enum class RegistryValueType : int {
  String = 0,
  MultiString = 1,
  ExpandString = 2,
  Numeric = 3,
  Binary = 4,
};

class RegistryUtils {
 public:
  // The process's instance, made on the first call.
  static RegistryUtils& GetInstance();

  virtual ~RegistryUtils();
  RegistryUtils(const RegistryUtils&) = delete;
  RegistryUtils& operator=(const RegistryUtils&) = delete;

  // Reads a value as UTF-8 text: strings up to their first NUL (of a
  // multi-string its first string, an expandable one unexpanded), a dword in
  // decimal. Binary data, and a value without data, answer true and leave
  // `value` as it was; other types answer false. A missing key answers false
  // silently, a failed query with a debug line.
  virtual bool RegistrySearch(const Win::HKEY& hive, const std::wstring& key_path, const std::wstring& value_name,
                              bool use_32bit_view, std::string& value, const std::string& context);

  // Reads a value's bytes into `data`, zero-padded to a buffer sized after the
  // key's largest value plus one byte (doubled while the value does not fit);
  // `size` receives the value's own byte count.
  virtual bool RegistryBinarySearch(const Win::HKEY& hive, const std::wstring& key_path, const std::wstring& value_name,
                                    bool use_32bit_view, std::string& data, Win::DWORD& size,
                                    const std::string& context);

  // "String", "MultiString", "ExpandString", "Numeric" or "Binary" (exact
  // case); any other name gives String.
  virtual RegistryValueType GetValueTypeFromName(const std::string& name);

  // Creates the key (and its missing parents) or opens it when it exists;
  // `result` receives the registry's answer.
  virtual bool RegistryCreateKey(const std::string& key_path, const Win::HKEY& hive, Win::LONG& result,
                                 const std::string& context);
  virtual bool RegistryCreateKey(const std::string& key_path, const Win::HKEY& hive, const std::string& context);
  // As RegistryCreateKey, for a key that lasts until the next restart.
  virtual bool RegistryCreateVolatileKey(const std::string& key_path, const Win::HKEY& hive, Win::LONG& result,
                                         const std::string& context);

  // Deletes a key of the 64-bit view that has no sub-keys.
  virtual bool RegistryDeleteKey(const std::string& key_path, const Win::HKEY& hive, const std::string& context);
  virtual bool RegistryRenameKey(const std::string& key_path, const std::string& new_name, const Win::HKEY& hive,
                                 const std::string& context);
  virtual bool RegistryDeleteValue(const std::string& key_path, const std::string& value_name, const Win::HKEY& hive,
                                   const std::string& context);
  // True when the key opens for reading.
  virtual bool RegistryKeyExists(const std::string& key_path, const Win::HKEY& hive, const std::string& context);

  // The names of the key's direct sub-keys (respectively values), in the
  // registry's order; empty, with a debug line, when the key does not open.
  virtual std::vector<std::wstring> GetRegistrySubKeys(const std::string& key_path, const Win::HKEY& hive,
                                                       const std::string& context);
  virtual std::vector<std::wstring> GetRegistryKeyNames(const std::string& key_path, const Win::HKEY& hive,
                                                        const std::string& context);

  // "HKLM", "HKCU", "HKU" or "HKCR" (exact case); any other name gives HKEY_LOCAL_MACHINE.
  virtual Win::HKEY GetHiveFromName(const std::string& name, const std::string& context);
  // The short name of one of the four roots; empty for any other handle.
  virtual std::string GetHiveName(Win::HKEY hive, const std::string& context);
  // The name of a registry type; "String" for REG_SZ and any type without a name.
  virtual std::string GetValueTypeName(Win::DWORD type);

  Win::DWORD GetRegistryTypeFromValueType(RegistryValueType type);
  // Deletes the key with every sub-key and value below it.
  bool RegistryDeleteTree(const std::string& key_path, const Win::HKEY& hive, const std::string& context);
  bool GetRegistryValueCount(const std::string& key_path, bool use_32bit_view, Win::DWORD& count, const Win::HKEY& hive,
                             const std::string& context);
  // The number of sub-keys of an open key or a hive.
  bool GetSubKeyCount(Win::HKEY key, Win::DWORD& count);
  // Deletes the value named `value_name` from every direct sub-key of the
  // HKEY_LOCAL_MACHINE key `parent_path` that holds one, of whatever type;
  // true when the last deletion made succeeded, false when none was made.
  bool DeleteValueFromSubKeys(const std::string& parent_path, const std::string& value_name, RegistryValueType type,
                              const std::string& context);
  // The type name of a value (GetValueTypeName); false, `type_name`
  // untouched, when the value cannot be queried.
  bool GetRegistryValueTypeName(const std::string& hive_name, const std::string& key_path,
                                const std::string& value_name, std::string& type_name, const std::string& context);

  // --- Package keys under HKEY_LOCAL_MACHINE --------------------------------
  // A upi2 or an entry name that is not one key name (empty, longer than
  // kMaxKeyNameLength or holding a backslash) is refused before the registry
  // is asked, so no outside name can reach a key beside or above its own.

  // "SOFTWARE\Norvane\UPI2\" + upi2, as given.
  std::string GetQHWRegistryPathForPackage(const std::string& upi2, const std::string& context);
  // 0, or 2 with a warning line naming the package.
  int CreateQHWRegistryPathForPackage(const std::string& upi2, const std::wstring& packageName,
                                      const std::string& context);
  // Deletes the key when it has no sub-keys: 0, or 2 with an error line.
  int RemoveQHWRegistryPathForPackage(const std::string& upi2, const std::string& context);
  bool QHWRegistryPathExistsForPackage(const std::string& upi2);
  // "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\" + entry name, as given.
  std::string GetUninstallerEntryPath(const std::string& entryName);
  // Deletes the entry's key when it has no sub-keys; false with a warning line otherwise.
  bool RemoveUninstallerEntryPathForEntity(const std::string& entryName, const std::string& context);
  bool UninstallerEntryPathExistsForEntity(const std::string& entryName);

  // True for a name that addresses exactly one key below its parent.
  static bool IsSingleKeyName(const std::string& name);

 protected:
  RegistryUtils() = default;

  // For a test's subclass: while an object made this way lives, GetInstance
  // answers it, so every operation that reaches the registry through the
  // instance meets the failures the subclass makes up. One at a time.
  struct StandIn {};
  explicit RegistryUtils(StandIn);

 private:
  bool stands_in_ = false;
};

}  // namespace Norvane::KWZUtils
