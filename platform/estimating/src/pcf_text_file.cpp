/*
 * Writes a job and its items as a text file of tab-separated lines: a PCF line, a JOB line, one
 * ITEM line per item and an END line with the item count. The whole text is built in memory first
 * and then handed over in a single replacement of the file.
 */
#include "estimating/pcf_text_file.h"

#include <sys/stat.h>

#include <initializer_list>

#include "estimating/job.h"
#include "item_fields.h"
#include "win/replace_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr mode_t kSpoolMode = 0644;
constexpr ExportColumn kItemColumns[] = {ExportColumn::kId,       ExportColumn::kCode,     ExportColumn::kDescription,
                                         ExportColumn::kQuantity, ExportColumn::kUnitRate, ExportColumn::kCost};

// The backslash is doubled so that the escapes stay unambiguous: a tab becomes `\t`, while a
// backslash followed by the letter t becomes `\\t`. No field can then hold a raw tab or line break
// and split its line.
std::string escaped(const std::string& field) {
  std::string text;
  for (const char c : field) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\t': text += "\\t"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      default: text += c;
    }
  }
  return text;
}

void appendLine(std::string& text, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) text += '\t';
    text += escaped(field);
    first = false;
  }
  text += '\n';
}

}  // namespace

PCFTextFile::PCFTextFile(std::filesystem::path file, PCFOptions) : file_(std::move(file)) {}

bool PCFTextFile::writeSpools(const MerrowJob& job, const std::vector<const ItemStruct*>& items) {
  std::string text;
  appendLine(text, {"PCF", "1"});
  appendLine(text, {"JOB", Text::WideToUtf8Lossy(job.info().description1), Text::WideToUtf8Lossy(job.info().description2),
                    job.file().string()});
  std::size_t written = 0;
  for (const ItemStruct* item : items) {
    // Null entries are left out of the count too, so the END line matches the number of ITEM
    // lines.
    if (item == nullptr) continue;
    text += "ITEM";
    for (const ExportColumn column : kItemColumns) text += "\t" + escaped(itemField(*item, column));
    text += '\n';
    ++written;
  }
  appendLine(text, {"END", std::to_string(written)});
  const std::error_code error = Win::ReplaceFileContents(file_, text, kSpoolMode);
  if (!error) {
    // Clears the message of an earlier failed write.
    error_text_.clear();
    return true;
  }
  error_text_ = "cannot write the spool file " + file_.string() + ": " + error.message();
  return false;
}

}  // namespace Norvane::Estimating
