/*
 * Checks TextHolder, which loads numbered texts from a dictionary file and can lay the texts of
 * another language over them. Tables of small dictionaries cover what a line may hold and which
 * lines are refused, each written to a temporary folder and loaded from there. Language files lie
 * beside the dictionary, with the language name between its stem and .dic. A load has to come
 * first, since the language tests look for those files next to the loaded one.
 */
#include "estimating/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/temp_dir.h"

namespace {

using Norvane::Estimating::TextHolder;

struct TextCase {
  const char* name;
  const char* dictionary;
  int number;
  std::wstring expected;
};

// A line is a number, a tab and the text; only the first tab separates. A number that is not found
// gives # and the number, which is why the commented-out line yields #9: that is the fallback, not
// the comment's text.
const TextCase kTextCases[] = {
    {"a plain text", "100\tOpen job\n", 100, L"Open job"},
    {"escapes", "7\tLine one\\nLine two\\tTabbed \\\\ back\n", 7, L"Line one\nLine two\tTabbed \\ back"},
    {"UTF-8 text", "8\tK\xC3\xA4ytt\xC3\xA4j\xC3\xA4 \xE2\x82\xAC\n", 8, L"K\u00E4ytt\u00E4j\u00E4 \u20AC"},
    {"comments and blank lines are passed over", "# texts\n\n   \n#9\tnot a text\n9\tnine\n", 9, L"nine"},
    {"a commented number is missing", "#9\tnot a text\n", 9, L"#9"},
    {"a tab inside the text is kept", "10\ta\tb\n", 10, L"a\tb"},
    {"an empty text", "11\t\n", 11, L""},
    {"CR LF line ends", "12\ttwelve\r\n13\tthirteen\r\n", 13, L"thirteen"},
    {"no line end after the last line", "14\tlast", 14, L"last"},
    {"a number the dictionary lacks shows where", "1\tone\n", 32800, L"#32800"},
};

TEST(Dictionary, ReadsTextsByNumber) {
  testkit::TempDir dir;
  for (const TextCase& row : kTextCases) {
    // A new holder for each row keeps texts of earlier rows from answering.
    TextHolder texts;
    std::string error;
    ASSERT_TRUE(texts.load(dir.WriteFile("costra.dic", row.dictionary), error)) << row.name << ": " << error;
    EXPECT_EQ(texts.text(row.number), row.expected) << row.name;
  }
}

struct BadCase {
  const char* name;
  std::string dictionary;
  const char* error_part;
};

const BadCase kBadCases[] = {
    {"no tab", "1\tone\n2 two\n", "line 2: no tab"},
    {"no number", "\tnothing\n", "line 1: \"\" is not a text number"},
    {"a word for a number", "one\tone\n", "line 1: \"one\" is not a text number"},
    {"a negative number", "-5\tminus\n", "line 1: \"-5\" is not a text number"},
    {"a number past int", "99999999999\tbig\n", "line 1: \"99999999999\" is not a text number"},
    {"an unknown escape", "# c\n3\tbad \\q escape\n", "line 2: a backslash"},
    {"a backslash at the end", "3\tends \\\n", "line 1: a backslash"},
    {"bytes that are not UTF-8", "4\t\xC3\x28\n", "line 1: the text is not UTF-8"},
    {"a number twice", "5\tfive\n5\tfive again\n", "line 2: text 5 is defined twice"},
};

TEST(Dictionary, AMalformedLineIsAnErrorNamingFileAndLineAndDropsEveryText) {
  testkit::TempDir dir;
  for (const BadCase& row : kBadCases) {
    const auto file = dir.WriteFile("costra.dic", row.dictionary);
    TextHolder texts;
    std::string error;
    // Loads a good text 1 first, so that has(1) below shows the failed load dropped it. The rows
    // whose bad file itself begins with a text 1 show that nothing read before the error is kept
    // either.
    ASSERT_TRUE(texts.load(dir.WriteFile("good.dic", "1\tone\n"), error));
    EXPECT_FALSE(texts.load(file, error)) << row.name;
    EXPECT_NE(error.find(file.string()), std::string::npos) << row.name << ": " << error;
    EXPECT_NE(error.find(row.error_part), std::string::npos) << row.name << ": " << error;
    EXPECT_FALSE(texts.has(1)) << row.name;
  }
}

TEST(Dictionary, AMissingOrOversizedFileIsAnError) {
  testkit::TempDir dir;
  TextHolder texts;
  std::string error;
  EXPECT_FALSE(texts.load(dir.path() / "costra.dic", error));
  EXPECT_NE(error.find("costra.dic"), std::string::npos) << error;

  // Each line has 1025 bytes, so the loop stops after 4093 lines at 4195325 bytes, just over 4 MiB
  // (4194304). All lines use number 1, yet the error expected is about size and not about a text
  // defined twice.
  const std::string line = "1\t" + std::string(1022, 'x') + "\n";
  std::string big;
  while (big.size() <= 4 * 1024 * 1024) big += line;
  EXPECT_FALSE(texts.load(dir.WriteFile("big.dic", big), error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;

  EXPECT_FALSE(texts.load(dir.path(), error)) << "a folder is not a dictionary";
}

// One request for a language, made while German is set, and the state expected after it.
struct LanguageCase {
  const char* name;
  std::wstring language;
  bool accepted;
  std::wstring language_after;
  std::wstring text_1;  // translated in German only
  std::wstring text_2;  // translated nowhere
};

// A well-formed name is accepted even without a file: fr becomes the language while its texts come
// from the dictionary. A refused name leaves German in place, so those rows expect de and Datei.
const LanguageCase kLanguageCases[] = {
    {"a language with its own file", L"de", true, L"de", L"Datei", L"Close"},
    {"the dictionary's own language", L"en", true, L"en", L"File", L"Close"},
    {"an empty name is the dictionary's own language", L"", true, L"en", L"File", L"Close"},
    {"a language without a file falls back", L"fr", true, L"fr", L"File", L"Close"},
    {"a language with a region", L"pt-BR", true, L"pt-BR", L"File", L"Close"},
    {"a path is not a language", L"../de", false, L"de", L"Datei", L"Close"},
    {"a separator is not a language", L"de/x", false, L"de", L"Datei", L"Close"},
    {"a long word is not a language", L"deutsch", false, L"de", L"Datei", L"Close"},
};

TEST(Dictionary, TheViewLanguageTakesItsTextsFromItsOwnFileAndNeverFromAPath) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("costra.dic", "1\tFile\n2\tClose\n");
  dir.WriteFile("costra.de.dic", "1\tDatei\n");
  // A decoy: no row expects this text, so reading it under any name would fail the test.
  dir.WriteFile("de", "1\tfrom a file the name reaches by a path\n");
  TextHolder texts;
  std::string error;
  ASSERT_TRUE(texts.load(file, error)) << error;
  for (const LanguageCase& row : kLanguageCases) {
    // Each row starts from German, so a refusal shows it kept the language.
    ASSERT_TRUE(texts.setLanguage(L"de", error)) << error;
    // A refusal in the row before may have left its message here, and the check below takes an
    // empty string to mean accepted.
    error.clear();
    EXPECT_EQ(texts.setLanguage(row.language, error), row.accepted) << row.name;
    EXPECT_EQ(error.empty(), row.accepted) << row.name << ": " << error;
    EXPECT_EQ(texts.language(), row.language_after) << row.name;
    EXPECT_EQ(texts.text(1), row.text_1) << row.name;
    // German lacks text 2, so Close shows that the fallback works text by text and not only for a
    // whole missing file.
    EXPECT_EQ(texts.text(2), row.text_2) << row.name;
  }
}

TEST(Dictionary, ABrokenLanguageFileKeepsTheLanguageThereWasAndLoadingStartsInTheOwnLanguage) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("costra.dic", "1\tFile\n");
  dir.WriteFile("costra.de.dic", "1\tDatei\n");
  // Has a space where the tab belongs, so the file is found but cannot be loaded.
  dir.WriteFile("costra.fi.dic", "1 Tiedosto\n");
  TextHolder texts;
  std::string error;
  ASSERT_TRUE(texts.load(file, error)) << error;
  ASSERT_TRUE(texts.setLanguage(L"de", error)) << error;
  EXPECT_FALSE(texts.setLanguage(L"fi", error));
  EXPECT_NE(error.find("costra.fi.dic"), std::string::npos) << error;
  EXPECT_EQ(texts.language(), L"de");
  EXPECT_EQ(texts.text(1), L"Datei");

  // Loading the same file again also resets the language, so a caller that wants to keep German
  // has to set it again.
  ASSERT_TRUE(texts.load(file, error)) << error;
  EXPECT_EQ(texts.language(), L"en");
  EXPECT_EQ(texts.text(1), L"File");
}

}  // namespace


