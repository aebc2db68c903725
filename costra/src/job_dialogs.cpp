/*
 * Carries job and item data to the modal dialogs as named text fields and reads the answers back.
 * A caller fills a field map, with describeItem for an item and joinLines for a list, and passes
 * it to runDialog; fieldOf, numberField, splitLines and storeItem then take the answer apart.
 * Absent fields are not errors here: they read as empty text or nullopt, and the caller picks the
 * fallback.
 */
#include "job_dialogs.h"

#include <cmath>
#include <cwchar>

#include "estimating/application.h"

namespace costra {
namespace {

// Fifteen significant digits keep 0.1 as "0.1", where seventeen would show 0.10000000000000001;
// digits beyond that are rounded away.
std::wstring numberText(double value) {
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], L"%.15g", value);
  return text;
}

// A finite number written in full; nullopt for anything else.
std::optional<double> parseNumber(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  // The whole text must be consumed, so "12x" fails, and isfinite turns away "inf", "nan" and
  // overflows such as "1e999".
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::wstring joinLines(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) {
    if (!text.empty()) text += L'\n';
    text += line;
  }
  return text;
}

// Drops empty lines and a carriage return before the line end: "a\r\n\nb" gives "a" and "b". A
// list with empty entries therefore comes back shorter from joinLines and splitLines.
std::vector<std::wstring> splitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::wstring fieldOf(const est::DialogAnswer& answer, const std::string& name) {
  const auto found = answer.fields.find(name);
  return found == answer.fields.end() ? std::wstring() : found->second;
}

std::optional<int> numberField(const est::DialogAnswer& answer, const std::string& name) {
  const std::wstring text = fieldOf(answer, name);
  // The limit of ten characters counts a sign too.
  if (text.empty() || text.size() > 10) return std::nullopt;
  wchar_t* end = nullptr;
  const long value = std::wcstol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return static_cast<int>(value);
}

void describeItem(const est::ItemStruct& item, std::map<std::string, std::wstring>& fields) {
  fields["code"] = item.code;
  fields["description"] = item.description;
  fields["quantity"] = numberText(item.quantity);
  fields["unit_rate"] = numberText(item.unit_rate);
}

bool storeItem(const est::DialogAnswer& answer, est::ItemStruct& item, std::string& bad) {
  // Works on a copy, so a bad unit_rate cannot leave the new quantity behind in the item.
  est::ItemStruct changed = item;
  for (const auto& [name, number] : {std::pair<const char*, double*>{"quantity", &changed.quantity},
                                     std::pair<const char*, double*>{"unit_rate", &changed.unit_rate}}) {
    // A field the dialog did not send keeps its old value, while one sent empty is refused, since
    // parseNumber rejects empty text.
    if (!answer.fields.count(name)) continue;
    const std::optional<double> value = parseNumber(fieldOf(answer, name));
    if (!value) {
      bad = name;
      return false;
    }
    *number = *value;
  }
  // Unlike the numbers, a text field sent empty is accepted and clears the old text.
  if (answer.fields.count("code")) changed.code = fieldOf(answer, "code");
  if (answer.fields.count("description")) changed.description = fieldOf(answer, "description");
  item = std::move(changed);
  return true;
}

est::DialogAnswer runDialog(est::Window& owner, const char* kind, const std::wstring& title,
                            std::map<std::string, std::wstring> fields) {
  return est::appVar()->ui().runDialog(&owner, est::DialogRequest{kind, title, std::move(fields)});
}

void logQuotedLine(int text, const std::wstring& detail) {
  est::Application& app = *est::appVar();
  app.log(L"\n" + app.text(text) + L" \"" + detail + L"\"");
}

std::wstring trimmedText(std::wstring_view text) {
  constexpr wchar_t kAround[] = L" \t\r\n";
  const auto first = text.find_first_not_of(kAround);
  if (first == std::wstring_view::npos) return {};
  return std::wstring(text.substr(first, text.find_last_not_of(kAround) - first + 1));
}

}  // namespace costra
