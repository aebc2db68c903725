/*
 * Builds messages with the generated setters, renders them with RenderMultiline and compares the
 * whole text with a literal, so indentation, commas and member order count as much as the values.
 * EveryKind supplies fields of many types, ReportData the map of string lists that a report holds.
 * The tests share no state and can run in any order.
 */
#include "protojson/protojson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "every_kind.pb.h"
#include "proto_message/schemas.h"

namespace {

using reportlens::protojson::RenderMultiline;
using reportlens::test::EveryKind;

TEST(MultilineJson, EmptyMessageIsTwoBraces) {
  EXPECT_EQ(RenderMultiline(EveryKind()), "{}");
  EXPECT_EQ(RenderMultiline(QFR::Shared::ProtoMessage::ReportData()), "{}");
}

TEST(MultilineJson, ReportParametersAreIndentedByTwoAndOrderedByKey) {
  QFR::Shared::ProtoMessage::ReportData report;
  auto& params = *report.mutable_params();
  // Naming a key with [] is enough to insert an entry with an empty value, which must show as {}.
  // Keys sort by unsigned bytes: "Alpha" (0x41) before "alpha" (0x61), and the accented key (0xC3)
  // after "zeta" (0x7A).
  for (const char* key : {"zeta", "Alpha", "alpha", "", "\xC3\xA9t\xC3\xA9"}) params[key];
  params["alpha"].add_value("x");
  params["alpha"].add_value("y");

  EXPECT_EQ(RenderMultiline(report),
            "{\n"
            "  \"params\": {\n"
            "    \"\": {},\n"
            "    \"Alpha\": {},\n"
            "    \"alpha\": {\n"
            "      \"value\": [\n"
            "        \"x\",\n"
            "        \"y\"\n"
            "      ]\n"
            "    },\n"
            "    \"zeta\": {},\n"
            "    \"\xC3\xA9t\xC3\xA9\": {}\n"
            "  }\n"
            "}");
}

TEST(MultilineJson, ScalarsFollowTheJsonMappingAndDefaultsAreLeftOut) {
  EveryKind message;
  message.set_small(-7);
  // The magnitude is 2^53 + 1, which a double would round to 9007199254740992. That is why 64-bit
  // integers are expected as quoted strings, while 32-bit ones stay bare numbers.
  message.set_large(-9007199254740993);
  message.set_unsigned_small(4294967295u);
  message.set_unsigned_large(18446744073709551615u);
  message.set_zigzag(-1);
  message.set_flag(true);
  // Widened to double this is 0.10000000149011612; the expected 0.1 is the shortest text that
  // reads back as the same float.
  message.set_ratio(0.1f);
  message.set_measure(1e21);
  message.set_text("quote \" slash \\ tab \t nl \n bell \x07 \xE2\x82\xAC");
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  message.set_blob(std::string("\x00\xFF\x10\x20", 4));
  message.set_colour(EveryKind::RED);
  message.mutable_inner();  // present but empty
  // This field and the next hold default values but count as set, so they must be written.
  message.set_explicit_zero(0);
  message.set_chosen_text("");
  message.add_measures(std::numeric_limits<double>::quiet_NaN());
  message.add_measures(-std::numeric_limits<double>::infinity());
  message.add_measures(1e-7);
  message.add_measures(123.5);

  EXPECT_EQ(RenderMultiline(message),
            "{\n"
            "  \"small\": -7,\n"
            "  \"large\": \"-9007199254740993\",\n"
            "  \"unsignedSmall\": 4294967295,\n"
            "  \"unsignedLarge\": \"18446744073709551615\",\n"
            "  \"zigzag\": -1,\n"
            "  \"flag\": true,\n"
            "  \"ratio\": 0.1,\n"
            "  \"measure\": 1e+21,\n"
            "  \"text\": \"quote \\\" slash \\\\ tab \\t nl \\n bell \\u0007 \xE2\x82\xAC\",\n"
            "  \"blob\": \"AP8QIA==\",\n"
            "  \"colour\": \"RED\",\n"
            "  \"inner\": {},\n"
            "  \"explicitZero\": 0,\n"
            "  \"chosenText\": \"\",\n"
            "  \"measures\": [\n"
            "    \"NaN\",\n"
            "    \"-Infinity\",\n"
            "    1e-7,\n"
            "    123.5\n"
            "  ]\n"
            "}");
}

TEST(MultilineJson, NumericAndFlagMapKeysSortByValueNotByText) {
  EveryKind message;
  // Sorted as text the keys would come out as -2, 10, 100, 9; the expected order is numeric.
  for (long long key : {10LL, -2LL, 9LL, 100LL}) (*message.mutable_by_number())[key] = "v";
  (*message.mutable_by_flag())[true].set_note("t");
  (*message.mutable_by_flag())[false];
  message.add_numbers(3);
  message.add_numbers(0);
  message.add_inners()->set_note("n");
  // No name belongs to 42, so the number itself is expected. It is set last yet printed first:
  // output order does not follow the order of the calls.
  message.set_colour(static_cast<EveryKind::Colour>(42));

  EXPECT_EQ(RenderMultiline(message),
            "{\n"
            "  \"colour\": 42,\n"
            "  \"numbers\": [\n"
            "    3,\n"
            "    0\n"
            "  ],\n"
            "  \"inners\": [\n"
            "    {\n"
            "      \"note\": \"n\"\n"
            "    }\n"
            "  ],\n"
            "  \"byNumber\": {\n"
            "    \"-2\": \"v\",\n"
            "    \"9\": \"v\",\n"
            "    \"10\": \"v\",\n"
            "    \"100\": \"v\"\n"
            "  },\n"
            "  \"byFlag\": {\n"
            "    \"false\": {},\n"
            "    \"true\": {\n"
            "      \"note\": \"t\"\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(MultilineJson, Base64PadsEveryRemainder) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "{}"},
      {"f", "{\n  \"blob\": \"Zg==\"\n}"},
      {"fo", "{\n  \"blob\": \"Zm8=\"\n}"},
      {"foo", "{\n  \"blob\": \"Zm9v\"\n}"},
      {"foob", "{\n  \"blob\": \"Zm9vYg==\"\n}"},
  };
  for (const auto& [bytes, json] : cases) {
    EveryKind message;
    message.set_blob(bytes);
    EXPECT_EQ(RenderMultiline(message), json) << bytes;
  }
}

}  // namespace
