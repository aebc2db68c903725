// Running the configuration's export processes (batch tasks) on the job.
// UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "estimating/job.h"

namespace costra {

namespace est = Norvane::Estimating;
class KqtDuctFrame;

// 1 run, 0 no such task.
int RunExportProcess(KqtDuctFrame& frame, int task_index, bool quiet, const std::vector<const est::ItemStruct*>* selection);
int RunProcessTask(KqtDuctFrame& frame, int task_index, const std::vector<const est::ItemStruct*>* selection, bool quiet);
// `collected` may be null.
void ReportProcessTime(KqtDuctFrame& frame, std::uint64_t start_ticks, std::wstring* collected);
void RunScriptOnItems(KqtDuctFrame& frame, const std::filesystem::path& script,
                      const std::vector<const est::ItemStruct*>& items, bool quiet);
// The index of the task with exactly that name, else -1.
int FindBatchTask(const KqtDuctFrame& frame, const std::wstring& name);
// GetTickCount: milliseconds of a steady clock.
std::uint64_t TickCount();

}  // namespace costra
