/*
 * Exercises the product lookup, folder, version-file and shortcut functions against a simulated
 * machine. The fixture keeps a temporary registry and points environment variables at folders
 * inside its directory, so a test decides which values, programs and files exist. A test arranges
 * that state, calls a function, then compares the result, the out parameters and often the
 * captured log lines. Out parameters usually start as "untouched", which shows whether a failing
 * call wrote to them. The log is shared within a test, so Take() has to drain it before a call
 * whose exact lines are checked.
 */
#include "utils/file_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "temp_registry.h"
#include "testkit/special_files.h"
#include "win/known_folders.h"
#include "win/shell_link.h"

namespace {

namespace FileUtils = Norvane::KWZUtils::FileUtils;
using Norvane::KWZUtils::ReadTARNVersionXml;
namespace Win = Norvane::Win;
namespace fs = std::filesystem;

// Passed as the context argument and expected back in log lines. FileLine and XmlLine spell out
// "ctx" themselves, so a change here has to be made there too.
constexpr char kContext[] = "ctx";
const std::wstring kTarnKey = L"SOFTWARE\\Norvane\\TARN";
const std::wstring kPorticoKey = L"SOFTWARE\\Norvane\\TARN\\Portico";

// Builds the full text of an expected log line: FileLine("IsNetworkPath", "x ") gives "[
// Norvane::KWZUtils::FileUtils::IsNetworkPath ]  ctx x ". The comparisons are exact, so the two
// spaces after the bracket and the trailing space in the callers' parts matter.
std::string FileLine(const char* function, const std::string& parts) {
  return std::string("[ Norvane::KWZUtils::FileUtils::") + function + " ]  ctx " + parts;
}

// ReadTARNVersionXml sits one namespace above the other functions, so its prefix has no FileUtils
// part.
std::string XmlLine(const std::string& parts) { return "[ Norvane::KWZUtils::ReadTARNVersionXml ]  ctx " + parts; }

// A machine: a registry, a system root holding Program Files and
// ProgramData, and a user data folder.
class Machine : public ::testing::Test {
 protected:
  // Creates just the root; the folders below it and the user folder appear when a test writes into
  // them. The final 1 makes setenv replace an existing value, so a test that unset or changed the
  // root does not affect the next one.
  void SetUp() override {
    root_ = registry_.dir().path() / "root";
    fs::create_directories(root_);
    ::setenv("NORVANE_SYSTEM_ROOT", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (registry_.dir().path() / "user").c_str(), 1);
  }

  // Where the program is looked for when the version comes from the registry. The layout repeats
  // what GetTARNProgramFolder returns, which a test below confirms.
  fs::path ProgramFolder() const { return root_ / "Program Files" / "Norvane" / "NvTARN" / "V1"; }
  // The fallback source of location and version, consulted when the registry has no Version value.
  fs::path VersionFile() const { return root_ / "ProgramData" / "Norvane" / "TARN" / "tarnver.xml"; }

