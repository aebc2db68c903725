// Number and flag parsing. The failures carry the standard conversions' own
// texts ("invalid stoi argument", "stoi argument out of range"), which the
// log keeps whatever the run-time library would have said.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>

#include "logging/log_sink.h"
#include "utils/string_utils.h"

namespace Norvane::KWZUtils::StringUtils {

namespace {

// Parses numbers and flags from text and writes flags and hexadecimal numbers back. The signed,
// unsigned and floating-point parsers report an Outcome, which ParseLogged turns into a bool and,
// on failure, a logged warning; the caller's value is then left as it was. Parsing stops at the
// first character that doesn't fit, so "12abc" reads as 12, and callers that need digits alone
// check with IsDigitsOnly.
enum class Outcome { kParsed, kInvalid, kOutOfRange };

// Stops at the terminator at the latest, since a null character isn't a space.
const char* SkipSpace(const char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

Outcome ParseSigned32(const char* text, std::int32_t& value) {
  char* end;
  // The strto functions set errno on a range error but never reset it, so an old ERANGE would be
  // taken for a failure of this call.
  errno = 0;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text) return Outcome::kInvalid;
  // Parsing in 64 bits makes the 32-bit limits testable: 2147483648 fits long long but is refused
  // here.
  if (errno == ERANGE || parsed < std::numeric_limits<std::int32_t>::min() ||
      parsed > std::numeric_limits<std::int32_t>::max()) {
    return Outcome::kOutOfRange;
  }
  value = static_cast<std::int32_t>(parsed);
  return Outcome::kParsed;
}

// As a 32-bit unsigned conversion: the magnitude must fit 32 bits, and a
// leading minus negates modulo 2^32.
Outcome ParseUnsigned32(const char* text, std::uint32_t& value) {
  const char* p = SkipSpace(text);
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The sign is already consumed, and strtoull would accept blanks and another sign, so this test
  // is what rejects "--5" and "- 5".
  if (!std::isdigit(static_cast<unsigned char>(*p))) return Outcome::kInvalid;
  char* end;
  errno = 0;
  unsigned long long magnitude = std::strtoull(p, &end, 10);
  if (errno == ERANGE || magnitude > std::numeric_limits<std::uint32_t>::max()) return Outcome::kOutOfRange;
  auto result = static_cast<std::uint32_t>(magnitude);
  // "-1" becomes 4294967295, and "-4294967295" becomes 1.
  value = negative ? static_cast<std::uint32_t>(0u - result) : result;
  return Outcome::kParsed;
}

Outcome ParseDouble(const char* text, double& value) {
  char* end;
  errno = 0;
  // The decimal point expected here is that of the current C locale.
  double parsed = std::strtod(text, &end);
  if (end == text) return Outcome::kInvalid;
  if (errno == ERANGE) return Outcome::kOutOfRange;
  value = parsed;
  return Outcome::kParsed;
}

// Runs `parse` on `text`, logging a failure under `function` with the texts
// of the standard conversion named `conversion`.
template <typename Value, typename Parse>
bool ParseLogged(const std::string& text, Value& value, const std::string& context, const char* function,
                 const std::string& conversion, Parse parse) {
  // Empty text counts as zero and succeeds without a log entry; the parsers themselves would call
  // it invalid.
  if (text.empty()) {
    value = 0;
    return true;
  }
  Outcome outcome = parse(text.c_str(), value);
  if (outcome == Outcome::kParsed) return true;
  const std::string reason = outcome == Outcome::kInvalid ? "invalid " + conversion + " argument"
                                                          : conversion + " argument out of range";
  WriteJoinedLog(kLogWarning, MakeLogTag(function), context, "Exception occurred:", reason);
  return false;
}

}  // namespace

bool StringToDouble(const std::string& text, double& value, const std::string& context) {
  return ParseLogged(text, value, context, "Norvane::KWZUtils::StringUtils::StringToDouble", "stod",
                     ParseDouble);
}

bool StringToUnsignedLong(const std::string& text, std::uint32_t& value, const std::string& context) {
  return ParseLogged(text, value, context, "Norvane::KWZUtils::StringUtils::StringToUnsignedLong", "stoul",
                     ParseUnsigned32);
}

bool StringToInt(const std::string& text, std::int32_t& value, const std::string& context) {
  return ParseLogged(text, value, context, "Norvane::KWZUtils::StringUtils::StringToInt", "stoi",
                     ParseSigned32);
}

// Reports success whatever the text holds: without a leading number the value is 0, and on
// overflow it is the largest 64-bit value. Nothing is logged.
bool StringToUnsignedLongLong(const std::string& text, std::uint64_t& value) {
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

// The fallback serves empty text only. Any other text that can't be read as a flag gives false,
// including "1", because boolalpha expects the words; "TRUE" works through the lower-casing.
bool StringToBool(const std::string& text, bool fallback) {
  if (text.empty()) return fallback;
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::istringstream stream(lower);
  // Pins the words to "true" and "false", whatever global locale is set.
  stream.imbue(std::locale::classic());
  bool flag = false;
  stream >> std::boolalpha >> flag;
  return !stream.fail() && flag;
}

bool BoolToString(bool flag, std::string& text) {
  text = flag ? "true" : "false";
  return true;
}

bool IsDigitsOnly(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "10" passes, "0" and "007" don't. IsDigitsOnly must come first, as it rules out the empty text
// before text[0] is read.
bool IsPositiveInteger(const std::string& text) { return IsDigitsOnly(text) && text[0] != '0'; }

std::string ToHexString(std::uint64_t value, bool prefix) {
  // A 64-bit value has at most 16 hex digits, so the buffer is just large enough without a
  // terminator; 255 gives "ff".
  char digits[16];
  std::string hex(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
  return prefix ? "0x" + hex : hex;
}

}  // namespace Norvane::KWZUtils::StringUtils
