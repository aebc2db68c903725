#include "wx_dialogs.h"

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace Norvane::Estimating {
namespace {

struct StyleOf {
  unsigned flag;
  long style;
};

constexpr unsigned kButtonMask = 0xF;
constexpr unsigned kIconMask = 0xF0;

constexpr StyleOf kButtonSets[] = {
    {kMbOk, wxOK},
    {kMbOkCancel, wxOK | wxCANCEL},
    {kMbYesNoCancel, wxYES_NO | wxCANCEL},
    {kMbYesNo, wxYES_NO},
};

constexpr StyleOf kIcons[] = {
    {0, wxICON_NONE},
    {kMbIconError, wxICON_ERROR},
    {kMbIconQuestion, wxICON_QUESTION},
    {kMbIconWarning, wxICON_WARNING},
    {kMbIconInformation, wxICON_INFORMATION},
};

struct AnswerOf {
  int toolkit;
  int answer;
};

constexpr AnswerOf kAnswers[] = {{wxID_OK, kIdOk}, {wxID_CANCEL, kIdCancel}, {wxID_YES, kIdYes}, {wxID_NO, kIdNo}};

const StyleOf* findStyle(std::span<const StyleOf> table, unsigned flag) {
  const auto found = std::find_if(table.begin(), table.end(), [flag](const StyleOf& s) { return s.flag == flag; });
  return found == table.end() ? nullptr : &*found;
}

std::wstring fieldOf(const DialogRequest& request, const std::string& name) {
  const auto found = request.fields.find(name);
  return found == request.fields.end() ? std::wstring() : found->second;
}

struct FieldSpec {
  const char* name;
  const wchar_t* label;
  long style;
};

constexpr FieldSpec kLoginFields[] = {{"user", L"User name", 0}, {"password", L"Password", wxTE_PASSWORD}};
constexpr FieldSpec kWizardFields[] = {{"description1", L"Description", 0}, {"description2", L"Second description", 0}};

// What the user typed into `input`. A password is then cleared from the
// control, whose toolkit buffer overwrites the text it drops, and the string
// it was read through is overwritten, so the answer holds the one copy its
// receiver can wipe.
std::wstring takeText(wxTextCtrl& input) {
  wxString typed = input.GetValue();
  std::wstring text = typed.ToStdWstring();
  if (input.HasFlag(wxTE_PASSWORD)) {
    input.ChangeValue(wxString());
    std::fill(typed.begin(), typed.end(), wxUniChar(0));
  }
  return text;
}

// A dialog of labelled text fields with OK and Cancel. A password field never
// starts with a value, so no password passes through the request.
DialogAnswer showForm(wxWindow* parent, const DialogRequest& request, std::span<const FieldSpec> specs) {
  wxDialog dialog(parent, wxID_ANY, request.title);
  auto* grid = new wxFlexGridSizer(2, 6, 12);
  grid->AddGrowableCol(1);
  std::vector<wxTextCtrl*> inputs;
  for (const FieldSpec& spec : specs) {
    const std::wstring initial = (spec.style & wxTE_PASSWORD) ? std::wstring() : fieldOf(request, spec.name);
    grid->Add(new wxStaticText(&dialog, wxID_ANY, spec.label), 0, wxALIGN_CENTER_VERTICAL);
    inputs.push_back(new wxTextCtrl(&dialog, wxID_ANY, initial, wxDefaultPosition, wxSize(260, -1), spec.style));
    grid->Add(inputs.back(), 1, wxEXPAND);
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 1, wxEXPAND | wxALL, 12);
  column->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 12);
  dialog.SetSizerAndFit(column);
  if (dialog.ShowModal() != wxID_OK) return DialogAnswer{kIdCancel, {}};
  DialogAnswer answer{kIdOk, {}};
  for (std::size_t i = 0; i < specs.size(); ++i) answer.fields[specs[i].name] = takeText(*inputs[i]);
  return answer;
}

DialogAnswer showLogin(wxWindow* parent, const DialogRequest& request) {
  return showForm(parent, request, kLoginFields);
}

DialogAnswer showWizard(wxWindow* parent, const DialogRequest& request) {
  return showForm(parent, request, kWizardFields);
}

// Job files, in either letter case (the toolkit's patterns are
// case-sensitive); backups and lock files beside them stay out of view.
constexpr const wchar_t* kJobFiles = L"Job files (*.zqj, *.tkj)|*.zqj;*.ZQJ;*.tkj;*.TKJ|All files (*)|*";

struct FileChooserKind {
  std::string_view kind;
  const wchar_t* wildcard;  // null: every file
  long style;
};

constexpr FileChooserKind kFileChoosers[] = {
    {"settings-file", nullptr, wxFD_OPEN | wxFD_FILE_MUST_EXIST},
    {"open-job", kJobFiles, wxFD_OPEN | wxFD_FILE_MUST_EXIST},
    {"job-browser", kJobFiles, wxFD_OPEN | wxFD_FILE_MUST_EXIST},
    {"save-job", kJobFiles, wxFD_SAVE | wxFD_OVERWRITE_PROMPT},
};

// Starts in the request's folder (the job's or the configuration's), else
// beside the file it names.
DialogAnswer showFileChooser(wxWindow* parent, const DialogRequest& request, const FileChooserKind& chooser) {
  const std::filesystem::path current(fieldOf(request, "file"));
  const std::wstring folder = fieldOf(request, "folder");
  const std::wstring start = folder.empty() ? current.parent_path().wstring() : folder;
  const wxString wildcard = chooser.wildcard != nullptr ? wxString(chooser.wildcard) : wxFileSelectorDefaultWildcardStr;
  wxFileDialog dialog(parent, request.title, start, current.filename().wstring(), wildcard, chooser.style);
  if (dialog.ShowModal() != wxID_OK) return DialogAnswer{kIdCancel, {}};
  return DialogAnswer{kIdOk, {{"file", dialog.GetPath().ToStdWstring()}}};
}

struct DialogKind {
  std::string_view kind;
  DialogAnswer (*show)(wxWindow*, const DialogRequest&);
};

constexpr DialogKind kDialogKinds[] = {
    {"login", showLogin},
    {"new-job-wizard", showWizard},
};

}  // namespace

int showMessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& title, unsigned flags,
                   std::string& error) {
  const StyleOf* buttons = findStyle(kButtonSets, flags & kButtonMask);
  const StyleOf* icon = findStyle(kIcons, flags & kIconMask);
  if (buttons == nullptr || icon == nullptr) {
    error = "message box flags " + std::to_string(flags) + " name buttons or an icon the toolkit cannot show";
    return kIdCancel;
  }
  wxMessageDialog dialog(parent, text, title, buttons->style | icon->style);
  const int result = dialog.ShowModal();
  const auto found = std::find_if(std::begin(kAnswers), std::end(kAnswers),
                                  [result](const AnswerOf& a) { return a.toolkit == result; });
  return found == std::end(kAnswers) ? kIdCancel : found->answer;
}

DialogAnswer showDialog(wxWindow* parent, const DialogRequest& request, std::string& error) {
  const auto chooser = std::find_if(std::begin(kFileChoosers), std::end(kFileChoosers),
                                    [&request](const FileChooserKind& k) { return k.kind == request.kind; });
  if (chooser != std::end(kFileChoosers)) return showFileChooser(parent, request, *chooser);
  const auto found = std::find_if(std::begin(kDialogKinds), std::end(kDialogKinds),
                                  [&request](const DialogKind& k) { return k.kind == request.kind; });
  if (found == std::end(kDialogKinds)) {
    error = "dialog kind \"" + request.kind + "\" is not one the toolkit can show";
    return DialogAnswer{kIdCancel, {}};
  }
  return found->show(parent, request);
}

}  // namespace Norvane::Estimating
