#include "utils/xml_to_json.h"

#include <cstring>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <rapidxml/rapidxml.hpp>

namespace Norvane::KWZUtils {

namespace {

using XmlNode = rapidxml::xml_node<char>;
using JsonValue = rapidjson::Value;
using JsonAllocator = rapidjson::Document::AllocatorType;

// --- Nesting guard -------------------------------------------------------------
// rapidxml descends once per open element, so a hostile manifest could exhaust
// the stack inside it. The guard walks the buffer the way rapidxml reads it at
// flags 0 and refuses too deep a document before rapidxml sees it. Where
// rapidxml would fail, the guard stops and leaves the error to rapidxml, which
// gets no deeper than the guard did.

constexpr int kMaxNestingDepth = 256;
// parse_error keeps the pointer, so the text must outlive it.
constexpr char kNestedTooDeep[] = "elements nested deeper than 256 levels";

// rapidxml's character classes.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameChar(char c) { return c != '\0' && !IsBlank(c) && c != '/' && c != '>' && c != '?'; }
bool IsAttributeNameChar(char c) { return IsNameChar(c) && c != '<' && c != '=' && c != '!'; }

void SkipWhile(char*& p, bool (*test)(char)) {
  while (test(*p)) ++p;
}

// Moves past the next `terminator`; false when the text ends first.
bool SkipPast(char*& p, const char* terminator) {
  char* found = std::strstr(p, terminator);
  if (found == nullptr) return false;
  p = found + std::strlen(terminator);
  return true;
}

// The internal subset's brackets nest and ignore quotes, as rapidxml reads them.
bool SkipDoctype(char*& p) {
  while (*p != '>') {
    if (*p == '\0') return false;
    if (*p++ != '[') continue;
    for (int depth = 1; depth > 0; ++p) {
      if (*p == '\0') return false;
      if (*p == '[') ++depth;
      if (*p == ']') --depth;
    }
  }
  ++p;
  return true;
}

// `p` is just behind "<?" or "<!": declarations, processing instructions,
// comments, CDATA, the doctype and any other "<!...>" produce no nesting.
bool SkipMarkup(char*& p) {
  auto skip_opening = [&p](const char* opening) {
    const std::size_t length = std::strlen(opening);
    if (std::strncmp(p, opening, length) != 0) return false;
    p += length;
    return true;
  };
  if (skip_opening("?")) return SkipPast(p, "?>");
  if (skip_opening("!--")) return SkipPast(p, "-->");
  if (skip_opening("![CDATA[")) return SkipPast(p, "]]>");
  if (std::strncmp(p, "!DOCTYPE", 8) == 0 && IsBlank(p[8])) {
    p += 9;
    return SkipDoctype(p);
  }
  return SkipPast(p, ">");
}

// `p` is just behind "</". The tag closes the innermost element whatever its name.
bool SkipEndTag(char*& p) {
  ++p;
  SkipWhile(p, IsNameChar);
  SkipWhile(p, IsBlank);
  if (*p != '>') return false;
  ++p;
  return true;
}

// `p` is just behind "<". `opens` tells a start tag ("<x>") from an empty one ("<x/>").
bool SkipStartTag(char*& p, bool& opens) {
  char* name = p;
  SkipWhile(p, IsNameChar);
  if (p == name) return false;
  SkipWhile(p, IsBlank);
  while (IsAttributeNameChar(*p)) {
    SkipWhile(p, IsAttributeNameChar);
    SkipWhile(p, IsBlank);
    if (*p++ != '=') return false;
    SkipWhile(p, IsBlank);
    const char quote = *p;
    if (quote != '"' && quote != '\'') return false;
    char* closing = std::strchr(p + 1, quote);
    if (closing == nullptr) return false;
    p = closing + 1;
    SkipWhile(p, IsBlank);
  }
  opens = *p == '>';
  if (opens) {
    ++p;
    return true;
  }
  if (p[0] != '/' || p[1] != '>') return false;
  p += 2;
  return true;
}

void RefuseDeepNesting(char* xml) {
  char* p = xml;
  if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  int depth = 0;
  for (;;) {
    SkipWhile(p, IsBlank);
    if (*p == '\0') return;
    if (*p != '<') {
      if (depth == 0) return;
      p += std::strcspn(p, "<");  // text runs up to the next tag
      continue;
    }
    char* tag = p++;
    bool opens = false;
    bool well_formed = false;
    if (*p == '?' || *p == '!') {
      well_formed = SkipMarkup(p);
    } else if (*p == '/' && depth > 0) {
      well_formed = SkipEndTag(p);
      --depth;
    } else {
      well_formed = SkipStartTag(p, opens);
    }
    if (!well_formed) return;
    if (opens && ++depth > kMaxNestingDepth) throw rapidxml::parse_error(kNestedTooDeep, tag);
  }
}

// --- Conversion ----------------------------------------------------------------
// Strings refer to the XML buffer instead of copying it: the buffer outlives
// the JSON document, which lives only until the text is written.

JsonValue Ref(std::string_view text) { return JsonValue(rapidjson::StringRef(text.data(), text.size())); }

std::string_view NameOf(const XmlNode& node) { return {node.name(), node.name_size()}; }
std::string_view ValueOf(const XmlNode& node) { return {node.value(), node.value_size()}; }

JsonValue ConvertNode(const XmlNode& node, JsonAllocator& allocator);

// A name seen again among the children turns its member into an array. The
// members are found by the children's own names only, so an attribute of the
// same name stays a separate member.
void AddChildren(const XmlNode& element, JsonValue& object, JsonAllocator& allocator) {
  std::unordered_map<std::string_view, rapidjson::SizeType> member_of_name;
  for (const XmlNode* child = element.first_node(); child != nullptr; child = child->next_sibling()) {
    std::string_view name = child->type() == rapidxml::node_element ? NameOf(*child) : "#value";
    JsonValue value = ConvertNode(*child, allocator);
    auto [slot, first] = member_of_name.try_emplace(name, object.MemberCount());
    if (first) {
      object.AddMember(Ref(name), value, allocator);
      continue;
    }
    JsonValue& member = object.MemberBegin()[slot->second].value;
    if (!member.IsArray()) {
      JsonValue array(rapidjson::kArrayType);
      array.PushBack(member, allocator);
      member = array;
    }
    member.PushBack(value, allocator);
  }
}

JsonValue ConvertElement(const XmlNode& element, JsonAllocator& allocator) {
  const XmlNode* first = element.first_node();
  const bool only_text = first != nullptr && first->type() == rapidxml::node_data && first->next_sibling() == nullptr;
  const bool has_attributes = element.first_attribute() != nullptr;
  if (!has_attributes && first == nullptr) return JsonValue();
  if (!has_attributes && only_text) return Ref(ValueOf(*first));

  JsonValue object(rapidjson::kObjectType);
  if (only_text) object.AddMember("#value", Ref(ValueOf(*first)), allocator);
  for (const auto* attribute = element.first_attribute(); attribute != nullptr;
       attribute = attribute->next_attribute()) {
    object.AddMember(Ref({attribute->name(), attribute->name_size()}),
                     Ref({attribute->value(), attribute->value_size()}), allocator);
  }
  if (!only_text) AddChildren(element, object, allocator);
  return object;
}

JsonValue ConvertNode(const XmlNode& node, JsonAllocator& allocator) {
  switch (node.type()) {
    case rapidxml::node_element:
      return ConvertElement(node, allocator);
    case rapidxml::node_data:
    case rapidxml::node_cdata:
      return Ref(ValueOf(node));
    default:
      std::cerr << "err data!!" << std::endl;
      return JsonValue(rapidjson::kObjectType);
  }
}

}  // namespace

std::string ConvertXmlToJson(char* xml) {
  RefuseDeepNesting(xml);
  rapidxml::xml_document<char> document;
  document.parse<0>(xml);

  rapidjson::Document json;
  json.SetObject();
  for (const XmlNode* node = document.first_node(); node != nullptr; node = node->next_sibling()) {
    json.AddMember(Ref(NameOf(*node)), ConvertNode(*node, json.GetAllocator()), json.GetAllocator());
  }

  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  json.Accept(writer);
  return std::string(text.GetString(), text.GetSize());
}

}  // namespace Norvane::KWZUtils
