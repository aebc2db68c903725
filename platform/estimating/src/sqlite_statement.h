// The one way this layer talks to SQLite: prepared statements whose texts
// arrive only as bound parameters, transactions, and the NOCASE
// comparison the tables use for names. A failure is kept in the statement
// (never thrown) so a caller tests once after it has stepped.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/utf8.h"

namespace Norvane::Estimating::sql {

class Statement {
 public:
  Statement(sqlite3* db, const char* text) : db_(db) {
    sqlite3_stmt* prepared = nullptr;
    if (db == nullptr) {
      error_ = "the database is not open";
      return;
    }
    if (sqlite3_prepare_v2(db, text, -1, &prepared, nullptr) != SQLITE_OK) error_ = sqlite3_errmsg(db);
    statement_.reset(prepared);
  }

  Statement& bind(int index, std::int64_t value) {
    if (ok()) check(sqlite3_bind_int64(statement_.get(), index, value));
    return *this;
  }
  // Text that is not Unicode fails the statement rather than being stored
  // in a form that would not read back the same.
  Statement& bind(int index, std::wstring_view text) {
    if (!ok()) return *this;
    std::optional<std::string> utf8 = Text::WideToUtf8(text);
    if (!utf8) {
      error_ = "a text to store is not Unicode";
      return *this;
    }
    check(sqlite3_bind_text(statement_.get(), index, utf8->data(), static_cast<int>(utf8->size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::span<const std::uint8_t> bytes) {
    if (ok())
      check(sqlite3_bind_blob(statement_.get(), index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
  }

  // True while rows come; false at the end and on a failure (see ok()).
  bool next() {
    if (!ok() || done_) return false;
    const int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW) return true;
    done_ = true;
    if (result != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
    return false;
  }
  // Steps to the end; true when every step succeeded.
  bool run() {
    while (next()) {
    }
    return ok();
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The columns of the rows (valid once prepared), so a reader can take a
  // table whose older versions lack some of them.
  int columnCount() const { return statement_ ? sqlite3_column_count(statement_.get()) : 0; }
  std::string columnName(int column) const {
    const char* name = statement_ ? sqlite3_column_name(statement_.get(), column) : nullptr;
    return name == nullptr ? std::string() : std::string(name);
  }

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
  double real(int column) const { return sqlite3_column_double(statement_.get(), column); }
  // Stored text is shown, not trusted: bytes that are not UTF-8 read as U+FFFD.
  std::wstring text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    const int size = sqlite3_column_bytes(statement_.get(), column);
    return bytes == nullptr ? std::wstring() : Text::Utf8ToWideLossy(std::string_view(bytes, size));
  }
  std::vector<std::uint8_t> blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), column));
    const int size = sqlite3_column_bytes(statement_.get(), column);
    return bytes == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(bytes, bytes + size);
  }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  void check(int result) {
    if (result != SQLITE_OK) error_ = sqlite3_errmsg(db_);
  }

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
  std::string error_;
  bool done_ = false;
};

// Runs statements without parameters (schema, transaction control); false
// with `error` set.
inline bool execute(sqlite3* db, const char* text, std::string& error) {
  if (db == nullptr) {
    error = "the database is not open";
    return false;
  }
  char* message = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// Rolls back an open transaction unless committed, so a failure part way
// leaves nothing half-written.
class Transaction {
 public:
  explicit Transaction(sqlite3* db, std::string& error) : db_(db), open_(execute(db, "BEGIN IMMEDIATE", error)) {}
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool open() const { return open_; }
  bool commit(std::string& error) {
    if (!open_ || !execute(db_, "COMMIT", error)) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_;
};

// The tables' NOCASE collation: only ASCII letters fold, so names that
// compare equal here are the rows SQLite takes as the same key.
inline wchar_t foldNoCase(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

inline bool lessNoCase(std::wstring_view a, std::wstring_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return foldNoCase(x) < foldNoCase(y); });
}

inline bool sameNoCase(std::wstring_view a, std::wstring_view b) { return !lessNoCase(a, b) && !lessNoCase(b, a); }

}  // namespace Norvane::Estimating::sql
