#include "process/dialog_box_helper.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include <json/writer.h>

#include "dialog_window.h"
#include "logging/nv_log.h"
#include "utils/string_utils.h"
#include "win/record_line.h"
#include "win/utf8.h"

namespace Norvane::KWZUtils {
namespace {

using DialogWindow::Icon;

struct IconName {
  std::wstring_view type;
  Icon icon;
  const char* recorded;
};
constexpr std::array<IconName, 2> kIcons{{{L"info", Icon::kInformation, "information"},
                                          {L"warning", Icon::kWarning, "warning"}}};
constexpr IconName kErrorIcon{L"", Icon::kError, "error"};

const IconName& IconFor(const std::wstring& type) {
  for (const IconName& name : kIcons)
    if (name.type == type) return name;
  return kErrorIcon;
}

// The handlers of the two front ends, replaced by each call; dialogs may be
// shown from several threads, so the slots are read and written under a lock.
struct HandlerSlots {
  std::mutex mutex;  // guards link and button
  std::function<void()> link;
  std::function<void(std::int32_t)> button;
};

HandlerSlots& Slots() {
  static HandlerSlots slots;
  return slots;
}

std::string Utf8(const std::wstring& text) { return Text::WideToUtf8Lossy(text); }

// Appends the dialog as one line to the record. Answers false when the line
// cannot be written whole.
bool Record(const char* path, const std::wstring& title, const std::wstring& header, const std::wstring& content,
            const std::vector<std::wstring>& buttons, const std::wstring& type) {
  Json::Value line(Json::objectValue);
  line["title"] = Utf8(title);
  line["header"] = Utf8(header);
  line["content"] = Utf8(content);
  line["button"] = buttons.empty() ? std::string() : Utf8(buttons.front());
  line["buttons"] = Json::Value(Json::arrayValue);
  for (const std::wstring& button : buttons) line["buttons"].append(Utf8(button));
  line["type"] = Utf8(type);
  line["icon"] = IconFor(type).recorded;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  const std::string text = Json::writeString(builder, line) + "\n";
  return Win::AppendRecordLine(path, text, 0644);
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

std::vector<std::wstring> ToWide(const std::vector<std::string>& texts) {
  std::vector<std::wstring> wide;
  for (const std::string& text : texts) wide.push_back(StringUtils::StringToWString(text, ""));
  return wide;
}

}  // namespace

void DialogBoxHelper(const std::wstring& title, const std::wstring& header, const std::wstring& content,
                     const std::vector<std::wstring>& buttons, const std::function<void()>& onFailure,
                     DialogCallback callback, const std::wstring& type) {
  const char* record = std::getenv("NORVANE_DIALOG_RECORD");
  const bool recording = record && *record;
  if (!recording && !DisplayAvailable()) {
    onFailure();
    return;
  }
  Logging::WriteLogLine(Logging::kFlagDebug, "Norvane::KWZUtils::DialogBoxHelper", "Creating dialog box");
  const bool done = recording ? Record(record, title, header, content, buttons, type)
                              : DialogWindow::Show({title, header, content, buttons, IconFor(type).icon}, callback);
  if (!done) onFailure();
}

void ShowDialogBoxWithLink(const std::string& title, const std::string& header, const std::string& content,
                           const std::string& button, std::function<void()> linkHandler,
                           const std::function<void()>& onFailure, const std::wstring& type) {
  const std::vector<std::wstring> buttons{StringUtils::StringToWString(button, "")};
  {
    std::lock_guard lock(Slots().mutex);
    Slots().link = std::move(linkHandler);
  }
  DialogBoxHelper(StringUtils::StringToWString(title, ""), StringUtils::StringToWString(header, ""),
                  StringUtils::StringToWString(content, ""), buttons, onFailure, TaskDialogLinkCallback, type);
}

void ShowDialogBoxWithButtons(const std::string& title, const std::string& header, const std::string& content,
                              const std::vector<std::string>& buttons, std::function<void(std::int32_t)> buttonHandler,
                              const std::function<void()>& onFailure, const std::wstring& type) {
  {
    std::lock_guard lock(Slots().mutex);
    Slots().button = std::move(buttonHandler);
  }
  DialogBoxHelper(StringUtils::StringToWString(title, ""), StringUtils::StringToWString(header, ""),
                  StringUtils::StringToWString(content, ""), ToWide(buttons), onFailure, TaskDialogButtonCallback,
                  type);
}

int TaskDialogLinkCallback(void*, unsigned notification, std::uintptr_t, std::intptr_t, std::intptr_t) {
  if (notification != kDialogHyperlinkClicked) return 0;
  std::function<void()> handler;
  {
    std::lock_guard lock(Slots().mutex);
    handler = Slots().link;
  }
  if (handler) handler();
  return 0;
}

int TaskDialogButtonCallback(void*, unsigned notification, std::uintptr_t first, std::intptr_t, std::intptr_t) {
  if (notification != kDialogButtonClicked) return 0;
  const auto id = static_cast<std::int32_t>(first);
  Logging::WriteLogLine(Logging::kFlagDebug, "Norvane::KWZUtils::TaskDialogButtonCallback",
                        "Button Id of the button clicked by user:", id);
  std::function<void(std::int32_t)> handler;
  {
    std::lock_guard lock(Slots().mutex);
    handler = Slots().button;
  }
  if (handler) handler(id);
  return 0;
}

}  // namespace Norvane::KWZUtils
