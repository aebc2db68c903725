// Identifiers, quoting, editing, splitting and encoding of texts.
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <cwctype>
#include <locale>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>

#include "logging/log_sink.h"
#include "utils/string_utils.h"

namespace Norvane::KWZUtils::StringUtils {

namespace {

// Builds random and time-based identifiers and edits texts: quoting, trimming, replacing,
// splitting command lines, Base64 and the current date. The quoting and replace-all overloads for
// narrow and wide strings forward to shared templates, so a change in a template reaches both
// widths. ReplaceAll, ReplaceFirst and RemoveDisallowedCharacters change the caller's string in
// place, while the other editing functions return a new one. The only state kept between calls is
// the random generator, which sits behind a lock.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kQuote = '"';
// The double quote belongs to the set, so Trim also strips quotes at the ends, even when they are
// mixed with blanks.
constexpr std::string_view kTrimSet = " \t\n\r\f\v\"";

// A single quote character counts as quoted, since it is both front and back; UnquoteString has to
// allow for that.
template <typename Text>
bool IsQuotedText(const Text& text) {
  return !text.empty() && text.front() == kQuote && text.back() == kQuote;
}

// Quoting twice adds nothing, and an empty text stays empty instead of becoming a pair of quotes.
template <typename Text>
Text QuoteText(const Text& text) {
  if (text.empty() || IsQuotedText(text)) return text;
  Text quoted(1, kQuote);
  quoted += text;
  quoted += kQuote;
  return quoted;
}

// Inner quotes are dropped before the outer pair is added, so a"b becomes "ab". A text made only
// of quotes ends up empty, because QuoteText leaves empty text alone.
template <typename Text>
Text QuoteArgumentText(const Text& text) {
  if (text.empty()) return text;
  Text bare = text;
  bare.erase(std::remove(bare.begin(), bare.end(), kQuote), bare.end());
  return QuoteText(bare);
}

template <typename Text>
void ReplaceAllText(Text& text, const Text& what, const Text& with) {
  if (what.empty()) return;  // nothing to find; searching for it would never advance
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // still ends: replacing a by aa in "aa" gives "aaaa".
  for (auto at = text.find(what); at != Text::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The shared generator of the random hex texts; seeded once from the system.
std::uint32_t NextRandom() {
  static std::mutex mutex;  // guards generator: callers may be on any thread
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  return generator();
}

}  // namespace

// Returns an empty string after logging when the system source fails or delivers fewer than 16
// bytes, so callers must check for it.
std::string GenerateUUID(const std::string& context) {
  std::array<unsigned char, 16> bytes;
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::StringUtils::GenerateUUID"), context,
                   "Failed to generate UUID");
    return {};
  }
  // Only the high bits are overwritten: 0xAB becomes 0x4B here, and in byte 8 a value of 0xFF
  // becomes 0xBF.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // the standard variant
  std::string uuid;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    uuid += kHexDigits[bytes[i] >> 4];
    uuid += kHexDigits[bytes[i] & 0x0F];
    // Dashes after bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 3 || i == 5 || i == 7 || i == 9) uuid += '-';
  }
  return uuid;
}

// Each digit takes one 32-bit draw and keeps its top four bits, an index from 0 to 15.
std::string RandomHexString(unsigned length) {
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += kHexDigits[NextRandom() >> 28];
  return hex;
}

// The middle part is the time in seconds as unprefixed hex: 1694498816 gives "1-65000000-"
// followed by 24 random digits.
std::string GenerateTraceId() {
  return "1-" + ToHexString(static_cast<std::uint64_t>(std::time(nullptr)), false) + "-" +
         RandomHexString(24);
}

std::string BuildDummyId(const std::string& a, const std::string& b) { return "Dummy-" + a + "-" + b; }

std::string BuildSyntheticId(const std::string& a, const std::string& b) {
  return "Synthetic-" + a + "-" + b;
}

std::string QuoteString(const std::string& text, const std::string&) { return QuoteText(text); }

std::wstring QuoteString(const std::wstring& text, const std::string&) { return QuoteText(text); }

bool IsQuoted(const std::string& text) { return IsQuotedText(text); }

