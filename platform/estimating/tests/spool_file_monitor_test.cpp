#include "estimating/spool_file_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "estimating/ui_backend.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPoll = 40ms;

// A back end whose loop is the test: tasks other threads post wait in a
// queue until the test (the UI thread here) runs them.
class TaskQueueBackend final : public UiBackend {
 public:
  const char* name() const override { return "tasks"; }
  void changed(Window&, WindowChange) override {}
  int messageBox(Window*, const std::wstring&, const std::wstring&, unsigned) override { return kIdOk; }
  DialogAnswer runDialog(Window*, const DialogRequest&) override { return {}; }
  void post(Window&, Event) override {}
  void postTask(std::function<void()> task) override {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  int run(MDIAppFrame&) override { return 0; }
  void quit(int) override {}
  bool initialiseOpenGl() override { return true; }
  void setWaitCursor(bool) override {}

  // Runs what was posted for `duration`, as a loop would.
  void runFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, end, [&] { return !tasks_.empty(); })) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  // Runs what was posted until `done` holds or `limit` passes.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      runFor(10ms);
    }
    return true;
  }
  std::size_t queued() {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;  // guards tasks_
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

class SpoolFileMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path() / "PENDING";
    fs::create_directories(folder_);
  }

  std::unique_ptr<SpoolFileMonitor> started() {
    auto monitor = std::make_unique<SpoolFileMonitor>(ui_, folder_, L"*.ZQP; *.XML", 1234, kPoll);
    monitor->setOnFileFound([this](SpoolMonitorEvt& event) {
      found_.push_back(event.filename());
      return 0;
    });
    monitor->setOnTick([this] { ++ticks_; });
    EXPECT_TRUE(monitor->go());
    return monitor;
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  std::size_t reportsOf(const std::string& name) const {
    return static_cast<std::size_t>(std::count(found_.begin(), found_.end(), folder_ / name));
  }

  testkit::TempDir temp_;
  fs::path folder_;
  TaskQueueBackend ui_;
  std::vector<fs::path> found_;
  int ticks_ = 0;
};

TEST_F(SpoolFileMonitorTest, ReportsAFileDroppedWhileRunningOnceUntilItChanges) {
  auto monitor = started();
  write("one.ZQP", "Export\r\njob.zqj\r\n");
  write("ignored.txt", "x");
  ASSERT_TRUE(ui_.runUntil([&] { return reportsOf("one.ZQP") == 1; }));
  // It stays where it is (the callback could not move it): no report at
  // every poll.
  ui_.runFor(kPoll * 6);
  EXPECT_EQ(reportsOf("one.ZQP"), 1u);
  EXPECT_EQ(found_.size(), 1u);
  EXPECT_GE(ticks_, 3);
  // Written again, it is a new version.
  std::this_thread::sleep_for(10ms);
  std::ofstream(folder_ / "one.ZQP", std::ios::app) << "more\n";
  ASSERT_TRUE(ui_.runUntil([&] { return reportsOf("one.ZQP") == 2; }));
}

TEST_F(SpoolFileMonitorTest, FilesPresentAtTheStartAreReportedOnceStable) {
  write("early.xml", "<Combine/>");
  auto monitor = started();
  ASSERT_TRUE(ui_.runUntil([&] { return reportsOf("early.xml") == 1; }));
  ui_.runFor(kPoll * 4);
  EXPECT_EQ(found_.size(), 1u);
}

TEST_F(SpoolFileMonitorTest, AWriterStillWritingIsLeftAloneUntilItCloses) {
  auto monitor = started();
  {
    std::ofstream writer(folder_ / "slow.zqp");
    writer << "Export\n" << std::flush;
    // Longer than several polls: a file growing in two steps is not
    // complete after the first.
    ui_.runFor(kPoll * 5);
    EXPECT_EQ(reportsOf("slow.zqp"), 0u);
    writer << "job.zqj\n" << std::flush;
    ui_.runFor(kPoll * 2);
    EXPECT_EQ(reportsOf("slow.zqp"), 0u);
  }
  ASSERT_TRUE(ui_.runUntil([&] { return reportsOf("slow.zqp") == 1; }));
  std::ifstream in(found_.front());
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(second, "job.zqj");
}

TEST_F(SpoolFileMonitorTest, NothingRunsAfterStopAndTheLoopIsHeldOnlyWhileRunning) {
  auto monitor = started();
  EXPECT_TRUE(ui_.heldOpen());
  write("late.zqp", "x\n");
  // Let reports and ticks pile up unrun, then stop.
  std::this_thread::sleep_for(kPoll * 4);
  ASSERT_GT(ui_.queued(), 0u);
  monitor->stop();
  EXPECT_FALSE(ui_.heldOpen());
  ui_.runFor(kPoll * 3);
  EXPECT_TRUE(found_.empty());
  EXPECT_EQ(ticks_, 0);
  monitor->stop();  // a second stop does nothing
  EXPECT_FALSE(ui_.heldOpen());
}

TEST_F(SpoolFileMonitorTest, TickHandlerCanBeRemovedWhileRunning) {
  auto monitor = started();
  ASSERT_TRUE(ui_.runUntil([&] { return ticks_ >= 2; }));
  monitor->removeOnTick();
  const int before = ticks_;
  ui_.runFor(kPoll * 4);
  EXPECT_EQ(ticks_, before);
}

TEST_F(SpoolFileMonitorTest, ManyFilesAtOnceAreAllReportedOnce) {
  auto monitor = started();
  for (int i = 0; i < 50; ++i) write("f" + std::to_string(i) + ".zqp", "x\n");
  ASSERT_TRUE(ui_.runUntil([&] { return found_.size() >= 50; }));
  ui_.runFor(kPoll * 4);
  EXPECT_EQ(found_.size(), 50u);
}

}  // namespace
}  // namespace Norvane::Estimating
