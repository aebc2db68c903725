// Runs the real reportlens program and checks what it writes to standard
// error after the date-time prefix, and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report_wire.h"
#include "testkit/program_run.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"

namespace {

using report_wire::Param;

// The path comes from a macro that the build must define.
const std::string kProgram = REPORTLENS_PROGRAM;

// "YYYY/MM/DD HH:MM:SS ", with 9 standing for any digit.
constexpr std::string_view kPrefixShape = "9999/99/99 99:99:99 ";

// The length check comes first because the loop indexes the text by the shape's 20 positions. Text
// after the prefix is not looked at.
bool StartsWithDateTimePrefix(std::string_view text) {
  if (text.size() < kPrefixShape.size()) return false;
  for (std::size_t i = 0; i < kPrefixShape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // A 9 in the shape accepts any digit; any other character must match exactly, such as the
    // slash at index 4 or the space at index 19.
    if (kPrefixShape[i] == '9' ? !digit : text[i] != kPrefixShape[i]) return false;
  }
  return true;
}

struct Output {
  int status;
  std::string text;  // standard error without the prefix
};

// Runs the program and checks what holds for every run here: a normal exit, nothing on standard
// output and a date-time prefix on standard error. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value; a failed one is recorded and the caller still gets its
// Output.
Output RunReportlens(const std::vector<std::string>& argv) {
  testkit::ProgramRun run = testkit::RunProgram(kProgram, argv);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.out, "") << "reportlens writes only to standard error";
  EXPECT_TRUE(StartsWithDateTimePrefix(run.err)) << run.err;
  // substr throws when its start lies beyond the end, so output shorter than the prefix is cut at
  // its own size and gives an empty text.
  return {run.exit_status, run.err.substr(std::min(run.err.size(), kPrefixShape.size()))};
}

// Gives each test its own temporary folder. Write uses one file name, so a second call in the same
// test replaces the first file; the loops below therefore run the program before writing again.
class ReportlensProgram : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) { return dir_.WriteFile("report.raw", bytes).string(); }
  testkit::TempDir dir_;
};

TEST_F(ReportlensProgram, EmptyFileIsAnEmptyMessage) {
  Output output = RunReportlens({kProgram, Write("")});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.text, "{}\n");
}

TEST_F(ReportlensProgram, PrintsParametersInKeyOrderWhateverTheirOrderInTheFile) {
  // Byte order puts "Mid" (0x4D) before "a" (0x61), and "zeta" last although it is first in the
  // file. The values of "a" keep their file order, as only keys are sorted.
  const std::string path =
      Write(Param("zeta", {}) + Param("a", {"x", "y"}) + Param("Mid", {"say \"hi\"\n"}));

  Output output = RunReportlens({kProgram, path});

  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.text,
            "{\n"
            "  \"params\": {\n"
            "    \"Mid\": {\n"
            "      \"value\": [\n"
            "        \"say \\\"hi\\\"\\n\"\n"
            "      ]\n"
            "    },\n"
            "    \"a\": {\n"
            "      \"value\": [\n"
            "        \"x\",\n"
            "        \"y\"\n"
            "      ]\n"
            "    },\n"
            "    \"zeta\": {}\n"
            "  }\n"
            "}\n");
}

TEST_F(ReportlensProgram, IgnoresArgumentsAfterThePath) {
  const std::string path = Write(Param("a", {"x"}));
  Output alone = RunReportlens({kProgram, path});
  // The last argument names a file that does not exist, so an attempt to open it would change the
  // status or the text.
  Output with_extra = RunReportlens({kProgram, path, "--unused", "/no/such/file"});
  EXPECT_EQ(with_extra.status, 0);
  EXPECT_EQ(with_extra.text, alone.text);
}

TEST_F(ReportlensProgram, UndecodableFilesGiveOneParseMessageAndStatusOne) {
  const std::string valid = Param("a", {"x"}) + Param("b", {"y"});
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"invalid UTF-8 value", Param("a", {"x\xFFy"})},
      {"truncated in the middle of a field", valid.substr(0, valid.size() / 2 + 1)},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.bytes);
    Output output = RunReportlens({kProgram, path});
    EXPECT_EQ(output.status, 1) << c.name;
    const std::string message = "Failed to parse the report raw data file " + path + ": ";
    EXPECT_EQ(output.text.rfind(message, 0), 0u) << c.name << ": " << output.text;
    // The extra 1 stands for the closing newline, so at least one character of reason must follow
    // the prefix.
    EXPECT_GT(output.text.size(), message.size() + 1) << c.name << ": the reason is missing";
    // The first newline must also be the last character, which rules out a second line.
    EXPECT_EQ(output.text.find('\n'), output.text.size() - 1) << c.name << ": more than one line";
    // The run time's default log handler writes lines marked "libprotobuf"; finding one would mean
    // that a message got past the handler installed during decoding.
    EXPECT_EQ(output.text.find("libprotobuf"), std::string::npos) << c.name;
  }
}

TEST_F(ReportlensProgram, UnreadablePathsGiveTheReadMessageWithTheSystemReason) {
  const std::string missing = (dir_.path() / "missing.raw").string();
  const std::string folder = dir_.path().string();
  const std::pair<std::string, std::string> cases[] = {
      {missing, "No such file or directory"},
      {folder, "Is a directory"},
  };
  for (const auto& [path, reason] : cases) {
    Output output = RunReportlens({kProgram, path});
    EXPECT_EQ(output.status, 1) << path;
    EXPECT_EQ(output.text, "Failed to read the report raw data file " + path + ": " + reason + "\n");
  }
}

// Each of these would hold a reader that opens and reads before it looks.
TEST_F(ReportlensProgram, WhatIsNoRegularFileIsRefusedAtOnceByWhatItIs) {
  // The refusal text comes from the helper's entry, so each kind of special file is checked
  // against its own wording.
  const testkit::SpecialFiles special(dir_.path(), "report");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    Output output = RunReportlens({kProgram, entry.path.string()});
    EXPECT_EQ(output.status, 1) << entry.name;
    EXPECT_EQ(output.text,
              "Failed to read the report raw data file " + entry.path.string() + ": " + entry.refusal + "\n");
  }
}

TEST(ReportlensUsage, WithoutArgumentPrintsTheTwoLineUsageUnderOnePrefix) {
  // The name passed as argv[0] differs from the path that is run, which shows that the usage line
  // repeats argv[0]. Only one prefix is cut off, so a second one before "Usage:" would fail the
  // comparison.
  Output output = RunReportlens({"reportlens-as-invoked"});
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.text,
            "The report raw data file is not provided.\nUsage: reportlens-as-invoked [inputfile]\n");
}

}  // namespace
