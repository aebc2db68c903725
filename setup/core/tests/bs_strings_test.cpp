// The UI string table read from TARN/strings.xml beside the program, and the
// error dialog built from it. Both look beside the running program, so they
// run in a probe copied into a media folder of the test's own.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "probe_media.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

constexpr char kEnglish[] =
    R"(<String id="ErrorWhilePreparing">Something failed.</String>)"
    R"(<String id="ErrorNoConnection">No connection.</String>)"
    R"(<String id="PreparingForInstallation">Preparing...</String>)"
    R"(<String id="OkButton">Close</String>)"
    R"(<String id="UnableToInstallDialogHeader">Cannot install</String>)";

std::string Language(const std::string& id, const std::string& strings) {
  return "<Language id=\"" + id + "\">" + strings + "</Language>";
}
std::string StringsFile(const std::string& languages) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BootstrapStrings>" + languages + "</BootstrapStrings>";
}

std::string LoadLine(const std::string& level, const std::string& parts) {
  return level + "|[ BSStrings::loadStrings ]   " + parts;
}

// The lines that the table's own functions logged.
std::vector<std::string> StringsLines(const ProbeOutcome& outcome) {
  std::vector<std::string> lines;
  std::ranges::copy_if(outcome.logLines, std::back_inserter(lines),
                       [](const std::string& line) { return line.find("[ BSStrings::") != std::string::npos; });
  return lines;
}

class UiStrings : public ::testing::Test {
 protected:
  ProbeOutcome Load(const std::string& language, const std::vector<std::string>& keys) {
    testkit::ScopedEnv locale("LC_ALL", language);
    return media_.Run("strings.load", keys);
  }
  std::filesystem::path stringsPath() const { return media_.tarn() / "strings.xml"; }

  ProbeMedia media_;
};

TEST_F(UiStrings, LoadsTheUsersLanguageOrFallsBackToEnglish) {
  using Texts = std::map<std::string, std::string>;
  const std::vector<std::string> keys{"OkButton", "ErrorWhilePreparing", "Extra"};
  const struct {
    const char* name;
    std::string locale;
    std::string file;
    Texts texts;
    std::vector<std::string> lines;
  } cases[] = {
      {"the user's language",
       "de_DE.UTF-8",
       StringsFile(Language("en-US", kEnglish) + Language("de-DE", R"(<String id="OkButton">Schlie&#223;en</String>)")),
       {{"OkButton", "Schlie\xC3\x9F" "en"}, {"ErrorWhilePreparing", ""}, {"Extra", ""}},
       {LoadLine("INFO", "==> OS Language found is [ de-DE ]. "), LoadLine("INFO", "Loading de-DE strings. ")}},
      {"a missing language falls back to English",
       "de_DE.UTF-8",
       StringsFile(Language("en-US", kEnglish)),
       {{"OkButton", "Close"}, {"ErrorWhilePreparing", "Something failed."}, {"Extra", ""}},
       {LoadLine("INFO", "==> OS Language found is [ de-DE ]. "), LoadLine("INFO", "Loading de-DE strings. "),
        LoadLine("INFO", "Language not found in string.xml "), LoadLine("INFO", "Default to en-US strings. ")}},
      {"an English user without English texts gets an empty table",
       "en_US.UTF-8",
       StringsFile(Language("de-DE", kEnglish)),
       {{"OkButton", ""}, {"ErrorWhilePreparing", ""}, {"Extra", ""}},
       {LoadLine("INFO", "==> OS Language found is [ en-US ]. "), LoadLine("INFO", "Loading en-US strings. "),
        LoadLine("INFO", "Language not found in string.xml "), LoadLine("INFO", "Default to en-US strings. ")}},
      {"a language tag matches in its exact letter case only",
       "en_US.UTF-8",
       StringsFile(Language("en-us", kEnglish) + R"(<Language><String id="OkButton">No id</String></Language>)"),
       {{"OkButton", ""}, {"ErrorWhilePreparing", ""}, {"Extra", ""}},
       {LoadLine("INFO", "==> OS Language found is [ en-US ]. "), LoadLine("INFO", "Loading en-US strings. "),
        LoadLine("INFO", "Language not found in string.xml "), LoadLine("INFO", "Default to en-US strings. ")}},
      {"only the first of two elements for the language is read",
       "fr_CA.UTF-8",
       StringsFile(Language("fr-CA", R"(<String id="OkButton">Fermer</String>)") +
                   Language("fr-CA", R"(<String id="OkButton">Second</String><String id="Extra">x</String>)")),
       {{"OkButton", "Fermer"}, {"ErrorWhilePreparing", ""}, {"Extra", ""}},
       {LoadLine("INFO", "==> OS Language found is [ fr-CA ]. "), LoadLine("INFO", "Loading fr-CA strings. ")}},
      {"strings without text, with an element first, repeated, or among other elements",
       "en_US.UTF-8",
       StringsFile(Language("en-US", R"(<String id="OkButton"/><Note>skipped</Note>)"
                                     R"(<String id="ErrorWhilePreparing"><b>bold</b> text</String>)"
                                     R"(<String id="Extra">first</String><String id="Extra">second</String>)")),
       {{"OkButton", ""}, {"ErrorWhilePreparing", ""}, {"Extra", "second"}},
       {LoadLine("INFO", "==> OS Language found is [ en-US ]. "), LoadLine("INFO", "Loading en-US strings. ")}},
  };
  for (const auto& row : cases) {
    media_.Write("TARN/strings.xml", row.file);
    const ProbeOutcome outcome = Load(row.locale, keys);
    EXPECT_TRUE(outcome.result["loaded"].asBool()) << row.name;
    Texts texts;
    for (const std::string& key : keys) texts[key] = outcome.result["texts"][key].asString();
    EXPECT_EQ(texts, row.texts) << row.name;
    EXPECT_EQ(StringsLines(outcome), row.lines) << row.name;
    EXPECT_TRUE(outcome.errors.empty()) << row.name;
  }
}

