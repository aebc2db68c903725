#include "core/kwz_arguments.h"

#include <algorithm>
#include <string_view>

#include "core/constant_table.h"
#include "utils/string_utils.h"

namespace {

constexpr Norvane::ConstantTable<std::int32_t, std::wstring_view, 23> kOptionNames{{{
    {KWZ_OPTION_MANIFEST, L"--manifest"},
    {KWZ_OPTION_MANIFEST_XSD, L"--manifest_xsd"},
    {KWZ_OPTION_INSTALL_SOURCE, L"--install_source"},
    {KWZ_OPTION_INSTALL_MODE, L"--install_mode"},
    {KWZ_OPTION_HIDE_EULA, L"--hide_eula"},
    {KWZ_OPTION_URL_ROOT, L"--url_root"},
    {KWZ_OPTION_SESSION_ID, L"--session_id"},
    {KWZ_OPTION_INSTALLATION_ID, L"--installation_id"},
    {KWZ_OPTION_NOUPDATE, L"--noupdate"},
    {KWZ_OPTION_OFFLINE_MODE, L"--offline_mode"},
    {KWZ_OPTION_TRIGGER_POINT, L"--trigger_point"},
    {KWZ_OPTION_TMP_DIR, L"--tmp_dir"},
    {KWZ_OPTION_INSTALLER_VERSION, L"--installer_version"},
    {KWZ_OPTION_ANALYTICS_ID, L"--analytics_id"},
    {KWZ_OPTION_DOWNLOAD_ID, L"--download_id"},
    {KWZ_OPTION_PORTAL_SESSION_ID, L"--portal_session_id"},
    {KWZ_OPTION_INSTALL_TYPE, L"--install_type"},
    {KWZ_OPTION_EXTENSION_MANIFEST, L"--extension_manifest"},
    {KWZ_OPTION_EXTENSION_MANIFEST_XSD, L"--extension_manifest_xsd"},
    {KWZ_OPTION_PRODUCT_DISPLAY_NAME, L"--product_display_name"},
    {KWZ_OPTION_PRODUCT_UPDATE_UPI2, L"--product_update_upi2"},
    {KWZ_OPTION_TARN_META_JSON, L"--tarn_meta_json"},
    {KWZ_OPTION_RUN_AS_ADMIN, L"--run_as_admin"},
}}};

// The options a user's argument marks as given, in any letter case.
struct Mark {
  std::wstring_view name;
  KwzOption option;
};
constexpr Mark kMarks[] = {
    {L"--manifest", KWZ_OPTION_MANIFEST},
    {L"-m", KWZ_OPTION_MANIFEST},
    {L"--manifest_xsd", KWZ_OPTION_MANIFEST_XSD},
    {L"-x", KWZ_OPTION_MANIFEST_XSD},
    {L"--install_source", KWZ_OPTION_INSTALL_SOURCE},
    {L"-s", KWZ_OPTION_INSTALL_SOURCE},
    {L"--install_mode", KWZ_OPTION_INSTALL_MODE},
    {L"-i", KWZ_OPTION_INSTALL_MODE},
    {L"--url_root", KWZ_OPTION_URL_ROOT},
    {L"-u", KWZ_OPTION_URL_ROOT},
    {L"--hide_eula", KWZ_OPTION_HIDE_EULA},
    {L"--session_id", KWZ_OPTION_SESSION_ID},
    {L"--noupdate", KWZ_OPTION_NOUPDATE},
};

constexpr std::wstring_view kProps = L"--props";
constexpr std::wstring_view kKeptTmpDir = L"--tmpdir";

// Option names are ASCII, so only ASCII letters fold; other characters must
// match exactly.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  return std::ranges::equal(a, b, [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

}  // namespace

KwzArguments::KwzArguments() {
  for (const auto& [option, name] : kOptionNames) names_.emplace(option, name);
}

void KwzArguments::Parse(const std::vector<std::wstring>& arguments) {
  std::vector<std::wstring> forwarded;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::wstring& argument = arguments[at];
    for (const Mark& mark : kMarks) {
      if (EqualsIgnoringCase(argument, mark.name)) given_[mark.option] = true;
    }
    if (EqualsIgnoringCase(argument, kProps)) {
      std::wstring value;
      while (at + 1 < arguments.size() && arguments[at + 1].find(L'-') == std::wstring::npos) {
        value += L' ';
        value += arguments[++at];
      }
      forwarded.push_back(argument);
      forwarded.push_back(std::move(value));
    } else if (argument == L"-t" || argument == kKeptTmpDir) {
      // With no value after it there is nothing to keep, and the option is
      // not forwarded either.
      if (at + 1 < arguments.size()) kept_[std::wstring(kKeptTmpDir)] = arguments[++at];
    } else {
      forwarded.push_back(argument);
    }
  }
  arguments_ = std::move(forwarded);
}

std::wstring KwzArguments::GetArgumentText() const {
  std::wstring text;
  for (const std::wstring& argument : arguments_) {
    text += argument;
    text += L' ';
  }
  return text;
}

void KwzArguments::SetOption(KwzOption option, const std::wstring& value) {
  const auto name = names_.find(option);
  if (name == names_.end() || given_[option] || value.empty()) return;
  arguments_.push_back(name->second);
  if (value != kFlagValue) arguments_.push_back(value);
}

void KwzArguments::SetOption(KwzOption option, const std::string& utf8Value) {
  SetOption(option, Norvane::KWZUtils::StringUtils::StringToWString(utf8Value, ""));
}

std::wstring KwzArguments::GetKeptValue(const std::wstring& name) const {
  const auto kept = kept_.find(name);
  return kept != kept_.end() ? kept->second : std::wstring();
}
