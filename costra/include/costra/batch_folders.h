// Processing job files without a user: the watched folders of the
// configuration (PROCESS/PENDING, WORK and COMPLETE under its own folder),
// their monitor, and the processing of one job package (".ZQP") or batch
// description (".XML") with its log file. UI thread only; the monitor's
// reports reach OnBatchFileFound on the UI thread.
#pragma once

#include <chrono>
#include <filesystem>

namespace Norvane::Estimating {
class SpoolMonitorEvt;
}

namespace costra {

class KqtDuctFrame;

// How often the monitor looks at the folder when nobody says otherwise.
inline constexpr std::chrono::milliseconds kBatchPollInterval{1000};

// 1 started, 0 not (also 0 when a monitor already runs, or the folders
// cannot be made).
int StartBatchMonitor(KqtDuctFrame& frame, std::chrono::milliseconds poll = kBatchPollInterval);
// Stops the monitor (no report arrives afterwards) and removes it and its
// processing message window; nothing when none runs.
void DeleteBatchMonitor(KqtDuctFrame& frame);
// The monitor's callback for one file in PENDING: moved to WORK, processed,
// and moved with its log to COMPLETE, replacing files of those names there.
// A file that cannot be moved to WORK stays where it is. 0.
int OnBatchFileFound(KqtDuctFrame& frame, Norvane::Estimating::SpoolMonitorEvt& event);
// Processes one file, collecting every message into `log_file` (removed
// again when nothing was written). Job and output files a file names must
// lie in the configuration's job folder. 1 when processed, else 0.
int ProcessBatchFile(KqtDuctFrame& frame, const std::filesystem::path& batch_file,
                     const std::filesystem::path& log_file);

}  // namespace costra
