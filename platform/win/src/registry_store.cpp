/*
 * Keeps the registry tree in an SQLite database: one table of keys linked by parent id and one of
 * their values. Opening a Store prepares the file, creates the schema if the database is new,
 * looks up the four hive roots and removes volatile keys left from another boot. Each operation
 * then prepares its own statement, binds, steps and finalizes it. Failures travel as StoreError,
 * with a damaged database told apart from other errors. The lookup and change methods open no
 * transaction themselves, so a caller who needs several of them to hold together puts a
 * Transaction around them.
 */
#include "registry_store.h"

#include <fcntl.h>
#include <locale.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <functional>

#include "win/folder_levels.h"
#include "win/utf8.h"

namespace Norvane::Win::registry_store {
namespace {

// Long enough for any other program's transaction to end, short enough that a
// stuck store fails the call instead of hanging it.
constexpr int kBusyTimeoutMs = 15000;
// Must equal the user_version that kSchema sets at its end, or a newly created store would be
// refused at the next opening.
constexpr int kSchemaVersion = 1;

// The position is the hive number used for roots_, and each text must match a `fold` that kSchema
// inserts.
constexpr const char* kHiveNames[4] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// Keys form a tree by `parent` (0 above the hive roots); `fold` is the
// upper-cased name every lookup compares. Values keep their rowid when
// overwritten, which gives their enumeration order.
constexpr char kSchema[] = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  volatile INTEGER NOT NULL DEFAULT 0,
  boot TEXT NOT NULL DEFAULT '',
  UNIQUE(parent, fold));
CREATE TABLE vals(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
INSERT INTO keys(parent, name, fold) VALUES
  (0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),
  (0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
  (0, 'HKEY_USERS', 'HKEY_USERS');
PRAGMA user_version = 1;
)sql";

// The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267
// & 0xFF is 11, SQLITE_CORRUPT. Damage is reported as ERROR_BADDB whatever the operation was.
ErrorCode Failure(int result, ErrorCode otherwise) {
  const int primary = result & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? ERROR_BADDB : otherwise;
}

void Execute(sqlite3* db, const char* sql, ErrorCode failure) {
  const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) throw StoreError{Failure(result, failure)};
}

// Owns one prepared statement for one use: construct, bind, then Step or Run. Copying is barred
// because two owners would finalize the same statement. Parameters count from 1, columns from 0.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql, ErrorCode failure) : failure_(failure) {
    const int result = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (result != SQLITE_OK) throw StoreError{Failure(result, failure)};
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) { return Check(sqlite3_bind_int64(statement_, index, value)); }
  // Empty text binds as '', never as NULL.
  Statement& Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone before Step.
    return Check(sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT));
  }
  // Empty data binds as a zero-length blob, never as NULL.
  Statement& BindBlob(int index, std::span<const BYTE> data) {
    // An empty span may carry a null pointer, which sqlite3_bind_blob would bind as NULL, and the
    // `data` column does not accept that.
    if (data.empty()) return Check(sqlite3_bind_zeroblob(statement_, index, 0));
    return Check(sqlite3_bind_blob(statement_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT));
  }

  // True while a row is ready.
  bool Step() {
    // A lock still held by another program when the busy timeout ends shows up here too, as the
    // statement's own failure code.
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw StoreError{Failure(result, failure_)};
  }
  void Run() {
    while (Step()) {
    }
  }

  std::int64_t Int(int column) { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) {
    // The text is fetched before its byte count, because fetching may convert the column and so
    // change the count.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text == nullptr ? std::string() : std::string(text, sqlite3_column_bytes(statement_, column));
  }
  std::vector<BYTE> Blob(int column) {
    const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(statement_, column));
    return data == nullptr ? std::vector<BYTE>()
                           : std::vector<BYTE>(data, data + sqlite3_column_bytes(statement_, column));
  }

 private:
  Statement& Check(int result) {
    if (result != SQLITE_OK) throw StoreError{Failure(result, failure_)};
    return *this;
  }

  sqlite3_stmt* statement_ = nullptr;
  ErrorCode failure_;
};

