/*
 * Keeps the program's options in an SQLite file with a copy in memory. Opening comes first: it
 * checks or creates the file, brings the schema up and fills the copy. Lookups then read the copy
 * alone, while setting an option changes the copy and notes its name in changed_, from which a
 * save writes just those names in one transaction. Reloading either keeps or drops these unsaved
 * names. Failing steps return false and leave their text in error_text_.
 */
#include "estimating/zqw_database.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "decimal_text.h"
#include "estimating/application.h"
#include "sqlite_statement.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr char kFileName[] = "ZQW.DB";
// Compared with the file's user_version, which is 0 in a new file: 0 runs the schema and stamps 1,
// 1 is used as it is, 2 is refused.
constexpr int kSchemaVersion = 1;
// Long enough to outwait another program's save, short enough that a stuck
// holder shows up as an error rather than a hang.
constexpr int kBusyTimeoutMs = 5000;
constexpr wchar_t kDefaultJobOpening[] = L"DEFAULT JOB OPENING";
constexpr wchar_t kSharedOption[] = L"SHARED";

// IF NOT EXISTS lets this run over a file that already has some of the tables without touching
// their rows. The NOCASE key on options.name is also what the upsert in save() conflicts on.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS options(name TEXT PRIMARY KEY COLLATE NOCASE, value TEXT);"
    "CREATE TABLE IF NOT EXISTS users(name TEXT PRIMARY KEY COLLATE NOCASE, salt BLOB NOT NULL, "
    "hash BLOB NOT NULL, iterations INTEGER NOT NULL, access INTEGER NOT NULL, flags INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS profiles(name TEXT PRIMARY KEY COLLATE NOCASE, position INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS last_profile(user TEXT PRIMARY KEY COLLATE NOCASE, profile TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS product(name TEXT, language TEXT);"
    "CREATE TABLE IF NOT EXISTS batch_tasks(name TEXT NOT NULL, process TEXT, "
    "run_before INTEGER, before_script TEXT, write_pcf INTEGER, pcf_job_folder INTEGER, pcf_folder TEXT, "
    "pcf_job_subfolder INTEGER, pcf_job_name INTEGER, pcf_file TEXT, export_data INTEGER, templates_0 TEXT, "
    "templates_1 TEXT, templates_4 TEXT, print INTEGER, run_after INTEGER, after_script TEXT);";

// Creates the file private to the user before SQLite opens it with its own
// default mode, and refuses anything but a regular file: a link could send
// our writes elsewhere, and a device or pipe would block or feed garbage.
bool PrepareFile(const std::filesystem::path& file, std::string& reason) {
  // Without O_EXCL or O_TRUNC an existing database opens with its content intact; mode 0600
  // applies only to a file made here.
  const Win::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd) {
    reason = errno == ELOOP ? "it is a symbolic link, not a regular file" : std::strerror(errno);
    return false;
  }
  struct stat status {};
  // Asks the open descriptor, not the path, so the answer is about the very file that was opened.
  if (::fstat(fd.get(), &status) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  return true;
}

}  // namespace

// The v2 call accepts a connection whose statements are not finalised yet, as when initialise()
// refuses a file while its version statement is still in scope.
void ZqwDatabase::CloseConnection::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

bool ZqwDatabase::OptionNameLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return sql::lessNoCase(a, b);
}

ZqwDatabase::ZqwDatabase() = default;
ZqwDatabase::~ZqwDatabase() = default;

// Later successes of setOption() or save() do not clear the text, so it only means something right
// after a false result.
bool ZqwDatabase::fail(std::string reason) {
  error_text_ = std::move(reason);
  return false;
}

// Whatever was open is dropped first, unsaved options included, so a refused file leaves no
// database and no options behind.
bool ZqwDatabase::initialise(const std::filesystem::path& configuration, std::string& error) {
  empty();
  const std::filesystem::path file = configuration / kFileName;
  // The reason arrives as a std::string, so a message SQLite keeps inside the connection is copied
  // before the reset closes it.
  const auto refuse = [&](const std::string& reason) {
    db_.reset();
    error = "cannot open database " + file.string() + ": " + reason;
    return fail(error);
  };

  std::string reason;
  if (!PrepareFile(file, reason)) return refuse(reason);
  sqlite3* opened = nullptr;
  const int result = sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  // Owned before the result is checked, because SQLite usually hands back a handle even when
  // opening fails, and that one must be closed too. It is null when memory ran out, hence the
  // sqlite3_errstr branch.
  db_.reset(opened);
  if (result != SQLITE_OK) return refuse(opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(result));
  sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);

  // Reading the header is what tells a database from any other file.
  sql::Statement version(db_.get(), "PRAGMA user_version");
  if (!version.next()) return refuse(version.ok() ? "no schema version" : version.error());
  const std::int64_t found = version.integer(0);
  if (found > kSchemaVersion) return refuse("made by a newer program (schema version " + std::to_string(found) + ")");
  if (found < kSchemaVersion) {
    const std::string stamp = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    // Tables and stamp commit together: if a step fails, the version stays old and the next start
    // runs the schema again.
    sql::Transaction create(db_.get(), reason);
    if (!create.open() || !sql::execute(db_.get(), kSchema, reason) || !sql::execute(db_.get(), stamp.c_str(), reason) ||
        !create.commit(reason))
      return refuse(reason);
  }

  Options options;
  if (!readOptions(options)) return refuse(error_text_);
  options_ = std::move(options);
  file_ = file;
  error_text_.clear();
  return true;
}

