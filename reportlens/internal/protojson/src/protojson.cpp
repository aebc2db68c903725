/*
 * Renders a message as indented JSON by walking its fields through reflection, without knowing its
 * type. Free helpers turn strings, bytes, integers and floating-point numbers into JSON text.
 * Renderer appends that text to one output string, and its nesting depth decides the indentation
 * of every new line. WriteMessage, WriteField, WriteMap and WriteValue call each other
 * recursively, so nested messages are written in place.
 */
#include "protojson/protojson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace reportlens::protojson {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Reflection;

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Where char is signed, bytes from 0x80 up are negative. Without the cast they would count
        // as control characters and break UTF-8 text.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Each three bytes give four characters of six bits: "Man" becomes TWFu. A remainder is padded
// with "=" to four characters, so "Ma" gives TWE= and "M" gives TQ==.
void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out += '"';
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to an unsigned byte keep a negative char from spreading its sign bits over the
    // other two bytes.
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                      static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 0x3F];
  }
  // One or two bytes are left here. The bits they do not fill stay zero, and the last character is
  // "=" in both cases.
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 0x3F];
    out += kAlphabet[(n >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(n >> 6) & 0x3F] : '=';
    out += '=';
  }
  out += '"';
}

template <typename Integer>
std::string Decimal(Integer value) {
  // The longest 64-bit values take 20 characters with the sign, so the conversion cannot run out
  // of room.
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Shortest round-trip digits; plain notation from 1e-6 up to 1e21, exponent
// notation outside, as JSON writers of numbers commonly do.
template <typename Float>
void AppendFloat(std::string& out, Float value) {
  // JSON has no number literal for NaN or the infinities, so they are written as quoted strings
  // before any digits are formed.
  if (std::isnan(value)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  Float magnitude = std::fabs(value);
  // Zero lies below 1e-6 too and is excepted, so that it reads "0" and not "0e+00".
  auto format = magnitude != 0 && (magnitude < Float(1e-6) || magnitude >= Float(1e21))
                    ? std::chars_format::scientific
                    : std::chars_format::fixed;
  // Fixed notation is used only below 1e21, which means at most 21 digits before the point, so the
  // text stays well within the buffer.
  char digits[64];
  std::string text(digits, std::to_chars(digits, digits + sizeof digits, value, format).ptr);
  // "1e-07" reads as "1e-7".
  if (auto e = text.find("e-0"); e != std::string::npos) text.erase(e + 2, 1);
  out += text;
}

// Holds the output and the depth for one rendering. Each Open must be matched by a Close, or
// everything after it is indented wrongly.
class Renderer {
 public:
  // Moves the text out, so it is meant as the last call on the object.
  std::string Take() { return std::move(out_); }

  void WriteMessage(const google::protobuf::Message& message) {
    const Descriptor* descriptor = message.GetDescriptor();
    const Reflection* reflection = message.GetReflection();
    // Fields with a value are collected first. That way an empty message can be written as "{}"
    // before any bracket is opened, and the comma depends on the position among printed fields,
    // not among declared ones.
    std::vector<const FieldDescriptor*> present;
    for (int i = 0; i < descriptor->field_count(); ++i) {
      const FieldDescriptor* field = descriptor->field(i);
      // HasField may not be asked of a repeated field, so these count as present when they have at
      // least one element.
      bool has_value = field->is_repeated() ? reflection->FieldSize(message, field) > 0
                                            : reflection->HasField(message, field);
      if (has_value) present.push_back(field);
    }
    if (present.empty()) {
      out_ += "{}";
      return;
    }
    Open('{');
    for (std::size_t i = 0; i < present.size(); ++i) {
      Member(present[i]->json_name(), i == 0);
      WriteField(message, present[i]);
    }
    Close('}');
  }

 private:
  // Raises the depth before the first element starts its line. Close lowers it before its own line
  // break, so the closing bracket lines up with the line that opened it.
  void Open(char bracket) {
    out_ += bracket;
    ++depth_;
  }
  void Close(char bracket) {
    --depth_;
    NewLine();
    out_ += bracket;
  }
  void NewLine() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }
  // The comma goes in front of each element but the first, so none is left over after the last
  // one.
  void Element(bool first) {
    if (!first) out_ += ',';
    NewLine();
  }
  void Member(std::string_view name, bool first) {
    Element(first);
    AppendQuoted(out_, name);
    out_ += ": ";
  }

  void WriteField(const google::protobuf::Message& message, const FieldDescriptor* field) {
    // Reflection also reports a map field as repeated, so this test has to come first; otherwise
    // maps would be written as arrays of entries.
    if (field->is_map()) return WriteMap(message, field);
    if (!field->is_repeated()) return WriteValue(message, field, -1);
    // WriteMessage leaves out fields without elements, so the array is never empty here.
    Open('[');
    int size = message.GetReflection()->FieldSize(message, field);
    for (int i = 0; i < size; ++i) {
      Element(i == 0);
      WriteValue(message, field, i);
    }
    Close(']');
  }

  void WriteMap(const google::protobuf::Message& message, const FieldDescriptor* field) {
    const Reflection* reflection = message.GetReflection();
    // Reflection presents a map as repeated entry messages in no dependable order. Sorting
    // pointers to them gives the same output for equal maps without copying or changing the
    // message.
    std::vector<const google::protobuf::Message*> entries;
    for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
      entries.push_back(&reflection->GetRepeatedMessage(message, field, i));
    }
    const FieldDescriptor* key = field->message_type()->map_key();
    const FieldDescriptor* value = field->message_type()->map_value();
    std::stable_sort(entries.begin(), entries.end(), [key](const auto* a, const auto* b) {
      return KeyLess(*a, *b, key);
    });
    Open('{');
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Member(KeyText(*entries[i], key), i == 0);
      // Inside an entry the value is a singular field, hence -1. It is written without a presence
      // check, so a key whose value is zero or empty still appears.
      WriteValue(*entries[i], value, -1);
    }
    Close('}');
  }

  // Compares keys by their own type and not by their text, so the number 9 comes before 10. False
  // comes before true, and strings are ordered by their bytes.
  static bool KeyLess(const google::protobuf::Message& a, const google::protobuf::Message& b,
                      const FieldDescriptor* key) {
    const Reflection* ra = a.GetReflection();
    const Reflection* rb = b.GetReflection();
    switch (key->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: return ra->GetInt32(a, key) < rb->GetInt32(b, key);
      case FieldDescriptor::CPPTYPE_INT64: return ra->GetInt64(a, key) < rb->GetInt64(b, key);
      case FieldDescriptor::CPPTYPE_UINT32: return ra->GetUInt32(a, key) < rb->GetUInt32(b, key);
      case FieldDescriptor::CPPTYPE_UINT64: return ra->GetUInt64(a, key) < rb->GetUInt64(b, key);
      case FieldDescriptor::CPPTYPE_BOOL: return ra->GetBool(a, key) < rb->GetBool(b, key);
      // Map keys can only be integers, booleans or strings, so strings are what remains.
      default: return ra->GetString(a, key) < rb->GetString(b, key);
    }
  }

  // JSON member names are always strings, so numbers and booleans become text here; Member adds
  // the quotes.
  static std::string KeyText(const google::protobuf::Message& entry, const FieldDescriptor* key) {
    const Reflection* r = entry.GetReflection();
    switch (key->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: return Decimal(r->GetInt32(entry, key));
      case FieldDescriptor::CPPTYPE_INT64: return Decimal(r->GetInt64(entry, key));
      case FieldDescriptor::CPPTYPE_UINT32: return Decimal(r->GetUInt32(entry, key));
      case FieldDescriptor::CPPTYPE_UINT64: return Decimal(r->GetUInt64(entry, key));
      case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(entry, key) ? "true" : "false";
      default: return r->GetString(entry, key);
    }
  }

  // One value of `field`: the singular value when `index` is -1, else element `index`.
  void WriteValue(const google::protobuf::Message& message, const FieldDescriptor* field, int index) {
    const Reflection* r = message.GetReflection();
    // Reflection has separate getters for singular and repeated fields, and calling the wrong kind
    // is a usage error. Each case below chooses by this flag.
    const bool one = index < 0;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        out_ += Decimal(one ? r->GetInt32(message, field) : r->GetRepeatedInt32(message, field, index));
        return;
      case FieldDescriptor::CPPTYPE_UINT32:
        out_ += Decimal(one ? r->GetUInt32(message, field) : r->GetRepeatedUInt32(message, field, index));
        return;
      // Quoted, unlike the 32-bit cases, because many JSON readers keep numbers as doubles, which
      // are exact only up to 2^53.
      case FieldDescriptor::CPPTYPE_INT64:
        AppendQuoted(out_, Decimal(one ? r->GetInt64(message, field)
                                       : r->GetRepeatedInt64(message, field, index)));
        return;
      case FieldDescriptor::CPPTYPE_UINT64:
        AppendQuoted(out_, Decimal(one ? r->GetUInt64(message, field)
                                       : r->GetRepeatedUInt64(message, field, index)));
        return;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        AppendFloat(out_, one ? r->GetDouble(message, field) : r->GetRepeatedDouble(message, field, index));
        return;
      // Kept as a float so that the shortest digits are found for that type: 0.1f gives 0.1,
      // whereas widened to double it would give 0.10000000149011612.
      case FieldDescriptor::CPPTYPE_FLOAT:
        AppendFloat(out_, one ? r->GetFloat(message, field) : r->GetRepeatedFloat(message, field, index));
        return;
      case FieldDescriptor::CPPTYPE_BOOL:
        out_ += (one ? r->GetBool(message, field) : r->GetRepeatedBool(message, field, index)) ? "true"
                                                                                                : "false";
        return;
      case FieldDescriptor::CPPTYPE_ENUM: {
        int number = one ? r->GetEnumValue(message, field) : r->GetRepeatedEnumValue(message, field, index);
        // An open enum can hold a number its definition does not name. Such a value is written as
        // a bare number instead of being lost.
        if (const auto* named = field->enum_type()->FindValueByNumber(number)) {
          AppendQuoted(out_, named->name());
        } else {
          out_ += Decimal(number);
        }
        return;
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string text = one ? r->GetString(message, field) : r->GetRepeatedString(message, field, index);
        // Text and bytes share one C++ type, so only the declared field type tells them apart.
        // Bytes need not be valid UTF-8 and so cannot go out as quoted text.
        if (field->type() == FieldDescriptor::TYPE_BYTES) {
          AppendBase64(out_, text);
        } else {
          AppendQuoted(out_, text);
        }
        return;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // The nested message continues at the current depth, so its members are indented one level
        // further than this line.
        WriteMessage(one ? r->GetMessage(message, field) : r->GetRepeatedMessage(message, field, index));
        return;
    }
  }

  std::string out_;
  // Counts the brackets now open; each one adds two blanks to a new line.
  std::size_t depth_ = 0;
};

}  // namespace

// A fresh Renderer for each call starts with empty output at depth zero, so calls share no state.
// The result has no line feed at its end.
std::string RenderMultiline(const google::protobuf::Message& message) {
  Renderer renderer;
  renderer.WriteMessage(message);
  return renderer.Take();
}

}  // namespace reportlens::protojson