  // An ofstream does not create folders, so the parents come first. The stream is a temporary that
  // closes at the end of its statement, so the text is on disk before the code under test reads
  // it.
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // Also supplies the temporary directory in which the root and the user folder lie.
  TempRegistry registry_;
  fs::path root_;
  LogCapture log_;
};

TEST_F(Machine, ProductRegistryValuesComeFromTheirKeysInTheNativeView) {
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, kTarnKey, L"Version", L"5.1.0.42");
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, kTarnKey, L"Location", L"/opt/n\u00f6rvane/tarn");
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, kTarnKey, L"Channel", L"beta");
  // Portico's version goes into the 32-bit view alone, so the native lookups below have to miss
  // it.
  registry_.SetValue(Win::HKEY_LOCAL_MACHINE, kPorticoKey, L"Version", Win::REG_SZ, Win::EncodeRegString(L"2.0"),
                     Win::KEY_WOW64_32KEY);

  std::string text;
  EXPECT_TRUE(FileUtils::GetTARNVersion(text, kContext));
  EXPECT_EQ(text, "5.1.0.42");
  // The value was stored as "Channel"; the lower-case name shows that value names match without
  // regard to case.
  EXPECT_TRUE(FileUtils::GetTARNRegistryValue(L"channel", text));
  EXPECT_EQ(text, "beta");
  std::wstring location = L"untouched";
  EXPECT_TRUE(FileUtils::GetTARNInstallLocation(location, kContext));
  EXPECT_EQ(location, L"/opt/n\u00f6rvane/tarn");

  text = "untouched";
  EXPECT_FALSE(FileUtils::GetPorticoVersion(text)) << "only in the 32-bit view";
  EXPECT_FALSE(FileUtils::IsPorticoInstalled());
  EXPECT_FALSE(FileUtils::GetPorticoRegistryValue(L"Version", text));
  EXPECT_EQ(text, "untouched");
  location = L"untouched";
  EXPECT_FALSE(FileUtils::GetPorticoInstallLocation(location));
  EXPECT_EQ(location, L"untouched");

  // The native view gets 2.1 while the 32-bit view still holds 2.0, so reading 2.1 proves which
  // view was used.
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, kPorticoKey, L"Version", L"2.1");
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, kPorticoKey, L"Location", L"/opt/portico");
  EXPECT_TRUE(FileUtils::IsPorticoInstalled());
  EXPECT_TRUE(FileUtils::GetPorticoVersion(text));
  EXPECT_EQ(text, "2.1");
  EXPECT_TRUE(FileUtils::GetPorticoInstallLocation(location));
  EXPECT_EQ(location, L"/opt/portico");

  // Types that name no product are refused and leave the text alone, although both products have a
  // Version by now.
  for (Norvane::KWZUtils::PackageType type : {2, -1}) {
    text = "untouched";
    EXPECT_FALSE(FileUtils::ReadProductRegistryValue(type, L"Version", text)) << type;
    EXPECT_EQ(text, "untouched");
  }
  EXPECT_EQ(FileUtils::GetTARNRegistryKeyPath(), L"SOFTWARE\\Norvane\\TARN");
  EXPECT_EQ(FileUtils::GetPorticoRegistryKeyPath(), L"SOFTWARE\\Norvane\\TARN\\Portico");
}

// Nothing below the root exists here, so these functions compute paths without requiring the
// folders to be there.
TEST_F(Machine, ServiceFoldersLieUnderTheMachineAndUserFolders) {
  const fs::path data = root_ / "ProgramData" / "Norvane" / "TARN";
  EXPECT_EQ(FileUtils::GetTARNDataFolder(kContext), data.wstring());
  EXPECT_EQ(FileUtils::GetTARNBackUpsFolder(kContext), (data / "metadata" / "BackUps").wstring());
  EXPECT_EQ(FileUtils::GetTARNMetadataNvIXFolder(kContext), (data / "metadata" / "NvIX").wstring());
  EXPECT_EQ(FileUtils::GetTARNProgramFolder(kContext), ProgramFolder().wstring());
  EXPECT_EQ(FileUtils::GetTARNProgramSetupPath(kContext), (ProgramFolder() / "Setup").wstring());
  EXPECT_EQ(FileUtils::GetTARNUserDataFolder(kContext),
            (registry_.dir().path() / "user" / "Norvane" / "TARN").wstring());
  // Has to run before Location is set: an empty location joined with "Setup" leaves the bare
  // relative name.
  EXPECT_EQ(FileUtils::GetTARNInstalledSetupPath(), L"Setup") << "no registered location";
  registry_.SetString(Win::HKEY_LOCAL_MACHINE, kTarnKey, L"Location", L"/opt/tarn");
  EXPECT_EQ(FileUtils::GetTARNInstalledSetupPath(), L"/opt/tarn/Setup");
  // Neither the successful lookups nor the missing Location writes a line.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Machine, WithoutASystemRootTheFoldersAreRelativeAndTheLookupIsLogged) {
  ::unsetenv("NORVANE_SYSTEM_ROOT");
  // The base folder comes back empty, and joining onto an empty path leaves a relative one instead
  // of failing.
  EXPECT_EQ(FileUtils::GetTARNDataFolder(kContext), L"Norvane/TARN");
  EXPECT_EQ(FileUtils::GetTARNProgramFolder(kContext), L"Norvane/NvTARN/V1");
  // One line for each of the two calls, in call order, logged under the name of the inner
  // directory function and not of the function called here.
  EXPECT_EQ(log_.Take(),
            (std::vector<LoggedLine>{
                {3, FileLine("GetProgramDataDirectory",
                             "Failure occured in SHGetKnownFolderPath. Cannot get ProgramData location ")},
                {3, FileLine("GetProgramFilesDirectory",
                             "Failure occured in SHGetKnownFolderPath. Cannot get ProgramFiles location ")},
            }));
}

