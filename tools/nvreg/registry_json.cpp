/*
 * Turns the four registry hives into one JSON document and such a document back into keys and
 * values. Export walks each hive depth first inside a single registry transaction and writes a
 * value's data as readable JSON only if encoding it again yields the stored bytes, else as hex.
 * Import works in two phases: the parsing functions first turn the whole document into a plan,
 * throwing Refusal at the first flaw, and only a complete plan is then applied in one transaction.
 * Both directions share the hive and type tables, so a change there alters what is written and
 * what is accepted.
 */
#include "registry_json.h"

#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "win/error_message.h"
#include "win/registry.h"
#include "win/utf8.h"
#include "win/win_error.h"

namespace nvreg {
namespace {

using namespace Norvane::Win;

// Export writes the short name, while ParseKey accepts either one.
struct Hive {
  std::string_view short_name;
  std::string_view long_name;
  HKEY key;
};

// The order here is the order of the hives in an export.
constexpr Hive kHives[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKU", "HKEY_USERS", HKEY_USERS},
};

// Used in both directions: ValueJson looks up the name by number, ParseType the number by name.
struct TypeName {
  DWORD type;
  std::string_view name;
};

// A type missing from this table is still carried, as its bare number with its bytes as hex.
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

// Gives for instance "error 1021 (Cannot create a stable subkey under a volatile parent key.)", or
// just "error 1021" when the system has no message for the code.
std::string ErrorText(LONG code) {
  std::string text = "error " + std::to_string(code);
  if (auto message = SystemErrorMessage(static_cast<ErrorCode>(code))) {
    std::string utf8 = Norvane::Text::WideToUtf8Lossy(*message);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
    text += " (" + utf8 + ")";
  }
  return text;
}

std::string Utf8(std::wstring_view wide) { return Norvane::Text::WideToUtf8Lossy(wide); }

// Writes two lower-case digits per byte, high half first, so {0x00, 0xFF} becomes "00ff". No bytes
// give an empty text, which ParseHex turns back into no bytes.
std::string Hex(const std::vector<BYTE>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (BYTE byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// --- Export --------------------------------------------------------------------

// The readable form of a value when it gives back exactly the stored bytes.
std::optional<Json::Value> ReadableData(DWORD type, const std::vector<BYTE>& bytes) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      const std::wstring text = DecodeRegString(bytes);
      auto utf8 = Norvane::Text::WideToUtf8(text);
      // Encoding the decoded text again is the test for loss: data that differs in its terminator
      // or length from what EncodeRegString makes fails it and is exported as hex. The strict
      // UTF-8 conversion likewise sends text it cannot express to hex.
      if (!utf8 || EncodeRegString(text) != bytes) return std::nullopt;
      return Json::Value(*utf8);
    }
    case REG_MULTI_SZ: {
      const std::vector<std::wstring> texts = DecodeRegMultiString(bytes);
      if (EncodeRegMultiString(texts) != bytes) return std::nullopt;
      Json::Value array(Json::arrayValue);
      for (const auto& text : texts) {
        auto utf8 = Norvane::Text::WideToUtf8(text);
        // One text that cannot be converted sends the whole list to hex, since a value has either
        // "data" or "hex" and never a mix.
        if (!utf8) return std::nullopt;
        array.append(*utf8);
      }
      return array;
    }
    case REG_DWORD:
      // A value can be stored with a type its size does not fit, so the length is checked before
      // decoding. Two bytes typed REG_DWORD go out as hex.
      if (bytes.size() != 4) return std::nullopt;
      return Json::Value(DecodeRegDword(bytes));
    case REG_QWORD: {
      if (bytes.size() != 8) return std::nullopt;
      std::uint64_t value = 0;
      // The lowest byte comes first: bytes 01 02 followed by six zeros give 1 + 2 * 256 = 513.
      for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
      return Json::Value(Json::UInt64{value});
    }
    // REG_NONE, REG_BINARY and types without a name have no readable form, matching the default
    // case of ParseData.
    default:
      return std::nullopt;
  }
}

Json::Value ValueJson(std::wstring_view name, DWORD type, const std::vector<BYTE>& bytes) {
  Json::Value value;
  value["name"] = Utf8(name);
  const auto* known = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                                   [type](const TypeName& entry) { return entry.type == type; });
  value["type"] = known != std::end(kTypeNames) ? Json::Value(std::string(known->name)) : Json::Value(type);
  if (auto data = ReadableData(type, bytes)) {
    value["data"] = std::move(*data);
  } else {
    value["hex"] = Hex(bytes);
  }
  return value;
}

