/*
 * Turns a failed desktop open into an error box owned by the frame, looking the status up in a
 * small table of program text numbers; a status without a row shows nothing.
 */
#include "desktop_message.h"

#include "costra/frame.h"
#include "estimating/application.h"

namespace costra {
namespace {

constexpr int kMessageTitleText = 274;

struct FailureText {
  est::OpenStatus status;
  int text;
};
constexpr FailureText kFailureTexts[] = {
    {est::OpenStatus::kRefused, 9810},
    {est::OpenStatus::kOpenerFailed, 9811},
    {est::OpenStatus::kMissing, 9812},
    {est::OpenStatus::kNoOpener, 9813},
};

}  // namespace

void ShowOpenFailure(KqtDuctFrame& frame, const std::wstring& target, const est::OpenResult& result) {
  for (const FailureText& failure : kFailureTexts) {
    if (failure.status != result.status) continue;
    est::Application& app = *est::appVar();
    std::wstring text = app.text(failure.text) + L"\n";
    // Without an opener there is nothing the target could change: the
    // message names the program that is missing.
    text += result.status == est::OpenStatus::kNoOpener ? est::desktopOpener().wstring() : target;
    // The exit code is added for this status alone: a failed opener that returned 2 makes the
    // second line end in " (2)".
    if (result.status == est::OpenStatus::kOpenerFailed) text += L" (" + std::to_wstring(result.exitCode) + L")";
    app.message(&frame, text, app.text(kMessageTitleText), est::kMbOk | est::kMbIconError);
    return;
  }
}

}  // namespace costra
