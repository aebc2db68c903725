// How model windows hold their wx windows. A model window keeps a Peer in
// Window::backendData: the peer goes with the model window and takes its wx
// window along, while a wx window the toolkit destroys first (at shutdown,
// with its parent) just leaves the peer empty.
#pragma once

// wx/weakref.h uses std::is_base_of without including its header.
#include <type_traits>

#include <wx/weakref.h>
#include <wx/window.h>

#include "estimating/ui_backend.h"

namespace Norvane::Estimating {

class AppFrameWindow;
class MDIAppFrame;
class MDIChildFrame;
class WxBackend;

// Every wx window that shows a model window; the peer detaches it before
// destroying it, so no late toolkit event reaches a model window that is gone.
class ModelView {
 public:
  virtual void detachModel() = 0;

 protected:
  ~ModelView() = default;
};

struct Peer {
  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { release(); }
  // Detaches and destroys the wx window, if any.
  void release();

  wxWeakRef<wxWindow> window;
};

// The window's peer, made empty on first use.
Peer& peerOf(Window& window);
// The wx window of a model window that has one, or null; never makes a peer.
wxWindow* shownWindow(const Window& window);
template <typename View>
View* viewOf(const Window& window) {
  return dynamic_cast<View*>(shownWindow(window));
}

// Creates or refreshes the wx window of `window` after `what` changed.
void showChange(WxBackend& backend, Window& window, WindowChange what);
// The frame's wx window, made when missing; null once the frame closed.
AppFrameWindow* showAppFrame(WxBackend& backend, MDIAppFrame& frame);
// The child's wx window inside `parent`, made when missing, then refreshed.
void showMdiChild(AppFrameWindow& parent, MDIChildFrame& child);
// The top-level wx window of `window` or of its nearest owner that has one.
wxWindow* topLevelFor(const Window* window);

}  // namespace Norvane::Estimating
