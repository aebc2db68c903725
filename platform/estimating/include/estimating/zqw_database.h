// The configuration's data (MerrowCoreDB): one SQLite database "ZQW.DB" in
// the configuration folder holding the cost database's options, the users,
// the profiles, the product data and the batch tasks. Each class below is a
// view of its tables over the one connection ZqwDatabase holds. UI thread
// only; every text from the database is bound as a parameter, never spliced
// into SQL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace Norvane::Estimating {

class ZqwDatabase {
 public:
  ZqwDatabase();
  ~ZqwDatabase();
  ZqwDatabase(const ZqwDatabase&) = delete;
  ZqwDatabase& operator=(const ZqwDatabase&) = delete;

  // Opens (creating when missing, 0600) "ZQW.DB" in `configuration` and makes
  // its tables; false with `error`. A database already open is emptied first.
  bool initialise(const std::filesystem::path& configuration, std::string& error);
  bool isOpen() const { return db_ != nullptr; }
  const std::filesystem::path& file() const { return file_; }
  void setIsCached(bool cached) { cached_ = cached; }
  bool isCached() const { return cached_; }

  // The option "default job opening" (0: a new blank job, non-zero: the job
  // browser or wizard); 0 when unset.
  int defaultJobOpening() const;
  // The user-interface options the job actions follow, each a whole number
  // option, 0 when unset or not a number: "JOB OPEN OPTION" (1 opens a
  // chosen job for editing in place) and "JOB LOAD OPTION" (handed to
  // loading).
  int jobOpenOption() const { return numberOption(L"JOB OPEN OPTION"); }
  int jobLoadOption() const { return numberOption(L"JOB LOAD OPTION"); }
  int numberOption(const std::wstring& name) const;
  // Archive mode (SetArchive): an estimating job is open, and what it prices
  // must not change under it, so changes by others are not loaded
  // (loadChanges answers true and reads nothing).
  void setArchive(bool archive) { archive_ = archive; }
  bool isArchive() const { return archive_; }
  // LoadAll: re-reads the whole database (its options), dropping this run's
  // unsaved option changes; false when it cannot be read.
  bool loadAll();
  // The option "shared": the database is shared with other programs and
  // users ("1"); false when unset or any other number.
  bool isShared() const;
  // An option of the options table (names without regard to ASCII case), as
  // read at initialise or loadChanges with this run's unsaved changes on top;
  // nullopt when unset.
  std::optional<std::wstring> option(const std::wstring& name) const;
  // Changes an option in memory until save(kSaveOptions); false with
  // errorText() when the database is not open, the name is empty or a text
  // is not Unicode.
  bool setOption(const std::wstring& name, const std::wstring& value);

  // Saves the parts named by `parts` (kSaveOptions: the options changed in
  // this run) in one transaction; false with errorText() on failure, the
  // changes then still pending.
  bool save(int parts);
  static constexpr int kSaveOptions = 16;
  // LoadChanges: re-reads what other programs changed; false when the
  // database cannot be read.
  bool loadChanges();
  // Closes the database; nothing of it is kept.
  void empty();
  // DiscardPrivateInfo: forgets what this run changed and did not share;
  // with `save` the changes are saved first, so only their cached copies go.
  // Then everything is read anew (loadAll). False with errorText().
  bool discardPrivateInfo(bool save);

  // Display switches the drawing code reads; not stored. Show-normals draws
  // the faces' normals, debug-nodes marks the nodes of each shape.
  void setShowNormals(bool on) { show_normals_ = on; }
  bool showNormals() const { return show_normals_; }
  void setDebugNodes(bool on) { debug_nodes_ = on; }
  bool debugNodes() const { return debug_nodes_; }

  const std::string& errorText() const { return error_text_; }
  sqlite3* connection() const { return db_.get(); }

 private:
  struct CloseConnection {
    void operator()(sqlite3* db) const;
  };
  // The options table's NOCASE order.
  struct OptionNameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  using Options = std::map<std::wstring, std::wstring, OptionNameLess>;

  bool fail(std::string reason);
  bool readOptions(Options& options);

  std::unique_ptr<sqlite3, CloseConnection> db_;
  std::filesystem::path file_;
  bool cached_ = false;
  bool archive_ = false;
  bool show_normals_ = false;
  bool debug_nodes_ = false;
  std::string error_text_;
  Options options_;
  std::set<std::wstring, OptionNameLess> changed_;  // names set since the last save
};

// The configuration's set-up as the drawing and pattern code read it.
class SetupInfo {
 public:
  explicit SetupInfo(const ZqwDatabase& database) : database_(database) {}
  // IsImperial: sizes are shown in inches; the option "IMPERIAL" is a
  // non-zero number. Sizes are kept in millimetres either way.
  bool isImperial() const { return database_.numberOption(L"IMPERIAL") != 0; }

 private:
  const ZqwDatabase& database_;
};

// The core's database object (Database()).
ZqwDatabase& database();

// AppendToCaption: the core's part of the main window's caption. While the
// configuration is a cached copy, changes made here are not shared with
// other users, and the caption says so (text 10122 in brackets).
inline constexpr int kCachedCaptionText = 10122;
void appendToCaption(std::wstring& caption);

}  // namespace Norvane::Estimating
