/*
 * Drives component registrations, shared file counts, typed value writes and package keys against
 * a temporary registry. The code under test writes, and the helpers read the result back through
 * lower-level registry calls, so an error in the shared utilities cannot hide itself. Component
 * registrations are one value per package below a component's key, while shared files have a count
 * in a 64-bit or a 32-bit list. Removing a record joins the two: the registration goes first, then
 * the count falls, and a failure in the second step brings the registration back.
 */
#include "utils/install_operation_registry_utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "temp_registry.h"
#include "utils/string_utils.h"

namespace {

namespace IORU = Norvane::KWZUtils::InstallOperationRegistryUtils;
namespace Win = Norvane::Win;
using Norvane::KWZUtils::RegistryUtils;
using Norvane::KWZUtils::RegistryValueType;

constexpr Win::HKEY kMachine = Win::HKEY_LOCAL_MACHINE;
const std::string kUpiA = "{0A1B2C3D-1111-2222-3333-444455556666}";
const std::string kUpiB = "{0A1B2C3D-7777-8888-9999-AAAABBBBCCCC}";
// The value name for kUpiA: the same digits in the same order, with braces and dashes dropped.
const std::wstring kValueA = L"0A1B2C3D111122223333444455556666";
const std::wstring kValueB = L"0A1B2C3D777788889999AAAABBBBCCCC";
// Written out here instead of taken from the code under test, so a change of a path there fails
// these tests.
const std::wstring kComponents =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";
const std::wstring kShared64 = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::wstring kShared32 = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

struct StoredValue {
  Win::DWORD type = 0;
  std::vector<Win::BYTE> bytes;
};

// What the store holds, read past the code under test.
std::optional<StoredValue> Stored(const std::wstring& path, const std::wstring& name) {
  Win::UniqueKey key;
  if (Win::RegOpenKeyEx(kMachine, path.c_str(), 0, Win::KEY_READ, key.receive()) != 0) return std::nullopt;
  StoredValue value;
  if (Win::RegQueryValueWhole(key.get(), name.c_str(), &value.type, value.bytes, 64) != 0) return std::nullopt;
  return value;
}

std::optional<Win::DWORD> StoredCount(const std::wstring& list, const std::wstring& file) {
  const auto value = Stored(list, file);
  // A value of another type counts as absent, so a count stored as text cannot pass for a number.
  if (!value || value->type != Win::REG_DWORD) return std::nullopt;
  return Win::DecodeRegDword(value->bytes);
}

std::optional<std::wstring> StoredText(const std::wstring& path, const std::wstring& name) {
  const auto value = Stored(path, name);
  if (!value || value->type != Win::REG_SZ) return std::nullopt;
  return Win::DecodeRegString(value->bytes);
}

// Level and text must match in the same line, and the text may stand anywhere in it.
bool Logged(const std::vector<LoggedLine>& lines, int level, const std::string& part) {
  for (const LoggedLine& line : lines)
    if (line.level == level && line.text.find(part) != std::string::npos) return true;
  return false;
}

class InstallRegistry : public ::testing::Test {
 protected:
  TempRegistry registry_;
  LogCapture log_;
};

// A component's key holds one value for each package that uses it. Registering again overwrites
// that value, and the key is deleted when the last value goes.
TEST_F(InstallRegistry, ComponentRegistrationsArePerPackageAndTheKeyGoesWithTheLast) {
  const std::wstring key = kComponents + L"\\C1";
  EXPECT_EQ(IORU::CreateMSIComponentRegistryPath("C1", kUpiA, L"/opt/app/lib.so", "ctx"), 0);
  EXPECT_EQ(IORU::CreateMSIComponentRegistryPath("C1", kUpiA, L"/opt/app/lib.so", "ctx"), 0);
  Win::DWORD values = 0;
  // The constant holds the path with a single backslash between components, so the component id is
  // joined with one more.
  ASSERT_TRUE(RegistryUtils::GetInstance().GetRegistryValueCount(
      IORU::kComponentsPath + std::string("\\C1"), false, values, kMachine, ""));
  EXPECT_EQ(values, 1u) << "registering twice leaves one value";
  EXPECT_EQ(StoredText(key, kValueA), L"/opt/app/lib.so") << "named after the upi2 without braces and dashes";
  EXPECT_TRUE(Logged(log_.Take(), 1, "Created the registry path :  " + std::string(IORU::kComponentsPath)));

  EXPECT_EQ(IORU::CreateMSIComponentRegistryPath("C1", kUpiB, L"/opt/app/lib.so", "ctx"), 0);
  EXPECT_TRUE(IORU::IsMSIComponentRegistered("C1", kUpiA, "ctx"));
  EXPECT_TRUE(IORU::IsMSIComponentRegistered("C1", kUpiB, "ctx"));
  EXPECT_FALSE(IORU::IsMSIComponentRegistered("C2", kUpiA, "ctx"));

  // The rows run in order and build on each other: kUpiA leaves one value, kUpiB empties and
  // deletes the key, and the repeat then has nothing to remove.
  const struct {
    const char* name;
    std::string upi2;
    int expected;
    bool keyLeft;
  } steps[] = {
      {"the first of two packages leaves the key in use", kUpiA, IORU::kStatusStillInUse, true},
      {"the last package takes the key with it", kUpiB, 0, false},
      {"a second removal finds nothing", kUpiB, IORU::kStatusNothingToRemove, false},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(IORU::RemoveMSIComponentRegistryPath("C1", step.upi2, "ctx"), step.expected) << step.name;
    EXPECT_EQ(registry_.KeyExists(kMachine, key), step.keyLeft) << step.name;
  }
  EXPECT_TRUE(registry_.KeyExists(kMachine, kComponents)) << "the list of components stays";
}

TEST_F(InstallRegistry, SharedFileCountsRiseAndFallPerList) {
  const std::wstring file = L"/opt/app/shared.so";
  for (const bool is32Bit : {false, true}) {
    // Both passes use the same file name, so a write to the wrong list shows up as a count in
    // `other`.
    const std::wstring list = is32Bit ? kShared32 : kShared64;
    const std::wstring other = is32Bit ? kShared64 : kShared32;
    EXPECT_EQ(IORU::GetSharedDllsRegistryPath(is32Bit), Norvane::KWZUtils::StringUtils::WStringToString(list, ""));
    EXPECT_FALSE(IORU::IsSharedDllReferenced(file, "", is32Bit));
    EXPECT_EQ(IORU::CreateSharedDllComponentRegistry(file, "", is32Bit), 0);
    EXPECT_EQ(IORU::CreateSharedDllComponentRegistry(file, "", is32Bit), 0);
    EXPECT_EQ(StoredCount(list, file), 2u);
    EXPECT_EQ(StoredCount(other, file), std::nullopt) << "the flag chooses one list only";
    EXPECT_TRUE(IORU::IsSharedDllReferenced(file, "", is32Bit));

    // The count goes 2, 1, then the value is deleted instead of being stored as 0. The first
    // removal therefore answers "still in use" and the second 0.
    EXPECT_EQ(IORU::RemoveSharedDllRegistryPath(file, "", is32Bit), IORU::kStatusStillInUse);
    EXPECT_EQ(StoredCount(list, file), 1u);
    EXPECT_EQ(IORU::RemoveSharedDllRegistryPath(file, "", is32Bit), 0);
    EXPECT_FALSE(registry_.ValueExists(kMachine, list, file));
    // The list's key remains after its value is gone, and in that state a further removal is a
    // failure. A list that does not exist at all answers 0 instead.
    EXPECT_EQ(IORU::RemoveSharedDllRegistryPath(file, "", is32Bit), IORU::kStatusDeletionFailed)
        << "a list without the file's value";
  }
  EXPECT_TRUE(Logged(log_.lines(), 3, "Unable to delete MSI component registry key. path: " +
                                          Norvane::KWZUtils::StringUtils::WStringToString(kShared32, "")));
}

// Lowering a stored 0 as an unsigned number would give 4294967295 and keep the file referenced for
// good. Such a value is deleted instead.
TEST_F(InstallRegistry, StoredCountsThatAreOddAreNeverWrappedBelowZero) {
  const std::wstring file = L"/opt/app/odd.so";
  // "-3" is taken as 0, so removing deletes it and creating gives 1. "many" is taken as 1, so
  // removing also deletes it but creating gives 2. The plain count of 5 becomes 4 or 6.
  const struct {
    const char* name;
    Win::DWORD type;
    std::vector<Win::BYTE> seeded;
    std::optional<Win::DWORD> afterCreate;
    int removeResult;
  } rows[] = {
      {"a count of 0 is deleted, not written as 4294967295", Win::REG_DWORD, Win::EncodeRegDword(0), 1u, 0},
      {"a text count below zero is deleted too", Win::REG_SZ, Win::EncodeRegString(L"-3"), 1u, 0},
      {"a count that is no number counts as one", Win::REG_SZ, Win::EncodeRegString(L"many"), 2u, 0},
      {"a count of 5 goes to 4", Win::REG_DWORD, Win::EncodeRegDword(5), 6u, IORU::kStatusStillInUse},
  };
  for (const auto& row : rows) {
    registry_.SetValue(kMachine, kShared64, file, row.type, row.seeded);
    EXPECT_EQ(IORU::RemoveSharedDllRegistryPath(file, "", false), row.removeResult) << row.name;
    if (row.removeResult == 0) {
      EXPECT_FALSE(registry_.ValueExists(kMachine, kShared64, file)) << row.name;
    } else {
      EXPECT_EQ(StoredCount(kShared64, file), 4u) << row.name;
    }
    // Seeded afresh because the removal above has changed or deleted the value, and both
    // directions must start from the same odd content.
    registry_.SetValue(kMachine, kShared64, file, row.type, row.seeded);
    EXPECT_EQ(IORU::CreateSharedDllComponentRegistry(file, "", false), 0) << row.name;
    EXPECT_EQ(StoredCount(kShared64, file), row.afterCreate) << row.name;
  }
  // No row touches the 32-bit list, so its key does not exist here and there is nothing to lower.
  EXPECT_EQ(IORU::RemoveSharedDllRegistryPath(L"/opt/app/none.so", "", true), 0) << "no 32-bit list at all";
}

TEST_F(InstallRegistry, NamesThatCannotBeOneEntryAreRefusedNotTruncated) {
  registry_.SetString(kMachine, kComponents + L"\\Keep", kValueA, L"/keep");
  // A registry key name holds at most 255 characters, so this id is one too long. The check for
  // 255 letters below would find a key made by cutting the id short.
  const std::string longId(256, 'c');
  // The slash and the letters add up to exactly the permitted length, and overlongFile has one
  // character more.
  const std::wstring longestFile = L"/" + std::wstring(Win::kMaxValueNameLength - 1, L'f');
  const std::wstring overlongFile = longestFile + L"f";

  EXPECT_EQ(IORU::CreateMSIComponentRegistryPath(longId, kUpiA, L"/x", ""), 2);
  EXPECT_FALSE(registry_.KeyExists(kMachine, kComponents + L"\\" + std::wstring(255, L'c')));
  // A backslash would turn the id into a path and create a key below another component's key, so
  // it is refused even though that component exists.
  EXPECT_EQ(IORU::CreateMSIComponentRegistryPath("Keep\\Deeper", kUpiA, L"/x", ""), 2);
  EXPECT_FALSE(registry_.KeyExists(kMachine, kComponents + L"\\Keep\\Deeper"));
  EXPECT_EQ(IORU::CreateMSIComponentRegistryPath("C1", "{-}", L"/x", ""), 2) << "would be the default value";
  EXPECT_TRUE(Logged(log_.Take(), 4, "Unable to create/update registry path:"));

  // An empty id would address the list of components itself, and "Keep\.." would leave the
  // component's key. Both answer that there is nothing to remove, and the seeded value stays.
  EXPECT_EQ(IORU::RemoveMSIComponentRegistryPath("", kUpiA, ""), IORU::kStatusNothingToRemove);
  EXPECT_EQ(IORU::RemoveMSIComponentRegistryPath("Keep\\..", kUpiA, ""), IORU::kStatusNothingToRemove);
  EXPECT_TRUE(registry_.ValueExists(kMachine, kComponents + L"\\Keep", kValueA));

  EXPECT_EQ(IORU::CreateSharedDllComponentRegistry(longestFile, "", false), 0);
  EXPECT_EQ(StoredCount(kShared64, longestFile), 1u) << "the longest name is kept whole";
  EXPECT_EQ(IORU::CreateSharedDllComponentRegistry(overlongFile, "", false), 2);
  EXPECT_EQ(IORU::CreateSharedDllComponentRegistry(L"", "", false), 2);
  // For an empty file name creating answers 2, whereas removing answers the deletion failure. Code
  // that checks results must expect a different status from each.
  EXPECT_EQ(IORU::RemoveSharedDllRegistryPath(L"", "", false), IORU::kStatusDeletionFailed);
  Win::DWORD values = 0;
  // One value remains, the longest name, so none of the refusals left a partial entry behind.
  ASSERT_TRUE(RegistryUtils::GetInstance().GetRegistryValueCount(IORU::kSharedDllsPath, false, values, kMachine, ""));
  EXPECT_EQ(values, 1u) << "nothing written for the refused names, no shortened copy";
}

// Stands in for the registry instance and fails the deletions of one list's values.
class ValueDeletionFails : public RegistryUtils {
 public:
  // The key path is compared as text, so it must be spelled the way the caller under test passes
  // it.
  explicit ValueDeletionFails(std::string keyPath) : RegistryUtils(StandIn{}), failing_(std::move(keyPath)) {}
  bool RegistryDeleteValue(const std::string& key_path, const std::string& value_name, const Win::HKEY& hive,
                           const std::string& context) override {
    if (key_path == failing_) return false;
    // Deletions below other keys still go through, so the component registration can be removed
    // before the count fails.
    return RegistryUtils::RegistryDeleteValue(key_path, value_name, hive, context);
  }

