// The pattern catalogue: the shapes the core knows by number (a straight
// duct, a bend, ...), each with the dimensions a take-off asks for and their
// defaults in millimetres. The catalogue is the configuration database's
// "patterns" table (number, name) with "pattern_dimensions" (pattern,
// position, name, default_value); a database without them knows no pattern.
// An item owns the pattern it is made from (ItemStruct::pattern). UI thread
// only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class ZqwDatabase;
struct ItemStruct;
struct Pattern3D;

struct PatternDimension {
  std::wstring name;
  double value = 0;
  friend bool operator==(const PatternDimension&, const PatternDimension&) = default;
};

// What the catalogue bounds: a row outside them makes the pattern unknown.
inline constexpr std::size_t kMaxPatternDimensions = 64;
inline constexpr std::size_t kMaxPatternNameLength = 128;

class Pattern {
 public:
  Pattern(int number, std::wstring name, std::vector<PatternDimension> defaults);

  int number() const { return number_; }
  const std::wstring& name() const { return name_; }
  // Empty until the set-up is complete; then the dimensions in their order.
  const std::vector<PatternDimension>& dimensions() const { return dimensions_; }

  // A pattern fresh from the catalogue is not set up: its dimensions take
  // their defaults when the set-up completes.
  bool isSetUp() const { return set_up_; }
  void completeSetup();

  // The item that owns the pattern; not owned here.
  void setOwner(const ItemStruct* owner) { owner_ = owner; }
  const ItemStruct* owner() const { return owner_; }

  // ConvertToImperial: the dimensions from millimetres to inches; a pattern
  // already in inches is left as it is.
  void convertToImperial();
  bool isImperial() const { return imperial_; }

  // The pattern's 3D data for display: the box its first three dimensions
  // (width, depth, height; a missing one is 0) span.
  Pattern3D make3D() const;

 private:
  int number_;
  std::wstring name_;
  std::vector<PatternDimension> defaults_;
  std::vector<PatternDimension> dimensions_;
  bool set_up_ = false;
  bool imperial_ = false;
  const ItemStruct* owner_ = nullptr;
};

// CreatePattern: pattern `number` of `database`'s catalogue, not yet set up;
// null when the catalogue lacks it, has no tables, or its rows break the
// bounds above.
std::unique_ptr<Pattern> createPattern(const ZqwDatabase& database, int number);

}  // namespace Norvane::Estimating
