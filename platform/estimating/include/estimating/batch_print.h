// The batch print of the core (BatchPrintJob): runs the active print tasks
// of a PrintInfo over a job's items. Each task writes its report as UTF-8
// plain text (a heading block, then one tab-separated row per item in the
// columns of its type's layout, then the item count and, with the cost
// column, the total) to its output file, atomically. A task that names a
// system printer and is not a preview then hands that file to the system's
// print program, started from an argument vector: NORVANE_PRINT_COMMAND when
// set (an absolute path), else /usr/bin/lp when it exists, else none, and
// the task is only written. UI thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "estimating/job_view.h"
#include "estimating/print_info.h"

namespace Norvane::Estimating {

class Window;

// What one task of a run did.
struct PrintTaskResult {
  std::size_t task = 0;  // its position in the print settings
  std::filesystem::path output;
  bool written = false;
  bool sent = false;  // handed to the system's print program, which accepted it
  std::string error;  // why it was not written or not sent; empty when all went well
};

class BatchPrintJob {
 public:
  // `settings` and `job` must outlive the object. The flag, code and flags
  // choose nothing this layer does differently.
  BatchPrintJob(Window* owner, PrintInfo& settings, const JobView& job, bool setup, int flag, std::wstring caption,
                unsigned code, int flags);

  // Asks the batch print dialog (CoreDialog::kBatchPrint) unless the
  // application ignores print prompts or runs unattended (yes-to-all
  // locked); on OK prints every active task.
  // kIdOk when the tasks ran (whether or not each succeeded; see
  // results()), kIdCancel when the user cancelled and nothing was written.
  int runModal();
  const std::vector<PrintTaskResult>& results() const { return results_; }

 private:
  PrintTaskResult printTask(std::size_t index) const;

  Window* owner_;
  PrintInfo& settings_;
  const JobView& job_;
  bool setup_;
  std::wstring caption_;
  std::vector<PrintTaskResult> results_;
};

// The report of `task` over `job`'s items with `columns`, as UTF-8 text.
std::string printReport(const PrintTask& task, const std::vector<std::wstring>& columns, const JobView& job,
                        const std::wstring& caption);

}  // namespace Norvane::Estimating
