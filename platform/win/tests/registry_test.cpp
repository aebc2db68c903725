/*
 * Exercises a registry kept in a database file through functions shaped like the Windows registry
 * API. Two tests check the conversion between values and their stored bytes; the rest use a
 * fixture that points an environment variable at a store in a fresh temporary folder. Its helpers
 * create, open, set, query and enumerate, and remember handles for closing at the end. Some tests
 * change the environment midway to make the process turn to another store or to act out a restart,
 * so the variables must be set before the calls they are meant to affect.
 */
#include "win/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "win/win_error.h"

namespace {

using namespace Norvane::Win;

// The registry answers LONG; the error constants are unsigned.
ErrorCode Rc(LONG result) { return static_cast<ErrorCode>(result); }

// Takes int so that character literals and numbers mix in one list; each is narrowed to a byte, so
// values belong in 0 to 255.
std::vector<BYTE> Bytes(std::initializer_list<int> values) { return std::vector<BYTE>(values.begin(), values.end()); }

// GoogleTest builds a new fixture object for each test, so keys made in one test are not seen by
// another.
class RegistryStore : public ::testing::Test {
 protected:
  // Both variables are overwritten, which undoes what an earlier test in the same process may have
  // left in them. The boot identifier is fixed so that a restart happens only where a test changes
  // it.
  void SetUp() override {
    store_ = dir_.path() / "registry.sqlite";
    ::setenv("NORVANE_REGISTRY", store_.c_str(), 1);
    ::setenv("NORVANE_TEST_BOOT_ID", "first-boot", 1);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the caller gets whatever the call left in the handle, which starts out null.
  HKEY Create(HKEY root, const wchar_t* path, DWORD options = REG_OPTION_NON_VOLATILE, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY key{};
    EXPECT_EQ(Rc(RegCreateKeyEx(root, path, options, sam, &key, nullptr)), ERROR_SUCCESS) << path;
    opened_.push_back(key);
    return key;
  }

  // Returns the code instead of checking it, so that tests can expect failures. The handle is
  // remembered only on success.
  ErrorCode Open(HKEY root, const wchar_t* path, REGSAM sam = KEY_READ, HKEY* result = nullptr) {
    HKEY key{};
    const ErrorCode code = Rc(RegOpenKeyEx(root, path, 0, sam, &key));
    if (code == ERROR_SUCCESS) opened_.push_back(key);
    if (result != nullptr) *result = key;
    return code;
  }

  // A failed ASSERT leaves this helper only; the calling test records the failure and goes on.
  void Set(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    ASSERT_EQ(Rc(RegSetValueEx(key, name, type, data.data(), static_cast<DWORD>(data.size()))), ERROR_SUCCESS);
  }

  // The value's type and bytes, or the error the query answered.
  struct Read {
    ErrorCode code = ERROR_SUCCESS;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  // Asks twice: first without a buffer to learn the size, then with one of exactly that size. A
  // failure of the first call is returned with empty data.
  Read Query(HKEY key, const wchar_t* name) {
    Read read;
    DWORD size = 0;
    read.code = Rc(RegQueryValueEx(key, name, &read.type, nullptr, &size));
    if (read.code != ERROR_SUCCESS) return read;
    read.data.resize(size);
    // The size from the first call now serves as the capacity of the buffer.
    read.code = Rc(RegQueryValueEx(key, name, &read.type, read.data.data(), &size));
    return read;
  }

  // Walks the indexes from 0 until the registry reports no more items, which is the only way out
  // of the loop. The key must therefore be open with the right to enumerate.
  std::vector<std::wstring> SubKeys(HKEY key) {
    std::vector<std::wstring> names;
    wchar_t name[kMaxKeyNameLength + 1];
    for (DWORD index = 0;; ++index) {
      // The size goes in as capacity with the terminator and comes back as length without it, so
      // it must be reset on each pass. Otherwise a short name would shrink the room for the next.
      DWORD size = kMaxKeyNameLength + 1;
      const ErrorCode code = Rc(RegEnumKeyEx(key, index, name, &size));
      if (code == ERROR_NO_MORE_ITEMS) return names;
      EXPECT_EQ(code, ERROR_SUCCESS);
      names.emplace_back(name, size);
    }
  }

  // Works like SubKeys but for values, leaving type and data out. The buffer suits the short names
  // used here, up to 63 characters and the terminator.
  std::vector<std::wstring> ValueNames(HKEY key) {
    std::vector<std::wstring> names;
    wchar_t name[64];
    for (DWORD index = 0;; ++index) {
      DWORD size = 64;
      const ErrorCode code = Rc(RegEnumValue(key, index, name, &size, nullptr, nullptr, nullptr));
      if (code == ERROR_NO_MORE_ITEMS) return names;
      EXPECT_EQ(code, ERROR_SUCCESS);
      names.emplace_back(name, size);
    }
  }

  // The results are ignored because some handles are no longer valid by now: one test closes its
  // own, others switch to another store.
  void TearDown() override {
    for (HKEY key : opened_) RegCloseKey(key);
  }

  testkit::TempDir dir_;
  std::filesystem::path store_;
  std::vector<HKEY> opened_;
};

// Text is stored as UTF-16, low byte first. For U+1F600, subtracting 0x10000 leaves 0xF600; its
// upper ten bits 0x3D give D83D and its lower ten bits 0x200 give DE00, hence the bytes 3D D8 00
// DE.
TEST(RegistryValueBytes, TypedValuesHaveTheirWindowsByteForms) {
  struct Case {
    const char* name;
    std::vector<BYTE> encoded;
    std::vector<BYTE> expected;
  } cases[] = {
      {"string with terminator", EncodeRegString(L"1.2"), Bytes({'1', 0, '.', 0, '2', 0, 0, 0})},
      {"empty string", EncodeRegString(L""), Bytes({0, 0})},
      {"astral character as a surrogate pair", EncodeRegString(L"\u00e9\U0001F600"),
       Bytes({0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0})},
      {"multi-string double-terminated", EncodeRegMultiString({L"a", L"bc"}),
       Bytes({'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0})},
      {"dword little-endian", EncodeRegDword(0x12345678), Bytes({0x78, 0x56, 0x34, 0x12})},
      {"qword little-endian", EncodeRegQword(0x0102030405060708), Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;

  // Only the first four bytes count, so the trailing FF has no effect.
  EXPECT_EQ(DecodeRegDword(Bytes({0x78, 0x56, 0x34, 0x12, 0xFF})), 0x12345678u);
  EXPECT_EQ(DecodeRegDword(Bytes({0x01, 0x02})), 0x0201u) << "missing bytes count as zero";
}

// Decoding has to cope with data that lacks a terminator, ends in half a character or holds half a
// surrogate pair, since a value may be set with arbitrary bytes.
TEST(RegistryValueBytes, DecodingStopsAtTheFirstNulOrTheEnd) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    std::wstring text;
  } cases[] = {
      {"terminated", Bytes({'a', 0, 'b', 0, 0, 0, 'c', 0}), L"ab"},
      {"unterminated", Bytes({'a', 0, 'b', 0}), L"ab"},
      {"odd last byte ignored", Bytes({'a', 0, 'b'}), L"a"},
      {"surrogate pair joined", Bytes({0x3D, 0xD8, 0x00, 0xDE}), L"\U0001F600"},
      {"lone surrogate kept", Bytes({0x3D, 0xD8, 'x', 0}), std::wstring{wchar_t(0xD83D), L'x'}},
      {"empty", {}, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeRegString(c.bytes), c.text) << c.name;

  EXPECT_EQ(DecodeRegMultiString(EncodeRegMultiString({L"a", L"bc"})), (std::vector<std::wstring>{L"a", L"bc"}));
  // The bytes hold "a", its terminator, an empty string and then "b". The empty string already
  // closes the list, so "b" is not returned.
  EXPECT_EQ(DecodeRegMultiString(Bytes({'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0})), (std::vector<std::wstring>{L"a"}))
      << "an empty string ends the list";
}

TEST_F(RegistryStore, ValuesComeBackAsTheTypeAndBytesTheyWereSetWith) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN");
  // The expandable string must come back with its percent signs intact, and the empty blob must be
  // found with no bytes rather than reported as missing.
  const struct {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } values[] = {
      {L"Version", REG_SZ, EncodeRegString(L"1.2.3")},
      {L"Path", REG_EXPAND_SZ, EncodeRegString(L"%ProgramData%\\x")},
      {L"List", REG_MULTI_SZ, EncodeRegMultiString({L"a", L"b"})},
      {L"Count", REG_DWORD, EncodeRegDword(4294967295u)},
      {L"Big", REG_QWORD, EncodeRegQword(1)},
      {L"Blob", REG_BINARY, Bytes({0, 1, 2, 0xFF})},
      {L"Empty", REG_BINARY, {}},
      {L"", REG_SZ, EncodeRegString(L"default")},
  };
  // All values are set before the first is read, so one that overwrote another would be noticed.
  for (const auto& value : values) Set(key, value.name, value.type, value.data);
  for (const auto& value : values) {
    const Read read = Query(key, value.name);
    EXPECT_EQ(read.code, ERROR_SUCCESS);
    EXPECT_EQ(read.type, value.type);
    EXPECT_EQ(read.data, value.data);
  }
  EXPECT_EQ(Query(key, nullptr).data, EncodeRegString(L"default")) << "a null name is the default value";
  EXPECT_EQ(Query(key, L"Missing").code, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, ASmallBufferGetsMoreDataAndTheSizeNeeded) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Test");
  // 5000 characters and the terminator take 10002 bytes, more than the 8192 offered below.
  const std::vector<BYTE> long_text = EncodeRegString(std::wstring(5000, L'x'));
  Set(key, L"Long", REG_SZ, long_text);

  std::vector<BYTE> buffer(8192, 0xAA);
  DWORD size = static_cast<DWORD>(buffer.size());
  DWORD type = 0;
  EXPECT_EQ(Rc(RegQueryValueEx(key, L"Long", &type, buffer.data(), &size)), ERROR_MORE_DATA);
  // On ERROR_MORE_DATA the size changes from the capacity to the bytes needed, and the type is
  // filled in too, so a caller can grow the buffer and ask again.
  EXPECT_EQ(size, long_text.size());
  EXPECT_EQ(type, REG_SZ);

  buffer.resize(size);
  EXPECT_EQ(Rc(RegQueryValueEx(key, L"Long", &type, buffer.data(), &size)), ERROR_SUCCESS);
  EXPECT_EQ(buffer, long_text);
  // A data buffer without a size is refused, as its capacity would be unknown.
  EXPECT_EQ(Rc(RegQueryValueEx(key, L"Long", nullptr, buffer.data(), nullptr)), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryStore, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
  // The accented letter shows that case folding reaches beyond ASCII.
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\\u00c4rger\\Tool");
  HKEY same{};
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\\u00e4RGER\\tool", KEY_ALL_ACCESS, &same), ERROR_SUCCESS);

  Set(key, L"Version", REG_SZ, EncodeRegString(L"1"));
  Set(key, L"Other", REG_SZ, EncodeRegString(L"2"));
  // Written through the second handle and in other case, yet it must replace the value that the
  // first handle set.
  Set(same, L"VERSION", REG_SZ, EncodeRegString(L"3"));
  EXPECT_EQ(Query(key, L"version").data, EncodeRegString(L"3"));
  EXPECT_EQ(ValueNames(key), (std::vector<std::wstring>{L"Version", L"Other"}))
      << "overwriting keeps the value's name and place";

  HKEY software{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"software", KEY_READ, &software), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(software), (std::vector<std::wstring>{L"\u00c4rger"}));
  // An empty path opens the hive root itself, here to list its direct children.
  HKEY root_key{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"", KEY_READ, &root_key), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(root_key), (std::vector<std::wstring>{L"Software"}));
}

// One call makes A, B and C. The repeat in lower case must find the same key, and the intermediate
// B must be open to use on its own.
TEST_F(RegistryStore, CreatingReportsWhetherTheKeyIsNewAndMakesEveryLevel) {
  HKEY key{};
  DWORD disposition = 0;
  ASSERT_EQ(Rc(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"A\\B\\C", 0, KEY_READ, &key, &disposition)), ERROR_SUCCESS);
  opened_.push_back(key);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Rc(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"a\\b\\c", 0, KEY_READ, &key, &disposition)), ERROR_SUCCESS);
  opened_.push_back(key);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"A\\B"), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"A\\B\\C\\D"), ERROR_FILE_NOT_FOUND);

  HKEY read_only{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"A", KEY_READ, &read_only), ERROR_SUCCESS);
  // The parent handle's rights decide whether a child may be created; the access asked for the new
  // key does not help.
  EXPECT_EQ(Rc(RegCreateKeyEx(read_only, L"New", 0, KEY_READ, &key, nullptr)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Rc(RegCreateKeyEx(read_only, L"B", 0, KEY_READ, &key, nullptr)), ERROR_SUCCESS)
      << "opening an existing key needs no right to create";
  opened_.push_back(key);
  // A single name of 256 characters is too long for a key and is rejected as a bad argument.
  EXPECT_EQ(Rc(RegCreateKeyEx(HKEY_LOCAL_MACHINE, std::wstring(256, L'k').c_str(), 0, KEY_READ, &key, nullptr)),
            ERROR_INVALID_PARAMETER);
}

// Rights are checked against the handle and not the key: two handles to one key, one for reading
// and one for setting values, are each refused what the other may do.
TEST_F(RegistryStore, AHandleGrantsOnlyTheAccessItWasOpenedWith) {
  HKEY full = Create(HKEY_CURRENT_USER, L"Software\\Rights");
  Set(full, L"V", REG_DWORD, EncodeRegDword(1));
  HKEY reader{}, writer{};
  ASSERT_EQ(Open(HKEY_CURRENT_USER, L"Software\\Rights", KEY_READ, &reader), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_CURRENT_USER, L"Software\\Rights", KEY_SET_VALUE, &writer), ERROR_SUCCESS);
  const std::vector<BYTE> data = EncodeRegDword(2);
  EXPECT_EQ(Rc(RegSetValueEx(reader, L"V", REG_DWORD, data.data(), 4)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Rc(RegDeleteValue(reader, L"V")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Query(writer, L"V").code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Rc(RegSetValueEx(writer, L"V", REG_DWORD, data.data(), 4)), ERROR_SUCCESS);
  // The reader sees the 2 stored through the writer, so handles share the key's data and hold no
  // copy from the time they were opened.
  EXPECT_EQ(Query(reader, L"V").data, data);

  EXPECT_EQ(Rc(RegCloseKey(reader)), ERROR_SUCCESS);
  EXPECT_EQ(Query(reader, L"V").code, ERROR_INVALID_HANDLE) << "a closed handle";
  EXPECT_EQ(Rc(RegCloseKey(reader)), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds, unlike the second close of an ordinary handle above.
  EXPECT_EQ(Rc(RegCloseKey(HKEY_LOCAL_MACHINE)), ERROR_SUCCESS);
}

TEST_F(RegistryStore, DeletingAKeyWithSubKeysIsRefusedAndTheTreeDeleteTakesAll) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent");
  Set(parent, L"V", REG_SZ, EncodeRegString(L"x"));
  Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent\\Child\\Grandchild");

  // The key has a child, so the plain delete must refuse before touching anything; the next two
  // checks look for a partial delete.
  EXPECT_EQ(Rc(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent", KEY_WOW64_64KEY)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Query(parent, L"V").code, ERROR_SUCCESS) << "nothing deleted";
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent\\Child\\Grandchild"), ERROR_SUCCESS);

  // A key without children can go, and deleting it again reports it missing.
  EXPECT_EQ(Rc(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent\\Child\\Grandchild", 0)), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent\\Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Rc(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent\\Child\\Grandchild", 0)),
            ERROR_FILE_NOT_FOUND);

  // Restores a second level below the parent, so the tree delete has to descend further than the
  // direct children.
  Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent\\Child\\Again");
  EXPECT_EQ(Rc(RegDeleteTree(parent, nullptr)), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(parent), std::vector<std::wstring>{}) << "without a sub-key the key itself stays, emptied";
  EXPECT_EQ(Query(parent, L"V").code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Rc(RegDeleteTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent")), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Parent"), ERROR_FILE_NOT_FOUND);
  // This differs from ERROR_INVALID_HANDLE: the handle was never closed, but the key it refers to
  // no longer exists.
  EXPECT_EQ(Query(parent, L"V").code, ERROR_KEY_DELETED) << "a handle outliving its key";

  EXPECT_EQ(Rc(RegDeleteKeyEx(HKEY_CURRENT_USER, L"", 0)), ERROR_ACCESS_DENIED) << "a hive root stays";
  EXPECT_EQ(Rc(RegDeleteTree(HKEY_LOCAL_MACHINE, nullptr)), ERROR_ACCESS_DENIED);
  // The refused tree delete of the root must not have emptied it first.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE"), ERROR_SUCCESS);
}

TEST_F(RegistryStore, DeletingAValueLeavesItsSiblings) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Values");
  Set(key, L"A", REG_DWORD, EncodeRegDword(1));
  Set(key, L"B", REG_DWORD, EncodeRegDword(2));
  // The lower-case name removes A, so the second call, in the original case, finds nothing.
  EXPECT_EQ(Rc(RegDeleteValue(key, L"a")), ERROR_SUCCESS);
  EXPECT_EQ(Rc(RegDeleteValue(key, L"A")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ValueNames(key), std::vector<std::wstring>{L"B"});
}

// The value sits one level below the renamed key, so the test also shows that the subtree moves
// along.
TEST_F(RegistryStore, RenamingKeepsTheContentAndRefusesATakenName) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old\\Inner");
  Set(key, L"V", REG_SZ, EncodeRegString(L"kept"));
  Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Taken");

  EXPECT_EQ(Rc(RegRenameKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old", L"Taken")), ERROR_ALREADY_EXISTS);
  // The new name is a single name and not a path, so a backslash in it is refused and a key cannot
  // be moved this way.
  EXPECT_EQ(Rc(RegRenameKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old", L"A\\B")), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Rc(RegRenameKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old", L"New")), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old"), ERROR_FILE_NOT_FOUND);
  HKEY renamed{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New\\Inner", KEY_READ, &renamed), ERROR_SUCCESS);
  EXPECT_EQ(Query(renamed, L"V").data, EncodeRegString(L"kept"));
  // This handle was opened under the old path and still works, so it is not tied to the path text.
  EXPECT_EQ(Query(key, L"V").data, EncodeRegString(L"kept")) << "a handle follows its key";

  // The new name matches the key's own name when case is ignored; that must not count as taken.
  EXPECT_EQ(Rc(RegRenameKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New", L"NEW")), ERROR_SUCCESS) << "a change of case";
  HKEY software{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ, &software), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(software), (std::vector<std::wstring>{L"NEW", L"Taken"}));
  EXPECT_EQ(Rc(RegRenameKey(HKEY_LOCAL_MACHINE, nullptr, L"X")), ERROR_ACCESS_DENIED) << "a hive root";
}

// Sub-keys come back sorted without regard to case, whatever order they were made in, while values
// keep the order in which they were set.
TEST_F(RegistryStore, EnumerationAndKeyInformationCountCharactersAndBytes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Enum");
  for (const wchar_t* name : {L"beta", L"Alpha", L"\u00e9t\u00e9", L"GAMMA"}) {
    Create(key, name);
  }
  Set(key, L"Zeta", REG_BINARY, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  Set(key, L"A", REG_DWORD, EncodeRegDword(7));

  EXPECT_EQ(SubKeys(key), (std::vector<std::wstring>{L"Alpha", L"beta", L"GAMMA", L"\u00e9t\u00e9"}));
  EXPECT_EQ(ValueNames(key), (std::vector<std::wstring>{L"Zeta", L"A"}));

  DWORD sub_keys = 0, longest_key = 0, values = 0, longest_name = 0, largest = 0;
  // The longest key name is 5, from Alpha and GAMMA, and the longest value name is 4, from Zeta.
  // The largest data is Zeta's ten bytes. Lengths leave out the terminator.
  ASSERT_EQ(Rc(RegQueryInfoKey(key, &sub_keys, &longest_key, &values, &longest_name, &largest)), ERROR_SUCCESS);
  EXPECT_EQ(sub_keys, 4u);
  EXPECT_EQ(longest_key, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(longest_name, 4u);
  EXPECT_EQ(largest, 10u);

  wchar_t name[6];
  DWORD size = 5;
  EXPECT_EQ(Rc(RegEnumKeyEx(key, 0, name, &size)), ERROR_MORE_DATA) << "Alpha and its terminator need 6";
  // Set again because the size is both input and output; after success it holds 5, the length
  // without the terminator.
  size = 6;
  EXPECT_EQ(Rc(RegEnumKeyEx(key, 0, name, &size)), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"Alpha");
  EXPECT_EQ(size, 5u);

  wchar_t value_name[8];
  DWORD name_size = 8, type = 0, data_size = 2;
  BYTE data[2];
  // The name fits in its buffer but the data does not, so the call fails and still reports the ten
  // bytes needed.
  EXPECT_EQ(Rc(RegEnumValue(key, 0, value_name, &name_size, &type, data, &data_size)), ERROR_MORE_DATA);
  EXPECT_EQ(data_size, 10u);
  // The two values have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(Rc(RegEnumValue(key, 2, value_name, &name_size, &type, nullptr, nullptr)), ERROR_NO_MORE_ITEMS);
}

// With the 32-bit flag, a path under the machine's Software leads to its WOW6432Node sub-key. The
// same key is then reached by both routes to prove that there is one copy.
TEST_F(RegistryStore, TheThirtyTwoBitViewSeesSoftwareThroughWow6432Node) {
  HKEY key =
      Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  Set(key, L"View", REG_SZ, EncodeRegString(L"32"));

  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane"), ERROR_FILE_NOT_FOUND) << "the native view";
  HKEY native{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Norvane", KEY_READ, &native), ERROR_SUCCESS);
  EXPECT_EQ(Query(native, L"View").data, EncodeRegString(L"32"));
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"software\\wow6432node\\Norvane", KEY_READ | KEY_WOW64_32KEY), ERROR_SUCCESS)
      << "a path already in the node is not redirected twice";

  HKEY software32{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"Software", KEY_READ | KEY_WOW64_32KEY, &software32), ERROR_SUCCESS);
  // No view flag is passed here, so the result depends on the view remembered by the parent
  // handle.
  EXPECT_EQ(Open(software32, L"Norvane"), ERROR_SUCCESS) << "a handle keeps its view";

  Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Only64");
  // The 32-bit view looks inside the node, where this key was not created, and does not fall back
  // to the native one.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Only64", KEY_READ | KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Only64", KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);

  Create(HKEY_CURRENT_USER, L"SOFTWARE\\User");
  EXPECT_EQ(Open(HKEY_CURRENT_USER, L"SOFTWARE\\User", KEY_READ | KEY_WOW64_32KEY), ERROR_SUCCESS)
      << "only the machine's software is redirected";
  // The two view flags contradict each other, so asking for both is an error.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY),
            ERROR_INVALID_PARAMETER);

  // The delete follows the view as well: the native path has no such key, and only the 32-bit view
  // reaches the one to remove.
  EXPECT_EQ(Rc(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane", KEY_WOW64_64KEY)), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Rc(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane", KEY_WOW64_32KEY)), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Norvane"), ERROR_FILE_NOT_FOUND);
}

// A volatile key lasts until the boot identifier changes. The test builds one stable and one
// volatile branch under the same parent, then reopens the store under a new identifier.
TEST_F(RegistryStore, VolatileKeysAreGoneAfterARestartAndHoldOnlyVolatileChildren) {
  HKEY stable = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Stable");
  Set(stable, L"Kept", REG_DWORD, EncodeRegDword(1));
  HKEY session = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Session", REG_OPTION_VOLATILE);
  Set(session, L"Pid", REG_DWORD, EncodeRegDword(42));
  Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Session\\Inner", REG_OPTION_VOLATILE);
  HKEY child{};
  // A lasting key under a volatile one would lose its parent at the restart, so creating it is
  // refused.
  EXPECT_EQ(Rc(RegCreateKeyEx(session, L"Stable", REG_OPTION_NON_VOLATILE, KEY_READ, &child, nullptr)),
            ERROR_CHILD_MUST_BE_VOLATILE);

  bool is_volatile = false;
  EXPECT_EQ(Rc(IsRegistryKeyVolatile(session, is_volatile)), ERROR_SUCCESS);
  EXPECT_TRUE(is_volatile);
  EXPECT_EQ(Rc(IsRegistryKeyVolatile(stable, is_volatile)), ERROR_SUCCESS);
  EXPECT_FALSE(is_volatile);

  // Another spelling of the same file makes this process open the store
  // afresh, as a program started after the restart would.
  ::setenv("NORVANE_TEST_BOOT_ID", "second-boot", 1);
  ::setenv("NORVANE_REGISTRY", (dir_.path() / "." / "registry.sqlite").c_str(), 1);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Session"), ERROR_FILE_NOT_FOUND);
  HKEY reopened{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Stable", KEY_READ, &reopened), ERROR_SUCCESS);
  EXPECT_EQ(Query(reopened, L"Kept").data, EncodeRegDword(1));
  HKEY norvane{};
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane", KEY_READ, &norvane), ERROR_SUCCESS);
  // Listing the parent shows that the volatile key has gone from enumeration too, not just from
  // lookup by path.
  EXPECT_EQ(SubKeys(norvane), std::vector<std::wstring>{L"Stable"});
  EXPECT_EQ(Query(session, L"Pid").code, ERROR_INVALID_HANDLE) << "handles of the previous store are gone";
}

TEST_F(RegistryStore, GetValueTerminatesStringsThatWereStoredWithout) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  // Four bytes spell "10" with no terminator. RegGetValue must add it, so the answer grows to six
  // bytes, equal to the encoded string.
  Set(key, L"Bare", REG_SZ, Bytes({'1', 0, '0', 0}));
  Set(key, L"CurrentMajorVersionNumber", REG_DWORD, EncodeRegDword(10));

  BYTE buffer[16] = {};
  DWORD size = sizeof buffer, type = 0;
  ASSERT_EQ(Rc(RegGetValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"Bare",
                           RRF_RT_ANY, &type, buffer, &size)),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), EncodeRegString(L"10"));

  // Too small for a four-byte number, so the call must report the size needed instead of handing
  // out half a value.
  size = 2;
  // With a null sub-key the value is read from the key behind the handle itself.
  EXPECT_EQ(Rc(RegGetValue(key, nullptr, L"CurrentMajorVersionNumber", RRF_RT_ANY, &type, buffer, &size)),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(Rc(RegGetValue(key, nullptr, L"Missing", RRF_RT_ANY, &type, buffer, &size)), ERROR_FILE_NOT_FOUND);
  // A missing sub-key gives the same code as a missing value, so the code alone does not tell a
  // caller which one was absent.
  EXPECT_EQ(Rc(RegGetValue(key, L"NoSuchKey", L"Bare", RRF_RT_ANY, &type, buffer, &size)), ERROR_FILE_NOT_FOUND);
}

// The callback's result decides: ERROR_SUCCESS keeps the changes, while an error code or an
// exception undoes them and is passed on to the caller.
TEST_F(RegistryStore, ATransactionCommitsAllOrNothing) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Batch");
  const std::vector<BYTE> one = EncodeRegDword(1);

  EXPECT_EQ(Rc(RunRegistryTransaction([&] {
              // The results of the inner calls are not looked at; the error returned at the end is
              // what discards both the value and the new key.
              RegSetValueEx(key, L"First", REG_DWORD, one.data(), 4);
              HKEY created{};
              RegCreateKeyEx(key, L"Sub", 0, KEY_READ, &created, nullptr);
              RegCloseKey(created);
              return static_cast<LONG>(ERROR_CANTWRITE);
            })),
            ERROR_CANTWRITE);
  EXPECT_EQ(Query(key, L"First").code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(key, L"Sub"), ERROR_FILE_NOT_FOUND);

  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  EXPECT_THROW(RunRegistryTransaction([&]() -> LONG {
                 RegSetValueEx(key, L"Thrown", REG_DWORD, one.data(), 4);
                 throw std::runtime_error("stop");
               }),
               std::runtime_error);
  EXPECT_EQ(Query(key, L"Thrown").code, ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(Rc(RunRegistryTransaction([&] { return RegSetValueEx(key, L"Kept", REG_DWORD, one.data(), 4); })),
            ERROR_SUCCESS);
  EXPECT_EQ(Query(key, L"Kept").data, one);
}

TEST_F(RegistryStore, TheStoreIsPrivateToItsUser) {
  // Neither folder exists yet, so creating the key must make both of them and the file.
  const auto store = dir_.path() / "new" / "deeper" / "registry.sqlite";
  ::setenv("NORVANE_REGISTRY", store.c_str(), 1);
  // With an empty mask no permission bits are removed by the environment, so the modes found below
  // are those the store asked for. The old mask is restored before any check can end the test
  // early.
  const mode_t old_mask = ::umask(0);
  Create(HKEY_CURRENT_USER, L"Software\\Private");
  ::umask(old_mask);

  for (const auto& [path, mode] : {std::pair{store, 0600}, {store.parent_path(), 0700}, {dir_.path() / "new", 0700}}) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type bits, which stat returns in the same field.
    EXPECT_EQ(status.st_mode & 0777, static_cast<mode_t>(mode)) << path;
  }
}

// Without the store variable the path is built from XDG_DATA_HOME, set here to the temporary
// folder so the user's own data stays untouched.
TEST_F(RegistryStore, TheDefaultStoreLivesInTheUsersDataFolder) {
  ::unsetenv("NORVANE_REGISTRY");
  ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  EXPECT_EQ(RegistryStorePath(), dir_.path() / "Norvane" / "registry" / "registry.sqlite");
  // Using the registry, not asking for its path, is what must bring the file into being.
  Create(HKEY_CURRENT_USER, L"Software\\Default");
  EXPECT_TRUE(std::filesystem::exists(RegistryStorePath()));
}

TEST_F(RegistryStore, AFileThatIsNoStoreIsReportedAsABadDatabase) {
  // The file is in place before the first registry call, so the store has to open existing content
  // that is no database rather than create a new one.
  dir_.WriteFile("registry.sqlite", std::string(4096, 'x'));
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE"), ERROR_BADDB);
  ::setenv("NORVANE_REGISTRY", (dir_.path() / "missing-folder-is-a-file" / "r.sqlite").c_str(), 1);
  // A regular file takes the place of the parent folder, so the database cannot be created there.
  // This gives a different error from a file that opens but has the wrong content.
  dir_.WriteFile("missing-folder-is-a-file", "");
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE"), ERROR_CANTOPEN);
}

}  // namespace
