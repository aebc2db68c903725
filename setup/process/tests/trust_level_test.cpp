#include "process/trust_level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "win/registry.h"

namespace {

namespace W = Norvane::Win;
namespace K = Norvane::KWZUtils;

// A registry store of its own, with the trust level stored as asked.
class TrustLevel : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("NORVANE_REGISTRY", (dir_.path() / "registry.sqlite").c_str(), 1); }

  void Store(W::DWORD type, const std::vector<W::BYTE>& bytes) {
    W::HKEY key{};
    ASSERT_EQ(W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Privacy", 0, W::KEY_ALL_ACCESS, &key,
                                nullptr),
              0);
    ASSERT_EQ(W::RegSetValueEx(key, L"TrustLevel", type, bytes.data(), static_cast<W::DWORD>(bytes.size())), 0);
    W::RegCloseKey(key);
  }
  void StoreText(const std::wstring& text) { Store(W::REG_SZ, W::EncodeRegString(text)); }

  testkit::TempDir dir_;
};

struct Expected {
  int read;  // what ReadTrustLevel answers
  std::int32_t effective;
  bool analytics;
  bool internet;
};

void ExpectGates(const std::string& name, const Expected& expected) {
  std::int32_t level = 77;
  EXPECT_EQ(K::ReadTrustLevel(level), expected.read) << name;
  EXPECT_EQ(K::GetTrustLevel(), expected.effective) << name;
  EXPECT_EQ(K::IsAnalyticsAllowedByTrustLevel(), expected.analytics) << name;
  EXPECT_EQ(K::IsInternetAllowedByTrustLevel(), expected.internet) << name;
  EXPECT_EQ(K::IsTrustLevelSet(), expected.effective != 0) << name;
  EXPECT_EQ(K::IsTrustLevelMinusOne(), expected.effective == -1) << name;
  EXPECT_EQ(K::IsTrustLevelBit2Clear(), (expected.effective & 4) == 0) << name;
}

TEST_F(TrustLevel, NothingStoredRestrictsNothing) {
  ExpectGates("no key", {0, 0, true, true});
  W::HKEY key{};
  ASSERT_EQ(W::RegCreateKeyEx(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Privacy", 0, W::KEY_ALL_ACCESS, &key, nullptr), 0);
  W::RegCloseKey(key);
  ExpectGates("key without value", {0, 0, true, true});
  StoreText(L"");
  ExpectGates("empty text", {0, 0, true, true});
}

TEST_F(TrustLevel, StoredTextsGateByTheirBits) {
  const std::pair<std::wstring, Expected> cases[] = {
      {L"0", {0, 0, true, true}},      {L"1", {0, 1, false, true}},   {L"2", {0, 2, true, false}},
      {L"3", {0, 3, false, false}},    {L" 2", {0, 2, true, false}},  {L"+2", {0, 2, true, false}},
      {L"2abc", {0, 2, true, false}},  {L"-1", {0, -1, false, false}}, {L"4", {0, 4, true, true}},
      // Present but not understood: restricted, not taken for a yes.
      {L"abc", {5, -1, false, false}}, {L"4294967295", {5, -1, false, false}},
  };
  for (const auto& [text, expected] : cases) {
    StoreText(text);
    ExpectGates(std::string(text.begin(), text.end()), expected);
  }
}

TEST_F(TrustLevel, ANumberValueIsReadAsTheNumber) {
  Store(W::REG_DWORD, W::EncodeRegDword(2));
  ExpectGates("dword 2", {0, 2, true, false});
}

TEST_F(TrustLevel, ALongTextIsReadWhole) {
  StoreText(std::wstring(6000, L' ') + L"1");
  ExpectGates("1 after 6000 blanks", {0, 1, false, true});
}

TEST_F(TrustLevel, EveryQueryReadsTheStoreAgain) {
  StoreText(L"3");
  EXPECT_FALSE(K::IsInternetAllowedByTrustLevel());
  StoreText(L"0");
  EXPECT_TRUE(K::IsInternetAllowedByTrustLevel());
}

TEST_F(TrustLevel, AStoreThatCannotBeReadRestricts) {
  const auto broken = dir_.WriteFile("broken.sqlite", "this is not a database, it only has a name like one");
  ::setenv("NORVANE_REGISTRY", broken.c_str(), 1);
  ExpectGates("broken store", {8, -1, false, false});
}

TEST(TrustLevelText, ParsesLikeTheStandardDecimalConversion) {
  const std::pair<const wchar_t*, std::optional<std::int32_t>> cases[] = {
      {L"", 0}, {L"7", 7}, {L"\t-12x", -12}, {L"2147483647", 2147483647}, {L"-2147483648", -2147483648},
      {L"2147483648", std::nullopt}, {L"x1", std::nullopt}, {L"+", std::nullopt}, {L" ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    std::int32_t level = 99;
    EXPECT_EQ(K::ParseTrustLevelText(text, level), expected.has_value()) << std::wstring(text).size();
    EXPECT_EQ(level, expected.value_or(99));
  }
}

}  // namespace