// Appends the key (unless it is an empty hive root) and everything below it.
LONG ExportKey(HKEY key, const std::string& path, bool is_root, Json::Value& keys) {
  DWORD sub_keys = 0, longest_key = 0, values = 0, longest_name = 0, largest = 0;
  if (LONG result = RegQueryInfoKey(key, &sub_keys, &longest_key, &values, &longest_name, &largest)) return result;

  // A key below a root is written even without values, so that an empty key survives the round
  // trip. A hive root without values would add nothing and is left out.
  if (!is_root || values > 0) {
    Json::Value entry;
    entry["path"] = path;
    bool is_volatile = false;
    if (LONG result = IsRegistryKeyVolatile(key, is_volatile)) return result;
    if (is_volatile) entry["volatile"] = true;
    // The longest length leaves out the terminating NUL, hence one more.
    std::vector<wchar_t> name(longest_name + 1);
    std::vector<BYTE> data(largest);
    for (DWORD index = 0; index < values; ++index) {
      // The sizes are set anew for each value because the call replaces them with the actual
      // lengths, and a short value would otherwise shrink the room offered to the next one.
      DWORD name_size = static_cast<DWORD>(name.size()), data_size = static_cast<DWORD>(data.size()), type = 0;
      if (LONG result = RegEnumValue(key, index, name.data(), &name_size, &type, data.data(), &data_size)) {
        return result;
      }
      entry["values"].append(
          ValueJson(std::wstring_view(name.data(), name_size), type, {data.begin(), data.begin() + data_size}));
    }
    keys.append(std::move(entry));
  }

  // Sized by the longest subkey name, not by the value names above.
  std::vector<wchar_t> name(longest_key + 1);
  for (DWORD index = 0; index < sub_keys; ++index) {
    DWORD size = static_cast<DWORD>(name.size());
    if (LONG result = RegEnumKeyEx(key, index, name.data(), &size)) return result;
    HKEY child{};
    if (LONG result = RegOpenKeyEx(key, name.data(), 0, KEY_READ, &child)) return result;
    // This key's entry was appended before the descent, so parents come before their children in
    // the document and an import creates them in that order.
    const LONG result = ExportKey(child, path + "\\" + Utf8(std::wstring_view(name.data(), size)), false, keys);
    // Closed before the result is looked at, so a failure deep in the tree leaves no handle open
    // on the way up.
    RegCloseKey(child);
    if (result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

// --- Import --------------------------------------------------------------------

struct Refusal {
  std::string reason;
};

// The data is already encoded as the bytes to store, so applying the plan needs no further checks
// of form.
struct PlannedValue {
  std::wstring name;
  DWORD type;
  std::vector<BYTE> data;
};

// The path is relative to the hive; an empty one means the hive root itself.
struct PlannedKey {
  std::string where;  // "keys[3]", for messages
  HKEY hive;
  std::wstring path;
  bool is_volatile;
  std::vector<PlannedValue> values;
};

// Refuses misspelt or foreign members rather than dropping them silently. It does not notice a
// missing member: that one reads as JSON null and is refused by the check of its own type.
void CheckMembers(const Json::Value& object, std::initializer_list<std::string_view> allowed,
                  const std::string& where) {
  if (!object.isObject()) throw Refusal{where + ": must be an object"};
  for (const std::string& member : object.getMemberNames()) {
    if (std::find(allowed.begin(), allowed.end(), member) == allowed.end()) {
      throw Refusal{where + ": unknown member \"" + member + "\""};
    }
  }
}

std::wstring Wide(const Json::Value& value, const std::string& where) {
  if (!value.isString()) throw Refusal{where + ": must be a text"};
  auto wide = Norvane::Text::Utf8ToWide(value.asString());
  if (!wide) throw Refusal{where + ": is not UTF-8"};
  return *wide;
}

// Key paths and value names are handed to the registry as NUL-terminated strings, so "a\0b" would
// arrive there as "a". Text data is held to the same rule, and hex is the way to store an embedded
// NUL.
std::wstring Text(const Json::Value& value, const std::string& where) {
  std::wstring text = Wide(value, where);
  if (text.find(L'\0') != std::wstring::npos) throw Refusal{where + ": holds a NUL character (give such data as hex)"};
  return text;
}

DWORD ParseType(const Json::Value& value, const std::string& where) {
  if (value.isString()) {
    for (const auto& entry : kTypeNames) {
      if (entry.name == value.asString()) return entry.type;
    }
    throw Refusal{where + ": unknown type \"" + value.asString() + "\""};
  }
  // Negative numbers, fractions and anything above 4294967295 fail this test. A number that has a
  // name in the table is accepted too.
  if (value.isUInt()) return value.asUInt();
  throw Refusal{where + ": must be a type name or a number from 0 to 4294967295"};
}

// Accepts both cases of digit, though export writes lower case. "fF" gives 15 * 16 + 15 = 255.
std::vector<BYTE> ParseHex(const Json::Value& value, const std::string& where) {
  if (!value.isString()) throw Refusal{where + ": must be a text of hex digits"};
  const std::string& text = value.asString();
  // Checked first because the loop below reads the digits in pairs.
  if (text.size() % 2 != 0) throw Refusal{where + ": needs two hex digits per byte"};
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw Refusal{where + ": \"" + std::string(1, c) + "\" is no hex digit"};
  };
  std::vector<BYTE> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(digit(text[i]) * 16 + digit(text[i + 1])));
  return bytes;
}

// The counterpart of ReadableData: the types accepted here are the ones exported with "data", and
// the two switches have to stay in step.
std::vector<BYTE> ParseData(DWORD type, const Json::Value& data, const std::string& where) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return EncodeRegString(Text(data, where));
    case REG_MULTI_SZ: {
      if (!data.isArray()) throw Refusal{where + ": must be an array of texts"};
      std::vector<std::wstring> texts;
      for (Json::ArrayIndex i = 0; i < data.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        texts.push_back(Text(data[i], at));
        // A multi-string ends at its first empty text, so an empty one in the middle would cut off
        // the texts after it.
        if (texts.back().empty()) throw Refusal{at + ": an empty text cannot be part of a multi-string"};
      }
      return EncodeRegMultiString(texts);
    }
    case REG_DWORD:
      if (!data.isUInt()) throw Refusal{where + ": must be a number from 0 to 4294967295"};
      return EncodeRegDword(data.asUInt());
    case REG_QWORD:
      if (!data.isUInt64()) throw Refusal{where + ": must be a number from 0 to 18446744073709551615"};
      return EncodeRegQword(data.asUInt64());
    default:
      throw Refusal{where + ": this type takes its bytes as \"hex\""};
  }
}

