/*
 * Checks the configuration database and the classes that load from it: options, profiles, product
 * data and batch tasks, followed by item folders and print settings, which are read from disk
 * directly. Most tests open a ZqwDatabase in a temporary folder and watch the same file through a
 * second SQLite connection, which shows what has really been written and plays the part of another
 * program. Options are held in memory until they are saved, whereas a profile choice is stored as
 * soon as it is made. Loaders are given an open database and must refuse a closed one.
 */
#include "estimating/zqw_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "estimating/batch_list.h"
#include "estimating/item_directories.h"
#include "estimating/print_info.h"
#include "estimating/product_info.h"
#include "estimating/profiles.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// A second connection to the configuration's database, as another program
// (or a person with the sqlite3 tool) would have.
class RawDatabase {
 public:
  // The create flag lets a test build a database from nothing, as the refused-file rows do. SQLite
  // normally hands back a handle even when opening fails, so it is stored in every case and gets
  // closed.
  explicit RawDatabase(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.reset(db);
  }
  void exec(const std::string& sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(result, SQLITE_OK) << sql << ": " << (message ? message : "");
    // SQLite allocates the message, so it has to be released with its own function, which accepts
    // null.
    sqlite3_free(message);
  }
  // The first column of every row of `sql`, as text ("NULL" for null).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    // A failed prepare leaves the statement null and EXPECT does not stop the function, so the
    // loop must check for it; the result is then an empty list.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      // The text belongs to SQLite and is valid only until the next step, so it is copied at once.
      values.emplace_back(text ? text : "NULL");
    }
    sqlite3_finalize(statement);
    return values;
  }

 private:
  struct Close {
    // sqlite3_close refuses while statements are still open, which is why column() finalises its
    // own before returning.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

// The folder belongs to the fixture and so outlives the databases and connections that a test
// declares locally.
class ConfigurationTest : public ::testing::Test {
 protected:
  // A failed assertion ends only this helper, so the test goes on with a database that is not
  // open.
  void open(ZqwDatabase& database) {
    std::string error;
    ASSERT_TRUE(database.initialise(folder.path(), error)) << error;
  }
  fs::path file() const { return folder.path() / "ZQW.DB"; }

  testkit::TempDir folder;
};

// --- the database file -------------------------------------------------

TEST_F(ConfigurationTest, CreatesThePrivateDatabaseWithItsSchema) {
  // A permissive mask shows the mode is chosen, not inherited.
  const testkit::ScopedUmask mask(0);
  ZqwDatabase database;
  open(database);
  EXPECT_EQ(database.file(), file());
  // With the mask at 0, SQLite's usual mode of 0644 would show here, so 0600 has to come from the
  // database class itself.
  EXPECT_EQ(testkit::ModeBits(file()), 0600u);

  RawDatabase raw(file());
  EXPECT_EQ(raw.column("PRAGMA user_version"), std::vector<std::string>{"1"});
  // The full list is compared, so a table added to the schema must be added here too, in name
  // order.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"batch_tasks", "last_profile", "options", "product", "profiles", "users"}));
}

TEST_F(ConfigurationTest, ReopensAnExistingDatabaseWithoutLosingData) {
  {
    // The inner scope destroys this database first, so the value read below can only come from the
    // file.
    ZqwDatabase database;
    open(database);
    ASSERT_TRUE(database.setOption(L"Colour", L"blue"));
    ASSERT_TRUE(database.save(ZqwDatabase::kSaveOptions));
  }
  ZqwDatabase again;
  open(again);
  // Stored as "Colour" and found as "colour": option names ignore case.
  EXPECT_EQ(again.option(L"colour"), L"blue");
}

// One kind of file that must not be opened; `make` puts it where the database would be.
struct RefusedFile {
  const char* name;
  std::function<void(const fs::path& file)> make;
};

class RefusedDatabaseFile : public ConfigurationTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedDatabaseFile, FailsWithAnErrorNamingTheFileAndWritesNothing) {
  GetParam().make(file());
  // Reading a pipe would wait for a writer that never comes.
  const bool regular = fs::is_regular_file(fs::symlink_status(file()));
  const std::string before = regular ? testkit::ReadFile(file()) : "";

