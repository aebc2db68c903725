#include "utils/registry_utils.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "core/constant_table.h"
#include "logging/log_sink.h"
#include "utils/string_utils.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils {

namespace {

using Win::ERROR_MORE_DATA;
using Win::ERROR_SUCCESS;

// Names outside this table are treated as String by GetValueTypeFromName.
constexpr ConstantTable<std::string_view, RegistryValueType, 5> kValueTypeByName{{{
    {"Binary", RegistryValueType::Binary},
    {"ExpandString", RegistryValueType::ExpandString},
    {"MultiString", RegistryValueType::MultiString},
    {"Numeric", RegistryValueType::Numeric},
    {"String", RegistryValueType::String},
}}};

constexpr ConstantTable<std::string_view, Win::HKEY, 4> kHiveByName{{{
    {"HKCR", Win::HKEY_CLASSES_ROOT},
    {"HKCU", Win::HKEY_CURRENT_USER},
    {"HKLM", Win::HKEY_LOCAL_MACHINE},
    {"HKU", Win::HKEY_USERS},
}}};

// The reverse of kHiveByName; a hive added to one table needs a row in the other for names to
// convert both ways.
constexpr ConstantTable<Win::HKEY, std::string_view, 4> kHiveNames{{{
    {Win::HKEY_CLASSES_ROOT, "HKCR"},
    {Win::HKEY_CURRENT_USER, "HKCU"},
    {Win::HKEY_LOCAL_MACHINE, "HKLM"},
    {Win::HKEY_USERS, "HKU"},
}}};

constexpr ConstantTable<RegistryValueType, Win::DWORD, 5> kRegistryTypes{{{
    {RegistryValueType::String, Win::REG_SZ},
    {RegistryValueType::MultiString, Win::REG_MULTI_SZ},
    {RegistryValueType::ExpandString, Win::REG_EXPAND_SZ},
    {RegistryValueType::Numeric, Win::REG_DWORD},
    {RegistryValueType::Binary, Win::REG_BINARY},
}}};

// REG_SZ has no row because GetValueTypeName answers "String" for whatever is not found here.
constexpr ConstantTable<Win::DWORD, std::string_view, 4> kValueTypeNames{{{
    {Win::REG_EXPAND_SZ, "ExpandString"},
    {Win::REG_BINARY, "Binary"},
    {Win::REG_DWORD, "Numeric"},
    {Win::REG_MULTI_SZ, "MultiString"},
}}};

constexpr std::size_t kQueryBufferSize = 8192;

// Adds the class path to a bare function name, so that shared helpers such as CreateKey can log
// under the public method that called them.
std::string Tag(const char* function) {
  return MakeLogTag((std::string("Norvane::KWZUtils::RegistryUtils::") + function).c_str());
}


// Returns the raw registry status so that callers can log it. Without the 32-bit flag the
// process's default view is used; with it, a 64-bit process reads the redirected 32-bit branch.
// The opened handle belongs to key and is closed with it.
Win::LONG OpenKey(const Win::HKEY& hive, const std::wstring& path, Win::REGSAM access, bool use_32bit_view,
                  Win::UniqueKey& key) {
  return Win::RegOpenKeyEx(hive, path.c_str(), 0, access | (use_32bit_view ? Win::KEY_WOW64_32KEY : 0), key.receive());
}

std::string HiveName(Win::HKEY hive) {
  const std::string_view* name = kHiveNames.find(hive);
  return name == nullptr ? std::string() : std::string(*name);
}

// Shared by the permanent and volatile variants, which differ only in options. A key that already
// exists is opened and also counts as success, so true does not mean that the key is new. The
// registry status is stored in result either way.
bool CreateKey(const char* function, Win::DWORD options, const std::string& key_path, const Win::HKEY& hive,
               Win::LONG& result, const std::string& context) {
  const std::string hive_name = HiveName(hive);
  Win::UniqueKey key;
  result = Win::RegCreateKeyEx(hive, StringUtils::StringToWString(key_path, context).c_str(), options,
                               Win::KEY_ALL_ACCESS, key.receive(), nullptr);
  if (result == ERROR_SUCCESS) return true;
  WriteJoinedLog(kLogDebug, Tag(function), context, "Create registry failed. Hive:", hive_name, "path:", key_path,
                 "errorCode:", result);
  return false;
}

enum class Listing { kSubKeys, kValueNames };

// The names of a key's sub-keys or values, each read into room for the
// longest name the registry allows; an index that cannot be read is skipped.
std::vector<std::wstring> ListNames(const char* function, Listing listing, const std::string& key_path,
                                    const Win::HKEY& hive, const std::string& context) {
  Win::UniqueKey key;
  const Win::LONG opened = OpenKey(hive, StringUtils::StringToWString(key_path, context), Win::KEY_READ, false, key);
  if (opened != ERROR_SUCCESS) {
    WriteJoinedLog(kLogDebug, Tag(function), context, "Fail to Open Registry key:", key_path, "errorCode:", opened);
    return {};
  }
  // Only the counter matching the listing is requested; the other slot gets null. The count is
  // taken once, so names added during the loop may be missed.
  Win::DWORD count = 0;
  const bool sub_keys = listing == Listing::kSubKeys;
  if (Win::RegQueryInfoKey(key.get(), sub_keys ? &count : nullptr, nullptr, sub_keys ? nullptr : &count, nullptr,
                           nullptr) != ERROR_SUCCESS) {
    return {};
  }
  // The extra character is for the terminating null, which the length limits leave out.
  const Win::DWORD room = (sub_keys ? Win::kMaxKeyNameLength : Win::kMaxValueNameLength) + 1;
  std::vector<wchar_t> name(room);
  std::vector<std::wstring> names;
  for (Win::DWORD index = 0; index < count; ++index) {
    // Must be reset on every turn: the call replaces the room on entry with the length of the name
    // it read, and a short name would otherwise leave too little room for the next.
    Win::DWORD size = room;
    const Win::LONG result = sub_keys
                                 ? Win::RegEnumKeyEx(key.get(), index, name.data(), &size)
                                 : Win::RegEnumValue(key.get(), index, name.data(), &size, nullptr, nullptr, nullptr);
    // On success size excludes the terminating null, so it is the exact length of the name.
    if (result == ERROR_SUCCESS) names.emplace_back(name.data(), size);
  }
  return names;
}

}  // namespace

