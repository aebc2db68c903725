#include "logging/log_line.h"

#include "win/utf8.h"

namespace Norvane {

void log_detail::AppendWide(std::string& line, std::wstring_view wide) {
  // A log line must never fail and must stay valid UTF-8 for the log file.
  line += Text::WideToUtf8Lossy(wide);
}

std::string_view UpToFirstNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

std::wstring Utf8ToWString(const std::string& utf8) {
  return Text::Utf8ToWide(utf8).value_or(std::wstring());
}

}  // namespace Norvane
