// Job events as the core and the take-off window send them: each record goes
// to the MDI client (event 32779) and the frame carries it out on its job,
// keeping the take-off window, the item files and the automatic backup in
// step.
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/job_events.h"
#include "estimating/application.h"
#include "estimating/configuration_paths.h"
#include "estimating/item_files.h"
#include "estimating/job_events.h"
#include "estimating/local_settings.h"
#include "shell_fixture.h"
#include "testkit/temp_dir.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

// The kind given to a second child window when a test needs the take-off window not to be the
// active one.
constexpr int kOtherChildKind = 3;

// A message box or dialog as the dialog record shows it.
struct Shown {
  std::string kind;  // "message" or the dialog's kind
  std::string title;
  // Stays empty for dialogs without a text field.
  std::string text;  // a message's text
  unsigned flags = 0;
};

// Goes into the same script as the dialog answers, so a test can have Shift down while the editor
// is chosen.
est::ScriptStep keysHeld(int modifiers) {
  est::ScriptStep step;
  step.type = "keys_held";
  step.number = modifiers;
  return step;
}

// The id is left at 0: a job gives an item its id on adding it, and an item read from a file has
// none.
est::ItemStruct item(const std::wstring& code, double quantity = 1) {
  return est::ItemStruct{.code = code, .description = code + L" item", .quantity = quantity};
}

// Numbers the codes from 1, so prefix P and count 2 give P1 and P2. A test can then tell by the
// code which item arrived where.
std::vector<std::unique_ptr<est::ItemStruct>> itemsCoded(const std::wstring& prefix, int count) {
  std::vector<std::unique_ptr<est::ItemStruct>> items;
  for (int n = 1; n <= count; ++n)
    items.push_back(std::make_unique<est::ItemStruct>(item(prefix + std::to_wstring(n))));
  return items;
}

// The items' codes here are ASCII.
std::string ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// openJob() brings up a frame with one job, send() delivers a record through the MDI client, and
// the remaining helpers read the result from the job, from the calls the take-off window noted or
// from the dialog record.
class JobEventTest : public ShellFixture {
 protected:
  // A frame with the configuration loaded and the job "plant.zqj" open in
  // it: one item, D100 ("Duct 100"); the take-off window is the active child.
  void openJob(std::vector<est::ScriptStep> steps = {}) {
    // A failed ASSERT leaves just this helper and not the test, so tests call it inside
    // ASSERT_NO_FATAL_FAILURE.
    job_file_ = makeJob("plant.zqj", L"Plant room", L"Level 2");
    startApp(std::move(steps));
    buildFrame();
    ASSERT_EQ(LoadConfiguration(*frame_, settings_.wstring()), 1);
    ASSERT_EQ(JobAction(*frame_, kActionOpenFile, job_file_.wstring()), 1);
    ASSERT_NE(frame_->takeoff, nullptr);
    // Several events depend on which child is active, so the tests rely on starting with the
    // take-off window in front.
    ASSERT_EQ(frame_->client()->active(), frame_->takeoff);
  }

  KqtDuctFrame& frame() { return *frame_; }
  est::MerrowJob& job() { return frame_->job; }
  // Items are held by pointer, so the reference stays good while further items are added and ends
  // when its item is deleted. An index past the end throws.
  est::ItemStruct& jobItem(std::size_t index) { return *frame_->job.items().at(index); }

  // Sends the record as the core does.
  int send(std::shared_ptr<est::JobEventInfo> record) {
    est::Event event;
    event.id = est::kJobEvent;
    event.record = std::move(record);
    // The answer comes back through the client, so the tests see the same number as a sender in
    // the core.
    return frame_->client()->send(std::move(event));
  }

  std::vector<std::wstring> codes() const {
    std::vector<std::wstring> result;
    for (const auto& entry : frame_->job.items()) result.push_back(entry->code);
    return result;
  }

  // Another window of the client becomes the active child.
  void activateOtherChild() { frame_->client()->create<est::MDIChildFrame>(L"Drawing", kOtherChildKind); }

  void closeTakeoffWindow() {
    // Up only around destroy(), and down again before anything else, because the tests go on to
    // send events to the same frame.
    frame_->closingChildren = true;
    ASSERT_EQ(frame_->client()->destroy(*frame_->takeoff), 0);
    frame_->closingChildren = false;
    RefreshChildren(*frame_);
    ASSERT_EQ(frame_->takeoff, nullptr);
  }

  // Returns a copy, so a list taken before an event can be compared with one taken after it.
  // Without a take-off window it is empty.
  std::vector<std::string> windowCalls() const {
    return frame_->takeoff != nullptr ? frame_->takeoff->calls() : std::vector<std::string>{};
  }
  bool windowWasAsked(const std::string& call) const {
    const std::vector<std::string> calls = windowCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // Reads the record line by line, one JSON value to a line, and keeps the order in which the
  // dialogs appeared.
  std::vector<Shown> shown() const {
    std::vector<Shown> result;
    std::istringstream lines(dialogRecord());
    std::string line;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    while (std::getline(lines, line)) {
      Json::Value value;
      std::string errors;
      // A line that does not parse, or that records something other than a dialog, is passed over.
      // The member test runs only after a successful parse.
      if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors) || !value.isMember("dialog"))
        continue;
      result.push_back(Shown{value["dialog"].asString(), value["title"].asString(),
                             value["fields"].get("text", "").asString(), value.get("flags", 0).asUInt()});
    }
    return result;
  }
  std::vector<Shown> shownOf(const std::string& kind) const {
    std::vector<Shown> result;
    // The list is a temporary made for this loop, so its entries can be moved out.
    for (Shown& entry : shown())
      if (entry.kind == kind) result.push_back(std::move(entry));
    return result;
  }
  std::vector<std::string> kindsShown() const {
    std::vector<std::string> kinds;
    for (const Shown& entry : shown()) kinds.push_back(entry.kind);
    return kinds;
  }

  fs::path backupFile() const { return frame_->job.backupPath(); }

  fs::path job_file_;
};

// --- Adding items ---------------------------------------------------------------

struct AddCase {
  const char* name;
  // More than one item is copied into the job whatever the numbers are; a single one is copied
  // only when one of them is not 0.
  int items = 1;  // handed over, coded P1, P2, ...
  int first = 0;
  bool skip = false;
  int second = 0;
  int third = 0;
  // A single item that already has this flag goes straight to the job even if the second number is
  // set.
  int add_flag = 0;  // of the items handed over
  bool other_child_active = false;
  int added = 0;              // items the job gained
  // The window is told of an item that goes straight to the job, and only while it is the active
  // child; a copied item is not announced this way.
  bool window_told = false;   // the take-off window heard "added:<id>"
  // A copied item takes the first number here and the second number as its take-off dialog flag.
  // An item that goes straight in keeps both flags it came with.
  int expected_add_flag = 0;  // of each item the job gained
  int expected_takeoff_dialog_flag = 1;
};

// The test framework calls this to print the parameter of a failing case; the name says more than
// the raw bytes of the structure.
void PrintTo(const AddCase& c, std::ostream* out) { *out << c.name; }

// With the second number 3 alone, one item is copied and ends with the flags 0 and 3. With its add
// flag set, the same record leaves the item its own flags, 1 and 1, and the window hears of it.
const AddCase kAddCases[] = {
    {.name = "OneItemWithAllNumbersZeroGoesStraightToTheJob", .added = 1, .window_told = true},
    {.name = "OneItemWithTheAddFlagSetGoesStraightWhateverTheSecondNumber",
     .second = 3,
     .add_flag = 1,
     .added = 1,
     .window_told = true,
     .expected_add_flag = 1},
    {.name = "OneItemWithTheSecondNumberIsCopiedWithIt", .second = 3, .added = 1, .expected_takeoff_dialog_flag = 3},
    {.name = "OneItemWithTheFirstNumberIsCopiedWithIt",
     .first = 2,
     .added = 1,
     .expected_add_flag = 2,
     .expected_takeoff_dialog_flag = 0},
    {.name = "OneItemWithTheThirdNumberIsCopied", .third = 1, .added = 1, .expected_takeoff_dialog_flag = 0},
    {.name = "TwoItemsAreCopiedWithTheNumbers",
     .items = 2,
     .first = 2,
     .second = 1,
     .added = 2,
     .expected_add_flag = 2,
     .expected_takeoff_dialog_flag = 1},
    {.name = "TwoItemsWithAllNumbersZeroAreCopied", .items = 2, .added = 2, .expected_takeoff_dialog_flag = 0},
    {.name = "SkipAddsNothing", .items = 2, .skip = true},
    {.name = "TheWindowHearsOfTheItemOnlyWhenItIsTheActiveChild", .other_child_active = true, .added = 1},
};

class AddItemsTest : public JobEventTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddItemsTest, TheJobGainsTheItemsAsTheNumbersSay) {
  const AddCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  if (c.other_child_active) activateOtherChild();
  auto record = std::make_shared<est::AddItemsRecord>();
  record->items = itemsCoded(L"P", c.items);
  // Set on every item handed over, so a copy that carried this flag along instead of taking the
  // first number would show.
  for (auto& given : record->items) given->add_flag = c.add_flag;
  record->first = c.first;
  record->skip = c.skip;
  record->second = c.second;
  record->third = c.third;

