// The main frame: its caption, menu 800, the take-off window, the core's
// callbacks and the keys.
#include <sqlite3.h>

#include <fstream>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

class FrameTest : public ShellFixture {};

// One row of the caption table. The flags choose which parts of the application's state exist when
// the caption is built, and the expected text is the whole caption.
struct CaptionCase {
  const char* name;
  std::wstring description1;
  std::wstring description2;
  bool open_job;
  bool load_configuration;
  bool user_hidden;
  bool cached;
  std::wstring expected;
};

void PrintTo(const CaptionCase& c, std::ostream* out) { *out << c.name; }

// Has to stand before the table, which copies it while the file's globals are initialised from top
// to bottom.
const std::wstring kLong(70, L'x');

// The limit of 64 covers the job text between the brackets, dots included. 70 characters plus " -
// y" make 74, so the first 61 are kept and "..." is added. An empty description also loses its
// separator. The cached mark comes after everything else.
const CaptionCase kCaptionCases[] = {
    {"NoJobNoConfiguration", L"", L"", false, false, false, false, L"Costra"},
    {"JobWithBothDescriptions", L"Plant room", L"Level 2", true, false, false, false, L"Costra (Plant room - Level 2)"},
    {"JobWithOnlyTheSecond", L"", L"Level 2", true, false, false, false, L"Costra (Level 2)"},
    {"LongJobTextIsCutTo64WithDots", kLong, L"y", true, false, false, false,
     L"Costra (" + std::wstring(61, L'x') + L"...)"},
    {"ConfigurationProfileAndUser", L"", L"", false, true, false, false,
     L"Costra - T10121 \"Plant\" - T158 \"Default\" - T1871 \"ann\""},
    {"UserHiddenFromTheCaption", L"", L"", false, true, true, false, L"Costra - T10121 \"Plant\" - T158 \"Default\""},
    {"ACachedConfigurationIsMarkedLast", L"Plant room", L"Level 2", true, true, false, true,
     L"Costra (Plant room - Level 2) - T10121 \"Plant\" - T158 \"Default\" - T1871 \"ann\" [T10122]"},
};

class CaptionTest : public ShellFixture, public ::testing::WithParamInterface<CaptionCase> {};

