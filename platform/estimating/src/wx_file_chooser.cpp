#include "wx_file_chooser.h"

#include <wx/filedlg.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "decimal_text.h"

namespace Norvane::Estimating {
namespace {

// Job files in either letter case (the toolkit's patterns are case-sensitive).
// The patterns end in the job extensions, so the backups (".bak") and lock
// files (".lock") beside a job never show.
constexpr const wchar_t* kJobFiles =
    L"Job files (*.zqj, *.tkj, *.zqt)|*.zqj;*.ZQJ;*.tkj;*.TKJ;*.zqt;*.ZQT|All files (*)|*";
constexpr const wchar_t* kAllFiles = L"All files (*)|*";

struct FileChooserKind {
  std::string_view kind;
  const wchar_t* filters;
  long style;
};

constexpr FileChooserKind kFileChoosers[] = {
    {"settings-file", kAllFiles, wxFD_OPEN | wxFD_FILE_MUST_EXIST},
    {"open-job", kJobFiles, wxFD_OPEN | wxFD_FILE_MUST_EXIST},
    {"job-browser", kJobFiles, wxFD_OPEN | wxFD_FILE_MUST_EXIST},
    {"save-job", kJobFiles, wxFD_SAVE | wxFD_OVERWRITE_PROMPT},
};

const FileChooserKind* findChooser(const std::string& kind) {
  const auto found = std::find_if(std::begin(kFileChoosers), std::end(kFileChoosers),
                                  [&kind](const FileChooserKind& k) { return k.kind == kind; });
  return found == std::end(kFileChoosers) ? nullptr : &*found;
}

std::wstring fieldOf(const DialogRequest& request, const std::string& name) {
  const auto found = request.fields.find(name);
  return found == request.fields.end() ? std::wstring() : found->second;
}

// A filter list is pairs of a description and its patterns, each part
// non-empty; the toolkit would stop at anything else.
bool wellFormedFilters(std::wstring_view filters) {
  std::size_t parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t bar = filters.find(L'|', start);
    const std::wstring_view part = filters.substr(start, bar == std::wstring_view::npos ? bar : bar - start);
    if (part.find_first_not_of(L' ') == std::wstring_view::npos) return false;
    if (bar == std::wstring_view::npos) return (parts + 1) % 2 == 0;
    start = bar + 1;
  }
}

std::wstring wideDecimal(int value) {
  const std::string digits = decimalText(value);
  return std::wstring(digits.begin(), digits.end());
}

std::size_t filterCount(std::wstring_view filters) {
  return (static_cast<std::size_t>(std::count(filters.begin(), filters.end(), L'|')) + 1) / 2;
}

}  // namespace

bool isFileChooser(const std::string& kind) { return findChooser(kind) != nullptr; }

// Starts in the request's folder (the job's or the configuration's), else
// beside the file it names, offering the name of that file.
DialogAnswer showFileChooser(wxWindow* parent, const DialogRequest& request, std::string& error) {
  const FileChooserKind* chooser = findChooser(request.kind);
  if (chooser == nullptr) {
    error = "dialog kind \"" + request.kind + "\" is not a file chooser";
    return DialogAnswer{kIdCancel, {}};
  }
  const std::filesystem::path current(fieldOf(request, "file"));
  const std::wstring folder = fieldOf(request, "folder");
  const std::wstring start = folder.empty() ? current.parent_path().wstring() : folder;

  std::wstring filters = fieldOf(request, "filters");
  if (!filters.empty() && !wellFormedFilters(filters)) {
    error = "the filters of dialog \"" + request.kind + "\" are not description|patterns pairs";
    filters.clear();
  }
  if (filters.empty()) filters = chooser->filters;
  const std::size_t index = parseDecimal<std::size_t>(std::wstring_view(fieldOf(request, "filter_index"))).value_or(0);

  wxFileDialog dialog(parent, request.title, start, current.filename().wstring(), filters, chooser->style);
  if (index < filterCount(filters)) dialog.SetFilterIndex(static_cast<int>(index));
  if (dialog.ShowModal() != wxID_OK) return DialogAnswer{kIdCancel, {}};
  return DialogAnswer{
      kIdOk,
      {{"file", dialog.GetPath().ToStdWstring()}, {"filter_index", wideDecimal(std::max(dialog.GetFilterIndex(), 0))}}};
}

}  // namespace Norvane::Estimating
