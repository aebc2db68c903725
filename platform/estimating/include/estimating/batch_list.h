// Batch tasks (BatchList): the export processes of a configuration, kept in
// the batch_tasks table of "ZQW.DB", shown on the export-process toolbar.
#pragma once

#include <string>
#include <vector>

namespace Norvane::Estimating {

class ZqwDatabase;

struct BatchTask {
  std::wstring name;
  std::wstring process;   // what the task runs, as the core defines it
};

class BatchList {
 public:
  // Loads the tasks; false when the table cannot be read.
  bool load(ZqwDatabase& database);
  void sortTasks();   // by name, without regard to case
  void empty() { tasks_.clear(); }
  const std::vector<BatchTask>& tasks() const { return tasks_; }

 private:
  std::vector<BatchTask> tasks_;
};

}  // namespace Norvane::Estimating
