// ProcessingMsg: the core's small modeless window that tells the user the
// program is watching for work ("waiting for files ..."), with a sign of
// life that moves on each tick. A window model object: the wx back end
// shows it as a small frame with the text; headless it is only the model.
// UI thread only.
#pragma once

#include <string>

#include "estimating/window.h"

namespace Norvane::Estimating {

class ProcessingMsg : public Window {
 public:
  // The text is the dictionary's text `text_number`.
  ProcessingMsg(Window* frame, int text_number);
  const std::wstring& text() const { return text_; }
  // Moves the sign of life on; the back end is told when the window shows.
  void tick();
  int ticks() const { return ticks_; }
  // The sign of life for the current tick: one to three dots.
  std::wstring progressText() const;

 private:
  std::wstring text_;
  int ticks_ = 0;
};

}  // namespace Norvane::Estimating