TEST_F(Machine, BackUpsFolderIsOnThePathsRootOrTheSystemDriveForAShare) {
  ::setenv("SystemDrive", "/sysdrive", 1);
  // A local path keeps its own root: "/work/file" has the root "/" and gives
  // "/Norvane/IM/BackUps", while a path without a root gives a relative folder. A share uses
  // SystemDrive instead. Two leading backslashes mark a share, also inside quotes, but the "\\?\"
  // prefix does so only when UNC follows. Drive letters are no root to the host's path rules, so
  // "Z:\setup.exe" counts as relative.
  const struct {
    const wchar_t* path;
    const wchar_t* folder;
    bool network;
  } cases[] = {
      {L"/work/file", L"/Norvane/IM/BackUps", false},
      {L"relative/file", L"Norvane/IM/BackUps", false},
      {L"\\\\server\\share\\setup.exe", L"/sysdrive/Norvane/IM/BackUps", true},
      {L"\"\\\\server\\share\\setup.exe\"", L"/sysdrive/Norvane/IM/BackUps", true},
      {L"\\\\?\\UNC\\server\\share", L"/sysdrive/Norvane/IM/BackUps", true},
      {L"\\\\?\\C:\\long\\path", L"Norvane/IM/BackUps", false},
      {L"Z:\\setup.exe", L"Norvane/IM/BackUps", false},
      {L"\\single\\lead", L"Norvane/IM/BackUps", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileUtils::IsNetworkPath(c.path, kContext), c.network) << c.path;
    EXPECT_EQ(FileUtils::GetBackUpsFolderForPath(c.path, kContext), c.folder) << c.path;
  }
  // Drops the lines logged by the table, so that the comparison sees the single call that follows.
  log_.Take();
  FileUtils::IsNetworkPath(L"\\\\server\\share", kContext);
  EXPECT_EQ(log_.Take(),
            (std::vector<LoggedLine>{{1, FileLine("IsNetworkPath", "\\\\server\\share This is network drive ")}}));

  ::unsetenv("SystemDrive");
  // With no system drive known, a share falls back to the relative folder.
  EXPECT_EQ(FileUtils::GetBackUpsFolderForPath(L"\\\\server\\share", kContext), L"Norvane/IM/BackUps");
}

