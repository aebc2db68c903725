#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "estimating/ui_backend.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace {

namespace E = Norvane::Estimating;
using Norvane::Win::UniqueFd;

enum class RecordPath { kRegularFile, kPipeWithAReader, kPipeWithoutAReader };

struct RecordCase {
  const char* name;
  RecordPath path;
};

void PrintTo(const RecordCase& row, std::ostream* out) { *out << row.name; }

class DialogRecords : public ::testing::TestWithParam<RecordCase> {};

// A message box of the headless back end records itself (and its being
// unscripted) to NORVANE_DIALOG_RECORD; only a regular file takes the lines,
// and a pipe there, read or not, neither stalls the program nor gets them.
TEST_P(DialogRecords, GoOnlyToARegularFileAndNeverWait) {
  const testkit::TempDir dir;
  const std::filesystem::path record = dir.path() / "dialogs.jsonl";
  if (GetParam().path != RecordPath::kRegularFile) {
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  }
  UniqueFd reader;
  if (GetParam().path == RecordPath::kPipeWithAReader) {
    reader.Reset(::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
  }
  const testkit::ScopedEnv env("NORVANE_DIALOG_RECORD", record.string());
  const std::unique_ptr<E::UiBackend> backend = E::makeHeadlessBackend(E::UiScript{});

  EXPECT_EQ(backend->messageBox(nullptr, L"Saved", L"Costra", E::kMbOk), E::kIdOk);

  if (GetParam().path == RecordPath::kRegularFile) {
    const std::string lines = testkit::ReadFile(record);
    EXPECT_NE(lines.find(R"("failure":"unscripted message box Costra: Saved")"), std::string::npos) << lines;
    EXPECT_NE(lines.find(R"("dialog":"message")"), std::string::npos) << lines;
    return;
  }
  struct stat status {};
  ASSERT_EQ(::lstat(record.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  if (reader) {
    // Nothing to read: no writer yet (EAGAIN) or one that came and went (0).
    char byte = 0;
    EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the pipe got a record";
  }
}

INSTANTIATE_TEST_SUITE_P(UiRecord, DialogRecords,
                         ::testing::Values(RecordCase{"RegularFile", RecordPath::kRegularFile},
                                           RecordCase{"PipeWithAReader", RecordPath::kPipeWithAReader},
                                           RecordCase{"PipeWithoutAReader", RecordPath::kPipeWithoutAReader}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
