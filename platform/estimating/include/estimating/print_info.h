// Print settings of a configuration (PrintInfo): "PRINT96.INI" with one
// section per print job type holding its printer and copies, the print
// tasks ("[TASKS]" with their count, then "[TASK 1]", "[TASK 2]", ...) and
// the report layouts the designers keep per task type ("[LAYOUT n]").
//
// There is no printer behind this layer: a task prints by writing its report
// of the job's items to its output file (batch_print.h). Output files are
// named relative to the settings file's folder and never leave it.
//
// Reading is bounded: the file itself by IniFile's limits, the task count by
// kMaxPrintTasks, every text by kMaxPrintText. Writing replaces the file
// atomically and keeps every line it does not own. UI thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class IniFile;
class Window;

struct PrintJobSettings {
  std::wstring printer;   // empty: the default printer
  int copies = 1;
};

// The print task types of the core; each prints the job's items as one kind
// of report.
inline constexpr int kItemReportTask = 1;
inline constexpr int kCostReportTask = 2;
inline constexpr int kWorksheetTask = 9;
inline constexpr int kAncillaryReportTask = 14;
inline constexpr int kLinearNestReportTask = 16;

inline constexpr std::size_t kMaxPrintTasks = 256;
inline constexpr std::size_t kMaxPrintText = 1024;

struct PrintTask {
  int type = kItemReportTask;
  std::wstring name{};
  bool marked = false;  // chosen for runs that print only the marked tasks
  // The three settings of the task record a built run sets to 1, 0, 1:
  bool active = true;    // the task prints at all
  bool preview = false;  // the output is written but not sent to a printer
  bool headings = true;  // the report starts with the job's descriptions
  // Where the report goes: a file name below the settings file's folder;
  // empty for "TASK<n>.TXT" (n its position from 1).
  std::wstring output{};
  // A system printer that also receives the report; empty for none.
  std::wstring printer{};
};

// The columns a report may show, as layouts name them.
inline constexpr const wchar_t* kReportColumns[] = {L"id", L"code", L"description", L"quantity", L"unit_rate",
                                                   L"cost"};

class PrintInfo {
 public:
  // Reads the sections "JOBTYPE n" of `file` for each of `job_types`
  // (ended by 0), the tasks and the layouts; a missing file or section gives
  // the defaults, and a file that cannot be read gives no tasks.
  PrintInfo(std::filesystem::path file, const std::vector<int>& job_types, int flags);
  // A new, empty set of tasks for a run built from `source`: its file, job
  // types and layouts, without tasks. Never meant to be written.
  PrintInfo(const PrintInfo& source, int flags);

  const std::filesystem::path& file() const { return file_; }
  const std::map<int, PrintJobSettings>& jobTypes() const { return job_types_; }

  const std::vector<PrintTask>& tasks() const { return tasks_; }
  std::vector<PrintTask>& tasks() { return tasks_; }
  // The task copy operation: appends a copy of `task`; false when the
  // settings hold kMaxPrintTasks already.
  bool addCopy(const PrintTask& task);

  // Brings the tasks up to date before a run: an unnamed task gets its
  // type's name, and with `flag` set tasks of a type this core does not know
  // are marked inactive, so a run never prints what it cannot lay out.
  void UpdateTasks(int flag);
  // The task set-up dialog (CoreDialog::kPrintTaskSetup): the user chooses
  // the marked tasks. False, with nothing changed, when cancelled.
  bool SetupTasks(Window* owner, int flags, int built_copy, unsigned code);

  // The layout of a task type's report: the kReportColumns it shows, in
  // order; every column when none was designed.
  std::vector<std::wstring> layout(int task_type) const;
  // Keeps the known columns of `columns`, in order, as the type's layout.
  void setLayout(int task_type, const std::vector<std::wstring>& columns);
  // The same as text, the columns joined by ",": "code,description".
  std::wstring layoutText(int task_type) const;
  void setLayoutText(int task_type, const std::wstring& text);

  // Where task `index` writes its report: below the settings file's folder;
  // empty when its output name is absolute or climbs out of that folder.
  std::filesystem::path outputFile(std::size_t index) const;

  // Writes job types, tasks and layouts back, atomically. False, with the
  // file as it was, when it cannot be written; errorText() says why.
  bool Write();
  const std::string& errorText() const { return error_text_; }

  // The printer settings file of printer kind 1 or 3 ("PRINTER1.INI",
  // "PRINTER3.INI" beside the settings file); empty for any other kind.
  std::filesystem::path GetPrinterFile(int kind) const;

 private:
  void defineJobTypes(IniFile& ini);
  void readTasks();

  std::filesystem::path file_;
  std::vector<int> job_type_list_;
  std::map<int, PrintJobSettings> job_types_;
  std::vector<PrintTask> tasks_;
  std::map<int, std::vector<std::wstring>> layouts_;
  std::string error_text_;
};

// The name a task type's reports carry.
std::wstring printTaskTypeName(int task_type);

}  // namespace Norvane::Estimating
