// File detection and the XML readers of the bootstrapper's setup services.
#include <tinyxml.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bounded_file.h"
#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "utils/file_system_util.h"
#include "win/utf8.h"

namespace BS_Setup {
namespace {

using Norvane::Logging::kFlagDebug;
using Norvane::Logging::kFlagInfo;
using Norvane::Logging::kFlagWarning;
using Norvane::Logging::WriteLogLine;
namespace FileSystemUtil = Norvane::KWZUtils::FileSystemUtil;

// The configuration files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxXmlFileBytes = std::size_t{4} << 20;
// TinyXML reads and frees elements recursively, a few hundred bytes of stack
// per level. Bounding the number of elements bounds the nesting, whatever the
// document's form, and keeps even a fully nested document far from the
// stack's end.
constexpr std::size_t kMaxXmlElements = 8192;

constexpr char kRootElement[] = "model";

// Every element TinyXML makes begins with "<" and a byte that may start a
// name: an ASCII letter, "_", or any byte from 0x7F up.
std::size_t CountElementStarts(std::string_view xml) {
  std::size_t count = 0;
  for (std::size_t at = xml.find('<'); at != std::string_view::npos && at + 1 < xml.size();
       at = xml.find('<', at + 1)) {
    const auto next = static_cast<unsigned char>(xml[at + 1]);
    const bool letter = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
    if (letter || next == '_' || next >= 0x7F) ++count;
  }
  return count;
}

// As TinyXML's own file loading does: CR LF and a lone CR become LF. Four
// NULs follow the text because TinyXML steps up to three bytes past a UTF-8
// sequence cut short by the end; they keep those reads inside the buffer.
std::string ParserInput(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      text += bytes[i];
      continue;
    }
    text += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  text.append(4, '\0');
  return text;
}

std::string NameOf(const TiXmlElement* element) { return element != nullptr ? element->ValueStr() : std::string(); }

void RecordTarnverError(const std::string& text) {
  Norvane::Bootstrap::AnalyticsManager::GetInstance().TrackError(BS_ERROR_311, text);
}

// The element when it has the expected name; a missing one counts as named "".
const TiXmlElement* ExpectElement(const TiXmlElement* element, const char* expected) {
  const std::string found = NameOf(element);
  if (found == expected) return element;
  RecordTarnverError(std::string(BS_ERROR_311_TARNVER_BAD_ELEMENT) + ": " + found);
  throw std::runtime_error("ERROR! Bad element. Expected: " + std::string(expected) + ". Found " + found);
}

// The length of the UTF-8 sequence that `lead` begins, or 1 for a byte that
// begins none.
std::size_t SequenceLength(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xF0 && byte <= 0xF7) return 4;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xC0 && byte <= 0xDF) return 2;
  return 1;
}

}  // namespace

bool DetectFile(const std::wstring& path) {
  constexpr char kName[] = "BS_Setup::DetectFile";
  WriteLogLine(kFlagDebug, kName, "Detecting [", path, "].");
  if (FileSystemUtil::IsFileExists(path, "")) {
    WriteLogLine(kFlagDebug, kName, "File, [", path, "] exists.");
    return true;
  }
  WriteLogLine(kFlagWarning, kName, "File, [", path, "] does not exist.");
  return false;
}

int OpenXmlFile(const std::wstring& path, TiXmlDocument& document) {
  constexpr char kName[] = "BS_Setup::OpenXmlFile";
  WriteLogLine(kFlagWarning, kName, "OpenXmlFile:", path);
  try {
    std::string bytes;
    std::string reason;
    const SmallFileRead read =
        ReadSmallRegularFile(FileSystemUtil::ToPath(path, ""), kMaxXmlFileBytes, bytes, reason);
    if (read == SmallFileRead::kCannotOpen) {
      WriteLogLine(kFlagWarning, kName, "==> Failed to open ", path);
      return KWZ_STATUS_FAILED;
    }
    bool loaded = read == SmallFileRead::kRead && CountElementStarts(bytes) <= kMaxXmlElements;
    if (loaded) {
      document.Clear();
      document.Parse(ParserInput(bytes).c_str(), nullptr, TIXML_DEFAULT_ENCODING);
      loaded = !document.Error();
    }
    if (!loaded) {
      WriteLogLine(kFlagWarning, kName, "==> Failed to load xml document ", path);
      return KWZ_STATUS_FAILED;
    }
    return KWZ_STATUS_SUCCESS;
  } catch (const std::exception& error) {
    WriteLogLine(kFlagWarning, kName, "==> Exception thrown when accessing xml document. e.what()=[", error.what(),
                 "].");
    return KWZ_STATUS_FAILED;
  }
}

std::string GetElementText(const TiXmlElement* element) {
  const TiXmlNode* only = element->FirstChild();
  if (only != nullptr && only == element->LastChild() && only->ToText() != nullptr) return only->ValueStr();
  throw std::runtime_error("ERROR! Bad " + element->ValueStr() + " element");
}

int ReadKwzverXmlFile(const std::wstring& path, std::string* version, std::string* location) {
  constexpr char kName[] = "BS_Setup::ReadKwzverXmlFile";
  WriteLogLine(kFlagDebug, kName, "ReadKwzverXmlFile", path);
  try {
    TiXmlDocument document;
    if (OpenXmlFile(path, document) != KWZ_STATUS_SUCCESS) {
      RecordTarnverError(BS_ERROR_311_TARNVER_READ);
      throw std::runtime_error("ERROR! Opening the file " + Norvane::Text::WideToUtf8Lossy(path));
    }
    const TiXmlElement* root = document.RootElement();
    const std::string rootName = NameOf(root);
    if (rootName != kRootElement) {
      RecordTarnverError(std::string(BS_ERROR_311_TARNVER_BAD_ELEMENT) + ": " + rootName);
      throw std::runtime_error("ERROR! Bad root element. Expected: " + std::string(kRootElement) + ". Found: " +
                               rootName);
    }
    const TiXmlElement* delivery = ExpectElement(root->FirstChildElement(), "delivery");
    const TiXmlElement* kwz = ExpectElement(delivery->FirstChildElement(), "kwz");
    const TiXmlElement* locationElement = ExpectElement(kwz->FirstChildElement(), "location");
    if (location != nullptr) *location = GetElementText(locationElement);
    const TiXmlElement* versionElement = ExpectElement(locationElement->NextSiblingElement(), "version");
    if (version != nullptr) *version = GetElementText(versionElement);
    return KWZ_STATUS_SUCCESS;
  } catch (const std::exception& error) {
    WriteLogLine(kFlagInfo, kName, "e.what()=[", error.what(), "].");
    return KWZ_STATUS_FAILED;
  }
}

std::wstring Utf8ToWide(const std::string& text) {
  if (std::optional<std::wstring> whole = Norvane::Text::Utf8ToWide(text)) return *std::move(whole);
  // Dropping one byte at a time loses only bytes that begin no valid
  // sequence, so every valid character around them survives.
  std::wstring wide;
  const std::string_view bytes(text);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = SequenceLength(bytes[at]);
    if (std::optional<std::wstring> character = Norvane::Text::Utf8ToWide(bytes.substr(at, length))) {
      wide += *character;
      at += length;
    } else {
      ++at;
    }
  }
  return wide;
}

}  // namespace BS_Setup
