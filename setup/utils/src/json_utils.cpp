/*
 * Converts between JSON text, Json::Value trees and plain string containers, and reads and writes
 * JSON files. The readers of single values try the possible kinds in turn and fall back to a
 * default such as 0 or false. The container converters share a few templates that take a text
 * converter, so narrow and wide maps run through the same loops, and members leave JSON through
 * ToString. Type errors of the JSON library escape from those converters as exceptions, while
 * parse and write errors of files are caught and logged. A file is written to a temporary
 * neighbour, which is then renamed over the target.
 */
#include "utils/json_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/bounded_read.h"

namespace Norvane::KWZUtils::JsonUtils {

namespace {

namespace fs = std::filesystem;
using FileSystemUtil::ToPath;

template <typename Integer>
std::string Decimal(Integer value) {
  // The longest 64-bit result, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room.
  char digits[24];
  return std::string(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

// What "%f" prints in the C locale, whatever locale the program has set.
std::string FixedSixDecimals(double value) {
  // The largest double has 309 digits before the point; sign, point and six decimals bring that to
  // 317, within the 340 characters here.
  char digits[std::numeric_limits<double>::max_exponent10 + 32];
  auto end = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed, 6).ptr;
  return std::string(digits, end);
}

// The number at the start of `text` after leading white space, read as the
// standard string-to-number conversions read it but in every locale alike;
// 0 when there is none or it does not fit.
template <typename Number>
Number LeadingNumber(const std::string& text) {
  const char* first = text.data();
  const char* const last = first + text.size();
  while (first != last && (*first == ' ' || (*first >= '\t' && *first <= '\r'))) ++first;
  // std::from_chars accepts a minus but no plus, so the plus is skipped by hand. Without the check
  // after it, "+-5" would be read as -5 instead of giving 0.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return Number{};
  }
  Number number{};
  return std::from_chars(first, last, number).ec == std::errc{} ? number : Number{};
}

// Truncates toward zero, clamping what lies outside Integer's range (NaN
// gives 0) where the plain conversion would be undefined.
template <typename Integer>
Integer TruncateClamped(double value) {
  constexpr double kLowest = static_cast<double>(std::numeric_limits<Integer>::min());  // exactly -2^(N-1)
  if (std::isnan(value)) return 0;
  if (value <= kLowest) return std::numeric_limits<Integer>::min();
  // The upper bound is tested as 2^(N-1), which a double holds exactly. The 64-bit maximum,
  // 2^63-1, would round up to 2^63 as a double, and a test with > would let that value through to
  // an undefined cast.
  if (value >= -kLowest) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(value);
}

// Integers are taken before the general numeric case, so large 64-bit values do not lose digits by
// passing through a double. An unsigned value of the same width wraps: for 32 bits 4294967295
// gives -1, while 4294967296 fits neither type and is clamped to 2147483647.
template <typename Integer>
Integer ToInteger(const Json::Value& value) {
  using Unsigned = std::make_unsigned_t<Integer>;
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.is<Integer>()) return value.as<Integer>();
  if (value.is<Unsigned>()) return static_cast<Integer>(value.as<Unsigned>());
  if (value.isNumeric()) return TruncateClamped<Integer>(value.asDouble());
  if (value.isString()) return LeadingNumber<Integer>(value.asString());
  return 0;
}

// Reads errno itself, so call it straight after the failed system call, before anything else can
// overwrite the code.
[[noreturn]] void ThrowLastError(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A new file beside the one it will replace; removed unless Commit renamed it
// into place.
class ReplacementFile {
 public:
  // Sharing the target's folder keeps the later rename within one file system. mkostemp overwrites
  // the six X characters in path_, which then holds the real name. If creation fails, the
  // constructor throws and the destructor does not run, so there is nothing to remove.
  explicit ReplacementFile(const fs::path& target) : target_(target), path_(target.native() + ".XXXXXX") {
    descriptor_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (descriptor_ < 0) ThrowLastError("cannot create file", target_);
  }
  // Also runs while an exception unwinds, so a failure in any step before the rename leaves the
  // target untouched and removes the temporary file.
  ~ReplacementFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(path_.c_str());
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Keeps the permissions of the file being replaced, less group and world
  // write; a new file gets rw-r--r--.
  void TakePermissionsOfTarget() {
    struct stat status {};
    // The mask turns 0664 into 0644 and 0777 into 0755, while 0600 stays private. Since mkostemp
    // creates the file readable by its owner alone, skipping this step would narrow the access of
    // a replaced file.
    mode_t mode = ::stat(target_.c_str(), &status) == 0 ? (status.st_mode & 0755) : 0644;
    if (::fchmod(descriptor_, mode) != 0) ThrowLastError("cannot set permissions of", path_);
  }

  // One call may take only part of the bytes: if 4096 of 10000 are accepted, the next round
  // continues at offset 4096. An interrupted call is repeated from the same place.
  void Write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t written = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) ThrowLastError("cannot write", path_);
      done += static_cast<std::size_t>(written);
    }
  }

  // Makes the content durable before it becomes visible under the target's name.
  void Commit() {
    if (::fsync(descriptor_) != 0) ThrowLastError("cannot write", path_);
    // The member is cleared before closing, so the destructor cannot close the same number again
    // even when close reports an error.
    int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) ThrowLastError("cannot write", path_);
    if (::rename(path_.c_str(), target_.c_str()) != 0) ThrowLastError("cannot replace", target_);
    // Set only after the rename succeeded; until then the destructor still unlinks the temporary
    // name.
    committed_ = true;
  }

 private:
  fs::path target_;
  std::string path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

