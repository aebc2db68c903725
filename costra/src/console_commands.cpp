// The words typed at the console: diagnostics, maintenance and settings.
// One table maps each word to its handler, in the order words are tried;
// a word the table does not take goes to the active job window, and then
// "explore" opens the configuration folder. Every line printed starts with
// a new line, as the console expects. UI thread only.
#include <charconv>
#include <cstdlib>
#include <memory>
#include <cwctype>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration_parts.h"
#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/menu_commands.h"
#include "estimating/application.h"
#include "estimating/calc_text.h"
#include "estimating/core_dialogs.h"
#include "estimating/desktop.h"
#include "estimating/file_compression.h"
#include "estimating/file_scan.h"
#include "estimating/num_pad_layout.h"
#include "estimating/pattern_cache.h"
#include "estimating/patterns.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "job_dialogs.h"
#include "wait_cursor.h"
#include "win/bounded_read.h"
#include "win/replace_file.h"
#include "win/utf8.h"

namespace costra {
namespace {

namespace fs = std::filesystem;

// Dereferences without a test, so the application object must exist before a console word runs.
est::Application& app() { return *est::appVar(); }

constexpr int kWarningTitleText = 274;
constexpr unsigned kBreakLockFlags = 52;  // Yes and No with a warning icon
constexpr int kWipeCostsQuestionText = 9860;
constexpr int kEditConfigurationQuestionText = 9861;
constexpr int kConfigEditorTitleText = 9862;
constexpr int kNumPadSetupTitleText = 9863;
constexpr int kPatternTakeoffTitleText = 9868;
constexpr int kNumPadLayoutRefusedText = 9869;
constexpr int kErrorReportTestText = 9867;
constexpr int kExploreFolderKind = 3;
// The take-off dialog's mode for an item made from a pattern alone.
constexpr int kPatternTakeoffMode = 9;
// The configuration editor shows every page.
constexpr int kConfigEditorOptions = 0xFFFF;
constexpr std::size_t kMaxNumPadLayoutBytes = est::NumpadInfo::kMaxTextBytes;
constexpr wchar_t kNumPadLayoutFile[] = L"numpad.npl";
// Both the database manager and the configuration's set-up may change what
// these words change.
constexpr std::uint32_t kDatabaseManagerRights = est::kRightEditSetup | est::kRightManageDatabase;

std::wstring upper(std::wstring_view text) {
  std::wstring result(text);
  for (wchar_t& c : result) c = static_cast<wchar_t>(std::towupper(c));
  return result;
}

// Ignores case, which is why the table can mix spellings: "LogOut" matches "logout".
bool sameWord(std::wstring_view a, std::wstring_view b) { return upper(a) == upper(b); }

// "%1.4f", whatever locale the program runs in.
std::wstring fixed4(double value) {
  // Fixed notation writes out every digit before the point, so a very large value does not fit:
  // 1e100 needs 101 digits and comes back as "?". 3.14159 gives "3.1416".
  char digits[64];
  const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
  if (status != std::errc()) return L"?";
  return std::wstring(digits, end);
}

const wchar_t* enabledText(bool on) { return on ? L"Enabled" : L"Disabled"; }

void print(const std::wstring& text) { app().print(text); }

// Asks before a word that discards or edits shared data; true for Yes.
bool confirmed(KqtDuctFrame& frame, int question) {
  // Only an explicit Yes counts; closing the box or any other answer is a refusal.
  return app().message(&frame, app().text(question), app().text(kWarningTitleText),
                       est::kMbYesNo | est::kMbIconWarning) == est::kIdYes;
}

bool mayManageDatabase() { return est::signedInUser().can(kDatabaseManagerRights); }

int editConfiguration(KqtDuctFrame& frame, const std::wstring&) {
  // Rights are tested before the question, so a user without them is not asked. Both refusals
  // still return 1, because the word was recognised.
  if (!mayManageDatabase() || !confirmed(frame, kEditConfigurationQuestionText)) return 1;
  // The flag is raised only for the time the dialog runs and is lowered whatever its answer.
  app().setConfigEditorOpen(true);
  runDialog(frame, dialog::kConfigEditor, app().text(kConfigEditorTitleText),
            {{dialog::kMode, std::to_wstring(kConfigEditorOptions)},
             {dialog::kDatabase, est::database().file().wstring()}});
  app().setConfigEditorOpen(false);
  return 1;
}

int wipeCosts(KqtDuctFrame& frame, const std::wstring& argument) {
  if (!mayManageDatabase() || !confirmed(frame, kWipeCostsQuestionText)) return 1;
  // The flag is true only for the argument "save", in any case; no argument or another word passes
  // false. An error is printed, and the costs are still updated below.
  if (!est::database().discardPrivateInfo(sameWord(argument, L"save"))) {
    print(L"\n" + Norvane::Text::Utf8ToWideLossy(est::database().errorText()));
  }
  std::vector<const est::ItemStruct*> items;
  // The pointers are borrowed for the cost update; the job keeps its items.
  for (const auto& item : frame.job.items()) items.push_back(item.get());
  frame.job.updateCosts(items);
  UpdateTakeoffItems(frame, nullptr, true, false, false);
  return 1;
}

int ownership(KqtDuctFrame&, const std::wstring& argument) {
  // A negative state prints nothing; otherwise zero is Off and any other value is On.
  const int state = app().ownership(argument);
  if (state >= 0) print(std::wstring(L"\nOwnership is ") + (state != 0 ? L"On" : L"Off"));
  return 1;
}

int showPlatform(KqtDuctFrame&, const std::wstring&) {
  print(L"\nPlatform: " + app().operatingSystem());
  return 1;
}

int logout(KqtDuctFrame& frame, const std::wstring&) {
  est::UserInfoDatabase users(est::database());
  if (users.singleUser()) {
    print(L"\nNot a multi-user environment");
    return 1;
  }
  est::UserInfoDatabase::logout(est::signedInUser());
  // SignIn asks for a new user. If nobody signs in, the program does not go on without a user: the
  // frame is closed.
  if (SignIn(frame, true) != 0) {
    print(L"\nSwitched to user \"" + est::signedInUser().name + L"\"");
    return 1;
  }
  // Set before close() so that it is already in force when closing begins.
  frame.forcedClose = true;
  frame.close();
  return 1;
}

int breakLock(KqtDuctFrame& frame, const std::wstring&) {
  est::MerrowJob& job = frame.job;
  // A missing right, no open job and isLocked() answering true all give the same message. The
  // question is put only for an open job where isLocked() is false, and it names the user from
  // lockUser().
  if (!est::signedInUser().can(est::kRightBreakLocks) || !job.isOpen() || job.isLocked()) {
    print(L"\nNo Lock to Break");
  } else if (app().message(&frame, L"Job Locked by user " + job.lockUser() + L"\n\nBreak it?",
                           app().text(kWarningTitleText), kBreakLockFlags) == est::kIdYes) {
    print(job.breakLock() == est::JobStatus::kOk ? L"\nLock Broken"
                                                  : L"\nUnable to Break Lock; check access permissions");
  }
  // Runs on all paths, since a broken lock can change which commands are available.
  frame.setupCommands();
  return 1;
}

// "name=value" a line, the values as short as they read back the same.
std::wstring dimensionLines(const est::Pattern& pattern) {
  std::vector<std::wstring> lines;
  for (const est::PatternDimension& dimension : pattern.dimensions()) {
    char digits[64];
    // Without a format or precision, to_chars picks the shortest digits that read back to the same
    // value: 0.1 stays "0.1" and 100 stays "100". The longest such double fits easily in the
    // buffer.
    const auto [end, status] = std::to_chars(digits, digits + sizeof digits, dimension.value);
    lines.push_back(dimension.name + L"=" + (status == std::errc() ? std::wstring(digits, end) : L"?"));
  }
  return joinLines(lines);
}

// Builds a temporary item around the pattern, describes it as text fields and shows it in the
// take-off dialog. The dialog's answer is not read, so nothing is added to the job.
int makePattern(KqtDuctFrame& frame, const std::wstring& argument) {
  int number = 0;
  const std::string digits = Norvane::Text::WideToUtf8Lossy(argument);
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole argument has to be a number: "12" is accepted, while "12x" stops early and leaves
  // the pointer null. An empty argument fails too and is reported as pattern 0.
  std::unique_ptr<est::Pattern> pattern =
      status == std::errc() && end == digits.data() + digits.size() ? est::createPattern(est::database(), number) : nullptr;
  if (!pattern) {
    print(L"\nInvalid pattern " + std::to_wstring(number));
    return 1;
  }
  est::ItemStruct item;
  item.pattern = std::move(pattern);
  item.pattern_number = item.pattern->number();
  // The pattern is given its owner once it has moved into the item and before its setup is
  // completed. The owner is a local, so the pattern must not be used beyond this function.
  item.pattern->setOwner(&item);
  if (!item.pattern->isSetUp()) item.pattern->completeSetup();
  item.initialisePattern();
  // Converted before make3D() and dimensionLines(), so that the picture and the listed dimensions
  // use the same units.
  if (est::SetupInfo(est::database()).isImperial()) item.pattern->convertToImperial();
  est::pat3DManager().put(item.pattern->make3D());
  std::map<std::string, std::wstring> fields = {{"mode", std::to_wstring(kPatternTakeoffMode)},
                                                {"file", item.code + L".itm"},
                                                {dialog::kJob, L""},
                                                {"index", L"-1"},
                                                {"nested", L"0"},
                                                {"pattern", std::to_wstring(item.pattern_number)},
                                                {"dimensions", dimensionLines(*item.pattern)}};
  describeItem(item, fields);
  runDialog(frame, dialog::kTakeoff, app().text(kPatternTakeoffTitleText), std::move(fields));
  return 1;
}

int reportPatternCache(KqtDuctFrame&, const std::wstring&) {
  est::pat3DManager().report();
  return 1;
}

int purgePatternCache(KqtDuctFrame&, const std::wstring&) {
  est::pat3DManager().purge();
  return 1;
}

// Guards CachePurge: with a job open, the word is not run here and goes to the active job window
// instead.
bool noJobOpen(const KqtDuctFrame& frame) { return !frame.job.isOpen(); }

// The error reporting's own test: the program ends as a fault would end it,
// so what catches faults can be seen to catch this one.
[[noreturn]] int crashForErrorReportTest(KqtDuctFrame&, const std::wstring&) {
  print(L"\n" + app().text(kErrorReportTestText));
  // abort() runs no destructors and no exit handlers, so the text has to be printed before it.
  std::abort();
}

// Without this flag on the frame, the table does not take the word and it goes on like an unknown
// one.
bool errorReportTestRun(const KqtDuctFrame& frame) { return frame.errorReportTest; }

void listLanguages() {
  const est::TextHolder& texts = app().texts();
  const auto line = [](int number, const std::wstring& name) {
    std::wstring padded = std::to_wstring(number);
    // Pads to two characters so that the list lines up: 7 becomes " 7" and 12 stays as it is.
    if (padded.size() < 2) padded.insert(0, 2 - padded.size(), L' ');
    print(L"\n  #" + padded + L" = " + name);
  };
  print(L"\nLanguages:");
  // Entry 0 is the language now in use, which changeLanguage reads with the same -1; the available
  // ones are numbered from 1.
  line(0, texts.languageText(-1));
  const std::vector<std::wstring> languages = texts.languages();
  for (std::size_t i = 0; i < languages.size(); ++i) line(static_cast<int>(i) + 1, languages[i]);
}

// Without an argument it only lists the languages. Otherwise the windows are closed, the language
// is set and the menus are made again, in that order; a failure at either of the first two steps
// leaves the menus as they were.
int changeLanguage(KqtDuctFrame& frame, const std::wstring& argument) {
  if (argument.empty()) {
    listLanguages();
    return 1;
  }
  // Closing the job windows must not start a job action meanwhile.
  const bool was_running = frame.jobActionRunning;
  frame.jobActionRunning = true;
  // A result other than zero means that not all windows closed, and the language is then left
  // alone.
  if (CloseAllChildren(frame) != 0) {
    print(L"\nFailed to close all windows immediately - try again");
  } else {
    std::string error;
    if (!app().setViewLanguage(argument, error)) {
      print(L"\n" + Norvane::Text::Utf8ToWideLossy(error));
    } else {
      RebuildMenusInLanguage(frame);
      RefreshAfterJobChange(frame, false);
      UpdateTitle(frame);
      print(L"\nLanguage changed to " + argument + L" [" + app().texts().languageText(-1) + L"]");
    }
  }
  frame.jobActionRunning = was_running;
  return 1;
}

int showAbout(KqtDuctFrame& frame, const std::wstring&) {
  ShowAbout(frame);
  return 1;
}

int show3DExtents(KqtDuctFrame&, const std::wstring& argument) {
  if (!argument.empty()) {
    // The value stays 0 when no number can be read, so "1" enables and "on" disables. showNormals
    // below treats words differently.
    int value = 0;
    const std::string digits = Norvane::Text::WideToUtf8Lossy(argument);
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    app().setShow3DExtents(value != 0);
  }
  print(std::wstring(L"\n3D Extents ") + (app().show3DExtents() ? L"enabled" : L"disabled"));
  return 1;
}

int reportItemSize(KqtDuctFrame&, const std::wstring&) {
  // The size of the structure alone, without any memory its members point to.
  print(L"\nItem Struct is " + std::to_wstring(sizeof(est::ItemStruct)) + L" size");
  return 1;
}

int toggleNumPad(KqtDuctFrame& frame, const std::wstring&) {
  // The result is ignored because ToggleNumPad always returns 0, which would tell the caller that
  // the word was not handled.
  ToggleNumPad(frame);
  print(std::wstring(L"\nNumPad ") + enabledText(frame.settings.num_pad_on != 0));
  return 1;
}

int togglePopupAtNumPad(KqtDuctFrame& frame, const std::wstring&) {
  // A reference into the settings, so the new value is what WriteSettings saves and what the next
  // pad opens with. The call below passes it to the running application.
  int& popup = frame.settings.popup_at_num_pad;
  popup = popup != 0 ? 0 : 1;
  app().setPopupAtNumPad(popup != 0);
  print(std::wstring(L"\nPopupAtNumPad ") + enabledText(popup != 0));
  return 1;
}

int showNormals(KqtDuctFrame&, const std::wstring& argument) {
  if (!argument.empty()) {
    const std::wstring value = upper(argument);
    // Only 0, OFF and NO, in any case, switch it off; any other argument switches it on, and none
    // just reports the state.
    est::database().setShowNormals(value != L"0" && value != L"OFF" && value != L"NO");
  }
  print(std::wstring(L"\nShowNormals ") + enabledText(est::database().showNormals()));
  return 1;
}

int calculate(KqtDuctFrame&, const std::wstring& argument) {
  // Expressions refer to variables by position counted from 1, so pi is %1.
  const std::vector<double> variables = {std::numbers::pi};
  if (argument.empty()) {
    std::wstring line = L"\nCalc: Vars : ";
    for (std::size_t i = 0; i < variables.size(); ++i) line += std::to_wstring(i + 1) + L"=" + fixed4(variables[i]) + L" ";
    print(line);
    return 1;
  }
  std::wstring expression = argument;
  // The calculator is given variables by number, not by name: "2*Pi" is passed on as "2*%1".
  if (const auto pi = expression.find(L"Pi"); pi != std::wstring::npos) expression.replace(pi, 2, L"%1");
  est::CalcText calc;
  const double value = calc.value(expression, variables);
  // The error has to be looked at after value() has run; the returned number is printed only when
  // there is none.
  if (calc.error() != est::CalcText::kNone) {
    print(L"\nError in calc: \"" + est::CalcText::errorDescription(calc.error()) + L"\" (" +
          std::to_wstring(calc.error()) + L")");
  } else {
    print(L"\nResult = " + fixed4(value));
  }
  return 1;
}

// Handles both words. Each file is treated on its own: a failure is printed with its reason and
// the next file is still tried, so the closing count covers successes only.
int compressFiles(const std::wstring& argument, bool compress) {
  const WaitCursor wait;
  std::wstring spec = argument;
  bool subfolders = false;
  if (const auto flag = spec.find(L"-s"); flag != std::wstring::npos) {
    // The flag is taken out before the rest is read as a path: "*.itm -s" leaves "*.itm" and turns
    // subfolders on.
    spec = trimmedText(spec.erase(flag, 2));
    subfolders = true;
  }
  const fs::path typed(spec);
  const fs::path configuration = programPaths().folder();
  // A typed folder is relative to the configuration: "ITEMS\*.itm" looks in its ITEMS folder. A
  // full path replaces the configuration folder, because joining with an absolute path keeps only
  // that path.
  const fs::path folder = typed.parent_path().empty() ? configuration : configuration / typed.parent_path();
  const std::vector<fs::path> files = est::scanForFilenames(folder, typed.filename().wstring(), subfolders);
  int done = 0;
  bool aborted = false;
  for (const fs::path& file : files) {
    const est::CompressionError error = compress ? est::compressFile(file) : est::decompressFile(file);
    if (error == est::CompressionError::kNone) ++done;
    print(L"\n" + file.wstring() + L": " +
          (error == est::CompressionError::kNone ? std::wstring(L"Ok") : est::compressionErrorText(error)));
    // Escape is looked at between files, so the current one is finished first. It counts only
    // while this program is active, so a key pressed in another program does not stop the run.
    if (app().isActiveApplication() && app().ui().keyIsPressed(est::kVkEscape)) {
      aborted = true;
      break;
    }
  }
  if (files.empty()) {
    print(L"\nFile(s) not found");
    return 1;
  }
  // The ending is added to the verb here, giving "Compressed" or "Decompressed".
  print(L"\n" + std::to_wstring(done) + L" files " + (compress ? L"Compress" : L"Decompress") + L"ed" +
        (aborted ? L" - Aborted" : L""));
  return 1;
}

int compress(KqtDuctFrame&, const std::wstring& argument) { return compressFiles(argument, true); }
int decompress(KqtDuctFrame&, const std::wstring& argument) { return compressFiles(argument, false); }

// Guards EditNumpad, whose handler dereferences the pad without a test of its own.
bool hasNumPad(const KqtDuctFrame&) { return app().numPad() != nullptr; }

// Edits the layout as text: the current file is read, shown in the dialog, parsed, saved and only
// then applied to the pad.
int editNumPad(KqtDuctFrame& frame, const std::wstring&) {
  est::Application::NumPad& pad = *app().numPad();
  std::string layout;
  std::string reason;
  // A pad without a layout file of its own starts from none.
  if (Norvane::Win::ReadLimitedFile(pad.layout_file, kMaxNumPadLayoutBytes, layout, reason) !=
      Norvane::Win::LimitedRead::kRead) {
    layout.clear();
  }
  const est::DialogAnswer answer =
      runDialog(frame, dialog::kNumPadSetup, app().text(kNumPadSetupTitleText),
                {{dialog::kFile, pad.layout_file.wstring()}, {dialog::kLayout, Norvane::Text::Utf8ToWideLossy(layout)}});
  // Anything but OK leaves both the file and the pad untouched.
  if (answer.result != est::kIdOk) return 1;
  // Parsed before saving, so a refused layout does not overwrite the file.
  const std::optional<est::NumpadInfo> edited = est::NumpadInfo::parse(fieldOf(answer, dialog::kLayout), reason);
  if (!edited) {
    print(L"\n" + app().text(kNumPadLayoutRefusedText) + L" " + Norvane::Text::Utf8ToWideLossy(reason));
    return 1;
  }
  // Saves under the configuration folder wherever the layout was read from; openNumPad names the
  // same file the next time a pad is made.
  const fs::path target = programPaths().folder() / kNumPadLayoutFile;
  // The condition is true when the error code reports a failure.
  if (const std::error_code error = edited->save(target)) {
    print(L"\ncannot save " + target.wstring() + L": " + Norvane::Text::Utf8ToWideLossy(error.message()));
    return 1;
  }
  // The pad changes over only after a successful save, so it does not point at a layout that was
  // never written.
  pad.layout_file = target;
  pad.resize(*edited);
  return 1;
}

int debugNodesOff(KqtDuctFrame&, const std::wstring&) {
  est::database().setDebugNodes(false);
  print(L"\nDebug Nodes Disabled\n");
  return 1;
}

int debugNodesOn(KqtDuctFrame&, const std::wstring&) {
  est::database().setDebugNodes(true);
  print(L"\nDebug Nodes Enabled\n");
  return 1;
}

// Holds plain function pointers, so a handler must be a free function with this signature, and the
// table can be a compile-time constant.
struct ConsoleWord {
  const wchar_t* word;
  int (*run)(KqtDuctFrame& frame, const std::wstring& argument);
  // When the word applies; a word that does not apply goes the way of one
  // the table does not know. Null: always.
  bool (*applies)(const KqtDuctFrame& frame) = nullptr;
};

// Tried in this order; the first word that matches runs.
constexpr ConsoleWord kConsoleWords[] = {
    {L"EDITCFG", editConfiguration},
    {L"CRASHANDBURN", crashForErrorReportTest, errorReportTestRun},
    {L"wipecosts", wipeCosts},
    {L"ownership", ownership},
    {L"OSVER", showPlatform},
    {L"logout", logout},
    {L"BREAKLOCK", breakLock},
    {L"MAKEPAT", makePattern},
    {L"language", changeLanguage},
    {L"appinfo", showAbout},
    {L"show3dextents", show3DExtents},
    {L"LEAK", reportItemSize},
    {L"numpad", toggleNumPad},
    {L"popupatnumpad", togglePopupAtNumPad},
    {L"shownormals", showNormals},
    {L"calc", calculate},
    {L"compress", compress},
    {L"decompress", decompress},
    {L"EditNumpad", editNumPad, hasNumPad},
    {L"CacheReport", reportPatternCache},
    {L"CachePurge", purgePatternCache, noJobOpen},
    {L"DBGNODES0", debugNodesOff},
    {L"DBGNODES1", debugNodesOn},
};

int exploreConfiguration() {
  const std::optional<fs::path> folder = programPaths().directory(kExploreFolderKind);
  // Without such a folder nothing opens, yet the word still counts as handled.
  if (folder) est::openFile(fs::absolute(*folder));
  return 1;
}

}  // namespace

// Returns what the handler or the job window returned, with 0 meaning that nobody took the line. "
// calc 2*Pi " splits into the word "calc" and the argument "2*Pi".
int KqtDuctFrame::parseCommand(const std::wstring& line) {
  const std::wstring text = trimmedText(line);
  const std::size_t end = text.find_first_of(L" \t");
  const std::wstring word = text.substr(0, end);
  // A single word has no separator, and substr(npos) would throw, so the argument is then an empty
  // string.
  const std::wstring argument = end == std::wstring::npos ? std::wstring() : trimmedText(text.substr(end));
  for (const ConsoleWord& entry : kConsoleWords) {
    if (!sameWord(word, entry.word)) continue;
    // Leaves the loop instead of trying later entries, so the line goes on to the active job
    // window.
    if (entry.applies != nullptr && !entry.applies(*this)) break;
    return entry.run(*this, argument);
  }
  // The window gets the line as typed, with its word and spaces, and does its own splitting. No
  // client area or no active window counts as not handled.
  est::MDIChildFrame* child = client() != nullptr ? client()->active() : nullptr;
  const int handled = child != nullptr ? child->parseCommand(line) : 0;
  if (handled != 0) return handled;
  // Tried last, so a job window can take "explore" for itself first.
  if (sameWord(word, L"explore")) return exploreConfiguration();
  return 0;
}

}  // namespace costra
