// The spool text file (PCFTextFile) an export process leaves for other
// programs: UTF-8 text, one record a line, fields separated by tabs:
//
//   PCF<TAB>1
//   JOB<TAB><description 1><TAB><description 2><TAB><job file>
//   ITEM<TAB><id><TAB><code><TAB><description><TAB><quantity><TAB><unit rate><TAB><cost>
//   ... one ITEM line for each item, in the job's order
//   END<TAB><number of ITEM lines>
//
// In a text field a backslash is written "\\", a tab "\t", a line feed "\n"
// and a carriage return "\r". Numbers are written locale-free, as the
// shortest text that reads back as the same value. The file is written
// atomically: a reader meets the old file or the new one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class MerrowJob;
struct ItemStruct;

struct PCFOptions {};

class PCFTextFile {
 public:
  explicit PCFTextFile(std::filesystem::path file, PCFOptions options = {});
  // Writes the job's description and `items`; false with errorText() when
  // the file cannot be written (what was there stays).
  bool writeSpools(const MerrowJob& job, const std::vector<const ItemStruct*>& items);
  const std::filesystem::path& file() const { return file_; }
  const std::string& errorText() const { return error_text_; }

 private:
  std::filesystem::path file_;
  std::string error_text_;
};

}  // namespace Norvane::Estimating
