// The SQLite side of the registry: one connection to the store's database,
// its schema, transactions, and the key and value rows the Win32-shaped
// functions work on. Not thread-safe: the caller holds the process's
// registry lock around every use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/registry.h"
#include "win/win_error.h"

struct sqlite3;

namespace Norvane::Win::registry_store {

// A failure, as the Windows code the registry call answers.
struct StoreError {
  ErrorCode code;
};

using KeyId = std::int64_t;

// A key or value name as stored (case kept) and as compared (upper-cased).
struct Name {
  std::string text;
  std::string fold;
};
// Throws StoreError(ERROR_INVALID_PARAMETER) for text that is not Unicode.
Name MakeName(std::wstring_view text);

struct Key {
  KeyId id;
  KeyId parent;  // 0 for a hive root
  bool is_volatile;
};

struct Value {
  std::string name;
  DWORD type;
  std::vector<BYTE> data;
};

struct KeyStats {
  DWORD sub_keys;
  DWORD max_sub_key_length;  // characters
  DWORD values;
  DWORD max_value_name_length;  // characters
  DWORD max_value_size;         // bytes
};

class Store {
 public:
  // Opens the database at `path`, creating it (0600) and its missing folders
  // (0700) when needed, sets up the schema, and drops the volatile keys of
  // other boots. Throws StoreError(ERROR_CANTOPEN or ERROR_BADDB).
  explicit Store(const std::filesystem::path& path);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A transaction, or a savepoint inside the one already open. Ended without
  // Commit, it undoes its changes.
  class Transaction {
   public:
    enum class Kind { kRead, kWrite };
    Transaction(Store& store, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

   private:
    Store& store_;
    bool nested_;
    bool open_ = true;
  };

  // The root key of a hive: 0 classes root, 1 current user, 2 local machine, 3 users.
  KeyId Root(int hive) const { return roots_[hive]; }

  std::optional<Key> FindKey(KeyId id);
  std::optional<Key> FindChild(KeyId parent, const Name& name);
  KeyId AddChild(KeyId parent, const Name& name, bool is_volatile);
  // The name of the sub-key at `index` in upper-cased name order.
  std::optional<std::string> ChildName(KeyId parent, DWORD index);
  bool HasChildren(KeyId id);
  void Rename(KeyId id, const Name& name);
  // Removes the values of `id` and of every key below it, and those keys;
  // `id` itself too unless `keep_self`.
  void DeleteTree(KeyId id, bool keep_self);

  std::optional<Value> FindValue(KeyId key, const Name& name);
  // The value at `index` in the order the values were first set.
  std::optional<Value> ValueAt(KeyId key, DWORD index);
  // Keeps the name's case and the value's place when the value exists.
  void SetValue(KeyId key, const Name& name, DWORD type, std::span<const BYTE> data);
  bool DeleteValue(KeyId key, const Name& name);
  KeyStats Stats(KeyId key);

 private:
  void CreateSchema();
  void DropVolatileKeysOfOtherBoots();

  struct CloseDatabase {
    void operator()(sqlite3* db) const;
  };

  std::filesystem::path path_;
  std::unique_ptr<sqlite3, CloseDatabase> db_;
  std::string boot_id_;
  KeyId roots_[4] = {};
};

}  // namespace Norvane::Win::registry_store
