/*
 * Tests the registry wrapper against a temporary registry: a test seeds keys and values, calls the
 * shared RegistryUtils instance, then checks the result, the output arguments, the registry itself
 * and the log. Output arguments start with a marker such as "untouched" or 99, so a call that
 * leaves them alone can be told from one that writes. Take hands over the captured lines and
 * empties the log, so its place between steps decides which lines a check sees. Some failures are
 * logged and others show only in the return value, and the tests fix which is which.
 */
#include "utils/registry_utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "temp_registry.h"

namespace {

using Norvane::KWZUtils::RegistryUtils;
using Norvane::KWZUtils::RegistryValueType;
namespace Win = Norvane::Win;

// Not empty, so the expected lines also prove that the context reaches the log.
constexpr char kContext[] = "ctx";
const std::wstring kTarn = L"SOFTWARE\\Norvane\\TARN";

// Builds a whole expected line: RegistrySearch with the part "x" gives "[
// Norvane::KWZUtils::RegistryUtils::RegistrySearch ]  ctx x".
std::string Line(const char* function, const std::string& parts) {
  return std::string("[ Norvane::KWZUtils::RegistryUtils::") + function + " ]  " + kContext + " " + parts;
}

// The same instance serves all tests; what differs between them is the temporary registry beneath
// it.
RegistryUtils& Registry() { return RegistryUtils::GetInstance(); }

// The log is declared after the registry, so it is constructed second and destroyed first.
class RegistryUtilsTest : public ::testing::Test {
 protected:
  TempRegistry registry_;
  LogCapture log_;
};

// A true result does not promise output: binary data and an empty value are both found, yet the
// output keeps what it held. Callers need a default in the string beforehand.
TEST_F(RegistryUtilsTest, SearchReadsEachValueTypeAsTheCallersRelyOn) {
  // 5000 characters take 10000 bytes in UTF-16, enough to make the search go beyond its first
  // buffer.
  const std::vector<Win::BYTE> long_text = Win::EncodeRegString(std::wstring(5000, L'x'));
  struct Seed {
    Win::DWORD type;
    std::vector<Win::BYTE> data;
    // Zero seeds the default, 64-bit view; KEY_WOW64_32KEY puts the value in the other one.
    Win::REGSAM view = 0;
  };
  // Strings are stored as UTF-16 bytes. The units a, b, NUL, c give "ab", because reading stops at
  // the first NUL; four bytes without a NUL also give "ab", because the data size ends the text.
  // The non-ASCII literal is split before its "e", which would otherwise be read as part of the
  // hex escape.
  const struct Case {
    const char* name;
    // Without a seed the key still exists, but it has no value "V".
    std::optional<Seed> seed;  // under kTarn, value "V"
    std::wstring key;
    std::wstring value_name;
    bool view32;
    bool found;
    std::string output;  // "untouched" when the output keeps what it held
    // A missing value is logged, but a missing key, a refused type and an empty request are
    // silent.
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"string", Seed{Win::REG_SZ, Win::EncodeRegString(L"1.2.3")}, kTarn, L"V", false, true, "1.2.3", {}},
      {"largest dword", Seed{Win::REG_DWORD, Win::EncodeRegDword(4294967295u)}, kTarn, L"V", false, true,
       "4294967295", {}},
      {"first string of a multi-string", Seed{Win::REG_MULTI_SZ, Win::EncodeRegMultiString({L"a", L"b"})}, kTarn,
       L"V", false, true, "a", {}},
      {"expandable string unexpanded", Seed{Win::REG_EXPAND_SZ, Win::EncodeRegString(L"%TEMP%\\x")}, kTarn, L"V",
       false, true, "%TEMP%\\x", {}},
      {"string up to its first NUL", Seed{Win::REG_SZ, {'a', 0, 'b', 0, 0, 0, 'c', 0}}, kTarn, L"V", false, true,
       "ab", {}},
      {"string without terminator", Seed{Win::REG_SZ, {'a', 0, 'b', 0}}, kTarn, L"V", false, true, "ab", {}},
      {"non-ASCII string as UTF-8", Seed{Win::REG_SZ, Win::EncodeRegString(L"Gr\u00f6\u00dfe \U0001F600")}, kTarn,
       L"V", false, true, "Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80", {}},
      {"string longer than the first buffer", Seed{Win::REG_SZ, long_text}, kTarn, L"V", false, true,
       std::string(5000, 'x'), {}},
      {"binary leaves the output", Seed{Win::REG_BINARY, {1, 2, 3}}, kTarn, L"V", false, true, "untouched", {}},
      {"no data leaves the output", Seed{Win::REG_SZ, {}}, kTarn, L"V", false, true, "untouched", {}},
      {"qword is refused", Seed{Win::REG_QWORD, Win::EncodeRegQword(5)}, kTarn, L"V", false, false, "untouched", {}},
      {"no type is refused", Seed{Win::REG_NONE, {1}}, kTarn, L"V", false, false, "untouched", {}},
      {"default value by the empty name", std::nullopt, L"SOFTWARE\\Norvane", L"", false, true, "default", {}},
      {"missing key, silently", std::nullopt, L"SOFTWARE\\Norvane\\Missing", L"V", false, false, "untouched", {}},
      {"missing value, with a line", std::nullopt, kTarn, L"Missing", false, false, "untouched",
       {{1, Line("RegistrySearch", "Registry query value failed for key: SOFTWARE\\Norvane\\TARN errorCode: 2 ")}}},
      {"only in the 64-bit view", Seed{Win::REG_SZ, Win::EncodeRegString(L"64")}, kTarn, L"V", true, false,
       "untouched", {}},
      {"in the 32-bit view", Seed{Win::REG_SZ, Win::EncodeRegString(L"32"), Win::KEY_WOW64_32KEY}, kTarn, L"V",
       true, true, "32", {}},
      {"key path and value name both empty", std::nullopt, L"", L"", false, false, "untouched", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case keeps one case's "V" from being found by the next.
    TempRegistry registry;
    // An empty value name stands for the key's default value, which the case with an empty name
    // reads.
    registry.SetString(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane", L"", L"default");
    registry.CreateKey(Win::HKEY_LOCAL_MACHINE, kTarn);
    if (c.seed) registry.SetValue(Win::HKEY_LOCAL_MACHINE, kTarn, L"V", c.seed->type, c.seed->data, c.seed->view);
    // Starts the case with an empty log, so that only lines from the search are compared.
    log_.Take();

    std::string output = "untouched";
    EXPECT_EQ(Registry().RegistrySearch(Win::HKEY_LOCAL_MACHINE, c.key, c.value_name, c.view32, output, kContext),
              c.found);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(log_.Take(), c.lines);
  }
}

// The string is sized by the largest value in the key, not by the value read. With 10 bytes as the
// largest, each result is 11 bytes long, and the size argument tells how many of them are data.
TEST_F(RegistryUtilsTest, BinarySearchPadsToTheKeysLargestValuePlusOne) {
  registry_.SetValue(Win::HKEY_LOCAL_MACHINE, kTarn, L"Ten", Win::REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // Typed as a dword, yet it comes back as its raw bytes in stored order and not as a number.
  registry_.SetValue(Win::HKEY_LOCAL_MACHINE, kTarn, L"Four", Win::REG_DWORD, {0xA, 0xB, 0xC, 0xD});

  std::string data = "untouched";
  Win::DWORD size = 99;
  ASSERT_TRUE(Registry().RegistryBinarySearch(Win::HKEY_LOCAL_MACHINE, kTarn, L"Four", false, data, size, kContext));
  // The four bytes are followed by seven zeros. The explicit length 11 is needed because a plain
  // literal would end at the first NUL.
  EXPECT_EQ(data, std::string("\x0A\x0B\x0C\x0D\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(size, 4u);

  ASSERT_TRUE(Registry().RegistryBinarySearch(Win::HKEY_LOCAL_MACHINE, kTarn, L"Ten", false, data, size, kContext));
  EXPECT_EQ(data, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\0", 11));
  EXPECT_EQ(size, 10u);
  // Only the lines of the failing calls below are to be compared.
  log_.Take();

  data = "untouched";
  EXPECT_FALSE(Registry().RegistryBinarySearch(Win::HKEY_LOCAL_MACHINE, kTarn, L"Missing", false, data, size,
                                               kContext));
  // The same value was just found in the 64-bit view, so the view flag alone makes this fail.
  EXPECT_FALSE(Registry().RegistryBinarySearch(Win::HKEY_LOCAL_MACHINE, kTarn, L"Four", true, data, size, kContext))
      << "not in the 32-bit view";
  EXPECT_FALSE(Registry().RegistryBinarySearch(Win::HKEY_LOCAL_MACHINE, L"", L"", false, data, size, kContext));
  EXPECT_EQ(data, "untouched");
  // Three calls failed but one line is expected: the absent key of the 32-bit view and the empty
  // request are silent.
  EXPECT_EQ(log_.Take(), (std::vector<LoggedLine>{{1, Line("RegistryBinarySearch",
                                                           "Registry query value failed for key: "
                                                           "SOFTWARE\\Norvane\\TARN errorCode: 2 ")}}));
}

TEST_F(RegistryUtilsTest, NameTablesAnswerTheirDefaultsForUnknownEntries) {
  // Names match by exact case. "hkcu" gives the local machine and not the current user, so "hklm"
  // is right only because the local machine is also the default.
  const struct {
    const char* name;
    Win::HKEY hive;
  } hives[] = {{"HKLM", Win::HKEY_LOCAL_MACHINE}, {"HKCU", Win::HKEY_CURRENT_USER}, {"HKU", Win::HKEY_USERS},
               {"HKCR", Win::HKEY_CLASSES_ROOT},  {"hklm", Win::HKEY_LOCAL_MACHINE}, {"hkcu", Win::HKEY_LOCAL_MACHINE},
               {"", Win::HKEY_LOCAL_MACHINE}};
  for (const auto& h : hives) EXPECT_EQ(Registry().GetHiveFromName(h.name, kContext), h.hive) << h.name;

  // The way back has no such default: an unknown or null handle gives an empty name.
  const struct {
    Win::HKEY hive;
    const char* name;
  } names[] = {{Win::HKEY_LOCAL_MACHINE, "HKLM"}, {Win::HKEY_CURRENT_USER, "HKCU"}, {Win::HKEY_USERS, "HKU"},
               {Win::HKEY_CLASSES_ROOT, "HKCR"},   {Win::HKEY{0x1000}, ""},           {Win::HKEY{}, ""}};
  for (const auto& n : names) EXPECT_EQ(Registry().GetHiveName(n.hive, kContext), n.name) << n.name;

  const struct {
    const char* name;
    RegistryValueType type;
    Win::DWORD registry_type;
  } types[] = {{"String", RegistryValueType::String, Win::REG_SZ},
               {"MultiString", RegistryValueType::MultiString, Win::REG_MULTI_SZ},
               {"ExpandString", RegistryValueType::ExpandString, Win::REG_EXPAND_SZ},
               {"Numeric", RegistryValueType::Numeric, Win::REG_DWORD},
               {"Binary", RegistryValueType::Binary, Win::REG_BINARY}};
  // Checks a round trip: name to type, type to registry constant, and constant back to the same
  // name.
  for (const auto& t : types) {
    EXPECT_EQ(Registry().GetValueTypeFromName(t.name), t.type) << t.name;
    EXPECT_EQ(Registry().GetRegistryTypeFromValueType(t.type), t.registry_type) << t.name;
    EXPECT_EQ(Registry().GetValueTypeName(t.registry_type), t.name) << t.name;
  }
  EXPECT_EQ(Registry().GetValueTypeFromName("numeric"), RegistryValueType::String);
  EXPECT_EQ(Registry().GetValueTypeFromName("Qword"), RegistryValueType::String);
  // "String" is also the answer for types without a name here, so it does not prove that a value
  // is REG_SZ.
  EXPECT_EQ(Registry().GetValueTypeName(Win::REG_QWORD), "String");
  EXPECT_EQ(Registry().GetValueTypeName(Win::REG_NONE), "String");
}

TEST_F(RegistryUtilsTest, CreatingAKeyThatExistsSucceedsAndAFailureIsLoggedWithTheHive) {
  // Success is 0, so the result starts at -1 to show that the call really writes it.
  Win::LONG result = -1;
  EXPECT_TRUE(Registry().RegistryCreateKey("SOFTWARE\\Norvane\\New", Win::HKEY_LOCAL_MACHINE, result, kContext));
  EXPECT_EQ(result, 0);
  result = -1;
  // Key paths ignore case, so this is the key made above, and opening it counts as success.
  EXPECT_TRUE(Registry().RegistryCreateKey("software\\norvane\\new", Win::HKEY_LOCAL_MACHINE, result, kContext));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(registry_.KeyExists(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\New"));

  EXPECT_TRUE(Registry().RegistryCreateVolatileKey("Volatile", Win::HKEY_CURRENT_USER, result, kContext));
  bool is_volatile = false;
  Win::HKEY key{};
  // The wrapper's result does not say what kind of key was made, so the key is opened directly to
  // ask.
  ASSERT_EQ(Win::RegOpenKeyEx(Win::HKEY_CURRENT_USER, L"Volatile", 0, Win::KEY_READ, &key), 0);
  EXPECT_EQ(Win::IsRegistryKeyVolatile(key, is_volatile), 0);
  Win::RegCloseKey(key);
  EXPECT_TRUE(is_volatile);
  EXPECT_TRUE(log_.lines().empty());

  // A lasting key cannot be placed under a volatile one; Windows reports this as 1021.
  EXPECT_FALSE(Registry().RegistryCreateKey("Volatile\\Stable", Win::HKEY_CURRENT_USER, result, kContext));
  EXPECT_EQ(result, 1021);
  // The overload without a result argument logs the same line, hence two equal entries below.
  EXPECT_FALSE(Registry().RegistryCreateKey("Volatile\\Stable", Win::HKEY_CURRENT_USER, kContext));
  const LoggedLine failed{
      1, Line("RegistryCreateKey", "Create registry failed. Hive: HKCU path: Volatile\\Stable errorCode: 1021 ")};
  EXPECT_EQ(log_.Take(), (std::vector<LoggedLine>{failed, failed}));
}

TEST_F(RegistryUtilsTest, DeletingAKeyWithSubKeysFailsWhereTheTreeDeleteSucceeds) {
  registry_.SetDword(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Gone", L"V", 1);
  registry_.CreateKey(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Gone\\Child");

  // A key with a child is refused as a whole: its value and its child both survive.
  EXPECT_FALSE(Registry().RegistryDeleteKey("SOFTWARE\\Gone", Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_TRUE(registry_.ValueExists(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Gone", L"V"));
  EXPECT_TRUE(registry_.KeyExists(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Gone\\Child"));

  EXPECT_TRUE(Registry().RegistryDeleteKey("SOFTWARE\\Gone\\Child", Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_FALSE(Registry().RegistryKeyExists("SOFTWARE\\Gone\\Child", Win::HKEY_LOCAL_MACHINE, kContext));
  // Also creates "Again" on the way, so the tree delete has two levels to go through.
  registry_.CreateKey(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Gone\\Again\\Deeper");
  EXPECT_TRUE(Registry().RegistryDeleteTree("SOFTWARE\\Gone", Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_FALSE(Registry().RegistryKeyExists("SOFTWARE\\Gone", Win::HKEY_LOCAL_MACHINE, kContext));
  // Deleting the tree stops at the named key and leaves its parent.
  EXPECT_TRUE(Registry().RegistryKeyExists("SOFTWARE", Win::HKEY_LOCAL_MACHINE, kContext));
  // The tree is already gone, and a missing key counts as failure, not as success.
  EXPECT_FALSE(Registry().RegistryDeleteTree("SOFTWARE\\Gone", Win::HKEY_LOCAL_MACHINE, kContext));

  // At this point the key exists in the 32-bit view alone, so a delete that looked there would
  // succeed.
  registry_.CreateKey(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane", 0, Win::KEY_WOW64_32KEY);
  EXPECT_FALSE(Registry().RegistryDeleteKey("SOFTWARE\\Norvane", Win::HKEY_LOCAL_MACHINE, kContext))
      << "deletion works in the 64-bit view";
  // The 32-bit view of SOFTWARE is stored under WOW6432Node, so this path reaches the key seeded
  // above.
  EXPECT_TRUE(registry_.KeyExists(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Norvane"));
  // Failed deletes write no line, unlike failed creates.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(RegistryUtilsTest, RenamingAndDeletingValuesReportOnlyByTheirResult) {
  registry_.SetDword(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old", L"V", 1);
  // The second argument is a bare name, not a path: the key stays under SOFTWARE.
  EXPECT_TRUE(Registry().RegistryRenameKey("SOFTWARE\\Old", "New", Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_TRUE(registry_.ValueExists(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\New", L"V"));
  // The old name no longer exists after the first rename.
  EXPECT_FALSE(Registry().RegistryRenameKey("SOFTWARE\\Old", "Other", Win::HKEY_LOCAL_MACHINE, kContext));

  // Value names ignore case, so "v" removes "V".
  EXPECT_TRUE(Registry().RegistryDeleteValue("SOFTWARE\\New", "v", Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_FALSE(registry_.ValueExists(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\New", L"V"));
  EXPECT_FALSE(Registry().RegistryDeleteValue("SOFTWARE\\New", "V", Win::HKEY_LOCAL_MACHINE, kContext));
  // A missing key and a missing value give the same false, and nothing is logged to tell them
  // apart.
  EXPECT_FALSE(Registry().RegistryDeleteValue("SOFTWARE\\Missing", "V", Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(RegistryUtilsTest, ListingNamesAndCounting) {
  registry_.SetDword(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\List", L"First", 1);
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\List", L"Second", L"2");
  registry_.CreateKey(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\List\\b");
  registry_.CreateKey(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\List\\A");
  registry_.SetDword(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\List", L"Wow", 1);
  // Lies in the 32-bit view, so it must not appear in the names below or in the 64-bit count.
  registry_.SetValue(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\List", L"Only32", Win::REG_DWORD, Win::EncodeRegDword(1),
                     Win::KEY_WOW64_32KEY);

  // "b" was created first, yet "A" comes first in the result.
  EXPECT_EQ(Registry().GetRegistrySubKeys("SOFTWARE\\List", Win::HKEY_LOCAL_MACHINE, kContext),
            (std::vector<std::wstring>{L"A", L"b"}));
  // Despite the word Keys in its name, this returns the names of the values in the key.
  EXPECT_EQ(Registry().GetRegistryKeyNames("SOFTWARE\\List", Win::HKEY_LOCAL_MACHINE, kContext),
            (std::vector<std::wstring>{L"First", L"Second", L"Wow"}));
  // An existing key without sub-keys gives an empty list in silence; a missing key gives the same
  // empty list, and only the log line tells them apart.
  EXPECT_EQ(Registry().GetRegistrySubKeys("SOFTWARE\\List\\A", Win::HKEY_LOCAL_MACHINE, kContext),
            std::vector<std::wstring>{});
  EXPECT_TRUE(log_.lines().empty());
  EXPECT_EQ(Registry().GetRegistrySubKeys("SOFTWARE\\Nothing", Win::HKEY_LOCAL_MACHINE, kContext),
            std::vector<std::wstring>{});
  EXPECT_EQ(Registry().GetRegistryKeyNames("SOFTWARE\\Nothing", Win::HKEY_LOCAL_MACHINE, kContext),
            std::vector<std::wstring>{});
  EXPECT_EQ(log_.Take(),
            (std::vector<LoggedLine>{
                {1, Line("GetRegistrySubKeys", "Fail to Open Registry key: SOFTWARE\\Nothing errorCode: 2 ")},
                {1, Line("GetRegistryKeyNames", "Fail to Open Registry key: SOFTWARE\\Nothing errorCode: 2 ")},
            }));

  Win::DWORD count = 99;
  // The flag picks the view: false counts First, Second and Wow, while true counts Only32 alone.
  EXPECT_TRUE(Registry().GetRegistryValueCount("SOFTWARE\\List", false, count, Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(Registry().GetRegistryValueCount("SOFTWARE\\List", true, count, Win::HKEY_LOCAL_MACHINE, kContext));
  EXPECT_EQ(count, 1u);
  count = 99;
  EXPECT_FALSE(Registry().GetRegistryValueCount("SOFTWARE\\Nothing", false, count, Win::HKEY_LOCAL_MACHINE, kContext));
  // A failed count leaves the argument as it was.
  EXPECT_EQ(count, 99u);

  // Takes an open handle instead of a path, and a root key works as one.
  EXPECT_TRUE(Registry().GetSubKeyCount(Win::HKEY_LOCAL_MACHINE, count));
  EXPECT_EQ(count, 1u) << "SOFTWARE";
  Win::HKEY key{};
  ASSERT_EQ(Win::RegOpenKeyEx(Win::HKEY_LOCAL_MACHINE, L"SOFTWARE\\List", 0, Win::KEY_READ, &key), 0);
  EXPECT_TRUE(Registry().GetSubKeyCount(key, count));
  // Counts the direct children "A" and "b"; values are not included.
  EXPECT_EQ(count, 2u);
  Win::RegCloseKey(key);
  // The variable still holds the old handle after closing, so this checks that a stale handle is
  // refused.
  EXPECT_FALSE(Registry().GetSubKeyCount(key, count)) << "a closed handle";
}

// The type argument does not filter: with Numeric given, the string value under "Three" is removed
// as well.
TEST_F(RegistryUtilsTest, DeleteValueFromSubKeysTakesTheValueOfEveryTypeFromEachSubKey) {
  const std::wstring parent = L"SOFTWARE\\Shared";
  registry_.SetDword(Win::HKEY_LOCAL_MACHINE, parent + L"\\One", L"Count", 1);
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, parent + L"\\One", L"Other", L"stays");
  // A sub-key without the value, which must not turn the whole call into a failure.
  registry_.CreateKey(Win::HKEY_LOCAL_MACHINE, parent + L"\\Two");
  // Differs in both case and type from the value asked for, and is still expected to go.
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, parent + L"\\Three", L"count", L"text");
  // The parent holds a value of the same name, to show that only its sub-keys are searched.
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, parent, L"Count", L"the parent's own");

  // True means that at least one sub-key lost the value; "Two" never had it.
  EXPECT_TRUE(Registry().DeleteValueFromSubKeys("SOFTWARE\\Shared", "Count", RegistryValueType::Numeric, kContext));
  EXPECT_FALSE(registry_.ValueExists(Win::HKEY_LOCAL_MACHINE, parent + L"\\One", L"Count"));
  EXPECT_FALSE(registry_.ValueExists(Win::HKEY_LOCAL_MACHINE, parent + L"\\Three", L"Count"));
  EXPECT_TRUE(registry_.ValueExists(Win::HKEY_LOCAL_MACHINE, parent + L"\\One", L"Other"));
  EXPECT_TRUE(registry_.ValueExists(Win::HKEY_LOCAL_MACHINE, parent, L"Count"));

  // With nothing left to remove the result is false, just as for a parent without sub-keys or a
  // missing parent.
  EXPECT_FALSE(Registry().DeleteValueFromSubKeys("SOFTWARE\\Shared", "Count", RegistryValueType::Numeric, kContext))
      << "no sub-key holds it any more";
  EXPECT_FALSE(
      Registry().DeleteValueFromSubKeys("SOFTWARE\\Shared\\Two", "Count", RegistryValueType::Numeric, kContext))
      << "no sub-keys";
  EXPECT_FALSE(Registry().DeleteValueFromSubKeys("SOFTWARE\\Missing", "Count", RegistryValueType::Numeric, kContext));
  EXPECT_TRUE(log_.lines().empty());
}

// "N" exists only for the current user and "M" only in the local machine, so a found value shows
// which hive was read.
TEST_F(RegistryUtilsTest, ValueTypeNameComesFromTheNamedHive) {
  registry_.SetDword(Win::HKEY_CURRENT_USER, L"Software\\Types", L"N", 1);
  registry_.SetValue(Win::HKEY_LOCAL_MACHINE, L"Software\\Types", L"M", Win::REG_MULTI_SZ,
                     Win::EncodeRegMultiString({L"x"}));

  std::string name = "untouched";
  EXPECT_TRUE(Registry().GetRegistryValueTypeName("HKCU", "Software\\Types", "N", name, kContext));
  EXPECT_EQ(name, "Numeric");
  // Uses the same default as GetHiveFromName, so a misspelt hive name still searches a real hive.
  EXPECT_TRUE(Registry().GetRegistryValueTypeName("unknown", "Software\\Types", "M", name, kContext))
      << "an unknown hive name means the local machine";
  EXPECT_EQ(name, "MultiString");
  name = "untouched";
  // The key exists in this hive but has no "N", so the current user's value is not used as a
  // fallback.
  EXPECT_FALSE(Registry().GetRegistryValueTypeName("HKLM", "Software\\Types", "N", name, kContext));
  EXPECT_FALSE(Registry().GetRegistryValueTypeName("HKCU", "Software\\Missing", "N", name, kContext));
  // Neither the missing value nor the missing key writes to the name.
  EXPECT_EQ(name, "untouched");
}

}  // namespace