// Upper-cases by the Unicode simple mapping, whatever the program's locale.
wchar_t UpperCase(wchar_t character) {
  // Created once and kept for the life of the process. Where the locale does not exist, only a to
  // z are raised.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (unicode != static_cast<locale_t>(nullptr)) return static_cast<wchar_t>(::towupper_l(character, unicode));
  return character >= L'a' && character <= L'z' ? character - L'a' + L'A' : character;
}

std::string CurrentBootId() {
  if (const char* forced = std::getenv("NORVANE_TEST_BOOT_ID"); forced != nullptr && *forced != '\0') return forced;
  // The kernel makes a new id at each boot, and that is how volatile keys of an earlier boot are
  // recognised.
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  return id;
}

// Creates the missing folders of the store's path private to the user, and
// the file itself with mode 0600, before SQLite opens it with its own default mode.
void PrepareFile(const std::filesystem::path& path) {
  std::error_code folders;
  CreateFolderLevels(path.parent_path(), 0700, folders);
  if (folders) throw StoreError{ERROR_CANTOPEN};
  // The mode counts only when the file is created; an existing one keeps its own. O_NOFOLLOW
  // refuses a symbolic link as the last part of the path.
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) throw StoreError{ERROR_CANTOPEN};
  ::close(file);
}

// A database that has never been set up reports 0.
int UserVersion(sqlite3* db) {
  Statement statement(db, "PRAGMA user_version", ERROR_CANTREAD);
  statement.Step();
  return static_cast<int>(statement.Int(0));
}

// The query must select name, type and data in this order.
Value ValueOfRow(Statement& row) { return Value{row.Text(0), static_cast<DWORD>(row.Int(1)), row.Blob(2)}; }

// Deletes the values of the keys that `seeds` selects (one bound parameter)
// and of every key below them, then those keys, the seeds too unless `keep_seeds`.
template <typename Parameter>
void DeleteTrees(sqlite3* db, const std::string& seeds, const Parameter& parameter, bool keep_seeds) {
  // Starts from the seeds and adds children until no new id turns up: seed 7 with child 9 and
  // grandchild 12 gives 7, 9, 12. UNION drops ids already found, so a seed lying below another
  // seed is handled once.
  const std::string tree = "WITH RECURSIVE seeds(id) AS (" + seeds +
                           "), tree(id) AS (SELECT id FROM seeds UNION "
                           "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";
  // Values go first, because both statements work out the tree from the rows in `keys`; with those
  // deleted, the values below could no longer be found. The caller's transaction keeps the two
  // deletions together.
  Statement values(db, tree + "DELETE FROM vals WHERE key IN tree", ERROR_CANTWRITE);
  values.Bind(1, parameter).Run();
  Statement keys(db, tree + "DELETE FROM keys WHERE id IN tree" + (keep_seeds ? " AND id NOT IN seeds" : ""),
                 ERROR_CANTWRITE);
  keys.Bind(1, parameter).Run();
}

}  // namespace

// Yields the spelling to store and the folded form to compare. Text that cannot be written as
// UTF-8 is refused with ERROR_INVALID_PARAMETER.
Name MakeName(std::wstring_view text) {
  std::wstring upper(text);
  for (wchar_t& character : upper) character = UpperCase(character);
  auto stored = Text::WideToUtf8(text);
  auto fold = Text::WideToUtf8(upper);
  if (!stored || !fold) throw StoreError{ERROR_INVALID_PARAMETER};
  return Name{std::move(*stored), std::move(*fold)};
}

void Store::CloseDatabase::operator()(sqlite3* db) const { sqlite3_close(db); }

Store::Store(const std::filesystem::path& path) : path_(path) {
  if (path.empty()) throw StoreError{ERROR_CANTOPEN};
  PrepareFile(path);
  sqlite3* db = nullptr;
  const int result =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  // SQLite can hand back a connection even when opening fails, so it gets its owner before the
  // result is checked.
  db_.reset(db);
  if (result != SQLITE_OK) throw StoreError{Failure(result, ERROR_CANTOPEN)};
  sqlite3_extended_result_codes(db, 1);
  // Set before the first statement runs, since CreateSchema may already have to wait for another
  // program.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  CreateSchema();
  for (int hive = 0; hive < 4; ++hive) {
    Statement root(db, "SELECT id FROM keys WHERE parent = 0 AND fold = ?1", ERROR_CANTREAD);
    // A database that carries the right version but lacks a hive root is treated as damaged.
    if (!root.Bind(1, kHiveNames[hive]).Step()) throw StoreError{ERROR_BADDB};
    roots_[hive] = root.Int(0);
  }
  // Must be read before stale keys are dropped, which compares against it; AddChild later marks
  // new volatile keys with it.
  boot_id_ = CurrentBootId();
  DropVolatileKeysOfOtherBoots();
}