Json::Value OneElementArray(const Json::Value& element) {
  Json::Value array(Json::arrayValue);
  array.append(element);
  return array;
}

// The identity converter, for maps whose text is already narrow.
constexpr auto kAsIs = [](const std::string& text) { return text; };

// The lambda holds a reference to the context, so it must not outlive that string. Callers pass it
// on within a single call, which satisfies this.
auto Widening(const std::string& context) {
  return [&context](const std::string& text) { return StringUtils::ToWideString(text, context); };
}

auto Narrowing(const std::string& context) {
  return [&context](const std::wstring& text) { return StringUtils::ToNarrowString(text, context); };
}

// Nested arrays and objects arrive as one-line JSON text and null as empty text. With a standard
// map of unique keys, emplace keeps an entry that was already there.
template <typename Map, typename Convert>
void AddMembers(const Json::Value& object, Map& map, const Convert& convert) {
  // getMemberNames raises the type error for anything but an object or null.
  for (const std::string& name : object.getMemberNames()) {
    map.emplace(convert(name), convert(ToString(object[name])));
  }
}

// Adds to what the vector holds. A null element yields an empty map; a scalar element raises the
// type error, with the maps of earlier elements already added.
template <typename Map, typename Convert>
void AddMapsOfElements(const Json::Value& array, std::vector<Map>& maps, const Convert& convert) {
  for (Json::ArrayIndex index = 0; index < array.size(); ++index) {
    Map map;
    AddMembers(array[index], map, convert);
    maps.push_back(std::move(map));
  }
}

// The target must be null or an object. Null becomes an object at the first member, so an empty
// map leaves it null; members of the same name are overwritten.
template <typename Map, typename Convert>
void SetMembers(const Map& map, Json::Value& target, const Convert& convert) {
  for (const auto& [name, text] : map) target[convert(name)] = convert(text);
}

template <typename Map, typename Convert>
void AppendObjects(const std::vector<Map>& maps, Json::Value& target, const Convert& convert) {
  for (const Map& map : maps) {
    // Created as an object explicitly, so an empty map is appended as {} and not as null.
    Json::Value object(Json::objectValue);
    SetMembers(map, object, convert);
    target.append(std::move(object));
  }
}

}  // namespace

// --- Parsing and writing -----------------------------------------------------

bool ParseJsonString(const std::string& text, Json::Value& value, std::string& errors) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
  } catch (const std::exception& error) {  // nesting beyond the reader's stack limit
    errors = error.what();
    return false;
  }
  // A lone scalar such as 42 parses without error yet is reported as false, with the scalar
  // already stored in the output. Callers must go by the result, not by whether the value was
  // filled.
  return value.isArray() || value.isObject();
}

// Null becomes empty text, not the word null. Empty indentation keeps the output on one line.
std::string JsonToString(const Json::Value& value) {
  if (value.isNull()) return {};
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// Gives a null value when the file is refused or cannot be read, but only a refusal is logged.
// Unlike ParseJsonString, it accepts a scalar as the root.
Json::Value ParseJson(const std::wstring& path, const std::string& context) {
  std::string text;
  std::string reason;
  Json::Value root;
  switch (Win::ReadLimitedFile(ToPath(path, context), kMaxJsonFileBytes, text, reason)) {
    case Win::LimitedRead::kRead:
      break;
    case Win::LimitedRead::kRefused:
      WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::JsonUtils::ParseJson"), context,
                     "refused to read json:", path, reason);
      return root;
    case Win::LimitedRead::kFailed:
      return root;
  }
  std::istringstream stream(text);
  try {
    stream >> root;
  } catch (const std::exception&) {
    // The root is returned as the parser left it, so a caller cannot tell a syntax error from the
    // result alone.
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::JsonUtils::ParseJson"), context,
                   "failed to parse json:", path);
  }
  return root;
}