  ZqwDatabase database;
  std::string error;
  EXPECT_FALSE(database.initialise(folder.path(), error));
  EXPECT_FALSE(database.isOpen());
  EXPECT_NE(error.find(file().string()), std::string::npos) << error;
  // The reason is available both through the argument and from the object afterwards, in the same
  // words.
  EXPECT_EQ(database.errorText(), error);
  if (regular) {
    EXPECT_EQ(testkit::ReadFile(file()), before);
  }
}

// The row names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedDatabaseFile,
    ::testing::Values(
        RefusedFile{"TextFile",
                    [](const fs::path& file) {
                      // SQLite takes an empty file for a new database, so this one is filled with
                      // 4111 bytes of text to be refused for its content.
                      std::ofstream(file, std::ios::binary) << std::string(4096, 'x') << "not a database\n";
                    }},
        RefusedFile{"Folder", [](const fs::path& file) { fs::create_directory(file); }},
        RefusedFile{"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        RefusedFile{"LinkToADatabase",
                    [](const fs::path& file) {
                      // The target is a proper database, so the link itself is the only ground for
                      // refusal.
                      const fs::path real = file.parent_path() / "real.db";
                      RawDatabase(real).exec("CREATE TABLE t(x)");
                      fs::create_symlink(real, file);
                    }},
        RefusedFile{"NewerSchema",
                    [](const fs::path& file) { RawDatabase(file).exec("PRAGMA user_version = 7"); }}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return info.param.name; });

TEST(DatabaseFile, MissingConfigurationFolderIsRefused) {
  testkit::TempDir folder;
  ZqwDatabase database;
  std::string error;
  EXPECT_FALSE(database.initialise(folder.path() / "absent", error));
  // The error names the database that would have been opened, although its folder does not exist.
  EXPECT_NE(error.find((folder.path() / "absent" / "ZQW.DB").string()), std::string::npos) << error;
}

TEST_F(ConfigurationTest, InitialisingAgainEmptiesTheFirstDatabase) {
  ZqwDatabase database;
  open(database);
  ASSERT_TRUE(database.setOption(L"UNSAVED", L"1"));
  database.setIsCached(true);

  testkit::TempDir other;
  std::string error;
  // Opening a second folder drops the pending option and the cached flag. It does not save them
  // first, as the empty table in the first file shows below.
  ASSERT_TRUE(database.initialise(other.path(), error)) << error;
  EXPECT_EQ(database.file(), other.path() / "ZQW.DB");
  EXPECT_FALSE(database.option(L"UNSAVED"));
  EXPECT_FALSE(database.isCached());
  EXPECT_TRUE(RawDatabase(file()).column("SELECT name FROM options").empty());
}

// --- options -----------------------------------------------------------

TEST_F(ConfigurationTest, OptionsWaitForSaveAndThenReachOtherPrograms) {
  ZqwDatabase database;
  open(database);
  ASSERT_TRUE(database.setOption(L"Units", L"m\u00e9tre"));
  EXPECT_EQ(database.option(L"UNITS"), L"m\u00e9tre");
  RawDatabase raw(file());
  // The value can be read from the object, but the other connection must not see it before save.
  EXPECT_TRUE(raw.column("SELECT value FROM options").empty());

  ASSERT_TRUE(database.save(ZqwDatabase::kSaveOptions)) << database.errorText();
  // The wide é arrives as the two UTF-8 bytes C3 A9. The row was stored as "Units", so the query
  // for 'units' also shows that the name column compares without regard to case.
  EXPECT_EQ(raw.column("SELECT value FROM options WHERE name = 'units'"), std::vector<std::string>{"m\xc3\xa9tre"});

  // A second value under another spelling replaces the first row.
  ASSERT_TRUE(database.setOption(L"UNITS", L"ft"));
  ASSERT_TRUE(database.save(ZqwDatabase::kSaveOptions));
  // Only the value is replaced: the row keeps the spelling it was first stored with.
  EXPECT_EQ(raw.column("SELECT name || '=' || value FROM options"), std::vector<std::string>{"Units=ft"});
}

