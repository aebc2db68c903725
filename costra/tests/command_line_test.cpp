/*
 * Checks both directions of the command line grammar: parseCommandLine turns one text into a
 * CommandLine, and joinCommandLine builds such a text from separate arguments. The tests are
 * tables of rows. The first pins down how text is read, the second sends arguments through the
 * join and back through the parser, and the third fixes the exact text the join produces. The
 * parser takes the options in a fixed order, and whatever follows the last one it recognises is
 * the file to open, so the join has to quote anything that would be read differently.
 */
#include "costra/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace costra {
namespace {

// Compares field by field with EXPECT, so one run shows all the fields in which a row differs.
void expectSameCommandLine(const CommandLine& actual, const CommandLine& expected) {
  EXPECT_EQ(actual.batchMode, expected.batchMode);
  EXPECT_EQ(actual.batchPath, expected.batchPath);
  EXPECT_EQ(actual.errorReportTest, expected.errorReportTest);
  EXPECT_EQ(actual.analyticsTest, expected.analyticsTest);
  EXPECT_EQ(actual.configFile, expected.configFile);
  EXPECT_EQ(actual.fileToOpen, expected.fileToOpen);
}

// Fields not named here keep their defaults, so a row built this way also requires that the other
// options stay unset.
CommandLine batch(std::wstring path, std::wstring file = L"") {
  return {.batchMode = true, .batchPath = std::move(path), .fileToOpen = std::move(file)};
}

CommandLine fileOnly(std::wstring file) { return {.fileToOpen = std::move(file)}; }

TEST(CommandLineParsing, ReadsTheOptionsInTheirFixedOrderAndThenTheFileToOpen) {
  // Options are matched by their leading characters and are not looked for again once passed.
  // "/processjob.zqj" therefore reads as /process and the file job.zqj, while in "/qmptest
  // /qfrtest job.zqj" the place of /qfrtest has gone by and "/qfrtest job.zqj" becomes the file.
  // Blanks around = are skipped, so "/process= /qfrtest" takes /qfrtest as its path.
  const struct {
    const char* name;
    std::wstring text;
    CommandLine expected;
  } cases[] = {
      {"empty text", L"", {}},
      {"only blanks", L"  \t ", {}},
      {"a file", L"job.zqj", fileOnly(L"job.zqj")},
      {"blanks and tabs at both ends", L" \t job.zqj \t ", fileOnly(L"job.zqj")},
      {"unquoted file keeps everything that remains", L"C:\\My Jobs\\a b.zqj  extra",
       fileOnly(L"C:\\My Jobs\\a b.zqj  extra")},
      {"quoted file with blanks is taken whole", L"\"C:\\My Jobs\\a b.zqj\" extra", fileOnly(L"C:\\My Jobs\\a b.zqj")},
      {"unclosed quote runs to the end", L"\"C:\\My Jobs\\a b.zqj", fileOnly(L"C:\\My Jobs\\a b.zqj")},
      {"/process alone: batch mode, no path", L"/process", batch(L"")},
      {"/process without = keeps the path empty", L"/process job.zqj", batch(L"", L"job.zqj")},
      {"/process=path", L"/process=C:\\Batch\\pack.zqp", batch(L"C:\\Batch\\pack.zqp")},
      {"blanks around =", L"/process  =  C:\\Batch\\pack.zqp job.zqj", batch(L"C:\\Batch\\pack.zqp", L"job.zqj")},
      {"quoted path with blanks", L"/process=\"C:\\My Batch\\pack.zqp\" job.zqj",
       batch(L"C:\\My Batch\\pack.zqp", L"job.zqj")},
      {"/process= with nothing after it", L"/process=", batch(L"")},
      {"the value is the next word even when it looks like an option", L"/process= /qfrtest", batch(L"/qfrtest")},
      {"option word matched by its leading characters", L"/processjob.zqj", batch(L"", L"job.zqj")},
      {"option words ignore letter case",
       L"/PROCESS=P.zqp /QfrTest /qMPtest /Config=Z.INI",
       {.batchMode = true,
        .batchPath = L"P.zqp",
        .errorReportTest = true,
        .analyticsTest = true,
        .configFile = L"Z.INI"}},
      {"/qfrtest", L"/qfrtest job.zqj", {.errorReportTest = true, .fileToOpen = L"job.zqj"}},
      {"/qfrtest then /qmptest: both", L"/qfrtest /qmptest", {.errorReportTest = true, .analyticsTest = true}},
      {"/qmptest before /qfrtest: only /qmptest",
       L"/qmptest /qfrtest job.zqj",
       {.analyticsTest = true, .fileToOpen = L"/qfrtest job.zqj"}},
      {"/config=file then /process: /process is the file to open",
       L"/config=C:\\ZQW.INI /process",
       {.configFile = L"C:\\ZQW.INI", .fileToOpen = L"/process"}},
      {"/config without = leaves the file to open", L"/config C:\\ZQW.INI", fileOnly(L"C:\\ZQW.INI")},
      {"/config= with nothing after it", L"/config=", {}},
      {"every option in order, tabs between",
       L"/process=a.zqp\t/qfrtest\t/qmptest\t/config=\"C:\\Cfg Dir\\ZQW.INI\"\t\"C:\\Jobs\\A B.zqj\" rest",
       {.batchMode = true,
        .batchPath = L"a.zqp",
        .errorReportTest = true,
        .analyticsTest = true,
        .configFile = L"C:\\Cfg Dir\\ZQW.INI",
        .fileToOpen = L"C:\\Jobs\\A B.zqj"}},
  };
  for (const auto& c : cases) {
    // The comparisons fail inside the helper, whose line is the same for the whole table; the
    // trace adds the row's name.
    SCOPED_TRACE(c.name);
    expectSameCommandLine(parseCommandLine(c.text), c.expected);
  }
}

TEST(CommandLineJoining, ArgumentsWithBlanksComeBackThroughTheGrammarUnchanged) {
  // The rows are arguments that would change their meaning if merely strung together.
  // "/processing/a.zqj" would read as /process and a file "ing/a.zqj", and "=a.zqj" after /process
  // would become its path. An empty argument leaves no trace: it comes back as no file.
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    CommandLine expected;
  } cases[] = {
      {"no arguments", {}, {}},
      {"an empty argument", {L""}, {}},
      {"file with blanks", {L"/home/me/My Jobs/a b.zqj"}, fileOnly(L"/home/me/My Jobs/a b.zqj")},
      {"file with blanks at its ends", {L" /tmp/a.zqj\t"}, fileOnly(L" /tmp/a.zqj\t")},
      {"file beginning like an option", {L"/processing/a.zqj"}, fileOnly(L"/processing/a.zqj")},
      {"file beginning with =", {L"/process", L"=a.zqj"}, batch(L"", L"=a.zqj")},
      {"batch path with blanks", {L"/process=/srv/batch jobs/pack.zqp"}, batch(L"/srv/batch jobs/pack.zqp")},
      {"empty batch path before a file", {L"/process=", L"job.zqj"}, batch(L"", L"job.zqj")},
      {"settings file with blanks, file with blanks",
       {L"/config=/a b/ZQW.INI", L"/home/me/My Jobs/x.zqj"},
       {.configFile = L"/a b/ZQW.INI", .fileToOpen = L"/home/me/My Jobs/x.zqj"}},
      {"empty settings file before a file", {L"/config=", L"x.zqj"}, fileOnly(L"x.zqj")},
      {"option in other letter case", {L"/Config=/x y/ZQW.INI"}, {.configFile = L"/x y/ZQW.INI"}},
      {"flag option with text after it is a file", {L"/qfrtest=1"}, fileOnly(L"/qfrtest=1")},
      {"double quote inside a value that needs no quotes",
       {L"/config=/a\"b/ZQW.INI"},
       {.configFile = L"/a\"b/ZQW.INI"}},
      {"every option, wide characters in paths",
       {L"/process=/d/\u00c4rger b.zqp", L"/qfrtest", L"/qmptest", L"/config=/etc/c d/ZQW.INI",
        L"/d/\u00fcber uns.zqj"},
       {.batchMode = true,
        .batchPath = L"/d/\u00c4rger b.zqp",
        .errorReportTest = true,
        .analyticsTest = true,
        .configFile = L"/etc/c d/ZQW.INI",
        .fileToOpen = L"/d/\u00fcber uns.zqj"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The join is judged by what the parser makes of its text, so these rows hold however it
    // chooses to quote.
    expectSameCommandLine(parseCommandLine(joinCommandLine(c.arguments)), c.expected);
  }
}

TEST(CommandLineJoining, QuotesOnlyWhatTheGrammarWouldSplitOrMisread) {
  // For an option with a value the quotes go around the value, not the whole argument:
  // /process="/a b/p.zqp". An empty value is written as "", because after a bare "/process=" the
  // parser would take the next word as the path.
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring expected;
  } cases[] = {
      {{}, L""},
      {{L"/qfrtest", L"job.zqj"}, L"/qfrtest job.zqj"},
      {{L"/process=/a b/p.zqp", L"/config=/c/ZQW.INI"}, L"/process=\"/a b/p.zqp\" /config=/c/ZQW.INI"},
      {{L"/process="}, L"/process=\"\""},
      {{L"a b.zqj", L"", L"=x", L"/configs/y"}, L"\"a b.zqj\" \"\" \"=x\" \"/configs/y\""},
      // Kept in their order: the grammar, not the join, decides what is read.
      {{L"/qmptest", L"/qfrtest"}, L"/qmptest /qfrtest"},
  };
  for (const auto& c : cases) {
    // These rows have no names; a failure prints both texts, which is enough to find the row.
    EXPECT_EQ(joinCommandLine(c.arguments), c.expected);
  }
}

}  // namespace
}  // namespace costra
