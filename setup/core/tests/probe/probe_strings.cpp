// The UI string table and the error dialog, run beside the probe:
//   "strings.load KEY...": loads TARN/strings.xml and answers "loaded" and
//     the table's text of each KEY under "texts";
//   "strings.validate KEY...": loads, looks each KEY up, then answers "loaded"
//     and "valid" (the table's check of the keys the bootstrapper needs);
//   "strings.dialog shown|suppressed content|key TEXT": loads, then shows the
//     error dialog with TEXT as its content or as the key of its content;
//   "strings.language": the user's language tag.
#include <string>
#include <vector>

#include <json/value.h>

#include "core/bs_strings.h"
#include "probe.h"

namespace {

Json::Value Load(const std::vector<std::string>& keys) {
  BSStrings strings;
  Json::Value answer(Json::objectValue);
  answer["loaded"] = strings.loadStrings();
  answer["texts"] = Json::Value(Json::objectValue);
  for (const std::string& key : keys) answer["texts"][key] = strings.get(wxString::FromUTF8(key)).utf8_string();
  return answer;
}

Json::Value Validate(const std::vector<std::string>& keys) {
  BSStrings strings;
  Json::Value answer(Json::objectValue);
  answer["loaded"] = strings.loadStrings();
  for (const std::string& key : keys) strings.get(wxString::FromUTF8(key));
  answer["valid"] = strings.validate();
  return answer;
}

Json::Value Dialog(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3) return "usage: strings.dialog shown|suppressed content|key TEXT";
  BSStrings strings;
  Json::Value answer(Json::objectValue);
  answer["loaded"] = strings.loadStrings();
  const bool suppressed = arguments[0] == "suppressed";
  if (arguments[1] == "key") {
    ShowErrorDialogForKey(strings, suppressed, arguments[2]);
  } else {
    ShowErrorDialog(strings, suppressed, arguments[2]);
  }
  return answer;
}

Json::Value Language(const std::vector<std::string>&) { return GetOsLanguage(); }

probe::Registration load("strings.load", &Load);
probe::Registration validate("strings.validate", &Validate);
probe::Registration dialog("strings.dialog", &Dialog);
probe::Registration language("strings.language", &Language);

}  // namespace
