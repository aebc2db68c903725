// Feeds arbitrary bytes to ManifestUtils::GetManifestJson as a manifest file,
// and through it to ConvertXmlToJson. Any input must end in status 0 (with an
// object) or 2 (with an error line), never in a crash; whatever converts must
// be JSON the reader accepts; and the nesting guard must refuse exactly the
// documents that rapidxml itself reads deeper than the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <json/value.h>
#include <rapidxml/rapidxml.hpp>

#include "logging/log_sink.h"
#include "testkit/fuzz_target.h"
#include "utils/manifest_utils.h"
#include "utils/string_utils.h"

namespace {

using Norvane::KWZUtils::ManifestUtils;

constexpr int kMaxNestingDepth = 256;
// Inputs up to libFuzzer's default length nest at most 1365 levels, which
// rapidxml reads without the guard, so the fuzzer can compare against it.
constexpr std::size_t kLargestUnguardedInput = 4096;

using testkit::Require;

const std::filesystem::path& ManifestPath() {
  static const std::filesystem::path path = testkit::FuzzFolder() / "manifest.xml";
  return path;
}

const std::wstring& ManifestPathText() {
  static const std::wstring text = Norvane::KWZUtils::StringUtils::StringToWString(ManifestPath().string(), "");
  return text;
}

// The last error line of the library.
std::string& LastErrorLine() {
  static std::string line;
  return line;
}

int ElementDepth(const rapidxml::xml_node<char>& node) {
  int deepest_child = 0;
  for (const auto* child = node.first_node(); child != nullptr; child = child->next_sibling()) {
    if (child->type() == rapidxml::node_element) deepest_child = std::max(deepest_child, ElementDepth(*child));
  }
  return node.type() == rapidxml::node_element ? deepest_child + 1 : deepest_child;
}

void CheckNestingGuard(std::string xml, int status) {
  const bool refused = LastErrorLine().find("elements nested deeper than") != std::string::npos;
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(xml.data());
  } catch (const rapidxml::parse_error&) {
    Require(status == 2, "a document rapidxml refuses was converted");
    return;
  }
  const bool deep = ElementDepth(document) > kMaxNestingDepth;
  Require(!deep || refused, "the nesting guard let a too deep document through");
  Require(deep || status == 0, "a document rapidxml reads within the limit was not converted");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ManifestPath();
  Norvane::SetLogSink([](int level, const char* line) {
    if (level == Norvane::kLogError) LastErrorLine() = line;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  testkit::WriteFuzzInput(ManifestPath(), input);
  LastErrorLine().clear();

  Json::Value manifest;
  const int status = ManifestUtils::GetManifestJson(ManifestPathText(), manifest, "");
  Require(status == 0 || status == 2, "status other than 0 or 2 for an existing file");
  Require(status != 0 || manifest.isObject(), "success without an object");
  Require((status == 0) == LastErrorLine().empty(), "a failure without an error line, or a success with one");
  Require(LastErrorLine().find("Manifest json conversion failed") == std::string::npos,
          "the conversion wrote JSON that the reader refuses");
  if (size > 0 && size <= kLargestUnguardedInput) CheckNestingGuard(input, status);
  return 0;
}
