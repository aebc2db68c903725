// JsonUtils: how Setup turns texts and files into Json::Value and back, and
// how every other module reads a single JSON member as text, number or flag.
//
// Operations that log take the caller's `context` last and write it into
// their lines. Failures of parsing and writing are caught and answered with
// the operation's failure value; the JSON library's own type errors
// (Json::LogicError, e.g. reading members of a value of the wrong kind or
// appending to an object) are not caught here and reach the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/json.h>

namespace Norvane::KWZUtils::JsonUtils {

using StringMap = std::unordered_map<std::string, std::string>;
using WStringMap = std::unordered_map<std::wstring, std::wstring>;

// --- Parsing and writing -----------------------------------------------------

// True only when `text` parses and its root is an array or an object; a valid
// scalar text leaves the scalar in `value` and answers false. On a parse
// failure `errors` holds the reader's messages. Nesting deeper than the
// reader's default stack limit is a parse failure.
bool ParseJsonString(const std::string& text, Json::Value& value, std::string& errors);

// Compact UTF-8 text: members in name order, no blanks, non-ASCII as \u
// escapes. Null gives the empty text.
std::string JsonToString(const Json::Value& value);

// The most bytes ParseJson reads; a larger file is refused.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t{16} << 20;

// The JSON of the file at `path`. A file that cannot be opened gives null
// silently; one that is no regular file (never waited for) or larger than
// kMaxJsonFileBytes gives null with a "refused to read json:" line naming the
// path and the reason; a parse failure logs "failed to parse json:" with the
// path and gives what the reader had built before it stopped.
Json::Value ParseJson(const std::wstring& path, const std::string& context);

// Replaces the file's whole content by an object holding the one member
// `name` with the string `value`, creating missing parent folders. The file is
// written beside its final place and renamed over it, so a failure leaves the
// previous content intact. False (with an "Exception occured" line) when the
// folder or the file cannot be made or written.
bool SetJsonPropertyValue(const std::wstring& path, const std::string& name, const std::string& value,
                          const std::string& context);

// The empty text gives null, an array or object text the parsed value, any
// other text a string value holding it unchanged.
Json::Value StringToJson(const std::string& text, const std::string& context);
// As StringToJson after conversion to UTF-8, except that an empty text gives
// an empty string value.
Json::Value WStringToJson(const std::wstring& text, const std::string& context);

// --- Reading single values ---------------------------------------------------

// Empties `text`, then: null answers 200 (KWZ_STATUS_JSON_KEY_NOT_FOUND); a
// string answers 0 and the string; any other kind answers 0 and leaves `text`
// empty. A caught exception answers 202 with its text in `errors`.
int SetStringFromJson(std::string& text, const Json::Value& value, std::string& errors,
                      const std::string& context);

// Flags as "true"/"false"; whole numbers within 32 bits in decimal; other
// numbers as "%f" would print them in the C locale (3.500000), whatever the
// program's locale; strings as they are; arrays and objects as JsonToString;
// null as the empty text.
std::string ToString(const Json::Value& value);
std::wstring ToWString(const Json::Value& value, const std::string& context);

// A flag itself; a whole number within 32 bits true when not 0; a string true
// only when exactly "true" or "True"; anything else false.
bool ToBool(const Json::Value& value, const std::string& context);

// A flag as 0 or 1; a whole number of the result's range itself; an unsigned
// one of the same width taken modulo 2^N; any other number truncated toward
// zero and clamped to the range (NaN gives 0); a string by its leading decimal
// number, 0 when it has none or it does not fit; anything else 0.
std::int32_t ToInt(const Json::Value& value, const std::string& context);
std::int64_t ToInt64(const Json::Value& value);
// A flag as 1.0 or 0.0; a number itself; a string by its leading decimal
// number in every locale alike (0.0 when it has none); anything else 0.0.
double ToDouble(const Json::Value& value);

// --- Reshaping values --------------------------------------------------------

// Turns an object of exactly one member into that member's value when it is
// an array, else into a one-element array of it; this is how a list read from
// XML with a single entry becomes a list. Null, arrays and objects with no
// member or more than one stay as they are; any other kind raises
// Json::LogicError.
void UnwrapToArray(Json::Value& value, const std::string& context);

// Null stays null, an array is copied, anything else becomes a one-element array.
Json::Value ToArray(const Json::Value& value);
// As ToArray in place; answers 2 (KWZ_STATUS_FAILED) for null, else 0.
int MakeArray(Json::Value& value);

// Appends `source` to `target` and answers 0: an empty source changes nothing,
// an empty target becomes a copy of the source; else an array's elements are
// appended one by one and an object as one element, and a scalar source is
// ignored. Raises Json::LogicError when the target then is no array.
int AppendJson(const Json::Value& source, Json::Value& target);

// --- Converting between JSON and plain containers ----------------------------
// Each answers 0; the JSON library's type error is raised for a value of the
// wrong kind.

// Adds each member of an object (or nothing for null) as name -> ToString of
// its value; names already in `map` keep their entries.
int JsonToStringMap(const Json::Value& object, StringMap& map);
int JsonToWStringMap(const Json::Value& object, WStringMap& map, const std::string& context);
// One map per element of an array of objects, appended in order.
int JsonArrayToStringMaps(const Json::Value& array, std::vector<StringMap>& maps);
int JsonArrayToWStringMaps(const Json::Value& array, std::vector<WStringMap>& maps,
                           const std::string& context);

// Sets each entry as a string member of `target`, replacing a member of the
// same name.
int StringMapToJson(const StringMap& map, Json::Value& target);
int StringMapToJson(const std::map<std::string, std::string>& map, Json::Value& target);
int WStringMapToJson(const WStringMap& map, Json::Value& target, const std::string& context);
int WStringMapToJson(const std::map<std::wstring, std::wstring>& map, Json::Value& target,
                     const std::string& context);
// Appends one new object per map, in order, to the array `target`.
int StringMapsToJsonArray(const std::vector<StringMap>& maps, Json::Value& target);
int WStringMapsToJsonArray(const std::vector<WStringMap>& maps, Json::Value& target,
                           const std::string& context);

// A new array of the texts as string values, in the set's order.
Json::Value StringSetToJsonArray(const std::set<std::string>& texts);

// The value as a Json::Value of the matching kind.
Json::Value ToJson(const Json::Value& value);
Json::Value ToJson(bool value);
Json::Value ToJson(std::int32_t value);
Json::Value ToJson(std::int64_t value);
Json::Value ToJson(double value);

}  // namespace Norvane::KWZUtils::JsonUtils
