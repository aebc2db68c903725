// The Win32-shaped registry functions: handles, views, access rights and the
// Windows answers, over the rows of registry_store.
#include "win/registry.h"
#include "win/user_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <new>

#include "registry_store.h"
#include "win/known_folders.h"
#include "win/utf8.h"
#include "win/win_error.h"

namespace Norvane::Win {
namespace {

using registry_store::Key;
using registry_store::KeyId;
using registry_store::MakeName;
using registry_store::Store;
using registry_store::StoreError;
using Transaction = Store::Transaction;

// Predefined roots are the four handle values from here up, and the offset is the hive number:
// 0x80000002 gives 2, which is kLocalMachine.
constexpr std::uintptr_t kFirstPredefined = 0x80000000;
constexpr int kLocalMachine = 2;

// What a handle stands for: rows are reached through `id`, while `path` is kept so that Locate can
// tell whether the key lies under HKLM\SOFTWARE and where a redirected lookup must go.
struct OpenKey {
  int hive;                        // 0 to 3, as the predefined roots count
  std::vector<std::wstring> path;  // from the hive root, as it was found
  // The key's row may be deleted while the handle is still open, so users of this id check it
  // through Existing or Find.
  KeyId id;
  // The rights exactly as the caller asked for them when opening; Require tests later calls
  // against this mask.
  REGSAM access;
  // The view settled at opening, which later calls inherit unless they name one themselves.
  bool view32;
};

struct State {
  // Guards everything below; recursive so the calls made inside
  // RunRegistryTransaction join its transaction on the same thread.
  std::recursive_mutex mutex;
  std::unique_ptr<Store> store;
  // Row ids in here mean something only in the store that is open now, so Connect clears the map
  // whenever it changes the store.
  std::map<std::uintptr_t, OpenKey> handles;
  // Not set back when the store changes, so a handle of the previous store is unknown afterwards
  // instead of matching a newer key.
  std::uintptr_t next_handle = 0x1000;
  // Above zero while RunRegistryTransaction is running its changes; Connect then leaves the store
  // alone.
  int transaction_depth = 0;
};

State& Shared() {
  static State state;
  return state;
}

// (Re)opens the store when none is open or NORVANE_REGISTRY names another;
// the handles of the previous store go with it.
void Connect(State& state) {
  // A running transaction refers to the current Store object, so replacing it here would destroy
  // the store under that transaction.
  if (state.transaction_depth > 0) return;
  std::filesystem::path path = RegistryStorePath();
  // The path is worked out again on each call, so a changed NORVANE_REGISTRY takes effect at the
  // next call outside a transaction.
  if (state.store && state.store->path() == path) return;
  state.handles.clear();
  // The old store is let go before the new one is opened. If the constructor throws, `store` stays
  // null and the next call tries again.
  state.store.reset();
  state.store = std::make_unique<Store>(path);
}

// Runs `body` under the lock with a connected store and turns StoreError and bad_alloc into return
// codes. A body that returns or throws before its Commit has its transaction rolled back, because
// the Transaction is a local of the body and ends before the lock is released.
template <typename Body>
LONG Guarded(Body&& body) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // The default store lives in the desktop user's own folder: an elevated run
  // touches it (and its journal) as that user, so it stays the user's file and
  // a link the user planted leads nowhere the user could not write.
  std::optional<DesktopUserFileAccess> as_desktop_user;
  // The same test as in RegistryStorePath, so the switch of user is made just when the default
  // path is used. The object is declared after the lock and therefore ends before the lock is
  // released.
  if (const char* named = std::getenv("NORVANE_REGISTRY"); named == nullptr || *named == '\0') {
    as_desktop_user.emplace();
  }
  try {
    Connect(state);
    return body(*state.store, state);
  } catch (const StoreError& error) {
    return static_cast<LONG>(error.code);
  } catch (const std::bad_alloc&) {
    return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// The open key behind a handle; a predefined root is open with every right.
OpenKey Resolve(Store& store, const State& state, HKEY key) {
  const auto value = static_cast<std::uintptr_t>(key);
  if (value >= kFirstPredefined && value < kFirstPredefined + 4) {
    const int hive = static_cast<int>(value - kFirstPredefined);
    // Roots have an empty path and the 64-bit view; a 32-bit caller must pass KEY_WOW64_32KEY to
    // be redirected from here.
    return OpenKey{hive, {}, store.Root(hive), KEY_ALL_ACCESS, false};
  }
  auto found = state.handles.find(value);
  if (found == state.handles.end()) throw StoreError{ERROR_INVALID_HANDLE};
  return found->second;
}

// Deleting a key leaves its open handles in the table. This check makes such a handle answer
// ERROR_KEY_DELETED, where a plain value lookup would only report that nothing was found.
Key Existing(Store& store, const OpenKey& key) {
  auto row = store.FindKey(key.id);
  if (!row) throw StoreError{ERROR_KEY_DELETED};
  return *row;
}

// Every bit of `right` must be present; a partial match is refused.
void Require(const OpenKey& key, REGSAM right) {
  if ((key.access & right) != right) throw StoreError{ERROR_ACCESS_DENIED};
}

// Picks the view for one call: neither flag inherits the base key's view, one flag decides, and
// both together are an error.
bool IsView32(REGSAM sam, const OpenKey& base) {
  const REGSAM views = sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (views == (KEY_WOW64_32KEY | KEY_WOW64_64KEY)) throw StoreError{ERROR_INVALID_PARAMETER};
  if (views == 0) return base.view32;
  return views == KEY_WOW64_32KEY;
}

// Splits at backslashes and skips empty parts, so "\A\\B\" gives A and B. Null or empty text gives
// no names, which the callers take to mean the key itself.
std::vector<std::wstring> SplitPath(const wchar_t* sub_key) {
  std::vector<std::wstring> names;
  if (sub_key == nullptr) return names;
  std::wstring_view rest = sub_key;
  while (!rest.empty()) {
    // find gives npos for the last part, and min turns that into the rest of the text.
    const std::size_t end = std::min(rest.find(L'\\'), rest.size());
    if (end > kMaxKeyNameLength) throw StoreError{ERROR_INVALID_PARAMETER};
    if (end > 0) names.emplace_back(rest.substr(0, end));
    // Drops the name and its backslash, but no more than is left: "A\B" loses two characters and
    // leaves "B", which then loses its single one.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return names;
}

// `upper` must already be in upper case, because it is compared with the folded form; hence
// "WOW6432NODE" below, although the key is created as WOW6432Node.
bool SameName(const std::wstring& a, const char* upper) { return MakeName(a).fold == upper; }

// Where a sub-key path is looked up: from which key, through which names.
struct Route {
  // The base key, or the hive root when a redirection has to begin above the base key.
  KeyId start;
  std::vector<std::wstring> names;
  // Includes any redirection, and becomes the `path` of the handle opened on this route.
  std::vector<std::wstring> full;  // from the hive root
};

// The 32-bit view sees HKLM\SOFTWARE through its WOW6432Node sub-key, as
// 64-bit Windows redirects it.
Route Locate(Store& store, const OpenKey& base, std::vector<std::wstring> names, bool view32) {
  Route route{base.id, names, base.path};
  route.full.insert(route.full.end(), names.begin(), names.end());
  std::vector<std::wstring>& full = route.full;
  // Applies only to HKLM in the 32-bit view, when the first name is SOFTWARE and the second is not
  // yet the redirected sub-key; without that last test a path that already went through it would
  // be redirected twice.
  const bool redirected = base.hive == kLocalMachine && view32 && !full.empty() && SameName(full[0], "SOFTWARE") &&
                          !(full.size() > 1 && SameName(full[1], "WOW6432NODE"));
  if (!redirected) return route;
  full.insert(full.begin() + 1, L"WOW6432Node");
  // WOW6432Node goes in at position 1, so a base of at most one name still lies above it and the
  // walk can start there. From the root, Software\Demo becomes Software, WOW6432Node, Demo; from a
  // handle on Software the remaining names are WOW6432Node, Demo.
  if (base.path.size() <= 1) {
    route.names.assign(full.begin() + static_cast<std::ptrdiff_t>(base.path.size()), full.end());
  } else {
    // A deeper base, such as Software\Demo opened in the 64-bit view, lies on the other branch, so
    // the walk starts again at the hive root with the whole path.
    route.start = store.Root(base.hive);
    route.names = full;
  }
  return route;
}

// Walks the route one name at a time. A start that is gone gives ERROR_KEY_DELETED, a name not
// found on the way gives ERROR_FILE_NOT_FOUND, and a route without names gives the start itself.
Key Find(Store& store, const Route& route) {
  auto key = store.FindKey(route.start);
  if (!key) throw StoreError{ERROR_KEY_DELETED};
  for (const auto& name : route.names) {
    key = store.FindChild(key->id, MakeName(name));
    if (!key) throw StoreError{ERROR_FILE_NOT_FOUND};
  }
  return *key;
}

// Opening and creating call this only after their Commit, so a commit that fails leaves no handle
// behind.
HKEY AddHandle(State& state, OpenKey key) {
  const std::uintptr_t value = state.next_handle;
  state.next_handle += 4;
  state.handles.emplace(value, std::move(key));
  return HKEY{value};
}

// Stored text that cannot be converted comes out as an empty string, not as an error.
std::wstring Wide(const std::string& stored) { return Text::Utf8ToWide(stored).value_or(std::wstring()); }

// Hands value data to a caller's buffer the way RegQueryValueEx does.
LONG Deliver(DWORD value_type, const std::vector<BYTE>& bytes, DWORD* type, BYTE* data, DWORD* size) {
  // The type is set before the size is looked at, so a caller whose buffer is too small still
  // learns it.
  if (type != nullptr) *type = value_type;
  if (size == nullptr) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(bytes.size());
  // Six bytes for a buffer of four set the size to 6, leave the buffer untouched and answer
  // ERROR_MORE_DATA. With a null buffer the same size comes back with ERROR_SUCCESS.
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed > 0) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// The size counts characters, with the terminator on the way in and without it on the way out:
// "Run" needs 4 and reports 3. If the buffer is too small, neither it nor the size is changed.
LONG DeliverName(const std::string& stored, wchar_t* name, DWORD* name_size) {
  const std::wstring wide = Wide(stored);
  if (*name_size < wide.size() + 1) return ERROR_MORE_DATA;
  std::copy(wide.begin(), wide.end(), name);
  name[wide.size()] = L'\0';
  *name_size = static_cast<DWORD>(wide.size());
  return ERROR_SUCCESS;
}

// A unit is two bytes, as in UTF-16. Terminate makes the length even first, so that the bytes
// checked here line up with whole units.
bool EndsWithNulUnits(const std::vector<BYTE>& bytes, std::size_t units) {
  if (bytes.size() < 2 * units) return false;
  for (std::size_t i = bytes.size() - 2 * units; i < bytes.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// String data as RegGetValue hands it out: ending in its terminator (two for
// a multi-string) even when the stored bytes lack it.
void Terminate(DWORD type, std::vector<BYTE>& bytes) {
  std::size_t units = type == REG_MULTI_SZ ? 2 : type == REG_SZ || type == REG_EXPAND_SZ ? 1 : 0;
  if (units == 0) return;
  // Completes a half unit before terminators are added: a REG_SZ of 41 00 42 becomes 41 00 42 00
  // and then gets 00 00. An empty multi-string grows to four zero bytes.
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  while (!EndsWithNulUnits(bytes, units)) bytes.insert(bytes.end(), {0, 0});
}

void Put(DWORD* output, DWORD value) {
  if (output != nullptr) *output = value;
}

// A null name and an empty one both stand for the key's default value, which is stored under the
// empty name.
registry_store::Name ValueName(const wchar_t* name) {
  const std::wstring_view text = name == nullptr ? std::wstring_view() : std::wstring_view(name);
  if (text.size() > kMaxValueNameLength) throw StoreError{ERROR_INVALID_PARAMETER};
  return MakeName(text);
}

}  // namespace

std::filesystem::path RegistryStorePath() {
  if (const char* path = std::getenv("NORVANE_REGISTRY"); path != nullptr && *path != '\0') return path;
  const std::filesystem::path data = LocalAppDataFolder();
  // Without this the joined path would be relative and the store would land in the current
  // directory. The Store constructor refuses an empty path with ERROR_CANTOPEN.
  if (data.empty()) return {};
  return data / "Norvane" / "registry" / "registry.sqlite";
}

LONG RegOpenKeyEx(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM sam, HKEY* result) {
  if (result == nullptr || options != 0) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& store, State& state) -> LONG {
    // One read transaction covers the whole walk, so another program cannot change the tree
    // between two names of the path.
    Transaction read(store, Transaction::Kind::kRead);
    const OpenKey base = Resolve(store, state, key);
    const bool view32 = IsView32(sam, base);
    const Route route = Locate(store, base, SplitPath(sub_key), view32);
    const Key found = Find(store, route);
    read.Commit();
    *result = AddHandle(state, OpenKey{base.hive, route.full, found.id, sam, view32});
    return ERROR_SUCCESS;
  });
}

LONG RegCreateKeyEx(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM sam, HKEY* result, DWORD* disposition) {
  // An empty sub_key is accepted and opens the base key itself; only null is refused.
  if (sub_key == nullptr || result == nullptr || (options & ~REG_OPTION_VOLATILE) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  const bool make_volatile = options == REG_OPTION_VOLATILE;
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction write(store, Transaction::Kind::kWrite);
    const OpenKey base = Resolve(store, state, key);
    const bool view32 = IsView32(sam, base);
    const Route route = Locate(store, base, SplitPath(sub_key), view32);
    // Find cannot be used here, because names without a key are what this function creates, so the
    // start is checked by hand.
    auto current = store.FindKey(route.start);
    if (!current) throw StoreError{ERROR_KEY_DELETED};
    bool created = false;
    for (const auto& text : route.names) {
      const auto name = MakeName(text);
      if (auto child = store.FindChild(current->id, name)) {
        current = child;
        continue;
      }
      // The right is asked for at the first name that has to be created. A path that exists in
      // full is opened without it.
      if (!created) Require(base, KEY_CREATE_SUB_KEY);
      // A lasting key below a volatile one would lose its parent at the next boot. The throw also
      // rolls back keys created earlier in this loop.
      if (current->is_volatile && !make_volatile) throw StoreError{ERROR_CHILD_MUST_BE_VOLATILE};
      current = Key{store.AddChild(current->id, name, make_volatile), current->id, make_volatile};
      created = true;
    }
    write.Commit();
    *result = AddHandle(state, OpenKey{base.hive, route.full, current->id, sam, view32});
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

// Does not go through Guarded, since only the handle table is involved and closing should not open
// a store. Predefined roots are accepted and stay open.
LONG RegCloseKey(HKEY key) {
  const auto value = static_cast<std::uintptr_t>(key);
  if (value >= kFirstPredefined && value < kFirstPredefined + 4) return ERROR_SUCCESS;
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  return state.handles.erase(value) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, const wchar_t* value_name, DWORD* type, BYTE* data, DWORD* size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction read(store, Transaction::Kind::kRead);
    const OpenKey base = Resolve(store, state, key);
    Require(base, KEY_QUERY_VALUE);
    // Called for its exception only; the row is not needed.
    Existing(store, base);
    auto value = store.FindValue(base.id, ValueName(value_name));
    // Leaving without Commit rolls the transaction back, which costs nothing here because it only
    // read.
    if (!value) return ERROR_FILE_NOT_FOUND;
    read.Commit();
    return Deliver(value->type, value->data, type, data, size);
  });
}

LONG RegGetValue(HKEY key, const wchar_t* sub_key, const wchar_t* value_name, DWORD flags, DWORD* type, void* data,
                 DWORD* size) {
  if (flags != RRF_RT_ANY || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction read(store, Transaction::Kind::kRead);
    const OpenKey base = Resolve(store, state, key);
    std::vector<std::wstring> names = SplitPath(sub_key);
    // The sub-key is opened for querying of its own; only the key itself needs the right.
    if (names.empty()) Require(base, KEY_QUERY_VALUE);
    // `names` is moved away here, so the test for an empty sub-key has to come first. The view is
    // the handle's own, as this function has no parameter for it.
    const Key found = Find(store, Locate(store, base, std::move(names), base.view32));
    auto value = store.FindValue(found.id, ValueName(value_name));
    if (!value) return ERROR_FILE_NOT_FOUND;
    read.Commit();
    // Must come before Deliver, so that the reported size includes the terminators added here.
    Terminate(value->type, value->data);
    return Deliver(value->type, value->data, type, static_cast<BYTE*>(data), size);
  });
}

LONG RegSetValueEx(HKEY key, const wchar_t* value_name, DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction write(store, Transaction::Kind::kWrite);
    const OpenKey base = Resolve(store, state, key);
    Require(base, KEY_SET_VALUE);
    Existing(store, base);
    // The bytes are stored as given, without a check against the type; a string without its
    // terminator gets one only when RegGetValue reads it.
    store.SetValue(base.id, ValueName(value_name), type, std::span<const BYTE>(data, size));
    write.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, const wchar_t* value_name) {
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction write(store, Transaction::Kind::kWrite);
    const OpenKey base = Resolve(store, state, key);
    Require(base, KEY_SET_VALUE);
    Existing(store, base);
    if (!store.DeleteValue(base.id, ValueName(value_name))) return ERROR_FILE_NOT_FOUND;
    write.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyEx(HKEY key, const wchar_t* sub_key, REGSAM sam) {
  if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction write(store, Transaction::Kind::kWrite);
    const OpenKey base = Resolve(store, state, key);
    // `sam` serves only to choose the view in which the sub-key is looked up.
    const Key target = Find(store, Locate(store, base, SplitPath(sub_key), IsView32(sam, base)));
    // Windows answers "access denied" for a key that still has sub-keys, and for a hive root.
    if (target.parent == 0 || store.HasChildren(target.id)) return ERROR_ACCESS_DENIED;
    store.DeleteTree(target.id, false);
    write.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteTree(HKEY key, const wchar_t* sub_key) {
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction write(store, Transaction::Kind::kWrite);
    const OpenKey base = Resolve(store, state, key);
    std::vector<std::wstring> names = SplitPath(sub_key);
    // Without a sub-key the handle's key is emptied of values and sub-keys but stays itself. This
    // is noted before `names` is moved away.
    const bool keep_self = names.empty();
    const Key target = Find(store, Locate(store, base, std::move(names), base.view32));
    if (target.parent == 0) return ERROR_ACCESS_DENIED;
    store.DeleteTree(target.id, keep_self);
    write.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegRenameKey(HKEY key, const wchar_t* sub_key, const wchar_t* new_name) {
  if (new_name == nullptr) return ERROR_INVALID_PARAMETER;
  const std::wstring_view text = new_name;
  // The new name is a single name, not a path, so a key cannot be moved to another parent this
  // way.
  if (text.empty() || text.size() > kMaxKeyNameLength || text.find(L'\\') != std::wstring_view::npos) {
    return ERROR_INVALID_PARAMETER;
  }
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction write(store, Transaction::Kind::kWrite);
    const OpenKey base = Resolve(store, state, key);
    const Key target = Find(store, Locate(store, base, SplitPath(sub_key), base.view32));
    if (target.parent == 0) return ERROR_ACCESS_DENIED;
    const auto name = MakeName(text);
    // A change of case only, from "demo" to "Demo", finds the key itself under the same folded
    // name; comparing the ids lets that through.
    if (auto sibling = store.FindChild(target.parent, name); sibling && sibling->id != target.id) {
      return ERROR_ALREADY_EXISTS;
    }
    store.Rename(target.id, name);
    write.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* name_size) {
  if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction read(store, Transaction::Kind::kRead);
    const OpenKey base = Resolve(store, state, key);
    Require(base, KEY_ENUMERATE_SUB_KEYS);
    Existing(store, base);
    // The index is a position in the current order, not a cursor: after child 0 is deleted, the
    // former child 1 answers to 0. A caller deleting as it goes should ask for index 0 again or
    // count downwards.
    auto child = store.ChildName(base.id, index);
    if (!child) return ERROR_NO_MORE_ITEMS;
    read.Commit();
    return DeliverName(*child, name, name_size);
  });
}

LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* name_size, DWORD* type, BYTE* data, DWORD* data_size) {
  if (name == nullptr || name_size == nullptr || (data != nullptr && data_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction read(store, Transaction::Kind::kRead);
    const OpenKey base = Resolve(store, state, key);
    Require(base, KEY_QUERY_VALUE);
    Existing(store, base);
    auto value = store.ValueAt(base.id, index);
    if (!value) return ERROR_NO_MORE_ITEMS;
    read.Commit();
    // The name goes first, so a name buffer that is too small leaves type, data and data size
    // untouched. If only the data does not fit, the name has already been written.
    if (LONG named = DeliverName(value->name, name, name_size); named != ERROR_SUCCESS) return named;
    return Deliver(value->type, value->data, type, data, data_size);
  });
}

LONG RegQueryInfoKey(HKEY key, DWORD* sub_keys, DWORD* max_sub_key_length, DWORD* values, DWORD* max_value_name_length,
                     DWORD* max_value_size) {
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction read(store, Transaction::Kind::kRead);
    const OpenKey base = Resolve(store, state, key);
    Require(base, KEY_QUERY_VALUE);
    Existing(store, base);
    const registry_store::KeyStats stats = store.Stats(base.id);
    read.Commit();
    // Lengths come without a terminator, so a buffer for RegEnumKeyEx or RegEnumValue needs one
    // character more than the maximum.
    Put(sub_keys, stats.sub_keys);
    Put(max_sub_key_length, stats.max_sub_key_length);
    Put(values, stats.values);
    Put(max_value_name_length, stats.max_value_name_length);
    Put(max_value_size, stats.max_value_size);
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueWhole(HKEY key, const wchar_t* value_name, DWORD* type, std::vector<BYTE>& data,
                        DWORD first_size) {
  data.resize(first_size);
  // Loops because another program may enlarge the value between two calls. With 16 bytes at first
  // and a value of 40, the first call asks for 40 and the second fits unless the value has grown
  // meanwhile.
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    const LONG result = RegQueryValueEx(key, value_name, type, data.data(), &size);
    if (result == ERROR_MORE_DATA) {
      data.resize(size);
      continue;
    }
    // Cuts the vector to the bytes really delivered; after an error its size and content mean
    // nothing.
    if (result == ERROR_SUCCESS) data.resize(size);
    return result;
  }
}

// Runs several registry calls as one change. The lock is held throughout, so calls from this
// thread join through savepoints while other threads wait.
LONG RunRegistryTransaction(const std::function<LONG()>& changes) {
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction batch(store, Transaction::Kind::kWrite);
    ++state.transaction_depth;
    // Lowers the depth even when `changes` throws; a count left above zero would keep Connect from
    // ever changing the store again.
    struct Leave {
      State& state;
      ~Leave() { --state.transaction_depth; }
    } leave{state};
    const LONG result = changes();
    // Any result but success drops the whole batch, including calls inside it that had already
    // succeeded.
    if (result != ERROR_SUCCESS) return result;
    batch.Commit();
    return ERROR_SUCCESS;
  });
}

LONG IsRegistryKeyVolatile(HKEY key, bool& is_volatile) {
  return Guarded([&](Store& store, State& state) -> LONG {
    Transaction read(store, Transaction::Kind::kRead);
    // The caller's variable is written only when the key is found; otherwise Existing or Resolve
    // throws first.
    is_volatile = Existing(store, Resolve(store, state, key)).is_volatile;
    read.Commit();
    return ERROR_SUCCESS;
  });
}

}  // namespace Norvane::Win
