#include "wx_peers.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/mdi.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>

#include "estimating/mdi.h"
#include "estimating/processing_msg.h"
#include "estimating/takeoff.h"
#include "estimating/welcome_form.h"
#include "wx_app_frame.h"
#include "wx_backend.h"
#include "wx_num_pad.h"

namespace Norvane::Estimating {
namespace {

std::wstring quantityText(double quantity) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, quantity).ptr;
  return std::wstring(text, end);
}

// The take-off window's columns: what each is headed and the least width it
// keeps, so a short or empty list still reads as a table; quantities line up
// on the right like numbers in a bill.
struct TakeoffColumn {
  const wchar_t* heading;
  wxListColumnFormat format;
  int minimum_width;
};

constexpr TakeoffColumn kTakeoffColumns[] = {
    {L"Code", wxLIST_FORMAT_LEFT, 90},
    {L"Description", wxLIST_FORMAT_LEFT, 260},
    {L"Quantity", wxLIST_FORMAT_RIGHT, 90},
};

// An MDI child; a take-off window lists the job's items.
class ChildWindow final : public wxMDIChildFrame, public ModelView {
 public:
  ChildWindow(AppFrameWindow& parent, MDIChildFrame& model)
      : wxMDIChildFrame(&parent, wxID_ANY, model.caption()), model_(&model) {
    if (dynamic_cast<QuickTakeoff*>(&model) != nullptr) {
      list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
      for (const TakeoffColumn& column : kTakeoffColumns)
        list_->AppendColumn(column.heading, column.format, column.minimum_width);
    }
    Bind(wxEVT_CLOSE_WINDOW, &ChildWindow::onClose, this);
    Bind(wxEVT_ACTIVATE, &ChildWindow::onActivate, this);
    // A document window is on view from its creation to its destruction.
    Show();
  }

  void detachModel() override { model_ = nullptr; }

  void refresh() {
    if (model_ == nullptr) return;
    SetTitle(model_->caption());
    if (list_ != nullptr) fillRows(static_cast<QuickTakeoff&>(*model_).rows());
  }

 private:
  void fillRows(const std::vector<const ItemStruct*>& rows) {
    list_->DeleteAllItems();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const long row = list_->InsertItem(static_cast<long>(i), rows[i]->code);
      list_->SetItem(row, 1, rows[i]->description);
      list_->SetItem(row, 2, quantityText(rows[i]->quantity));
    }
    fitColumns();
  }

  // Each column as wide as its widest text or its heading, and never below
  // its least width.
  void fitColumns() {
    wxClientDC dc(list_);
    dc.SetFont(list_->GetFont());
    constexpr int kPadding = 24;
    for (int column = 0; column < static_cast<int>(std::size(kTakeoffColumns)); ++column) {
      int widest = dc.GetTextExtent(kTakeoffColumns[column].heading).x;
      for (long row = 0; row < list_->GetItemCount(); ++row)
        widest = std::max(widest, dc.GetTextExtent(list_->GetItemText(row, column)).x);
      list_->SetColumnWidth(column, std::max(widest + kPadding, kTakeoffColumns[column].minimum_width));
    }
  }

  void onClose(wxCloseEvent& event) {
    if (model_ == nullptr) {
      Destroy();
      return;
    }
    // An accepted close destroys the model child, whose peer takes this
    // window down; a refusal leaves both.
    if (model_->client().destroy(*model_) != 0 && event.CanVeto()) event.Veto();
  }

  void onActivate(wxActivateEvent& event) {
    event.Skip();
    if (model_ != nullptr && event.GetActive() && model_->client().active() != model_) model_->setActive();
  }

  MDIChildFrame* model_;
  wxListCtrl* list_ = nullptr;
};

struct WelcomeAction {
  int action;
  const wchar_t* label;
};

// The welcome page's actions, numbered as the page numbers them.
constexpr WelcomeAction kWelcomeActions[] = {
    {1, L"New job (wizard)"}, {2, L"Job browser"}, {3, L"New blank job"},   {4, L"Open recent file"},
    {5, L"Restore backup"},   {6, L"Open job..."}, {7, L"Database editor"}, {8, L"Database manager"},
};