namespace {

// The test's subclass that stands in for the process's instance; null while none does.
std::atomic<RegistryUtils*> stand_in{nullptr};

// Both base paths are relative to HKEY_LOCAL_MACHINE, the hive their users pass alongside them.
constexpr char kQHWPackagesPath[] = "SOFTWARE\\Norvane\\UPI2";
constexpr char kUninstallPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

RegistryUtils::RegistryUtils(StandIn) : stands_in_(true) { stand_in.store(this); }

RegistryUtils::~RegistryUtils() {
  if (stands_in_) stand_in.store(nullptr);
}

RegistryUtils& RegistryUtils::GetInstance() {
  static RegistryUtils instance;
  RegistryUtils* replacement = stand_in.load();
  return replacement != nullptr ? *replacement : instance;
}

// Reads a value as text, whatever its stored form: strings are converted to UTF-8 and a DWORD
// becomes decimal, so 0x10 yields "16". Types not handled in the switch give false. A true result
// does not guarantee that value was written, so callers should initialise it.
bool RegistryUtils::RegistrySearch(const Win::HKEY& hive, const std::wstring& key_path, const std::wstring& value_name,
                                   bool use_32bit_view, std::string& value, const std::string& context) {
  // Only the case where both are empty is refused, since an empty value name on its own addresses
  // the key's default value.
  if (key_path.empty() && value_name.empty()) return false;
  Win::UniqueKey key;
  if (OpenKey(hive, key_path, Win::KEY_READ, use_32bit_view, key) != ERROR_SUCCESS) return false;

  std::vector<Win::BYTE> data;
  Win::DWORD type = 0;
  const Win::LONG result = Win::RegQueryValueWhole(key.get(), value_name.c_str(), &type, data, kQueryBufferSize);
  if (result != ERROR_SUCCESS) {
    WriteJoinedLog(kLogDebug, Tag("RegistrySearch"), context, "Registry query value failed for key:", key_path,
                   "errorCode:", result);
    return false;
  }
  // A value that exists but holds no data counts as found, and the caller's string keeps its
  // earlier content.
  if (data.empty()) return true;
  const std::span<const Win::BYTE> bytes(data);
  switch (type) {
    case Win::REG_SZ:
    case Win::REG_EXPAND_SZ:
    case Win::REG_MULTI_SZ:
      value = StringUtils::WStringToString(Win::DecodeRegString(bytes), context);
      return true;
    case Win::REG_DWORD:
      value = std::to_string(Win::DecodeRegDword(bytes));
      return true;
    // Binary data is confirmed to exist but not converted; RegistryBinarySearch returns the bytes.
    case Win::REG_BINARY:
      return true;
    default:
      return false;
  }
}

// Returns the raw bytes of a value without checking its type. On success data may be longer than
// the value, because it keeps the whole working buffer; size says how many leading bytes are real.
// On failure both outputs stay untouched.
bool RegistryUtils::RegistryBinarySearch(const Win::HKEY& hive, const std::wstring& key_path,
                                         const std::wstring& value_name, bool use_32bit_view, std::string& data,
                                         Win::DWORD& size, const std::string& context) {
  if (key_path.empty() && value_name.empty()) return false;
  Win::UniqueKey key;
  if (OpenKey(hive, key_path, Win::KEY_READ, use_32bit_view, key) != ERROR_SUCCESS) return false;

  Win::DWORD largest = 0;
  Win::LONG result = Win::RegQueryInfoKey(key.get(), nullptr, nullptr, nullptr, nullptr, &largest);
  if (result != ERROR_SUCCESS) {
    WriteJoinedLog(kLogWarning, Tag("RegistryBinarySearch"), context, "RegQueryInfoKeyW failed for key:", key_path,
                   "errorCode:", result);
    return false;
  }
  // Sized for the largest value in the key, which covers the requested one unless it grows in
  // between. The extra byte keeps the buffer from being empty when every value is.
  std::string buffer(std::size_t{largest} + 1, '\0');
  Win::DWORD filled = 0;
  do {
    // Reached only on a retry, after the value has outgrown the buffer. With a largest size of 10
    // the first try offers 11 bytes; if the value has become 30 bytes long, the next tries offer
    // 22 and then 44.
    if (result == ERROR_MORE_DATA) buffer.resize(buffer.size() * 2, '\0');
    // Set again before each call, because the query overwrites it with the number of bytes it
    // stored or needs.
    filled = static_cast<Win::DWORD>(buffer.size());
    result = Win::RegQueryValueEx(key.get(), value_name.c_str(), nullptr, reinterpret_cast<Win::BYTE*>(buffer.data()),
                                  &filled);
  } while (result == ERROR_MORE_DATA);
  if (result != ERROR_SUCCESS) {
    WriteJoinedLog(kLogDebug, Tag("RegistryBinarySearch"), context, "Registry query value failed for key:", key_path,
                   "errorCode:", result);
    return false;
  }
  data = std::move(buffer);
  size = filled;
  return true;
}

RegistryValueType RegistryUtils::GetValueTypeFromName(const std::string& name) {
  const RegistryValueType* type = kValueTypeByName.find(name);
  return type == nullptr ? RegistryValueType::String : *type;
}

bool RegistryUtils::RegistryCreateKey(const std::string& key_path, const Win::HKEY& hive, Win::LONG& result,
                                      const std::string& context) {
  return CreateKey("RegistryCreateKey", Win::REG_OPTION_NON_VOLATILE, key_path, hive, result, context);
}

// For callers that do not need the registry's error code; a failure is still logged by CreateKey.
bool RegistryUtils::RegistryCreateKey(const std::string& key_path, const Win::HKEY& hive, const std::string& context) {
  Win::LONG scratch = 0;
  return RegistryCreateKey(key_path, hive, scratch, context);
}

// A volatile key lives in memory and disappears when its hive is unloaded, at the latest on
// restart. Opening a key that already exists does not make it volatile.
bool RegistryUtils::RegistryCreateVolatileKey(const std::string& key_path, const Win::HKEY& hive, Win::LONG& result,
                                              const std::string& context) {
  return CreateKey("RegistryCreateVolatileKey", Win::REG_OPTION_VOLATILE, key_path, hive, result, context);
}

// Removes a single key in the 64-bit view, and fails if the key still has sub-keys;
// RegistryDeleteTree removes a whole branch.
bool RegistryUtils::RegistryDeleteKey(const std::string& key_path, const Win::HKEY& hive, const std::string& context) {
  return Win::RegDeleteKeyEx(hive, StringUtils::StringToWString(key_path, context).c_str(), Win::KEY_WOW64_64KEY) ==
         ERROR_SUCCESS;
}

// The key keeps its parent: key_path is the full path below the hive, while new_name is just the
// replacement for its last part.
bool RegistryUtils::RegistryRenameKey(const std::string& key_path, const std::string& new_name, const Win::HKEY& hive,
                                      const std::string& context) {
  return Win::RegRenameKey(hive, StringUtils::StringToWString(key_path, context).c_str(),
                           StringUtils::StringToWString(new_name, context).c_str()) == ERROR_SUCCESS;
}

bool RegistryUtils::RegistryDeleteValue(const std::string& key_path, const std::string& value_name,
                                        const Win::HKEY& hive, const std::string& context) {
  Win::UniqueKey key;
  // Asks only for the right to set values, which is what deleting one requires, so the call works
  // where full access would be denied.
  if (OpenKey(hive, StringUtils::StringToWString(key_path, context), Win::KEY_SET_VALUE, false, key) != ERROR_SUCCESS) {
    return false;
  }
  return Win::RegDeleteValue(key.get(), StringUtils::StringToWString(value_name, context).c_str()) == ERROR_SUCCESS;
}

// Existence is judged by opening the key for reading, so a key that the process may not read is
// reported as absent.
bool RegistryUtils::RegistryKeyExists(const std::string& key_path, const Win::HKEY& hive, const std::string& context) {
  Win::UniqueKey key;
  return OpenKey(hive, StringUtils::StringToWString(key_path, context), Win::KEY_READ, false, key) == ERROR_SUCCESS;
}

std::vector<std::wstring> RegistryUtils::GetRegistrySubKeys(const std::string& key_path, const Win::HKEY& hive,
                                                            const std::string& context) {
  return ListNames("GetRegistrySubKeys", Listing::kSubKeys, key_path, hive, context);
}

// Lists the names of the values inside the key, not of keys; GetRegistrySubKeys lists those. An
// empty result can mean no values or a key that could not be read.
std::vector<std::wstring> RegistryUtils::GetRegistryKeyNames(const std::string& key_path, const Win::HKEY& hive,
                                                             const std::string& context) {
  return ListNames("GetRegistryKeyNames", Listing::kValueNames, key_path, hive, context);
}

// An unknown name falls back to HKEY_LOCAL_MACHINE, whereas GetHiveName gives an empty string for
// an unknown hive, so a misspelled hive is not detected here.
Win::HKEY RegistryUtils::GetHiveFromName(const std::string& name, const std::string& /*context*/) {
  const Win::HKEY* hive = kHiveByName.find(name);
  return hive == nullptr ? Win::HKEY_LOCAL_MACHINE : *hive;
}

std::string RegistryUtils::GetHiveName(Win::HKEY hive, const std::string& /*context*/) { return HiveName(hive); }

// Plain strings and types without a name of their own, such as REG_QWORD, all come back as
// "String".
std::string RegistryUtils::GetValueTypeName(Win::DWORD type) {
  const std::string_view* name = kValueTypeNames.find(type);
  return std::string(name == nullptr ? "String" : *name);
}

Win::DWORD RegistryUtils::GetRegistryTypeFromValueType(RegistryValueType type) {
  const Win::DWORD* registry_type = kRegistryTypes.find(type);
  return registry_type == nullptr ? Win::REG_SZ : *registry_type;
}

// Deletes the key with its values and everything beneath it, so unlike RegistryDeleteKey it does
// not need the sub-keys to be gone first.
bool RegistryUtils::RegistryDeleteTree(const std::string& key_path, const Win::HKEY& hive, const std::string& context) {
  return Win::RegDeleteTree(hive, StringUtils::StringToWString(key_path, context).c_str()) == ERROR_SUCCESS;
}

bool RegistryUtils::GetRegistryValueCount(const std::string& key_path, bool use_32bit_view, Win::DWORD& count,
                                          const Win::HKEY& hive, const std::string& context) {
  Win::UniqueKey key;
  if (OpenKey(hive, StringUtils::StringToWString(key_path, context), Win::KEY_READ, use_32bit_view, key) !=
      ERROR_SUCCESS) {
    return false;
  }
  return Win::RegQueryInfoKey(key.get(), nullptr, nullptr, &count, nullptr, nullptr) == ERROR_SUCCESS;
}

// Works on a key the caller has already opened; the handle stays the caller's and is not closed
// here.
bool RegistryUtils::GetSubKeyCount(Win::HKEY key, Win::DWORD& count) {
  return Win::RegQueryInfoKey(key, &count, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Goes through the direct sub-keys of a path under HKEY_LOCAL_MACHINE and deletes the named value
// wherever it is found. Deeper levels are not visited, and the parent's own values are not
// touched.
bool RegistryUtils::DeleteValueFromSubKeys(const std::string& parent_path, const std::string& value_name,
                                           RegistryValueType /*type: every type is deleted*/,
                                           const std::string& context) {
  const std::wstring wide_parent = StringUtils::StringToWString(parent_path, context);
  const std::wstring wide_value = StringUtils::StringToWString(value_name, context);
  Win::UniqueKey parent;
  if (OpenKey(Win::HKEY_LOCAL_MACHINE, wide_parent, Win::KEY_READ, false, parent) != ERROR_SUCCESS) return false;
  Win::DWORD count = 0;
  if (Win::RegQueryInfoKey(parent.get(), &count, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;

  bool deleted = false;
  wchar_t name[Win::kMaxKeyNameLength + 1];
  // Counting upwards is sound here because only values are deleted: the sub-keys stay, so their
  // indexes do not shift during the loop.
  for (Win::DWORD index = 0; index < count; ++index) {
    Win::DWORD size = Win::kMaxKeyNameLength + 1;
    // A sub-key that cannot be enumerated, opened or queried is passed over, so one such key does
    // not stop the rest from being handled.
    if (Win::RegEnumKeyEx(parent.get(), index, name, &size) != ERROR_SUCCESS) continue;
    const std::wstring sub_key = wide_parent + L"\\" + std::wstring(name, size);
    Win::UniqueKey child;
    if (OpenKey(Win::HKEY_LOCAL_MACHINE, sub_key, Win::KEY_READ, false, child) != ERROR_SUCCESS) continue;
    // Asks only whether the value exists, with no type or data requested, so sub-keys without it
    // never reach the delete.
    if (Win::RegQueryValueEx(child.get(), wide_value.c_str(), nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
    // The child handle was opened for reading, so the deletion goes by full path and lets
    // RegistryDeleteValue open the key again with the right to set values.
    deleted = RegistryDeleteValue(StringUtils::WStringToString(sub_key, context), value_name, Win::HKEY_LOCAL_MACHINE,
                                  context);
  }
  return deleted;
}

// Looks up the stored type without fetching the data. An unknown hive name means
// HKEY_LOCAL_MACHINE, through GetHiveFromName, and type_name is written only on success.
bool RegistryUtils::GetRegistryValueTypeName(const std::string& hive_name, const std::string& key_path,
                                             const std::string& value_name, std::string& type_name,
                                             const std::string& context) {
  Win::UniqueKey key;
  if (OpenKey(GetHiveFromName(hive_name, context), StringUtils::StringToWString(key_path, context), Win::KEY_READ,
              false, key) != ERROR_SUCCESS) {
    return false;
  }
  Win::DWORD type = 0;
  if (Win::RegQueryValueEx(key.get(), StringUtils::StringToWString(value_name, context).c_str(), &type, nullptr,
                           nullptr) != ERROR_SUCCESS) {
    return false;
  }
  type_name = GetValueTypeName(type);
  return true;
}

// Guards the methods that append a caller's name to a fixed base path. An empty name would leave
// the base path with nothing of its own after it, and a backslash would reach a deeper key, as
// "a\b" does, so both are refused.
bool RegistryUtils::IsSingleKeyName(const std::string& name) {
  // The registry's limit counts characters; UTF-8 continuation bytes are not counted.
  const auto characters = std::count_if(name.begin(), name.end(), [](char byte) { return (byte & 0xC0) != 0x80; });
  return characters > 0 && characters <= Win::kMaxKeyNameLength && name.find('\\') == std::string::npos;
}

// Joins the parts without checking upi2; the methods that go on to use the path test the name with
// IsSingleKeyName themselves.
std::string RegistryUtils::GetQHWRegistryPathForPackage(const std::string& upi2, const std::string& /*context*/) {
  return std::string(kQHWPackagesPath) + "\\" + upi2;
}

// Returns 0 on success and 2 on failure, including a name that is not a single key. A key that is
// already there counts as success. The package name serves only the log.
int RegistryUtils::CreateQHWRegistryPathForPackage(const std::string& upi2, const std::wstring& packageName,
                                                   const std::string& context) {
  const std::string path = GetQHWRegistryPathForPackage(upi2, context);
  WriteJoinedLog(kLogDebug, Tag("CreateQHWRegistryPathForPackage"), context, "Creating QHW registry path ", path);
  // The name check comes first and short-circuits, so the registry is not touched for a refused
  // name.
  if (IsSingleKeyName(upi2) && RegistryCreateKey(path, Win::HKEY_LOCAL_MACHINE, std::string())) return 0;
  WriteJoinedLog(kLogWarning, Tag("CreateQHWRegistryPathForPackage"), context,
                 "Unable to create registry key for the package : ", upi2, "name", packageName, ")");
  return 2;
}

// Returns 0 only if a key was really deleted. One that is already gone, or that still has
// sub-keys, gives 2, so callers that accept absence should ask QHWRegistryPathExistsForPackage
// first.
int RegistryUtils::RemoveQHWRegistryPathForPackage(const std::string& upi2, const std::string& context) {
  const std::string path = GetQHWRegistryPathForPackage(upi2, context);
  if (IsSingleKeyName(upi2) && RegistryDeleteKey(path, Win::HKEY_LOCAL_MACHINE, std::string())) {
    WriteJoinedLog(kLogDebug, Tag("RemoveQHWRegistryPathForPackage"), context, "Deleted the registry key :", path,
                   "upi2:", upi2);
    return 0;
  }
  WriteJoinedLog(kLogError, Tag("RemoveQHWRegistryPathForPackage"), context,
                 "Unable to delete registry key for the package (upi2:", upi2, ")");
  return 2;
}

// A name that is not a single key is reported as not existing, without a registry lookup.
bool RegistryUtils::QHWRegistryPathExistsForPackage(const std::string& upi2) {
  return IsSingleKeyName(upi2) &&
         RegistryKeyExists(GetQHWRegistryPathForPackage(upi2, std::string()), Win::HKEY_LOCAL_MACHINE, std::string());
}

std::string RegistryUtils::GetUninstallerEntryPath(const std::string& entryName) {
  return std::string(kUninstallPath) + "\\" + entryName;
}

// Deletes only the entry's own key under the uninstall path. As with the package keys, an absent
// entry or one with sub-keys gives false and a warning.
bool RegistryUtils::RemoveUninstallerEntryPathForEntity(const std::string& entryName, const std::string& context) {
  const std::string path = GetUninstallerEntryPath(entryName);
  if (IsSingleKeyName(entryName) && RegistryDeleteKey(path, Win::HKEY_LOCAL_MACHINE, std::string())) {
    WriteJoinedLog(kLogDebug, Tag("RemoveUninstallerEntryPathForEntity"), context, "Deleted the registry key : ",
                   path);
    return true;
  }
  WriteJoinedLog(kLogWarning, Tag("RemoveUninstallerEntryPathForEntity"), context, "Fail to delete registry key : ",
                 path);
  return false;
}

// Applies the same name check as the removal, so a name that the removal would refuse is never
// reported as present.
bool RegistryUtils::UninstallerEntryPathExistsForEntity(const std::string& entryName) {
  return IsSingleKeyName(entryName) &&
         RegistryKeyExists(GetUninstallerEntryPath(entryName), Win::HKEY_LOCAL_MACHINE, std::string());
}

}  // namespace Norvane::KWZUtils
