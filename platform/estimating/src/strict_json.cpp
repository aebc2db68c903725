#include "strict_json.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace Norvane::Estimating {

bool ParseStrictJson(std::string_view text, int max_depth, Json::Value& value, std::string& reason) {
  try {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["stackLimit"] = max_depth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return true;
    // One line, so the reason fits in a line of a log or a record.
    std::replace(errors.begin(), errors.end(), '\n', ' ');
    reason = "not a JSON document: " + errors;
  } catch (const std::exception& error) {
    // The reader raises its depth limit as an exception rather than an error.
    reason = "not a JSON document within " + std::to_string(max_depth) + " levels of nesting: " + error.what();
  }
  return false;
}

std::optional<std::string> CompactJsonLine(const Json::Value& value) {
  try {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, value) + "\n";
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace Norvane::Estimating
