// Renders any protocol-buffers message as multi-line JSON through reflection.
//
// The layout is fixed: two blanks of indentation per level, one member per
// line, members by their JSON names in declaration order, map entries ordered
// by key, fields without a value left out, "{}" for an empty message. Values
// follow the JSON mapping of the message format: 64-bit integers and enum names
// as strings, bytes as Base64, non-finite numbers as "NaN", "Infinity" and
// "-Infinity". Unknown fields are not shown.
#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

namespace reportlens::protojson {

std::string RenderMultiline(const google::protobuf::Message& message);

}  // namespace reportlens::protojson
