// The UI string table of one run, loaded from "strings.xml" in the folder
// "TARN" beside the program for the user's language (falling back to
// "en-US"), and the bootstrapper's one error dialog built from it.
#pragma once

#include <map>
#include <string>

#include <wx/string.h>

class BSStrings {
 public:
  // True when the file was read, also when it held no text for the language.
  bool loadStrings();
  bool validate() const;
  // The key's text; the empty text for a key the table lacks (nothing added).
  wxString get(const wxString& key) const;

 private:
  std::map<wxString, wxString> table_;
};

// The user's language tag: language, "-", country (for example "en-US").
std::string GetOsLanguage();

// Shows the error dialog with `content` (UTF-8) and the table's header and
// button texts; nothing when `suppressed` (a silent or cancelled run).
void ShowErrorDialog(const BSStrings& strings, bool suppressed, const std::string& content);
// The same with the table's text of `key` as the content.
void ShowErrorDialogForKey(const BSStrings& strings, bool suppressed, const std::string& key);
