// The JSON form of the registry store, as nvreg imports and exports it:
//
//   {"keys": [
//     {"path": "HKLM\\SOFTWARE\\Norvane\\TARN",
//      "volatile": true,                                   (only when it is)
//      "values": [
//        {"name": "Version", "type": "REG_SZ", "data": "1.2.3"},
//        {"name": "Count", "type": "REG_DWORD", "data": 7},
//        {"name": "List", "type": "REG_MULTI_SZ", "data": ["a", "b"]},
//        {"name": "Blob", "type": "REG_BINARY", "hex": "00ff"},
//        {"name": "Odd", "type": 12, "hex": "0102"}]}]}
//
// A path starts with its hive (HKLM, HKCU, HKCR, HKU or the full
// HKEY_... names); "data" holds the readable form of REG_SZ, REG_EXPAND_SZ
// (texts), REG_MULTI_SZ (an array of non-empty texts), REG_DWORD and
// REG_QWORD (numbers); "hex" holds the stored bytes of a value of any type.
// A type is one of REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD,
// REG_MULTI_SZ, REG_QWORD or its number. Export writes every key below the
// hive roots (a root only when it holds values), parents before children, and
// uses "hex" wherever the readable form would not give back the same bytes.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>

namespace nvreg {

// The store's content; on failure, the reason.
std::optional<std::string> ExportRegistry(Json::Value& document);

// Parses an import's text as strict JSON (no comments, no duplicate members,
// nothing after the document); on failure, the reason, which a document
// nested beyond the parser's depth gives too.
std::optional<std::string> ParseRegistryText(std::string_view text, Json::Value& document);

// Checks the whole document, then creates its keys and sets its values in
// one transaction; existing keys and values not named stay as they are. On
// failure, the reason, and the store is unchanged.
std::optional<std::string> ImportRegistry(const Json::Value& document);

}  // namespace nvreg