  EXPECT_EQ(send(record), 1);

  // The job starts with D100, hence the 1. Fatal, because the loop below reads the items by index.
  ASSERT_EQ(job().items().size(), 1u + static_cast<std::size_t>(c.added));
  for (int n = 1; n <= c.added; ++n) {
    const est::ItemStruct& added = jobItem(static_cast<std::size_t>(n));
    EXPECT_EQ(added.code, L"P" + std::to_wstring(n));
    // Only the job hands out ids, so an id other than 0 shows that the item was really taken in.
    EXPECT_NE(added.id, 0u);
    EXPECT_EQ(added.add_flag, c.expected_add_flag);
    EXPECT_EQ(added.takeoff_dialog_flag, c.expected_takeoff_dialog_flag);
  }
  // Straight and copied items count alike towards the automatic backup.
  EXPECT_EQ(frame().itemsSinceBackup, c.added);
  // The order of the two conditions matters: when nothing was added there is no item 1, and
  // reading it would throw. With two items the result is simply false.
  const bool told = c.added == 1 && windowWasAsked("added:" + std::to_string(jobItem(1).id));
  EXPECT_EQ(told, c.window_told);
  // While another child is active the list need not have followed the job, so its rows are
  // compared only in the other cases.
  if (!c.other_child_active) {
    EXPECT_EQ(frame().takeoff->rows().size(), job().items().size());
  }
  EXPECT_TRUE(backendFailures().empty());
}

// Test names come from the case names, which therefore have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Records, AddItemsTest, ::testing::ValuesIn(kAddCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A record whose one entry holds no item (the sender lost it) adds nothing,
// whatever the numbers.
TEST_F(JobEventTest, AnAddRecordWithoutItsItemAddsNothing) {
  ASSERT_NO_FATAL_FAILURE(openJob());
  // 0 sends the lone entry down the straight path and 1 down the copying path, so both have to
  // cope with a missing item.
  for (const int second : {0, 1}) {
    SCOPED_TRACE("second number " + std::to_string(second));
    auto record = std::make_shared<est::AddItemsRecord>();
    record->items.push_back(nullptr);
    record->second = second;
    // The answer is still 1: it says that the record was dealt with, not that an item was added.
    EXPECT_EQ(send(record), 1);
    EXPECT_EQ(job().items().size(), 1u);
    EXPECT_EQ(frame().itemsSinceBackup, 0);
  }
}

// --- The automatic backup ------------------------------------------------------

struct BackupCase {
  const char* name;
  bool auto_save = true;
  // A count of 0 turns the automatic backup off, although the items are still counted.
  int every = 5;
  std::vector<int> batches;  // items per add record, in order
  // Counts batches from 0; -1 means that no backup appears.
  int backed_up_after = -1;  // the batch after which the backup appears
  int count_after = 0;       // items added since the last backup, at the end
};

void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

// With 5 as the limit, a batch of 3 leaves the count at 3 and a batch of 2 brings it to 5, which
// makes the backup and sets the count to 0. With 2 as the limit and batches of 2 and 1, the backup
// follows the first and the count ends at 1.
const BackupCase kBackupCases[] = {
    {.name = "ThreeThenTwoOfFiveMakeOneBackupAfterTheSecond", .batches = {3, 2}, .backed_up_after = 1},
    {.name = "FourOfFiveMakeNone", .batches = {3, 1}, .count_after = 4},
    {.name = "ItemsAddedOneByOneCount", .every = 2, .batches = {1, 1}, .backed_up_after = 1},
    {.name = "TheCountRestartsAfterTheBackup", .every = 2, .batches = {2, 1}, .backed_up_after = 0, .count_after = 1},
    {.name = "NoneWithoutAutomaticSaving", .auto_save = false, .batches = {3, 2}, .count_after = 5},
    {.name = "NoneWhenTheCountIsZero", .every = 0, .batches = {3, 2}, .count_after = 5},
};

class AutomaticBackupTest : public JobEventTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(AutomaticBackupTest, ComesAfterTheSetNumberOfItems) {
  const BackupCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  // Changed while the job is already open, so the frame has to go by the current settings when
  // items arrive and not by those it opened with.
  est::LocalSettings settings;
  ASSERT_TRUE(settings.setAutoSave(c.auto_save));
  ASSERT_TRUE(settings.setAutoSaveItems(c.every));

