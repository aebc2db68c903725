/*
 * Watches a folder on a thread of its own and reports files that match the masks once they look
 * complete. The thread sleeps in poll until inotify has events, a scan is due or stop wakes it;
 * events give quick reports and the regular scans catch what they miss. Both paths share the
 * record of versions already reported, which keeps one version from being reported twice. Results
 * reach the callbacks as tasks posted to the UI back end, and these do nothing once stop has
 * cleared the run's alive flag.
 */
#include "estimating/spool_file_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "estimating/file_scan.h"
#include "estimating/ui_backend.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What tells one version of a file from another.
struct FileState {
  // Versions with equal size and modification time count as the same, whatever their contents.
  std::uintmax_t size = 0;
  fs::file_time_type time{};
  friend bool operator==(const FileState&, const FileState&) = default;
};

constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

// Shared by the monitor and the tasks it posts, so a late task can still read it after the monitor
// is gone. Nothing here is locked: the setters, stop and the posted tasks must run on one thread.
struct SpoolFileMonitor::Callbacks {
  bool alive = true;
  FileFound on_found;
  Tick on_tick;
};

// Everything the monitor's thread touches, besides the back end's postTask.
class SpoolFileMonitor::Watcher {
 public:
  Watcher(UiBackend& ui, fs::path folder, std::wstring masks, std::chrono::milliseconds poll,
          std::shared_ptr<Callbacks> callbacks)
      : ui_(ui),
        folder_(std::move(folder)),
        masks_(std::move(masks)),
        poll_(poll),
        callbacks_(std::move(callbacks)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        notify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    // Without inotify (or a watch) polling alone decides.
    if (notify_.get() >= 0) watching_ = ::inotify_add_watch(notify_.get(), folder_.c_str(), kWatchedEvents) >= 0;
  }

  // Without the wake descriptor stop could not end the thread, so go refuses to start; a missing
  // inotify is no obstacle.
  bool ready() const { return wake_.get() >= 0; }

  // The counter is never read back, so the descriptor stays readable and a request made during a
  // scan is seen at the next poll.
  void requestStop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  }

  void run() {
    // The first scan is due at once but only records what it finds: with a poll of 1000 ms, a file
    // already in the folder is reported by the second scan, about a second later.
    auto next_poll = std::chrono::steady_clock::now();
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_poll - now);
      // poll skips a negative descriptor, so without a watch only the wake descriptor and the
      // timeout count.
      pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {watching_ ? notify_.get() : -1, POLLIN, 0}};
      // An overdue scan gives 0, since a negative timeout would make poll wait without end.
      const int timeout = wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
      if (::poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN) != 0) return;
      if (watching_) readNotifications();
      if (std::chrono::steady_clock::now() >= next_poll) {
        scan();
        postTick();
        next_poll = std::chrono::steady_clock::now() + poll_;
      }
    }
  }

 private:
  void readNotifications() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t got = ::read(notify_.get(), buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Records vary in length: a 16-byte header with a len of 16 moves on 32 bytes. Stepping
        // before the checks lets each continue below go on to the next record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // A lost close event would leave its name in writing_, and scan would go on holding that
        // file back.
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          // Events were lost: polling alone decides until the writers report again.
          writing_.clear();
          continue;
        }
        // An event without a name concerns the watched folder itself.
        if (event->len == 0) continue;
        const std::string name(event->name);
        if (!matchesFileMasks(Text::Utf8ToWideLossy(name), masks_)) continue;
        noteEvent(name, event->mask);
      }
    }
  }

  // Creation and changes mark a file as being written; closing it after writing or moving it in
  // ends that and reports it without waiting for a scan.
  void noteEvent(const std::string& name, std::uint32_t mask) {
    if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
      forget(name);
    } else if ((mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
      writing_.erase(name);
      reportWhenNew(name);
    } else if ((mask & (IN_CREATE | IN_MODIFY)) != 0) {
      writing_.insert(name);
    }
  }

  void forget(const std::string& name) {
    writing_.erase(name);
    seen_.erase(name);
    reported_.erase(name);
  }

  std::optional<FileState> stateOf(const std::string& name) const {
    const fs::path path = folder_ / name;
    std::error_code error;
    // symlink_status does not follow links, so links, folders and pipes are passed over, as is a
    // file that has vanished since it was named.
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
    FileState state;
    state.size = fs::file_size(path, error);
    if (error) return std::nullopt;
    state.time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return state;
  }

  void reportWhenNew(const std::string& name) {
    const std::optional<FileState> state = stateOf(name);
    if (!state) return;
    seen_[name] = *state;
    const auto reported = reported_.find(name);
    // A file opened for writing and closed unchanged is not reported again.
    if (reported != reported_.end() && reported->second == *state) return;
    reported_[name] = *state;
    postFound(folder_ / name);
  }

  // The safety net: a file unchanged since the last poll that the system
  // does not report as being written is complete.
  void scan() {
    std::error_code error;
    fs::directory_iterator entries(folder_, error);
    if (error) return;
    // Kept apart from seen_, so each file is compared with its earlier state before that is
    // replaced.
    std::map<std::string, FileState> now;
    std::size_t looked_at = 0;
    for (const fs::directory_entry& entry : entries) {
      if (looked_at == SpoolFileMonitor::kMaxFilesPerPoll) break;
      const std::string name = entry.path().filename().string();
      if (!matchesFileMasks(Text::Utf8ToWideLossy(name), masks_)) continue;
      ++looked_at;
      const std::optional<FileState> state = stateOf(name);
      if (!state) continue;
      now[name] = *state;
      const auto before = seen_.find(name);
      // Sizes of 100, 250 and 250 bytes at three scans report the file at the third, provided its
      // time also held still and no writer is known.
      if (before == seen_.end() || !(before->second == *state) || writing_.contains(name)) continue;
      const auto reported = reported_.find(name);
      if (reported != reported_.end() && reported->second == *state) continue;
      reported_[name] = *state;
      postFound(folder_ / name);
    }
    // Files gone are forgotten; a file of that name later is a new one.
    // Files beyond this poll's bound keep what was known of them.
    if (looked_at < SpoolFileMonitor::kMaxFilesPerPoll) {
      std::erase_if(reported_, [&](const auto& entry) { return !now.contains(entry.first); });
      seen_ = std::move(now);
    } else {
      // Also taken when exactly kMaxFilesPerPoll files match, as the loop cannot tell whether more
      // would follow.
      for (auto& [name, state] : now) seen_[name] = state;
    }
  }

  void postFound(fs::path file) {
    ui_.postTask([callbacks = callbacks_, file = std::move(file)] {
      if (!callbacks->alive || !callbacks->on_found) return;
      SpoolMonitorEvt event(file);
      callbacks->on_found(event);
    });
  }

  void postTick() {
    ui_.postTask([callbacks = callbacks_] {
      if (callbacks->alive && callbacks->on_tick) callbacks->on_tick();
    });
  }

  UiBackend& ui_;
  fs::path folder_;
  std::wstring masks_;
  std::chrono::milliseconds poll_;
  std::shared_ptr<Callbacks> callbacks_;
  Fd wake_;
  Fd notify_;
  bool watching_ = false;
  std::set<std::string> writing_;              // being written, as the system reports
  std::map<std::string, FileState> seen_;      // at the last poll
  std::map<std::string, FileState> reported_;  // the version last reported
};

