/*
 * Exports items of a job to a text file with separated columns, as a named template describes.
 * load() reads and checks the template and must succeed first. getOutputFilename() then fills the
 * job's texts into the output name and settles the path beside the job's file, and produceData()
 * calls it before building the whole text in memory and replacing the file. Failures leave their
 * message in error_text_, and a successful load() or produceData() clears it.
 */
#include "estimating/export_template.h"

#include <sys/stat.h>

#include <algorithm>
#include <cwchar>
#include <system_error>

#include "estimating/ini_file.h"
#include "estimating/job.h"
#include "item_fields.h"
#include "win/replace_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kSection[] = L"TEMPLATE";
constexpr wchar_t kTemplateExt[] = L".PCF";
constexpr std::size_t kMaxColumns = 32;
// The output's size follows the job's, which the job's own bounds hold; the
// output name is the template's and is held to a path's usual length.
constexpr std::size_t kMaxOutputName = 1024;
constexpr mode_t kOutputMode = 0644;

struct Placeholder {
  const wchar_t* mark;
  std::wstring (*value)(const MerrowJob& job);
};

const Placeholder kPlaceholders[] = {
    {L"{JOB}", [](const MerrowJob& job) { return job.file().stem().wstring(); }},
    {L"{DESCRIPTION}", [](const MerrowJob& job) { return job.info().description2; }},
};