bool SetJsonPropertyValue(const std::wstring& path, const std::string& name, const std::string& value,
                          const std::string& context) {
  // The document starts empty and the old file is not read, so afterwards the file holds this one
  // property and nothing else.
  Json::Value document(Json::objectValue);
  document[name] = value;
  try {
    const fs::path target = ToPath(path, context);
    // The folder has to exist before the temporary file can be created in it. A bare file name has
    // no parent path and needs no folder.
    if (target.has_parent_path()) {
      std::error_code error;
      FileSystemUtil::CreateFolderLevels(target.parent_path(), error);
      if (error) throw fs::filesystem_error("cannot create the folder", target.parent_path(), error);
    }
    ReplacementFile file(target);
    file.TakePermissionsOfTarget();
    file.Write(Json::writeString(Json::StreamWriterBuilder(), document));
    file.Commit();
    return true;
  } catch (const std::exception& error) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::JsonUtils::SetJsonPropertyValue"), context,
                   "Exception occured", error.what());
    return false;
  }
}

// Text that is no array or object is kept as a JSON string: "42" stays the string "42" and does
// not become a number.
Json::Value StringToJson(const std::string& text, const std::string& /*context*/) {
  if (text.empty()) return Json::Value();
  Json::Value parsed;
  std::string errors;
  if (ParseJsonString(text, parsed, errors)) return parsed;
  return Json::Value(text);
}

Json::Value WStringToJson(const std::wstring& text, const std::string& context) {
  const std::string narrow = StringUtils::WStringToString(text, context);
  // Empty text gives an empty JSON string here, where StringToJson would give null.
  if (narrow.empty()) return Json::Value(Json::stringValue);
  return StringToJson(narrow, context);
}

// --- Reading single values ---------------------------------------------------

int SetStringFromJson(std::string& text, const Json::Value& value, std::string& errors,
                      const std::string& context) {
  text.clear();
  if (value.isNull()) return KWZ_STATUS_JSON_KEY_NOT_FOUND;
  try {
    if (value.isString()) text = value.asString();
    // A value that is neither null nor a string, such as a number, also ends here, with the text
    // left empty.
    return KWZ_STATUS_SUCCESS;
  } catch (const std::exception& error) {
    errors = error.what();
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::JsonUtils::SetStringFromJson"), context,
                   "Exception occured", errors);
    return KWZ_STATUS_JSON_PARSE_ERROR;
  }
}

std::string ToString(const Json::Value& value) {
  if (value.isBool()) return value.asBool() ? "true" : "false";
  // Integers are tested first because isNumeric holds for them too. 3.0 counts as an integer and
  // prints as "3", 3.5 prints as "3.500000", and 5000000000, beyond 32 bits, prints as
  // "5000000000.000000".
  if (value.isInt()) return Decimal(value.asInt());
  if (value.isUInt()) return Decimal(value.asUInt());
  if (value.isNumeric()) return FixedSixDecimals(value.asDouble());
  if (value.isString()) return value.asString();
  return JsonToString(value);
}

std::wstring ToWString(const Json::Value& value, const std::string& context) {
  return StringUtils::StringToWString(ToString(value), context);
}

// Only the spellings "true" and "True" count, so "1" and "TRUE" give false. The number 2.0 passes
// as an integer and gives true; 0.5 gives false.
bool ToBool(const Json::Value& value, const std::string& /*context*/) {
  if (value.isBool()) return value.asBool();
  if (value.isInt() || value.isUInt()) return value.asLargestInt() != 0;
  if (!value.isString()) return false;
  const std::string text = value.asString();
  return text == "true" || text == "True";
}

// Strings and numbers treat overflow differently: the number 99999999999 is clamped to 2147483647,
// but the string "99999999999" gives 0. The string "12abc" gives 12.
std::int32_t ToInt(const Json::Value& value, const std::string& /*context*/) {
  return ToInteger<std::int32_t>(value);
}

std::int64_t ToInt64(const Json::Value& value) { return ToInteger<std::int64_t>(value); }

double ToDouble(const Json::Value& value) {
  if (value.isBool()) return value.asBool() ? 1.0 : 0.0;
  if (value.isNumeric()) return value.asDouble();
  if (value.isString()) return LeadingNumber<double>(value.asString());
  return 0.0;
}

// --- Reshaping values --------------------------------------------------------

