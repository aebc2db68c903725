// XMLReader: an XML file read into a small tree of elements (name,
// attributes, text, children), for batch descriptions and other files that
// come from outside. Reading is bounded: the file's size, the nesting depth
// and the number of elements; a file over any bound, or one that cannot be
// read or parsed, gives no root and an error text naming the file and the
// reason.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Norvane::Estimating {

struct XmlElement {
  std::wstring name;
  std::map<std::wstring, std::wstring> attributes;
  // The element's own text (its text children joined), untrimmed.
  std::wstring text;
  std::vector<XmlElement> children;

  // The first child named `child_name`, or null.
  const XmlElement* child(const std::wstring& child_name) const;
  // The value of an attribute; empty when it is not there.
  std::wstring attribute(const std::wstring& attribute_name) const;
};

struct XmlLimits {
  std::uintmax_t max_file_bytes = 4 * 1024 * 1024;
  int max_depth = 64;
  std::size_t max_elements = 100000;
};

class XMLReader {
 public:
  // XMLReader (path, 0, 1): reads the file at once.
  explicit XMLReader(const std::filesystem::path& path, XmlLimits limits = {});
  // The document's root element, or null when the file was not read.
  const XmlElement* root() const { return root_.get(); }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<XmlElement> root_;
  std::string error_;
};

}  // namespace Norvane::Estimating