TEST_F(UiStrings, AStringWithoutIdIsStoredUnderTheEmptyKey) {
  media_.Write("TARN/strings.xml", StringsFile(Language("en-US", "<String>anonymous</String>")));
  const ProbeOutcome outcome = Load("en_US.UTF-8", {""});
  EXPECT_EQ(outcome.result["texts"][""].asString(), "anonymous");
}

TEST_F(UiStrings, AFileThatCannotBeUsedIsRecordedAndLeavesTheTableEmpty) {
  const std::string path = stringsPath().string();
  const struct {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    std::string recorded;
    std::string line;
  } cases[] = {
      {"missing", std::nullopt, "string xml path does not exist",
       LoadLine("FATAL", "ERROR! Cannot find strings.xml, [ " + path + " ]. ")},
      {"not well-formed", "<BootstrapStrings><Language id=\"en-US\">", "failed to open string xml",
       LoadLine("INFO", "ERROR! Exception thrown when parsing strings.xml. e.what()=[ ERROR! Opening the file " + path +
                            " ]. ")},
      {"wrong root", "<Strings>" + Language("en-US", kEnglish) + "</Strings>", "string xml bad element: Strings",
       LoadLine("INFO", "ERROR! Exception thrown when parsing strings.xml. e.what()=[ ERROR! Bad strings.xml root "
                        "element. Expected: BootstrapStrings. Found: Strings ]. ")},
      {"no root at all", "<?xml version=\"1.0\"?><!-- only a comment -->", "string xml bad element: ",
       LoadLine("INFO", "ERROR! Exception thrown when parsing strings.xml. e.what()=[ ERROR! Bad strings.xml root "
                        "element. Expected: BootstrapStrings. Found:  ]. ")},
  };
  for (const auto& row : cases) {
    std::filesystem::remove(stringsPath());
    if (row.file) media_.Write("TARN/strings.xml", *row.file);
    const ProbeOutcome outcome = Load("en_US.UTF-8", {"OkButton"});
    EXPECT_FALSE(outcome.result["loaded"].asBool()) << row.name;
    EXPECT_EQ(outcome.result["texts"]["OkButton"].asString(), "") << row.name;
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_103"}) << row.name;
    EXPECT_EQ(outcome.errorTexts, row.recorded) << row.name;
    const std::vector<std::string> lines = StringsLines(outcome);
    ASSERT_FALSE(lines.empty()) << row.name;
    EXPECT_EQ(lines.back(), row.line) << row.name;
  }
}

TEST_F(UiStrings, ALanguageThatCannotBeResolvedIsLoggedAndFailsTheLoading) {
  media_.Write("TARN/strings.xml", StringsFile(Language("en-US", kEnglish)));
  // The locale library raises for a character set it does not know.
  const ProbeOutcome outcome = Load("de_DE.NO-SUCH-CHARSET", {"OkButton"});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_FALSE(outcome.result["loaded"].asBool());
  EXPECT_EQ(outcome.result["texts"]["OkButton"].asString(), "");
  EXPECT_TRUE(outcome.errors.empty()) << outcome.errorTexts;
  const std::vector<std::string> lines = StringsLines(outcome);
  ASSERT_EQ(lines.size(), 1u);
  const std::string start = LoadLine("INFO", "ERROR! Exception thrown when resolving strings file. e.what()=[ ");
  EXPECT_TRUE(lines[0].starts_with(start)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" ]. ")) << lines[0];
  EXPECT_GT(lines[0].size(), start.size() + 4) << "the exception's message is logged";
}

TEST_F(UiStrings, LookingUpMissingKeysAddsNoneOfThem) {
  media_.Write("TARN/strings.xml",
               StringsFile(Language("en-US", R"(<String id="ErrorWhilePreparing">x</String>)"
                                             R"(<String id="PreparingForInstallation">y</String>)"
                                             R"(<String id="OkButton">z</String>)")));
  testkit::ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  const ProbeOutcome outcome = media_.Run("strings.validate", {"ErrorNoConnection", "Unknown"});
  EXPECT_TRUE(outcome.result["loaded"].asBool());
  EXPECT_FALSE(outcome.result["valid"].asBool());
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_100"});
  EXPECT_EQ(outcome.errorTexts, "failed to load UI strings");
  EXPECT_EQ(StringsLines(outcome).back(), "ERROR|[ BSStrings::validate ]   BS_ERROR_100! Failed to load UI strings. ");
}

