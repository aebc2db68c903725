// Print settings of a configuration (PrintInfo): "PRINT96.INI" with one
// section per print job type holding its printer and copies.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Norvane::Estimating {

struct PrintJobSettings {
  std::wstring printer;   // empty: the default printer
  int copies = 1;
};

class PrintInfo {
 public:
  // Reads the sections "JOBTYPE n" of `file` for each of `job_types`
  // (ended by 0); a missing file or section gives the defaults.
  PrintInfo(std::filesystem::path file, const std::vector<int>& job_types, int flags);
  const std::filesystem::path& file() const { return file_; }
  const std::map<int, PrintJobSettings>& jobTypes() const { return job_types_; }

 private:
  std::filesystem::path file_;
  std::map<int, PrintJobSettings> job_types_;
};

}  // namespace Norvane::Estimating
