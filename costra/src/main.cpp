// The program's entry: the argument vector becomes the command-line text
// the start-up reads, as the program would receive it on Windows.
#include <string>
#include <vector>

#include "costra/command_line.h"
#include "costra/startup.h"
#include "win/utf8.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Norvane::Text::Utf8ToWideLossy(argv[i]));
  return costra::AppMain(costra::joinCommandLine(arguments));
}
