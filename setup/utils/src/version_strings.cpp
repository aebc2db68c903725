// Dotted version texts compared part by part as numbers.
#include <algorithm>

#include "utils/string_utils.h"

namespace Norvane::KWZUtils::StringUtils {

namespace {

// Splits at every "."; empty pieces stay and read as "0".
std::vector<std::string> VersionParts(const std::string& version) {
  // "1..2" gives 1, 0 and 2, and an empty version gives a single "0".
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto dot = version.find('.', start);
    std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    parts.push_back(part.empty() ? "0" : part);
    if (dot == std::string::npos) return parts;
    // After a trailing dot this equals the length, where substr still returns an empty piece, so
    // "1." ends with a "0" part.
    start = dot + 1;
  }
}

}  // namespace

// Returns exactly -1, 0 or 1; IsVersionGreater and GetHighestVersion compare with these values.
int CompareVersions(const std::string& a, const std::string& b, const std::string& context) {
  std::vector<std::string> left = VersionParts(a);
  std::vector<std::string> right = VersionParts(b);
  const std::size_t length = std::max(left.size(), right.size());
  // Padding the shorter side with zeros makes "1.2" equal to "1.2.0".
  left.resize(length, "0");
  right.resize(length, "0");
  for (std::size_t i = 0; i < length; ++i) {
    std::int32_t x = 0, y = 0;
    // A part that cannot be read leaves this position out of the comparison.
    if (!StringToInt(left[i], x, context) || !StringToInt(right[i], y, context)) continue;
    // The first differing position decides, by number and not by text, so "1.10" is above "1.9".
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsVersionGreater(const std::string& a, const std::string& b) { return CompareVersions(a, b, {}) == 1; }

bool IsVersionEqual(const std::string& a, const std::string& b) { return CompareVersions(a, b, {}) == 0; }

bool IsVersionGreaterOrEqual(const std::string& a, const std::string& b) {
  return CompareVersions(a, b, {}) >= 0;
}

std::string GetHighestVersion(const std::vector<std::string>& versions, const std::string& context) {
  if (versions.empty()) return {};
  auto highest = versions.begin();
  for (auto it = versions.begin() + 1; it != versions.end(); ++it) {
    // Only a strictly higher version takes over, so among equals such as "1.0" and "1" the earlier
    // entry is returned in its own spelling.
    if (CompareVersions(*highest, *it, context) == -1) highest = it;
  }
  return *highest;
}

// An empty list gives an empty text.
std::string JoinVersion(const std::vector<std::uint32_t>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '.';
    joined += std::to_string(parts[i]);
  }
  return joined;
}

}  // namespace Norvane::KWZUtils::StringUtils
