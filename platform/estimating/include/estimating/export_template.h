// Export templates (ExportTemplate): how a job's items are written to a data
// file for another program. A template is a small INI file of the
// configuration, "<name>.PCF" in its export folder (kind 39, "EXPORT"):
//
//   [TEMPLATE]
//   OUTPUT=exports/{JOB}.csv   ; the file written, relative to the job's folder
//   SEPARATOR=,                ; one character; TAB for a tab
//   HEADER=YES                 ; a first line naming the columns
//   COLUMNS=code,description,quantity,unit_rate,cost
//
// OUTPUT may use {JOB} (the job file's name without its extension) and
// {DESCRIPTION} (the job's second description); it must stay inside the
// job's folder: no absolute path, no "..", and a substituted part may not
// bring a separator in. COLUMNS names at most 32 of: id, code, description,
// quantity, unit_rate, cost. A field holding the separator, a quote or a
// line break is quoted, quotes doubled. Numbers are written locale-free.
// The template kind (0, 1, 4) is kept for the caller: kind 1 templates are
// given the whole job.
//
// Output is written atomically (a temporary beside it, synced, renamed), so
// a failed export leaves the previous file as it was. UI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class MerrowJob;

enum class ExportColumn { kId, kCode, kDescription, kQuantity, kUnitRate, kCost };

class ExportTemplate {
 public:
  ExportTemplate(int kind, std::wstring name);

  // Reads "<name>.PCF" from `export_folder`. False, with errorText(), when the
  // name is not a plain file name, the file is missing, too large, or says
  // something this format does not know.
  bool load(const std::filesystem::path& export_folder);
  // Writes the job's items (only those at `positions`, in the job's order,
  // when given; positions out of range are passed over) to
  // getOutputFilename(job). False, with errorText(), when no template is
  // loaded, the job has no file to place the output beside, the output
  // would leave the job's folder, or the file cannot be written.
  bool produceData(const MerrowJob& job, const std::vector<int>* positions);
  // The output file for `job`; empty (with errorText()) when it cannot be
  // named inside the job's folder.
  std::filesystem::path getOutputFilename(const MerrowJob& job);

  int kind() const { return kind_; }
  const std::wstring& name() const { return name_; }
  const std::vector<ExportColumn>& columns() const { return columns_; }
  const std::string& errorText() const { return error_text_; }

 private:
  bool fail(std::string reason);

  int kind_;
  std::wstring name_;
  bool loaded_ = false;
  std::wstring output_;
  wchar_t separator_ = L',';
  bool header_ = true;
  std::vector<ExportColumn> columns_;
  std::string error_text_;
};

// Whether `name` can name a file inside a folder as it is: not empty, not
// "." or "..", no separator ("/" or "\\") and no NUL.
bool isPlainFileName(const std::wstring& name);

}  // namespace Norvane::Estimating