// A registry Version settles the source: the program must then be in the program folder, and the
// version file is not consulted. Without that value the version file names both the version and
// the folder to search. In either case the program itself has to exist for the answer to be true.
TEST_F(Machine, InstalledServiceIsFoundByRegistryOrVersionFile) {
  const fs::path location = registry_.dir().path() / "elsewhere";
  // Names a folder and a version (9.9.9) that differ from the registry's 5.0, so a result reveals
  // which source supplied it.
  const std::string version_file = "<model><delivery><kwz location=\"" + location.string() +
                                   "\" version=\"9.9.9\"/></delivery></model>";
  const std::string installed = FileLine("IsTARNInstalledOnMachine", "TARN is Installed in machine ");
  const std::string not_installed = FileLine("IsTARNInstalledOnMachine", "TARN is not Installed in machine ");
  const std::string version_file_line =
      FileLine("IsTARNInstalledOnMachine", "InstalledTARNVerFile: " + VersionFile().string() + " ");

  const struct Case {
    const char* name;
    const wchar_t* registry_version;  // null: no value
    bool program_in_program_folder;
    const char* version_file;  // null: no file
    bool program_at_location;
    bool installed;
    // Compared only when the row expects an installation; otherwise the loop expects the folder to
    // stay "untouched".
    fs::path folder;
    // Can be set even when the answer is false: the registry row without a program still reports
    // "5.0", whereas a version file whose program is missing leaves the text alone.
    std::string version;
    // A missing version file adds no level 4 line, while an unreadable one, or one whose program
    // is absent, does.
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"registry and program", L"5.0", true, version_file.c_str(), true, true, ProgramFolder(), "5.0",
       {{1, installed}}},
      {"registry without program: the file is not tried", L"5.0", false, version_file.c_str(), true, false, "",
       "5.0", {{1, not_installed}}},
      {"version file and program", nullptr, true, version_file.c_str(), true, true, location, "9.9.9",
       {{1, version_file_line}, {1, installed}}},
      {"version file without program", nullptr, false, version_file.c_str(), false, false, "", "untouched",
       {{1, version_file_line},
        {4, FileLine("IsTARNInstalledOnMachine", "File not found: " + (location / "Installer.exe").string() + " ")},
        {1, not_installed}}},
      {"unreadable version file", nullptr, false, "<model><delivery/></model>", true, false, "", "untouched",
       {{1, version_file_line},
        {4, FileLine("IsTARNInstalledOnMachine", "Error reading the file: " + VersionFile().string() + " ")},
        {1, not_installed}}},
      {"nothing", nullptr, true, nullptr, true, false, "", "untouched", {{1, version_file_line}, {1, not_installed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row wrote. Write recreates the root along with the parents it
    // needs.
    fs::remove_all(root_);
    fs::remove_all(location);
    // A fresh registry for each row; a Version left over from the first two would keep the later
    // rows from reaching the version file.
    TempRegistry registry;
    if (c.registry_version) registry.SetString(Win::HKEY_LOCAL_MACHINE, kTarnKey, L"Version", c.registry_version);
    if (c.program_in_program_folder) Write(ProgramFolder() / "Installer.exe", "program");
    if (c.version_file) Write(VersionFile(), c.version_file);
    if (c.program_at_location) Write(location / "Installer.exe", "program");
    log_.Take();

    std::wstring folder = L"untouched";
    std::string version = "untouched";
    EXPECT_EQ(FileUtils::IsTARNInstalledOnMachine(folder, version, kContext), c.installed);
    EXPECT_EQ(folder, c.installed ? c.folder.wstring() : L"untouched");
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(log_.Take(), c.lines);
  }
}

// The rows show three outcomes: 0 when location and version are both found, 202 when the document
// parses but something is absent or empty, and 7 when there is no element at all.
TEST_F(Machine, VersionFileReadsAttributesOrElementsAndNamesWhatIsMissing) {
  const struct Case {
    const char* name;
    const char* xml;
    int status;
    // Once a single kwz element is found, both outputs are written even if the status is 202: with
    // only version="1.2" the location becomes empty and the version "1.2". With no kwz element, or
    // two of them, both stay "untouched" and nothing is logged.
    const wchar_t* location;
    const char* version;
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"attributes", "<model><delivery><kwz location=\"/opt/t\" version=\"1.2\"/></delivery></model>", 0, L"/opt/t",
       "1.2", {}},
      {"child elements",
       "<model><delivery><kwz><location>/opt/t</location><version>1.2</version></kwz></delivery></model>", 0,
       L"/opt/t", "1.2", {}},
      {"empty version", "<model><delivery><kwz location=\"/opt/t\" version=\"\"/></delivery></model>", 202, L"/opt/t",
       "", {{3, XmlLine("TARN Installer version is missing. ")}}},
      {"no location", "<model><delivery><kwz version=\"1.2\"/></delivery></model>", 202, L"", "1.2",
       {{3, XmlLine("TARN Install location is missing. ")}}},
      {"no kwz element", "<model><delivery><other/></delivery></model>", 202, L"untouched", "untouched", {}},
      {"model is plain text", "<model>text</model>", 202, L"untouched", "untouched", {}},
      {"two kwz elements", "<model><delivery><kwz/><kwz/></delivery></model>", 202, L"untouched", "untouched", {}},
      {"no element at all", "", 7, L"untouched", "untouched",
       {{3, XmlLine("Unable to create Json object. Current json string: {} ")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = registry_.dir().WriteFile("tarnver.xml", c.xml);
    std::wstring location = L"untouched";
    std::string version = "untouched";
    log_.Take();
    EXPECT_EQ(ReadTARNVersionXml(file.wstring(), location, version, kContext), c.status);
    EXPECT_EQ(location, c.location);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(log_.Take(), c.lines);
  }
}

// The elements are never closed, so parsing itself fails, with the same status 7 as an empty
// document.
TEST_F(Machine, AVersionFileThatIsNoXmlIsRefusedWithTheParsersReason) {
  const fs::path file = registry_.dir().WriteFile("tarnver.xml", "<model><delivery>");
  std::wstring location;
  std::string version;
  EXPECT_EQ(ReadTARNVersionXml(file.wstring(), location, version, kContext), 7);
  // An ASSERT, because the next lines index the first entry.
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0].level, 3);
  // Only the prefix is compared, since the rest of the line is the parser's own wording.
  EXPECT_TRUE(log_.lines()[0].text.starts_with(XmlLine("Exception occurred: "))) << log_.lines()[0].text;
}

// Each entry is a path that is not a regular file and brings the refusal text expected in the log.
TEST_F(Machine, AVersionFileThatIsNoRegularFileIsRefusedAtOnce) {
  const testkit::SpecialFiles special(registry_.dir().path(), "tarnver");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    std::wstring location;
    std::string version;
    log_.Take();
    EXPECT_EQ(ReadTARNVersionXml(entry.path.wstring(), location, version, kContext), 7) << entry.name;
    const std::vector<LoggedLine> lines = log_.Take();
    ASSERT_FALSE(lines.empty()) << entry.name;
    // Checks the first line alone; further lines are allowed, but the refusal has to come before
    // them.
    EXPECT_EQ(lines[0], (LoggedLine{3, XmlLine("Refused " + entry.path.string() + " : " + entry.refusal + " ")}));
  }
}

TEST_F(Machine, ShortcutIsWrittenInOurFormatWithItsMissingFolderCreated) {
  // The target is never created, so a shortcut may point at a program that does not exist yet.
  const fs::path target = root_ / "Program Files" / "App" / "app.exe";
  for (const bool comInitialized : {false, true}) {
    // A separate folder for each pass, so both have to create the missing parent themselves.
    const fs::path shortcut = root_ / "Start Menu" / (comInitialized ? "a" : "b") / "App.lnk";
    ASSERT_EQ(FileUtils::CreateFileShortcut(target.wstring(), shortcut.wstring(), L"--start \"x y\"", comInitialized,
                                            kContext),
              0);
    const auto link = Win::ReadShellLink(shortcut);
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, target);
    EXPECT_EQ(link->arguments, "--start \"x y\"");
    EXPECT_EQ(link->workingFolder, fs::path());
    // Masked to the permission bits: the owner may write, everyone may read, and nobody may
    // execute.
    EXPECT_EQ(fs::status(shortcut).permissions() & fs::perms::all, fs::perms(0644));
  }
  // An existing shortcut is replaced, and empty arguments are written as empty.
  const fs::path shortcut = root_ / "Start Menu" / "a" / "App.lnk";
  // Relies on the loop's second pass having already written a/App.lnk.
  EXPECT_EQ(FileUtils::CreateFileShortcut(L"/bin/other", shortcut.wstring(), L"", true, kContext), 0);
  EXPECT_EQ(Win::ReadShellLink(shortcut)->target, fs::path("/bin/other"));
  EXPECT_EQ(Win::ReadShellLink(shortcut)->arguments, "");
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(Machine, ShortcutThatCannotBeWrittenFails) {
  // Two obstacles for the last rows: a plain file where a parent folder is needed, and a folder
  // that already has the shortcut's name.
  Write(root_ / "blocker", "a file where a folder should be");
  fs::create_directories(root_ / "taken.lnk");
  const std::wstring target = (root_ / "app.exe").wstring();
  // The first three rows fail on their input: a target that is not absolute, arguments spanning
  // two lines, and 0xD800, a lone surrogate that has no valid UTF-8 form. The last two fail on the
  // file system.
  const struct {
    const char* name;
    std::wstring target;
    fs::path shortcut;
    std::wstring arguments;
  } rows[] = {
      {"relative target", L"app.exe", root_ / "a.lnk", L""},
      {"line break in the arguments", target, root_ / "b.lnk", L"-x\nworkdir=/tmp"},
      {"arguments that are no Unicode", target, root_ / "c.lnk", std::wstring(1, static_cast<wchar_t>(0xD800))},
      {"a file in place of the folder", target, root_ / "blocker" / "d.lnk", L""},
      {"a folder in place of the shortcut", target, root_ / "taken.lnk", L""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FileUtils::CreateFileShortcut(row.target, row.shortcut.wstring(), row.arguments, false, kContext), 2)
        << row.name;
    // A failed call must also leave nothing behind that reads as a shortcut.
    EXPECT_FALSE(Win::ReadShellLink(row.shortcut)) << row.name;
  }
}

}  // namespace

namespace {

TEST_F(Machine, KnownFolderIdsNameTheMachineAndUserFoldersWithoutALine) {
  const struct {
    const wchar_t* id;
    fs::path folder;
  } rows[] = {
      {Win::kFolderIdProgramFiles, root_ / "Program Files"},
      {Win::kFolderIdProgramData, root_ / "ProgramData"},
      {Win::kFolderIdLocalAppData, registry_.dir().path() / "user"},
      {L"{00000000-0000-0000-0000-000000000000}", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(FileUtils::GetKnownFolderPath(row.id), row.folder.wstring());
  ::unsetenv("NORVANE_SYSTEM_ROOT");
  // An unknown system root gives an empty string from both functions; they differ in that the
  // second one also logs.
  EXPECT_EQ(FileUtils::GetKnownFolderPath(Win::kFolderIdProgramFiles), L"");
  EXPECT_EQ(FileUtils::GetProgramFilesDirectory(kContext), L"");
  // Counts the lines of the whole test, so it also proves that the five GetKnownFolderPath calls
  // were silent.
  EXPECT_EQ(log_.Take().size(), 1u) << "only the Program Files query writes its line";
}

}  // namespace
