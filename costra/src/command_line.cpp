/*
 * Turns the command line text into a CommandLine, and an argument list back into such text.
 * Parsing walks the option table once, cutting each recognised option and its value off the front;
 * what remains is the file to open. Joining quotes arguments by the same table, so that blanks,
 * empty values and lookalike options are not misread by the parser.
 */
#include "costra/command_line.h"

#include <algorithm>
#include <cstddef>

namespace costra {
namespace {

constexpr std::wstring_view kBlanks = L" \t";

// In the grammar's order; an option sets its flag, takes a value after "=",
// or both.
struct Option {
  std::wstring_view word;
  bool CommandLine::*flag;
  std::wstring CommandLine::*value;
};

// The order is binding, since the parser tries each entry once: in "/config=a /process" the second
// word comes too late and becomes the file to open. Words must be lower case, as only the typed
// text is folded.
constexpr Option kOptions[] = {
    {L"/process", &CommandLine::batchMode, &CommandLine::batchPath},
    {L"/qfrtest", &CommandLine::errorReportTest, nullptr},
    {L"/qmptest", &CommandLine::analyticsTest, nullptr},
    {L"/config", nullptr, &CommandLine::configFile},
};

bool holdsBlank(std::wstring_view text) { return text.find_first_of(kBlanks) != std::wstring_view::npos; }

// Option words are plain ASCII, so folding A-Z is enough and no locale can
// change which words match.
wchar_t foldAsciiCase(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool startsWithOptionWord(std::wstring_view text, std::wstring_view word) {
  return text.size() >= word.size() &&
         std::equal(word.begin(), word.end(), text.begin(), [](wchar_t w, wchar_t t) { return w == foldAsciiCase(t); });
}

// Takes the next word off the front of `text` and leaves `text` trimmed at
// what follows it.
std::wstring takeWord(std::wstring_view& text) {
  std::wstring_view word;
  std::size_t end;
  if (text.starts_with(L'"')) {
    end = text.find(L'"', 1);
    // For "a b" c in quotes as typed, the closing quote is at 4, so three characters are taken
    // from 1 on. Without a closing quote the word runs to the end of the text.
    word = text.substr(1, end == std::wstring_view::npos ? end : end - 1);
    if (end != std::wstring_view::npos) ++end;
  } else {
    end = text.find_first_of(kBlanks);
    word = text.substr(0, end);
  }
  text = end == std::wstring_view::npos ? std::wstring_view{} : trimBlanks(text.substr(end));
  return std::wstring(word);
}

std::wstring quoted(std::wstring_view text) { return L'"' + std::wstring(text) + L'"'; }

std::wstring renderArgument(std::wstring_view argument) {
  for (const Option& option : kOptions) {
    if (!startsWithOptionWord(argument, option.word)) continue;
    const std::wstring_view afterWord = argument.substr(option.word.size());
    if (afterWord.empty()) return std::wstring(argument);
    if (option.value != nullptr && afterWord.starts_with(L'=')) {
      const std::wstring_view value = afterWord.substr(1);
      const std::wstring_view optionAndEquals = argument.substr(0, option.word.size() + 1);
      // An empty value is written as a pair of quotes; after a bare "=" the parser would skip the
      // blank and take the next argument as the value.
      return std::wstring(optionAndEquals) + (value.empty() || holdsBlank(value) ? quoted(value) : std::wstring(value));
    }
    // The parser matches by prefix, so an unquoted "/processing" would be read as "/process"
    // followed by "ing".
    return quoted(argument);
  }
  // Unquoted, a leading "=" would make this the value of an option before it.
  const bool needsQuotes = argument.empty() || holdsBlank(argument) || argument.starts_with(L'=');
  return needsQuotes ? quoted(argument) : std::wstring(argument);
}

}  // namespace

std::wstring_view trimBlanks(std::wstring_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Text of blanks alone ends here, because substr throws when started at npos.
  if (first == std::wstring_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

CommandLine parseCommandLine(std::wstring_view text) {
  CommandLine commandLine;
  std::wstring_view rest = trimBlanks(text);
  for (const Option& option : kOptions) {
    if (!startsWithOptionWord(rest, option.word)) continue;
    rest = trimBlanks(rest.substr(option.word.size()));
    if (option.flag != nullptr) commandLine.*option.flag = true;
    if (option.value != nullptr && rest.starts_with(L'=')) {
      rest = trimBlanks(rest.substr(1));
      commandLine.*option.value = takeWord(rest);
    }
  }
  // An unquoted file name takes the whole rest, blanks included; after a quoted one the remainder
  // is ignored.
  commandLine.fileToOpen = rest.starts_with(L'"') ? takeWord(rest) : std::wstring(rest);
  return commandLine;
}

std::wstring joinCommandLine(const std::vector<std::wstring>& arguments) {
  std::wstring text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += L' ';
    text += renderArgument(arguments[i]);
  }
  return text;
}

}  // namespace costra