// The welcome page as a modeless dialog of action buttons over the frame,
// naming the configuration its actions use.
class WelcomeWindow final : public wxDialog, public ModelView {
 public:
  WelcomeWindow(wxWindow* parent, AppWelcomeForm& model)
      : wxDialog(parent, wxID_ANY, model.caption().empty() ? std::wstring(L"Welcome") : model.caption()),
        model_(&model) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    if (!model.configurationFile().empty()) {
      column->Add(new wxStaticText(this, wxID_ANY, L"Configuration: " + model.configurationFile()), 0,
                  wxLEFT | wxRIGHT | wxTOP, 12);
    }
    auto* grid = new wxGridSizer(2, 6, 6);
    for (const WelcomeAction& entry : kWelcomeActions) {
      auto* button = new wxButton(this, wxID_ANY, entry.label);
      button->Bind(wxEVT_BUTTON, [this, action = entry.action](wxCommandEvent&) { choose(action); });
      grid->Add(button, 0, wxEXPAND);
    }
    column->Add(grid, 1, wxEXPAND | wxALL, 12);
    SetSizerAndFit(column);
    Bind(wxEVT_CLOSE_WINDOW, &WelcomeWindow::onClose, this);
    if (parent != nullptr) parent->Bind(wxEVT_SHOW, &WelcomeWindow::onOwnerShown, this);
  }

  void detachModel() override { model_ = nullptr; }

  // A page shown before its frame would be mapped first and end up behind
  // the frame, so it waits for the frame and then comes to the front.
  void refresh() {
    if (model_ == nullptr) return;
    if (model_->hidden()) {
      Hide();
      return;
    }
    if (GetParent() != nullptr && !GetParent()->IsShown()) return;
    Show();
    Raise();
  }

 private:
  void choose(int action) {
    if (model_ != nullptr) model_->choose(WelcomeRecord{model_->configurationFile(), action, std::wstring()});
  }

  void onOwnerShown(wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) CallAfter([this] { refresh(); });
  }

  void onClose(wxCloseEvent&) {
    if (model_ == nullptr) {
      Destroy();
      return;
    }
    // The model hides the page and tells us back, like any other hide.
    model_->dismiss();
  }

  AppWelcomeForm* model_;
};

// The intro screen: a borderless window with the info line and the message,
// shown until the model says the start is finished.
class IntroWindow final : public wxFrame, public ModelView {
 public:
  explicit IntroWindow(IntroScreen& model)
      : wxFrame(nullptr, wxID_ANY, model.caption(), wxDefaultPosition, wxSize(440, 160),
                wxBORDER_SIMPLE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP),
        model_(&model) {
    auto* panel = new wxPanel(this);
    info_ = new wxStaticText(panel, wxID_ANY, wxString());
    message_ = new wxStaticText(panel, wxID_ANY, wxString());
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(info_, 0, wxEXPAND | wxALL, 12);
    column->Add(message_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    panel->SetSizer(column);
    Centre();
  }

  void detachModel() override { model_ = nullptr; }

  void refresh() {
    if (model_ == nullptr) return;
    if (model_->isFinished()) {
      Hide();
      return;
    }
    info_->SetLabel(model_->info());
    message_->SetLabel(model_->message());
    Show();
    Update();
  }

 private:
  IntroScreen* model_;
  wxStaticText* info_;
  wxStaticText* message_;
};

// The processing message: a small frame with the text and a moving line of
// dots, shown and hidden as the model says.
class ProcessingWindow final : public wxFrame, public ModelView {
  static constexpr int kTextWidth = 336;

 public:
  explicit ProcessingWindow(ProcessingMsg& model)
      : wxFrame(nullptr, wxID_ANY, model.caption(), wxDefaultPosition, wxSize(360, 110),
                wxCAPTION | wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW),
        model_(&model) {
    auto* panel = new wxPanel(this);
    text_ = new wxStaticText(panel, wxID_ANY, model.text());
    progress_ = new wxStaticText(panel, wxID_ANY, wxString());
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text_, 0, wxEXPAND | wxALL, 12);
    column->Add(progress_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    // The whole text shows, wrapped to the window's width.
    text_->Wrap(FromDIP(kTextWidth));
    panel->SetSizer(column);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(outer);
    Centre();
  }

  void detachModel() override { model_ = nullptr; }