void UnwrapToArray(Json::Value& value, const std::string& /*context*/) {
  if (value.isNull() || value.isArray() || value.size() > 1) return;
  const Json::Value::Members names = value.getMemberNames();  // the type error for scalars
  if (names.empty()) return;
  // A copy is needed, since assigning to the value destroys the object that owns the member. {"a":
  // {"b": 1}} becomes [{"b": 1}], and {"a": [1, 2]} becomes [1, 2].
  Json::Value member = value[names.front()];
  value = member.isArray() ? member : OneElementArray(member);
}

Json::Value ToArray(const Json::Value& value) {
  if (value.isNull() || value.isArray()) return value;
  return OneElementArray(value);
}

// Null is reported as a failure and left alone; an existing array stays as it is.
int MakeArray(Json::Value& value) {
  if (value.isNull()) return KWZ_STATUS_FAILED;
  value = ToArray(value);
  return KWZ_STATUS_SUCCESS;
}

int AppendJson(const Json::Value& source, Json::Value& target) {
  if (source.empty()) return KWZ_STATUS_SUCCESS;
  // An empty target takes over the source's own kind, so a first object is stored bare and not
  // wrapped in an array. Appending to such an object later raises the library's type error.
  if (target.empty()) {
    target = source;
    return KWZ_STATUS_SUCCESS;
  }
  // Arrays are flattened and objects added whole: [1] with [2, 3] gives [1, 2, 3], and [1] with
  // {"a": 2} gives [1, {"a": 2}]. A scalar source is not added, though the status is still
  // success.
  if (source.isArray()) {
    // The count is taken first so that appending an array to itself ends.
    for (Json::ArrayIndex index = 0, count = source.size(); index < count; ++index) {
      target.append(source[index]);
    }
  } else if (source.isObject()) {
    target.append(source);
  }
  return KWZ_STATUS_SUCCESS;
}

// --- Converting between JSON and plain containers ----------------------------

int JsonToStringMap(const Json::Value& object, StringMap& map) {
  // Null adds nothing. A value of the wrong kind is thrown, not returned as a status; the same
  // holds for the other converters from JSON below.
  AddMembers(object, map, kAsIs);
  return KWZ_STATUS_SUCCESS;
}

int JsonToWStringMap(const Json::Value& object, WStringMap& map, const std::string& context) {
  AddMembers(object, map, Widening(context));
  return KWZ_STATUS_SUCCESS;
}

int JsonArrayToStringMaps(const Json::Value& array, std::vector<StringMap>& maps) {
  AddMapsOfElements(array, maps, kAsIs);
  return KWZ_STATUS_SUCCESS;
}

int JsonArrayToWStringMaps(const Json::Value& array, std::vector<WStringMap>& maps,
                           const std::string& context) {
  AddMapsOfElements(array, maps, Widening(context));
  return KWZ_STATUS_SUCCESS;
}

int StringMapToJson(const StringMap& map, Json::Value& target) {
  SetMembers(map, target, kAsIs);
  return KWZ_STATUS_SUCCESS;
}

int StringMapToJson(const std::map<std::string, std::string>& map, Json::Value& target) {
  SetMembers(map, target, kAsIs);
  return KWZ_STATUS_SUCCESS;
}

int WStringMapToJson(const WStringMap& map, Json::Value& target, const std::string& context) {
  SetMembers(map, target, Narrowing(context));
  return KWZ_STATUS_SUCCESS;
}

int WStringMapToJson(const std::map<std::wstring, std::wstring>& map, Json::Value& target,
                     const std::string& context) {
  SetMembers(map, target, Narrowing(context));
  return KWZ_STATUS_SUCCESS;
}

// Appends to an array or to null; with no maps a null target stays null.
int StringMapsToJsonArray(const std::vector<StringMap>& maps, Json::Value& target) {
  AppendObjects(maps, target, kAsIs);
  return KWZ_STATUS_SUCCESS;
}

int WStringMapsToJsonArray(const std::vector<WStringMap>& maps, Json::Value& target,
                           const std::string& context) {
  AppendObjects(maps, target, Narrowing(context));
  return KWZ_STATUS_SUCCESS;
}

// The elements come out sorted and without duplicates, as the set holds them; an empty set gives
// [] and not null.
Json::Value StringSetToJsonArray(const std::set<std::string>& texts) {
  Json::Value array(Json::arrayValue);
  for (const std::string& text : texts) array.append(text);
  return array;
}

Json::Value ToJson(const Json::Value& value) { return value; }
Json::Value ToJson(bool value) { return Json::Value(value); }
Json::Value ToJson(std::int32_t value) { return Json::Value(value); }
// The cast names the library's own 64-bit type, so the constructor is unambiguous even where
// std::int64_t is a different built-in type.
Json::Value ToJson(std::int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }
Json::Value ToJson(double value) { return Json::Value(value); }

}  // namespace Norvane::KWZUtils::JsonUtils
