/*
 * Holds the print settings: printer and copies per job type, a list of print tasks and a column
 * layout per report type. The constructor reads them from an INI file and `Write` stores them
 * again, both through items that bind a key to the address of a variable, so those variables must
 * stay in place until the read or write is over. Dialogs see tasks and layouts as text, which is
 * checked against the known tasks and columns on its way back.
 */
#include "estimating/print_info.h"

#include <algorithm>
#include <iterator>

#include "decimal_text.h"
#include "estimating/application.h"
#include "estimating/core_dialogs.h"
#include "estimating/ini_file.h"

namespace Norvane::Estimating {
namespace {

constexpr int kMinCopies = 1;
constexpr int kMaxCopies = 999;

constexpr wchar_t kTasksSection[] = L"TASKS";

struct TaskTypeName {
  int type;
  const wchar_t* name;
};

constexpr TaskTypeName kTaskTypes[] = {
    {kItemReportTask, L"Item report"},
    {kCostReportTask, L"Cost report"},
    {kWorksheetTask, L"Worksheet"},
    {kAncillaryReportTask, L"Ancillary report"},
    {kLinearNestReportTask, L"Linear nest report"},
};

// Null for a type outside the table; otherwise a pointer into the table, which lives as long as
// the program.
const TaskTypeName* knownType(int type) {
  for (const TaskTypeName& known : kTaskTypes)
    if (known.type == type) return &known;
  return nullptr;
}

std::wstring wideDecimal(long long value) {
  const std::string digits = decimalText(value);
  // Decimal digits and the minus sign are ASCII, so widening them one by one is enough.
  return std::wstring(digits.begin(), digits.end());
}

std::wstring jobTypeSection(int job_type) { return L"JOBTYPE " + wideDecimal(job_type); }
// Sections count from 1: index 0 is "TASK 1".
std::wstring taskSection(std::size_t index) { return L"TASK " + wideDecimal(static_cast<long long>(index) + 1); }
std::wstring layoutSection(int task_type) { return L"LAYOUT " + wideDecimal(task_type); }

bool isColumn(const std::wstring& name) {
  return std::find_if(std::begin(kReportColumns), std::end(kReportColumns),
                      [&](const wchar_t* column) { return name == column; }) != std::end(kReportColumns);
}

std::vector<std::wstring> splitColumns(const std::wstring& text) {
  std::vector<std::wstring> columns;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t comma = std::min(text.find(L',', start), text.size());
    std::wstring name = text.substr(start, comma - start);
    // Names that are not report columns are dropped, empty ones between two commas among them
    // unless listed. The comparison is exact, with no trimming of blanks; order and repeats are
    // kept.
    if (isColumn(name)) columns.push_back(std::move(name));
    start = comma + 1;
  }
  return columns;
}

std::wstring joinColumns(const std::vector<std::wstring>& columns) {
  std::wstring text;
  for (const std::wstring& column : columns) text += (text.empty() ? L"" : L",") + column;
  return text;
}

// The fields of one task as the file holds them; flags as 0 or 1.
struct TaskFields {
  int type = kItemReportTask;
  std::wstring name;
  int marked = 0;
  int active = 1;
  int preview = 0;
  int headings = 1;
  std::wstring output;
  std::wstring printer;

  // The flags become integers because the file items bind to `int` variables.
  static TaskFields of(const PrintTask& task) {
    return TaskFields{task.type,    task.name,     task.marked ? 1 : 0, task.active ? 1 : 0,
                      task.preview ? 1 : 0, task.headings ? 1 : 0, task.output, task.printer};
  }
  PrintTask task() const {
    // Texts from the file are cut to the length limit here, and a flag with any value but 0 counts
    // as set.
    const auto clip = [](const std::wstring& text) { return text.substr(0, kMaxPrintText); };
    return PrintTask{type, clip(name), marked != 0, active != 0, preview != 0, headings != 0, clip(output),
                     clip(printer)};
  }
  // Hands out the addresses of this object's members, so it must not move or be destroyed while
  // `ini` is in use.
  void define(IniFile& ini, const std::wstring& section) {
    ini.defineItem(IniInteger{section, L"TYPE", &type, kItemReportTask});
    ini.defineItem(IniString{section, L"NAME", &name, L""});
    ini.defineItem(IniInteger{section, L"MARKED", &marked, 0});
    ini.defineItem(IniInteger{section, L"ACTIVE", &active, 1});
    ini.defineItem(IniInteger{section, L"PREVIEW", &preview, 0});
    ini.defineItem(IniInteger{section, L"HEADINGS", &headings, 1});
    ini.defineItem(IniString{section, L"OUTPUT", &output, L""});
    ini.defineItem(IniString{section, L"PRINTER", &printer, L""});
  }
};

// "1,3": the positions, from 1, of the marked tasks.
std::wstring markedPositions(const std::vector<PrintTask>& tasks) {
  std::wstring text;
  for (std::size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].marked) text += (text.empty() ? L"" : L",") + wideDecimal(static_cast<long long>(i) + 1);
  return text;
}