 private:
  std::string failing_;
};

// The form RemoveComponentRecords takes. It has neither isKeyPath nor keyName, which
// RemoveComponentRecord expects in its input.
Json::Value Record(const std::string& componentId, const std::string& upi2, const std::string& path, bool shared,
                   bool is32Bit = false) {
  Json::Value record(Json::objectValue);
  record["componentId"] = componentId;
  record["upi2"] = upi2;
  record["path"] = path;
  record["isSharedDll"] = shared;
  record["is32Bit"] = is32Bit;
  return record;
}

// Adds the two members that make RemoveComponentRecord act. With isKeyPath false or absent the
// record is passed over and answers 0.
Json::Value Working(const Json::Value& record) {
  Json::Value working = record;
  working["isKeyPath"] = true;
  working["keyName"] = record["path"];
  return working;
}

// The registration is removed before the count is lowered. If it stayed away after a failure, a
// later attempt would find no registration and the count would never fall, so it is written again
// with its old path.
TEST_F(InstallRegistry, ARecordWhoseCountCannotBeLoweredIsRegisteredAgain) {
  const std::wstring key = kComponents + L"\\C1";
  const struct {
    const char* name;
    std::string file;
    bool injectDeletionFailure;
    int seededCount;  // 0: the list exists without the file's value
  } rows[] = {
      {"the store refuses to delete the file's last count", "/opt/app/refused.so", true, 1},
      {"the list exists but never counted the file", "/opt/app/uncounted.so", false, 0},
  };
  for (const auto& row : rows) {
    const std::wstring file(row.file.begin(), row.file.end());
    ASSERT_EQ(IORU::CreateMSIComponentRegistryPath("C1", kUpiA, file, ""), 0);
    // The list has to exist in both rows, because a missing list counts as a success and would not
    // bring the registration back.
    registry_.CreateKey(kMachine, kShared64);
    if (row.seededCount > 0) registry_.SetDword(kMachine, kShared64, file, row.seededCount);
    log_.Take();
    {
      std::optional<ValueDeletionFails> failing;
      if (row.injectDeletionFailure) failing.emplace(IORU::kSharedDllsPath);
      EXPECT_EQ(IORU::RemoveComponentRecord(Working(Record("C1", kUpiA, row.file, true))),
                IORU::kStatusDeletionFailed)
          << row.name;
    }
    EXPECT_EQ(StoredText(key, kValueA), file) << row.name << ": the registration is back";
    EXPECT_EQ(StoredCount(kShared64, file), row.seededCount > 0 ? std::optional<Win::DWORD>(1) : std::nullopt)
        << row.name;
    const auto lines = log_.Take();
    EXPECT_TRUE(Logged(lines, 3, "RemoveSharedDllRegistryPath ]  " + kUpiA + " Unable to delete MSI component"))
        << row.name << ": the lines name the package";
    // Clears the restored registration so that the next row starts without it.
    ASSERT_EQ(IORU::RemoveMSIComponentRegistryPath("C1", kUpiA, ""), 0);
  }
}

// "Alone" loses its last registration and is reported. "Shared" is still held by kUpiB. "Counted"
// loses its registration, but its count goes from 2 to 1, so it is not reported either. "Missing"
// had nothing to remove, and the text entry is passed over.
TEST_F(InstallRegistry, RecordsAreRemovedInOrderAndOnlyWholeRemovalsAreReported) {
  const std::wstring lib = L"/opt/app/lib.so";
  ASSERT_EQ(IORU::CreateMSIComponentRegistryPath("Alone", kUpiA, lib, ""), 0);
  ASSERT_EQ(IORU::CreateMSIComponentRegistryPath("Shared", kUpiA, lib, ""), 0);
  ASSERT_EQ(IORU::CreateMSIComponentRegistryPath("Shared", kUpiB, lib, ""), 0);
  ASSERT_EQ(IORU::CreateMSIComponentRegistryPath("Counted", kUpiA, lib, ""), 0);
  ASSERT_EQ(IORU::CreateSharedDllComponentRegistry(lib, "", true), 0);
  ASSERT_EQ(IORU::CreateSharedDllComponentRegistry(lib, "", true), 0);

  Json::Value records(Json::arrayValue);
  records.append(Record("Alone", kUpiA, "/opt/app/lib.so", false));
  records.append(Record("Shared", kUpiA, "/opt/app/lib.so", false));
  records.append(Record("Counted", kUpiA, "/opt/app/lib.so", true, true));
  records.append(Record("Missing", kUpiA, "/opt/app/lib.so", false));
  records.append("not a record");
  // The entry placed beforehand shows that ids are added to the caller's set and the set is not
  // cleared.
  std::set<std::string> removed{"earlier"};
  // 0 is the answer even though some records were not wholly removed, so callers learn what went
  // from the set and not from the status.
  EXPECT_EQ(IORU::RemoveComponentRecords(records, removed), 0);
  EXPECT_EQ(removed, (std::set<std::string>{"earlier", "Alone"}));
  EXPECT_FALSE(registry_.KeyExists(kMachine, kComponents + L"\\Alone"));
  EXPECT_TRUE(registry_.ValueExists(kMachine, kComponents + L"\\Shared", kValueB));
  EXPECT_FALSE(registry_.KeyExists(kMachine, kComponents + L"\\Counted")) << "its registration went";
  EXPECT_EQ(StoredCount(kShared32, lib), 1u) << "and its 32-bit count fell by one";

  // This would be the last registration of "Shared", so if a skip failed its value would be gone
  // at the final check.
  Json::Value skipped = Working(Record("Shared", kUpiB, "/opt/app/lib.so", false));
  skipped["isKeyPath"] = false;
  EXPECT_EQ(IORU::RemoveComponentRecord(skipped), 0);
  skipped.removeMember("isKeyPath");
  EXPECT_EQ(IORU::RemoveComponentRecord(skipped), 0);
  EXPECT_EQ(IORU::RemoveComponentRecord(Json::Value("text")), 0);
  EXPECT_TRUE(registry_.ValueExists(kMachine, kComponents + L"\\Shared", kValueB)) << "skipped records touch nothing";
}

TEST_F(InstallRegistry, SetRegistryValueStoresEachTypeAsWindowsWould) {
  const std::wstring key = L"SOFTWARE\\Norvane\\Values";
  registry_.CreateKey(kMachine, key);
  const auto text = [](const std::wstring& t) { return Win::EncodeRegString(t); };
  std::vector<Win::BYTE> multi = text(L"a b");
  // The encoded text already ends in one NUL. A multi-string needs a second one to end its list,
  // and a UTF-16 NUL is two zero bytes. "a b" stays a single string and is not split at the blank.
  multi.insert(multi.end(), {0, 0});
  const struct {
    const char* name;
    std::string value;
    RegistryValueType type;
    // Used by the binary rows alone, where the shorter of count and text wins: 3 of 6 characters
    // give "abc", 9 of 2 give "ab".
    Win::DWORD byteCount;
    // 87 is the Windows code for an invalid parameter. Numbers must be plain decimals from 0 to
    // 4294967295, so -1, 12x and 4294967296 all give it.
    Win::LONG result;
    StoredValue stored;
  } rows[] = {
      {"text", "1.2 ü", RegistryValueType::String, 0, 0, {Win::REG_SZ, text(L"1.2 ü")}},
      {"expandable text", "%TEMP%", RegistryValueType::ExpandString, 0, 0, {Win::REG_EXPAND_SZ, text(L"%TEMP%")}},
      {"multi-string ends with two NULs", "a b", RegistryValueType::MultiString, 0, 0, {Win::REG_MULTI_SZ, multi}},
      {"binary takes the byte count", "abcdef", RegistryValueType::Binary, 3, 0, {Win::REG_BINARY, {'a', 'b', 'c'}}},
      {"binary never reads past the text", "ab", RegistryValueType::Binary, 9, 0, {Win::REG_BINARY, {'a', 'b'}}},
      {"dword", "4294967295", RegistryValueType::Numeric, 0, 0, {Win::REG_DWORD, Win::EncodeRegDword(4294967295u)}},
      {"a negative dword is refused", "-1", RegistryValueType::Numeric, 0, 87, {}},
      {"a dword that is no number is refused", "12x", RegistryValueType::Numeric, 0, 87, {}},
      {"a dword beyond 32 bits is refused", "4294967296", RegistryValueType::Numeric, 0, 87, {}},
  };
  for (const auto& row : rows) {
    // Starts at a value that no row expects, so a call that forgets to set the result fails the
    // comparison.
    Win::LONG result = -1;
    EXPECT_EQ(IORU::SetRegistryValue(kMachine, "SOFTWARE\\Norvane\\Values", row.name, row.value, row.type, result,
                                     row.byteCount, ""),
              row.result == 0)
        << row.name;
    EXPECT_EQ(result, row.result) << row.name;
    const auto stored = Stored(key, Norvane::KWZUtils::StringUtils::StringToWString(row.name, ""));
    if (row.result != 0) {
      EXPECT_FALSE(stored) << row.name << ": nothing written";
      continue;
    }
    ASSERT_TRUE(stored) << row.name;
    EXPECT_EQ(stored->type, row.stored.type) << row.name;
    EXPECT_EQ(stored->bytes, row.stored.bytes) << row.name;
  }

  Win::LONG result = -1;
  // This overload takes the number itself instead of its text. It refuses a negative value too,
  // where a cast would store 4294967295.
  EXPECT_TRUE(IORU::SetRegistryValue(kMachine, "SOFTWARE\\Norvane\\Values", "number", 42, RegistryValueType::Numeric,
                                     result, 0, ""));
  EXPECT_EQ(StoredCount(key, L"number"), 42u);
  EXPECT_FALSE(IORU::SetRegistryValue(kMachine, "SOFTWARE\\Norvane\\Values", "neg", -1, RegistryValueType::Numeric,
                                      result, 0, ""));
  // The writer opens the key and does not create it, so an absent key fails with 2 and stays
  // absent.
  EXPECT_FALSE(IORU::SetRegistryValue(kMachine, "SOFTWARE\\Norvane\\Absent", "v", 1, RegistryValueType::Numeric,
                                      result, 0, ""));
  EXPECT_EQ(result, 2) << "the opening's code when the key does not open";
  EXPECT_FALSE(registry_.KeyExists(kMachine, L"SOFTWARE\\Norvane\\Absent"));
  EXPECT_TRUE(log_.lines().empty()) << "the writer writes no line";
}

TEST(InstallRegistryPaths, SplitAndRootCodes) {
  // A doubled backslash separates the key from the value name. When no name follows it, or there
  // is no doubled backslash, `value` keeps what the caller put in, while hive and key are always
  // overwritten, the key with an empty text for a bare hive.
  const struct {
    std::string full, hive, key, value;
  } splits[] = {
      {"HKLM\\SOFTWARE\\App\\\\Version", "HKLM", "SOFTWARE\\App", "Version"},
      {"HKCU\\SOFTWARE\\App", "HKCU", "SOFTWARE\\App", "kept"},
      {"HKLM\\SOFTWARE\\App\\\\", "HKLM", "SOFTWARE\\App", "kept"},
      {"HKLM", "HKLM", "", "kept"},
  };
  for (const auto& row : splits) {
    std::string hive = "x", key = "x", value = "kept";
    IORU::SplitRegistryKeyPath(row.full, hive, key, value);
    EXPECT_EQ(hive, row.hive) << row.full;
    EXPECT_EQ(key, row.key) << row.full;
    EXPECT_EQ(value, row.value) << row.full;
  }
  // The match is by case, and a name that is not known comes back unchanged and without a colon,
  // as "hklm" does.
  const std::pair<std::string, std::string> prefixes[] = {
      {"HKLM", "22:"}, {"HKCU", "21:"}, {"HKU", "23:"}, {"HKCR", "20:"}, {"hklm", "hklm"}, {"", ""}};
  for (const auto& [hive, code] : prefixes) EXPECT_EQ(IORU::GetMSIKeyPathPrefix(hive), code) << hive;
}

// Covers the two kinds of keys named after one entity. A name that is empty, too long or contains
// a backslash must not reach a neighbouring or parent key.
TEST_F(InstallRegistry, PackageKeysAndUninstallerEntries) {
  RegistryUtils& registry = RegistryUtils::GetInstance();
  const std::wstring qhw = L"SOFTWARE\\Norvane\\UPI2\\" + std::wstring(kUpiA.begin(), kUpiA.end());
  EXPECT_EQ(registry.GetQHWRegistryPathForPackage(kUpiA, ""), "SOFTWARE\\Norvane\\UPI2\\" + kUpiA);
  EXPECT_FALSE(registry.QHWRegistryPathExistsForPackage(kUpiA));
  EXPECT_EQ(registry.CreateQHWRegistryPathForPackage(kUpiA, L"Engine", "ctx"), 0);
  EXPECT_TRUE(registry_.KeyExists(kMachine, qhw));
  EXPECT_TRUE(registry.QHWRegistryPathExistsForPackage(kUpiA));
  EXPECT_EQ(registry.RemoveQHWRegistryPathForPackage(kUpiA, "ctx"), 0);
  EXPECT_FALSE(registry_.KeyExists(kMachine, qhw));
  // The key is already gone, so the second removal answers 2 and logs at level 4, while the first
  // logs at level 1.
  EXPECT_EQ(registry.RemoveQHWRegistryPathForPackage(kUpiA, "ctx"), 2);
  auto lines = log_.Take();
  EXPECT_TRUE(Logged(lines, 1, "ctx Creating QHW registry path  SOFTWARE\\Norvane\\UPI2\\" + kUpiA));
  EXPECT_TRUE(Logged(lines, 1, "Deleted the registry key : SOFTWARE\\Norvane\\UPI2\\" + kUpiA + " upi2: " + kUpiA));
  EXPECT_TRUE(Logged(lines, 4, "Unable to delete registry key for the package (upi2: " + kUpiA + " )"));

  // Gives the parent key a child, so the path "Other\..\x" starts at a key that does exist and the
  // refusal cannot come from a missing key.
  registry_.CreateKey(kMachine, L"SOFTWARE\\Norvane\\UPI2\\Other");
  // The empty name would address the parent of the package keys, the second would walk through a
  // sibling, and the third is one character over the limit of 255.
  for (const std::string& upi2 : {std::string(), std::string("Other\\..\\x"), std::string(256, 'u')}) {
    EXPECT_EQ(registry.CreateQHWRegistryPathForPackage(upi2, L"Engine", ""), 2) << upi2;
    EXPECT_EQ(registry.RemoveQHWRegistryPathForPackage(upi2, ""), 2) << upi2;
    EXPECT_FALSE(registry.QHWRegistryPathExistsForPackage(upi2)) << upi2;
  }
  EXPECT_TRUE(registry_.KeyExists(kMachine, L"SOFTWARE\\Norvane\\UPI2")) << "an empty upi2 never reaches the parent";
  EXPECT_TRUE(Logged(log_.Take(), 3, "Unable to create registry key for the package :  Other\\..\\x name Engine )"));

  const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  registry_.SetString(kMachine, uninstall + L"\\SampleApp", L"DisplayName", L"Sample");
  // Creates "Nested" as well, as the parent of "Child", which gives the table an entry with a
  // sub-key.
  registry_.CreateKey(kMachine, uninstall + L"\\Nested\\Child");
  EXPECT_EQ(registry.GetUninstallerEntryPath("SampleApp"), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SampleApp");
  // Order matters: the second SampleApp row relies on the first having removed the entry.
  // "Nested\Child" does exist in the registry but is reported as absent, since an entry name must
  // be a single component.
  const struct {
    std::string entry;
    bool existsBefore, removed;
  } entries[] = {
      {"SampleApp", true, true},
      {"SampleApp", false, false},
      {"Nested", true, false},  // an entry with sub-keys is not taken whole
      {"", false, false},
      {"Nested\\Child", false, false},
  };
  for (const auto& row : entries) {
    EXPECT_EQ(registry.UninstallerEntryPathExistsForEntity(row.entry), row.existsBefore) << row.entry;
    EXPECT_EQ(registry.RemoveUninstallerEntryPathForEntity(row.entry, "ctx"), row.removed) << row.entry;
  }
  // Checks that the refused removals left the nested keys and the Uninstall key itself in place.
  EXPECT_TRUE(registry_.KeyExists(kMachine, uninstall + L"\\Nested\\Child"));
  EXPECT_TRUE(registry_.KeyExists(kMachine, uninstall));
  lines = log_.Take();
  EXPECT_TRUE(Logged(lines, 1, "Deleted the registry key :  " + registry.GetUninstallerEntryPath("SampleApp")));
  EXPECT_TRUE(Logged(lines, 3, "Fail to delete registry key :  " + registry.GetUninstallerEntryPath("Nested")));
}

}  // namespace
