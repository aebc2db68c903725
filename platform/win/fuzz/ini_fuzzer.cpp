// Reads arbitrary bytes as an INI file, then sets a value named by the input
// and reads it back. ini_document.h promises that a value set reads back the
// same (quoted when it must be), and that a section's entries set as its list
// read back the same: an entry the reader would take for a blank line, a
// comment or a header is quoted, so none is lost. Either document, written,
// must load again with the same value or list.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/fuzz_target.h"
#include "win/ini_document.h"

namespace {

namespace fs = std::filesystem;
using Norvane::Win::IniDocument;
using Norvane::Win::IniLoadStatus;
using testkit::Require;

const fs::path& IniPath() {
  static const fs::path path = testkit::FuzzFolder() / "fuzzed.ini";
  return path;
}

// Section, key and value for the write: the input's last three fields split
// at '\x01', one wide character per byte.
struct Setting {
  std::wstring section, key, value;
};

std::optional<Setting> SettingOf(std::string_view text) {
  std::wstring fields[3];
  for (int field = 2; field >= 0; --field) {
    const std::size_t separator = text.rfind('\x01');
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(separator + 1);
    fields[field].assign(part.begin(), part.end());
    text = text.substr(0, separator);
  }
  return Setting{fields[0], fields[1], fields[2]};
}

// Writes `document` and loads it again; nothing when it cannot be written as
// UTF-8.
std::optional<IniDocument> Reloaded(const IniDocument& document) {
  const std::optional<std::string> written = document.ToUtf8();
  if (!written) return std::nullopt;
  testkit::WriteFuzzInput(IniPath(), *written);
  IniDocument reloaded = IniDocument::Parse(L"").value();
  Require(IniDocument::Load(IniPath(), reloaded) == IniLoadStatus::kLoaded, "the written document does not load");
  return reloaded;
}

// The section's entries made its list again (a no-op to the reader) read back
// as they were, also from the written document.
void CheckEntriesSetAgain(const IniDocument& document, const std::wstring& section) {
  const std::vector<std::wstring> entries = document.SectionEntries(section);
  IniDocument listed = document;
  if (!listed.SetSectionEntries(section, entries)) return;
  Require(listed.SectionEntries(section) == entries, "a section's entries set as its list read back otherwise");
  if (const std::optional<IniDocument> reloaded = Reloaded(listed)) {
    Require(reloaded->SectionEntries(section) == entries, "the written list reads otherwise");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  testkit::WriteFuzzInput(IniPath(), input);
  IniDocument document = IniDocument::Parse(L"").value();
  if (IniDocument::Load(IniPath(), document) != IniLoadStatus::kLoaded) return 0;

  const std::optional<Setting> setting = SettingOf(input);
  if (!setting) return 0;
  CheckEntriesSetAgain(document, setting->section);
  if (!document.SetValue(setting->section, setting->key, setting->value)) return 0;
  const std::optional<std::wstring> read = document.Value(setting->section, setting->key);
  Require(read.has_value(), "a value set cannot be found");
  Require(*read == setting->value, "a value set reads back otherwise");

  const std::optional<IniDocument> reloaded = Reloaded(document);
  Require(!reloaded || reloaded->Value(setting->section, setting->key) == read, "the written document reads otherwise");
  return 0;
}