PlannedValue ParseValue(const Json::Value& value, const std::string& where) {
  CheckMembers(value, {"name", "type", "data", "hex"}, where);
  // The two are equal when both members are present and when both are absent, and either case is
  // refused.
  if (value.isMember("data") == value.isMember("hex")) throw Refusal{where + ": needs either \"data\" or \"hex\""};
  // The type has to be known before the data, since it decides how "data" is read.
  PlannedValue planned{Text(value["name"], where + ".name"), ParseType(value["type"], where + ".type"), {}};
  planned.data = value.isMember("hex") ? ParseHex(value["hex"], where + ".hex")
                                       : ParseData(planned.type, value["data"], where + ".data");
  return planned;
}

PlannedKey ParseKey(const Json::Value& key, const std::string& where) {
  CheckMembers(key, {"path", "volatile", "values"}, where);
  const std::wstring path = Text(key["path"], where + ".path");
  // Without a backslash the whole path is the hive name: "HKLM" gives 4, its length, and so does
  // "HKLM\A", where the backslash stands.
  const std::size_t split = std::min(path.find(L'\\'), path.size());
  const std::string hive_name = Utf8(path.substr(0, split));
  const auto* hive = std::find_if(std::begin(kHives), std::end(kHives), [&](const Hive& entry) {
    // The comparison is exact, so "hklm" is refused.
    return entry.short_name == hive_name || entry.long_name == hive_name;
  });
  if (hive == std::end(kHives)) throw Refusal{where + ".path: must start with HKLM, HKCU, HKCR or HKU"};

  // The rest starts after the backslash: "HKLM\A" leaves "A". For a bare "HKLM" the start is held
  // at 4, the end of the text, where substr gives an empty path instead of throwing.
  PlannedKey planned{where, hive->key, path.substr(std::min(split + 1, path.size())), false, {}};
  if (key.isMember("volatile")) {
    if (!key["volatile"].isBool()) throw Refusal{where + ".volatile: must be true or false"};
    planned.is_volatile = key["volatile"].asBool();
  }
  if (key.isMember("values")) {
    const Json::Value& values = key["values"];
    if (!values.isArray()) throw Refusal{where + ".values: must be an array"};
    for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
      planned.values.push_back(ParseValue(values[i], where + ".values[" + std::to_string(i) + "]"));
    }
  }
  return planned;
}

