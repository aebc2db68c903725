// SpoolFileMonitor: watches one folder for files matching a list of masks
// ("*.ZQP; *.XML", matched as matchesFileMasks of estimating/file_scan.h does)
// on a thread of its own and hands each file that is complete to the UI
// thread. It only detects; what becomes of a file is the callback's business.
//
// A file counts as complete when the writer closed it (or moved it in) as
// the system reports (inotify), or, where no such report comes, when its
// size and modification time stayed the same over two polls. A file the
// system reports as being written is left alone until it is closed. A file
// reported once is reported again only after its size or time changed, so a
// file the callback could not take away is not reported at every poll.
//
// Threads: construct, set callbacks, go(), stop() and destroy on the UI
// thread. Reports and ticks reach the callbacks through
// UiBackend::postTask, so callbacks run on the UI thread; none runs after
// stop() has returned. While the monitor runs it holds the UI loop open
// (UiBackend::holdOpen), so a run without a user waits for files.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Norvane::Estimating {

class UiBackend;

// The record of one file found.
class SpoolMonitorEvt {
 public:
  explicit SpoolMonitorEvt(std::filesystem::path file) : file_(std::move(file)) {}
  // The file's full path.
  const std::filesystem::path& filename() const { return file_; }

 private:
  std::filesystem::path file_;
};

class SpoolFileMonitor {
 public:
  using FileFound = std::function<int(SpoolMonitorEvt&)>;
  using Tick = std::function<void()>;
  // Files looked at per poll; any beyond wait for a later poll.
  static constexpr std::size_t kMaxFilesPerPoll = 1024;

  // `value` is passed through unchanged from the caller (the core's monitor
  // value); `poll` is how often the folder is looked at and a tick is sent.
  SpoolFileMonitor(UiBackend& ui, std::filesystem::path folder, std::wstring masks, int value,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(1000));
  ~SpoolFileMonitor();
  SpoolFileMonitor(const SpoolFileMonitor&) = delete;
  SpoolFileMonitor& operator=(const SpoolFileMonitor&) = delete;

  void setOnFileFound(FileFound callback);
  void setOnTick(Tick callback);
  void removeOnTick();
  // wThread::Go: starts the thread; false when it already runs or the
  // thread could not start.
  bool go();
  // Stops the thread and waits for it; callbacks queued but not yet run are
  // dropped. Does nothing when not running.
  void stop();
  bool running() const { return thread_.joinable(); }
  const std::filesystem::path& folder() const { return folder_; }
  int value() const { return value_; }

 private:
  struct Callbacks;
  class Watcher;

  UiBackend& ui_;
  std::filesystem::path folder_;
  std::wstring masks_;
  int value_;
  std::chrono::milliseconds poll_;
  // Read and written on the UI thread only; the posted tasks share it.
  std::shared_ptr<Callbacks> callbacks_;
  std::unique_ptr<Watcher> watcher_;
  std::thread thread_;
};

}  // namespace Norvane::Estimating
