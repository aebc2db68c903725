#include "estimating/xml_reader.h"

#include <tinyxml.h>

#include <string_view>

#include "win/bounded_read.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

// The parser descends once per nesting level on the stack, so the depth is
// measured on the raw text before it parses: a deep file must not exhaust
// the stack first. Comments, CDATA, declarations and processing
// instructions are passed over; quoted attribute values may hold '>'.
bool nestingWithin(std::string_view text, int max_depth) {
  int depth = 0;
  std::size_t at = 0;
  auto skipPast = [&](std::string_view end) {
    const std::size_t found = text.find(end, at);
    at = found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      skipPast(">");
    } else if (rest.starts_with("</")) {
      // A closer with nothing open is malformed; counting it would let the
      // openers after it nest deeper than the bound.
      if (--depth < 0) return false;
      skipPast(">");
    } else {
      char quote = 0;
      char previous = 0;
      for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        previous = c;
      }
      ++at;
      if (previous != '/' && ++depth > max_depth) return false;
    }
  }
  return true;
}

std::wstring wide(const char* utf8) { return utf8 == nullptr ? std::wstring() : Text::Utf8ToWideLossy(utf8); }

class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t max_elements) : max_elements_(max_elements) {}

  // False when the document holds more elements than allowed.
  bool build(const TiXmlElement& from, XmlElement& into) {
    if (++count_ > max_elements_) return false;
    into.name = wide(from.Value());
    for (const TiXmlAttribute* a = from.FirstAttribute(); a != nullptr; a = a->Next())
      into.attributes[wide(a->Name())] = wide(a->Value());
    for (const TiXmlNode* node = from.FirstChild(); node != nullptr; node = node->NextSibling()) {
      if (const TiXmlText* text = node->ToText()) {
        into.text += wide(text->Value());
      } else if (const TiXmlElement* element = node->ToElement()) {
        if (!build(*element, into.children.emplace_back())) return false;
      }
    }
    return true;
  }

 private:
  std::size_t max_elements_;
  std::size_t count_ = 0;
};

}  // namespace

const XmlElement* XmlElement::child(const std::wstring& child_name) const {
  for (const XmlElement& one : children)
    if (one.name == child_name) return &one;
  return nullptr;
}

std::wstring XmlElement::attribute(const std::wstring& attribute_name) const {
  const auto found = attributes.find(attribute_name);
  return found == attributes.end() ? std::wstring() : found->second;
}

XMLReader::XMLReader(const std::filesystem::path& path, XmlLimits limits) {
  const std::string name = path.string();
  // A pipe or a device put where a file was expected is refused, not waited on.
  std::string text;
  std::string reason;
  if (Win::ReadLimitedFile(path, limits.max_file_bytes, text, reason) != Win::LimitedRead::kRead) {
    error_ = "cannot read " + name + ": " + reason;
    return;
  }
  if (!nestingWithin(text, limits.max_depth)) {
    error_ = "cannot read " + name + ": elements nested deeper than " + std::to_string(limits.max_depth);
    return;
  }
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    error_ = "cannot parse " + name + ": line " + std::to_string(document.ErrorRow()) + ": " +
             (document.ErrorDesc() != nullptr ? document.ErrorDesc() : "not XML");
    return;
  }
  const TiXmlElement* top = document.RootElement();
  if (top == nullptr) {
    error_ = "cannot parse " + name + ": no root element";
    return;
  }
  auto root = std::make_unique<XmlElement>();
  TreeBuilder builder(limits.max_elements);
  if (!builder.build(*top, *root)) {
    error_ = "cannot read " + name + ": more than " + std::to_string(limits.max_elements) + " elements";
    return;
  }
  root_ = std::move(root);
}

}  // namespace Norvane::Estimating