std::vector<PlannedKey> Plan(const Json::Value& document) {
  CheckMembers(document, {"keys"}, "the document");
  const Json::Value& keys = document["keys"];
  if (!keys.isArray()) throw Refusal{"\"keys\": must be an array"};
  std::vector<PlannedKey> plan;
  for (Json::ArrayIndex i = 0; i < keys.size(); ++i)
    plan.push_back(ParseKey(keys[i], "keys[" + std::to_string(i) + "]"));
  return plan;
}

}  // namespace

// The document is assigned only after the transaction has succeeded, so on failure the caller's
// value is left alone.
std::optional<std::string> ExportRegistry(Json::Value& document) {
  Json::Value keys(Json::arrayValue);
  const LONG result = RunRegistryTransaction([&]() -> LONG {
    for (const Hive& hive : kHives) {
      // Any code other than ERROR_SUCCESS ends the walk and becomes the result of the transaction.
      if (LONG failed = ExportKey(hive.key, std::string(hive.short_name), true, keys)) return failed;
    }
    return ERROR_SUCCESS;
  });
  if (result != ERROR_SUCCESS) return "cannot read the registry store: " + ErrorText(result);
  document = Json::Value(Json::objectValue);
  document["keys"] = std::move(keys);
  return std::nullopt;
}

std::optional<std::string> ParseRegistryText(std::string_view text, Json::Value& document) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &document, &errors)) return std::nullopt;
  } catch (const Json::Exception& error) {  // nested beyond the reader's stack limit
    errors = error.what();
  }
  // The caller tells failure by the presence of this text, not by its content.
  return errors;
}

std::optional<std::string> ImportRegistry(const Json::Value& document) {
  std::vector<PlannedKey> plan;
  try {
    plan = Plan(document);
  } catch (const Refusal& refusal) {
    return refusal.reason;
  }
  // Names what is being worked on, for the message. This first value covers a failure before any
  // key is reached.
  std::string failed_at = "the registry store";
  const LONG result = RunRegistryTransaction([&]() -> LONG {
    for (const PlannedKey& key : plan) {
      failed_at = key.where;
      HKEY handle{};
      // Opens the key when it exists already, which is how an import adds to a store instead of
      // replacing its content.
      LONG created = RegCreateKeyEx(key.hive, key.path.c_str(), key.is_volatile ? REG_OPTION_VOLATILE : 0,
                                    KEY_ALL_ACCESS, &handle, nullptr);
      if (created != ERROR_SUCCESS) return created;
      for (const PlannedValue& value : key.values) {
        const LONG set = RegSetValueEx(handle, value.name.c_str(), value.type, value.data.data(),
                                       static_cast<DWORD>(value.data.size()));
        if (set != ERROR_SUCCESS) {
          // This early return skips the close at the end of the loop body.
          RegCloseKey(handle);
          failed_at = key.where + " value \"" + Utf8(value.name) + "\"";
          return set;
        }
      }
      RegCloseKey(handle);
    }
    // All keys are done by now, so a failure in completing the transaction is not blamed on the
    // last key.
    failed_at = "the registry store";
    return ERROR_SUCCESS;
  });
  if (result != ERROR_SUCCESS) return failed_at + ": " + ErrorText(result) + "; nothing was imported";
  return std::nullopt;
}

}  // namespace nvreg
