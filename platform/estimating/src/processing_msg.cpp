/*
 * Keeps a message window's text and a tick count, from which a cycling row of dots is built to
 * show progress.
 */
#include "estimating/processing_msg.h"

#include "estimating/application.h"

namespace Norvane::Estimating {

namespace {
constexpr int kProgressSteps = 3;
}  // namespace

ProcessingMsg::ProcessingMsg(Window* frame, int text_number)
    : Window(frame, appVar() != nullptr ? appVar()->text(text_number) : std::wstring()),
      text_(caption()) {}

void ProcessingMsg::tick() {
  ++ticks_;
  if (visible()) notifyChanged(static_cast<int>(WindowChange::kContent));
}

std::wstring ProcessingMsg::progressText() const {
  // Tick counts 0, 1, 2, 3 give 1, 2, 3, 1 dots.
  return std::wstring(static_cast<std::size_t>(ticks_ % kProgressSteps + 1), L'.');
}

}  // namespace Norvane::Estimating