void Store::CreateSchema() {
  // Checked without a write lock first, so opening a store that is already set up does not wait
  // for writers.
  if (UserVersion(db_.get()) == kSchemaVersion) return;
  Transaction create(*this, Transaction::Kind::kWrite);
  // Another program may have set the store up while this one waited.
  const int version = UserVersion(db_.get());
  if (version == 0)
    Execute(db_.get(), kSchema, ERROR_CANTWRITE);
  else if (version != kSchemaVersion)
    throw StoreError{ERROR_BADDB};
  // The version is part of the same transaction as the tables, so other programs see either both
  // or neither.
  create.Commit();
}

void Store::DropVolatileKeysOfOtherBoots() {
  constexpr char kStale[] = "SELECT id FROM keys WHERE volatile = 1 AND boot <> ?1";
  {
    // Looks first, so that the usual opening needs no write lock. The block ends this statement,
    // and with it its read lock, before the write transaction begins.
    Statement any(db_.get(), std::string("SELECT EXISTS(") + kStale + ")", ERROR_CANTREAD);
    any.Bind(1, boot_id_).Step();
    if (any.Int(0) == 0) return;
  }
  Transaction drop(*this, Transaction::Kind::kWrite);
  // Everything below a stale key goes with it, whatever its own mark.
  DeleteTrees(db_.get(), kStale, std::string_view(boot_id_), false);
  drop.Commit();
}

