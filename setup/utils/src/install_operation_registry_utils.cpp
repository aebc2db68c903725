// Component registrations, shared-file counts and the removal of component
// records, all under HKEY_LOCAL_MACHINE through the RegistryUtils instance.
#include "utils/install_operation_registry_utils.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "logging/log_sink.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::InstallOperationRegistryUtils {
namespace {

constexpr Win::HKEY kMachine = Win::HKEY_LOCAL_MACHINE;

std::string Tag(const char* function) {
  return MakeLogTag((std::string("Norvane::KWZUtils::InstallOperationRegistryUtils::") + function).c_str());
}

RegistryUtils& Registry() { return RegistryUtils::GetInstance(); }

// The component's key, or nothing for an id that is not one key name, so an
// id can neither climb to the list of all components nor reach below another.
std::optional<std::string> ComponentKeyPath(const std::string& componentId) {
  if (!RegistryUtils::IsSingleKeyName(componentId)) return std::nullopt;
  return std::string(kComponentsPath) + "\\" + componentId;
}

// The package's value name: the upi2's ASCII letters and digits. Nothing when
// none are left, since the empty name is the key's default value.
std::optional<std::string> PackageValueName(const std::string& upi2) {
  std::string name = upi2;
  StringUtils::RemoveDisallowedCharacters(name, {});
  if (name.empty()) return std::nullopt;
  return name;
}

// A file's value name in a shared-file list; nothing for an empty path or
// one that is not text, for the same reason.
std::optional<std::string> FileValueName(const std::wstring& filePath, const std::string& context) {
  std::string name = StringUtils::WStringToString(filePath, context);
  if (name.empty()) return std::nullopt;
  return name;
}

// The count stored for the file in the list: nothing without a value, 1 for a
// value that is not a number, never below 0.
std::optional<std::int64_t> ReadSharedCount(const std::string& list, const std::wstring& filePath,
                                            const std::string& context) {
  std::string text;
  if (!Registry().RegistrySearch(kMachine, StringUtils::StringToWString(list, context), filePath, false, text,
                                 context)) {
    return std::nullopt;
  }
  std::int32_t number = 0;
  if (!StringUtils::StringToInt(text, number, context)) return 1;
  // A stored -3 reads as 0; the 64-bit result leaves room for adding 1 to the largest 32-bit
  // count.
  return std::max<std::int64_t>(number, 0);
}

bool WriteSharedCount(const std::string& list, const std::string& valueName, std::int64_t count,
                      const std::string& context) {
  Win::LONG result = 0;
  return SetRegistryValue(kMachine, list, valueName, std::to_string(count), RegistryValueType::Numeric, result, 0,
                          context);
}

}  // namespace

// Gives 0 for a key that exists already as well as for a new one, so it can be called before each
// write; 2 means the key could not be created.
int CreateRegistryKey(const std::string& keyPath, const std::string& context) {
  if (Registry().RegistryKeyExists(keyPath, kMachine, {})) return 0;
  Win::LONG result = 0;
  if (Registry().RegistryCreateKey(keyPath, kMachine, result, context)) {
    WriteJoinedLog(kLogDebug, Tag("CreateRegistryKey"), context, "Created the registry path : ", keyPath);
    return 0;
  }
  WriteJoinedLog(kLogError, Tag("CreateRegistryKey"), context, "Unable to create registry path: ", keyPath,
                 "return code:", result);
  return 2;
}

// Records under the component's key that a package uses it: the value is named after the package
// and holds the key path. Repeating the call writes to the same value, so a package counts once.
// RemoveComponentRecord also calls this to put a registration back.
int CreateMSIComponentRegistryPath(const std::string& componentId, const std::string& upi2,
                                   const std::wstring& keyPath, const std::string& context) {
  const std::optional<std::string> key = ComponentKeyPath(componentId);
  const std::optional<std::string> name = PackageValueName(upi2);
  const std::string data = StringUtils::WStringToString(keyPath, context);
  // An empty result from a non-empty path means the conversion failed, while an empty path is
  // accepted and stored as empty data.
  const bool dataConverted = !data.empty() || keyPath.empty();
  // Preset so that the log names an invalid parameter when one of the inputs is refused and no
  // registry call runs.
  Win::LONG result = static_cast<Win::LONG>(Win::ERROR_INVALID_PARAMETER);
  if (key && name && dataConverted) {
    if (const int made = CreateRegistryKey(*key, context); made != 0) return made;
    if (SetRegistryValue(kMachine, *key, *name, data, RegistryValueType::String, result, 0, {})) return 0;
  }
  WriteJoinedLog(kLogError, Tag("CreateMSIComponentRegistryPath"), context, "Unable to create/update registry path:",
                 key.value_or(std::string(kComponentsPath) + "\\" + componentId), "key:", name.value_or(upi2),
                 "return code:", result);
  return 2;
}

