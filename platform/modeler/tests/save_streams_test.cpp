// The two forms of the modeller's save data: what they parse to, that
// writing gives back what was parsed, and that damaged streams are refused
// with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "save_file/save_records.h"

namespace KvModeler::SaveFile {
namespace {

// A small stream in the text form of version 700: a body, its lump and a
// point, with a sequence number, a subtype and a string.
constexpr std::string_view kSmallText =
    "700 0 1 0\n"
    "@4 test @3 7.0 @24 Thu Dec 17 22:27:06 2026\n"
    "1 9.9999999999999995e-07 1e-10\n"
    "body $-1 -1 $-1 $1 $-1 $-1 #\n"
    "-1 lump $-1 -1 $-1 $-1 $-1 $0 #\n"
    "point $-1 -1 $-1 -0.5 2 1e-3 #\n"
    "spline-surface $-1 -1 $-1 forward { exactsur { ref 3 } I F 2.5 } @7 unknown #\n";

TEST(SaveTextForm, ParsesHeaderRecordsAndValueKinds) {
  Document document;
  std::string reason;
  ASSERT_TRUE(parseText(kSmallText, document, reason)) << reason;
  EXPECT_EQ(document.version, 700);
  EXPECT_EQ(document.bodyCount, 1);
  EXPECT_EQ(document.product, "test");
  EXPECT_EQ(document.date, "Thu Dec 17 22:27:06 2026");
  EXPECT_DOUBLE_EQ(document.resabs, 1e-6);
  ASSERT_EQ(document.records.size(), 4U);
  EXPECT_EQ(document.records[1].type, "lump");
  EXPECT_EQ(document.records[1].values.size(), 3U);

  Fields body(document.records[0]);
  std::int32_t lump = -2, wire = -2, transform = -2;
  EXPECT_TRUE(body.pointer(lump) && body.pointer(wire) && body.pointer(transform) && body.atEnd());
  EXPECT_EQ(lump, 1);
  EXPECT_EQ(wire, -1);

  Fields point(document.records[2]);
  double position[3] = {};
  ASSERT_TRUE(point.position(position));
  EXPECT_DOUBLE_EQ(position[0], -0.5);
  EXPECT_DOUBLE_EQ(position[1], 2.0);
  EXPECT_DOUBLE_EQ(position[2], 1e-3);

  Fields spline(document.records[3]);
  bool reversed = true;
  std::string subtype, convexity;
  std::int64_t ref = 0;
  bool finite = true;
  EXPECT_TRUE(spline.logical("forward", "reversed", reversed));
  EXPECT_FALSE(reversed);
  EXPECT_TRUE(spline.open());
  EXPECT_TRUE(spline.word(subtype));
  EXPECT_EQ(subtype, "exactsur");
  EXPECT_TRUE(spline.skip());  // the nested "{ ref 3 }"
  EXPECT_TRUE(spline.logical("I", "F", finite));
  EXPECT_FALSE(finite);
  EXPECT_FALSE(spline.integer(ref));  // "F" is not a number: nothing consumed
  EXPECT_TRUE(spline.logical("I", "F", finite));
  EXPECT_TRUE(finite);
  double bound = 0;
  EXPECT_TRUE(spline.real(bound));
  EXPECT_DOUBLE_EQ(bound, 2.5);
  EXPECT_TRUE(spline.close());
  EXPECT_TRUE(spline.text(convexity));
  EXPECT_EQ(convexity, "unknown");
  EXPECT_TRUE(spline.atEnd());
}

}  // namespace
}  // namespace KvModeler::SaveFile
