#include "estimating/print_info.h"

#include <algorithm>

#include "decimal_text.h"
#include "estimating/ini_file.h"

namespace Norvane::Estimating {
namespace {

constexpr int kMinCopies = 1;
constexpr int kMaxCopies = 999;

std::wstring SectionOf(int job_type) {
  const std::string digits = decimalText(job_type);
  return L"JOBTYPE " + std::wstring(digits.begin(), digits.end());
}

}  // namespace

// The flags choose nothing this layer reads differently. A file that cannot
// be read gives every job type its defaults: printing then goes to the
// default printer rather than failing.
PrintInfo::PrintInfo(std::filesystem::path file, const std::vector<int>& job_types, int /*flags*/)
    : file_(std::move(file)) {
  const auto end = std::find(job_types.begin(), job_types.end(), 0);
  IniFile ini(file_);
  for (auto type = job_types.begin(); type != end; ++type) {
    PrintJobSettings& settings = job_types_[*type];
    const std::wstring section = SectionOf(*type);
    ini.defineItem(IniString{section, L"PRINTER", &settings.printer, L""});
    ini.defineItem(IniInteger{section, L"COPIES", &settings.copies, kMinCopies});
  }
  ini.read();
  for (auto& [type, settings] : job_types_) settings.copies = std::clamp(settings.copies, kMinCopies, kMaxCopies);
}

}  // namespace Norvane::Estimating
