// Batch tasks (BatchList, BatchConfig): the export processes of a
// configuration, kept in the batch_tasks table of "ZQW.DB", shown on the
// export-process toolbar and run on a job by the shell.
//
// A task's columns, each optional in the table (a database made before a
// column existed reads it as its default below): name, process,
// run_before, before_script, write_pcf, pcf_job_folder, pcf_folder,
// pcf_job_subfolder, pcf_job_name, pcf_file, export_data, templates_0,
// templates_1, templates_4 (template names, one a line), print, run_after,
// after_script. Flags are integers, non-zero meaning set.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class ZqwDatabase;

// The kinds of export template a task names, in the order it runs them.
inline constexpr std::array<int, 3> kTaskTemplateKinds = {0, 1, 4};

struct BatchConfig {
  std::wstring name;
  std::wstring process;   // what the task runs, as the core defines it

  bool run_before = false;
  std::wstring before_script;   // a script of the configuration, relative to its script folder or absolute

  bool write_pcf = false;           // write the spool text file
  bool pcf_job_folder = false;      // beside the job file, else in pcf_folder
  std::wstring pcf_folder;          // relative to the configuration folder or absolute; "\\" reads as "/"
  bool pcf_job_subfolder = false;   // in a subfolder named by the job's second description
  bool pcf_job_name = false;        // named by the job's second description, else pcf_file
  std::wstring pcf_file;            // without the ".PCF"

  bool export_data = false;
  // Template names by kind, in the order of kTaskTemplateKinds.
  std::array<std::vector<std::wstring>, kTaskTemplateKinds.size()> templates;

  bool print = false;

  bool run_after = false;
  std::wstring after_script;

  // Use and Begin: the task's paths resolved for a run in the configuration
  // of `database` (its scripts against `script_folder`). False, with nothing
  // resolved, when the database is not open. End forgets them again.
  bool use(const ZqwDatabase& database, const std::filesystem::path& script_folder);
  bool begin();
  void end();
  bool running() const { return running_; }
  // Valid between begin() and end(); empty for a script not named.
  const std::filesystem::path& beforeScriptPath() const { return before_script_path_; }
  const std::filesystem::path& afterScriptPath() const { return after_script_path_; }
  // The fixed spool folder, absolute, "\\" read as "/".
  const std::filesystem::path& pcfFolderPath() const { return pcf_folder_path_; }

 private:
  std::filesystem::path configuration_;
  std::filesystem::path script_folder_;
  std::filesystem::path before_script_path_;
  std::filesystem::path after_script_path_;
  std::filesystem::path pcf_folder_path_;
  bool running_ = false;
};

// The name the shell has always used for a task.
using BatchTask = BatchConfig;

class BatchList {
 public:
  // Loads the tasks; false when the table cannot be read.
  bool load(ZqwDatabase& database);
  void sortTasks();   // by name, without regard to case
  void empty() { tasks_.clear(); }
  const std::vector<BatchConfig>& tasks() const { return tasks_; }

 private:
  std::vector<BatchConfig> tasks_;
};

}  // namespace Norvane::Estimating
