// The program's command line: the start-up options and the file to open.
// The grammar reads one text, as the program receives it on Windows; on Linux
// the program receives an argument vector, which joinCommandLine turns into
// such a text, so both start the program the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace costra {

// Start-up options; the program keeps them for the whole run.
struct CommandLine {
  bool batchMode = false;        // "/process"
  std::wstring batchPath{};      // "/process=PATH": a job package or batch description to process once
  bool errorReportTest = false;  // "/qfrtest"
  bool analyticsTest = false;    // "/qmptest"
  std::wstring configFile{};     // "/config=FILE": the settings file to use
  std::wstring fileToOpen{};
};

// `text` without the blanks (space, tab) at both ends.
std::wstring_view trimBlanks(std::wstring_view text);

// Reads a command-line text; any text gives a command line, so nothing fails.
// Blanks (space, tab) at both ends are ignored. The options are looked for
// once each, in the fixed order "/process", "/qfrtest", "/qmptest",
// "/config", and only at the start of the text that remains. An option word
// matches whatever the case of its letters, and by its leading characters
// alone: "/processX" is "/process" followed by "X". "/process" and "/config"
// take a value after "=" (blanks allowed around it): the next word up to a
// blank, or, when it opens with a double quote, up to the closing quote (or
// the end), which may hold blanks; the quotes are not part of the value.
// Without "=" the value stays empty. What remains is the file to open: its
// quoted first word when it starts with a double quote, else all of it, so
// an option given out of order becomes part of the file to open.
CommandLine parseCommandLine(std::wstring_view text);

// Builds the text that parseCommandLine reads from the program's arguments
// (without the program name), joined with one blank and kept in their order.
// An argument that is an option word, or "/process=" or "/config=" with its
// value, is an option; the value is put in double quotes when it is empty or
// holds a blank, so it is read whole and "/process=" followed by a file does
// not take the file as its value. Any other argument is put in double quotes
// when it is empty, holds a blank, starts with "=" or starts with an option
// word, so it is read as the file to open and not as an option or a value.
// The grammar has no escape for a double quote: a value that starts with
// one, or holds one and needs quoting, cannot be represented and is read cut
// at that quote. Only one argument names the file to open: after a quoted
// one the rest is dropped, after an unquoted one the rest joins its name.
std::wstring joinCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace costra