// Only the existence of the value counts; its data is read and dropped.
bool IsMSIComponentRegistered(const std::string& componentId, const std::string& upi2, const std::string& context) {
  const std::optional<std::string> key = ComponentKeyPath(componentId);
  const std::optional<std::string> name = PackageValueName(upi2);
  if (!key || !name) return false;
  std::string data;
  return Registry().RegistrySearch(kMachine, StringUtils::StringToWString(*key, context),
                                   StringUtils::StringToWString(*name, context), false, data, context);
}

// Takes one package off the component and deletes the key when no value is left in it. Status 0
// means the key is gone; kStatusStillInUse means that it stays.
int RemoveMSIComponentRegistryPath(const std::string& componentId, const std::string& upi2,
                                   const std::string& context) {
  const std::string tag = Tag("RemoveMSIComponentRegistryPath");
  const std::optional<std::string> key = ComponentKeyPath(componentId);
  const std::optional<std::string> name = PackageValueName(upi2);
  if (!key || !name || !Registry().RegistryKeyExists(*key, kMachine, {})) return kStatusNothingToRemove;
  std::string data;
  if (!Registry().RegistrySearch(kMachine, StringUtils::StringToWString(*key, context),
                                 StringUtils::StringToWString(*name, context), false, data, context)) {
    return kStatusNothingToRemove;
  }
  // A failed deletion is only logged, because the count below decides: a value that remains keeps
  // the key.
  if (!Registry().RegistryDeleteValue(*key, *name, kMachine, {})) {
    WriteJoinedLog(kLogWarning, tag, context, "Unable to delete registry key. Path:", *key, "key:", *name);
  }
  Win::DWORD left = 0;
  // When the count is unknown the key is kept, since deleting it could drop the registrations of
  // other packages.
  if (!Registry().GetRegistryValueCount(*key, false, left, kMachine, {})) {
    WriteJoinedLog(kLogWarning, tag, context, "Unable to query the key counts in this registry path:", *key);
    return kStatusStillInUse;
  }
  if (left > 0) return kStatusStillInUse;
  if (Registry().RegistryDeleteKey(*key, kMachine, {})) return 0;
  WriteJoinedLog(kLogWarning, tag, context, "Unable to delete MSI component registry path:", *key);
  return kStatusDeletionFailed;
}

std::string GetSharedDllsRegistryPath(bool is32Bit) { return is32Bit ? kSharedDlls32BitPath : kSharedDllsPath; }

int CreateSharedDllComponentRegistry(const std::wstring& filePath, const std::string& context, bool is32Bit) {
  const std::string list = GetSharedDllsRegistryPath(is32Bit);
  if (const int made = CreateRegistryKey(list, context); made != 0) {
    WriteJoinedLog(kLogError, Tag("CreateSharedDllComponentRegistry"), context,
                   "Error in creating sharedDLL registry path");
    return made;
  }
  const std::optional<std::string> name = FileValueName(filePath, context);
  // A file without a value starts at 1, a stored 4 becomes 5, and a value that is not a number
  // counts as 1 and becomes 2. Each successful call adds one reference, which
  // RemoveSharedDllRegistryPath takes off again one at a time.
  const std::int64_t count = ReadSharedCount(list, filePath, context).value_or(0) + 1;
  if (name && WriteSharedCount(list, *name, count, context)) return 0;
  WriteJoinedLog(kLogError, Tag("CreateSharedDllComponentRegistry"), context,
                 "Unable to create/update registry path:", list, "key:", filePath);
  return 2;
}

