/*
 * Checks how log lines are composed from mixed arguments and how they travel to a replaceable
 * sink. The first tests compare joined text exactly, blanks included, since each part is followed
 * by one. The later ones install a sink, send lines and look at the level and text it received.
 * The sink is shared by the whole process, so each of these tests installs its own before sending
 * anything.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logging/log_line.h"
#include "logging/log_sink.h"

namespace {

using namespace std::string_literals;
using Norvane::JoinLogArgs;

// The conversion is explicit, so the joining code has to ask for a string outright; an implicit
// conversion would not compile.
struct SelfRendering {
  explicit operator std::string() const { return "{\"event\":1}"; }
};

// The expected text is a std::string rather than a C string, because one case holds an embedded
// NUL that a C string would cut off.
struct RenderingCase {
  const char* name;
  std::function<std::string()> render;
  std::string expected;
};

TEST(LogLineComposition, RendersEveryPartKindFollowedByOneBlank) {
  const wchar_t wide_c_string[] = L"\u00E9t\u00E9";
  const RenderingCase cases[] = {
      {"tag of a qualified name", [] { return JoinLogArgs("[", "BSData::initdata", "]"); },
       "[ BSData::initdata ] "},
      {"empty part still adds its blank", [] { return JoinLogArgs("", ""s); }, "  "},
      {"part ending in a blank is followed by a second", [] {
         // The text already ends in a blank and the joining adds another, hence two blanks before
         // the 5. Callers' trailing blanks are not trimmed.
         return JoinLogArgs("SetInstallerMode failed with error code: ", 5);
       }, "SetInstallerMode failed with error code:  5 "},
      {"flags as 1 and 0", [] { return JoinLogArgs(true, false); }, "1 0 "},
      {"signed, no sign for positives", [] { return JoinLogArgs(0, 7, -42, INT32_MIN); },
       "0 7 -42 -2147483648 "},
      {"unsigned 32 and 64 bit", [] {
         // These are the largest values of both widths; passing through a signed type would turn
         // them into -1.
         return JoinLogArgs(std::uint32_t{4294967295u}, std::uint64_t{18446744073709551615u});
       }, "4294967295 18446744073709551615 "},
      {"wide object and wide C string as UTF-8", [&] {
         return JoinLogArgs(std::wstring(L"\u20AC\U0001F600"), wide_c_string);
       }, "\xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9 "},
      {"wide UTF-16 pair joins, lone surrogate is replaced", [] {
         // Surrogates are written as two separate wide characters. D83D followed by DE00 joins to
         // U+1F600, encoded in four bytes, while D800 alone becomes the replacement character
         // U+FFFD, the bytes EF BF BD.
         return JoinLogArgs(std::wstring(L"\xD83D\xDE00"), std::wstring(L"\xD800"));
       }, "\xF0\x9F\x98\x80 \xEF\xBF\xBD "},
      {"string object keeps an embedded NUL", [] { return JoinLogArgs("a\0b"s); }, "a\0b "s},
      {"C string stops at its NUL", [] { return JoinLogArgs("a\0b"); }, "a "},
      {"value converting itself to text", [] { return JoinLogArgs("event:", SelfRendering{}); },
       "event: {\"event\":1} "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.render(), c.expected) << c.name;
  }
}

TEST(LogLineComposition, DirectRoadLineHasThreeBlanksAfterTheTagAndStopsAtNul) {
  EXPECT_EQ(Norvane::ComposeLogLine("wWinMain", "Failed to initialize SetupApp."),
            L"[ wWinMain ]   Failed to initialize SetupApp. ");
  // The joined text would go on with "hidden", a blank and "3 ", but the line ends at the NUL.
  // That is why this result lacks the closing blank that the other two have.
  EXPECT_EQ(Norvane::ComposeLogLine("RestClient::GetUpi2", "upi2:", "{ab}\0hidden"s, 3),
            L"[ RestClient::GetUpi2 ]   upi2: {ab}");
  EXPECT_EQ(Norvane::ComposeLogLine("f", L"\u00E9"), L"[ f ]   \u00E9 ");
}

TEST(Utf8ToWString, DecodesStrictlyAndGivesEmptyTextForMalformedInput) {
  EXPECT_EQ(Norvane::Utf8ToWString("caf\xC3\xA9"), L"caf\u00E9");
  EXPECT_EQ(Norvane::Utf8ToWString("a\0b"s), L"a\0b"s);
  // One bad sequence empties the whole result; the valid text before it is not kept. C0 AF is an
  // overlong encoding, which strict UTF-8 forbids, and the next case ends in the middle of a
  // three-byte character.
  EXPECT_EQ(Norvane::Utf8ToWString("valid then \xC0\xAF"), L"");
  EXPECT_EQ(Norvane::Utf8ToWString("cut \xE2\x82"), L"");
}

struct RecordedLine {
  int level;
  std::string text;
};

// Keeps every line the sink receives as a copy, so tests can inspect them after the call has
// returned. Each test gets a fresh fixture and with it an empty list.
class SinkRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    Norvane::SetLogSink([this](int level, const char* text) { lines_.push_back({level, text}); });
  }
  std::vector<RecordedLine> lines_;
};

TEST_F(SinkRoad, PlacesTheContextBetweenTheTagAndTheParts) {
  const std::string tag = Norvane::MakeLogTag("Norvane::KWZUtils::StringUtils::StringToWString");
  Norvane::WriteJoinedLog(Norvane::kLogWarning, tag, "", "Exception occurred:", "bad conversion");
  Norvane::WriteJoinedLog(Norvane::kLogDebug, tag, "ctx", "value:", std::wstring(L"x"), 12u);

  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0].level, 3);
  // The context always takes its place, even when empty. "ctx" has two blanks before it and one
  // after; with an empty context these meet and form the three blanks seen here.
  EXPECT_EQ(lines_[0].text,
            "[ Norvane::KWZUtils::StringUtils::StringToWString ]   Exception occurred: bad conversion ");
  EXPECT_EQ(lines_[1].level, 1);
  EXPECT_EQ(lines_[1].text, "[ Norvane::KWZUtils::StringUtils::StringToWString ]  ctx value: x 12 ");
}

// The sink receives a C string, so everything from the NUL in the first part onward is lost to it,
// the second part "c" included.
TEST_F(SinkRoad, SinkSeesTheLineUpToItsFirstNul) {
  Norvane::WriteJoinedLog(Norvane::kLogInfo, Norvane::MakeLogTag("N"), "", "a\0b"s, "c");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].text, "[ N ]   a");
}

TEST(SinkRoadWithoutSink, AnEmptySinkDropsLinesInsteadOfCallingTheFormerOne) {
  int calls = 0;
  Norvane::SetLogSink([&calls](int, const char*) { ++calls; });
  // Passing nullptr makes an empty function. The sending code has to check for that, because
  // calling an empty std::function throws.
  Norvane::SetLogSink(nullptr);
  Norvane::WriteJoinedLog(Norvane::kLogError, Norvane::MakeLogTag("N"), "", "dropped");
  EXPECT_EQ(calls, 0);
}

TEST(SinkRoadReplacement, DestroysTheReplacedSinkAndCallsOnlyTheNewOne) {
  auto first_calls = std::make_shared<int>(0);
  Norvane::SetLogSink([first_calls](int, const char*) { ++*first_calls; });
  Norvane::SendToLogSink(Norvane::kLogInfo, "one");
  ASSERT_EQ(*first_calls, 1);
  // One owner is the local variable and the other is the copy captured in the installed sink. This
  // baseline gives the later count of 1 its meaning.
  ASSERT_EQ(first_calls.use_count(), 2);

  std::vector<std::string> second;
  Norvane::SetLogSink([&second](int, const char* text) { second.emplace_back(text); });
  Norvane::SendToLogSink(Norvane::kLogInfo, "two");

  // A count of 1 shows that the old sink and its capture are gone, not just unused. Anything a
  // sink captures is thus released on replacement.
  EXPECT_EQ(first_calls.use_count(), 1) << "the replaced sink was not destroyed";
  EXPECT_EQ(*first_calls, 1);
  EXPECT_EQ(second, std::vector<std::string>{"two"});
}

}  // namespace