std::string UnquoteString(const std::string& text) {
  if (!IsQuotedText(text)) return text;
  // A lone quote has to be caught first, because size() - 2 would wrap round to a huge length.
  return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

// Goes through UTF-8 to reuse the narrow version. The context reaches only the first conversion,
// and a failure in either one yields an empty text.
std::wstring UnquoteString(const std::wstring& text, const std::string& context) {
  return StringToWString(UnquoteString(WStringToString(text, context)), {});
}

std::string RemoveDoubleQuotes(const std::string& text) {
  std::string bare = text;
  bare.erase(std::remove(bare.begin(), bare.end(), kQuote), bare.end());
  return bare;
}

std::string QuoteArgument(const std::string& text, const std::string&) { return QuoteArgumentText(text); }

std::wstring QuoteArgument(const std::wstring& text, const std::string&) { return QuoteArgumentText(text); }

bool ContainsWhitespace(const std::wstring& text) {
  return text.find_first_of(L" \t\n\v\f\r") != std::wstring::npos;
}

// Unlike QuoteArgument, this keeps quotes inside the text.
std::wstring QuoteIfContainsSpace(const std::wstring& text) {
  return ContainsWhitespace(text) ? QuoteText(text) : text;
}

std::string EscapeDoubleQuotes(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == kQuote) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Takes off one \" at each end and leaves escapes in between as they are. A text of three
// characters can't pass both tests, as its middle one would have to be a quote and a backslash at
// once, so size() - 4 never goes below zero.
std::string UnescapeQuotedString(const std::string& text) {
  constexpr std::string_view kEscapedQuote = "\\\"";
  std::string_view view = text;
  if (!view.starts_with(kEscapedQuote) || !view.ends_with(kEscapedQuote)) return text;
  return view.size() <= kEscapedQuote.size() ? std::string()
                                              : std::string(view.substr(2, view.size() - 4));
}

std::string Trim(const std::string& text) {
  auto first = text.find_first_not_of(kTrimSet);
  if (first == std::string::npos) return {};
  // The second search can't fail once the first has found a character. In "  a b " the ends are 2
  // and 4, so three characters are kept.
  return text.substr(first, text.find_last_not_of(kTrimSet) - first + 1);
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  ReplaceAllText(text, what, with);
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
  ReplaceAllText(text, what, with);
}

// An empty search text matches at position 0, so the replacement is inserted at the front, whereas
// ReplaceAll does nothing in that case.
void ReplaceFirst(std::string& text, const std::string& what, const std::string& with) {
  if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}

void RemoveDisallowedCharacters(std::string& text, const std::set<char>& allowed) {
  std::erase_if(text, [&](char c) {
    // Works byte by byte: the bytes of a non-ASCII UTF-8 character are removed unless each is in
    // the allowed set. The casts matter because isalnum is undefined for negative values.
    bool ascii_alnum = static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c));
    return !ascii_alnum && !allowed.contains(c);
  });
}

void RemoveDisallowedCharacters(std::wstring& text, const std::set<wchar_t>& allowed) {
  // Which non-ASCII letters stay depends on the current C locale.
  std::erase_if(text, [&](wchar_t c) { return !std::iswalnum(static_cast<wint_t>(c)) && !allowed.contains(c); });
}

std::string CapitalizeFirst(const std::string& text) {
  std::string capitalized = text;
  // An empty text makes at(0) throw std::out_of_range, so callers must pass at least one
  // character.
  capitalized.at(0) = std::toupper(capitalized.at(0), std::locale());
  return capitalized;
}

// An empty needle is found in every text, while an empty list gives false.
bool ContainsAny(const std::vector<std::string>& needles, const std::string& text) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](const std::string& needle) { return text.find(needle) != std::string::npos; });
}

// Adds no quotes: an argument with a space must arrive quoted for SplitCommandLine to give it back
// whole.
std::wstring JoinArguments(const std::vector<std::wstring>& arguments) {
  std::wstring joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += L' ';
    joined += arguments[i];
  }
  return joined;
}

// Quotes stay part of the argument: a "b c" d gives a, "b c" and d. Two spaces in a row produce an
// empty argument between them, but a trailing space adds none.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> arguments;
  std::wstring current;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    wchar_t c = commandLine[i];
    if (c == L'"') {
      auto close = commandLine.find(L'"', i + 1);
      if (close == std::wstring::npos) {
        // No closing quote: the rest of the text is the last argument.
        current += commandLine.substr(i);
        break;
      }
      current += commandLine.substr(i, close - i + 1);
      arguments.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before it collects the
      // next argument.
      current.clear();
      i = close + 1;  // the character after the closing quote is a separator
    } else if (c == L' ') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

std::string Base64Encode(const std::string& bytes) {
  using namespace boost::archive::iterators;
  using Encoder = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
  std::string text(Encoder(bytes.begin()), Encoder(bytes.end()));
  // The iterators write no padding. Four bytes leave a remainder of 1 and get two signs; the outer
  // modulo turns 3 into 0 for full groups.
  text.append((3 - bytes.size() % 3) % 3, '=');
  return text;
}

std::string Base64Decode(const std::string& text) {
  using namespace boost::archive::iterators;
  using Decoder = transform_width<binary_from_base64<std::string::const_iterator>, 8, 6>;
  // The decoding iterators would read past the end of a partial quantum.
  if (text.size() % 4 != 0) throw std::invalid_argument("Base64 text length is not a multiple of 4");
  std::string padded = text;
  auto padding = static_cast<std::size_t>(std::count(padded.begin(), padded.end(), '='));
  // Each padding sign is decoded as zero bits and its byte cut off afterwards: "QQ==" is read as
  // "QQAA", gives three bytes and keeps one, "A". Other characters outside the alphabet make the
  // iterator throw.
  std::replace(padded.begin(), padded.end(), '=', 'A');
  std::string bytes(Decoder(padded.cbegin()), Decoder(padded.cend()));
  bytes.resize(bytes.size() - std::min(padding, bytes.size()));
  return bytes;
}

std::string GetCurrentDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Eight digits and the terminator fit; the date follows the local time zone.
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  return date;
}

}  // namespace Norvane::KWZUtils::StringUtils
