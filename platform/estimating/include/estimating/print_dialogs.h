// The core's print dialogs the shell opens: the report designers and the
// worksheet editor, which keep a report layout per print task type in the
// print settings, and the property dialog of a printer with its margins
// page, which keeps the margins in that printer's settings file. Each is a
// core dialog (core_dialogs.h) run modally; OK applies what the user chose.
// UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "estimating/print_info.h"

namespace Norvane::Estimating {

class MerrowJob;
class Window;

// A designer of one task type's report layout: asks its dialog with the
// layout's columns; OK stores the columns answered (unknown names dropped;
// none at all restores every column) into `settings`, which the caller
// writes. kIdOk or kIdCancel.
class ReportDesigner {
 public:
  virtual ~ReportDesigner() = default;
  int runModal();
  int taskType() const { return task_type_; }

 protected:
  ReportDesigner(Window* owner, PrintInfo& settings, const MerrowJob& job, const char* kind, int task_type);

 private:
  Window* owner_;
  PrintInfo& settings_;
  const MerrowJob& job_;
  const char* kind_;
  int task_type_;
};

class DesignReportItem : public ReportDesigner {
 public:
  DesignReportItem(Window* owner, PrintInfo& settings, unsigned code, const MerrowJob& job);
};

class DesignReportAncillary : public ReportDesigner {
 public:
  DesignReportAncillary(Window* owner, PrintInfo& settings, unsigned code, const MerrowJob& job);
};

class DesignReportLinearNest : public ReportDesigner {
 public:
  DesignReportLinearNest(Window* owner, PrintInfo& settings, unsigned code, const MerrowJob& job);
};

// Edits the layout of the reports of `print_job_type` (the worksheets, 9).
class EditWorksheets : public ReportDesigner {
 public:
  EditWorksheets(Window* owner, PrintInfo& settings, int print_job_type, const MerrowJob& job, int flags);
};

// A page of a StandardPropertyDialog: what it shows, and how it keeps what
// the user answered. apply answers false, with `error` saying why and
// nothing kept, for an answer it cannot take.
class PropertyPage {
 public:
  virtual ~PropertyPage() = default;
  virtual void describe(std::map<std::string, std::wstring>& fields) const = 0;
  virtual bool apply(const std::map<std::string, std::wstring>& answer, std::string& error) = 0;
};

// Page margins, whole millimetres from 0 to kMaxMargin, kept in the
// "[MARGINS]" section of a printer settings file (10 each when absent).
inline constexpr int kMaxMargin = 500;
class PrinterMargins : public PropertyPage {
 public:
  PrinterMargins(std::filesystem::path printer_file, int flags);
  void describe(std::map<std::string, std::wstring>& fields) const override;
  // Writes the margins into the file atomically, keeping its other lines.
  bool apply(const std::map<std::string, std::wstring>& answer, std::string& error) override;

 private:
  std::filesystem::path file_;
};

// A dialog of pages, asked as one core dialog whose kind is `name` in lower
// case with blanks as '-' ("Printer Setup" asks "printer-setup"). The
// numbers choose nothing this layer shows differently.
class StandardPropertyDialog {
 public:
  StandardPropertyDialog(Window* owner, std::wstring title, int style, int first_page, int flags, std::string name);
  void addPage(std::unique_ptr<PropertyPage> page) { pages_.push_back(std::move(page)); }
  // kIdOk when the user chose OK and every page kept its answer; kIdCancel
  // otherwise, and then errorText() says which page refused it and why.
  int runModal();
  const std::string& errorText() const { return error_text_; }

 private:
  Window* owner_;
  std::wstring title_;
  std::string kind_;
  std::vector<std::unique_ptr<PropertyPage>> pages_;
  std::string error_text_;
};

}  // namespace Norvane::Estimating
