// What a save of a whole drawing tells the event reactors: the start
// before a byte is written, then either the end once the file is in place
// or the abort once a failure has been cleaned up; nothing for a save
// refused for its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_rx_event_reactor.h"
#include "support/kv_db_test_support.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::utf8;

// Writes down the save events of one drawing as "name(file)", with
// whether the target existed and what it held when each came.
class SaveRecorder : public KvRxEventReactor {
 public:
  SaveRecorder(const KvDbDatabase* database, std::filesystem::path target)
      : database_(database), target_(std::move(target)) {
    kvrxEvent()->addReactor(this);
  }
  ~SaveRecorder() override { kvrxEvent()->removeReactor(this); }

  void beginSave(KvDbDatabase* database, const KvChar* intendedName) override {
    log(database, "beginSave(" + utf8(intendedName) + ")");
  }
  void saveComplete(KvDbDatabase* database, const KvChar* actualName) override {
    log(database, "saveComplete(" + utf8(actualName) + ")");
  }
  void abortSave(KvDbDatabase* database) override { log(database, "abortSave"); }

  std::vector<std::string> events;
  // The target's bytes when each event came ("<none>" when it was missing).
  std::vector<std::string> targetAtEvent;

 private:
  void log(const KvDbDatabase* database, std::string event) {
    if (database != database_) return;
    events.push_back(std::move(event));
    std::error_code error;
    targetAtEvent.push_back(std::filesystem::exists(target_, error) ? testkit::ReadFile(target_) : "<none>");
  }

  const KvDbDatabase* database_;
  std::filesystem::path target_;
};

TEST(SaveEvents, ASaveStartsBeforeTheFileIsWrittenAndEndsWithTheFileInPlace) {
  testkit::TempDir folder;
  const std::filesystem::path target = folder.path() / "plan.dxf";
  KvDbDatabase database;
  SaveRecorder recorder(&database, target);
  const KvString name = kvStringFromUtf8(target.string());
  ASSERT_EQ(database.saveAs(name.text(), false), Kv::eOk) << utf8(database.lastFileMessage());
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"beginSave(" + target.string() + ")", "saveComplete(" + target.string() + ")"}));
  ASSERT_EQ(recorder.targetAtEvent.size(), 2u);
  EXPECT_EQ(recorder.targetAtEvent[0], "<none>") << "nothing is written before the start is told";
  EXPECT_EQ(recorder.targetAtEvent[1], testkit::ReadFile(target)) << "the end comes with the whole file in place";
}

struct FailedSave {
  const char* name;
  // The folder the drawing is saved into, given the test's own folder.
  std::filesystem::path (*folder)(const std::filesystem::path& own);
  bool injectFault;
  Kv::ErrorStatus status;
};

void PrintTo(const FailedSave& row, std::ostream* out) { *out << row.name; }

class FailedSaves : public ::testing::TestWithParam<FailedSave> {};

INSTANTIATE_TEST_SUITE_P(
    SaveEvents, FailedSaves,
    ::testing::Values(
        // Not even the superuser may create files there.
        FailedSave{.name = "AFolderThatCannotBeWritten",
                   .folder = [](const std::filesystem::path&) { return std::filesystem::path("/proc"); },
                   .injectFault = false,
                   .status = Kv::eFileAccessErr},
        FailedSave{.name = "AMissingFolder",
                   .folder = [](const std::filesystem::path& own) { return own / "missing"; },
                   .injectFault = false,
                   .status = Kv::eFileAccessErr},
        FailedSave{.name = "AWriteThatFailsHalfWay",
                   .folder = [](const std::filesystem::path& own) { return own; },
                   .injectFault = true,
                   .status = Kv::eFileWriteError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FailedSaves, StartAndAbortAndNeverEnd) {
  testkit::TempDir own;
  const std::filesystem::path target = GetParam().folder(own.path()) / "plan.dxf";
  KvDbDatabase database;
  SaveRecorder recorder(&database, target);
  if (GetParam().injectFault) KvDbFaults::failNextSave(Kv::eFileWriteError);
  const KvString name = kvStringFromUtf8(target.string());
  EXPECT_EQ(database.saveAs(name.text(), false), GetParam().status);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"beginSave(" + target.string() + ")", "abortSave"}));
  EXPECT_EQ(recorder.targetAtEvent.back(), "<none>") << "nothing is left where the drawing was to go";
  EXPECT_FALSE(database.lastFileMessage().isEmpty());
  EXPECT_TRUE(database.filename().isEmpty()) << "a failed save does not rename the drawing";
}

TEST(SaveEvents, ASaveRefusedForItsArgumentsTellsNoOne) {
  testkit::TempDir folder;
  const std::filesystem::path target = folder.path() / "plan.dxf";
  KvDbDatabase database;
  SaveRecorder recorder(&database, target);
  const KvString name = kvStringFromUtf8(target.string());
  EXPECT_EQ(database.saveAs(name.text(), false, static_cast<KvDb::KvDbDwgVersion>(30)), Kv::eInvalidDwgVersion);
  EXPECT_EQ(database.saveAs(u"", false), Kv::eInvalidInput);
  EXPECT_TRUE(recorder.events.empty());
}

TEST(SaveEvents, TheAbortOfASaveOverAnEarlierFileComesWithThatFileUnchanged) {
  testkit::TempDir folder;
  const std::filesystem::path target = folder.path() / "plan.dxf";
  KvDbDatabase database;
  const KvString name = kvStringFromUtf8(target.string());
  ASSERT_EQ(database.saveAs(name.text(), false), Kv::eOk);
  const std::string earlier = testkit::ReadFile(target);
  SaveRecorder recorder(&database, target);
  KvDbFaults::failNextSave(Kv::eFileWriteError);
  EXPECT_EQ(database.saveAs(name.text(), false), Kv::eFileWriteError);
  ASSERT_EQ(recorder.events, (std::vector<std::string>{"beginSave(" + target.string() + ")", "abortSave"}));
  EXPECT_EQ(recorder.targetAtEvent[1], earlier) << "the abort comes after the clean-up";
}

}  // namespace
