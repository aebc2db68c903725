// The installer engine's argument list of one run: the user's own arguments,
// forwarded first and unchanged (apart from "--props" joining its values and
// "--tmpdir"/"-t" being held back), then the options the bootstrapper adds
// for those the user did not give.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum KwzOption : std::int32_t {
  KWZ_OPTION_MANIFEST = 0,
  KWZ_OPTION_MANIFEST_XSD = 1,
  KWZ_OPTION_INSTALL_SOURCE = 2,
  KWZ_OPTION_INSTALL_MODE = 3,
  KWZ_OPTION_HIDE_EULA = 4,
  KWZ_OPTION_URL_ROOT = 5,
  KWZ_OPTION_SESSION_ID = 9,
  KWZ_OPTION_INSTALLATION_ID = 10,
  KWZ_OPTION_NOUPDATE = 13,
  KWZ_OPTION_OFFLINE_MODE = 14,
  KWZ_OPTION_TRIGGER_POINT = 15,
  KWZ_OPTION_TMP_DIR = 16,
  KWZ_OPTION_INSTALLER_VERSION = 17,
  KWZ_OPTION_ANALYTICS_ID = 18,
  KWZ_OPTION_DOWNLOAD_ID = 19,
  KWZ_OPTION_PORTAL_SESSION_ID = 20,
  KWZ_OPTION_INSTALL_TYPE = 21,
  KWZ_OPTION_EXTENSION_MANIFEST = 22,
  KWZ_OPTION_EXTENSION_MANIFEST_XSD = 23,
  KWZ_OPTION_PRODUCT_DISPLAY_NAME = 24,
  KWZ_OPTION_PRODUCT_UPDATE_UPI2 = 25,
  KWZ_OPTION_TARN_META_JSON = 26,
  KWZ_OPTION_RUN_AS_ADMIN = 27,
};

class KwzArguments {
 public:
  static constexpr std::size_t kOptionCount = 28;
  // A value of one blank marks an option written without a value.
  static constexpr const wchar_t* kFlagValue = L" ";

  KwzArguments();

  // The bootstrapper's own arguments, without the program path.
  void Parse(const std::vector<std::wstring>& arguments);
  // Each forwarded argument followed by one blank.
  std::wstring GetArgumentText() const;
  // Appends the option unless the user gave it or the value is empty.
  void SetOption(KwzOption option, const std::wstring& value);
  void SetOption(KwzOption option, const std::string& utf8Value);
  std::wstring GetKeptValue(const std::wstring& name) const;

  const std::vector<std::wstring>& arguments() const { return arguments_; }
  bool given(KwzOption option) const { return given_[option]; }

 private:
  std::vector<std::wstring> arguments_;
  std::array<bool, kOptionCount> given_{};
  std::map<std::int32_t, std::wstring> names_;
  std::map<std::wstring, std::wstring> kept_;
};
