// The small helpers the job and item operations use to ask the core's
// dialogs (estimating/core_dialogs.h) and to read what they answered. UI
// thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estimating/core_dialogs.h"
#include "estimating/job.h"
#include "estimating/ui_backend.h"

namespace costra {

namespace est = Norvane::Estimating;
namespace dialog = est::CoreDialog;

// `text` without the blanks, tabs and line ends around it.
std::wstring trimmedText(std::wstring_view text);
// Lines joined with "\n", and back.
std::wstring joinLines(const std::vector<std::wstring>& lines);
std::vector<std::wstring> splitLines(const std::wstring& text);
// A field of an answer; empty when absent.
std::wstring fieldOf(const est::DialogAnswer& answer, const std::string& name);
// A whole-number field; nullopt when absent or not a whole number.
std::optional<int> numberField(const est::DialogAnswer& answer, const std::string& name);
// The item fields of an item dialog's request.
void describeItem(const est::ItemStruct& item, std::map<std::string, std::wstring>& fields);
// Stores what an item dialog answered into `item`; false, with `item`
// unchanged and `bad` naming the field, when a number is not a finite one.
bool storeItem(const est::DialogAnswer& answer, est::ItemStruct& item, std::string& bad);
// "\n<text> "<detail>"": the shape of the lines an unattended run leaves in
// the collected log (Application::log).
void logQuotedLine(int text, const std::wstring& detail);
// Asks the modal dialog `kind`.
est::DialogAnswer runDialog(est::Window& owner, const char* kind, const std::wstring& title,
                            std::map<std::string, std::wstring> fields);

}  // namespace costra