namespace {

TEST(Dictionary, OffersTheLanguagesWhoseFilesLieBesideIt) {
  testkit::TempDir dir;
  TextHolder texts;
  std::string error;
  // The language files are written only after this load, so the list cannot be one gathered while
  // loading.
  ASSERT_TRUE(texts.load(dir.WriteFile("costra.dic", "1\tone\n"), error)) << error;
  // Only de and pt-BR count. The others are the dictionary's own language, a one-letter name, a
  // wrong ending, another stem and an empty name.
  for (const char* name : {"costra.pt-BR.dic", "costra.de.dic", "costra.en.dic", "costra.x.dic",
                           "costra.de.dic.bak", "other.fr.dic", "costra..dic"})
    dir.WriteFile(name, "1\tx\n");
  EXPECT_EQ(texts.manyLanguages(), 2);
  // The order does not follow the writing order, in which pt-BR came first.
  EXPECT_EQ(texts.languageText(0), L"de");
  EXPECT_EQ(texts.languageText(1), L"pt-BR");
  // One past the last index gives an empty string, while -1 asks for the language now set, as the
  // change from en to de shows.
  EXPECT_EQ(texts.languageText(2), L"");
  EXPECT_EQ(texts.languageText(-1), L"en");
  ASSERT_TRUE(texts.setLanguage(L"de", error)) << error;
  EXPECT_EQ(texts.languageText(-1), L"de");
  EXPECT_EQ(texts.text(1), L"x");
}

}  // namespace
