/*
 * Runs the built nvreg program as a child process and compares its output, exit status and effect
 * on the store with what this process writes and reads through the registry functions directly.
 * The two sides meet in the store file named by NORVANE_REGISTRY, which the fixture sets in the
 * environment before each test and the child must inherit. NORVANE_TEST_BOOT_ID stands in for the
 * current boot, so a test can play a restart by changing it. Values are mostly prepared with Set,
 * passed through Import or Export, and checked with Get or against an earlier export.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testkit/program_run.h"
#include "testkit/temp_dir.h"
#include "win/registry.h"

namespace {

using namespace Norvane::Win;

// The first element is the program's own name, so the given arguments start at argv[1], where
// nvreg looks for its command.
testkit::ProgramRun RunNvreg(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"nvreg"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testkit::RunProgram(NVREG_PROGRAM, argv);
}

// Binary, so that exports are compared byte for byte. A file that cannot be opened reads as empty.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each test gets a fixture of its own, and with it a folder and a store that no other test has
// written to.
class Nvreg : public ::testing::Test {
 protected:
  void SetUp() override {
    UseStore("registry.sqlite");
    ::setenv("NORVANE_TEST_BOOT_ID", "first-boot", 1);
  }

  // Switches both this process's registry calls and the programs started afterwards to another
  // file in the same folder.
  void UseStore(const char* name) { ::setenv("NORVANE_REGISTRY", (dir_.path() / name).c_str(), 1); }

  // Creates the key if needed and sets one value. The options matter only when the key is new. A
  // failed ASSERT here leaves this function but not the test that called it.
  void Set(HKEY hive, const wchar_t* path, const wchar_t* name, DWORD type, const std::vector<BYTE>& data,
           DWORD options = REG_OPTION_NON_VOLATILE) {
    HKEY key{};
    ASSERT_EQ(RegCreateKeyEx(hive, path, options, KEY_ALL_ACCESS, &key, nullptr), 0) << path;
    ASSERT_EQ(RegSetValueEx(key, name, type, data.data(), static_cast<DWORD>(data.size())), 0);
    RegCloseKey(key);
  }

  // The value's bytes as this process reads them; empty when it cannot.
  std::vector<BYTE> Get(HKEY hive, const wchar_t* path, const wchar_t* name) {
    HKEY key{};
    if (RegOpenKeyEx(hive, path, 0, KEY_READ, &key) != 0) return {};
    // Enough for the values in these tests; a longer one would make the query fail and come back
    // as empty.
    std::vector<BYTE> data(256);
    DWORD size = static_cast<DWORD>(data.size());
    const LONG result = RegQueryValueEx(key, name, nullptr, data.data(), &size);
    RegCloseKey(key);
    if (result != 0) return {};
    // The query has put the actual length in size, and comparisons with the expected bytes need
    // the vector cut to it.
    data.resize(size);
    return data;
  }

  // A failed run is reported but does not stop the test, which goes on with whatever was printed.
  std::string Export() {
    const testkit::ProgramRun run = RunNvreg({"export"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return run.out;
  }

  testkit::ProgramRun Import(const std::string& json) {
    return RunNvreg({"import", dir_.WriteFile("import.json", json).string()});
  }

  testkit::TempDir dir_;
};

// Compares the whole text, so it pins the layout as well as the content. Parents created on the
// way to TARN appear without "values", the hive roots are absent because they hold none, and
// "volatile" is written only for the one key that is.
TEST_F(Nvreg, ExportWritesTheDocumentedForm) {
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Version", REG_SZ, EncodeRegString(L"5.1"));
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Count", REG_DWORD, EncodeRegDword(7));
  // Binary data has no readable form and is expected as "hex".
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Blob", REG_BINARY, {0x00, 0xFF});
  Set(HKEY_CURRENT_USER, L"Session", L"L", REG_MULTI_SZ, EncodeRegMultiString({L"a", L"b"}), REG_OPTION_VOLATILE);

  EXPECT_EQ(Export(), R"({
  "keys" : 
  [
    {
      "path" : "HKLM\\SOFTWARE"
    },
    {
      "path" : "HKLM\\SOFTWARE\\Norvane"
    },
    {
      "path" : "HKLM\\SOFTWARE\\Norvane\\TARN",
      "values" : 
      [
        {
          "data" : "5.1",
          "name" : "Version",
          "type" : "REG_SZ"
        },
        {
          "data" : 7,
          "name" : "Count",
          "type" : "REG_DWORD"
        },
        {
          "hex" : "00ff",
          "name" : "Blob",
          "type" : "REG_BINARY"
        }
      ]
    },
    {
      "path" : "HKCU\\Session",
      "values" : 
      [
        {
          "data" : 
          [
            "a",
            "b"
          ],
          "name" : "L",
          "type" : "REG_MULTI_SZ"
        }
      ],
      "volatile" : true
    }
  ]
}
)");
}

// Fills one store with the awkward cases, exports it, imports that into a second store and expects
// the same export again. A few values are then read directly, because an export and import that
// were wrong in matching ways would still agree with each other.
TEST_F(Nvreg, ImportThenExportGivesBackEveryKeyValueAndByte) {
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Version", REG_SZ, EncodeRegString(L"1.2.3"));
  // The empty name is the key's default value, which has to keep its empty name in the JSON.
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"", REG_EXPAND_SZ, EncodeRegString(L"%SystemDrive%\\x"));
  // Letters outside ASCII in the name, and a character beyond the 16-bit range in the data.
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Gr\u00f6\u00dfe", REG_SZ, EncodeRegString(L"\U0001F600"));
  // The largest values of both number types, which a signed or floating-point step on the way
  // would spoil.
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Max", REG_DWORD, EncodeRegDword(4294967295u));
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Big", REG_QWORD, EncodeRegQword(18446744073709551615u));
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Empty", REG_MULTI_SZ, EncodeRegMultiString({}));
  // Text stored without a terminator, which the readable form would not give back.
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Bare", REG_SZ, {'a', 0});
  // Two bytes under a type that needs four, so the export has to fall back to hex "0102".
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Short", REG_DWORD, {1, 2});
  // A type number without a name: exported as the number 12 with hex "090807".
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Odd", 12, {9, 8, 7});
  // No data at all, which travels as an empty hex text.
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Nothing", REG_NONE, {});
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Norvane", L"Wow", REG_SZ, EncodeRegString(L"32"));
  // The key "Empty" has a child but no values of its own, and is exported all the same.
  Set(HKEY_USERS, L"S-1\\Empty\\Leaf", L"x", REG_DWORD, EncodeRegDword(0));
  Set(HKEY_CURRENT_USER, L"Volatile", L"v", REG_DWORD, EncodeRegDword(1), REG_OPTION_VOLATILE);
  // A value directly on a hive root makes the root appear in the export, with the path "HKCR" and
  // no backslash.
  Set(HKEY_CLASSES_ROOT, L"", L"RootValue", REG_SZ, EncodeRegString(L"on the root"));
  HKEY empty{};
  // A key with neither values nor children.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\EmptyKey", 0, KEY_READ, &empty, nullptr), 0);
  RegCloseKey(empty);

  const std::filesystem::path file = dir_.path() / "export.json";
  const testkit::ProgramRun exported = RunNvreg({"export", file.string()});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  // With a file named, nothing goes to standard output.
  EXPECT_EQ(exported.out, "");
  const std::string first = ReadFile(file);

  // The import has to meet a store without these keys; in the first one they would be there
  // already and the comparison would prove nothing.
  UseStore("copy.sqlite");
  const testkit::ProgramRun imported = RunNvreg({"import", file.string()});
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_EQ(Export(), first);
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Odd"), (std::vector<BYTE>{9, 8, 7}));
  // The name is spelt with other capitals than it was set with, so this also checks that an
  // imported name is found regardless of case, outside ASCII too.
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Gr\u00d6\u00dfE"), EncodeRegString(L"\U0001F600"));
  HKEY key{};
  // The flag is read from the store itself, not from the exported text.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Volatile", 0, KEY_READ, &key), 0);
  bool is_volatile = false;
  EXPECT_EQ(IsRegistryKeyVolatile(key, is_volatile), 0);
  EXPECT_TRUE(is_volatile);
  RegCloseKey(key);
}

// A document with one key holding the one value given as JSON.
std::string WithValue(const std::string& value) {
  return R"({"keys": [{"path": "HKLM\\A", "values": [)" + value + "]}]}";
}

// A document whose first key is valid and would change the store, then `key`.
std::string AfterAGoodKey(const std::string& key) {
  return R"({"keys": [{"path": "HKLM\\SOFTWARE\\Kept", "values": [{"name": "V", "type": "REG_DWORD", "data": 2}]}, )" +
         key + "]}";
}

// Goes through refusals by the JSON parser, by the checks of the plan and by the store itself. The
// last two cases matter most for the rollback: there the first key has already been written inside
// the transaction when the second one fails.
TEST_F(Nvreg, ARefusedImportLeavesTheStoreAsItWas) {
  // AfterAGoodKey sets this same value to 2, so a partly applied import would show up in the
  // export.
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kept", L"V", REG_DWORD, EncodeRegDword(1));
  // Gives the store a reason to refuse: a key below a volatile one may not be stable.
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Session", L"V", REG_DWORD, EncodeRegDword(1), REG_OPTION_VOLATILE);
  const std::string before = Export();

  const struct {
    const char* name;
    std::string json;
    // Looked for anywhere in standard error, as the program puts its own name and the file's in
    // front.
    const char* reason;
  } cases[] = {
      {"not JSON", "{\"keys\": [", "not JSON"},
      {"trailing text", R"({"keys": []} x)", "not JSON"},
      {"duplicate member", R"({"keys": [{"path": "HKLM\\A", "path": "HKLM\\B"}]})", "not JSON"},
      {"nested past the parser's depth", std::string(2000, '[') + std::string(2000, ']'), "not JSON"},
      {"no keys array", R"({"keys": {}})", "\"keys\": must be an array"},
      {"unknown member", R"({"keys": [], "extra": 1})", "unknown member \"extra\""},
      {"unknown hive", R"({"keys": [{"path": "HKXX\\A"}]})", "keys[0].path: must start with HKLM"},
      {"dword too large", AfterAGoodKey(R"({"path": "HKLM\\A", "values": [{"name": "n", "type": "REG_DWORD", )"
                                        R"("data": 4294967296}]})"),
       "keys[1].values[0].data: must be a number"},
      {"text for a dword", WithValue(R"({"name": "n", "type": "REG_DWORD", "data": "1"})"), "must be a number"},
      {"odd hex", WithValue(R"({"name": "n", "type": "REG_BINARY", "hex": "abc"})"), "two hex digits per byte"},
      {"binary as data", WithValue(R"({"name": "n", "type": "REG_BINARY", "data": "ab"})"),
       "takes its bytes as \"hex\""},
      {"both data and hex", WithValue(R"({"name": "n", "type": "REG_SZ", "data": "a", "hex": "00"})"),
       "either \"data\" or \"hex\""},
      {"unknown type", WithValue(R"({"name": "n", "type": "REG_WHAT", "hex": ""})"), "unknown type \"REG_WHAT\""},
      {"empty text in a multi-string", WithValue(R"({"name": "n", "type": "REG_MULTI_SZ", "data": ["a", ""]})"),
       "data[1]: an empty text"},
      {"NUL in a text", WithValue(R"({"name": "n", "type": "REG_SZ", "data": "a\u0000b"})"), "holds a NUL character"},
      {"store refuses the second key", AfterAGoodKey(R"({"path": "HKLM\\SOFTWARE\\Session\\Stable"})"),
       "keys[1]: error 1021 (Cannot create a stable subkey under a volatile parent key.); nothing was imported"},
      {"store refuses a long name", AfterAGoodKey(R"({"path": "HKLM\\)" + std::string(300, 'k') + R"("})"),
       "keys[1]: error 87"},
  };
  // The cases share one store, so each starts from what the previous one left.
  for (const auto& c : cases) {
    const testkit::ProgramRun run = Import(c.json);
    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
    // Compared after every case, so that a change is reported under the name of the case that made
    // it.
    EXPECT_EQ(Export(), before) << c.name;
  }
}

// Each process must see the other's writes without being restarted, including through a handle it
// already holds.
TEST_F(Nvreg, AnotherProgramSeesWhatThisOneWroteAndTheOtherWayRound) {
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", L"FromTest", REG_SZ, EncodeRegString(L"written here"));
  EXPECT_NE(Export().find("\"written here\""), std::string::npos);

  // Kept open across the import on purpose: a handle opened afterwards would not show whether an
  // older one sees the new value.
  HKEY open_before{};
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", 0, KEY_READ, &open_before), 0);
  const testkit::ProgramRun run = Import(R"({"keys": [{"path": "HKLM\\SOFTWARE\\Shared", "values": [)"
                                         R"({"name": "FromNvreg", "type": "REG_DWORD", "data": 9}]}]})");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::vector<BYTE> data(4);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueEx(open_before, L"FromNvreg", nullptr, data.data(), &size), 0)
      << "a handle opened before the other program wrote";
  EXPECT_EQ(data, EncodeRegDword(9));
  RegCloseKey(open_before);
}

// The restart is played by changing the boot identifier while the store file stays the same.
TEST_F(Nvreg, AVolatileKeyIsGoneAfterARestart) {
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane", L"Stable", REG_DWORD, EncodeRegDword(1));
  Set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Running", L"Pid", REG_DWORD, EncodeRegDword(42), REG_OPTION_VOLATILE);
  // Shows the key was there before the restart, so its absence later means something. JSON doubles
  // each backslash and the C++ literal doubles it again, hence four.
  EXPECT_NE(Export().find("HKLM\\\\SOFTWARE\\\\Norvane\\\\Running"), std::string::npos) << "the same boot";

  ::setenv("NORVANE_TEST_BOOT_ID", "second-boot", 1);
  const std::string after_restart = Export();
  EXPECT_EQ(after_restart.find("Running"), std::string::npos) << after_restart;
  // The stable parent of the dropped key has to keep its value.
  EXPECT_NE(after_restart.find("\"Stable\""), std::string::npos);
}

// Four programs import at once into one store. Each writes 50 keys of its own and one value into a
// key they all share, so an import that overwrote another's work would leave something missing.
TEST_F(Nvreg, ConcurrentImportsLoseNoWrite) {
  constexpr int kPrograms = 4;
  std::vector<std::string> files;
  for (int i = 0; i < kPrograms; ++i) {
    std::string keys;
    for (int k = 0; k < 50; ++k) {
      keys += std::string(k ? "," : "") + R"({"path": "HKLM\\SOFTWARE\\P)" + std::to_string(i) + R"(\\K)" +
              std::to_string(k) + R"(", "values": [{"name": "V", "type": "REG_DWORD", "data": 1}]})";
    }
    // The shared key comes last in every file. The value names differ, From0 to From3, so that all
    // four have to be present at the end.
    keys += R"(, {"path": "HKLM\\SOFTWARE\\Common", "values": [{"name": "From)" + std::to_string(i) +
            R"(", "type": "REG_DWORD", "data": )" + std::to_string(i) + "}]}";
    files.push_back(dir_.WriteFile("import" + std::to_string(i) + ".json", "{\"keys\": [" + keys + "]}").string());
  }
  // Sized before the threads start: each one writes only its own element, and the vector never
  // moves its storage while they run.
  std::vector<testkit::ProgramRun> runs(kPrograms);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPrograms; ++i) {
    // i is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, i] { runs[i] = RunNvreg({"import", files[i]}); });
  }
  for (auto& thread : threads) thread.join();

  for (int i = 0; i < kPrograms; ++i) {
    EXPECT_EQ(runs[i].exit_status, 0) << runs[i].err;
    const std::wstring name = L"From" + std::to_wstring(i);
    // For program 0 the expected data is four zero bytes, which still differs from the empty
    // vector Get returns for a missing value.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Common", name.c_str()), EncodeRegDword(i)) << i;
    // K49 is the last of the program's 50 own keys.
    const std::wstring last = L"SOFTWARE\\P" + std::to_wstring(i) + L"\\K49";
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, last.c_str(), L"V"), EncodeRegDword(1)) << i;
  }
}

// Separates the two failing exit statuses: 2 for a command line nvreg does not understand, 1 for a
// well-formed command that could not be carried out.
TEST_F(Nvreg, WrongArgumentsAndUnreadableFilesAreReported) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* reason;
  } cases[] = {
      {{}, 2, "usage: nvreg import FILE.json"},
      {{"import"}, 2, "usage:"},
      {{"dump"}, 2, "usage:"},
      {{"export", "a", "b"}, 2, "usage:"},
      {{"import", "/nonexistent/file.json"}, 1, "nvreg: cannot read /nonexistent/file.json"},
      {{"export", "/nonexistent/folder/out.json"}, 1, "nvreg: cannot write /nonexistent/folder/out.json"},
  };
  for (const auto& c : cases) {
    const testkit::ProgramRun run = RunNvreg(c.arguments);
    EXPECT_EQ(run.exit_status, c.status) << c.reason;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }

  ::setenv("NORVANE_REGISTRY", dir_.WriteFile("not-a-store", std::string(4096, 'x')).c_str(), 1);
  // The store is now a file of 4096 letters, so the failure comes from opening or reading the
  // store rather than from the arguments.
  const testkit::ProgramRun run = RunNvreg({"export"});
  EXPECT_EQ(run.exit_status, 1);
  // Both the number and its text are expected, which also covers how the error message is put
  // together.
  EXPECT_NE(run.err.find("error 1009 (The configuration registry database is corrupt.)"), std::string::npos)
      << run.err;
}

}  // namespace
