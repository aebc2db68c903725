/*
 * Runs the report layout and property dialogs through the application's user interface, exchanging
 * named text fields with it. A report designer sends the current column layout and stores the one
 * that comes back in the print settings it was given. A property dialog lets its pages fill one
 * shared set of fields and, after OK, hands the answer to them in turn; the margins page keeps its
 * values in a printer settings file.
 */
#include "estimating/print_dialogs.h"

#include <array>
#include <cctype>

#include "decimal_text.h"
#include "estimating/application.h"
#include "estimating/core_dialogs.h"
#include "estimating/ini_file.h"
#include "estimating/job.h"

namespace Norvane::Estimating {
namespace {

constexpr wchar_t kMarginsSection[] = L"MARGINS";
constexpr int kDefaultMargin = 10;

struct Margin {
  const char* field;
  const wchar_t* key;
};

// Ties each dialog field to its key in the settings file. The position in this table is also the
// index into the value arrays, so both sides follow its order.
constexpr Margin kMargins[] = {
    {CoreDialog::kMarginLeft, L"LEFT"},
    {CoreDialog::kMarginTop, L"TOP"},
    {CoreDialog::kMarginRight, L"RIGHT"},
    {CoreDialog::kMarginBottom, L"BOTTOM"},
};
constexpr std::size_t kMarginCount = std::size(kMargins);

// The items hold the addresses of the values, so the array has to outlive the reads and writes of
// `ini`.
void defineMargins(IniFile& ini, std::array<int, kMarginCount>& values) {
  for (std::size_t i = 0; i < kMarginCount; ++i)
    ini.defineItem(IniInteger{kMarginsSection, kMargins[i].key, &values[i], kDefaultMargin});
}

// "Page Setup" becomes "page-setup". The cast to unsigned char is needed because `tolower` is
// undefined for negative values other than EOF.
std::string kindOf(const std::string& name) {
  std::string kind;
  for (const char c : name) kind += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kind;
}

}  // namespace

ReportDesigner::ReportDesigner(Window* owner, PrintInfo& settings, const MerrowJob& job, const char* kind,
                               int task_type)
    : owner_(owner), settings_(settings), job_(job), kind_(kind), task_type_(task_type) {}

int ReportDesigner::runModal() {
  Application* app = appVar();
  if (app == nullptr) return kIdCancel;
  const DialogRequest request{kind_,
                              printTaskTypeName(task_type_),
                              {{CoreDialog::kColumns, settings_.layoutText(task_type_)},
                               {CoreDialog::kJob, job_.isOpen() ? job_.file().wstring() : std::wstring()}}};
  const DialogAnswer answer = app->ui().runDialog(owner_, request);
  if (answer.result != kIdOk) return kIdCancel;
  const auto columns = answer.fields.find(CoreDialog::kColumns);
  // An answer without the columns field leaves the layout as it was. The change is made in the
  // settings object only; writing it to the file is left to `PrintInfo::Write`.
  if (columns != answer.fields.end())
    settings_.setLayoutText(task_type_, columns->second);
  return kIdOk;
}

DesignReportItem::DesignReportItem(Window* owner, PrintInfo& settings, unsigned, const MerrowJob& job)
    : ReportDesigner(owner, settings, job, CoreDialog::kDesignReportItem, kItemReportTask) {}

DesignReportAncillary::DesignReportAncillary(Window* owner, PrintInfo& settings, unsigned, const MerrowJob& job)
    : ReportDesigner(owner, settings, job, CoreDialog::kDesignReportAncillary, kAncillaryReportTask) {}

DesignReportLinearNest::DesignReportLinearNest(Window* owner, PrintInfo& settings, unsigned, const MerrowJob& job)
    : ReportDesigner(owner, settings, job, CoreDialog::kDesignReportLinearNest, kLinearNestReportTask) {}

// Takes the task type from the caller, where the three designers above fix their own.
EditWorksheets::EditWorksheets(Window* owner, PrintInfo& settings, int print_job_type, const MerrowJob& job, int)
    : ReportDesigner(owner, settings, job, CoreDialog::kEditWorksheets, print_job_type) {}

PrinterMargins::PrinterMargins(std::filesystem::path printer_file, int) : file_(std::move(printer_file)) {}

void PrinterMargins::describe(std::map<std::string, std::wstring>& fields) const {
  std::array<int, kMarginCount> values{};
  IniFile ini(file_);
  defineMargins(ini, values);
  ini.read();
  fields[CoreDialog::kPrinterFile] = file_.wstring();
  for (std::size_t i = 0; i < kMarginCount; ++i) fields[kMargins[i].field] = std::to_wstring(values[i]);
}

bool PrinterMargins::apply(const std::map<std::string, std::wstring>& answer, std::string& error) {
  if (file_.empty()) {
    error = "no printer settings file";
    return false;
  }
  std::array<int, kMarginCount> values{};
  IniFile ini(file_);
  defineMargins(ini, values);
  // The stored values are read first, so a margin missing from the answer is written back
  // unchanged.
  ini.read();
  for (std::size_t i = 0; i < kMarginCount; ++i) {
    const auto found = answer.find(kMargins[i].field);
    if (found == answer.end()) continue;
    const auto value = parseDecimal<int>(std::wstring_view(found->second));
    // The first bad margin ends the call before `write`, so the file keeps all its old values even
    // when other margins were valid.
    if (!value || *value < 0 || *value > kMaxMargin) {
      error = std::string("the ") + kMargins[i].field + " margin must be a whole number of millimetres from 0 to " +
              std::to_string(kMaxMargin);
      return false;
    }
    values[i] = *value;
  }
  if (ini.write() != IniStatus::kOk) {
    error = ini.errorText();
    return false;
  }
  return true;
}

StandardPropertyDialog::StandardPropertyDialog(Window* owner, std::wstring title, int, int, int, std::string name)
    : owner_(owner), title_(std::move(title)), kind_(kindOf(name)) {}

int StandardPropertyDialog::runModal() {
  // Both a cancelled dialog and a refused page return cancel; the error text, emptied here, tells
  // them apart when the page gave a reason.
  error_text_.clear();
  Application* app = appVar();
  if (app == nullptr) return kIdCancel;
  DialogRequest request{kind_, title_, {}};
  // The pages share one map, so a field name used by two pages holds the value of the later one.
  for (const auto& page : pages_) page->describe(request.fields);
  const DialogAnswer answer = app->ui().runDialog(owner_, request);
  if (answer.result != kIdOk) return kIdCancel;
  for (const auto& page : pages_) {
    // Stops at the first page that refuses. The pages before it have already applied their part.
    if (!page->apply(answer.fields, error_text_)) return kIdCancel;
  }
  return kIdOk;
}

}  // namespace Norvane::Estimating
