/*
 * Reads and writes program settings through a registry key wrapper, with the store redirected to a
 * file in a temporary folder. Values are set up or checked with the store's own calls, so a
 * mistake shared by the wrapper's reader and writer cannot hide. Opening for reading never creates
 * a key, opening for writing does, and a key that is not open answers with empty results. Type
 * decides what can be read: a value of the wrong kind gives no result rather than a converted one.
 */
#include "estimating/registry_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/win_error.h"

namespace {

namespace W = Norvane::Win;
using Norvane::Estimating::appRegKey;
using Norvane::Estimating::kRegistryRead;
using Norvane::Estimating::kRegistryWrite;
using Norvane::Estimating::RegistryKey;

constexpr wchar_t kKeyPath[] = L"Software\\Norvane\\Costra";

class RegistryKeys : public ::testing::Test {
 protected:
  // Sets a value with the store's own calls, as another program would.
  void Store(const wchar_t* sub_key, const wchar_t* name, W::DWORD type, const std::vector<W::BYTE>& bytes) {
    // Written through a separate handle that closes on return, before the wrapper under test opens
    // the key.
    W::UniqueKey key;
    ASSERT_EQ(W::RegCreateKeyEx(W::HKEY_CURRENT_USER, sub_key, 0, W::KEY_ALL_ACCESS, key.receive(), nullptr),
              W::ERROR_SUCCESS);
    ASSERT_EQ(W::RegSetValueEx(key.get(), name, type, bytes.data(), static_cast<W::DWORD>(bytes.size())),
              W::ERROR_SUCCESS);
  }

  testkit::TempDir dir_;
  // Must come after dir_, whose path it uses. It also goes first, so the redirection ends before
  // the folder is removed.
  testkit::ScopedEnv store_{"NORVANE_REGISTRY", (dir_.path() / "registry.sqlite").string()};
};

TEST(RegistryKeyPath, NamesTheProgramBelowTheMaker) { EXPECT_EQ(appRegKey(L"Costra"), kKeyPath); }

TEST_F(RegistryKeys, ReadOnlyOpensOnlyAKeyThatExistsAndWriteCreatesIt) {
  // Nothing has made the key yet, so the open fails, and the calls that follow must cope with a
  // closed key: no text, a refused write and an empty list.
  RegistryKey missing(kKeyPath, kRegistryRead);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.readText(L"LastConfig"), std::nullopt);
  EXPECT_FALSE(missing.writeText(L"LastConfig", L"x"));
  EXPECT_TRUE(missing.readTextList(L"Recent").empty());
  // Opening read-only must not have made the key.
  W::UniqueKey probe;
  EXPECT_EQ(W::RegOpenKeyEx(W::HKEY_CURRENT_USER, kKeyPath, 0, W::KEY_READ, probe.receive()), W::ERROR_FILE_NOT_FOUND);

  RegistryKey writable(kKeyPath, kRegistryWrite);
  ASSERT_TRUE(writable.isOpen());
  EXPECT_TRUE(writable.writeText(L"LastConfig", L"/c/ZQW.INI"));
  // Closes the key; what was written has to be there for the reader opened next.
  writable.unlock();
  EXPECT_FALSE(writable.isOpen());

  RegistryKey reader(kKeyPath, kRegistryRead);
  ASSERT_TRUE(reader.isOpen());
  // Value names match without regard to case: stored as "LastConfig", found as "lastconfig".
  EXPECT_EQ(reader.readText(L"lastconfig"), L"/c/ZQW.INI");
  // A read-only key refuses writes, as the store's access rules say.
  EXPECT_FALSE(reader.writeText(L"LastConfig", L"/d/ZQW.INI"));
  EXPECT_EQ(reader.readText(L"LastConfig"), L"/c/ZQW.INI");
}

TEST_F(RegistryKeys, UnknownModesOpenNothing) {
  // The key has to exist, or the opens below would fail for that reason and say nothing about the
  // mode.
  Store(kKeyPath, L"Name", W::REG_SZ, W::EncodeRegString(L"x"));
  for (const int mode : {0, 2, 7}) EXPECT_FALSE(RegistryKey(kKeyPath, mode).isOpen()) << mode;
}

// One stored value with what each reader should make of it. An empty optional means that this
// reader must refuse the value, so a row can expect text, a number, both or neither.
struct StoredValue {
  const char* name;
  W::DWORD type;
  std::vector<W::BYTE> bytes;
  std::optional<std::wstring> text;
  std::optional<long long> number;
};

// Failures name the row rather than dumping its bytes.
void PrintTo(const StoredValue& row, std::ostream* out) { *out << row.name; }

// Each row runs as its own test with a fresh store, so the shared value name "Value" never meets
// an earlier row's type.
class StoredValues : public RegistryKeys, public ::testing::WithParamInterface<StoredValue> {};

TEST_P(StoredValues, ReadAsTextAndNumberByType) {
  const StoredValue& value = GetParam();
  Store(kKeyPath, L"Value", value.type, value.bytes);
  const RegistryKey key(kKeyPath, kRegistryRead);
  ASSERT_TRUE(key.isOpen());
  EXPECT_EQ(key.readText(L"Value"), value.text);
  EXPECT_EQ(key.readNumber(L"Value"), value.number);
  // A missing value gives the same empty result as one of an unsuitable type; callers cannot tell
  // the two apart.
  EXPECT_EQ(key.readText(L"Other"), std::nullopt);
  EXPECT_EQ(key.readNumber(L"Other"), std::nullopt);
}

