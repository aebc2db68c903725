// JSON text a test reads (a record a fake wrote, a program's answer) as a
// value: what the reader made of it, null for no JSON at all, so a test
// asserts on the values it expects rather than on the parse.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

namespace testkit {

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, nullptr);
  return value;
}

}  // namespace testkit
