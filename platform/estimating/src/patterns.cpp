/*
 * Loads patterns from the database, holds their dimensions and derives the corner points of a box
 * from them. A pattern starts with default dimensions, which `completeSetup` copies into the
 * working ones; `make3D` reads only the working ones, so setup has to come first. An item takes
 * its number and, if needed, its code from its pattern.
 */
#include "estimating/patterns.h"

#include <cmath>
#include <utility>

#include "estimating/job.h"
#include "estimating/pattern_cache.h"
#include "estimating/zqw_database.h"
#include "sqlite_statement.h"

namespace Norvane::Estimating {
namespace {

constexpr double kMillimetresPerInch = 25.4;

bool acceptableName(const std::wstring& name) { return !name.empty() && name.size() <= kMaxPatternNameLength; }

}  // namespace

Pattern::Pattern(int number, std::wstring name, std::vector<PatternDimension> defaults)
    : number_(number), name_(std::move(name)), defaults_(std::move(defaults)) {}

void Pattern::completeSetup() {
  // A second call must not overwrite the working values with the defaults.
  if (set_up_) return;
  dimensions_ = defaults_;
  set_up_ = true;
}

void Pattern::convertToImperial() {
  if (imperial_) return;
  for (PatternDimension& dimension : dimensions_) dimension.value /= kMillimetresPerInch;
  // The defaults are converted too, so a setup that follows the conversion copies inches. The flag
  // prevents dividing twice: 254 becomes 10 and stays 10.
  for (PatternDimension& dimension : defaults_) dimension.value /= kMillimetresPerInch;
  imperial_ = true;
}

Pattern3D Pattern::make3D() const {
  std::array<double, 3> size{};
  // Missing dimensions count as 0 and those after the third are ignored.
  for (std::size_t i = 0; i < size.size() && i < dimensions_.size(); ++i) size[i] = dimensions_[i].value;
  Pattern3D data{number_, name_, {}};
  // The three low bits of the corner number pick the far side on each axis: corner 5, binary 101,
  // is {size[0], 0, size[2]}.
  for (int corner = 0; corner < 8; ++corner)
    data.points.push_back({(corner & 1) != 0 ? size[0] : 0, (corner & 2) != 0 ? size[1] : 0,
                           (corner & 4) != 0 ? size[2] : 0});
  return data;
}

std::unique_ptr<Pattern> createPattern(const ZqwDatabase& database, int number) {
  if (!database.isOpen()) return nullptr;
  // A database made before the catalogue existed has no such table; the
  // statement then fails and the pattern is simply unknown.
  sql::Statement pattern(database.connection(), "SELECT name FROM patterns WHERE number = ?");
  pattern.bind(1, std::int64_t{number});
  if (!pattern.next()) return nullptr;
  std::wstring name = pattern.text(0);
  if (!acceptableName(name)) return nullptr;

  sql::Statement rows(database.connection(),
                      "SELECT name, default_value FROM pattern_dimensions WHERE pattern = ? ORDER BY position LIMIT ?");
  // Asks for one row more than allowed, so that a pattern with too many dimensions is noticed and
  // refused rather than cut short.
  rows.bind(1, std::int64_t{number}).bind(2, static_cast<std::int64_t>(kMaxPatternDimensions + 1));
  std::vector<PatternDimension> defaults;
  while (rows.next()) {
    PatternDimension dimension{rows.text(0), rows.real(1)};
    if (defaults.size() == kMaxPatternDimensions || !acceptableName(dimension.name) || !std::isfinite(dimension.value))
      return nullptr;
    defaults.push_back(std::move(dimension));
  }
  // The loop also ends when reading fails; this keeps a partly read pattern from being returned.
  if (!rows.ok()) return nullptr;
  return std::make_unique<Pattern>(number, std::move(name), std::move(defaults));
}

bool ItemStruct::initialisePattern() {
  if (!pattern) return false;
  if (!pattern->isSetUp()) pattern->completeSetup();
  pattern_number = pattern->number();
  has_pattern = true;
  // A code the item already has is kept.
  if (code.empty()) code = pattern->name();
  return true;
}

}  // namespace Norvane::Estimating
