// Export processes (the configuration's batch tasks) run on the frame's job:
// the scripts before and after, the spool text file, the export templates'
// data files and the printing, with the lines they leave in the collected
// log and the timing report; and item scripts run on their own. UI thread
// only. Texts reach the log as arguments, never as formats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "estimating/job.h"

namespace costra {

namespace est = Norvane::Estimating;

class KqtDuctFrame;

// Backs the job up (automatic saving only); unless `quiet`, answers every
// question with yes and collects what would be shown, then runs the task and
// reports its time. 1 run, 0 when `task_index` names no task.
int RunExportProcess(KqtDuctFrame& frame, int task_index, bool quiet, const std::vector<const est::ItemStruct*>* selection);
// The run itself; `selection` (items of the job, found by identity; none:
// the whole job) limits the scripts, the templates of kinds 0 and 4 and the
// printing. 1 run, 0 when `task_index` names no task.
int RunProcessTask(KqtDuctFrame& frame, int task_index, const std::vector<const est::ItemStruct*>* selection, bool quiet);
// Nothing without `collected`. Otherwise logs the time since `start_ticks`
// (TickCount) in hours, minutes and seconds, stops collecting and answering
// yes, and shows the collected text.
void ReportProcessTime(KqtDuctFrame& frame, std::uint64_t start_ticks, std::wstring* collected);
// Runs the item script on those of `items` the job holds and reports the
// messages it left on them; a script that fails is reported with its reason.
void RunScriptOnItems(KqtDuctFrame& frame, const std::filesystem::path& script,
                      const std::vector<const est::ItemStruct*>& items, bool quiet);
// The index of the task with exactly that name, else -1.
int FindBatchTask(const KqtDuctFrame& frame, const std::wstring& name);
// GetTickCount: milliseconds of a steady clock.
std::uint64_t TickCount();

}  // namespace costra