// One line per task, such as "2 Cost report: Summary". The leading number is the position that the
// marked list refers to.
std::wstring taskListing(const std::vector<PrintTask>& tasks) {
  std::wstring text;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (!text.empty()) text += L"\n";
    text += wideDecimal(static_cast<long long>(i) + 1) + L" " + printTaskTypeName(tasks[i].type) + L": " +
            tasks[i].name;
  }
  return text;
}

}  // namespace

std::wstring printTaskTypeName(int task_type) {
  const TaskTypeName* known = knownType(task_type);
  // A type 42 that is not in the table would read "Report type 42".
  return known != nullptr ? known->name : L"Report type " + wideDecimal(task_type);
}

// The flags choose nothing this layer reads differently. A file that cannot
// be read gives every job type its defaults and no tasks: printing then
// does nothing rather than failing.
PrintInfo::PrintInfo(std::filesystem::path file, const std::vector<int>& job_types, int /*flags*/)
    : file_(std::move(file)), job_type_list_(job_types.begin(), std::find(job_types.begin(), job_types.end(), 0)) {
  // The job type list was cut at its first 0: {3, 5, 0, 7} gives the sections "JOBTYPE 3" and
  // "JOBTYPE 5" only.
  IniFile ini(file_);
  defineJobTypes(ini);
  ini.read();
  // A copy count of 0 becomes 1 and one of 5000 becomes 999.
  for (auto& [type, settings] : job_types_) settings.copies = std::clamp(settings.copies, kMinCopies, kMaxCopies);
  readTasks();
}

// Copies the file name, job types and layouts but not the tasks; the new object starts with none,
// to be filled with `addCopy`.
PrintInfo::PrintInfo(const PrintInfo& source, int /*flags*/)
    : file_(source.file_), job_type_list_(source.job_type_list_), job_types_(source.job_types_),
      layouts_(source.layouts_) {}

// The count is read first so that only the sections it names are defined:
// a file cannot make this define more than kMaxPrintTasks of them.
void PrintInfo::readTasks() {
  int count = 0;
  IniFile counting(file_);
  counting.defineItem(IniInteger{kTasksSection, L"COUNT", &count, 0});
  if (counting.read() != IniStatus::kOk) return;
  // The clamp comes before the cast, since a negative count would otherwise turn into a huge
  // unsigned number.
  const std::size_t tasks = static_cast<std::size_t>(std::clamp<long long>(count, 0, kMaxPrintTasks));

  IniFile ini(file_);
  // Created at full size before the first `define`, because growing the vector later would move
  // the fields away from the addresses given to `ini`. The map of layouts needs no such care: its
  // values stay put as keys are added.
  std::vector<TaskFields> fields(tasks);
  for (std::size_t i = 0; i < tasks; ++i) fields[i].define(ini, taskSection(i));
  std::map<int, std::wstring> layouts;
  for (const TaskTypeName& known : kTaskTypes)
    ini.defineItem(IniString{layoutSection(known.type), L"COLUMNS", &layouts[known.type], L""});
  // Tasks and layouts are taken over only after a good read, so a failure leaves both empty.
  if (ini.read() != IniStatus::kOk) return;
  for (const TaskFields& task : fields) tasks_.push_back(task.task());
  for (const auto& [type, text] : layouts) {
    std::vector<std::wstring> columns = splitColumns(text.substr(0, kMaxPrintText));
    // A layout without a single known column is not stored, which makes `layout` fall back to the
    // full set.
    if (!columns.empty()) layouts_[type] = std::move(columns);
  }
}

void PrintInfo::defineJobTypes(IniFile& ini) {
  for (const int type : job_type_list_) {
    // Creates the entry when the type is new. The items point straight into `job_types_`, so a
    // read fills the settings in place and a write sends out their current values.
    PrintJobSettings& settings = job_types_[type];
    const std::wstring section = jobTypeSection(type);
    ini.defineItem(IniString{section, L"PRINTER", &settings.printer, L""});
    ini.defineItem(IniInteger{section, L"COPIES", &settings.copies, kMinCopies});
  }
}

bool PrintInfo::addCopy(const PrintTask& task) {
  // A full list refuses the task and stays unchanged.
  if (tasks_.size() >= kMaxPrintTasks) return false;
  tasks_.push_back(task);
  return true;
}

void PrintInfo::UpdateTasks(int flag) {
  for (PrintTask& task : tasks_) {
    if (task.name.empty()) task.name = printTaskTypeName(task.type);
    // A nonzero flag switches off tasks whose type is not in the table; they stay in the list, so
    // the positions of the others do not shift.
    if (flag != 0 && knownType(task.type) == nullptr) task.active = false;
  }
}

