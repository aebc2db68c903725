#include "estimating/batch_list.h"

#include <algorithm>

#include "estimating/zqw_database.h"
#include "sqlite_statement.h"

namespace Norvane::Estimating {

bool BatchList::load(ZqwDatabase& database) {
  tasks_.clear();
  sql::Statement rows(database.connection(), "SELECT name, process FROM batch_tasks ORDER BY rowid");
  while (rows.next()) tasks_.push_back(BatchTask{rows.text(0), rows.text(1)});
  if (rows.ok()) return true;
  tasks_.clear();
  return false;
}

// Case is folded as the tables' names are, and tasks whose names differ only
// in case keep the order they were stored in.
void BatchList::sortTasks() {
  std::stable_sort(tasks_.begin(), tasks_.end(),
                   [](const BatchTask& a, const BatchTask& b) { return sql::lessNoCase(a.name, b.name); });
}

}  // namespace Norvane::Estimating
