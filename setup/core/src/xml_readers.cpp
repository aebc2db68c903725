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

void RecordError(const char* code, const std::string& text) {
  Norvane::Bootstrap::AnalyticsManager::GetInstance().TrackError(code, text);
}

// What a reader records when an element is not the one it expects: the code
// and the text, which ": " and the found name follow when `namesElement`.
struct ElementRecord {
  const char* code;
  const char* text;
  bool namesElement = true;
};
constexpr ElementRecord kTarnverElement{BS_ERROR_311, BS_ERROR_311_TARNVER_BAD_ELEMENT};
constexpr ElementRecord kUpdateElement{BS_ERROR_303, BS_ERROR_303_READ_UPDATE_XML};
constexpr ElementRecord kPlatformFileElement{BS_ERROR_319, BS_ERROR_319_PLATFORM_FILE_BAD_ELEMENT, false};

void RecordBadElement(const ElementRecord& record, const std::string& found) {
  RecordError(record.code, record.namesElement ? std::string(record.text) + ": " + found : std::string(record.text));
}

// The element when it has the expected name; a missing one counts as named "".
const TiXmlElement* ExpectElement(const TiXmlElement* element, const char* expected,
                                  const ElementRecord& record = kTarnverElement) {
  const std::string found = NameOf(element);
  if (found == expected) return element;
  RecordBadElement(record, found);
  throw std::runtime_error("ERROR! Bad element. Expected: " + std::string(expected) + ". Found " + found);
}

// Loads a reader's file, recording `code` with `text` and failing as the
// readers do when it cannot be had.
void LoadOrFail(const std::wstring& path, TiXmlDocument& document, const char* code, const char* text) {
  if (OpenXmlFile(path, document) == KWZ_STATUS_SUCCESS) return;
  RecordError(code, text);
  throw std::runtime_error("ERROR! Opening the file " + Norvane::Text::WideToUtf8Lossy(path));
}

// The root element when it has the expected name (a missing root counts as named "").
const TiXmlElement* ExpectRoot(const TiXmlDocument& document, const char* expected, const ElementRecord& record) {
  const TiXmlElement* root = document.RootElement();
  const std::string found = NameOf(root);
  if (found == expected) return root;
  RecordBadElement(record, found);
  throw std::runtime_error("ERROR! Bad root element. Expected: " + std::string(expected) + ". Found: " + found);
}

