/*
 * Passes web addresses, mail addresses and files to an external opener program and reports how
 * that went. openAddress() and openFile() check their target before handOver() starts the opener,
 * so a refused target starts no process. handOver() blocks the caller until the opener ends or
 * kVerdictWait runs out. showHtmlHelp() takes its path from helpFile() and goes through openFile()
 * like any other file.
 */
#include "estimating/desktop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <system_error>
#include <vector>

#include "estimating/application.h"
#include "win/process.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr char kDefaultOpener[] = "/usr/bin/xdg-open";
constexpr std::size_t kMaxAddressLength = 2048;
// Openers hand the target on and end at once; one that is still running
// after this has started a program that holds on to it.
constexpr std::chrono::milliseconds kVerdictWait{3000};

struct Scheme {
  std::wstring_view prefix;  // lower case
  bool needs_host;           // "//" and a host follow
};
constexpr std::array<Scheme, 3> kSchemes = {{{L"http:", true}, {L"https:", true}, {L"mailto:", false}}};

bool startsWithNoCase(std::wstring_view text, std::wstring_view lower_prefix) {
  // The length test has to come first, because this form of std::equal reads as many characters
  // from `text` as the prefix has. Only `text` is folded, so the prefix must already be lower
  // case.
  if (text.size() < lower_prefix.size()) return false;
  return std::equal(lower_prefix.begin(), lower_prefix.end(), text.begin(),
                    [](wchar_t want, wchar_t have) { return want == static_cast<wchar_t>(std::towlower(have)); });
}

// Refuses blanks, DEL and both control ranges, below 0x20 and 0x80 to 0x9F; letters beyond ASCII,
// such as 0xE9, pass.
bool plainCharacter(wchar_t c) { return c > L' ' && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

OpenResult refuse(OpenStatus status, std::string reason) { return OpenResult{status, 0, std::move(reason)}; }

// Starts the opener with `target`; waits a moment for its verdict.
OpenResult handOver(const std::string& target) {
  const std::filesystem::path opener = desktopOpener();
  // A relative opener would depend on the current directory, so it is refused even when it comes
  // from the environment.
  if (!opener.is_absolute())
    return refuse(OpenStatus::kNoOpener, "the desktop opener " + opener.string() + " is not an absolute path");
  try {
    Win::ChildProcess child = Win::SpawnProgram(opener, {opener.filename().string(), target});
    const std::optional<int> status = child.WaitFor(kVerdictWait);
    // No status within the wait counts as success. Detach() comes before the return because
    // `child` is destroyed there while the opener still runs.
    if (!status) {
      child.Detach();
      return OpenResult{OpenStatus::kOpened, 0, {}};
    }
    if (*status == 0) return OpenResult{OpenStatus::kOpened, 0, {}};
    return OpenResult{OpenStatus::kOpenerFailed, *status,
                      "the desktop opener " + opener.string() + " ended with status " + std::to_string(*status)};
  } catch (const std::system_error& error) {
    return refuse(OpenStatus::kNoOpener, "cannot start the desktop opener " + opener.string() + ": " + error.what());
  }
}

}  // namespace

std::filesystem::path desktopOpener() {
  const char* chosen = std::getenv("NORVANE_DESKTOP_OPENER");
  // A variable that is set but empty counts as unset and gives the default opener.
  return chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen) : std::filesystem::path(kDefaultOpener);
}

// A mail address may carry only the fields a mail program fills in for the
// user to see and change: some mail programs honour "attach=" and would
// attach a local file the address names.
bool plainMailQuery(std::wstring_view rest) {
  constexpr std::array<std::wstring_view, 4> kFields = {L"subject=", L"body=", L"cc=", L"bcc="};
  const std::size_t question = rest.find(L'?');
  if (question == std::wstring_view::npos) return true;
  std::wstring_view query = rest.substr(question + 1);
  // Checks field by field: "subject=a&body=b" passes, "subject=a&attach=x" fails at its second
  // field. A trailing "&" leaves an empty query and passes, but an empty field between two "&"
  // matches no known name and fails.
  while (!query.empty()) {
    const std::size_t amp = query.find(L'&');
    const std::wstring_view field = query.substr(0, amp);
    if (std::none_of(kFields.begin(), kFields.end(),
                     [field](std::wstring_view known) { return startsWithNoCase(field, known); }))
      return false;
    if (amp == std::wstring_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return true;
}

bool isOpenableAddress(std::wstring_view address) {
  if (address.empty() || address.size() > kMaxAddressLength) return false;
  if (!std::all_of(address.begin(), address.end(), plainCharacter)) return false;
  for (const Scheme& scheme : kSchemes) {
    if (!startsWithNoCase(address, scheme.prefix)) continue;
    const std::wstring_view rest = address.substr(scheme.prefix.size());
    // A recipient has to come before the query, so "mailto:?subject=x" is refused.
    if (!scheme.needs_host) return !rest.empty() && rest.front() != L'?' && plainMailQuery(rest);
    return rest.size() > 2 && rest.substr(0, 2) == L"//" && rest[2] != L'/';
  }
  return false;
}

OpenResult openAddress(const std::wstring& address) {
  if (!isOpenableAddress(address)) {
    return refuse(OpenStatus::kRefused, "only http, https and mailto addresses are opened");
  }
  return handOver(Text::WideToUtf8Lossy(address));
}

OpenResult openFile(const std::filesystem::path& file) {
  if (!file.is_absolute())
    return refuse(OpenStatus::kRefused, "cannot open " + file.string() + ": not an absolute path");
  std::error_code error;
  // Folders pass too, since only existence is tested. A path that cannot be examined is reported
  // as missing, because `error` is not looked at.
  if (!std::filesystem::exists(file, error)) {
    return refuse(OpenStatus::kMissing, "cannot open " + file.string() + ": no such file");
  }
  return handOver(file.string());
}

std::filesystem::path helpFile() {
  const Application* app = appVar();
  // The empty path stands for "no application"; showHtmlHelp() tests for it before openFile()
  // would refuse it as not absolute.
  if (app == nullptr) return {};
  return app->programFolder() / "help" / (app->programName() + L".html");
}

OpenResult showHtmlHelp() {
  const std::filesystem::path file = helpFile();
  if (file.empty()) return refuse(OpenStatus::kMissing, "there is no program to find the help file of");
  return openFile(file);
}

}  // namespace Norvane::Estimating
