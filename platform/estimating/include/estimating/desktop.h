// Handing a file or an address to the desktop (wShellFolder::Open,
// ShowHtmlHelp): the desktop's opener program is started with the target as
// its one argument, from an argument vector, never through a shell, so no
// character of the target changes what runs. Only web and mail addresses
// and absolute paths of existing files are handed over. UI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Norvane::Estimating {

enum class OpenStatus {
  kOpened,        // the opener took the target: it ended with 0, or still runs
  kRefused,       // not an address of an allowed kind, or not an absolute path
  kMissing,       // the file does not exist
  kNoOpener,      // the opener program could not be started
  kOpenerFailed,  // the opener ended with another status (exitCode)
};

struct OpenResult {
  OpenStatus status = OpenStatus::kRefused;
  int exitCode = 0;    // kOpenerFailed: the opener's exit status
  std::string reason;  // why it was not opened; empty when opened
};

// The opener: the absolute path in NORVANE_DESKTOP_OPENER when set, else
// "/usr/bin/xdg-open".
std::filesystem::path desktopOpener();

// Whether `address` is one the desktop may be handed: an "http://" or
// "https://" address with a host, or a "mailto:" address with a recipient
// (schemes in either letter case), at most 2048 characters, none of them a
// blank or a control character.
bool isOpenableAddress(std::wstring_view address);

// Opens a web or mail address; kRefused for any other. The opener is given
// a moment to say whether it could open it: one still running then has
// taken it and is left to run on.
OpenResult openAddress(const std::wstring& address);
// Opens an existing file by its absolute path, as openAddress does.
OpenResult openFile(const std::filesystem::path& file);

// The program's help file: "help/<program name>.html" in the program folder.
std::filesystem::path helpFile();
// ShowHtmlHelp without a topic: opens the help file; kMissing when it is not
// there.
OpenResult showHtmlHelp();

}  // namespace Norvane::Estimating
