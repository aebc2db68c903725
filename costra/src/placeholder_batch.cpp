// Stand-ins for the export processes until their own code arrives: a task
// is found by its exact name and running it does nothing but say it ran.
#include "costra/export_process.h"
#include "costra/frame.h"

namespace costra {

int FindBatchTask(const KqtDuctFrame& frame, const std::wstring& name) {
  const auto& tasks = frame.batchTasks.tasks();
  for (std::size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].name == name) return static_cast<int>(i);
  return -1;
}

int RunExportProcess(KqtDuctFrame& frame, int task_index, bool, const std::vector<const est::ItemStruct*>*) {
  return task_index >= 0 && static_cast<std::size_t>(task_index) < frame.batchTasks.tasks().size() ? 1 : 0;
}

}  // namespace costra
