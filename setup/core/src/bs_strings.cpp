#include "core/bs_strings.h"

#include <tinyxml.h>

#include <exception>
#include <filesystem>
#include <locale>
#include <optional>
#include <stdexcept>

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "process/dialog_box_helper.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/known_folders.h"
#include "win/utf8.h"

namespace {

using Norvane::Logging::kFlagError;
using Norvane::Logging::kFlagFatal;
using Norvane::Logging::kFlagInfo;
using Norvane::Logging::WriteLogLine;

constexpr char kLoadStrings[] = "BSStrings::loadStrings";
constexpr char kRootElement[] = "BootstrapStrings";
constexpr char kFallbackLanguage[] = "en-US";

constexpr char kDialogTitle[] = "Norvane Install";
constexpr char kHeaderKey[] = "UnableToInstallDialogHeader";
constexpr char kHeaderFallback[] = "Unable to install";
constexpr char kButtonKey[] = "OkButton";
constexpr char kButtonFallback[] = "OK";

// The keys the bootstrapper cannot do without, in the order they are checked.
constexpr const char* kRequiredKeys[] = {"ErrorWhilePreparing", "ErrorNoConnection", "PreparingForInstallation",
                                         "OkButton"};

void RecordStringsError(const std::string& text) {
  Norvane::Bootstrap::AnalyticsManager::GetInstance().TrackError(BS_ERROR_103, text);
}

// "TARN/strings.xml" beside the running program, as wide text for the readers.
std::wstring StringsFilePath() {
  const std::filesystem::path folder = Norvane::Win::ModuleDirectory();
  if (folder.empty()) throw std::runtime_error("boost::dll::program_location() failed");
  const std::filesystem::path file = folder / "TARN" / "strings.xml";
  std::optional<std::wstring> wide = Norvane::Text::Utf8ToWide(file.native());
  // The name itself stays out of the message: the log takes UTF-8 lines only.
  if (!wide) throw std::runtime_error("the name of the program's folder is not UTF-8 text");
  return *std::move(wide);
}

// The first "Language" element whose "id" is exactly `language`.
const TiXmlElement* FindLanguage(const TiXmlElement& root, const std::string& language) {
  for (const TiXmlElement* element = root.FirstChildElement("Language"); element != nullptr;
       element = element->NextSiblingElement("Language")) {
    const char* id = element->Attribute("id");
    if (id != nullptr && language == id) return element;
  }
  return nullptr;
}

std::string TableText(const BSStrings& strings, const wxString& key) {
  return Norvane::KWZUtils::StringUtils::WStringToString(strings.get(key).ToStdWstring(), "");
}

}  // namespace

std::string GetOsLanguage() {
  const std::locale locale = boost::locale::generator()("");
  const auto& info = std::use_facet<boost::locale::info>(locale);
  return info.language() + "-" + info.country();
}

bool BSStrings::loadStrings() {
  std::string language;
  std::wstring path;
  try {
    language = GetOsLanguage();
    WriteLogLine(kFlagInfo, kLoadStrings, "==> OS Language found is [", language, "].");
    path = StringsFilePath();
    if (!Norvane::KWZUtils::FileSystemUtil::IsFileExists(path, "")) {
      RecordStringsError(BS_ERROR_103_STRING_XML_PATH_MISSING);
      WriteLogLine(kFlagFatal, kLoadStrings, "ERROR! Cannot find strings.xml, [", path, "].");
      return false;
    }
  } catch (const std::exception& error) {
    WriteLogLine(kFlagInfo, kLoadStrings, "ERROR! Exception thrown when resolving strings file. e.what()=[",
                 error.what(), "].");
    return false;
  }

  try {
    TiXmlDocument document;
    if (BS_Setup::OpenXmlFile(path, document) != KWZ_STATUS_SUCCESS) {
      RecordStringsError(BS_ERROR_103_STRING_XML_OPEN);
      throw std::runtime_error("ERROR! Opening the file " + Norvane::Text::WideToUtf8Lossy(path));
    }
    const TiXmlElement* root = document.RootElement();
    const std::string rootName = root != nullptr ? root->ValueStr() : std::string();
    if (rootName != kRootElement) {
      RecordStringsError(std::string(BS_ERROR_103_STRING_XML_BAD_ELEMENT) + ": " + rootName);
      throw std::runtime_error("ERROR! Bad strings.xml root element. Expected: " + std::string(kRootElement) +
                               ". Found: " + rootName);
    }

    WriteLogLine(kFlagInfo, kLoadStrings, "Loading " + language + " strings.");
    const TiXmlElement* strings = FindLanguage(*root, language);
    if (strings == nullptr) {
      language = kFallbackLanguage;
      WriteLogLine(kFlagInfo, kLoadStrings, "Language not found in string.xml");
      WriteLogLine(kFlagInfo, kLoadStrings, "Default to " + language + " strings.");
      strings = FindLanguage(*root, language);
    }
    if (strings == nullptr) return true;
    for (const TiXmlElement* entry = strings->FirstChildElement("String"); entry != nullptr;
         entry = entry->NextSiblingElement("String")) {
      const char* key = entry->Attribute("id");
      const TiXmlNode* first = entry->FirstChild();
      const bool hasText = first != nullptr && first->ToText() != nullptr;
      table_[wxString::FromUTF8(key != nullptr ? key : "")] = hasText ? wxString::FromUTF8(first->Value()) : wxString();
    }
    return true;
  } catch (const std::exception& error) {
    WriteLogLine(kFlagInfo, kLoadStrings, "ERROR! Exception thrown when parsing strings.xml. e.what()=[",
                 error.what(), "].");
    return false;
  }
}

bool BSStrings::validate() const {
  for (const char* key : kRequiredKeys) {
    if (table_.contains(wxString::FromUTF8(key))) continue;
    WriteLogLine(kFlagError, "BSStrings::validate", "BS_ERROR_100! Failed to load UI strings.");
    Norvane::Bootstrap::AnalyticsManager::GetInstance().TrackError(BS_ERROR_100, BS_ERROR_100_LOAD_UI_STRINGS);
    return false;
  }
  return true;
}

wxString BSStrings::get(const wxString& key) const {
  const auto found = table_.find(key);
  return found != table_.end() ? found->second : wxString();
}

void ShowErrorDialog(const BSStrings& strings, bool suppressed, const std::string& content) {
  if (suppressed) return;
  std::string header = TableText(strings, kHeaderKey);
  if (header.empty()) header = kHeaderFallback;
  std::string button = TableText(strings, kButtonKey);
  if (button.empty()) button = kButtonFallback;
  Norvane::KWZUtils::ShowDialogBoxWithLink(kDialogTitle, header, content, button, [] {}, [] {}, L"");
}

void ShowErrorDialogForKey(const BSStrings& strings, bool suppressed, const std::string& key) {
  ShowErrorDialog(strings, suppressed, TableText(strings, wxString::FromUTF8(key)));
}