// The user logs in for every row, yet the rows without a configuration expect no user in the
// caption: being logged in is not enough to be shown.
TEST_P(CaptionTest, UpdateTitleBuildsTheCaption) {
  const CaptionCase& c = GetParam();
  addUser(L"ann", L"correct horse", c.user_hidden ? est::kUserHiddenInCaption : 0);
  startApp({dialogAnswer("login", est::kIdOk, {{"user", L"ann"}, {"password", L"correct horse"}})});
  KqtDuctFrame& frame = buildFrame();
  if (c.load_configuration) {
    ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  }
  if (c.open_job) frame.job.createNew(est::JobInfo{c.description1, c.description2});
  // Set directly on the database after loading, so no row needs a real cached copy of the
  // configuration.
  est::database().setIsCached(c.cached);

  UpdateTitle(frame);

  EXPECT_EQ(frame.caption(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Captions, CaptionTest, ::testing::ValuesIn(kCaptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The menu is built anew for each pass, first without the helper program and then with it; only
// command 861 may differ.
TEST_F(FrameTest, TheMainMenuOffersContentDownloadOnlyWithItsHelperProgram) {
  for (const bool with_helper : {false, true}) {
    SCOPED_TRACE(with_helper ? "with Linkwell.exe" : "without Linkwell.exe");
    startApp({}, with_helper);
    KqtDuctFrame& frame = buildFrame();
    ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);

    EXPECT_EQ(frame.menu().find(861) != nullptr, with_helper);
    EXPECT_EQ(frame.menu().find(805)->text, L"T20805");
    EXPECT_NE(frame.menu().locateDropDown(kAddinDropDown), nullptr);
    // No message about a missing add-in menu was needed.
    EXPECT_TRUE(backendFailures().empty());

    // The frame goes before the application it belongs to is closed, and both must be gone before
    // the next pass starts them again.
    frame_.reset();
    est::closeApp();
    // Removing a file that does not exist is no error, so the pass without the helper can run this
    // line too.
    fs::remove(program_ / "Linkwell.exe");
  }
}

// No configuration is loaded, so these are the built-in defaults. The order counts as well as the
// set. Command 805 has the text T1745 here, although the menu shows T20805 for the same command.
TEST_F(FrameTest, TheToolbarShowsTheDefaultUtilityItemsWithTheirTexts) {
  startApp();
  KqtDuctFrame& frame = buildFrame();

  ASSERT_NE(frame.mainToolBar, nullptr);
  std::vector<int> commands;
  for (const auto& button : frame.mainToolBar->buttons()) commands.push_back(button.command);
  EXPECT_EQ(commands, (std::vector<int>{827, 805, 804, 807, 813, 860, 840, 812}));
  EXPECT_EQ(frame.mainToolBar->buttons()[1].text, L"T1745");
  EXPECT_EQ(frame.mainToolBar->caption(), L"T5460");
}

// What the toolkit reports about the frame reaches the core's pop-up
// windows and the toolbars.
TEST_F(FrameTest, WindowEventsKeepThePopUpsWithTheFrameAndNewColoursRebuildTheToolbars) {
  startApp();
  KqtDuctFrame& frame = buildFrame();
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  // The pad is needed as a pop-up window to watch. The assertion on popup below matters because
  // the checks on enabling and moving are about windows that pop up over the frame.
  ASSERT_EQ(ToggleNumPad(frame), 0);
  est::Application& app = *est::appVar();
  ASSERT_NE(app.numPad(), nullptr);
  ASSERT_TRUE(app.numPad()->popup) << "the fixture's pad pops up at the frame";

  frame.activate(false);
  EXPECT_FALSE(app.numPad()->enabled);
  EXPECT_EQ(app.popupOwner(), frame.handle());
  frame.activate(true);
  EXPECT_TRUE(app.numPad()->enabled);

  // The user drags the frame away from the pad, then makes it smaller.
  frame.reportPlacement(est::kSwShowNormal, {500, 400, 800, 600});
  // The pad lay outside the frame's new rectangle, so it is pulled to the nearest point inside it,
  // here the top left corner.
  EXPECT_EQ(app.numPad()->x, 500);
  EXPECT_EQ(app.numPad()->y, 400);
  // This point is inside the first rectangle, which reaches to 1300 and 1000, but outside the
  // smaller one reported next.
  app.numPad()->x = 1250;
  app.numPad()->y = 950;
  frame.reportPlacement(est::kSwShowNormal, {500, 400, 300, 200});
  // The last point inside the frame is one short of its edge: 500 + 300 - 1 = 799 across and 400 +
  // 200 - 1 = 599 down.
  EXPECT_EQ(app.numPad()->x, 799);
  EXPECT_EQ(app.numPad()->y, 599);

  ASSERT_NE(frame.mainToolBar, nullptr);
  const std::size_t buttons = frame.mainToolBar->buttons().size();
  // Without this, a toolbar that was empty from the start would pass the comparison at the end.
  ASSERT_GT(buttons, 0u);
  // The bar is reset first, so that its buttons can be back only because the colour change rebuilt
  // them.
  frame.mainToolBar->reset();
  frame.systemColorChange();
  EXPECT_EQ(frame.mainToolBar->buttons().size(), buttons);
}

struct LanguageCase {
  const char* name;
  const char* product_language;
  std::wstring file_menu;
  std::wstring save_item;
  std::wstring toolbar_caption;
};

// Text numbers written as T20001 stand for the dictionary's own texts. "fr" has no file, and
// "../de" must not be used to build a file name, so both fall back to them.
const LanguageCase kLanguageCases[] = {
    {"the dictionary's own language", "en", L"T20001", L"T20805", L"T5460"},
    {"a language with its file", "de", L"Datei", L"Job speichern", L"Werkzeugleiste"},
    {"a language without a file keeps the dictionary's texts", "fr", L"T20001", L"T20805", L"T5460"},
    {"a product language that is a path is refused", "../de", L"T20001", L"T20805", L"T5460"},
};

// The product's view language decides the texts of the menu and toolbars
// once the configuration is loaded.
TEST_F(FrameTest, TheProductsViewLanguageMakesTheMenuAndToolbarsInThatLanguage) {
  // One text per line, its number and the translation separated by a tab. It covers just the three
  // texts the table checks, and lies beside the program, where the texts are looked up by language
  // code.
  std::ofstream(program_ / "costra.de.dic") << "20001\tDatei\n20805\tJob speichern\n5460\tWerkzeugleiste\n";
  for (const LanguageCase& row : kLanguageCases) {
    SCOPED_TRACE(row.name);
    {
      // The inner block ends the database object's life before the application is started and
      // opens the same configuration.
      est::ZqwDatabase database;
      std::string error;
      ASSERT_TRUE(database.initialise(config_, error)) << error;
      // The previous pass left its own product row, so it is removed and the language under test
      // is the only one there.
      ASSERT_EQ(sqlite3_exec(database.connection(), "DELETE FROM product", nullptr, nullptr, nullptr), SQLITE_OK);
      const std::string insert = std::string("INSERT INTO product VALUES('Costra', '") + row.product_language + "')";
      ASSERT_EQ(sqlite3_exec(database.connection(), insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    startApp();
    KqtDuctFrame& frame = buildFrame();
    ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);

    EXPECT_EQ(frame.menu().items().front().text, row.file_menu);
    ASSERT_NE(frame.menu().find(805), nullptr);
    EXPECT_EQ(frame.menu().find(805)->text, row.save_item);
    EXPECT_EQ(frame.mainToolBar->caption(), row.toolbar_caption);
    // The add-in list is found by its number, so it must still be there whatever language the menu
    // is in.
    EXPECT_NE(frame.menu().locateDropDown(kAddinDropDown), nullptr);

    // The language is taken up when the configuration is loaded, so each row gets a new
    // application and frame.
    frame_.reset();
    est::closeApp();
  }
}

// Every shipped translation reads and translates a text the program has.
TEST(ShippedTexts, TheGermanTextsReadAndEachTranslatesATextOfTheDictionary) {
  const fs::path dictionary = COSTRA_DICTIONARY;
  // Both holders load the same dictionary and only the second is switched to German, so any
  // difference between them comes from the translation file.
  est::TextHolder own;
  est::TextHolder german;
  std::string error;
  ASSERT_TRUE(own.load(dictionary, error)) << error;
  ASSERT_TRUE(german.load(dictionary, error)) << error;
  ASSERT_TRUE(german.setLanguage(L"de", error)) << error;
  std::ifstream lines(dictionary.parent_path() / "costra.de.dic");
  std::string line;
  int translated = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    // A line that does not begin with a number makes stoi throw, which also fails the test.
    const int number = std::stoi(line.substr(0, line.find('\t')));
    EXPECT_TRUE(own.has(number)) << "text " << number << " is translated but the program has no such text";
    // A text left identical to the dictionary's counts as untranslated and fails, even where both
    // languages would use the same word.
    EXPECT_NE(german.text(number), own.text(number)) << "text " << number;
    ++translated;
  }
  // If the file could not be opened the loop would read no lines and check nothing; the count
  // turns that into a failure.
  EXPECT_GT(translated, 0);
}

// A file that is no job, or that cannot be read, is refused before the
// open job is closed: the user keeps what they had, unsaved changes too.
TEST_F(FrameTest, AJobFileThatCannotBeReadLeavesTheOpenJobOpen) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  // Three ways to be unreadable: JSON that breaks off, valid JSON that is a list instead of an
  // object, and no content at all. Each one shows a message, hence the three prepared answers.
  const struct {
    const char* name;
    const char* bytes;
  } unreadable[] = {{"broken.zqj", "{\"format\": "}, {"list.zqj", "[1, 2, 3]"}, {"empty.zqj", ""}};
  startApp({messageAnswer(est::kIdOk), messageAnswer(est::kIdOk), messageAnswer(est::kIdOk)});
  KqtDuctFrame& frame = buildFrame();
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  // The item exists only in memory and marks the job as modified, so closing the job by mistake
  // would lose it or raise the save question.
  frame.takeoff->userAddsItem(est::ItemStruct{0, L"P200", L"Pipe 200", 4});
  for (const auto& file : unreadable) {
    SCOPED_TRACE(file.name);
    std::ofstream(jobs_ / file.name) << file.bytes;
    EXPECT_EQ(JobAction(frame, kActionOpenFile, (jobs_ / file.name).wstring()), 0);
    EXPECT_TRUE(frame.job.isOpen());
    // The frame keeps the path in absolute, normalised form, so the test's path is brought to the
    // same form before comparing.
    EXPECT_EQ(frame.job.file(), fs::absolute(job).lexically_normal());
    EXPECT_EQ(frame.job.items().size(), 2u) << "the unsaved item is still there";
    EXPECT_TRUE(frame.job.modified());
  }
  // Each refusal said why, naming the file, and asked no save question.
  const std::string record = dialogRecord();
  for (const auto& file : unreadable) EXPECT_NE(record.find(file.name), std::string::npos) << record;
  EXPECT_NE(record.find("not a job file this program can read"), std::string::npos) << record;
  // T2103 in the record would mean that the program had begun to close the open job before it knew
  // whether the new file could be read.
  EXPECT_EQ(record.find("T2103"), std::string::npos) << "the save question was asked: " << record;
  EXPECT_TRUE(backendFailures().empty());
}

// The window can disappear without the frame having asked for it. The pointer is dropped when the
// children are next refreshed, the job stays open, and the window can then be opened again.
TEST_F(FrameTest, ATakeOffWindowClosedByHandIsForgottenAndReopened) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  startApp();
  KqtDuctFrame& frame = buildFrame();
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  ASSERT_NE(frame.takeoff, nullptr);
  EXPECT_EQ(frame.takeoff->caption(), L"T1350");
  EXPECT_EQ(frame.takeoff->rows().size(), 1u);

  // The user closes it: the frame must not keep a pointer to it.
  frame.closingChildren = true;
  ASSERT_EQ(frame.client()->destroy(*frame.takeoff), 0);
  frame.closingChildren = false;
  // This is the step that notices the missing window; the pointer is checked only after it.
  EXPECT_EQ(RefreshChildren(frame), 0);
  EXPECT_EQ(frame.takeoff, nullptr);
  EXPECT_TRUE(frame.job.isOpen());

  EXPECT_EQ(OpenTakeoffWindow(frame), 1);
  EXPECT_NE(frame.takeoff, nullptr);
  // A single child shows that the closed window left no entry behind when its successor was
  // created.
  EXPECT_EQ(frame.client()->children().size(), 1u);
}

TEST_F(FrameTest, CoreItemUpdatesReachTheClientOnlyForItemsOfTheOpenJob) {
  startApp();
  KqtDuctFrame& frame = buildFrame();
  frame.job.createNew({});
  // A reference to the object the job holds. The check on the received items compares addresses,
  // so a copy would not do.
  const est::ItemStruct& mine = frame.job.addItem(est::ItemStruct{0, L"A", L"", 1});
  const est::ItemStruct stranger{99, L"B", L"", 1};
  std::vector<est::JobUpdateInfo> received;
  // Stands in for the client's own handling of job events and records what arrives. The lambda
  // returns a value, so it uses EXPECT and tests the pointer itself before reading through it.
  frame.client()->setHandler(est::kJobEvent, [&](est::Event& event) {
    const auto update = std::dynamic_pointer_cast<est::JobUpdateInfo>(est::jobEventRecord(event));
    EXPECT_NE(update, nullptr);
    if (update) received.push_back(*update);
    return 1;
  });

  // When no item of the open job remains after filtering, no event is sent at all, not even one
  // with an empty list.
  const std::vector<const est::ItemStruct*> only_stranger{&stranger};
  est::notifyJobItemsUpdated(&only_stranger);
  EXPECT_TRUE(received.empty());

  // With a mixed list the event is sent, but the stranger has been taken out of it.
  const std::vector<const est::ItemStruct*> mixed{&stranger, &mine};
  est::notifyJobItemsUpdated(&mixed);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].items, (std::vector<const est::ItemStruct*>{&mine}));

  // A null list means every item, so it arrives with all_items set and needs no filtering.
  est::notifyJobItemsUpdated(nullptr);
  est::notifyServicesUpdated();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_TRUE(received[1].all_items);
  EXPECT_TRUE(received[2].services_changed);

  // After teardown the core's calls reach nothing.
  frame.forcedClose = true;
  // The count staying at 3 afterwards shows that closing the frame also took back the callbacks it
  // had given the core.
  frame.close();
  est::notifyJobItemsUpdated(nullptr);
  EXPECT_EQ(received.size(), 3u);
}