TEST_F(ConfigurationTest, SaveOfOtherPartsLeavesOptionsPending) {
  ZqwDatabase database;
  open(database);
  ASSERT_TRUE(database.setOption(L"A", L"1"));
  // Saves a part other than the options. It succeeds, so success alone does not mean that the
  // options were written.
  ASSERT_TRUE(database.save(1));
  EXPECT_TRUE(RawDatabase(file()).column("SELECT value FROM options").empty());
}

TEST_F(ConfigurationTest, EmptyDropsUnsavedOptions) {
  {
    ZqwDatabase database;
    open(database);
    ASSERT_TRUE(database.setOption(L"A", L"1"));
    database.empty();
    EXPECT_FALSE(database.isOpen());
    EXPECT_FALSE(database.option(L"A"));
    // After empty() the object refuses new options until it is initialised again.
    EXPECT_FALSE(database.setOption(L"A", L"2"));
  }
  ZqwDatabase again;
  open(again);
  EXPECT_FALSE(again.option(L"A"));
}

TEST_F(ConfigurationTest, LoadChangesSeesOthersWritesAndKeepsOwnUnsavedOnes) {
  ZqwDatabase database;
  open(database);
  ASSERT_TRUE(database.setOption(L"MINE", L"kept"));
  RawDatabase raw(file());
  // One row is new, and the other clashes with the pending MINE apart from its case, which gives
  // both outcomes of the merge.
  raw.exec("INSERT INTO options VALUES('THEIRS', 'new'), ('mine', 'theirs')");
  // Options are answered from memory, so another program's rows stay unseen until loadChanges.
  EXPECT_FALSE(database.option(L"THEIRS"));

  ASSERT_TRUE(database.loadChanges()) << database.errorText();
  EXPECT_EQ(database.option(L"theirs"), L"new");
  // The unsaved value wins over the stored 'theirs'.
  EXPECT_EQ(database.option(L"MINE"), L"kept");
}

