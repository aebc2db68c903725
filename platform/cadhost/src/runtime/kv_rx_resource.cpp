// Resource files are outside input: their size is bounded before reading,
// every line is checked, and a file with any bad line loads nothing, so a
// module never shows half of a broken file's texts.
#include "cadhost/kv_rx_resource.h"

#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include "win/bounded_read.h"
#include "win/utf8.h"

KvRxResourceInstance::KvRxResourceInstance(const std::vector<std::pair<unsigned, const KvChar*>>& texts) {
  for (const auto& [id, text] : texts) texts_[id] = KvString(text);
  loaded_ = true;
}

KvRxResourceInstance::KvRxResourceInstance(const KvChar* fileName) { load(fileName); }

Kv::ErrorStatus KvRxResourceInstance::fail(Kv::ErrorStatus status, std::string_view reason) {
  texts_.clear();
  loaded_ = false;
  status_ = status;
  message_ = kvStringFromUtf8("cannot load resource file " + kvStringToUtf8(fileName_) + ": " + std::string(reason));
  return status;
}

namespace {

// Undoes the three escapes; answers false for a backslash before anything else.
bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

Kv::ErrorStatus KvRxResourceInstance::load(const KvChar* fileName) {
  texts_.clear();
  loaded_ = false;
  status_ = Kv::eOk;
  message_ = KvString();
  fileName_ = fileName != nullptr ? KvString(fileName) : KvString();
  if (fileName == nullptr || fileName[0] == 0) return fail(Kv::eInvalidInput, "no file name");
  const std::filesystem::path path(kvStringToUtf8(fileName_));
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return fail(Kv::eFileNotFound, "the file cannot be found");
  std::string content;
  std::string why;
  switch (Norvane::Win::ReadLimitedFile(path, kMaxFileBytes, content, why)) {
    case Norvane::Win::LimitedRead::kRead:
      break;
    case Norvane::Win::LimitedRead::kRefused:
      if (std::filesystem::is_regular_file(path, error)) {
        return fail(Kv::eDwgFileTooLarge, "the file is larger than 1 MiB");
      }
      return fail(Kv::eInvalidInput, why);
    case Norvane::Win::LimitedRead::kFailed:
      return fail(Kv::eFileAccessErr, why);
  }

  std::map<unsigned, KvString> texts;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return fail(Kv::eInvalidInput, where + "no tab after the number");
    unsigned id = 0;
    const std::string_view number = line.substr(0, tab);
    const auto [rest, parsed] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (parsed != std::errc() || rest != number.data() + number.size() || number.empty()) {
      return fail(Kv::eInvalidInput, where + "the number is not a decimal number");
    }
    if (id > kMaxId) return fail(Kv::eInvalidInput, where + "the number is above 65535");
    std::string text;
    if (!unescape(line.substr(tab + 1), text)) return fail(Kv::eInvalidInput, where + "an unknown escape");
    if (!Norvane::Text::Utf8ToWide(text)) return fail(Kv::eInvalidInput, where + "the text is not UTF-8");
    if (!texts.emplace(id, kvStringFromUtf8(text)).second)
      return fail(Kv::eInvalidInput, where + "the number is given twice");
  }
  texts_ = std::move(texts);
  loaded_ = true;
  return Kv::eOk;
}

bool KvRxResourceInstance::tryLoadString(KvString& text, unsigned id) const {
  text = KvString();
  if (!loaded_) return false;
  auto found = texts_.find(id);
  if (found == texts_.end()) return false;
  text = found->second;
  return true;
}
