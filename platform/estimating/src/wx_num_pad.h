// The numeric pad's window: a borderless pad of keys kept above the program's
// windows that never takes the input focus, so each key it types reaches the
// window that has the focus, as the same key on the keyboard would (the
// frame's accelerators, a text field's editing). Each key is also recorded
// to the UI record. The strip along its top moves it.
#pragma once

#include <wx/popupwin.h>

#include "estimating/application.h"
#include "wx_peers.h"

class wxGridSizer;
class wxPanel;
class wxStaticText;

namespace Norvane::Estimating {

struct NumPadKey;

class NumPadWindow final : public wxPopupWindow, public ModelView {
 public:
  NumPadWindow(WxBackend& backend, wxWindow* owner, Application::NumPad& model);
  void detachModel() override { model_ = nullptr; }
  // Shows or hides the pad as the model says, at the model's place.
  void refresh();

 private:
  // Lays the keys out in the model's rows and columns: the pad's keys in
  // their order, as many as fit.
  void layOutKeys();
  void press(const NumPadKey& key);
  void startDrag(wxMouseEvent& event);
  void drag(wxMouseEvent& event);
  void endDrag();

  WxBackend& backend_;
  Application::NumPad* model_;
  wxPanel* panel_;
  wxStaticText* grip_;
  wxGridSizer* grid_;
  int rows_ = 0;     // as laid out
  int columns_ = 0;
  wxPoint grab_offset_;  // from the pad's corner to the pointer, while dragged
};

}  // namespace Norvane::Estimating
