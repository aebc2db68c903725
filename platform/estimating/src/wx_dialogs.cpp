/*
 * Turns a dialog request or message box flags into one modal toolkit dialog, and the user's
 * response back into the core's answer codes. Constant tables pair flags with styles, form kinds
 * with their fields, and toolkit results with answers. For a form, the request is first reduced to
 * a list of fields; one control is built per field, and after OK the editable ones are read back
 * in the same order. No state outlives a call: the dialog is a local object and owns its controls.
 */
#include "wx_dialogs.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "wx_file_chooser.h"

namespace Norvane::Estimating {
namespace {

struct StyleOf {
  unsigned flag;
  long style;
};

constexpr int kFieldWidth = 320;
constexpr int kMultiLineHeight = 80;
// Taller forms scroll: a dialog must fit on the smallest screen it may meet.
constexpr int kMaxFormHeight = 480;

// Bits 0 to 3 choose the buttons and bits 4 to 7 the icon. Higher bits are masked off before the
// lookup, so they cannot make it fail.
constexpr unsigned kButtonMask = 0xF;
constexpr unsigned kIconMask = 0xF0;

constexpr StyleOf kButtonSets[] = {
    {kMbOk, wxOK},
    {kMbOkCancel, wxOK | wxCANCEL},
    {kMbYesNoCancel, wxYES_NO | wxCANCEL},
    {kMbYesNo, wxYES_NO},
};

// The zero row lets a box that asks for no icon be found; without it such a request would be
// refused.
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

// Compares the whole masked value, not single bits, so a combination without a row of its own
// gives null. The result points into the constant table and needs no freeing.
const StyleOf* findStyle(std::span<const StyleOf> table, unsigned flag) {
  const auto found = std::find_if(table.begin(), table.end(), [flag](const StyleOf& s) { return s.flag == flag; });
  return found == table.end() ? nullptr : &*found;
}

// A missing field and an empty one read the same.
std::wstring fieldOf(const DialogRequest& request, const std::string& name) {
  const auto found = request.fields.find(name);
  return found == request.fields.end() ? std::wstring() : found->second;
}

// One text control of a form: the request field it shows and answers, its
// label and how it is edited.
struct FormField {
  std::string name;
  std::wstring label;
  long style = 0;
  bool read_only = false;
};

struct FixedField {
  const char* name;
  const wchar_t* label;
  long style;
};

constexpr FixedField kLoginFields[] = {{"user", L"User name", 0}, {"password", L"Password", wxTE_PASSWORD}};
constexpr FixedField kWizardFields[] = {{"description1", L"Description", 0},
                                        {"description2", L"Second description", 0}};

// The forms whose fields are fixed, whatever the request carries.
struct FixedForm {
  std::string_view kind;
  std::span<const FixedField> fields;
};

constexpr FixedForm kFixedForms[] = {{"login", kLoginFields}, {"new-job-wizard", kWizardFields}};

// "job_number" reads "Job number"; the read-only mark is not part of it.
std::wstring labelOf(std::string_view name) {
  // Drops exactly one character, so the mark has to stay one character long.
  if (name.starts_with(kReadOnlyFieldMark)) name.remove_prefix(1);
  std::wstring label;
  for (const char c : name) label.push_back(c == '_' || c == '-' ? L' ' : static_cast<wchar_t>(c));
  if (!label.empty()) label.front() = static_cast<wchar_t>(std::towupper(label.front()));
  return label;
}

// A fixed form takes its fields from the table, and the request only supplies starting values;
// extra request fields get no control. Any other kind gets one control per request field, in the
// container's order.
std::vector<FormField> fieldsOf(const DialogRequest& request) {
  const auto fixed = std::find_if(std::begin(kFixedForms), std::end(kFixedForms),
                                  [&request](const FixedForm& f) { return f.kind == request.kind; });
  std::vector<FormField> fields;
  if (fixed != std::end(kFixedForms)) {
    for (const FixedField& field : fixed->fields) fields.push_back({field.name, field.label, field.style, false});
    return fields;
  }
  for (const auto& [name, value] : request.fields) {
    const bool read_only = name.starts_with(kReadOnlyFieldMark);
    long style = read_only ? wxTE_READONLY : 0;
    if (isSecretField(name)) style |= wxTE_PASSWORD;
    // The starting value alone decides the height: "a\nb" gets a multi-line control, "ab" a single
    // line. A secret field stays on one line even if its value has a line break.
    if (value.find(L'\n') != std::wstring::npos && !(style & wxTE_PASSWORD)) style |= wxTE_MULTILINE;
    // The name keeps its read-only mark, because showForm looks the value up in the request under
    // that exact name.
    fields.push_back({name, labelOf(name), style, read_only});
  }
  return fields;
}

// What the user typed into `input`. A password is then cleared from the
// control, whose toolkit buffer overwrites the text it drops, and the string
// it was read through is overwritten, so the answer holds the one copy its
// receiver can wipe.
std::wstring takeText(wxTextCtrl& input) {
  wxString typed = input.GetValue();
  // The copy must be made before the block below overwrites `typed`.
  std::wstring text = typed.ToStdWstring();
  if (input.HasFlag(wxTE_PASSWORD)) {
    // ChangeValue, unlike SetValue, sends no text event for the clearing.
    input.ChangeValue(wxString());
    std::fill(typed.begin(), typed.end(), wxUniChar(0));
  }
  return text;
}

// A dialog of labelled text fields with OK and Cancel, scrolled when there
// are more than fit. A password field never starts with a value, so no
// password passes through the request.
DialogAnswer showForm(wxWindow* parent, const DialogRequest& request) {
  const std::vector<FormField> fields = fieldsOf(request);
  // An untitled request shows its kind as the title.
  const std::wstring title =
      request.title.empty() ? std::wstring(request.kind.begin(), request.kind.end()) : request.title;
  wxDialog dialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* area = new wxScrolledWindow(&dialog, wxID_ANY);
  auto* grid = new wxFlexGridSizer(2, 6, 12);
  grid->AddGrowableCol(1);
  std::vector<wxTextCtrl*> inputs;
  for (const FormField& field : fields) {
    const bool secret = (field.style & wxTE_PASSWORD) != 0;
    const std::wstring initial = secret ? std::wstring() : fieldOf(request, field.name);
    // -1 leaves the height to the toolkit.
    const int height = (field.style & wxTE_MULTILINE) ? kMultiLineHeight : -1;
    grid->Add(new wxStaticText(area, wxID_ANY, field.label), 0, wxALIGN_CENTER_VERTICAL);
    inputs.push_back(
        new wxTextCtrl(area, wxID_ANY, initial, wxDefaultPosition, wxSize(kFieldWidth, height), field.style));
    grid->Add(inputs.back(), 1, wxEXPAND);
  }
  if (fields.empty()) grid->Add(new wxStaticText(area, wxID_ANY, L"Nothing to fill in."));
  auto* padded = new wxBoxSizer(wxVERTICAL);
  padded->Add(grid, 1, wxEXPAND | wxALL, 12);
  area->SetSizer(padded);
  area->SetScrollRate(0, 12);
  // Measured only now, when the grid holds its controls. A form 700 high is cut to 480 and
  // scrolls; one 200 high keeps its 200. The dialog's own fit below relies on this minimum.
  const wxSize wanted = padded->GetMinSize();
  area->SetMinSize(wxSize(wanted.x, std::min(wanted.y, kMaxFormHeight)));

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(area, 1, wxEXPAND);
  column->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 12);
  dialog.SetSizerAndFit(column);
  if (!inputs.empty()) {
    // Read-only fields are passed over, so typing starts in the first field that accepts it.
    const auto first =
        std::find_if(inputs.begin(), inputs.end(), [](wxTextCtrl* input) { return input->IsEditable(); });
    if (first != inputs.end()) (*first)->SetFocus();
  }
  // Anything but OK returns before the controls are read, so the answer carries no typed text.
  if (dialog.ShowModal() != wxID_OK) return DialogAnswer{kIdCancel, {}};
  DialogAnswer answer{kIdOk, {}};
  // `inputs` was filled in step with `fields`, so one index serves both. Read-only fields are left
  // out of the answer.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!fields[i].read_only) answer.fields[fields[i].name] = takeText(*inputs[i]);
  return answer;
}

}  // namespace

