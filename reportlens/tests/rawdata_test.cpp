/*
 * Writes small files into a temporary folder, runs Parse on them and checks either the decoded
 * message or the exact error text. Failures to read and failures to decode carry different
 * prefixes, so the text also shows which stage of Parse refused the file. The bytes come from
 * report_wire instead of a serializer, which allows unknown fields, bad UTF-8 and cut-off entries.
 */
#include "rawdata/rawdata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report_wire.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"

namespace {

using report_wire::Param;
using reportlens::rawdata::Parse;

TEST(RawDataParse, DecodesEveryParameterAndKeepsFieldsOutsideTheSchema) {
  testkit::TempDir dir;
  // Field 7 is not in the schema; it must not make the file unreadable.
  const std::string unknown = report_wire::Field(7, "extra");
  auto path = dir.WriteFile("r.raw", Param("b", {"1"}) + unknown + Param("a", {"x", "y"}));

  auto result = Parse(path.string());

  // The text after << is evaluated only when the assertion fails, so the empty optional is not
  // dereferenced on success.
  ASSERT_FALSE(result.error) << result.error->text();
  ASSERT_EQ(result.data.params().size(), 2u);
  EXPECT_EQ(result.data.params().at("a").value_size(), 2);
  EXPECT_EQ(result.data.params().at("a").value(1), "y");
  EXPECT_EQ(result.data.params().at("b").value(0), "1");
  // The one unknown field is the "extra" payload of field 7, kept beside the decoded map.
  EXPECT_EQ(result.data.GetReflection()->GetUnknownFields(result.data).field_count(), 1);
}

TEST(RawDataParse, WrapsReadFailuresWithThePathAndTheSystemReason) {
  testkit::TempDir dir;
  const std::string missing = (dir.path() / "missing.raw").string();
  const std::string folder = dir.path().string();
  auto unreadable = dir.WriteFile("locked.raw", "");
  ::chmod(unreadable.c_str(), 0);
  const bool root = ::geteuid() == 0;  // root reads whatever the mode says

  struct Case {
    std::string path;
    std::string reason;
  };
  // The two fail at different steps: the missing file at open, the folder only at read, since a
  // folder can be opened read-only and Parse lets it through its file type check.
  std::vector<Case> cases{{missing, "No such file or directory"}, {folder, "Is a directory"}};
  if (!root) cases.push_back({unreadable.string(), "Permission denied"});

  for (const auto& c : cases) {
    auto result = Parse(c.path);
    ASSERT_TRUE(result.error) << c.path;
    EXPECT_EQ(result.error->text(), "Failed to read the report raw data file " + c.path + ": " + c.reason);
  }
}

TEST(RawDataParse, RefusesAtOnceWhatIsNoRegularFile) {
  testkit::TempDir dir;
  const testkit::SpecialFiles special(dir.path(), "report");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    auto result = Parse(entry.path.string());
    ASSERT_TRUE(result.error) << entry.name;
    EXPECT_EQ(result.error->text(),
              "Failed to read the report raw data file " + entry.path.string() + ": " + entry.refusal);
  }
}

TEST(RawDataParse, RefusesFilesAboveTheSizeLimitBeforeDecoding) {
  testkit::TempDir dir;
  auto path = dir.WriteFile("huge.raw", "");
  // One byte over the limit is the smallest size refused: 67108864 bytes pass the check, the next
  // byte does not. The content is all zeros, which would not decode either, so the "Failed to
  // read" prefix proves that the size was checked first.
  std::filesystem::resize_file(path, reportlens::rawdata::kMaxFileBytes + 1);  // sparse: cheap to make

  auto result = Parse(path.string());

  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->text(),
            "Failed to read the report raw data file " + path.string() + ": the file is larger than 64 MiB");
}

TEST(RawDataParse, ReportsTheDecodersReasonAndLeavesNoPartialData) {
  testkit::TempDir dir;
  // Each entry takes 10 bytes. Cutting 2 from the 20 leaves the second entry announcing 8 bytes
  // with 6 present, after the first was complete; Parse must clear what was already decoded.
  const std::string valid = Param("a", {"x"}) + Param("b", {"y"});
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason_part;
  };
  // The UTF-8 reasons come from the decoder's captured log messages. The last two cases expect the
  // fallback text that Decode uses when nothing was logged. The byte 0x0F is field 1 with wire
  // type 7.
  const Case cases[] = {
      {"invalid UTF-8 value", Param("a", {"ok"}) + Param("b", {"\xC0\xAF"}), "invalid UTF-8"},
      {"invalid UTF-8 key", Param("\xFF", {"v"}), "invalid UTF-8"},
      {"truncated in a field", valid.substr(0, valid.size() - 2), "truncated or malformed"},
      {"wire type 7 does not exist", std::string("\x0F", 1), "truncated or malformed"},
  };
  for (const auto& c : cases) {
    auto path = dir.WriteFile("bad.raw", c.bytes);
    auto result = Parse(path.string());
    ASSERT_TRUE(result.error) << c.name;
    const std::string prefix = "Failed to parse the report raw data file " + path.string() + ": ";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(result.error->text().rfind(prefix, 0), 0u) << c.name << ": " << result.error->text();
    EXPECT_NE(result.error->text().find(c.reason_part), std::string::npos) << c.name;
    EXPECT_TRUE(result.data.params().empty()) << c.name;
  }
}

}  // namespace