TEST(Options, RefusedWithAClearError) {
  testkit::TempDir folder;
  ZqwDatabase closed;
  EXPECT_FALSE(closed.setOption(L"A", L"1"));
  EXPECT_NE(closed.errorText().find("not open"), std::string::npos);
  // Without an open file there is nothing to read again, so this fails instead of quietly
  // succeeding.
  EXPECT_FALSE(closed.loadChanges());

  ZqwDatabase database;
  std::string error;
  ASSERT_TRUE(database.initialise(folder.path(), error)) << error;
  struct Case {
    const char* what;
    std::wstring name;
    std::wstring value;
    const char* reason;
  };
  // The last two values have no valid UTF-8 form: a lone surrogate, and a number one past the
  // highest code point. They rely on wchar_t being wide enough to hold 0x110000.
  const Case cases[] = {
      {"empty name", L"", L"1", "empty"},
      {"lone surrogate in value", L"A", std::wstring(1, static_cast<wchar_t>(0xD800)), "Unicode"},
      {"value above U+10FFFF", L"A", std::wstring(1, static_cast<wchar_t>(0x110000)), "Unicode"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(database.setOption(c.name, c.value)) << c.what;
    EXPECT_NE(database.errorText().find(c.reason), std::string::npos) << c.what << ": " << database.errorText();
  }
  // A refused option leaves nothing pending, so this save succeeds and writes no rows.
  EXPECT_TRUE(database.save(ZqwDatabase::kSaveOptions));
  EXPECT_TRUE(RawDatabase(folder.path() / "ZQW.DB").column("SELECT name FROM options").empty());
}

TEST_F(ConfigurationTest, DefaultJobOpeningReadsTheOptionAsANumber) {
  ZqwDatabase database;
  open(database);
  EXPECT_EQ(database.defaultJobOpening(), 0);
  struct Case {
    const wchar_t* stored;
    int expected;
  };
  // The whole text has to be a number: "3x" gives 0 and not 3. Negative numbers are kept, while 0
  // covers a stored zero, a missing option and unreadable text alike.
  const Case cases[] = {{L"2", 2}, {L"0", 0}, {L"-1", -1}, {L"wizard", 0}, {L"3x", 0}, {L"", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(database.setOption(L"default job opening", c.stored));
    EXPECT_EQ(database.defaultJobOpening(), c.expected) << "stored \"" << testing::PrintToString(c.stored) << "\"";
  }
  // The values set in the loop were never saved, so no row of that name exists to clash with this
  // one.
  RawDatabase(file()).exec("INSERT INTO options VALUES('DEFAULT JOB OPENING', '1')");
  ZqwDatabase fresh;
  open(fresh);
  EXPECT_EQ(fresh.defaultJobOpening(), 1);
}

TEST_F(ConfigurationTest, OnlyASharedOptionOfOneMarksTheDatabaseShared) {
  ZqwDatabase database;
  open(database);
  EXPECT_FALSE(database.isShared());
  // Only the exact text "1" counts; "yes" and other numbers leave the database unshared.
  struct Case {
    const wchar_t* stored;
    bool shared;
  };
  for (const Case& c :
       {Case{L"1", true}, Case{L"0", false}, Case{L"yes", false}, Case{L"2", false}, Case{L"", false}}) {
    ASSERT_TRUE(database.setOption(L"shared", c.stored));
    EXPECT_EQ(database.isShared(), c.shared) << testing::PrintToString(c.stored);
  }
}

// --- profiles ------------------------------------------------------------

TEST_F(ConfigurationTest, ADatabaseWithoutProfilesGetsTheDefaultOne) {
  ZqwDatabase database;
  open(database);
  ProfileManager manager;
  // Loading from an empty table also writes the Default profile, which the second connection can
  // see without any save.
  ASSERT_TRUE(manager.load(database, nullptr, true));
  EXPECT_EQ(manager.names(), std::vector<std::wstring>{L"Default"});
  EXPECT_EQ(RawDatabase(file()).column("SELECT name FROM profiles"), std::vector<std::string>{"Default"});
  // Ann has no remembered profile yet, so the first one becomes active.
  ASSERT_TRUE(manager.loadLastActive(database, L"ann", nullptr));
  EXPECT_EQ(manager.activeProfileName(), L"Default");
}

TEST_F(ConfigurationTest, TheLastActiveProfileIsRememberedPerUser) {
  {
    ZqwDatabase database;
    open(database);
    RawDatabase raw(file());
    // The rows are inserted out of order; the list comes back as Default, Office, Site, following
    // the numbers 0, 1 and 2.
    raw.exec("INSERT INTO profiles VALUES('Office', 1), ('Site', 2), ('Default', 0)");
    ProfileManager manager;
    ASSERT_TRUE(manager.load(database, nullptr, true));
    EXPECT_EQ(manager.names(), (std::vector<std::wstring>{L"Default", L"Office", L"Site"}));
    // The name is matched without regard to case, but the active name takes the stored spelling,
    // "Site".
    EXPECT_TRUE(manager.activate(database, L"ann", L"SITE"));
    EXPECT_EQ(manager.activeProfileName(), L"Site");
    EXPECT_TRUE(manager.activate(database, L"bob", L"Office"));
    // An unknown name is refused and the profile active before stays active.
    EXPECT_FALSE(manager.activate(database, L"bob", L"Nowhere"));
    EXPECT_EQ(manager.activeProfileName(), L"Office");
  }
  // A new database object reads back what activate stored; the scope above never called save.
  ZqwDatabase database;
  open(database);
  struct Case {
    const wchar_t* user;
    const wchar_t* expected;
  };
  // User names ignore case too, so ANN gets ann's choice. Carol never chose and gets the first
  // profile.
  const Case cases[] = {{L"ann", L"Site"}, {L"ANN", L"Site"}, {L"bob", L"Office"}, {L"carol", L"Default"}};
  for (const Case& c : cases) {
    ProfileManager manager;
    ASSERT_TRUE(manager.load(database, nullptr, true));
    ASSERT_TRUE(manager.loadLastActive(database, c.user, nullptr));
    EXPECT_EQ(manager.activeProfileName(), c.expected) << testing::PrintToString(c.user);
  }
}

TEST_F(ConfigurationTest, ARememberedProfileThatWasDeletedFallsBackToTheFirst) {
  ZqwDatabase database;
  open(database);
  RawDatabase raw(file());
  raw.exec("INSERT INTO profiles VALUES('Alpha', 0), ('Beta', 1)");
  // 'Gone' is not among the profiles, and this counts as having no choice, not as an error: the
  // load below succeeds with Alpha.
  raw.exec("INSERT INTO last_profile VALUES('ann', 'Gone')");
  ProfileManager manager;
  ASSERT_TRUE(manager.load(database, nullptr, true));
  ASSERT_TRUE(manager.loadLastActive(database, L"ann", nullptr));
  EXPECT_EQ(manager.activeProfileName(), L"Alpha");
}

TEST_F(ConfigurationTest, AnUnreadableLastProfileActivatesNothing) {
  ZqwDatabase database;
  open(database);
  RawDatabase raw(file());
  raw.exec("INSERT INTO profiles VALUES('Alpha', 0), ('Beta', 1)");
  raw.exec("INSERT INTO last_profile VALUES('ann', 'Beta')");
  ProfileManager manager;
  ASSERT_TRUE(manager.load(database, nullptr, true));
  // Dropped after the profiles were loaded, so only the lookup of the last choice fails. A missing
  // row would fall back to Alpha, but a failed read must not pass off a guess as the user's
  // choice.
  raw.exec("DROP TABLE last_profile");
  EXPECT_FALSE(manager.loadLastActive(database, L"ann", nullptr));
  EXPECT_TRUE(manager.activeProfileName().empty());
}

TEST_F(ConfigurationTest, LoadingAConfigurationForgetsTheActiveProfile) {
  ZqwDatabase database;
  open(database);
  RawDatabase(file()).exec("INSERT INTO profiles VALUES('Site', 0)");
  ProfileManager manager;
  ASSERT_TRUE(manager.load(database, nullptr, true));
  ASSERT_TRUE(manager.activate(database, L"ann", L"Site"));

  // The other configuration has a profile of the same name, which is not
  // the one that was active.
  testkit::TempDir other;
  std::string error;
  ASSERT_TRUE(database.initialise(other.path(), error)) << error;
  RawDatabase(other.path() / "ZQW.DB").exec("INSERT INTO profiles VALUES('Site', 0)");
  // Load replaces the list and clears the active profile; it takes activate or loadLastActive to
  // set one again.
  ASSERT_TRUE(manager.load(database, nullptr, true));
  EXPECT_EQ(manager.names(), std::vector<std::wstring>{L"Site"});
  EXPECT_TRUE(manager.activeProfileName().empty());
}

TEST_F(ConfigurationTest, TheChosenProfileOrTheDefaultSettingsAreRememberedByIndex) {
  ZqwDatabase database;
  open(database);
  RawDatabase(file()).exec("INSERT INTO profiles VALUES('Office', 0), ('Site', 1)");
  ProfileManager manager;
  // True until a load has succeeded, and true again after empty().
  EXPECT_TRUE(manager.mustRead());
  ASSERT_TRUE(manager.load(database, nullptr, true));
  EXPECT_FALSE(manager.mustRead());
  ASSERT_TRUE(manager.loadLastActive(database, L"ann", nullptr));
  EXPECT_EQ(manager.activeProfile(), 0);

  EXPECT_TRUE(manager.setCurrentProfile(database, L"ann", 1));
  EXPECT_EQ(manager.activeProfile(), 1);
  EXPECT_EQ(manager.activeProfileName(), L"Site");
  // With two profiles the valid indexes are 0 and 1, plus kDefaultProfile. 2 and -2 are refused,
  // and index 1 stays active.
  EXPECT_FALSE(manager.setCurrentProfile(database, L"ann", 2));
  EXPECT_FALSE(manager.setCurrentProfile(database, L"ann", -2));
  EXPECT_EQ(manager.activeProfile(), 1);

  // The default settings are a choice in their own right: they have their own index but no profile
  // name.
  EXPECT_TRUE(manager.setCurrentProfile(database, L"bob", ProfileManager::kDefaultProfile));
  EXPECT_EQ(manager.activeProfile(), ProfileManager::kDefaultProfile);
  EXPECT_TRUE(manager.activeProfileName().empty());

  // Read back as another run reads them.
  struct Case {
    const wchar_t* user;
    int expected;
  };
  // Bob's stored choice of the default settings must stay distinct from carol's lack of any
  // choice, which gives the first profile, index 0.
  for (const Case& c : {Case{L"ann", 1}, Case{L"bob", ProfileManager::kDefaultProfile}, Case{L"carol", 0}}) {
    ProfileManager again;
    ASSERT_TRUE(again.load(database, nullptr, true));
    ASSERT_TRUE(again.loadLastActive(database, c.user, nullptr));
    EXPECT_EQ(again.activeProfile(), c.expected) << testing::PrintToString(c.user);
  }
  manager.empty();
  EXPECT_TRUE(manager.mustRead());
}

TEST(Profiles, NothingLoadsWithoutADatabase) {
  ZqwDatabase closed;
  ProfileManager manager;
  // With no database there is not even a Default profile, so no name can become active.
  EXPECT_FALSE(manager.load(closed, nullptr, true));
  EXPECT_FALSE(manager.loadLastActive(closed, L"ann", nullptr));
  EXPECT_TRUE(manager.activeProfileName().empty());
}

// --- product data and batch tasks ----------------------------------------

TEST_F(ConfigurationTest, ProductDataGivesTheViewLanguage) {
  ZqwDatabase database;
  open(database);
  ProductInfo product;
  // An empty product table is not an error: the language falls back to "en" and the name stays
  // blank.
  ASSERT_TRUE(product.load(database));
  EXPECT_EQ(product.viewLanguage(), L"en");
  EXPECT_TRUE(product.name().empty());

  RawDatabase(file()).exec("INSERT INTO product VALUES('Duct Estimator \xc3\xa9', 'de')");
  // The same object is loaded again and must take up the row that was added since.
  ASSERT_TRUE(product.load(database));
  EXPECT_EQ(product.viewLanguage(), L"de");
  EXPECT_EQ(product.name(), L"Duct Estimator \u00e9");
  product.empty();
  EXPECT_EQ(product.viewLanguage(), L"en");
}

TEST_F(ConfigurationTest, BatchTasksSortWithoutRegardToCase) {
  ZqwDatabase database;
  open(database);
  RawDatabase(file()).exec(
      "INSERT INTO batch_tasks(name, process) VALUES('export b', 'p1'), ('Zip all', 'p2'), ('Export A', 'p3'), "
      "('archive', 'p4'), ('EXPORT B', 'p5')");
  BatchList list;
  ASSERT_TRUE(list.load(database));
  ASSERT_EQ(list.tasks().size(), 5u);
  // Loading keeps the stored order; only sortTasks changes it.
  EXPECT_EQ(list.tasks()[0].name, L"export b");
  list.sortTasks();
  // The process is added to the name because "export b" and "EXPORT B" compare equal, and only p1
  // before p5 shows that the sort is stable. Sorting by character code would put "EXPORT B" first
  // and "archive" after "Zip all".
  std::vector<std::wstring> order;
  for (const BatchTask& task : list.tasks()) order.push_back(task.name + L"/" + task.process);
  // Names equal but for case keep their stored order.
  EXPECT_EQ(order, (std::vector<std::wstring>{L"archive/p4", L"Export A/p3", L"export b/p1", L"EXPORT B/p5",
                                              L"Zip all/p2"}));
  list.empty();
  EXPECT_TRUE(list.tasks().empty());

  ZqwDatabase closed;
  EXPECT_FALSE(list.load(closed));
}

TEST_F(ConfigurationTest, BatchTasksReadEveryPartOfAnExportProcess) {
  ZqwDatabase database;
  open(database);
  // No columns are named, so the values must follow the table's column order exactly; a new or
  // moved column means changing this row.
  RawDatabase(file()).exec(
      "INSERT INTO batch_tasks VALUES('Weekly', 'w', 1, 'before.cod', 1, 0, 'OUT\\PCF', 1, 0, 'spool', 1, "
      "'Prices\nCosts', '', 'Labels\r\n\nMore', 1, 0, 'after.cod')");
  BatchList list;
  ASSERT_TRUE(list.load(database));
  ASSERT_EQ(list.tasks().size(), 1u);
  // A copy, because use, begin and end change the task's own state.
  BatchConfig task = list.tasks()[0];
  EXPECT_TRUE(task.run_before);
  EXPECT_EQ(task.before_script, L"before.cod");
  EXPECT_TRUE(task.write_pcf);
  EXPECT_FALSE(task.pcf_job_folder);
  EXPECT_TRUE(task.pcf_job_subfolder);
  EXPECT_FALSE(task.pcf_job_name);
  EXPECT_EQ(task.pcf_file, L"spool");
  EXPECT_TRUE(task.export_data);
  EXPECT_EQ(task.templates[0], (std::vector<std::wstring>{L"Prices", L"Costs"}));
  EXPECT_TRUE(task.templates[1].empty());
  // Templates are stored one to a line. "Labels\r\n\nMore" gives two entries: the carriage return
  // is removed and the blank line is skipped.
  EXPECT_EQ(task.templates[2], (std::vector<std::wstring>{L"Labels", L"More"}));
  EXPECT_TRUE(task.print);
  // Switched off although a script name is stored; its path is still worked out below.
  EXPECT_FALSE(task.run_after);

  // The task's paths, as a run uses them: Windows separators read as ours,
  // relative ones placed in the configuration.
  ASSERT_TRUE(task.use(database, folder.path() / "PROFILES"));
  ASSERT_TRUE(task.begin());
  EXPECT_EQ(task.pcfFolderPath(), folder.path() / "OUT" / "PCF");
  EXPECT_EQ(task.beforeScriptPath(), folder.path() / "PROFILES" / "before.cod");
  EXPECT_EQ(task.afterScriptPath(), folder.path() / "PROFILES" / "after.cod");
  task.end();
  EXPECT_FALSE(task.running());

  ZqwDatabase closed;
  EXPECT_FALSE(task.use(closed, folder.path()));
  // The failed use() also withdraws the folders set earlier, so the task cannot begin with those
  // of the previous database.
  EXPECT_FALSE(task.begin());
}

TEST_F(ConfigurationTest, BatchTasksOfAnOlderDatabaseStillLoad) {
  ZqwDatabase database;
  open(database);
  // A database made when a task had only its name and process.
  RawDatabase(file()).exec(
      "DROP TABLE batch_tasks; CREATE TABLE batch_tasks(name TEXT NOT NULL, process TEXT);"
      "INSERT INTO batch_tasks VALUES('Old', 'o')");
  // Opened after the table was replaced, so both opening and loading meet the two-column form.
  // Parts without a column read as off or empty.
  ZqwDatabase reopened;
  open(reopened);
  BatchList list;
  ASSERT_TRUE(list.load(reopened));
  ASSERT_EQ(list.tasks().size(), 1u);
  EXPECT_EQ(list.tasks()[0].name, L"Old");
  EXPECT_EQ(list.tasks()[0].process, L"o");
  EXPECT_FALSE(list.tasks()[0].write_pcf);
  EXPECT_FALSE(list.tasks()[0].export_data);
  EXPECT_TRUE(list.tasks()[0].templates[0].empty());
}

// --- item folders ------------------------------------------------------------

TEST(ItemFolders, ReadsTheSubfoldersInNameOrderLeavingOutFilesAndLinks) {
  testkit::TempDir root;
  for (const char* name : {"ducts", "Boxes", "fittings"}) fs::create_directory(root.path() / name);
  root.WriteFile("notes.txt", "x");
  // The link points to a real folder, so being a link is the only reason for leaving it out.
  testkit::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), root.path() / "linked");

  ItemDirectories folders(root.path());
  ASSERT_TRUE(folders.read());
  // Directory listings come in no fixed order, so the sorting has to be done by the class.
  EXPECT_EQ(folders.folders(), (std::vector<fs::path>{root.path() / "Boxes", root.path() / "ducts",
                                                      root.path() / "fittings"}));

  setCurrentItemFolders(&folders);
  EXPECT_EQ(currentItemFolders(), &folders);
  // Only a pointer is registered, so it is cleared before `folders` goes out of scope.
  setCurrentItemFolders(nullptr);
  EXPECT_EQ(currentItemFolders(), nullptr);
}