TEST_F(UiStrings, ATableWithTheNeededKeysIsValid) {
  media_.Write("TARN/strings.xml", StringsFile(Language("en-US", kEnglish)));
  testkit::ScopedEnv locale("LC_ALL", "en_US.UTF-8");
  const ProbeOutcome outcome = media_.Run("strings.validate");
  EXPECT_TRUE(outcome.result["valid"].asBool());
  EXPECT_TRUE(outcome.errors.empty());
}

TEST(OsLanguage, IsTheUsersLanguageAndCountry) {
  ProbeMedia media;
  const std::pair<const char*, const char*> cases[] = {
      {"de_DE.UTF-8", "de-DE"}, {"pt_BR", "pt-BR"}, {"en_GB.ISO-8859-1", "en-GB"}};
  for (const auto& [locale, tag] : cases) {
    testkit::ScopedEnv all("LC_ALL", locale);
    EXPECT_EQ(media.Run("strings.language").result.asString(), tag) << locale;
  }
}

// --- The error dialog -------------------------------------------------------------

Json::Value Buttons(const char* only) {
  Json::Value buttons(Json::arrayValue);
  buttons.append(only);
  return buttons;
}

class ErrorDialog : public UiStrings {
 protected:
  // The dialogs the probe recorded, one JSON object each.
  std::vector<Json::Value> Show(const std::string& mode, const std::string& kind, const std::string& text) {
    std::filesystem::remove(record_);
    testkit::ScopedEnv record("NORVANE_DIALOG_RECORD", record_.string());
    testkit::ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    media_.Run("strings.dialog", {mode, kind, text});
    std::vector<Json::Value> dialogs;
    std::istringstream lines(testkit::ReadFile(record_));
    for (std::string line; std::getline(lines, line);) {
      Json::Value dialog;
      std::istringstream text_line(line);
      EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text_line, &dialog, nullptr)) << line;
      dialogs.push_back(dialog);
    }
    return dialogs;
  }

  testkit::TempDir records_;
  std::filesystem::path record_ = records_.path() / "dialogs.jsonl";
};

TEST_F(ErrorDialog, ShowsTheTablesHeaderAndButtonWithTheContent) {
  media_.Write("TARN/strings.xml", StringsFile(Language("en-US", kEnglish)));
  const struct {
    const char* kind;
    const char* text;
    const char* content;
  } cases[] = {
      {"content", "Disk full.", "Disk full."},
      {"key", "ErrorNoConnection", "No connection."},
      {"key", "NoSuchKey", ""},
  };
  for (const auto& row : cases) {
    const std::vector<Json::Value> dialogs = Show("shown", row.kind, row.text);
    ASSERT_EQ(dialogs.size(), 1u) << row.text;
    EXPECT_EQ(dialogs[0]["title"].asString(), "Norvane Install");
    EXPECT_EQ(dialogs[0]["header"].asString(), "Cannot install");
    EXPECT_EQ(dialogs[0]["content"].asString(), row.content);
    EXPECT_EQ(dialogs[0]["buttons"], Buttons("Close"));
    EXPECT_EQ(dialogs[0]["type"].asString(), "");
  }
}

TEST_F(ErrorDialog, FallsBackToBuiltInHeaderAndButtonTexts) {
  const std::string emptyHeaderAndButton =
      R"(<String id="UnableToInstallDialogHeader"/><String id="OkButton"></String><String id="Msg">M</String>)";
  for (const std::string& file : {StringsFile(Language("en-US", emptyHeaderAndButton)),
                                  StringsFile(Language("en-US", R"(<String id="Msg">M</String>)"))}) {
    media_.Write("TARN/strings.xml", file);
    const std::vector<Json::Value> dialogs = Show("shown", "key", "Msg");
    ASSERT_EQ(dialogs.size(), 1u) << file;
    EXPECT_EQ(dialogs[0]["header"].asString(), "Unable to install") << file;
    EXPECT_EQ(dialogs[0]["buttons"], Buttons("OK")) << file;
    EXPECT_EQ(dialogs[0]["content"].asString(), "M") << file;
  }
}

TEST_F(ErrorDialog, ShowsNothingForASilentOrCancelledRun) {
  media_.Write("TARN/strings.xml", StringsFile(Language("en-US", kEnglish)));
  EXPECT_TRUE(Show("suppressed", "content", "Disk full.").empty());
  EXPECT_TRUE(Show("suppressed", "key", "ErrorWhilePreparing").empty());
  // The same probe run records a dialog when it is not suppressed, so the
  // empty record above is the suppression's doing.
  EXPECT_EQ(Show("shown", "content", "Disk full.").size(), 1u);
}

}  // namespace