int showMessageBox(wxWindow* parent, const std::wstring& text, const std::wstring& title, unsigned flags,
                   std::string& error) {
  const StyleOf* buttons = findStyle(kButtonSets, flags & kButtonMask);
  const StyleOf* icon = findStyle(kIcons, flags & kIconMask);
  // Both lookups must succeed before anything is shown; otherwise the caller gets the error and a
  // cancel at once.
  if (buttons == nullptr || icon == nullptr) {
    error = "message box flags " + std::to_string(flags) + " name buttons or an icon the toolkit cannot show";
    return kIdCancel;
  }
  wxMessageDialog dialog(parent, text, title, buttons->style | icon->style);
  const int result = dialog.ShowModal();
  const auto found = std::find_if(std::begin(kAnswers), std::end(kAnswers),
                                  [result](const AnswerOf& a) { return a.toolkit == result; });
  // A toolkit result without a row counts as cancel.
  return found == std::end(kAnswers) ? kIdCancel : found->answer;
}

DialogAnswer showDialog(wxWindow* parent, const DialogRequest& request, std::string& error) {
  // Only the chooser path receives `error`; a form leaves it as it was.
  if (isFileChooser(request.kind)) return showFileChooser(parent, request, error);
  return showForm(parent, request);
}

}  // namespace Norvane::Estimating