// With autocommit off, a transaction is already running on this connection, so this one becomes a
// savepoint inside it. All savepoints share one name, which SQLite resolves to the innermost.
Store::Transaction::Transaction(Store& store, Kind kind)
    : store_(store), nested_(sqlite3_get_autocommit(store.db_.get()) == 0) {
  const ErrorCode failure = kind == Kind::kWrite ? ERROR_CANTWRITE : ERROR_CANTREAD;
  // A write transaction takes the write lock at once, so the busy wait covers
  // it and no read lock ever has to be upgraded under a competing writer.
  Execute(store_.db_.get(), nested_ ? "SAVEPOINT call" : kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN", failure);
}

Store::Transaction::~Transaction() {
  if (!open_) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint in place, hence the RELEASE after it.
  // The result is ignored, as a destructor has nobody to report it to.
  sqlite3_exec(store_.db_.get(), nested_ ? "ROLLBACK TO call; RELEASE call" : "ROLLBACK", nullptr, nullptr, nullptr);
}

void Store::Transaction::Commit() {
  // Releasing a savepoint only hands its changes to the enclosing transaction, which can still
  // roll them back.
  Execute(store_.db_.get(), nested_ ? "RELEASE call" : "COMMIT", ERROR_CANTWRITE);
  // Reached only on success, so a COMMIT that failed is still rolled back by the destructor.
  open_ = false;
}

std::optional<Key> Store::FindKey(KeyId id) {
  Statement row(db_.get(), "SELECT parent, volatile FROM keys WHERE id = ?1", ERROR_CANTREAD);
  if (!row.Bind(1, id).Step()) return std::nullopt;
  return Key{id, row.Int(0), row.Int(1) != 0};
}

std::optional<Key> Store::FindChild(KeyId parent, const Name& name) {
  Statement row(db_.get(), "SELECT id, volatile FROM keys WHERE parent = ?1 AND fold = ?2", ERROR_CANTREAD);
  if (!row.Bind(1, parent).Bind(2, name.fold).Step()) return std::nullopt;
  return Key{row.Int(0), parent, row.Int(1) != 0};
}

// A name already present under the parent breaks UNIQUE(parent, fold) and throws, so
// RegCreateKeyEx looks for the child first.
KeyId Store::AddChild(KeyId parent, const Name& name, bool is_volatile) {
  Statement insert(db_.get(), "INSERT INTO keys(parent, name, fold, volatile, boot) VALUES(?1, ?2, ?3, ?4, ?5)",
                   ERROR_CANTWRITE);
  insert.Bind(1, parent).Bind(2, name.text).Bind(3, name.fold).Bind(4, std::int64_t{is_volatile});
  insert.Bind(5, is_volatile ? std::string_view(boot_id_) : std::string_view()).Run();
  // `id` is the table's integer primary key, so the last rowid inserted on this connection is the
  // new key's id.
  return sqlite3_last_insert_rowid(db_.get());
}

std::optional<std::string> Store::ChildName(KeyId parent, DWORD index) {
  // Children come in the order of their folded names, so adding or renaming one can shift the
  // positions of others.
  Statement row(db_.get(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2", ERROR_CANTREAD);
  if (!row.Bind(1, parent).Bind(2, std::int64_t{index}).Step()) return std::nullopt;
  return row.Text(0);
}

bool Store::HasChildren(KeyId id) {
  Statement row(db_.get(), "SELECT EXISTS(SELECT 1 FROM keys WHERE parent = ?1)", ERROR_CANTREAD);
  row.Bind(1, id).Step();
  return row.Int(0) != 0;
}

// The row keeps its id, so open handles and sub-keys stay attached to the renamed key.
void Store::Rename(KeyId id, const Name& name) {
  Statement update(db_.get(), "UPDATE keys SET name = ?2, fold = ?3 WHERE id = ?1", ERROR_CANTWRITE);
  update.Bind(1, id).Bind(2, name.text).Bind(3, name.fold).Run();
}

// The query "SELECT ?1" makes the given id the only seed.
void Store::DeleteTree(KeyId id, bool keep_self) { DeleteTrees(db_.get(), "SELECT ?1", id, keep_self); }

std::optional<Value> Store::FindValue(KeyId key, const Name& name) {
  Statement row(db_.get(), "SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2", ERROR_CANTREAD);
  if (!row.Bind(1, key).Bind(2, name.fold).Step()) return std::nullopt;
  return ValueOfRow(row);
}

std::optional<Value> Store::ValueAt(KeyId key, DWORD index) {
  // Ordering by rowid lists values in the order they were first set; overwriting one does not move
  // it.
  Statement row(db_.get(), "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
                ERROR_CANTREAD);
  if (!row.Bind(1, key).Bind(2, std::int64_t{index}).Step()) return std::nullopt;
  return ValueOfRow(row);
}

void Store::SetValue(KeyId key, const Name& name, DWORD type, std::span<const BYTE> data) {
  // On a conflict only type and data change, so a value first set as "Path" keeps that spelling
  // when it is later set as "PATH".
  Statement upsert(db_.get(),
                   "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
                   ERROR_CANTWRITE);
  upsert.Bind(1, key).Bind(2, name.text).Bind(3, name.fold).Bind(4, std::int64_t{type}).BindBlob(5, data).Run();
}

bool Store::DeleteValue(KeyId key, const Name& name) {
  Statement remove(db_.get(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2", ERROR_CANTWRITE);
  remove.Bind(1, key).Bind(2, name.fold).Run();
  // Counts the rows of the latest change on this connection, so it has to be read before any other
  // statement runs.
  return sqlite3_changes(db_.get()) > 0;
}

KeyStats Store::Stats(KeyId key) {
  // max() over no rows is NULL, which coalesce turns into 0 for a key without sub-keys.
  Statement keys(db_.get(), "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?1",
                 ERROR_CANTREAD);
  keys.Bind(1, key).Step();
  // length() counts the characters of a text and the bytes of a blob.
  Statement values(db_.get(),
                   "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
                   "FROM vals WHERE key = ?1",
                   ERROR_CANTREAD);
  values.Bind(1, key).Step();
  return KeyStats{static_cast<DWORD>(keys.Int(0)), static_cast<DWORD>(keys.Int(1)), static_cast<DWORD>(values.Int(0)),
                  static_cast<DWORD>(values.Int(1)), static_cast<DWORD>(values.Int(2))};
}

}  // namespace Norvane::Win::registry_store