SpoolFileMonitor::SpoolFileMonitor(UiBackend& ui, fs::path folder, std::wstring masks, int value,
                                   std::chrono::milliseconds poll)
    : ui_(ui),
      folder_(std::move(folder)),
      masks_(std::move(masks)),
      value_(value),
      poll_(poll),
      callbacks_(std::make_shared<Callbacks>()) {}

SpoolFileMonitor::~SpoolFileMonitor() { stop(); }

void SpoolFileMonitor::setOnFileFound(FileFound callback) { callbacks_->on_found = std::move(callback); }
void SpoolFileMonitor::setOnTick(Tick callback) { callbacks_->on_tick = std::move(callback); }
void SpoolFileMonitor::removeOnTick() { callbacks_->on_tick = nullptr; }

// Returns false when already running or when the wake descriptor or the thread cannot be made;
// holdOpen is reached only on success, so it pairs with the releaseOpen in stop.
bool SpoolFileMonitor::go() {
  if (running()) return false;
  // A fresh token per run: tasks left from an earlier run stay dead.
  callbacks_ = std::make_shared<Callbacks>(Callbacks{true, callbacks_->on_found, callbacks_->on_tick});
  auto watcher = std::make_unique<Watcher>(ui_, folder_, masks_, poll_, callbacks_);
  if (!watcher->ready()) return false;
  // Moving the unique_ptr later leaves the Watcher where it is, so the thread's pointer stays
  // good.
  Watcher* runner = watcher.get();
  try {
    thread_ = std::thread([runner] { runner->run(); });
  } catch (const std::system_error&) {
    return false;
  }
  watcher_ = std::move(watcher);
  ui_.holdOpen();
  return true;
}

void SpoolFileMonitor::stop() {
  if (!running()) return;
  // Tasks already queued see this and do nothing.
  callbacks_->alive = false;
  watcher_->requestStop();
  // The watcher may be destroyed only after the join, which waits for a scan in progress, because
  // the thread uses it until run returns.
  thread_.join();
  watcher_.reset();
  ui_.releaseOpen();
}

}  // namespace Norvane::Estimating
