// The registry store that stands in for the Windows registry: Win32-shaped
// functions over one SQLite database, so the utilities read and write keys
// and values with the semantics and result codes they would get on Windows.
//
// The database is the file named by NORVANE_REGISTRY, or, when that is unset,
// registry/registry.sqlite under the user's Norvane data folder; a new store
// is created 0600 in folders created 0700. The path is read again at every
// call, and a change of it closes every open handle of the previous store.
//
// What holds as on Windows:
// - Key and value names are case-insensitive and case-preserving; key paths
//   separate their names with backslashes.
// - Values keep the bytes they were given: strings as UTF-16LE with their
//   terminator, multi-strings double-terminated, numbers little-endian.
// - A key with sub-keys is not deleted by RegDeleteKeyEx (ERROR_ACCESS_DENIED);
//   the hive roots are never deleted or renamed.
// - A volatile key lives until the machine restarts: the store records the
//   boot it was made in (/proc/sys/kernel/random/boot_id, or the text of
//   NORVANE_TEST_BOOT_ID) and drops the volatile keys of other boots when a
//   process opens it. A stable key cannot be created under a volatile one.
// - KEY_WOW64_32KEY reads and writes HKLM\SOFTWARE through
//   HKLM\SOFTWARE\WOW6432Node; the native view is the 64-bit one.
// - A handle grants the access it was opened with; operations on a key that
//   was deleted meanwhile answer ERROR_KEY_DELETED.
// Differences: HKEY_CLASSES_ROOT and HKEY_USERS are plain hives of their own,
// and RegGetValue returns expandable strings unexpanded.
//
// Every change runs in one SQLite transaction that waits for a busy store, so
// concurrent programs never lose a write. Any thread may call; one lock per
// process serialises the calls. Failures of the store itself answer
// ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE or ERROR_BADDB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Norvane::Win {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using REGSAM = DWORD;

// A key handle: one of the predefined roots or a key opened by this process.
enum class HKEY : std::uintptr_t {};

inline constexpr HKEY HKEY_CLASSES_ROOT{0x80000000};
inline constexpr HKEY HKEY_CURRENT_USER{0x80000001};
inline constexpr HKEY HKEY_LOCAL_MACHINE{0x80000002};
inline constexpr HKEY HKEY_USERS{0x80000003};

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights and views.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyEx.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// RegGetValue accepts any value type; it is the only type filter supported.
inline constexpr DWORD RRF_RT_ANY = 0x0000ffff;

// The longest key name and value name, in characters.
inline constexpr DWORD kMaxKeyNameLength = 255;
inline constexpr DWORD kMaxValueNameLength = 16383;

// --- Win32-shaped functions --------------------------------------------------
// Sub-key and value names may be null where Windows allows it (the key itself,
// the default value). Sizes are in bytes for data and in characters for names;
// a name buffer's size includes room for the terminator on the way in and
// counts the name without it on the way out.

LONG RegOpenKeyEx(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM sam, HKEY* result);
// Creates every missing key of the path with `options`; `disposition` may be null.
LONG RegCreateKeyEx(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM sam, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);

// With `data` null only the type and the size are answered; a buffer too
// small gives ERROR_MORE_DATA with the size needed.
LONG RegQueryValueEx(HKEY key, const wchar_t* value_name, DWORD* type, BYTE* data, DWORD* size);
// As RegQueryValueEx on `sub_key` below `key`, with string data always
// terminated (the terminator added to the size when the stored bytes lack it).
LONG RegGetValue(HKEY key, const wchar_t* sub_key, const wchar_t* value_name, DWORD flags, DWORD* type, void* data,
                 DWORD* size);
LONG RegSetValueEx(HKEY key, const wchar_t* value_name, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const wchar_t* value_name);

// `sam` chooses the view (KEY_WOW64_32KEY or KEY_WOW64_64KEY) in which `sub_key` is found.
LONG RegDeleteKeyEx(HKEY key, const wchar_t* sub_key, REGSAM sam);
// The key with everything below it; with no sub-key, everything below `key` and its values.
LONG RegDeleteTree(HKEY key, const wchar_t* sub_key);
// Gives `sub_key` (or `key` itself when it is null or empty) the name `new_name`.
LONG RegRenameKey(HKEY key, const wchar_t* sub_key, const wchar_t* new_name);

// Sub-keys come in the order of their upper-cased names, values in the order
// they were first set.
LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* name_size);
LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* name_size, DWORD* type, BYTE* data, DWORD* data_size);
// Each output may be null. Name lengths exclude the terminator.
LONG RegQueryInfoKey(HKEY key, DWORD* sub_keys, DWORD* max_sub_key_length, DWORD* values, DWORD* max_value_name_length,
                     DWORD* max_value_size);

// --- Store services without a Win32 counterpart -----------------------------

// Owns a key handle and closes it when it goes.
class UniqueKey {
 public:
  UniqueKey() = default;
  ~UniqueKey() { Reset(); }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;

  // Where RegOpenKeyEx or RegCreateKeyEx puts the handle; a held one is closed first.
  HKEY* receive() {
    Reset();
    return &key_;
  }
  HKEY get() const { return key_; }
  void Reset() {
    if (key_ != HKEY{}) RegCloseKey(key_);
    key_ = HKEY{};
  }

 private:
  HKEY key_{};
};

// Queries a value whatever its size: starts with room for `first_size` bytes
// and grows as the store answers ERROR_MORE_DATA. On success `data` holds
// exactly the value's bytes.
LONG RegQueryValueWhole(HKEY key, const wchar_t* value_name, DWORD* type, std::vector<BYTE>& data,
                        DWORD first_size);


// Runs `changes` on the calling thread as one transaction: what the registry
// calls inside it change becomes visible to other programs only together.
// When `changes` answers anything but ERROR_SUCCESS, every change it made is
// undone and that code is returned; an exception from it undoes them too and
// goes on to the caller. Other threads of the process wait until it ends.
LONG RunRegistryTransaction(const std::function<LONG()>& changes);

// Whether the key was created volatile.
LONG IsRegistryKeyVolatile(HKEY key, bool& is_volatile);

// The database file the next call will use; empty when no path can be formed.
std::filesystem::path RegistryStorePath();

// --- Value bytes ---------------------------------------------------------------

// UTF-16LE with one terminating NUL unit.
std::vector<BYTE> EncodeRegString(std::wstring_view text);
// Each text terminated, then one more NUL unit; the texts must not be empty.
std::vector<BYTE> EncodeRegMultiString(const std::vector<std::wstring>& texts);
std::vector<BYTE> EncodeRegDword(DWORD value);
std::vector<BYTE> EncodeRegQword(std::uint64_t value);

// The UTF-16LE text of `bytes` up to its first NUL unit or its end (an odd
// last byte is ignored). Surrogate pairs become one character; a lone
// surrogate stays as it is.
std::wstring DecodeRegString(std::span<const BYTE> bytes);
// The texts of a multi-string, up to the first empty one or the end.
std::vector<std::wstring> DecodeRegMultiString(std::span<const BYTE> bytes);
// The first four bytes as a little-endian number; missing bytes count as 0.
DWORD DecodeRegDword(std::span<const BYTE> bytes);

}  // namespace Norvane::Win