TEST_F(FrameTest, TheSelectionQueryGetsTheJobAndTheSelectedItems) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  startApp();
  KqtDuctFrame& frame = buildFrame();
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  const est::ItemStruct* item = frame.job.items().front().get();
  frame.takeoff->select({item});

  est::Event event;
  event.id = kSelectionQueryEvent;
  // The query is answered in place: the receiver fills in the record, and the test keeps its own
  // share of it to read the result after sending.
  auto query = std::make_shared<SelectionQuery>();
  event.record = query;
  EXPECT_EQ(frame.send(event), 1);

  // The job is handed out by address, so the asker gets the frame's live job and not a snapshot.
  EXPECT_EQ(query->job, &frame.job);
  EXPECT_EQ(query->items, (std::vector<const est::ItemStruct*>{item}));
}

TEST_F(FrameTest, ControlSRunsTheSaveCommand) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  // The key press is queued here but delivered only when the event loop runs, after the job has
  // been opened and changed.
  startApp({keyAction('S', est::kModControl)});
  KqtDuctFrame& frame = buildFrame();
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  frame.takeoff->userAddsItem(est::ItemStruct{0, L"P200", L"Pipe 200", 4});

  // The loop runs the key, then finds nothing more to do.
  est::appVar()->go(frame);

  // The file was made without P200 and the item was added only in memory, so finding it on disk
  // proves that the save command ran.
  EXPECT_NE(testkit::ReadFile(job).find("P200"), std::string::npos);
}

TEST_F(FrameTest, AClosingRequestWaitsWhileTheTakeOffWindowIsBusy) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  // Closing a job with items asks to save it; the user says no.
  startApp({messageAnswer(est::kIdNo)});
  KqtDuctFrame& frame = buildFrame();
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  // Busy stands for an edit in progress in the take-off window.
  frame.takeoff->setBusy(true);

  // The request is refused for now but not forgotten: the frame posts it again for later, and
  // nothing has been asked or closed yet.
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.job.isOpen());

  // The posted close runs once the edit is over.
  frame.takeoff->setBusy(false);
  // The test does not call close() a second time. The loop delivers the postponed request, the
  // save question gets its prepared No, and the loop ends with 0.
  EXPECT_EQ(est::appVar()->go(frame), 0) << dialogRecord();
  EXPECT_TRUE(frame.closed());
  EXPECT_FALSE(frame.job.isOpen());
}

}  // namespace
}  // namespace costra::testing
