// The engine's argument list: what the user's arguments become, which options
// they mark as given, and what the bootstrapper may add after them.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kwz_arguments.h"

namespace {

using Arguments = std::vector<std::wstring>;

std::set<KwzOption> GivenOptions(const KwzArguments& arguments) {
  std::set<KwzOption> given;
  for (std::int32_t option = 0; option < static_cast<std::int32_t>(KwzArguments::kOptionCount); ++option) {
    if (arguments.given(static_cast<KwzOption>(option))) given.insert(static_cast<KwzOption>(option));
  }
  return given;
}

TEST(KwzArgumentsParse, ForwardsMarksAndKeepsAsTheUserWroteThem) {
  const struct {
    const char* name;
    Arguments user;
    Arguments forwarded;
    std::set<KwzOption> given;
    std::wstring tmpdir;
  } cases[] = {
      {"nothing", {}, {}, {}, L""},
      {"short option in capitals marks and is forwarded as typed", {L"-M", L"m.xml"}, {L"-M", L"m.xml"},
       {KWZ_OPTION_MANIFEST}, L""},
      {"long option in mixed case", {L"--MaNiFeSt", L"m.xml"}, {L"--MaNiFeSt", L"m.xml"}, {KWZ_OPTION_MANIFEST}, L""},
      {"value option as the last argument still marks", {L"--manifest"}, {L"--manifest"}, {KWZ_OPTION_MANIFEST},
       L""},
      {"every marking name",
       {L"-x", L"-S", L"--INSTALL_MODE", L"-u", L"--hide_eula", L"--Session_Id", L"--noupdate"},
       {L"-x", L"-S", L"--INSTALL_MODE", L"-u", L"--hide_eula", L"--Session_Id", L"--noupdate"},
       {KWZ_OPTION_MANIFEST_XSD, KWZ_OPTION_INSTALL_SOURCE, KWZ_OPTION_INSTALL_MODE, KWZ_OPTION_URL_ROOT,
        KWZ_OPTION_HIDE_EULA, KWZ_OPTION_SESSION_ID, KWZ_OPTION_NOUPDATE},
       L""},
      {"a marked option's value is looked at in its own turn", {L"-m", L"--noupdate"}, {L"-m", L"--noupdate"},
       {KWZ_OPTION_MANIFEST, KWZ_OPTION_NOUPDATE}, L""},
      {"names that only resemble options mark nothing", {L"--manifest=x", L"-mx", L"--hide-eula", L"-h"},
       {L"--manifest=x", L"-mx", L"--hide-eula", L"-h"}, {}, L""},
      {"props joins the values up to one holding a dash",
       {L"--props", L"a=1", L"b=2", L"x-y", L"last"}, {L"--props", L" a=1 b=2", L"x-y", L"last"}, {}, L""},
      {"props followed by a dash gives an empty value", {L"--props", L"-q"}, {L"--props", L"", L"-q"}, {}, L""},
      {"props as the last argument", {L"--props"}, {L"--props", L""}, {}, L""},
      {"props in capitals is forwarded as typed", {L"--PROPS", L"v"}, {L"--PROPS", L" v"}, {}, L""},
      {"props values keep their blanks", {L"--props", L"a b"}, {L"--props", L" a b"}, {}, L""},
      {"-t keeps its folder and forwards neither", {L"-t", L"/tmp/x", L"--silent"}, {L"--silent"}, {}, L"/tmp/x"},
      {"a later tmpdir replaces an earlier one", {L"--tmpdir", L"a", L"-t", L"b"}, {}, {}, L"b"},
      {"the value after -t is not looked at", {L"-t", L"--noupdate"}, {}, {}, L"--noupdate"},
      {"-t in capitals is an ordinary argument", {L"-T", L"dir", L"--TMPDIR", L"d2"},
       {L"-T", L"dir", L"--TMPDIR", L"d2"}, {}, L""},
      {"-t as the last argument is neither forwarded nor kept", {L"--silent", L"-t"}, {L"--silent"}, {}, L""},
      {"--tmpdir as the last argument likewise", {L"--tmpdir"}, {}, {}, L""},
      {"the bootstrapper's own switches are forwarded", {L"--silent", L"-q", L"--noupdate"},
       {L"--silent", L"-q", L"--noupdate"}, {KWZ_OPTION_NOUPDATE}, L""},
  };
  for (const auto& row : cases) {
    KwzArguments arguments;
    arguments.Parse(row.user);
    EXPECT_EQ(arguments.arguments(), row.forwarded) << row.name;
    EXPECT_EQ(GivenOptions(arguments), row.given) << row.name;
    EXPECT_EQ(arguments.GetKeptValue(L"--tmpdir"), row.tmpdir) << row.name;
  }
}

TEST(KwzArgumentsText, IsEachForwardedArgumentFollowedByOneBlank) {
  const struct {
    Arguments user;
    std::wstring text;
  } cases[] = {
      {{}, L""},
      {{L"--noupdate"}, L"--noupdate "},
      {{L"--props", L"-q"}, L"--props  -q "},
      {{L"-m", L"C:\\media dir\\m.xml"}, L"-m C:\\media dir\\m.xml "},
  };
  for (const auto& row : cases) {
    KwzArguments arguments;
    arguments.Parse(row.user);
    EXPECT_EQ(arguments.GetArgumentText(), row.text);
  }
}

TEST(KwzArgumentsSetOption, AppendsOptionsTheUserDidNotGiveAfterTheUsersArguments) {
  KwzArguments arguments;
  arguments.Parse({L"--SESSION_ID", L"s1", L"-t", L"/tmp/x"});
  arguments.SetOption(KWZ_OPTION_INSTALL_MODE, L"web install");
  arguments.SetOption(KWZ_OPTION_HIDE_EULA, KwzArguments::kFlagValue);
  arguments.SetOption(KWZ_OPTION_URL_ROOT, L"");
  arguments.SetOption(KWZ_OPTION_SESSION_ID, L"s2");
  arguments.SetOption(KWZ_OPTION_SESSION_ID, KwzArguments::kFlagValue);
  arguments.SetOption(KWZ_OPTION_INSTALLER_VERSION, std::string("2.12.0.3"));
  arguments.SetOption(KWZ_OPTION_PRODUCT_DISPLAY_NAME, std::string("Caf\xC3\xA9"));
  arguments.SetOption(KWZ_OPTION_ANALYTICS_ID, std::string("bad \xFF text"));
  const Arguments expected{L"--SESSION_ID", L"s1",       L"--install_mode",         L"web install",
                           L"--hide_eula",   L"--installer_version", L"2.12.0.3",
                           L"--product_display_name", L"Caf\u00E9"};
  EXPECT_EQ(arguments.arguments(), expected);
}

// The names are the installer engine's own options.
TEST(KwzArgumentsSetOption, WritesEachOptionUnderTheEnginesName) {
  const struct {
    KwzOption option;
    const wchar_t* name;
  } cases[] = {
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
  };
  for (const auto& row : cases) {
    KwzArguments arguments;
    arguments.SetOption(row.option, L"v");
    EXPECT_EQ(arguments.arguments(), (Arguments{row.name, L"v"})) << row.name;
  }
}

TEST(KwzArgumentsSetOption, IgnoresAnIndexWithoutAnOptionName) {
  KwzArguments arguments;
  for (std::int32_t unnamed : {6, 7, 8, 11, 12, 28, -1}) arguments.SetOption(static_cast<KwzOption>(unnamed), L"v");
  EXPECT_TRUE(arguments.arguments().empty());
}

TEST(KwzArgumentsKeptValues, AnswerTheEmptyTextForNamesNeverKept) {
  KwzArguments arguments;
  arguments.Parse({L"--tmpdir", L"/work"});
  EXPECT_EQ(arguments.GetKeptValue(L"--tmpdir"), L"/work");
  EXPECT_EQ(arguments.GetKeptValue(L"-t"), L"");
  EXPECT_EQ(arguments.GetKeptValue(L"--tmp_dir"), L"");
}

}  // namespace
