// The modeller's save data in drawing files: the text form's substitution
// and its line groups, and the records of the data-storage section.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/dxf_modeler_data.h"
#include "support/kv_db_test_support.h"

namespace {

using kvdbtest::utf8;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

struct SubstitutionCase {
  const char* name;
  std::u16string_view plain;
  std::u16string_view hidden;
};

// Hidden as another program hides them: the digits, pointers and record
// ends as it wrote them for these lines.
constexpr SubstitutionCase kSubstitutionCases[] = {
    {.name = "digits", .plain = u"700 0 1 0", .hidden = u"hoo o n o"},
    {.name = "letters, carets and backslashes", .plain = u"@12 CAB", .hidden = u"_nm \\^]"},
    {.name = "pointers and record ends", .plain = u"body $-1 -1 #", .hidden = u"=0;& {rn rn |"},
    {.name = "the ends of the range", .plain = u"!~", .hidden = u"~!"},
    {.name = "spaces, controls and other characters stay", .plain = u" \t\u00e9\u007f", .hidden = u" \t\u00e9\u007f"},
};

TEST(ModelerTextSubstitution, HidesAsTheFormatDoesAndShowsBackWithTheSameCall) {
  for (const SubstitutionCase& c : kSubstitutionCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dxfmodeler::substituted(c.plain), c.hidden);
    EXPECT_EQ(dxfmodeler::substituted(c.hidden), c.plain);
  }
}

struct LineGroups {
  int code;
  std::size_t length;
};

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<LineGroups> groups;
};

TEST(ModelerTextGroups, CutLongLinesIntoContinuationsAndReadBackToTheSameStream) {
  const StreamCase cases[] = {
      {.name = "short lines", .stream = "700 0 1 0\nbody $-1 #", .groups = {{1, 9}, {1, 10}}},
      {.name = "a line of exactly the cut", .stream = std::string(255, 'x'), .groups = {{1, 255}}},
      {.name = "a long line",
       .stream = std::string(600, 'x') + "\nend",
       .groups = {{1, 255}, {3, 255}, {3, 90}, {1, 3}}},
      // 'A' hides as a caret, which the group writer writes as two
      // characters: the written groups stay within the cut.
      {.name = "a long line that hides as carets",
       .stream = std::string(300, 'A'),
       .groups = {{1, 127}, {3, 127}, {3, 46}}},
      {.name = "an empty line and a line end at the end",
       .stream = "a\n\nb\n",
       .groups = {{1, 1}, {1, 0}, {1, 1}, {1, 0}}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KvResBuf> groups = dxfmodeler::textStreamGroups(bytesOf(c.stream));
    ASSERT_EQ(groups.size(), c.groups.size());
    dxfmodeler::TextStreamBuilder builder;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].restype, c.groups[i].code) << i;
      EXPECT_EQ(groups[i].text.length(), c.groups[i].length) << i;
      builder.add(groups[i].restype, groups[i].text);
    }
    EXPECT_EQ(builder.take(), bytesOf(c.stream));
  }
}

TEST(ModelerTextGroups, HoldTheHiddenText) {
  const std::vector<KvResBuf> groups = dxfmodeler::textStreamGroups(bytesOf("700 0 1 0\nEnd-of-CAB-data"));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(utf8(groups[0].text), "hoo o n o");
  EXPECT_EQ(utf8(groups[1].text), "Z1;r09r\\^]r;>+>");
}

// ---- data-storage records

KvResBuf group(int code, std::u16string_view text) {
  KvResBuf item;
  item.restype = code;
  item.text.assign(text.data(), static_cast<std::uint32_t>(text.size()));
  return item;
}

KvResBuf number(int code, std::int64_t value) {
  KvResBuf item;
  item.restype = code;
  item.integer = value;
  return item;
}

KvResBuf handleGroup(std::uint64_t value) {
  KvResBuf item;
  item.restype = 320;
  item.handle = KvDbHandle(value);
  return item;
}

KvResBuf chunk(std::vector<std::uint8_t> bytes) {
  KvResBuf item;
  item.restype = 310;
  item.binary = std::move(bytes);
  return item;
}

// A record as the format writes it, for the entity with handle 2F: three
// bytes in two chunks, with `declared` as its size.
std::vector<KvResBuf> record(std::int64_t declared, std::u16string_view streamAttribute = u"ASM_Data") {
  return {number(90, 1),   group(2, u"AcDbDs::ID"), number(280, 10), handleGroup(0x2F), group(2, streamAttribute),
          number(280, 15), number(94, declared),    chunk({1, 2}),   chunk({3})};
}

struct RecordCase {
  const char* name;
  std::vector<KvResBuf> items;
  bool holdsStream;
  std::vector<std::uint8_t> bytes;
  const char* problem;  // a part of it; empty for none
};

TEST(ModelerStoredStreams, TakeTheBytesTheRecordHoldsAndSayWhereTheSizeDisagrees) {
  const RecordCase cases[] = {
      {.name = "a sound record", .items = record(3), .holdsStream = true, .bytes = {1, 2, 3}, .problem = ""},
      {.name = "a size larger than the bytes",
       .items = record(5),
       .holdsStream = true,
       .bytes = {1, 2, 3},
       .problem = "declares 5 bytes but holds 3"},
      {.name = "a size smaller than the bytes",
       .items = record(2),
       .holdsStream = true,
       .bytes = {1, 2},
       .problem = "declares 2 bytes but holds 3"},
      {.name = "a negative size",
       .items = record(-1),
       .holdsStream = true,
       .bytes = {1, 2, 3},
       .problem = "declares -1 bytes"},
      {.name = "a record of another schema",
       .items = record(3, u"Thumbnail_Data"),
       .holdsStream = false,
       .bytes = {},
       .problem = ""},
      {.name = "a record that names no entity",
       .items = {number(90, 1), group(2, u"ASM_Data"), number(94, 1), chunk({1})},
       .holdsStream = false,
       .bytes = {1},
       .problem = ""},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    dxfmodeler::StoredStream stream;
    std::string problem;
    ASSERT_EQ(dxfmodeler::storedStreamOf(c.items, stream, problem), c.holdsStream);
    if (!c.holdsStream) continue;
    EXPECT_EQ(stream.handle.value(), 0x2Fu);
    EXPECT_EQ(stream.bytes, c.bytes);
    if (std::string_view(c.problem).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