bool PrintInfo::SetupTasks(Window* owner, int /*flags*/, int built_copy, unsigned /*code*/) {
  Application* app = appVar();
  if (app == nullptr) return false;
  const DialogRequest request{CoreDialog::kPrintTaskSetup,
                              L"Print tasks",
                              {{CoreDialog::kTaskList, taskListing(tasks_)},
                               {CoreDialog::kBuiltCopy, built_copy != 0 ? L"1" : L"0"},
                               {CoreDialog::kMarked, markedPositions(tasks_)}}};
  const DialogAnswer answer = app->ui().runDialog(owner, request);
  // Any result but OK leaves the marks alone and returns false.
  if (answer.result != kIdOk) return false;
  const auto marked = answer.fields.find(CoreDialog::kMarked);
  // A missing field means no change, whereas a field that is present but empty unmarks all tasks.
  if (marked == answer.fields.end()) return true;
  // The answer replaces the old marks as a whole, so the choice is collected apart, starting from
  // nothing marked.
  std::vector<bool> chosen(tasks_.size(), false);
  const std::wstring& text = marked->second;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t comma = std::min(text.find(L',', start), text.size());
    const auto position = parseDecimal<long long>(std::wstring_view(text).substr(start, comma - start));
    // Positions that do not parse or lie outside the list are ignored: with two tasks, "1,3" marks
    // only the first. Testing for at least 1 before the cast keeps negative numbers from wrapping
    // round.
    if (position && *position >= 1 && static_cast<std::size_t>(*position) <= tasks_.size())
      chosen[static_cast<std::size_t>(*position) - 1] = true;
    start = comma + 1;
  }
  for (std::size_t i = 0; i < tasks_.size(); ++i) tasks_[i].marked = chosen[i];
  return true;
}

std::vector<std::wstring> PrintInfo::layout(int task_type) const {
  const auto found = layouts_.find(task_type);
  if (found != layouts_.end()) return found->second;
  // Without a stored layout the report shows all columns in their table order.
  return std::vector<std::wstring>(std::begin(kReportColumns), std::end(kReportColumns));
}

void PrintInfo::setLayout(int task_type, const std::vector<std::wstring>& columns) {
  std::vector<std::wstring> known;
  std::copy_if(columns.begin(), columns.end(), std::back_inserter(known), isColumn);
  // Erasing the entry brings the default layout back, so a report is never left without columns by
  // an empty choice.
  if (known.empty()) {
    layouts_.erase(task_type);
    return;
  }
  layouts_[task_type] = std::move(known);
}

std::wstring PrintInfo::layoutText(int task_type) const { return joinColumns(layout(task_type)); }

void PrintInfo::setLayoutText(int task_type, const std::wstring& text) {
  setLayout(task_type, splitColumns(text.substr(0, kMaxPrintText)));
}

std::filesystem::path PrintInfo::outputFile(std::size_t index) const {
  // An empty path means there is no output file for this index.
  if (index >= tasks_.size()) return {};
  const std::wstring& name = tasks_[index].output;
  const std::filesystem::path relative =
      name.empty() ? std::filesystem::path(L"TASK" + wideDecimal(static_cast<long long>(index) + 1) + L".TXT")
                   : std::filesystem::path(name).lexically_normal();
  // Normalising first folds inner steps, so "a/../../x" has become "../x" and the test of the
  // first part is enough to refuse names that climb out of the settings folder. "a/../x" becomes
  // "x" and is accepted. The check works on the name alone and does not follow links on disk.
  if (relative.empty() || relative.has_root_path() || relative.has_root_name() || *relative.begin() == "..")
    return {};
  if (relative.filename().empty()) return {};  // a folder, not a file
  return file_.parent_path() / relative;
}

bool PrintInfo::Write() {
  IniFile ini(file_);
  defineJobTypes(ini);
  int count = static_cast<int>(tasks_.size());
  ini.defineItem(IniInteger{kTasksSection, L"COUNT", &count, 0});
  std::vector<TaskFields> fields;
  fields.reserve(tasks_.size());
  for (const PrintTask& task : tasks_) fields.push_back(TaskFields::of(task));
  // Starts only when all fields are in the vector, so the addresses given to `ini` stay valid
  // until the write.
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].define(ini, taskSection(i));
  std::map<int, std::wstring> layouts;
  for (const TaskTypeName& known : kTaskTypes) {
    const auto found = layouts_.find(known.type);
    // A type with the default layout is written as empty text, which reads back as no stored
    // layout.
    layouts[known.type] = found != layouts_.end() ? joinColumns(found->second) : std::wstring();
    ini.defineItem(IniString{layoutSection(known.type), L"COLUMNS", &layouts[known.type], L""});
  }
  const IniStatus status = ini.write();
  // A successful write clears the message of an earlier failure.
  error_text_ = status == IniStatus::kOk ? std::string() : ini.errorText();
  return status == IniStatus::kOk;
}

std::filesystem::path PrintInfo::GetPrinterFile(int kind) const {
  // Only kinds 1 and 3 have a file, "PRINTER1.INI" or "PRINTER3.INI" beside the settings file.
  // Others give an empty path, which `PrinterMargins::apply` refuses.
  if (kind != 1 && kind != 3) return {};
  return file_.parent_path() / (L"PRINTER" + wideDecimal(kind) + L".INI");
}

}  // namespace Norvane::Estimating