  void refresh() {
    if (model_ == nullptr) return;
    if (!model_->visible()) {
      Hide();
      return;
    }
    progress_->SetLabel(model_->progressText());
    Show();
  }

 private:
  ProcessingMsg* model_;
  wxStaticText* text_;
  wxStaticText* progress_;
};

template <typename View, typename... Args>
View& viewFor(Window& window, Args&&... args) {
  if (auto* view = viewOf<View>(window)) return *view;
  auto* view = new View(std::forward<Args>(args)...);
  peerOf(window).window = view;
  return *view;
}

// The pad floats over the frame: one shown before the frame's loop runs waits
// for it (WxBackend::run shows it then).
void showNumPad(WxBackend& backend, Application::NumPad& pad) {
  if (auto* view = viewOf<NumPadWindow>(pad)) return view->refresh();
  wxWindow* owner = backend.frameWindow();
  if (!pad.visible() || owner == nullptr) return;
  viewFor<NumPadWindow>(pad, backend, owner, pad).refresh();
}

AppFrameWindow* frameOfClient(WxBackend& backend, const Window& client) {
  auto* frame = dynamic_cast<MDIAppFrame*>(client.parent());
  return frame != nullptr ? showAppFrame(backend, *frame) : nullptr;
}

}  // namespace

void Peer::release() {
  wxWindow* shown = window.get();
  if (shown == nullptr) return;
  window.Release();
  if (auto* view = dynamic_cast<ModelView*>(shown)) view->detachModel();
  // Destroy() leaves a top-level window to the loop's idle time; any other
  // window is scheduled the same way, since its own handler may be running.
  if (shown->IsTopLevel()) {
    shown->Destroy();
    return;
  }
  shown->Hide();
  wxTheApp->ScheduleForDestruction(shown);
}

Peer& peerOf(Window& window) {
  if (!window.backendData) window.backendData = std::make_shared<Peer>();
  return *static_cast<Peer*>(window.backendData.get());
}

wxWindow* shownWindow(const Window& window) {
  return window.backendData ? static_cast<const Peer*>(window.backendData.get())->window.get() : nullptr;
}

AppFrameWindow* showAppFrame(WxBackend& backend, MDIAppFrame& frame) {
  if (auto* view = viewOf<AppFrameWindow>(frame)) return view;
  if (frame.closed()) return nullptr;
  return &viewFor<AppFrameWindow>(frame, backend, frame);
}

void showMdiChild(AppFrameWindow& parent, MDIChildFrame& child) {
  viewFor<ChildWindow>(child, parent, child).refresh();
}

void showChange(WxBackend& backend, Window& window, WindowChange what) {
  if (auto* frame = dynamic_cast<MDIAppFrame*>(&window)) {
    if (AppFrameWindow* view = showAppFrame(backend, *frame)) view->modelChanged(what);
    return;
  }
  if (dynamic_cast<MDIClient*>(&window) != nullptr) {
    if (AppFrameWindow* view = frameOfClient(backend, window)) view->modelChanged(WindowChange::kChildren);
    return;
  }
  if (auto* child = dynamic_cast<MDIChildFrame*>(&window)) {
    if (auto* view = viewOf<ChildWindow>(*child)) return view->refresh();
    if (AppFrameWindow* view = frameOfClient(backend, child->client())) view->modelChanged(WindowChange::kChildren);
    return;
  }
  if (auto* form = dynamic_cast<AppWelcomeForm*>(&window))
    return viewFor<WelcomeWindow>(*form, topLevelFor(form->parent()), *form).refresh();
  if (auto* intro = dynamic_cast<IntroScreen*>(&window)) return viewFor<IntroWindow>(*intro, *intro).refresh();
  if (auto* pad = dynamic_cast<Application::NumPad*>(&window)) return showNumPad(backend, *pad);
  if (auto* message = dynamic_cast<ProcessingMsg*>(&window))
    return viewFor<ProcessingWindow>(*message, *message).refresh();
}

wxWindow* topLevelFor(const Window* window) {
  for (; window != nullptr; window = window->parent())
    if (wxWindow* shown = shownWindow(*window)) return wxGetTopLevelParent(shown);
  return nullptr;
}

}  // namespace Norvane::Estimating
