// StringUtils: the text operations of the utility library. The conversions
// here are the one road between UTF-8 narrow text and wide text in Setup.
//
// Operations that log take the caller's `context` last and write it into
// their lines; none of them throws unless its comment says so.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Norvane::KWZUtils::StringUtils {

// --- Conversions -----------------------------------------------------------

// UTF-8 to wide text. Malformed UTF-8 logs "Exception occurred: bad conversion"
// at warning level and gives the empty text.
std::wstring StringToWString(const std::string& text, const std::string& context);
// Wide text to UTF-8. An element that is no Unicode scalar value (a lone
// surrogate) logs like StringToWString and gives the empty text.
std::string WStringToString(const std::wstring& text, const std::string& context);

std::wstring ToWideString(const std::string& text, const std::string& context);
std::wstring ToWideString(const std::wstring& text, const std::string& context);  // a copy
std::wstring ToWideString(const char* text);                                      // empty context
std::string ToNarrowString(const std::wstring& text, const std::string& context);
std::string ToNarrowString(const std::wstring& text);                             // empty context
std::string ToNarrowString(const std::string& text);                              // a copy

// --- Numbers and flags -----------------------------------------------------
// The parsers read the longest valid prefix after leading white space. Failure
// ("invalid stoi argument", "stoi argument out of range" and alike) is logged
// at warning level and answers false with `value` untouched. An empty text
// answers true and 0.

bool StringToDouble(const std::string& text, double& value, const std::string& context);
// A leading minus negates modulo 2^32, as the standard unsigned conversion does.
bool StringToUnsignedLong(const std::string& text, std::uint32_t& value, const std::string& context);
bool StringToInt(const std::string& text, std::int32_t& value, const std::string& context);
// Never fails: no digits give 0, overflow gives the largest value.
bool StringToUnsignedLongLong(const std::string& text, std::uint64_t& value);
// Case-insensitive "true" after leading white space; an empty text gives `fallback`.
bool StringToBool(const std::string& text, bool fallback);
bool BoolToString(bool flag, std::string& text);
bool IsDigitsOnly(const std::string& text);
bool IsPositiveInteger(const std::string& text);
std::string ToHexString(std::uint64_t value, bool prefix);

// --- Identifiers -------------------------------------------------------------

// A random version-4 UUID from the system's random source, lower-case 8-4-4-4-12;
// the empty text (and a warning line) when the source fails.
std::string GenerateUUID(const std::string& context);
std::string RandomHexString(unsigned length);
// "1-" + seconds since 1970 in hex + "-" + 24 random hex digits.
std::string GenerateTraceId();
std::string BuildDummyId(const std::string& a, const std::string& b);
std::string BuildSyntheticId(const std::string& a, const std::string& b);

// --- Quoting and escaping ----------------------------------------------------

std::string QuoteString(const std::string& text, const std::string& context);
std::wstring QuoteString(const std::wstring& text, const std::string& context);
std::string UnquoteString(const std::string& text);
std::wstring UnquoteString(const std::wstring& text, const std::string& context);
bool IsQuoted(const std::string& text);
std::string RemoveDoubleQuotes(const std::string& text);
std::string QuoteArgument(const std::string& text, const std::string& context);
std::wstring QuoteArgument(const std::wstring& text, const std::string& context);
bool ContainsWhitespace(const std::wstring& text);
std::wstring QuoteIfContainsSpace(const std::wstring& text);
std::string EscapeDoubleQuotes(const std::string& text);
std::string UnescapeQuotedString(const std::string& text);

// --- Editing and searching ---------------------------------------------------

std::string Trim(const std::string& text);
// Replaces left to right, never searching inside an inserted replacement; an
// empty search text leaves the text unchanged.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with);
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with);
void ReplaceFirst(std::string& text, const std::string& what, const std::string& with);
void RemoveDisallowedCharacters(std::string& text, const std::set<char>& allowed);
void RemoveDisallowedCharacters(std::wstring& text, const std::set<wchar_t>& allowed);
// Throws std::out_of_range for an empty text.
std::string CapitalizeFirst(const std::string& text);
bool ContainsAny(const std::vector<std::string>& needles, const std::string& text);

// --- Joining, splitting, encoding, dates -------------------------------------

std::wstring JoinArguments(const std::vector<std::wstring>& arguments);
// Splits at blanks; a quoted run (quotes kept) is one argument and swallows
// the one character after its closing quote.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
std::string Base64Encode(const std::string& bytes);
// Throws the decoder's error (a std::exception) for a character outside the
// Base64 alphabet, and std::invalid_argument for a length that is no multiple of 4.
std::string Base64Decode(const std::string& text);
std::string GetCurrentDate();

// --- Version strings -----------------------------------------------------------
// Dotted versions compared part by part as numbers; an empty part is 0, the
// shorter version is padded with 0, a part that cannot be read is skipped.

int CompareVersions(const std::string& a, const std::string& b, const std::string& context);
bool IsVersionGreater(const std::string& a, const std::string& b);
bool IsVersionEqual(const std::string& a, const std::string& b);
bool IsVersionGreaterOrEqual(const std::string& a, const std::string& b);
// The highest version exactly as the list holds it; of equals the earlier one.
std::string GetHighestVersion(const std::vector<std::string>& versions, const std::string& context);
std::string JoinVersion(const std::vector<std::uint32_t>& parts);

// --- Status names ------------------------------------------------------------

// Throws std::out_of_range ("invalid map<K, T> key") for a code the table lacks.
std::string GetStatusName(int code);
// The name, or the code in decimal when the table lacks it.
std::string GetStatusNameOrCode(int code);

}  // namespace Norvane::KWZUtils::StringUtils