std::string quoted(const std::string& field, char separator) {
  // A field without the separator, a quote or a line break goes out unchanged. Otherwise it is
  // wrapped and its quotes are doubled: 5" pipe becomes "5"" pipe".
  if (field.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) return field;
  std::string text = "\"";
  for (const char c : field) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

// Lower-case ASCII words separated by commas, each a known column.
bool parseColumns(const std::wstring& text, std::vector<ExportColumn>& columns, std::string& bad) {
  columns.clear();
  std::size_t start = 0;
  // With <= the empty word after a trailing comma, as in "code,", is still looked up instead of
  // being dropped silently.
  while (start <= text.size()) {
    std::size_t end = text.find(L',', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring word = text.substr(start, end - start);
    while (!word.empty() && word.front() == L' ') word.erase(word.begin());
    while (!word.empty() && word.back() == L' ') word.pop_back();
    const std::optional<ExportColumn> column = exportColumnNamed(Text::WideToUtf8Lossy(word));
    if (!column) {
      bad = Text::WideToUtf8Lossy(word);
      return false;
    }
    if (columns.size() == kMaxColumns) {
      bad = "more than 32 columns";
      return false;
    }
    columns.push_back(*column);
    start = end + 1;
  }
  return true;
}

}  // namespace

bool isPlainFileName(const std::wstring& name) {
  // The explicit length of 3 keeps the null character in the set of refused characters; without it
  // the literal would end before the null.
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos;
}

ExportTemplate::ExportTemplate(int kind, std::wstring name) : kind_(kind), name_(std::move(name)) {}

// The constant false lets bool methods write `return fail(...)`; getOutputFilename() ignores it
// and returns an empty path.
bool ExportTemplate::fail(std::string reason) {
  error_text_ = "export template \"" + Text::WideToUtf8Lossy(name_) + "\": " + std::move(reason);
  return false;
}

bool ExportTemplate::load(const fs::path& export_folder) {
  // Cleared first, so a failed reload leaves the template unusable. That matters because
  // parseColumns() fills columns_ directly and may stop halfway.
  loaded_ = false;
  if (!isPlainFileName(name_)) return fail("not a plain file name");
  const fs::path file = export_folder / (name_ + kTemplateExt);
  std::error_code error;
  // A missing file would read as every default; a template must exist.
  if (!fs::is_regular_file(file, error)) return fail("no such template file " + file.string());

  std::wstring output;
  std::wstring separator;
  std::wstring header;
  std::wstring columns;
  IniFile ini(file);
  // read() fills these locals through their pointers, and the last argument is the value for a
  // missing key. OUTPUT defaults to empty, which is refused below, so a template has to name it.
  ini.defineItem(IniString{kSection, L"OUTPUT", &output, L""});
  ini.defineItem(IniString{kSection, L"SEPARATOR", &separator, L","});
  ini.defineItem(IniString{kSection, L"HEADER", &header, L"YES"});
  ini.defineItem(IniString{kSection, L"COLUMNS", &columns, L"code,description,quantity,unit_rate,cost"});
  if (ini.read() != IniStatus::kOk) return fail(ini.errorText());

  if (output.empty() || output.size() > kMaxOutputName) return fail("OUTPUT is missing or too long");
  if (separator == L"TAB") separator = L"\t";
  // The limit of 0x7E lets produceData() narrow the separator to one char without loss, and a
  // quote would clash with the quoting of fields. TAB is translated beforehand because the word
  // itself would fail the length test.
  if (separator.size() != 1 || separator[0] > 0x7E || separator[0] == L'"')
    return fail("SEPARATOR must be one printable ASCII character other than a quote, or TAB");
  if (header != L"YES" && header != L"NO") return fail("HEADER must be YES or NO");
  std::string bad;
  if (!parseColumns(columns, columns_, bad)) return fail("COLUMNS names an unknown column: " + bad);

  output_ = std::move(output);
  separator_ = separator[0];
  header_ = header == L"YES";
  loaded_ = true;
  error_text_.clear();
  return true;
}

fs::path ExportTemplate::getOutputFilename(const MerrowJob& job) {
  if (!loaded_) {
    fail("not loaded");
    return {};
  }
  if (job.file().empty()) {
    fail("the job has no file to place the output beside");
    return {};
  }
  std::wstring name = output_;
  // Done before the texts go in, so the template's own backslashes separate folders:
  // "OUT\{JOB}.csv" with a job file stem of "A12" ends as "OUT/A12.csv".
  std::replace(name.begin(), name.end(), L'\\', L'/');
  for (const Placeholder& placeholder : kPlaceholders) {
    const std::wstring value = placeholder.value(job);
    // A job's text must not steer the output out of its place.
    const bool used = name.find(placeholder.mark) != std::wstring::npos;
    // The value is checked only when its mark occurs, so a job with an empty description still
    // works with templates that do not use it.
    if (used && !isPlainFileName(value)) {
      fail(std::string("the job's text for ") + Text::WideToUtf8Lossy(placeholder.mark) + " is not a plain file name");
      return {};
    }
    // The search resumes behind the inserted value; a value that contained its own mark would
    // otherwise be replaced without end.
    for (std::size_t at = name.find(placeholder.mark); at != std::wstring::npos;
         at = name.find(placeholder.mark, at + value.size()))
      name.replace(at, std::wcslen(placeholder.mark), value);
  }
  const fs::path relative(name);
  if (relative.is_absolute()) {
    fail("OUTPUT is an absolute path");
    return {};
  }
  // Tested before lexically_normal() below, which would fold such parts away. Only a whole part
  // counts: "a..b" passes, "a/../b" is refused.
  for (const fs::path& part : relative) {
    if (part == "..") {
      fail("OUTPUT climbs out of the job's folder");
      return {};
    }
  }
  return (job.file().parent_path() / relative).lexically_normal();
}

bool ExportTemplate::produceData(const MerrowJob& job, const std::vector<int>* positions) {
  const fs::path output = getOutputFilename(job);
  if (output.empty()) return false;
  const char separator = static_cast<char>(separator_);
  std::string text;
  if (header_) {
    for (std::size_t n = 0; n < columns_.size(); ++n)
      text += (n == 0 ? "" : std::string(1, separator)) + exportColumnName(columns_[n]);
    text += "\n";
  }
  const auto& items = job.items();
  const auto writeItem = [&](const ItemStruct& item) {
    for (std::size_t n = 0; n < columns_.size(); ++n)
      text += (n == 0 ? "" : std::string(1, separator)) + quoted(itemField(item, columns_[n]), separator);
    text += "\n";
  };
  // One flag per item keeps the job's order and writes repeated positions once: {2, 0, 2, 9} on
  // three items writes items 0 and 2. A null `positions` selects every item, an empty list none.
  std::vector<bool> chosen(items.size(), positions == nullptr);
  if (positions != nullptr) {
    for (const int position : *positions)
      if (position >= 0 && static_cast<std::size_t>(position) < items.size()) chosen[position] = true;
  }
  for (std::size_t index = 0; index < items.size(); ++index)
    if (chosen[index]) writeItem(*items[index]);
  std::error_code error;
  // OUTPUT may name subfolders that do not exist yet; folders already there are no error.
  fs::create_directories(output.parent_path(), error);
  if (error) return fail("cannot create the folder " + output.parent_path().string() + ": " + error.message());
  // The text is complete by now, so the failures returned above leave an earlier output file
  // untouched.
  error = Win::ReplaceFileContents(output, text, kOutputMode);
  if (error) return fail("cannot write " + output.string() + ": " + error.message());
  error_text_.clear();
  return true;
}

}  // namespace Norvane::Estimating
