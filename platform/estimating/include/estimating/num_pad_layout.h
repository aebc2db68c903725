// The numeric pad's layout (NumpadInfo): the pad's keys in rows, as the
// layout file "numpad.npl" keeps them: one row a line, keys separated by
// blanks, blank lines passed over. The pad's size follows the layout's rows
// and columns (Application::NumPad::resize).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Norvane::Estimating {

class NumpadInfo {
 public:
  // What a layout may hold; a text beyond them is refused.
  static constexpr std::size_t kMaxTextBytes = 64 * 1024;
  static constexpr std::size_t kMaxRows = 16;
  static constexpr std::size_t kMaxColumns = 16;
  static constexpr std::size_t kMaxKeyLength = 16;

  // The layout of `text`; nullopt with `reason` when it has no key or breaks
  // a bound above.
  static std::optional<NumpadInfo> parse(std::wstring_view text, std::string& reason);

  int rows() const { return static_cast<int>(keys_.size()); }
  // The keys of the longest row.
  int columns() const;
  const std::vector<std::vector<std::wstring>>& keys() const { return keys_; }
  // The layout as the file keeps it.
  std::wstring text() const;
  // Save: writes the layout to `file` through a temporary beside it, so a
  // failed save leaves the previous file as it was.
  std::error_code save(const std::filesystem::path& file) const;

 private:
  std::vector<std::vector<std::wstring>> keys_;
};

}  // namespace Norvane::Estimating