TEST(ItemFolders, AMissingRootHasNoneAndAFileRootCannotBeListed) {
  testkit::TempDir root;
  ItemDirectories missing(root.path() / "ITEMS");
  // A missing root is an ordinary state that yields an empty list and success, whereas a root that
  // exists but cannot be listed is a failure.
  EXPECT_TRUE(missing.read());
  EXPECT_TRUE(missing.folders().empty());

  ItemDirectories file(root.WriteFile("ITEMS", "x"));
  EXPECT_FALSE(file.read());
  EXPECT_TRUE(file.folders().empty());
}

// --- print settings ----------------------------------------------------------

TEST(PrintSettings, ReadsPrinterAndCopiesPerJobType) {
  testkit::TempDir folder;
  const fs::path file = folder.WriteFile("PRINT96.INI",
                                         "[JOBTYPE 1]\nPRINTER=Plotter A0\nCOPIES=3\n"
                                         "[jobtype 2]\nCOPIES=0\n"
                                         "[JOBTYPE 3]\nPRINTER=Laser\nCOPIES=5000\n"
                                         "[JOBTYPE 4]\nCOPIES=many\n"
                                         "[JOBTYPE 9]\nPRINTER=After the end\n");
  // The 0 ends the list of job types, so 9 is ignored here although the settings have a section
  // for it.
  const PrintInfo info(file, {1, 2, 3, 4, 5, 0, 9}, 0);
  EXPECT_EQ(info.file(), file);
  struct Case {
    int type;
    const wchar_t* printer;
    int copies;
  };
  // Copies are kept between 1 and 999: 5000 becomes 999 and 0 becomes 1. Text that is not a
  // number, or no entry at all, gives 1 as well.
  const Case cases[] = {
      {1, L"Plotter A0", 3}, {2, L"", 1}, {3, L"Laser", 999}, {4, L"", 1}, {5, L"", 1},
  };
  // The count shows that neither the closing 0 nor the 9 after it became an entry.
  ASSERT_EQ(info.jobTypes().size(), std::size(cases));
  for (const Case& c : cases) {
    ASSERT_TRUE(info.jobTypes().count(c.type)) << c.type;
    const PrintJobSettings& settings = info.jobTypes().at(c.type);
    EXPECT_EQ(settings.printer, c.printer) << c.type;
    EXPECT_EQ(settings.copies, c.copies) << c.type;
  }
}

TEST(PrintSettings, AMissingOrUnreadableFileGivesTheDefaults) {
  testkit::TempDir folder;
  // A directory at the path exists but cannot be read as settings, and must give the same result
  // as no file.
  fs::create_directory(folder.path() / "folder.ini");
  for (const fs::path& file : {folder.path() / "PRINT96.INI", folder.path() / "folder.ini"}) {
    // Here 9 stands before the closing 0 and so counts, which makes two job types.
    const PrintInfo info(file, {2, 9, 0}, 0);
    ASSERT_EQ(info.jobTypes().size(), 2u) << file;
    for (const auto& [type, settings] : info.jobTypes()) {
      EXPECT_TRUE(settings.printer.empty()) << type;
      EXPECT_EQ(settings.copies, 1) << type;
    }
  }
}

}  // namespace
}  // namespace Norvane::Estimating