bool IsSharedDllReferenced(const std::wstring& filePath, const std::string& context, bool is32Bit) {
  // An empty name would ask for the key's default value instead of a file's.
  if (!FileValueName(filePath, context)) return false;
  return ReadSharedCount(GetSharedDllsRegistryPath(is32Bit), filePath, context).value_or(0) > 0;
}

int RemoveSharedDllRegistryPath(const std::wstring& filePath, const std::string& context, bool is32Bit) {
  const std::string tag = Tag("RemoveSharedDllRegistryPath");
  const std::string list = GetSharedDllsRegistryPath(is32Bit);
  // Without the list there is no count to lower, which is a success.
  if (!Registry().RegistryKeyExists(list, kMachine, {})) return 0;
  const std::optional<std::string> name = FileValueName(filePath, context);
  // A stored 3 gives 2, which is written back with kStatusStillInUse. A stored 1 gives 0 and a
  // stored 0 gives -1, and both lead to deleting the value; a missing value is taken as 1 and goes
  // the same way. A path without a name gets 0, skips both registry changes and ends in
  // kStatusDeletionFailed.
  const std::int64_t count = name ? ReadSharedCount(list, filePath, context).value_or(1) - 1 : 0;
  if (count > 0) {
    if (WriteSharedCount(list, *name, count, context)) return kStatusStillInUse;
    WriteJoinedLog(kLogError, tag, context, "Unable to update registry path:", list, "key:", filePath);
    return 2;
  }
  if (name && Registry().RegistryDeleteValue(list, *name, kMachine, {})) return 0;
  WriteJoinedLog(kLogWarning, tag, context, "Unable to delete MSI component registry key. path:", list);
  return kStatusDeletionFailed;
}

// Undoes one component record in two steps, first the package's registration and then, for a
// shared file, its reference count. A record that is not an object or not a key path is skipped
// with 0, the same answer as a complete removal.
int RemoveComponentRecord(const Json::Value& record) {
  if (!record.isObject()) return 0;
  const std::string upi2 = JsonUtils::ToString(record["upi2"]);
  if (!JsonUtils::ToBool(record["isKeyPath"], upi2)) return 0;
  const std::string componentId = JsonUtils::ToString(record["componentId"]);
  const std::wstring keyPath = JsonUtils::ToWString(record["keyName"], upi2);

  const int registration = RemoveMSIComponentRegistryPath(componentId, upi2, upi2);
  // Still in use goes on, because this package's reference to the shared file has to be dropped
  // even while other packages keep the component. Any other non-zero status stops before the count
  // is touched.
  if (registration != 0 && registration != kStatusStillInUse) return registration;
  if (!JsonUtils::ToBool(record["isSharedDll"], upi2)) return registration;

  const int shared = RemoveSharedDllRegistryPath(keyPath, upi2, JsonUtils::ToBool(record["is32Bit"], upi2));
  if (shared != 0 && shared != kStatusStillInUse) {
    // The file stays counted, so the component must stay registered with it.
    CreateMSIComponentRegistryPath(componentId, upi2, keyPath, upi2);
    return shared;
  }
  // Either part being in use makes the whole record in use: registration 0 with a count still
  // above 0 gives kStatusStillInUse, and so does a shared 0 while other packages are registered.
  return shared == kStatusStillInUse ? kStatusStillInUse : registration;
}

// The outcome is told through `removedIds`, not through the return value, which is 0 on both
// paths. The set is only added to, so ids from earlier calls stay in it.
int RemoveComponentRecords(const Json::Value& records, std::set<std::string>& removedIds) {
  if (!records.isArray()) return 0;
  for (const Json::Value& element : records) {
    if (!element.isObject()) continue;
    Json::Value working(Json::objectValue);
    // Set here because RemoveComponentRecord skips a record without it; the element's "path" is
    // likewise passed on under the name "keyName".
    working["isKeyPath"] = true;
    working["componentId"] = element["componentId"];
    working["upi2"] = element["upi2"];
    working["keyName"] = element["path"];
    working["isSharedDll"] = element["isSharedDll"];
    working["is32Bit"] = element["is32Bit"];
    // A component that is still in use or could not be removed is left out.
    if (RemoveComponentRecord(working) == 0) removedIds.insert(JsonUtils::ToString(element["componentId"]));
  }
  return 0;
}

}  // namespace Norvane::KWZUtils::InstallOperationRegistryUtils