  for (std::size_t batch = 0; batch < c.batches.size(); ++batch) {
    SCOPED_TRACE("after batch " + std::to_string(batch));
    auto record = std::make_shared<est::AddItemsRecord>();
    // The codes tell batch and position: the second item of the first batch is B0-2.
    record->items = itemsCoded(L"B" + std::to_wstring(batch) + L"-", c.batches[batch]);
    ASSERT_EQ(send(record), 1);
    // Once made, the backup stays on disk, so it is expected after this batch and after every
    // later one.
    const bool expected = c.backed_up_after >= 0 && static_cast<int>(batch) >= c.backed_up_after;
    ASSERT_EQ(fs::exists(backupFile()), expected);
  }
  EXPECT_EQ(frame().itemsSinceBackup, c.count_after);
  if (c.backed_up_after >= 0) {
    // The backup holds the job as it was when the count was reached.
    const std::string backup = testkit::ReadFile(backupFile());
    // The last item of the batch that reached the limit. In the first case that is batch 1 with 2
    // items, so the backup must contain B1-2: it is written after the whole batch is in the job.
    const std::string last_in = "B" + std::to_string(c.backed_up_after) + "-" +
                                std::to_string(c.batches[static_cast<std::size_t>(c.backed_up_after)]);
    EXPECT_NE(backup.find(last_in), std::string::npos);
    // A later batch must not show up, which would mean that the backup had been written again or
    // too late.
    for (std::size_t later = static_cast<std::size_t>(c.backed_up_after) + 1; later < c.batches.size(); ++later)
      EXPECT_EQ(backup.find("B" + std::to_string(later) + "-"), std::string::npos);
  }
  // A backup that succeeds is silent.
  EXPECT_TRUE(shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, AutomaticBackupTest, ::testing::ValuesIn(kBackupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobEventTest, AFailedAutomaticBackupSaysSoAndTheCountStillRestarts) {
  ASSERT_NO_FATAL_FAILURE(openJob({messageAnswer(est::kIdOk)}));
  est::LocalSettings settings;
  ASSERT_TRUE(settings.setAutoSave(true));
  ASSERT_TRUE(settings.setAutoSaveItems(2));
  // A file where the backup folder belongs: the backup cannot be written.
  const fs::path folder = backupFile().parent_path();
  // The parent has to exist for the next line to be able to put a plain file in the folder's
  // place.
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";

  auto record = std::make_shared<est::AddItemsRecord>();
  record->items = itemsCoded(L"P", 2);
  // The failed backup does not change the answer: the items were added, and that is what the
  // sender asked for.
  EXPECT_EQ(send(record), 1);

  EXPECT_EQ(job().items().size(), 3u);
  // With the count back at 0, the next attempt waits for another two items, so the message does
  // not come back with every single item.
  EXPECT_EQ(frame().itemsSinceBackup, 0);
  const std::vector<Shown> messages = shownOf("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "T6472");
  EXPECT_EQ(messages[0].flags, est::kMbOk | est::kMbIconError);
  EXPECT_TRUE(backendFailures().empty());
}

// --- Item files added ------------------------------------------------------------

TEST_F(JobEventTest, OneItemFileIsTakenOffInTheWindowAndJoinsTheJobWhenPlaced) {
  // A single file takes another path than several do: the window takes the item off first, and the
  // job gains it only when the user places it.
  ASSERT_NO_FATAL_FAILURE(openJob());
  const fs::path file = config_ / "ITEMS" / "Ducts" / "bend.zqi";
  std::string error;
  ASSERT_TRUE(est::saveItemFile(item(L"BEND"), file, error)) << error;
  auto record = std::make_shared<est::AddItemFilesRecord>();
  record->files = {file};

  EXPECT_EQ(send(record), 1);
  EXPECT_TRUE(windowWasAsked("take-off:bend.zqi"));
  ASSERT_NE(frame().takeoff->itemBeingTakenOff(), nullptr);
  // Still just D100: until it is placed, the item belongs to the window and not to the job.
  EXPECT_EQ(job().items().size(), 1u) << "not placed yet";

  // Stands for the user's click; from here the item runs through the same announcement as one
  // added directly.
  frame().takeoff->userPlacesItem();
  ASSERT_EQ(job().items().size(), 2u);
  EXPECT_EQ(jobItem(1).code, L"BEND");
  EXPECT_TRUE(windowWasAsked("added:" + std::to_string(jobItem(1).id)));
}

TEST_F(JobEventTest, SeveralItemFilesJoinTheJobAndAnUnreadableOneIsNamed) {
  ASSERT_NO_FATAL_FAILURE(openJob({messageAnswer(est::kIdOk)}));
  const fs::path folder = config_ / "ITEMS" / "Ducts";
  std::string error;
  ASSERT_TRUE(est::saveItemFile(item(L"BEND"), folder / "bend.zqi", error)) << error;
  ASSERT_TRUE(est::saveItemFile(item(L"TEE"), folder / "tee.zqi", error)) << error;
  // Cut off in the middle of the JSON, so the file exists but cannot be read as an item.
  std::ofstream(folder / "broken.zqi") << "{\"format\": ";
  auto record = std::make_shared<est::AddItemFilesRecord>();
  // The broken file is in the middle, so TEE arriving shows that reading goes on after a failure.
  record->files = {folder / "bend.zqi", folder / "broken.zqi", folder / "tee.zqi"};

  EXPECT_EQ(send(record), 1);

  EXPECT_EQ(codes(), (std::vector<std::wstring>{L"D100", L"BEND", L"TEE"}));
  // Several files go straight into the job; none is left waiting in the window to be placed.
  EXPECT_EQ(frame().takeoff->itemBeingTakenOff(), nullptr);
  const std::vector<Shown> messages = shownOf("message");
  ASSERT_EQ(messages.size(), 1u);
  // The text starts with the message number and a line break, and the files that failed follow.
  EXPECT_EQ(messages[0].text.rfind("T2111\n", 0), 0u) << messages[0].text;
  EXPECT_NE(messages[0].text.find("broken.zqi"), std::string::npos) << messages[0].text;
  EXPECT_TRUE(backendFailures().empty());
}

// --- Editing in the property pages --------------------------------------------------

struct EditCase {
  const char* name;
  // The record names the first items of the job, so 2 means D100 and P200.
  int items = 1;  // how many items of the job the record names; 0: one that is not the job's
  int answer = est::kIdOk;
  std::map<std::string, std::wstring> fields;
  // A single item answers 0 even when the edit was completed, so a sender cannot tell it from a
  // cancelled one. Several answer 1 when completed.
  int result = 0;
  // 1 is the value the test gives every item beforehand, so the default means unchanged.
  double quantity = 1;     // of every item named, afterwards
  bool complaint = false;  // a message said the answer is not a number
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

// The whole text has to be a finite number. A parser like strtod would take 4 out of "4x" and
// infinity out of "inf", and both must be refused with the items left as they were.
const EditCase kEditCases[] = {
    {.name = "OneItemCompletedAnswersZero", .fields = {{"quantity", L"4"}}, .quantity = 4},
    {.name = "OneItemCancelled", .answer = est::kIdCancel, .fields = {{"quantity", L"4"}}},
    {.name = "SeveralItemsCompletedAnswerOne", .items = 2, .fields = {{"quantity", L"4"}}, .result = 1, .quantity = 4},
    {.name = "SeveralItemsCancelledAnswerZero", .items = 2, .answer = est::kIdCancel, .fields = {{"quantity", L"4"}}},
    {.name = "AQuantityThatIsNoNumberChangesNothing", .fields = {{"quantity", L"four"}}, .complaint = true},
    {.name = "AQuantityThatIsNoNumberChangesNoneOfSeveral",
     .items = 2,
     .fields = {{"quantity", L"4x"}},
     .complaint = true},
    {.name = "AnEndlessQuantityChangesNothing", .fields = {{"quantity", L"inf"}}, .complaint = true},
    {.name = "AnItemNotOfTheJobIsNotEdited", .items = 0, .fields = {{"quantity", L"4"}}},
};

class EditItemsTest : public JobEventTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditItemsTest, ThePropertyPagesChangeTheItemsAndTheirCosts) {
  const EditCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      openJob({dialogAnswer("item-property-pages", c.answer, c.fields), messageAnswer(est::kIdOk)}));
  job().addItem(item(L"P200"));
  // D100 comes with a quantity of 12.5; putting all items at 1 lets one expectation serve for
  // every item that must not change.
  for (const auto& entry : job().items()) {
    entry->quantity = 1;
    entry->unit_rate = 2;
    job().updateCost(*entry);
  }
  // Never added to the job. The record holds plain pointers, so the item has to outlive send().
  est::ItemStruct stranger = item(L"X");
  auto record = std::make_shared<est::EditItemsRecord>();
  for (int n = 0; n < c.items; ++n) record->items.push_back(&jobItem(static_cast<std::size_t>(n)));
  if (c.items == 0) record->items.push_back(&stranger);

  EXPECT_EQ(send(record), c.result);

  for (int n = 0; n < c.items; ++n) {
    const est::ItemStruct& edited = jobItem(static_cast<std::size_t>(n));
    EXPECT_EQ(edited.quantity, c.quantity) << ascii(edited.code);
    // The rate is 2, so a quantity of 4 must give a cost of 8 and an untouched item stays at 2:
    // the cost has to follow the edit.
    EXPECT_EQ(edited.cost, c.quantity * 2) << ascii(edited.code);
  }
  // What the pages did not change stays each item's own.
  EXPECT_EQ(codes(), (std::vector<std::wstring>{L"D100", L"P200"}));
  EXPECT_EQ(stranger.quantity, 1);
  // An item that is not the job's opens no pages at all, and its queued answer stays unused.
  EXPECT_EQ(shownOf("item-property-pages").size(), c.items > 0 ? 1u : 0u);
  const std::vector<Shown> messages = shownOf("message");
  ASSERT_EQ(messages.size(), c.complaint ? 1u : 0u);
  if (c.complaint) {
    EXPECT_EQ(messages[0].text, "T2110 quantity");
  }
}

INSTANTIATE_TEST_SUITE_P(Records, EditItemsTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several items: the pages show what the items share, and a value the user
// enters reaches every item, also one that the first item already had.
TEST_F(JobEventTest, SeveralItemsShowWhatTheyShareAndTakeWhatTheUserEnters) {
  // The answer returns the code empty, as it was shown, and the rate as it was shown; only the
  // quantity differs from what the pages displayed.
  ASSERT_NO_FATAL_FAILURE(openJob({dialogAnswer("item-property-pages", est::kIdOk,
                                                {{"code", L""}, {"quantity", L"12.5"}, {"unit_rate", L"2"}})}));
  // The first item already has 12.5 and the second has 7. Comparing the answer with the first item
  // instead of with the field shown would see no change and leave the second at 7.
  jobItem(0).quantity = 12.5;
  job().addItem(item(L"P200", 7));
  for (const auto& entry : job().items()) entry->unit_rate = 2;
  auto record = std::make_shared<est::EditItemsRecord>();
  for (const auto& entry : job().items()) record->items.push_back(entry.get());

  EXPECT_EQ(send(record), 1);

  EXPECT_EQ(jobItem(0).quantity, 12.5);
  EXPECT_EQ(jobItem(1).quantity, 12.5) << "the value the first item had reaches the others";
  EXPECT_EQ(codes(), (std::vector<std::wstring>{L"D100", L"P200"})) << "codes they do not share were shown empty";
  // 12.5 times the rate of 2. No cost was worked out in the test itself, so the edit must have
  // done it.
  EXPECT_EQ(jobItem(1).cost, 25);
  const auto asked = dialogs("item-property-pages");
  ASSERT_EQ(asked.size(), 1u);
  // The quantities differ, so the field is shown empty, while the rate of 2, which both have, is
  // shown as it is.
  EXPECT_EQ(asked[0]["request"]["quantity"].asString(), "");
  EXPECT_EQ(asked[0]["request"]["code"].asString(), "");
  EXPECT_EQ(asked[0]["request"]["unit_rate"].asString(), "2");
  EXPECT_EQ(asked[0]["request"]["items"].asString(), "2");
}

// --- The editor of a job item ---------------------------------------------------------

struct EditorCase {
  const char* name;
  int nested_parts = 0;
  // Read only when there are nested parts, since otherwise the question does not appear.
  int nested_answer = est::kIdOk;  // to the question about editing nested parts
  bool sub_assembly = false;
  // Without the window nothing opens, not even in its place: the editor is chosen from the
  // window's state.
  bool takeoff_window = true;
  bool cad_mode = false;
  bool shift = false;
  // Empty when the window must not be asked to edit at all.
  const char* window_call = "";  // what the take-off window was asked, after the item ("edit", "edit:nested")
  const char* dialog = "";       // the dialog opened
};

void PrintTo(const EditorCase& c, std::ostream* out) { *out << c.name; }

// The question about nested parts comes first, and anything but OK ends the request. Outside CAD
// mode the window then edits the item itself. In CAD mode a sub-assembly without Shift gets its
// own editor, and every other case gets the take-off dialog.
const EditorCase kEditorCases[] = {
    {.name = "OutsideCadModeTheWindowEditsIt", .window_call = "edit"},
    {.name = "OutsideCadModeASubAssemblyToo", .sub_assembly = true, .window_call = "edit"},
    {.name = "NestedPartsConfirmedMakeANestedEdit", .nested_parts = 2, .window_call = "edit:nested"},
    {.name = "NestedPartsNotConfirmedEndThere", .nested_parts = 2, .nested_answer = est::kIdCancel, .cad_mode = true},
    {.name = "InCadModeAPlainItemGetsTheTakeoffDialog", .cad_mode = true, .dialog = "takeoff-dialog"},
    {.name = "InCadModeASubAssemblyGetsItsEditor",
     .sub_assembly = true,
     .cad_mode = true,
     .dialog = "sub-assembly-editor"},
    {.name = "ShiftGivesASubAssemblyTheTakeoffDialog",
     .sub_assembly = true,
     .cad_mode = true,
     .shift = true,
     .dialog = "takeoff-dialog"},
    {.name = "ShiftGivesAPlainItemTheTakeoffDialog", .cad_mode = true, .shift = true, .dialog = "takeoff-dialog"},
    {.name = "ANestedSubAssemblyConfirmedGetsItsEditor",
     .nested_parts = 1,
     .sub_assembly = true,
     .cad_mode = true,
     .dialog = "sub-assembly-editor"},
    {.name = "WithoutATakeoffWindowNothingOpens", .takeoff_window = false},
};

class JobItemEditorTest : public JobEventTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(JobItemEditorTest, OpensTheEditorTheItemAndTheWindowCallFor) {
  const EditorCase& c = GetParam();
  // An answer is queued for every dialog that could open, and those left over do no harm: each
  // dialog takes the answer of its own kind. A wrong dialog therefore still opens and is caught by
  // the list of kinds.
  std::vector<est::ScriptStep> steps = {messageAnswer(c.nested_answer),
                                        dialogAnswer("takeoff-dialog", est::kIdOk, {{"quantity", L"9"}}),
                                        dialogAnswer("sub-assembly-editor", est::kIdOk, {{"quantity", L"9"}})};
  if (c.shift) steps.push_back(keysHeld(est::kModShift));
  ASSERT_NO_FATAL_FAILURE(openJob(std::move(steps)));
  est::ItemStruct& edited = jobItem(0);
  edited.nested_parts = c.nested_parts;
  // An item counts as a sub-assembly through the ids of other items in the job, so a second item
  // is added to be named here.
  if (c.sub_assembly) edited.sub_items = {job().addItem(item(L"S1")).id};
  // Has to come before the window is closed, as there is no window to set it on afterwards.
  frame().takeoff->setCadMode(c.cad_mode);
  if (!c.takeoff_window) {
    ASSERT_NO_FATAL_FAILURE(closeTakeoffWindow());
  }
  auto record = std::make_shared<est::EditJobItemRecord>();
  record->item = &edited;

  EXPECT_EQ(send(record), 1);

  std::vector<std::string> kinds;
  // The kinds are compared in order, so the question has to appear before the editor.
  if (c.nested_parts > 0) kinds.push_back("message");
  if (*c.dialog != '\0') kinds.push_back(c.dialog);
  EXPECT_EQ(kindsShown(), kinds);
  if (c.nested_parts > 0) {
    const Shown question = shownOf("message").at(0);
    // The question names the item by its description, not by its code.
    EXPECT_EQ(question.text, "T239 \"Duct 100\" T755\n\nT3337");
    EXPECT_EQ(question.title, "T251");
    EXPECT_EQ(question.flags, 17u);
  }
  std::vector<std::string> edits;
  // The window notes other calls as well, so only its edit calls are picked out.
  for (const std::string& call : windowCalls())
    if (call.rfind("edit:", 0) == 0) edits.push_back(call);
  const std::string id = std::to_string(edited.id);
  // Puts the item's id into the call: for an id of 7, "edit" becomes "edit:7" and "edit:nested"
  // becomes "edit:7:nested". Comparing with a std::string compares the characters, not the
  // addresses.
  const std::string expected_call = c.window_call == std::string("edit")          ? "edit:" + id
                                    : c.window_call == std::string("edit:nested") ? "edit:" + id + ":nested"
                                                                                  : "";
  EXPECT_EQ(edits, expected_call.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected_call});
  // Every dialog answers with 9; 12.5 is the quantity D100 was made with. An edit handed to the
  // window leaves it alone here, because the window just notes the call.
  EXPECT_EQ(edited.quantity, *c.dialog != '\0' ? 9 : 12.5);
  EXPECT_TRUE(backendFailures().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, JobItemEditorTest, ::testing::ValuesIn(kEditorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Item files read and edited ------------------------------------------------------

struct LoadCase {
  const char* name;
  const char* file;  // in the items folder
  // False means that a null pointer comes back, without an exception.
  bool loaded;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

// The extension counts without regard to case. A link is followed for one step: chain.lnk leads
// through duct.lnk to a good item and is refused all the same.
const LoadCase kLoadCases[] = {
    {"AnItemFile", "duct.zqi", true},        {"AnItemFileInCapitals", "UPPER.ZQI", true},
    {"AMissingFile", "missing.zqi", false},  {"AnItemOfAnotherExtension", "duct.txt", false},
    {"ALinkToAnItemFile", "duct.lnk", true}, {"ALinkToAMissingFile", "gone.lnk", false},
    {"ALinkToALink", "chain.lnk", false},    {"AFileThatIsNoItem", "broken.zqi", false},
};

class LoadItemFileTest : public JobEventTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadItemFileTest, GivesTheItemOnlyOfAnItemFile) {
  const LoadCase& c = GetParam();
  // No frame and no job are opened: reading an item file needs the application alone.
  startApp();
  const fs::path folder = config_ / "ITEMS" / "Ducts";
  std::string error;
  ASSERT_TRUE(est::saveItemFile(item(L"D7", 3), folder / "duct.zqi", error)) << error;
  ASSERT_TRUE(est::saveItemFile(item(L"D7", 3), folder / "UPPER.ZQI", error)) << error;
  // The same bytes as duct.zqi, so a refusal can come only from the extension.
  fs::copy_file(folder / "duct.zqi", folder / "duct.txt");
  // The target is a bare name, looked up next to the link, and the line break after it is not part
  // of the name.
  std::ofstream(folder / "duct.lnk") << "duct.zqi\n";
  std::ofstream(folder / "gone.lnk") << "missing.zqi\n";
  std::ofstream(folder / "chain.lnk") << "duct.lnk\n";
  std::ofstream(folder / "broken.zqi") << "{\"format\": ";

  const std::unique_ptr<est::ItemStruct> loaded = LoadItemFile(folder / c.file);

  ASSERT_EQ(loaded != nullptr, c.loaded);
  if (loaded) {
    EXPECT_EQ(loaded->code, L"D7");
    EXPECT_EQ(loaded->quantity, 3);
    // An item from a file belongs to no job yet, and its id stays 0 until a job takes it in.
    EXPECT_EQ(loaded->id, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LoadItemFileTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last two kinds carry a part and differ only in their take-off dialog flag, which is 0 in the
// last.
enum class FileItem { kPlain, kNoPattern, kSubAssembly, kSubAssemblyNoDialogFlag };
// For the last value the record carries the item itself and the file only says where to write it.
enum class FileNamed { kItemFile, kLinkFile, kMissing, kItemGiven };

struct FileEditorCase {
  const char* name;
  FileItem item = FileItem::kPlain;
  FileNamed file = FileNamed::kItemFile;
  bool shift = false;
  int mode_bits = 0;
  // Counts the parts from 1; 0 means the item itself.
  int sub_item = 0;
  int answer = est::kIdOk;
  const char* dialog = "";       // the editor opened
  bool no_pattern_text = false;  // text 750 instead
  // In the file as read back, so 1 means that nothing was written and 5 is the dialog's answer.
  double item_quantity = 1;      // in the file afterwards
  double part_quantity = 1;      // of its part, for sub-assemblies
};

void PrintTo(const FileEditorCase& c, std::ostream* out) { *out << c.name; }

// For a sub-assembly, Shift and a missing take-off dialog flag each give its editor, and the two
// together cancel out and give the take-off dialog. Mode bits of 2 change nothing, while 6, which
// adds 4, ends in the text. An index of 3 in an item with one part falls back to the item.
const FileEditorCase kFileEditorCases[] = {
    {.name = "APlainItemOpensTheTakeoffDialogAndIsWrittenBack", .dialog = "takeoff-dialog", .item_quantity = 5},
    {.name = "ModeBitTwoStillOpensTheTakeoffDialog", .mode_bits = 2, .dialog = "takeoff-dialog", .item_quantity = 5},
    {.name = "OtherModeBitsGetTheText", .mode_bits = 6, .no_pattern_text = true},
    {.name = "AnItemWithoutPatternGetsTheText", .item = FileItem::kNoPattern, .no_pattern_text = true},
    {.name = "ACancelledDialogLeavesTheFile", .answer = est::kIdCancel, .dialog = "takeoff-dialog"},
    {.name = "ThroughALinkTheItemFileIsWrittenBack",
     .file = FileNamed::kLinkFile,
     .dialog = "takeoff-dialog",
     .item_quantity = 5},
    {.name = "AnItemTheSenderReadIsWrittenToTheFile",
     .file = FileNamed::kItemGiven,
     .dialog = "takeoff-dialog",
     .item_quantity = 5},
    {.name = "AMissingFileOpensNothing", .file = FileNamed::kMissing},
    {.name = "ShiftGivesASubAssemblyItsEditor",
     .item = FileItem::kSubAssembly,
     .shift = true,
     .dialog = "sub-assembly-editor",
     .item_quantity = 5},
    {.name = "NoTakeoffDialogFlagGivesASubAssemblyItsEditor",
     .item = FileItem::kSubAssemblyNoDialogFlag,
     .dialog = "sub-assembly-editor",
     .item_quantity = 5},
    {.name = "ShiftAndNoTakeoffDialogFlagTogetherGiveTheTakeoffDialog",
     .item = FileItem::kSubAssemblyNoDialogFlag,
     .shift = true,
     .dialog = "takeoff-dialog",
     .item_quantity = 5},
    {.name = "ASubAssemblyWithNeitherGetsTheTakeoffDialog",
     .item = FileItem::kSubAssembly,
     .dialog = "takeoff-dialog",
     .item_quantity = 5},
    {.name = "ASubItemIndexEditsThatPart",
     .item = FileItem::kSubAssembly,
     .shift = true,
     .sub_item = 1,
     .dialog = "takeoff-dialog",
     .part_quantity = 5},
    {.name = "ASubItemIndexBeyondThePartsEditsTheItem",
     .item = FileItem::kSubAssembly,
     .shift = true,
     .sub_item = 3,
     .dialog = "sub-assembly-editor",
     .item_quantity = 5},
};

class ItemFileEditorTest : public JobEventTest, public ::testing::WithParamInterface<FileEditorCase> {};

// Builds a sub-assembly as files hold it: its parts are values inside the item, where a job's item
// names others by id.
est::ItemStruct fileItem(FileItem kind) {
  est::ItemStruct made = item(L"BEND");
  made.has_pattern = kind != FileItem::kNoPattern;
  if (kind == FileItem::kSubAssembly || kind == FileItem::kSubAssemblyNoDialogFlag) {
    est::ItemStruct part = item(L"FLANGE");
    // The part can be edited by itself, and without a pattern it would get the text instead of the
    // dialog.
    part.has_pattern = true;
    made.parts.push_back(part);
  }
  if (kind == FileItem::kSubAssemblyNoDialogFlag) made.takeoff_dialog_flag = 0;
  return made;
}

TEST_P(ItemFileEditorTest, OpensTheEditorAndWritesTheEditedItemBack) {
  const FileEditorCase& c = GetParam();
  // Both editors answer alike, so which one opened is judged by the dialog record and not by the
  // quantity.
  std::vector<est::ScriptStep> steps = {dialogAnswer("takeoff-dialog", c.answer, {{"quantity", L"5"}}),
                                        dialogAnswer("sub-assembly-editor", c.answer, {{"quantity", L"5"}}),
                                        messageAnswer(est::kIdOk)};
  if (c.shift) steps.push_back(keysHeld(est::kModShift));
  ASSERT_NO_FATAL_FAILURE(openJob(std::move(steps)));
  const fs::path folder = config_ / "ITEMS" / "Ducts";
  const fs::path item_file = folder / "bend.zqi";
  std::string error;
  // Written before the event in every case, so that the row with the missing file can show that
  // its neighbour was left alone.
  ASSERT_TRUE(est::saveItemFile(fileItem(c.item), item_file, error)) << error;
  std::ofstream(folder / "bend.lnk") << "bend.zqi\n";
  const std::string link_bytes = testkit::ReadFile(folder / "bend.lnk");
  auto record = std::make_shared<est::EditItemFileRecord>();
  record->file = c.file == FileNamed::kLinkFile  ? folder / "bend.lnk"
                 : c.file == FileNamed::kMissing ? folder / "missing.zqi"
                                                 : item_file;
  // Here the edit must work on the item that came along, and its result must still land in the
  // named file.
  if (c.file == FileNamed::kItemGiven) record->item = std::make_unique<est::ItemStruct>(fileItem(c.item));
  record->mode_bits = c.mode_bits;
  record->sub_item = c.sub_item;

  EXPECT_EQ(send(record), 1);

  std::vector<std::string> kinds;
  if (*c.dialog != '\0') kinds.push_back(c.dialog);
  if (c.no_pattern_text) kinds.push_back("message");
  EXPECT_EQ(kindsShown(), kinds);
  if (c.no_pattern_text) {
    EXPECT_EQ(shownOf("message").at(0).text, "T750");
  }
  // Read again from disk, because what the event changed in memory would not prove that anything
  // was saved.
  const std::unique_ptr<est::ItemStruct> saved = est::loadItemFile(item_file, error);
  ASSERT_NE(saved, nullptr) << error;
  EXPECT_EQ(saved->quantity, c.item_quantity);
  // Tells an edit of the part from one of the item: exactly one of the two quantities may have
  // become 5.
  if (!saved->parts.empty()) {
    EXPECT_EQ(saved->parts[0].quantity, c.part_quantity);
  }
  // Written in place by a rename: nothing is left beside it, and the link
  // still names it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // Also shows that the missing file was not created by asking to edit it.
  EXPECT_EQ(names, (std::vector<std::string>{"bend.lnk", "bend.zqi"}));
  // Saving through the link must write the item it points to; replacing the link itself would
  // change these bytes.
  EXPECT_EQ(testkit::ReadFile(folder / "bend.lnk"), link_bytes);
  EXPECT_TRUE(backendFailures().empty());
}

INSTANTIATE_TEST_SUITE_P(Records, ItemFileEditorTest, ::testing::ValuesIn(kFileEditorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Deleting items ----------------------------------------------------------------

// The job the deletion cases work on, by index:
//   0 D100            1 S1              2 A  {S1, B}     3 B {C}
//   4 C               5 N (nested)      6 E              7 F {G}
//   8 G (nested)
void buildDeletionJob(est::MerrowJob& job) {
  // The references returned here stay good while more items follow, which lets a sub-assembly be
  // filled in after its sub-items were added.
  const auto add = [&job](const std::wstring& code, int nested_parts = 0) -> est::ItemStruct& {
    est::ItemStruct made = item(code);
    made.nested_parts = nested_parts;
    return job.addItem(made);
  };
  const std::uint64_t s1 = add(L"S1").id;
  est::ItemStruct& a = add(L"A");
  est::ItemStruct& b = add(L"B");
  a.sub_items = {s1, b.id};
  // Adding C inside the assignment puts it right after B, at index 4. The indexes in the cases
  // rest on this order.
  b.sub_items = {add(L"C").id};
  add(L"N", 2);
  add(L"E");
  est::ItemStruct& f = add(L"F");
  f.sub_items = {add(L"G", 1).id};
}

// In index order; the test compares the job it built with this list before it deletes anything.
const std::vector<std::wstring> kDeletionJob = {L"D100", L"S1", L"A", L"B", L"C", L"N", L"E", L"F", L"G"};

// Keeps the order of the rest, so the comparison also shows that deleting did not rearrange the
// job.
std::vector<std::wstring> without(std::vector<std::wstring> codes, const std::vector<std::wstring>& gone) {
  std::erase_if(codes,
                [&gone](const std::wstring& code) { return std::find(gone.begin(), gone.end(), code) != gone.end(); });
  return codes;
}

struct DeleteCase {
  const char* name;
  // Positions in the job as it was when the record was sent, not as it is after some items have
  // gone.
  std::vector<int> indexes;
  int delete_mode = 0;
  bool ask = true;
  // Has meaning only for the warning that offers it; 1 accepts the rest without the final
  // question.
  int apply_to_all = 0;  // the nested-parts warning's answer
  int question_answer = est::kIdYes;
  // In the order of the job or not makes no difference, as the list is only used to take codes
  // away.
  std::vector<std::wstring> deleted{};
  int warnings_offering_all = 0;
  std::vector<std::string> plain_warnings{};  // texts
  std::string question{};                     // empty: none asked
};

void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

// Index 2 is A with S1 and B, and B brings C, which makes 4. Naming S1 or C as well still gives 4.
// The question names a lone item by its code and counts several; when an item was kept back, T9162
// takes the count's place, unless a single one is left to name.
const DeleteCase kDeleteCases[] = {
    {.name = "OneItemIsAskedAboutByItsCode",
     .indexes = {0},
     .deleted = {L"D100"},
     .question = "T2977 T239 \"D100\".\n\nT267"},
    {.name = "TheItemsOnlyModeAsksToDelete",
     .indexes = {0},
     .delete_mode = 1,
     .deleted = {L"D100"},
     .question = "T266 T239 \"D100\".\n\nT267"},
    {.name = "ASubAssemblyTakesItsSubItemsAtEveryDepth",
     .indexes = {2},
     .deleted = {L"S1", L"A", L"B", L"C"},
     .question = "T2977 4 T808.\n\nT267"},
    {.name = "ASubItemNamedEarlierCountsOnce",
     .indexes = {1, 2},
     .deleted = {L"S1", L"A", L"B", L"C"},
     .question = "T2977 4 T808.\n\nT267"},
    {.name = "ASubItemNamedLaterCountsOnce",
     .indexes = {2, 4},
     .deleted = {L"S1", L"A", L"B", L"C"},
     .question = "T2977 4 T808.\n\nT267"},
    {.name = "ANestedSubAssemblyTakesItsOwn",
     .indexes = {3},
     .deleted = {L"B", L"C"},
     .question = "T2977 2 T808.\n\nT267"},
    {.name = "AnItemWithNestedPartsIsKeptAndTheQuestionCountsTheRest",
     .indexes = {0, 5, 6},
     .deleted = {L"D100", L"E"},
     .warnings_offering_all = 1,
     .question = "T2977 T9162 T808.\n\nT267"},
    {.name = "ApplyToAllSkipsTheQuestion",
     .indexes = {0, 5, 6},
     .apply_to_all = 1,
     .deleted = {L"D100", L"E"},
     .warnings_offering_all = 1},
    {.name = "NoDeletesNothing", .indexes = {0, 6}, .question_answer = est::kIdNo, .question = "T2977 2 T808.\n\nT267"},
    {.name = "ALoneItemWithNestedPartsIsOnlyWarnedAbout",
     .indexes = {5},
     .plain_warnings = {"T754 'N (N item)' T755.\n\nT1729"}},
    {.name = "IndexesOutOfRangeOrRepeatedAreIgnored",
     .indexes = {6, -1, 99, 6, 0},
     .deleted = {L"D100", L"E"},
     .question = "T2977 2 T808.\n\nT267"},
    {.name = "WithoutTheAskFlagNothingIsAsked", .indexes = {0, 6}, .ask = false, .deleted = {L"D100", L"E"}},
    {.name = "ASubItemWithNestedPartsStaysWhenItsSubAssemblyGoes",
     .indexes = {7},
     .deleted = {L"F"},
     .warnings_offering_all = 1,
     .question = "T2977 T239 \"F\".\n\nT267"},
};

class DeleteItemsTest : public JobEventTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteItemsTest, DeletesWhatTheUserConfirms) {
  const DeleteCase& c = GetParam();
  std::vector<est::ScriptStep> steps;
  // One answer for each warning expected; the number actually shown is compared later, so a
  // missing or an extra one is noticed.
  for (int n = 0; n < c.warnings_offering_all; ++n)
    steps.push_back(dialogAnswer("message-all", est::kIdOk, {{"all", std::to_wstring(c.apply_to_all)}}));
  for (std::size_t n = 0; n < c.plain_warnings.size(); ++n) steps.push_back(messageAnswer(est::kIdOk));
  // Answered only where a question is expected, so the script holds nothing for cases that must
  // not ask.
  if (!c.question.empty()) steps.push_back(messageAnswer(c.question_answer));
  ASSERT_NO_FATAL_FAILURE(openJob(std::move(steps)));
  buildDeletionJob(job());
  // Guards the index table: if the job were built in another order, each case would delete
  // something else.
  ASSERT_EQ(codes(), kDeletionJob);
  auto record = std::make_shared<est::DeleteRecord>();
  record->items = c.indexes;
  record->delete_mode = c.delete_mode;
  record->ask = c.ask;

  // The answer is 1 even when the user said No or nothing could be deleted.
  EXPECT_EQ(send(record), 1);

  EXPECT_EQ(codes(), without(kDeletionJob, c.deleted));
  EXPECT_EQ(shownOf("message-all").size(), static_cast<std::size_t>(c.warnings_offering_all));
  std::vector<std::string> warnings;
  std::vector<std::string> questions;
  for (const Shown& message : shownOf("message")) {
    // Both come as plain messages and are told apart by title: a warning can just be acknowledged,
    // while a question offers Yes and No.
    if (message.title == "T757") {
      EXPECT_EQ(message.flags, est::kMbOk | est::kMbIconWarning);
      warnings.push_back(message.text);
    } else {
      EXPECT_EQ(message.title, "T268");
      EXPECT_EQ(message.flags, est::kMbYesNo | est::kMbIconWarning);
      questions.push_back(message.text);
    }
  }
  EXPECT_EQ(warnings, c.plain_warnings);
  EXPECT_EQ(questions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question});
  // The window finished its own changes before anything went, and shows
  // what is left.
  EXPECT_EQ(windowWasAsked("wait"), !c.deleted.empty());
  // Holds in the cases that delete nothing as well, since the window must have picked up the items
  // added behind its back.
  EXPECT_EQ(frame().takeoff->rows().size(), job().items().size());
  EXPECT_TRUE(backendFailures().empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, DeleteItemsTest, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ObjectKindCase {
  const char* name;
  est::JobObjectKind kind;
};

void PrintTo(const ObjectKindCase& c, std::ostream* out) { *out << c.name; }

const ObjectKindCase kObjectKindCases[] = {
    {"Objects", est::JobObjectKind::kObject},
    {"Schematics", est::JobObjectKind::kSchematic},
    {"Dimensions", est::JobObjectKind::kDimension},
    {"Shells", est::JobObjectKind::kShell},
    {"Zones", est::JobObjectKind::kZone},
    {"FrameLayouts", est::JobObjectKind::kFrameLayout},
    {"ServiceLines", est::JobObjectKind::kServiceLine},
};

class DeleteObjectsTest : public JobEventTest, public ::testing::WithParamInterface<ObjectKindCase> {};

TEST_P(DeleteObjectsTest, EachKindLosesTheObjectsAtItsIndexes) {
  const ObjectKindCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  // Every kind gets the same three names, so a deletion that reached the wrong list would show in
  // that kind.
  for (std::size_t kind = 0; kind < est::kJobObjectKinds; ++kind) {
    for (const wchar_t* name : {L"a", L"b", L"c"}) job().addObject(static_cast<est::JobObjectKind>(kind), name);
  }
  auto record = std::make_shared<est::DeleteRecord>();
  // By index as the sender meant them, whatever went before.
  record->objects[static_cast<std::size_t>(c.kind)] = {2, 0, 2, 7, -1};

  EXPECT_EQ(send(record), 1);

  // The record asks for 2, 0, 2, 7 and -1. The repeated 2 and the two indexes out of range are
  // ignored, a and c go, and b is left; the other six kinds keep all three.
  for (std::size_t kind = 0; kind < est::kJobObjectKinds; ++kind) {
    const auto expected = static_cast<est::JobObjectKind>(kind) == c.kind ? std::vector<std::wstring>{L"b"}
                                                                          : std::vector<std::wstring>{L"a", L"b", L"c"};
    EXPECT_EQ(job().objects(static_cast<est::JobObjectKind>(kind)), expected) << "kind " << kind;
  }
  EXPECT_EQ(codes(), (std::vector<std::wstring>{L"D100"}));
  // Objects are deleted without any dialog, unlike items.
  EXPECT_TRUE(shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeleteObjectsTest, ::testing::ValuesIn(kObjectKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Replacing an item --------------------------------------------------------------

struct ReplaceCase {
  const char* name;
  int option;
  // When false the item gets a new id, and every sub-assembly that names the old one has to be
  // changed with it.
  bool keeps_id;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

const ReplaceCase kReplaceCases[] = {
    {"KeepingItsId", est::kReplaceKeepId, true},
    {"WithANewIdThatItsSubAssemblyFollows", 1, false},
};

class ReplaceItemTest : public JobEventTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceItemTest, TheReplacementTakesTheItemsPlace) {
  const ReplaceCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  // The reference is kept to show later that the object itself stays and only its contents are
  // replaced.
  est::ItemStruct& old_item = job().addItem(item(L"X"));
  const std::uint64_t old_id = old_item.id;
  // Stands behind the item, so a replacement appended at the end would show up in the order of the
  // codes.
  job().addItem(item(L"Y"));
  est::ItemStruct& assembly = job().addItem(item(L"A"));
  // The assembly finds its sub-item by id alone, so a changed id that was not passed on would
  // leave it pointing at nothing.
  assembly.sub_items = {old_id};
  auto record = std::make_shared<est::ReplaceItemRecord>();
  record->item = &old_item;
  record->replacement = item(L"R", 7);
  record->option = c.option;

  EXPECT_EQ(send(record), 1);

  EXPECT_EQ(codes(), (std::vector<std::wstring>{L"D100", L"R", L"Y", L"A"}));
  // The address is the same as before, so pointers to the item held elsewhere still lead to it.
  EXPECT_EQ(&jobItem(1), &old_item) << "replaced in place";
  EXPECT_EQ(jobItem(1).quantity, 7);
  EXPECT_EQ(jobItem(1).id == old_id, c.keeps_id);
  // Holds for both options: the assembly names whatever id the replacement ended up with.
  EXPECT_EQ(assembly.sub_items, std::vector<std::uint64_t>{jobItem(1).id});
}

INSTANTIATE_TEST_SUITE_P(Options, ReplaceItemTest, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobEventTest, AnItemToReplaceThatIsNotInTheJobIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(openJob());
  // Has the same code as the job's own item, which shows that an item is recognised by its address
  // and not by its code.
  const est::ItemStruct stranger = item(L"D100");
  const est::ItemStruct replacement = item(L"R");

  EXPECT_EQ(ReplaceJobItem(frame(), &stranger, replacement, est::kReplaceKeepId), 0);
  EXPECT_EQ(ReplaceJobItem(frame(), nullptr, replacement, est::kReplaceKeepId), 0);
  auto record = std::make_shared<est::ReplaceItemRecord>();
  record->item = &stranger;
  record->replacement = replacement;
  // The event answers 1 although the function itself answers 0 for the same item: the record was
  // handled, and the sender is not told that nothing was replaced.
  EXPECT_EQ(send(record), 1);

  EXPECT_EQ(codes(), (std::vector<std::wstring>{L"D100"}));
  // A request that found nothing must not make closing ask to save.
  EXPECT_FALSE(job().modified());
}

// --- The CAD query -----------------------------------------------------------------

struct CadCase {
  const char* name;
  bool takeoff_window = true;
  bool other_child_active = false;
  // When set, a window that is open but not the active child counts as none.
  bool active_only = false;
  bool can_cad = true;
  int answer;
};

void PrintTo(const CadCase& c, std::ostream* out) { *out << c.name; }

// With a window the answer contains 4, and 0x40000000 is added if it can work in CAD, which makes
// 0x40000004. Without one, or with one that does not count, it is 0, so the two kinds of no can be
// told apart.
const CadCase kCadCases[] = {
    {.name = "TheWindowCanWorkInCad", .answer = 0x40000004},
    {.name = "TheWindowCannotWorkInCad", .can_cad = false, .answer = 4},
    {.name = "ActiveOnlyWhileTheWindowIsActive", .active_only = true, .answer = 0x40000004},
    {.name = "ActiveOnlyWhileAnotherChildIsActive", .other_child_active = true, .active_only = true, .answer = 0},
    {.name = "AnyWhileAnotherChildIsActive", .other_child_active = true, .answer = 0x40000004},
    {.name = "NoTakeoffWindow", .takeoff_window = false, .answer = 0},
};

class CadQueryTest : public JobEventTest, public ::testing::WithParamInterface<CadCase> {};

TEST_P(CadQueryTest, AnswersWhetherTheTakeoffWindowCanWorkInCad) {
  const CadCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  // Set while the window still exists; the case without a window closes it two steps later.
  frame().takeoff->setCanCad(c.can_cad);
  if (c.other_child_active) activateOtherChild();
  if (!c.takeoff_window) {
    ASSERT_NO_FATAL_FAILURE(closeTakeoffWindow());
  }
  auto record = std::make_shared<est::CadQueryRecord>();
  record->active_only = c.active_only;

  EXPECT_EQ(send(record), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Windows, CadQueryTest, ::testing::ValuesIn(kCadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Changes of the databases --------------------------------------------------------

struct ChangesCase {
  const char* name;
  bool name_item = false;
  bool all_items = false;
  // When false, the window is updated whichever child is active.
  bool first_flag = true;  // the window updates only while it is the active child
  bool services = false;
  bool other_child_active = false;
  bool rows_updated = false;
};

void PrintTo(const ChangesCase& c, std::ostream* out) { *out << c.name; }

// Rows are renewed if an item is named or all items are meant, and if the window is active or the
// first flag is off. Changed services are passed on separately and do not renew the rows.
const ChangesCase kChangesCases[] = {
    {.name = "ANamedItemUpdatesTheWindow", .name_item = true, .rows_updated = true},
    {.name = "TheForceFlagUpdatesTheWindow", .all_items = true, .rows_updated = true},
    {.name = "NothingNamedUpdatesNothing"},
    {.name = "NotWhileAnotherChildIsActive", .all_items = true, .other_child_active = true},
    {.name = "AnyWindowWithoutTheFirstFlag",
     .all_items = true,
     .first_flag = false,
     .other_child_active = true,
     .rows_updated = true},
    {.name = "ChangedServicesReachTheWindow", .services = true},
};

class DatabaseChangesTest : public JobEventTest, public ::testing::WithParamInterface<ChangesCase> {};

TEST_P(DatabaseChangesTest, ReachTheTakeoffWindowAsTheFlagsSay) {
  const ChangesCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  // Added directly to the job, so the window knows nothing of it. Its row can appear only through
  // the event.
  const est::ItemStruct& unseen = job().addItem(item(L"P200"));
  ASSERT_EQ(frame().takeoff->rows().size(), 1u);
  if (c.other_child_active) activateOtherChild();
  auto record = std::make_shared<est::JobUpdateInfo>();
  if (c.name_item) record->items = {&unseen};
  record->all_items = c.all_items;
  record->first_flag = c.first_flag;
  record->services_changed = c.services;

  EXPECT_EQ(send(record), 1);

  // One row is D100 alone; the second appears once the window reads the job again.
  EXPECT_EQ(frame().takeoff->rows().size(), c.rows_updated ? 2u : 1u);
  EXPECT_EQ(windowWasAsked("services"), c.services);
}

INSTANTIATE_TEST_SUITE_P(Records, DatabaseChangesTest, ::testing::ValuesIn(kChangesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Selecting in the take-off window ------------------------------------------------

struct SelectCase {
  const char* name;
  std::vector<int> actions;
  bool takeoff_window = true;
  bool selected = false;
  // The tab shown at the end; 0 means that none was chosen.
  int tab = 0;
};

void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

// The actions 3, 1 and 2 show tab 2, select the item and then show tab 1, so the last tab wins and
// the selection stays. An unknown code is skipped without stopping the ones after it. Choosing a
// tab opens a closed window, but selecting does not.
const SelectCase kSelectCases[] = {
    {.name = "OneSelects", .actions = {1}, .selected = true},
    {.name = "TwoShowsTheFirstTab", .actions = {2}, .tab = 1},
    {.name = "ThreeShowsTheSecondTab", .actions = {3}, .tab = 2},
    {.name = "OtherCodesAreSkipped", .actions = {9, 1, 0}, .selected = true},
    {.name = "InOrder", .actions = {3, 1, 2}, .selected = true, .tab = 1},
    {.name = "ATabOpensAClosedWindow", .actions = {3}, .takeoff_window = false, .tab = 2},
    {.name = "SelectingOpensNoWindow", .actions = {1}, .takeoff_window = false},
};

class TakeoffSelectTest : public JobEventTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(TakeoffSelectTest, DoesEachActionInOrder) {
  const SelectCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  const est::ItemStruct& chosen = job().addItem(item(L"P200"));
  // The item went to the job directly, so the window has to read the job again before it has a row
  // to select.
  frame().takeoff->updateJob(false, nullptr, false);
  if (!c.takeoff_window) {
    ASSERT_NO_FATAL_FAILURE(closeTakeoffWindow());
  }
  auto record = std::make_shared<est::TakeoffSelectRecord>();
  record->items = {&chosen};
  record->actions = c.actions;

  EXPECT_EQ(send(record), 1);

  // The window is there if it was never closed or if a tab action had to open it.
  const bool window = c.takeoff_window || c.tab != 0;
  ASSERT_EQ(frame().takeoff != nullptr, window);
  // The remaining checks read the window, which is rightly absent in this case.
  if (!window) return;
  EXPECT_EQ(frame().takeoff->selectedItems(),
            c.selected ? std::vector<const est::ItemStruct*>{&chosen} : std::vector<const est::ItemStruct*>{});
  EXPECT_EQ(frame().takeoff->tab(), c.tab);
}

INSTANTIATE_TEST_SUITE_P(Actions, TakeoffSelectTest, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Script buttons ------------------------------------------------------------------

struct ButtonCase {
  const char* name;
  int mode;
  bool takeoff_window = true;
  // The first number is the button and the second is how many commands came with it; for a cut-in
  // the last one tells the two ways apart.
  const char* call;  // "" when the window is asked nothing
};

void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.name; }

const ButtonCase kButtonCases[] = {
    {"TwoIsATakeoffButton", 2, true, "button:3:2"},
    {"FourCutsIn", 4, true, "cut-in:3:2:0"},
    {"TwentyFourCutsInTheOtherWay", 24, true, "cut-in:3:2:1"},
    {"OtherModesDoNothing", 5, true, ""},
    {"NothingWithoutATakeoffWindow", 2, false, ""},
};

class ScriptButtonTest : public JobEventTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ScriptButtonTest, GoesToTheTakeoffWindowByMode) {
  const ButtonCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob());
  if (!c.takeoff_window) {
    ASSERT_NO_FATAL_FAILURE(closeTakeoffWindow());
  }
  // Taken after the window may have been closed, so without a window both lists are empty.
  const std::vector<std::string> before = windowCalls();
  auto record = std::make_shared<est::ScriptButtonRecord>();
  record->commands = {L"SELECT", L"CUT"};
  record->button = 3;
  record->mode = c.mode;

  EXPECT_EQ(send(record), 1);

  std::vector<std::string> expected = before;
  if (*c.call != '\0') expected.push_back(c.call);
  // Compares the whole list, so a call too many fails just as a missing one does.
  EXPECT_EQ(windowCalls(), expected);
  // A button does not open a closed window, as choosing a tab would.
  EXPECT_EQ(frame().takeoff != nullptr, c.takeoff_window);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScriptButtonTest, ::testing::ValuesIn(kButtonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Job commands ---------------------------------------------------------------------

TEST_F(JobEventTest, AJobCommandRecordRunsTheCommandUnlessTheWindowIsBusy) {
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "busy" : "not busy");
    // Starts afresh for each round and writes the job file again, so P200 from one round cannot be
    // found in the next.
    ASSERT_NO_FATAL_FAILURE(openJob({messageAnswer(est::kIdOk)}));
    frame().takeoff->userAddsItem(item(L"P200"));
    frame().takeoff->setBusy(busy);

    // 0 is the refusal: unlike the other records, this one hands the command's own result back to
    // the sender.
    EXPECT_EQ(send(std::make_shared<est::JobExecuteCommand>(kJobSave, 0)), busy ? 0 : 1);

    EXPECT_EQ(testkit::ReadFile(job_file_).find("P200") != std::string::npos, !busy);
    const std::vector<Shown> messages = shownOf("message");
    ASSERT_EQ(messages.size(), busy ? 1u : 0u);
    if (busy) {
      EXPECT_EQ(messages[0].text, "T5858");
    }
    EXPECT_TRUE(backendFailures().empty());

    // The frame was built on the running application and therefore goes first.
    frame_.reset();
    est::closeApp();
    // The next round counts its messages from zero, so the record of this one must go.
    fs::remove(temp_.path() / "dialogs.jsonl");
  }
}

// --- Item files created --------------------------------------------------------------

struct CreateCase {
  const char* name;
  std::vector<std::wstring> codes;  // the job's items written
  int sends = 1;
  // Deleted after the record was filled, so the record still names an item that the job has
  // dropped.
  std::vector<std::wstring> gone{};  // deleted from the job once the record names them
  bool folder_exists = true;
  // The number of files written, so 0 means that none was.
  int result;  // of the last record
  std::vector<std::string> files{};
};

void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

// A name that is taken gets _2 before the extension, so sending D100 twice gives D100.zqi and
// D100_2.zqi. Items the job has dropped are left out of the count, and a missing folder is not
// created.
const CreateCase kCreateCases[] = {
    {.name = "OneItem", .codes = {L"D100"}, .result = 1, .files = {"D100.zqi"}},
    {.name = "OneItemTwiceKeepsTheFirstFile",
     .codes = {L"D100"},
     .sends = 2,
     .result = 1,
     .files = {"D100.zqi", "D100_2.zqi"}},
    {.name = "SeveralItemsAnswerTheCount", .codes = {L"D100", L"P200"}, .result = 2, .files = {"D100.zqi", "P200.zqi"}},
    {.name = "SeveralTwiceKeepTheFirstFiles",
     .codes = {L"D100", L"P200"},
     .sends = 2,
     .result = 2,
     .files = {"D100.zqi", "D100_2.zqi", "P200.zqi", "P200_2.zqi"}},
    {.name = "AnItemTheJobNoLongerHoldsIsPassedOver",
     .codes = {L"D100", L"P200"},
     .gone = {L"P200"},
     .result = 1,
     .files = {"D100.zqi"}},
    {.name = "OneItemTheJobNoLongerHoldsWritesNothing", .codes = {L"P200"}, .gone = {L"P200"}, .result = 0},
    {.name = "NoFolderNoFile", .codes = {L"D100"}, .folder_exists = false, .result = 0},
};

class CreateItemFilesTest : public JobEventTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateItemFilesTest, WritesNewItemFilesAndNeverOverwrites) {
  const CreateCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(openJob({messageAnswer(est::kIdOk)}));
  job().addItem(item(L"P200", 4));
  // Appending an empty name adds just a trailing separator, so the folder stays the same.
  const fs::path folder = config_ / "ITEMS" / "Pipes" / (c.folder_exists ? "" : "missing");
  auto record = std::make_shared<est::CreateItemFilesRecord>();
  for (const std::wstring& code : c.codes) {
    for (const auto& entry : job().items())
      if (entry->code == code) record->items.push_back(entry.get());
  }
  record->target_folder = folder;
  for (const std::wstring& code : c.gone) {
    const auto found = std::find_if(job().items().begin(), job().items().end(),
                                    [&code](const auto& entry) { return entry->code == code; });
    ASSERT_NE(found, job().items().end());
    // The record keeps its pointer to this item, so the handler has to look it up among the job's
    // items before it reads anything through it.
    ASSERT_TRUE(job().deleteItem(found->get()));
  }

  std::map<fs::path, std::string> first_bytes;
  // -1 is no answer the cases expect, so a loop that sent nothing would fail.
  int result = -1;
  for (int n = 0; n < c.sends; ++n) {
    result = send(record);
    // The files are read after the first record, so the later comparison shows whether a second
    // one touched them.
    if (n == 0 && c.folder_exists) {
      for (const auto& entry : fs::directory_iterator(folder))
        first_bytes[entry.path()] = testkit::ReadFile(entry.path());
    }
  }

  EXPECT_EQ(result, c.result);
  std::vector<std::string> names;
  // In the case without a folder there is nothing to list, and iterating over it would throw.
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, c.files);
  for (const auto& [file, bytes] : first_bytes) EXPECT_EQ(testkit::ReadFile(file), bytes) << file;
  for (const std::string& name : names) {
    std::string error;
    const auto written = est::loadItemFile(folder / name, error);
    ASSERT_NE(written, nullptr) << error;
    // All codes used here have four characters, so the first four of D100_2.zqi give D100 again.
    EXPECT_EQ(ascii(written->code), name.substr(0, 4));
  }
  // A missing folder is reported once; an item the job no longer holds is passed over without a
  // word.
  EXPECT_EQ(shownOf("message").size(), c.folder_exists ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Records, CreateItemFilesTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobEventTest, ASubAssemblyIsWrittenWithItsSubItemsAsParts) {
  ASSERT_NO_FATAL_FAILURE(openJob());
  est::ItemStruct& assembly = job().addItem(item(L"ASM"));
  // In the job the assembly names D100 by id. An id means nothing outside its job, so the file has
  // to hold the sub-item itself.
  assembly.sub_items = {jobItem(0).id};
  const fs::path folder = config_ / "ITEMS" / "Pipes";
  auto record = std::make_shared<est::CreateItemFilesRecord>();
  record->items = {&assembly};
  record->target_folder = folder;

  EXPECT_EQ(send(record), 1);

  std::string error;
  const auto written = est::loadItemFile(folder / "ASM.zqi", error);
  ASSERT_NE(written, nullptr) << error;
  ASSERT_EQ(written->parts.size(), 1u);
  EXPECT_EQ(written->parts[0].code, L"D100");
  // The ids are dropped once the parts are written out, as they could match other items in the job
  // that reads the file.
  EXPECT_TRUE(written->sub_items.empty());
}

// --- Records the shell passes on ---------------------------------------------------------

TEST_F(JobEventTest, TheExportSelectionOpensTheExportWizard) {
  ASSERT_NO_FATAL_FAILURE(openJob({dialogAnswer("export-data-wizard", est::kIdOk)}));
  auto record = std::make_shared<est::ExportSelectionRecord>();
  // These are positions in the job, not pointers as in the records for editing.
  record->items = {0};
  record->mode = 2;

  EXPECT_EQ(send(record), 1);

  // Exactly one dialog in all, so the wizard came up without any message before it.
  EXPECT_EQ(kindsShown(), std::vector<std::string>{"export-data-wizard"});
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(JobEventTest, AScriptToEditOpensInTheScriptEditor) {
  ASSERT_NO_FATAL_FAILURE(openJob({dialogAnswer("script-editor", est::kIdOk)}));
  auto record = std::make_shared<est::ScriptRecord>();
  record->script = config_ / "PROFILES" / "takeoff.cod";
  record->editor = true;

  EXPECT_EQ(send(record), 1);

  const auto asked = dialogs("script-editor");
  ASSERT_EQ(asked.size(), 1u);
  // The editor is given the script's path unchanged, as the record had it.
  EXPECT_EQ(asked[0]["request"]["file"].asString(), record->script.string());
  EXPECT_TRUE(shownOf("message").empty());
}

TEST_F(JobEventTest, ARecordOfAnotherTypeDoesNothing) {
  ASSERT_NO_FATAL_FAILURE(openJob());
  // Compared at the end to show that neither record reached the window.
  const std::vector<std::string> before = windowCalls();

  EXPECT_EQ(send(std::make_shared<est::JobEventInfo>(static_cast<est::JobEventType>(99))), 1);
  // A record that says it is an add record but is not one.
  EXPECT_EQ(send(std::make_shared<est::JobEventInfo>(est::JobEventType::kAddItems)), 1);

  // The type field alone does not make an add record: the second object has no items, so the
  // handler has to check what the object really is before reading any.
  EXPECT_EQ(codes(), (std::vector<std::wstring>{L"D100"}));
  EXPECT_EQ(windowCalls(), before);
  EXPECT_TRUE(shown().empty());
}

}  // namespace
}  // namespace costra::testing