// 4000000000 does not fit a signed 32-bit number, so the Dword row fails if the sign bit is
// misread. A Qword with all bits set exceeds long long and is refused rather than turned into -1.
// Decimal text counts as a number only as a whole: "-42" does, while " 42", "42px" and empty text
// do not.
INSTANTIATE_TEST_SUITE_P(
    RegistryKey, StoredValues,
    ::testing::Values(
        StoredValue{"Text", W::REG_SZ, W::EncodeRegString(L"Küche"), L"Küche", std::nullopt},
        StoredValue{"Expandable", W::REG_EXPAND_SZ, W::EncodeRegString(L"%HOME%/x"), L"%HOME%/x", std::nullopt},
        StoredValue{"Dword", W::REG_DWORD, W::EncodeRegDword(4000000000u), std::nullopt, 4000000000LL},
        StoredValue{"Qword", W::REG_QWORD, W::EncodeRegQword(std::uint64_t{1} << 40), std::nullopt, 1LL << 40},
        StoredValue{"QwordBeyondRange", W::REG_QWORD, W::EncodeRegQword(~std::uint64_t{0}), std::nullopt, std::nullopt},
        StoredValue{"DecimalText", W::REG_SZ, W::EncodeRegString(L"-42"), L"-42", -42},
        StoredValue{"TextWithSpace", W::REG_SZ, W::EncodeRegString(L" 42"), L" 42", std::nullopt},
        StoredValue{"TextWithTail", W::REG_SZ, W::EncodeRegString(L"42px"), L"42px", std::nullopt},
        StoredValue{"EmptyText", W::REG_SZ, W::EncodeRegString(L""), L"", std::nullopt},
        // A number as text is read only from plain strings.
        StoredValue{"ExpandableDigits", W::REG_EXPAND_SZ, W::EncodeRegString(L"7"), L"7", std::nullopt},
        StoredValue{"Binary", W::REG_BINARY, {1, 0, 0, 0}, std::nullopt, std::nullopt},
        StoredValue{"Multi", W::REG_MULTI_SZ, W::EncodeRegMultiString({L"a", L"b"}), std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryKeys, WritesStoreWindowsTypesAndBytes) {
  RegistryKey key(kKeyPath, kRegistryWrite);
  ASSERT_TRUE(key.writeText(L"Name", L"Küche"));
  // The largest 32-bit value, 4294967295, must be stored as a DWORD and come back positive, not as
  // -1.
  ASSERT_TRUE(key.writeNumber(L"Count", 0xFFFFFFFFu));

  W::UniqueKey raw;
  // A second, raw handle reads the type and the bytes themselves, which the wrapper does not show.
  ASSERT_EQ(W::RegOpenKeyEx(W::HKEY_CURRENT_USER, kKeyPath, 0, W::KEY_READ, raw.receive()), W::ERROR_SUCCESS);
  W::DWORD type = 0;
  std::vector<W::BYTE> bytes;
  ASSERT_EQ(W::RegQueryValueWhole(raw.get(), L"Name", &type, bytes, 4), W::ERROR_SUCCESS);
  EXPECT_EQ(type, W::REG_SZ);
  EXPECT_EQ(bytes, W::EncodeRegString(L"Küche"));
  ASSERT_EQ(W::RegQueryValueWhole(raw.get(), L"Count", &type, bytes, 4), W::ERROR_SUCCESS);
  EXPECT_EQ(type, W::REG_DWORD);
  EXPECT_EQ(bytes, W::EncodeRegDword(0xFFFFFFFFu));
  EXPECT_EQ(key.readNumber(L"Count"), 0xFFFFFFFFLL);
}

TEST_F(RegistryKeys, TextListGivesEveryTextValueInTheOrderSet) {
  const std::wstring recent = std::wstring(kKeyPath) + L"\\Recent";
  Store(recent.c_str(), L"Zeta", W::REG_SZ, W::EncodeRegString(L"/jobs/z.job"));
  // The value holds an equals sign itself, so in "alpha=a=b" the name ends at the first one.
  Store(recent.c_str(), L"alpha", W::REG_SZ, W::EncodeRegString(L"a=b"));
  // The number here and the expandable text after it must both be missing from the list, which
  // takes plain strings only.
  Store(recent.c_str(), L"Count", W::REG_DWORD, W::EncodeRegDword(3));
  Store(recent.c_str(), L"Path", W::REG_EXPAND_SZ, W::EncodeRegString(L"%HOME%"));
  // Long enough to show that the list does not cut values at a short buffer.
  Store(recent.c_str(), L"Mid", W::REG_SZ, W::EncodeRegString(std::wstring(5000, L'm')));
  Store(recent.c_str(), L"Empty", W::REG_SZ, W::EncodeRegString(L""));
  // Setting a value again keeps its place.
  Store(recent.c_str(), L"ZETA", W::REG_SZ, W::EncodeRegString(L"/jobs/y.job"));

  const RegistryKey key(kKeyPath, kRegistryRead);
  ASSERT_TRUE(key.isOpen());
  // Setting "ZETA" replaced the value of "Zeta" but kept its first spelling and its first place.
  // An empty value still gets an entry, "Empty=".
  EXPECT_EQ(key.readTextList(L"Recent"), (std::vector<std::wstring>{L"Zeta=/jobs/y.job", L"alpha=a=b",
                                                                    L"Mid=" + std::wstring(5000, L'm'), L"Empty="}));
  EXPECT_TRUE(key.readTextList(L"Missing").empty());
}

}  // namespace
