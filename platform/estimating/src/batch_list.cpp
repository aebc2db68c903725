#include "estimating/batch_list.h"

#include <algorithm>

#include "estimating/zqw_database.h"
#include "sqlite_statement.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// A task names a handful of templates; a list beyond this is damage, not a
// configuration, and is cut rather than read into memory without end.
constexpr std::size_t kMaxTemplatesPerKind = 256;

using TextField = std::wstring BatchConfig::*;
using FlagField = bool BatchConfig::*;

struct TextColumn {
  const char* name;
  TextField field;
};
struct FlagColumn {
  const char* name;
  FlagField field;
};

constexpr TextColumn kTextColumns[] = {
    {"name", &BatchConfig::name},
    {"process", &BatchConfig::process},
    {"before_script", &BatchConfig::before_script},
    {"pcf_folder", &BatchConfig::pcf_folder},
    {"pcf_file", &BatchConfig::pcf_file},
    {"after_script", &BatchConfig::after_script},
};
constexpr FlagColumn kFlagColumns[] = {
    {"run_before", &BatchConfig::run_before},
    {"write_pcf", &BatchConfig::write_pcf},
    {"pcf_job_folder", &BatchConfig::pcf_job_folder},
    {"pcf_job_subfolder", &BatchConfig::pcf_job_subfolder},
    {"pcf_job_name", &BatchConfig::pcf_job_name},
    {"export_data", &BatchConfig::export_data},
    {"print", &BatchConfig::print},
    {"run_after", &BatchConfig::run_after},
};
constexpr const char* kTemplateColumns[] = {"templates_0", "templates_1", "templates_4"};
static_assert(std::size(kTemplateColumns) == kTaskTemplateKinds.size());

std::vector<std::wstring> templateNames(const std::wstring& lines) {
  std::vector<std::wstring> names;
  std::size_t start = 0;
  while (start <= lines.size() && names.size() < kMaxTemplatesPerKind) {
    std::size_t end = lines.find(L'\n', start);
    if (end == std::wstring::npos) end = lines.size();
    std::wstring name = lines.substr(start, end - start);
    if (!name.empty() && name.back() == L'\r') name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// One row into a task, by the columns the table has.
BatchConfig readTask(const sql::Statement& row, const std::vector<std::string>& columns) {
  BatchConfig task;
  for (int index = 0; index < static_cast<int>(columns.size()); ++index) {
    const std::string& column = columns[index];
    for (const TextColumn& text : kTextColumns)
      if (column == text.name) task.*text.field = row.text(index);
    for (const FlagColumn& flag : kFlagColumns)
      if (column == flag.name) task.*flag.field = row.integer(index) != 0;
    for (std::size_t kind = 0; kind < std::size(kTemplateColumns); ++kind)
      if (column == kTemplateColumns[kind]) task.templates[kind] = templateNames(row.text(index));
  }
  return task;
}

// The task's own paths are written as its users know them from Windows.
fs::path resolved(const std::wstring& text, const fs::path& base) {
  std::wstring slashes = text;
  std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
  const fs::path path(slashes);
  return (path.is_absolute() ? path : base / path).lexically_normal();
}

}  // namespace

bool BatchConfig::use(const ZqwDatabase& database, const fs::path& script_folder) {
  end();
  configuration_.clear();
  if (!database.isOpen()) return false;
  configuration_ = database.file().parent_path();
  script_folder_ = script_folder.empty() ? configuration_ : script_folder;
  return true;
}

bool BatchConfig::begin() {
  if (configuration_.empty()) return false;
  before_script_path_ = before_script.empty() ? fs::path() : resolved(before_script, script_folder_);
  after_script_path_ = after_script.empty() ? fs::path() : resolved(after_script, script_folder_);
  pcf_folder_path_ = resolved(pcf_folder, configuration_);
  running_ = true;
  return true;
}

void BatchConfig::end() {
  before_script_path_.clear();
  after_script_path_.clear();
  pcf_folder_path_.clear();
  running_ = false;
}

bool BatchList::load(ZqwDatabase& database) {
  tasks_.clear();
  // Every column, by name: a database made before a column existed still
  // loads, the missing ones reading as their defaults.
  sql::Statement rows(database.connection(), "SELECT * FROM batch_tasks ORDER BY rowid");
  std::vector<std::string> columns;
  for (int index = 0; index < rows.columnCount(); ++index) columns.push_back(rows.columnName(index));
  while (rows.next()) tasks_.push_back(readTask(rows, columns));
  if (rows.ok()) return true;
  tasks_.clear();
  return false;
}

// Case is folded as the tables' names are, and tasks whose names differ only
// in case keep the order they were stored in.
void BatchList::sortTasks() {
  std::stable_sort(tasks_.begin(), tasks_.end(),
                   [](const BatchConfig& a, const BatchConfig& b) { return sql::lessNoCase(a.name, b.name); });
}

}  // namespace Norvane::Estimating
