#include "process/privacy_utils.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <algorithm>
#include <string_view>
#include <system_error>

#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "win/identity.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::PrivacyUtils {
namespace {

namespace fs = std::filesystem;

struct Rules {
  std::mutex mutex;  // guards list: built once by the first caller, then read
  std::vector<PersonalDataRule> list;
};

Rules& SharedRules() {
  static Rules rules;
  return rules;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence of `pattern` at or after `from`, or npos.
std::size_t Find(const std::string& text, const std::string& pattern, std::size_t from, bool exact) {
  if (exact) return text.find(pattern, from);
  auto equal = [](char a, char b) { return LowerAscii(a) == LowerAscii(b); };
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), pattern.begin(),
                        pattern.end(), equal);
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

void Apply(const PersonalDataRule& rule, std::string& text, bool exact) {
  for (auto at = Find(text, rule.pattern, 0, exact); at != std::string::npos;
       at = Find(text, rule.pattern, at + rule.replacement.size(), exact)) {
    text.replace(at, rule.pattern.size(), rule.replacement);
  }
}

// One rule per pattern of two or more bytes; shorter ones would mask noise.
void AppendRules(std::vector<PersonalDataRule>& list, const std::string& name,
                 const std::vector<std::string>& patterns) {
  const std::string replacement = name.empty() ? "******" : "%" + name + "%";
  for (const auto& pattern : patterns) {
    if (pattern.size() >= 2) list.push_back({replacement, pattern});
  }
}

// Builds the rules into `list` (the caller holds the mutex).
void BuildInto(std::vector<PersonalDataRule>& list) {
  list.clear();
  AppendRules(list, "TEMP", GetPathVariants(fs::temp_directory_path().string()));
  // The profile folder of this platform is the home folder, the desktop
  // user's also when the process runs elevated for that user.
  const auto user = Win::GetDesktopUser();
  AppendRules(list, "HOME", GetPathVariants(user ? user->home.string() : ""));
  AppendRules(list, "USERNAME", GetUsernameVariants());
}

}  // namespace

std::string MaskPersonalData(const std::string& text, bool exact, const std::string&) {
  Rules& rules = SharedRules();
  std::lock_guard lock(rules.mutex);
  if (rules.list.empty()) BuildInto(rules.list);
  std::string masked = text;
  for (const auto& rule : rules.list) Apply(rule, masked, exact);
  return masked;
}

void BuildPersonalDataRules() {
  Rules& rules = SharedRules();
  std::lock_guard lock(rules.mutex);
  BuildInto(rules.list);
}

void AddPersonalDataRules(const std::string& ruleName, const std::vector<std::string>& patterns) {
  Rules& rules = SharedRules();
  std::lock_guard lock(rules.mutex);
  AppendRules(rules.list, ruleName, patterns);
}

void AddPersonalDataRule(const std::string& ruleName, const std::string& pattern) {
  AddPersonalDataRules(ruleName, {pattern});
}

std::vector<std::string> GetPathVariants(const std::string& path) {
  auto replaced = [](std::string text, char from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, 1, to);
    }
    return text;
  };
  const std::string backslashes = replaced(path, '/', "\\");
  const std::string slashes = replaced(backslashes, '\\', "/");
  return {path, backslashes, slashes, replaced(slashes, '/', "\\\\")};
}

std::vector<std::string> GetUsernameVariants() {
  const std::string name = GetUsername({});
  std::vector<std::string> variants{name};
  if (name.size() > 6) {
    for (char digit = '1'; digit <= '9'; ++digit) variants.push_back(name.substr(0, 6) + "~" + digit);
  }
  return variants;
}

// The desktop user's name: an elevated run acts for that user, as it would
// keep its own account when elevated on the desktop it stands in for.
std::string GetUsername(const std::string& context) {
  if (auto user = Win::GetDesktopUser()) return user->name;
  WriteJoinedLog(kLogError, MakeLogTag("Norvane::KWZUtils::PrivacyUtils::GetUsername"), context,
                 "GetUserName failed. error code:", Win::ErrorFromErrno(ENOENT));
  return {};
}

const fs::path& GetConfigurationJsonRelativePath() {
  static const fs::path relative = fs::path("SetupRes") / "configuration.json";
  return relative;
}

fs::path GetConfigurationJsonPath(const fs::path& baseFolder, const std::string&) {
  return GetAbsolutePath(baseFolder) / GetConfigurationJsonRelativePath();
}

fs::path GetAbsolutePath(const fs::path& path) {
  if (path.has_root_directory()) return path;
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return {};
  if (FileSystemUtil::IsFileExists(absolute, {})) {
    absolute = fs::canonical(absolute, error);
    if (error) return {};
  }
  return absolute;
}

bool IsUrl(const std::string& text) {
  if (text.size() <= 8) return false;
  std::string head = text.substr(0, 9);
  for (char& c : head) c = LowerAscii(c);
  // The first nine characters must read "https?://.+" whole: after the scheme
  // at least one character, and no line break.
  std::string_view rest = head;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  return !rest.empty() && rest.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace Norvane::KWZUtils::PrivacyUtils
