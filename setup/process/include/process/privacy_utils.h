// PrivacyUtils: keeps personal data (the user's temporary folder, home folder
// and user name) out of what Setup sends, and finds the configuration file
// beside the executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::KWZUtils::PrivacyUtils {

// One masking rule: every occurrence of `pattern` becomes `replacement`.
struct PersonalDataRule {
  std::string replacement;  // "%" + rule name + "%"
  std::string pattern;
};

// A masked copy of `text`: the temporary folder becomes "%TEMP%", the home
// folder "%HOME%", the user name and its short forms "%USERNAME%", in that
// order. With `exact` false ASCII letters match whatever their case. The
// rules are built on the first call; any thread may call.
std::string MaskPersonalData(const std::string& text, bool exact, const std::string& context);

// Rebuilds the process-wide rules from the current folders and user name.
void BuildPersonalDataRules();
// Appends one rule per pattern of two or more bytes.
void AddPersonalDataRules(const std::string& ruleName, const std::vector<std::string>& patterns);
void AddPersonalDataRule(const std::string& ruleName, const std::string& pattern);

// The path as written, with backslashes, with slashes, and with doubled
// backslashes (as inside a JSON string).
std::vector<std::string> GetPathVariants(const std::string& path);
// The user name, then, for a name longer than six bytes, its first six bytes
// with "~1" to "~9".
std::vector<std::string> GetUsernameVariants();
// The name of the desktop user the process runs as (the invoking user when
// elevated); empty (and an error line) when unknown.
std::string GetUsername(const std::string& context);

// "SetupRes/configuration.json" under the absolute form of `baseFolder`.
std::filesystem::path GetConfigurationJsonPath(const std::filesystem::path& baseFolder, const std::string& context);
const std::filesystem::path& GetConfigurationJsonRelativePath();
// Absolute against the current folder, canonical when something exists
// there; empty when the file-system library fails.
std::filesystem::path GetAbsolutePath(const std::filesystem::path& path);

// True for a text that begins "http://" or "https://" in any letter case and
// goes on within its first nine characters.
bool IsUrl(const std::string& text);

}  // namespace Norvane::KWZUtils::PrivacyUtils