bool ZqwDatabase::readOptions(Options& options) {
  sql::Statement rows(db_.get(), "SELECT name, value FROM options");
  while (rows.next()) options.insert_or_assign(rows.text(0), rows.text(1));
  // The loop ends both after the last row and on an error; only ok() tells them apart.
  if (!rows.ok()) return fail("cannot read the options: " + rows.error());
  return true;
}

int ZqwDatabase::defaultJobOpening() const { return numberOption(kDefaultJobOpening); }

// A missing option and one that is not a number both give 0, so callers cannot tell them from a
// stored 0.
int ZqwDatabase::numberOption(const std::wstring& name) const {
  const std::optional<std::wstring> value = option(name);
  if (!value) return 0;
  return parseDecimal<int>(std::wstring_view(*value)).value_or(0);
}

bool ZqwDatabase::isShared() const {
  const std::optional<std::wstring> value = option(kSharedOption);
  return value && parseDecimal<int>(std::wstring_view(*value)).value_or(0) == 1;
}

std::optional<std::wstring> ZqwDatabase::option(const std::wstring& name) const {
  const auto found = options_.find(name);
  if (found == options_.end()) return std::nullopt;
  return found->second;
}

bool ZqwDatabase::setOption(const std::wstring& name, const std::wstring& value) {
  if (!isOpen()) return fail("cannot set option: the database is not open");
  if (name.empty()) return fail("cannot set option: the name is empty");
  // Checked now because save() stops at the first name it cannot write, and one bad text would
  // hold back the others.
  if (!Text::WideToUtf8(name) || !Text::WideToUtf8(value)) return fail("cannot set option: a text is not Unicode");
  options_.insert_or_assign(name, value);
  changed_.insert(name);
  return true;
}

// With no options asked for or none changed this succeeds even when the database is closed.
bool ZqwDatabase::save(int parts) {
  // Users, profiles and the last active profile are written when they
  // change; only the options wait for a save.
  if ((parts & kSaveOptions) == 0 || changed_.empty()) return true;
  if (!isOpen()) return fail("cannot save options: the database is not open");
  std::string reason;
  sql::Transaction transaction(db_.get(), reason);
  if (!transaction.open()) return fail("cannot save options to " + file_.string() + ": " + reason);
  for (const std::wstring& name : changed_) {
    sql::Statement upsert(db_.get(),
                          "INSERT INTO options(name, value) VALUES(?1, ?2) "
                          "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    if (!upsert.bind(1, name).bind(2, options_.at(name)).run())
      return fail("cannot save options to " + file_.string() + ": " + upsert.error());
  }
  if (!transaction.commit(reason)) return fail("cannot save options to " + file_.string() + ": " + reason);
  // Cleared only after the commit, so a failed save keeps the names for the next try.
  changed_.clear();
  return true;
}

// With A=2 unsaved here and A=3, B=5 stored by another program, the result is A=2, B=5, and A
// still waits for a save.
bool ZqwDatabase::loadChanges() {
  if (!isOpen()) return fail("cannot load changes: the database is not open");
  if (archive_) return true;
  Options options;
  if (!readOptions(options)) return false;
  // This run's unsaved changes win over what others stored meanwhile.
  for (const std::wstring& name : changed_) options.insert_or_assign(name, options_.at(name));
  options_ = std::move(options);
  return true;
}

// Unlike loadChanges(), this drops unsaved changes, but only once the read has succeeded.
bool ZqwDatabase::loadAll() {
  if (!isOpen()) return fail("cannot load the database: it is not open");
  Options options;
  if (!readOptions(options)) return false;
  options_ = std::move(options);
  changed_.clear();
  return true;
}

// Saving must come first, since loadAll() forgets the changed names; if it fails, nothing is
// discarded.
bool ZqwDatabase::discardPrivateInfo(bool save) {
  if (save && !this->save(kSaveOptions)) return false;
  return loadAll();
}

void ZqwDatabase::empty() {
  db_.reset();
  file_.clear();
  cached_ = false;
  archive_ = false;
  show_normals_ = false;
  debug_nodes_ = false;
  error_text_.clear();
  options_.clear();
  changed_.clear();
}

// Made on the first call and shared by the whole program; the methods here take no lock of their
// own.
ZqwDatabase& database() {
  static ZqwDatabase instance;
  return instance;
}

void appendToCaption(std::wstring& caption) {
  const Application* app = appVar();
  if (app == nullptr || !database().isCached()) return;
  caption += L" [" + app->text(kCachedCaptionText) + L"]";
}

}  // namespace Norvane::Estimating
