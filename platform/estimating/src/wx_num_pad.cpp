#include "wx_num_pad.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "estimating/num_pad_layout.h"
#include "wx_backend.h"

namespace Norvane::Estimating {

// A key of the pad: its label, the model's key number it is recorded as, and
// the toolkit key it types.
struct NumPadKey {
  const wchar_t* label;
  int key;
  int typed;
};

namespace {

const wxSize kKeySize(52, 38);

// Laid out as a keyboard's numeric block, with the editing keys at the right.
constexpr NumPadKey kKeys[] = {
    {L"7", '7', '7'}, {L"8", '8', '8'},  {L"9", '9', '9'},  {L"Back", 0x08, WXK_BACK},
    {L"4", '4', '4'}, {L"5", '5', '5'},  {L"6", '6', '6'},  {L"Tab", 0x09, WXK_TAB},
    {L"1", '1', '1'}, {L"2", '2', '2'},  {L"3", '3', '3'},  {L"Enter", 0x0D, WXK_RETURN},
    {L"0", '0', '0'}, {L".", 0x6E, '.'}, {L"-", 0x6D, '-'}, {L"Esc", 0x1B, WXK_ESCAPE},
};

}  // namespace

NumPadWindow::NumPadWindow(WxBackend& backend, wxWindow* owner, Application::NumPad& model)
    : wxPopupWindow(owner, wxBORDER_RAISED), backend_(backend), model_(&model) {
  SetName(L"numeric pad");
  panel_ = new wxPanel(this);
  grip_ = new wxStaticText(panel_, wxID_ANY, model.caption(), wxDefaultPosition, wxDefaultSize,
                           wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  grip_->SetCursor(wxCursor(wxCURSOR_SIZING));
  grip_->Bind(wxEVT_LEFT_DOWN, &NumPadWindow::startDrag, this);
  grip_->Bind(wxEVT_MOTION, &NumPadWindow::drag, this);
  grip_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { endDrag(); });
  grip_->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { endDrag(); });

  grid_ = new wxGridSizer(1, 2, 2);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grip_, 0, wxEXPAND | wxALL, 4);
  column->Add(grid_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  panel_->SetSizer(column);
  layOutKeys();
  SetPosition(wxPoint(model.x, model.y));
}

void NumPadWindow::layOutKeys() {
  rows_ = std::clamp(model_->rows, 1, static_cast<int>(NumpadInfo::kMaxRows));
  columns_ = std::clamp(model_->columns, 1, static_cast<int>(NumpadInfo::kMaxColumns));
  grid_->Clear(true);
  grid_->SetCols(columns_);
  grid_->SetRows(rows_);
  const std::size_t shown = std::min(std::size(kKeys), static_cast<std::size_t>(rows_ * columns_));
  for (std::size_t i = 0; i < shown; ++i) {
    const NumPadKey& key = kKeys[i];
    auto* button = new wxButton(panel_, wxID_ANY, key.label, wxDefaultPosition, kKeySize);
    button->SetName(key.label);
    button->Bind(wxEVT_BUTTON, [this, &key](wxCommandEvent&) { press(key); });
    grid_->Add(button, 0, wxEXPAND);
  }
  // The keys keep their size; the pad grows or shrinks around them.
  for (std::size_t i = shown; i < static_cast<std::size_t>(rows_ * columns_); ++i) grid_->Add(kKeySize.x, kKeySize.y);
  panel_->GetSizer()->SetSizeHints(panel_);
  panel_->Layout();
  SetClientSize(panel_->GetBestSize());
}

void NumPadWindow::refresh() {
  if (model_ == nullptr) return;
  if (!model_->visible()) {
    Hide();
    return;
  }
  if (model_->rows != rows_ || model_->columns != columns_) layOutKeys();
  if (GetPosition() != wxPoint(model_->x, model_->y)) SetPosition(wxPoint(model_->x, model_->y));
  Show();
  Raise();
}

// The key goes through the display like a key of the keyboard: the pad holds
// no focus, so the window that has it gets the key.
void NumPadWindow::press(const NumPadKey& key) {
  backend_.recordKey(key.key, "numpad");
  if (!wxUIActionSimulator().Char(key.typed))
    backend_.fail("the numeric pad's key " + std::to_string(key.key) + " could not be typed on this display");
}

void NumPadWindow::startDrag(wxMouseEvent& event) {
  grab_offset_ = grip_->ClientToScreen(event.GetPosition()) - GetPosition();
  grip_->CaptureMouse();
}

void NumPadWindow::drag(wxMouseEvent& event) {
  if (!grip_->HasCapture()) return;
  Move(grip_->ClientToScreen(event.GetPosition()) - grab_offset_);
}

void NumPadWindow::endDrag() {
  if (grip_->HasCapture()) grip_->ReleaseMouse();
  if (model_ == nullptr) return;
  // Where the user left it is where it opens next time.
  model_->x = GetPosition().x;
  model_->y = GetPosition().y;
}

}  // namespace Norvane::Estimating