// The text of a required element of a platform file entry: an element
// without any content is "no element", anything but text a bad one.
std::string RequiredPlatformValue(const TiXmlElement* element, const char* expected) {
  element = ExpectElement(element, expected, kPlatformFileElement);
  if (element->FirstChild() == nullptr) {
    RecordError(BS_ERROR_319, BS_ERROR_319_PLATFORM_FILE_NO_ELEMENT);
    throw std::runtime_error("ERROR! Found no value in the element " + std::string(expected));
  }
  return GetElementText(element);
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

bool DetectFile(const std::filesystem::path& path) {
  if (std::optional<std::wstring> wide = Norvane::Text::Utf8ToWide(path.native())) return DetectFile(*wide);
  // No wide text names this path, so nothing the wide form could ask about is there.
  WriteLogLine(kFlagWarning, "BS_Setup::DetectFile", "File, [", Norvane::Text::Utf8ToWideLossy(path.native()),
               "] does not exist.");
  return false;
}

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
    LoadOrFail(path, document, BS_ERROR_311, BS_ERROR_311_TARNVER_READ);
    const TiXmlElement* root = ExpectRoot(document, kRootElement, kTarnverElement);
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

std::string WideToUtf8(const std::wstring& text) {
  if (std::optional<std::string> whole = Norvane::Text::WideToUtf8(text)) return *std::move(whole);
  std::string narrow;
  const std::wstring_view units(text);
  for (std::size_t at = 0; at < units.size();) {
    // A high surrogate followed by a low one is one character from UTF-16 text.
    const bool pair = at + 1 < units.size() && units[at] >= 0xD800 && units[at] <= 0xDBFF &&
                      units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF;
    const std::size_t length = pair ? 2 : 1;
    if (std::optional<std::string> character = Norvane::Text::WideToUtf8(units.substr(at, length))) {
      narrow += *character;
    }
    at += length;
  }
  return narrow;
}

void GetPlatformFileElementNodeValues(const TiXmlElement* platformFile, std::string& fileName, std::string& platform,
                                      std::string& timeoutInterval) {
  constexpr char kName[] = "BS_Setup::GetPlatformFileElementNodeValues";
  const TiXmlElement* entry = ExpectElement(platformFile, "platformFile", kPlatformFileElement);
  const TiXmlElement* fileNameElement = entry->FirstChildElement();
  fileName = RequiredPlatformValue(fileNameElement, "filename");
  const TiXmlElement* platformElement = fileNameElement->NextSiblingElement();
  platform = RequiredPlatformValue(platformElement, "platform");
  const TiXmlElement* timeout = platformElement->NextSiblingElement();
  if (NameOf(timeout) != "TimeoutInterval") {
    WriteLogLine(kFlagInfo, kName, "Expected value offlineTimeoutInterval. Going for default now.");
    return;
  }
  if (timeout->FirstChild() == nullptr) {
    WriteLogLine(kFlagWarning, kName, "Expected value offlineTimeoutInterval. Going for default value.");
    return;
  }
  timeoutInterval = GetElementText(timeout);
}

int ReadUpdateXmlFile(const std::wstring& path, std::string& fileName, std::string& url, std::string& version,
                      std::string& timeoutInterval) {
  constexpr char kName[] = "BS_Setup::ReadUpdateXmlFile";
  WriteLogLine(kFlagDebug, kName, "ReadUpdateXmlFile:", path);
  try {
    TiXmlDocument document;
    LoadOrFail(path, document, BS_ERROR_303, BS_ERROR_303_READ_UPDATE_XML);
    const TiXmlElement* root = ExpectRoot(document, "installerInformation", kUpdateElement);
    const TiXmlElement* list = ExpectElement(root->FirstChildElement(), "platformFileList", kUpdateElement);
    bool found = false;
    for (const TiXmlElement* entry = list->FirstChildElement(); entry != nullptr && !found;
         entry = entry->NextSiblingElement()) {
      std::string platform;
      std::string entryFileName;
      std::string entryTimeout;
      GetPlatformFileElementNodeValues(entry, entryFileName, platform, entryTimeout);
      if (platform != "windows") continue;
      found = true;
      fileName = entryFileName;
      if (!entryTimeout.empty()) timeoutInterval = entryTimeout;
    }
    if (!found) {
      RecordError(BS_ERROR_303, std::string(BS_ERROR_303_READ_UPDATE_XML) + ": platform element not found");
      throw std::runtime_error("ERROR! Expected platform element, windows");
    }
    WriteLogLine(kFlagInfo, kName, "KWZ installer filename found in update.xml is = [", fileName, "].");
    WriteLogLine(kFlagInfo, kName, "KWZ installer offline interval found in update.xml is = [", timeoutInterval, "].");
    const TiXmlElement* desc = ExpectElement(list->NextSiblingElement(), "desc", kUpdateElement);
    const TiXmlElement* urlElement = ExpectElement(desc->NextSiblingElement(), "url", kUpdateElement);
    url = GetElementText(urlElement);
    WriteLogLine(kFlagInfo, kName, "URL found is = [", url, "].");
    version = GetElementText(ExpectElement(urlElement->NextSiblingElement(), "version", kUpdateElement));
    WriteLogLine(kFlagInfo, kName, "Version found is = [", version, "].");
    return KWZ_STATUS_SUCCESS;
  } catch (const std::exception& error) {
    WriteLogLine(kFlagInfo, kName, "e.what()=[", error.what(), "].");
    return KWZ_STATUS_FAILED;
  }
}

}  // namespace BS_Setup
