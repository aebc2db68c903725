#include "estimating/spool_file_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>

#include "estimating/ui_backend.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPoll = 40ms;
// How long a condition may take to come true before the test gives up: far
// beyond any poll, so a loaded machine only makes the test slower, never
// wrong.
constexpr auto kPatience = 20s;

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

  // Runs what is posted, as a loop would, until `done` holds; false when it
  // still does not after kPatience.
  bool runUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, end, [&] { return !tasks_.empty(); })) return done();
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran_;
    }
    return true;
  }
  // Runs what is queued now and returns: nothing waits for more.
  void runQueued() {
    for (;;) {
      std::function<void()> task;
      {
        const std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran_;
    }
  }
  // Waits, running nothing, until at least `count` tasks are queued; false
  // when they are not after kPatience.
  bool waitUntilQueued(std::size_t count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, kPatience, [&] { return tasks_.size() >= count; });
  }
  std::size_t queued() {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Tasks run so far; read on the test's thread only, as it runs them.
  std::size_t ran() const { return ran_; }

 private:
  std::mutex mutex_;  // guards tasks_
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
  std::size_t ran_ = 0;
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

  // Lets the monitor look at the folder at least `count` more times from
  // now. A tick is posted after each look, so once the tick of a look has
  // run, every report that look made has run too: "nothing more was
  // reported" then holds for those looks, however slowly the machine ran
  // them. Ticks already queued, and the one of a look under way, came from
  // looks begun earlier, so they do not count.
  [[nodiscard]] bool runPolls(int count) {
    ui_.runQueued();
    const int until = ticks_ + count + 1;
    return ui_.runUntil([&] { return ticks_ >= until; });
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
  ASSERT_TRUE(runPolls(4));
  EXPECT_EQ(reportsOf("one.ZQP"), 1u);
  EXPECT_EQ(found_.size(), 1u);
  // Written again, it is a new version (its size tells, whatever the clock).
  std::ofstream(folder_ / "one.ZQP", std::ios::app) << "more\n";
  ASSERT_TRUE(ui_.runUntil([&] { return reportsOf("one.ZQP") == 2; }));
}

TEST_F(SpoolFileMonitorTest, FilesPresentAtTheStartAreReportedOnceStable) {
  write("early.xml", "<Combine/>");
  auto monitor = started();
  ASSERT_TRUE(ui_.runUntil([&] { return reportsOf("early.xml") == 1; }));
  ASSERT_TRUE(runPolls(4));
  EXPECT_EQ(found_.size(), 1u);
}

TEST_F(SpoolFileMonitorTest, AWriterStillWritingIsLeftAloneUntilItCloses) {
  auto monitor = started();
  {
    std::ofstream writer(folder_ / "slow.zqp");
    writer << "Export\n" << std::flush;
    // Unchanged over several polls, yet still open: not complete.
    ASSERT_TRUE(runPolls(5));
    EXPECT_EQ(reportsOf("slow.zqp"), 0u);
    writer << "job.zqj\n" << std::flush;
    ASSERT_TRUE(runPolls(3));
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
  // Let the report and ticks pile up unrun. Of the tasks posted after the
  // drop, the second comes from a look that began after the drop, and each
  // look reads what the system reported before posting anything: by then
  // the report is queued.
  ASSERT_TRUE(ui_.waitUntilQueued(ui_.queued() + 2));
  monitor->stop();
  EXPECT_FALSE(ui_.heldOpen());
  // The thread is gone: what is queued is all there will ever be.
  const std::size_t left = ui_.queued();
  ui_.runQueued();
  EXPECT_EQ(ui_.ran(), left);
  EXPECT_TRUE(found_.empty());
  EXPECT_EQ(ticks_, 0);
  monitor->stop();  // a second stop does nothing
  EXPECT_FALSE(ui_.heldOpen());
}

TEST_F(SpoolFileMonitorTest, TickHandlerCanBeRemovedWhileRunning) {
  auto monitor = started();
  ASSERT_TRUE(runPolls(2));
  monitor->removeOnTick();
  const int before = ticks_;
  // The ticks still come (nothing else is posted into an empty folder); they
  // just reach no handler.
  const std::size_t until = ui_.ran() + 4;
  ASSERT_TRUE(ui_.runUntil([&] { return ui_.ran() >= until; }));
  EXPECT_EQ(ticks_, before);
}

TEST_F(SpoolFileMonitorTest, ManyFilesAtOnceAreAllReportedOnce) {
  auto monitor = started();
  for (int i = 0; i < 50; ++i) write("f" + std::to_string(i) + ".zqp", "x\n");
  ASSERT_TRUE(ui_.runUntil([&] { return found_.size() >= 50; }));
  ASSERT_TRUE(runPolls(4));
  EXPECT_EQ(found_.size(), 50u);
}

}  // namespace
}  // namespace Norvane::Estimating
