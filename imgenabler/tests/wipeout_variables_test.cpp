// The drawing's wipeout variables: the two conversion tables, the object
// found or made under its key (and only a stand-in while the drawing is
// saved), the setting filed with the not-plotted frame as frame on, the
// older formats pushing the setting into WIPEOUTFRAME and the newer ones
// taking it from there, and drawings other than the working one never
// touching the variable.
#include <gtest/gtest.h>

#include <json/json.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_rx_event_reactor.h"
#include "cadhost/kv_rx_variables.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_wipeout_variables.h"
#include "wipeout_variables_shared.h"

namespace {

using namespace imgenabler_test;
using Setting = KvDbWipeoutVariables::FrameSettings;

// The fallback of -99 is a value no test expects, so a variable that cannot be read shows up as a
// failed comparison instead of passing for 0, 1 or 2.
std::int16_t wipeoutFrame() { return KvRxVariablesDictionary::get()->getInt16(u"WIPEOUTFRAME", -99); }
void setWipeoutFrame(std::int16_t value) { setSystemVariable(u"WIPEOUTFRAME", value); }

// Counts the changes of WIPEOUTFRAME while it lives, and runs what the test
// asks at each.
class WipeoutFrameChanges : public KvRxVariableReactor {
 public:
  // Counting starts here, so tests make this object after their preparing calls; what they set
  // earlier is not in the count. The destructor takes the reactor off again, which keeps the
  // variable from calling an object that has gone out of scope.
  WipeoutFrameChanges() { variable()->addReactor(this); }
  ~WipeoutFrameChanges() override { variable()->removeReactor(this); }
  void changed(const KvRxVariable*, const KvRxVariableChangedEventArgs&) override {
    // The count goes up before the callback runs, so a callback that reads it already sees the
    // change it is called for.
    ++count;
    if (onChange) onChange();
  }
  int count = 0;
  std::function<void()> onChange;

 private:
  // Looked up by name at both ends of the lifetime instead of being kept; the variable must be
  // registered both times, as the result is used unchecked.
  static KvRxVariable* variable() { return KvRxVariablesDictionary::get()->getVariable(u"WIPEOUTFRAME"); }
};

// The object under the drawing's key, or null.
KvDbObjectId filedVariables(KvDbDatabase& database) {
  KvDbDictionary* named = nullptr;
  EXPECT_EQ(database.getNamedObjectsDictionary(named, KvDb::kForRead), Kv::eOk);
  // The status of the lookup is not checked: an absent key leaves this id null, and that is what
  // callers test for. The dictionary is closed before returning, so that a later open for write is
  // not refused on its account.
  KvDbObjectId id;
  named->getAt(imgenabler::kWipeoutVariablesKey, id);
  named->close();
  return id;
}

// The setting as the DWG fields carry it: what follows the object's own
// common fields.
std::int16_t dwgFiledSetting(const KvDbWipeoutVariables& variables) {
  // Writes the whole object into memory and then reads it back in two steps. The placeholder
  // consumes the common fields and leaves the filer standing at the object's own value, so the
  // helper needs no knowledge of how many common fields there are. The remaining count then proves
  // that a single 16-bit integer follows.
  KvDbMemoryDwgFiler filer;
  EXPECT_EQ(variables.dwgOutFields(&filer), Kv::eOk);
  filer.rewind();
  KvDbPlaceHolder common;
  EXPECT_EQ(common.dwgInFields(&filer), Kv::eOk);
  std::int16_t setting = -99;
  EXPECT_EQ(filer.readInt16(&setting), Kv::eOk);
  EXPECT_EQ(filer.remainingValues(), 0u) << "nothing else is filed";
  return setting;
}

// The groups of a drawing's text from the line after the first subclass
// marker of the name in the objects section to the next record, codes and
// values trimmed.
std::vector<std::string> groupsAfterMarker(const std::string& text, const std::string& marker) {
  // An empty result means that the marker was not found after the objects section began, or that a
  // record ended straight after it.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool inObjects = false;
  bool found = false;
  while (std::getline(in, line)) {
    // Carriage returns and leading blanks are dropped because DXF pads its group codes; without
    // this neither the marker nor the codes would compare equal. Trailing blanks stay.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    line = first == std::string::npos ? std::string() : line.substr(first);
    if (!found) {
      // The section name has to come first, since the classes section of a DXF file can name the
      // same class earlier. The marker's own line is skipped by the continue and is not part of
      // the result.
      inObjects = inObjects || line == "OBJECTS";
      found = inObjects && line == marker;
      continue;
    }
    // Codes and values alternate, so an even number of collected lines means that this line is a
    // code. For 70, 0, 0 the first zero comes with one line collected and is kept as the value;
    // the second comes with two and ends the record.
    if (lines.size() % 2 == 0 && line == "0") break;
    lines.push_back(line);
  }
  return lines;
}

// The setting is a plain integer here so that a row can hold 9, which is none of the named
// settings; the test casts it on the way in.
struct ToVariable {
  const char* name;
  std::int32_t setting;
  std::int16_t variable;
};
// Found by GoogleTest through the argument's type; failures then show the row's name instead of
// its bytes.
void PrintTo(const ToVariable& row, std::ostream* out) { *out << row.name; }

class SettingToVariable : public ::testing::TestWithParam<ToVariable> {};
// The conversion loses information: 1, 2, 3 and the unknown 9 all become 1, and just 0 and 4 have
// a value of their own. The row names become part of the test names, so they must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(WipeoutVariables, SettingToVariable,
                         ::testing::Values(ToVariable{.name = "Off", .setting = 0, .variable = 0},
                                           ToVariable{.name = "On", .setting = 1, .variable = 1},
                                           ToVariable{.name = "WhereMarked", .setting = 2, .variable = 1},
                                           ToVariable{.name = "HighlightedWhereUnmarked", .setting = 3, .variable = 1},
                                           ToVariable{.name = "OnNoPlot", .setting = 4, .variable = 2},
                                           ToVariable{.name = "Unknown", .setting = 9, .variable = 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SettingToVariable, Converts) {
  EXPECT_EQ(KvDbWipeoutVariables::convertFrameSettingToSysvar(static_cast<Setting>(GetParam().setting)),
            GetParam().variable);
}

struct FromVariable {
  const char* name;
  std::int16_t variable;
  Setting setting;
};
void PrintTo(const FromVariable& row, std::ostream* out) { *out << row.name; }

class VariableToSetting : public ::testing::TestWithParam<FromVariable> {};
// Values outside 0 to 2 fall back to frame on, at both ends of the range. The way back cannot
// restore the marked settings: one that was turned into 1 returns as plain frame on.
INSTANTIATE_TEST_SUITE_P(
    WipeoutVariables, VariableToSetting,
    ::testing::Values(FromVariable{.name = "Zero", .variable = 0, .setting = KvDbWipeoutVariables::kFrameOff},
                      FromVariable{.name = "One", .variable = 1, .setting = KvDbWipeoutVariables::kFrameOn},
                      FromVariable{.name = "Two", .variable = 2, .setting = KvDbWipeoutVariables::kFrameOnNoPlot},
                      FromVariable{.name = "Three", .variable = 3, .setting = KvDbWipeoutVariables::kFrameOn},
                      FromVariable{.name = "Negative", .variable = -1, .setting = KvDbWipeoutVariables::kFrameOn}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(VariableToSetting, Converts) {
  EXPECT_EQ(KvDbWipeoutVariables::convertFrameSysvarToSetting(GetParam().variable), GetParam().setting);
}

TEST(WipeoutVariables, ANewObjectTakesTheNotPlottedFrameFromTheVariableAndFilesItAsFrameOn) {
  ImageDrawing drawing;
  // Must come before the open, because a new object takes its setting from the variable at the
  // moment it is made.
  setWipeoutFrame(2);
  // No database is passed, so the working drawing is used; the comparison of ids below confirms
  // that this is the fixture's drawing.
  KvDbWipeoutVariables* made = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->isWriteEnabled()) << "a new object comes open for write";
  EXPECT_EQ(made->drawFrame(), KvDbWipeoutVariables::kFrameOnNoPlot);
  EXPECT_EQ(made->objectId(), filedVariables(drawing.database()));
  // The object answers the not-plotted frame in memory while its filed value is 1, so the
  // translation happens on the way out and does not alter the object.
  EXPECT_EQ(dwgFiledSetting(*made), 1);
  made->close();

  const std::filesystem::path path = drawing.folder() / "frames.dxf";
  const KvString name = kvStringFromUtf8(path.string());
  ASSERT_EQ(drawing.database().saveAs(name.text(), false), Kv::eOk);
  // The same translation is checked for DXF: one group 70 with the value 1, and nothing else
  // before the next record.
  EXPECT_EQ(groupsAfterMarker(testkit::ReadFile(path), "AcDbWipeoutVariables"),
            (std::vector<std::string>{"70", "1"}));
  EXPECT_EQ(wipeoutFrame(), 2) << "the session keeps the not-plotted frame";
  // The variable belongs to the session and outlives the drawing. Tests that leave it at another
  // value put 1 back, since later ones switch the frame off and count on that being a change.
  setWipeoutFrame(1);
}

TEST(WipeoutVariables, AreFoundUnderTheirKeyAndRefusedWhenHeldOpenOrOfAnotherClass) {
  ImageDrawing drawing;
  KvDbWipeoutVariables* made = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForWrite, &drawing.database());
  ASSERT_NE(made, nullptr);
  const KvDbObjectId id = made->objectId();
  EXPECT_EQ(KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead), nullptr) << "held open for write";
  // The refused open must not have dealt with the busy object by erasing it or putting a new one
  // in its place.
  EXPECT_FALSE(id.isErased());
  made->close();
  KvDbWipeoutVariables* found = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->objectId(), id);
  found->close();

  KvDbObjectId strangerId;
  {
    KvDbDictionary* named = nullptr;
    ASSERT_EQ(drawing.database().getNamedObjectsDictionary(named, KvDb::kForWrite), Kv::eOk);
    auto* stranger = new KvDbXrecord();
    // Setting a key that is already in use replaces its entry, so from here on the key leads to an
    // object of a different class.
    ASSERT_EQ(named->setAt(imgenabler::kWipeoutVariablesKey, stranger, strangerId), Kv::eOk);
    stranger->close();
    named->close();
  }
  // The stranger is closed by now, so this refusal comes from its class and not from an open
  // conflict as in the one above.
  EXPECT_EQ(KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead), nullptr);
  EXPECT_EQ(filedVariables(drawing.database()), strangerId) << "the other object stays";
  EXPECT_FALSE(strangerId.isErased());
}

TEST(WipeoutVariables, NothingIsOpenedWhileTheModuleSetsWipeoutFrame) {
  ImageDrawing drawing;
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForWrite);
  ASSERT_NE(variables, nullptr);
  WipeoutFrameChanges changes;
  std::vector<bool> openedDuringTheChange;
  // Runs inside the change of the variable, while setDrawFrame has not yet returned. It closes
  // whatever it gets, or the object would stay open and spoil the opens that follow.
  changes.onChange = [&] {
    KvDbWipeoutVariables* reentered = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead, &drawing.database());
    openedDuringTheChange.push_back(reentered != nullptr);
    if (reentered != nullptr) reentered->close();
  };
  EXPECT_TRUE(variables->setDrawFrame(KvDbWipeoutVariables::kFrameOff));
  // Has to be closed before the user's change below; still open for write, it would make the
  // second open fail for the wrong reason.
  variables->close();
  EXPECT_EQ(openedDuringTheChange, std::vector<bool>{false});
  // The flag must be down again once setDrawFrame returns, otherwise later opens would go on being
  // refused.
  EXPECT_FALSE(imgenabler::settingWipeoutFrame().load());
  setWipeoutFrame(1);
  EXPECT_EQ(openedDuringTheChange, (std::vector<bool>{false, true})) << "a user's change may open them";
}

TEST(WipeoutVariables, SettingTheSameFrameAgainAnswersFalseAndLeavesTheVariable) {
  ImageDrawing drawing;
  // With the variable at 2 the new object starts with the not-plotted frame, which makes the first
  // call below a repetition: it answers false and the count stays at 0.
  setWipeoutFrame(2);
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForWrite);
  ASSERT_NE(variables, nullptr);
  ASSERT_EQ(variables->drawFrame(), KvDbWipeoutVariables::kFrameOnNoPlot);
  WipeoutFrameChanges changes;
  EXPECT_FALSE(variables->setDrawFrame(KvDbWipeoutVariables::kFrameOnNoPlot));
  EXPECT_EQ(changes.count, 0);
  EXPECT_TRUE(variables->setDrawFrame(KvDbWipeoutVariables::kFrameOff));
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(wipeoutFrame(), 0);
  // A marked frame has no value of its own in the variable and arrives as 1. That is also the
  // value the other tests expect to find, so nothing needs resetting at the end.
  EXPECT_TRUE(variables->setDrawFrame(KvDbWipeoutVariables::kFrameWhereMarked));
  EXPECT_EQ(wipeoutFrame(), 1);
  variables->close();
}

// The filed setting and the variable before the read disagree in each row, so the two results show
// which of them won.
struct DwgRead {
  const char* name;
  KvDb::KvDbDwgVersion version;
  Setting filed;
  std::int16_t variableBefore;
  Setting settingAfter;
  std::int16_t variableAfter;
};
void PrintTo(const DwgRead& row, std::ostream* out) { *out << row.name; }

class DwgReads : public ::testing::TestWithParam<DwgRead> {};
INSTANTIATE_TEST_SUITE_P(
    WipeoutVariables, DwgReads,
    ::testing::Values(
        // The last format before the variable rules (29): the object's value
        // is pushed into the variable.
        DwgRead{.name = "OlderFormatPushesOff",
                .version = KvDb::kDwg2010,
                .filed = KvDbWipeoutVariables::kFrameOff,
                .variableBefore = 1,
                .settingAfter = KvDbWipeoutVariables::kFrameOff,
                .variableAfter = 0},
        DwgRead{.name = "OlderFormatPushesAMarkedFrameAsOn",
                .version = KvDb::kDwg2000,
                .filed = KvDbWipeoutVariables::kFrameWhereMarked,
                .variableBefore = 0,
                .settingAfter = KvDbWipeoutVariables::kFrameWhereMarked,
                .variableAfter = 1},
        DwgRead{.name = "AFilerThatCannotTellCountsAsOlder",
                .version = KvDb::kDwgUnknown,
                .filed = KvDbWipeoutVariables::kFrameOff,
                .variableBefore = 1,
                .settingAfter = KvDbWipeoutVariables::kFrameOff,
                .variableAfter = 0},
        // From format 30 on the variable is the setting.
        DwgRead{.name = "FirstNewerFormatTakesTheVariable",
                .version = static_cast<KvDb::KvDbDwgVersion>(30),
                .filed = KvDbWipeoutVariables::kFrameOff,
                .variableBefore = 1,
                .settingAfter = KvDbWipeoutVariables::kFrameOn,
                .variableAfter = 1},
        DwgRead{.name = "NewestFormatTakesTheNotPlottedFrame",
                .version = KvDb::kDwg2018,
                .filed = KvDbWipeoutVariables::kFrameOn,
                .variableBefore = 2,
                .settingAfter = KvDbWipeoutVariables::kFrameOnNoPlot,
                .variableAfter = 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(DwgReads, FollowTheFormatsRule) {
  ImageDrawing drawing;
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForWrite);
  ASSERT_NE(variables, nullptr);
  // The answer is not checked, because a row may ask for the setting the object already has.
  variables->setDrawFrame(GetParam().filed);
  KvDbMemoryDwgFiler filer(KvDb::kFileFiler, &drawing.database());
  ASSERT_EQ(variables->dwgOutFields(&filer), Kv::eOk);
  // Set after the writing, since setDrawFrame pushes its own value into the variable. In the
  // format 30 row the filed frame off first makes it 0, this line makes it 1, and the read then
  // has to answer frame on and leave the 1 alone.
  setWipeoutFrame(GetParam().variableBefore);
  filer.rewind();
  // The version is changed between writing and reading, so it is the read alone that follows the
  // row's format.
  filer.setDwgVersion(GetParam().version);
  ASSERT_EQ(variables->dwgInFields(&filer), Kv::eOk);
  EXPECT_EQ(variables->drawFrame(), GetParam().settingAfter);
  EXPECT_EQ(wipeoutFrame(), GetParam().variableAfter);
  variables->close();
  setWipeoutFrame(1);
}

TEST(WipeoutVariables, ATruncatedRecordIsRefusedAndTheSettingKept) {
  ImageDrawing drawing;
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForWrite);
  ASSERT_NE(variables, nullptr);
  // A setting other than plain on or off, so that a failed read which fell back to one of those
  // would be noticed.
  ASSERT_TRUE(variables->setDrawFrame(KvDbWipeoutVariables::kFrameWhereMarked));
  KvDbMemoryDwgFiler filer;
  KvDbPlaceHolder common;
  // Only the common fields are written, so the read gets through them and runs out of data at the
  // setting itself.
  ASSERT_EQ(common.dwgOutFields(&filer), Kv::eOk);
  filer.rewind();
  filer.setDwgVersion(KvDb::kDwg2010);
  EXPECT_NE(variables->dwgInFields(&filer), Kv::eOk);
  EXPECT_EQ(variables->drawFrame(), KvDbWipeoutVariables::kFrameWhereMarked);
  variables->close();
  setWipeoutFrame(1);
}

// Records what openWipeoutVariables answers for the drawing while the
// host says it is being saved.
class OpenDuringSave : public KvRxEventReactor {
 public:
  explicit OpenDuringSave(KvDbDatabase* database) : database_(database) { kvrxEvent()->addReactor(this); }
  ~OpenDuringSave() override { kvrxEvent()->removeReactor(this); }
  void beginSave(KvDbDatabase* database, const KvChar*) override {
    // The host reports the saves of all drawings to its reactors; those of others must not
    // overwrite the record.
    if (database != database_) return;
    KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead, database);
    answered = variables != nullptr;
    if (variables == nullptr) return;
    inDatabase = variables->database() != nullptr || !variables->objectId().isNull();
    setting = variables->drawFrame();
    filedMeanwhile = !filedVariables(*database).isNull();
    variables->close();  // one in no database is deleted by its close
  }
  // The four initial values are the opposite of what the test expects. If the host never reports
  // the save, or the open is refused, the checks fail instead of passing on defaults.
  bool answered = false;
  bool inDatabase = true;
  bool filedMeanwhile = true;
  Setting setting = KvDbWipeoutVariables::kFrameOff;

 private:
  KvDbDatabase* database_;
};

TEST(WipeoutVariables, DuringASaveADrawingWithoutThemGetsAStandInOutsideItsDictionary) {
  ImageDrawing drawing;
  ASSERT_NE(fileSavingIndicator(), nullptr) << "the module listens to the host's saves";
  setWipeoutFrame(2);
  OpenDuringSave during(&drawing.database());
  const std::filesystem::path path = drawing.folder() / "saved.dxf";
  const KvString name = kvStringFromUtf8(path.string());
  ASSERT_EQ(drawing.database().saveAs(name.text(), false), Kv::eOk);
  EXPECT_TRUE(during.answered);
  EXPECT_FALSE(during.inDatabase);
  EXPECT_FALSE(during.filedMeanwhile);
  EXPECT_EQ(during.setting, KvDbWipeoutVariables::kFrameOnNoPlot);
  EXPECT_EQ(testkit::ReadFile(path).find("ACAD_WIPEOUT_VARS"), std::string::npos) << "the saved drawing has none";
  EXPECT_FALSE(fileSavingIndicator()->isBeingSaved(&drawing.database()));
  KvDbWipeoutVariables* after = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->objectId(), filedVariables(drawing.database())) << "after the save they are added again";
  after->close();
  setWipeoutFrame(1);
}

TEST(WipeoutVariables, AFailedSaveEndsTheSaveForThem) {
  ImageDrawing drawing;
  // Files cannot be created under /proc on Linux, which makes the save fail whatever rights the
  // test runs with.
  const KvString name = kvStringFromUtf8("/proc/unwritable.dxf");
  ASSERT_NE(drawing.database().saveAs(name.text(), false), Kv::eOk);
  EXPECT_FALSE(fileSavingIndicator()->isBeingSaved(&drawing.database()));
  KvDbWipeoutVariables* after = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead);
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(after->objectId().isNull());
  after->close();
}

struct OtherDrawingCase {
  // The lambdas in the rows capture nothing, which lets them convert to the plain function pointer
  // below; all they need comes in as arguments.
  const char* name;
  // Does to the variables of a drawing that is not the working one what
  // the row says.
  void (*act)(KvDbWipeoutVariables* variables, KvDbDatabase& other);
};
void PrintTo(const OtherDrawingCase& row, std::ostream* out) { *out << row.name; }

class AnotherDrawing : public ::testing::TestWithParam<OtherDrawingCase> {};
INSTANTIATE_TEST_SUITE_P(
    WipeoutVariables, AnotherDrawing,
    ::testing::Values(
        OtherDrawingCase{.name = "SetsAFrame",
                         .act = [](KvDbWipeoutVariables* variables, KvDbDatabase&) {
                           EXPECT_TRUE(variables->setDrawFrame(KvDbWipeoutVariables::kFrameOff));
                         }},
        OtherDrawingCase{.name = "ReadsAnOlderFormat",
                         .act = [](KvDbWipeoutVariables* variables, KvDbDatabase& other) {
                           // The record is put together by hand, common fields first and then the
                           // 16-bit setting, in the order in which dwgInFields takes them. In the
                           // working drawing an older format with this value would push 0 into the
                           // variable.
                           KvDbMemoryDwgFiler filer(KvDb::kFileFiler, &other);
                           KvDbPlaceHolder common;
                           common.dwgOutFields(&filer);
                           filer.writeInt16(KvDbWipeoutVariables::kFrameOff);
                           filer.rewind();
                           filer.setDwgVersion(KvDb::kDwg2010);
                           EXPECT_EQ(variables->dwgInFields(&filer), Kv::eOk);
                           EXPECT_EQ(variables->drawFrame(), KvDbWipeoutVariables::kFrameOff);
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(AnotherDrawing, NeverChangesWipeoutFrame) {
  // Stays the working drawing for the whole test, so the second database beside it is a different
  // one that must be passed to the open explicitly.
  ImageDrawing working;
  KvDbDatabase other;
  setWipeoutFrame(1);
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForWrite, &other);
  ASSERT_NE(variables, nullptr);
  EXPECT_EQ(variables->database(), &other);
  // Starts counting after the open, so the count covers what the row does and the closing of the
  // object. Should either push frame off, the count would be 1 and the variable 0.
  WipeoutFrameChanges changes;
  GetParam().act(variables, other);
  variables->close();
  EXPECT_EQ(changes.count, 0);
  EXPECT_EQ(wipeoutFrame(), 1);
}

// Each row follows one setting through reading and saving. For R2010 the drawing's 0 replaces the
// variable's 1 and is saved as 0. For R2018 the variable's 2 replaces the drawing's 0, is saved as
// 1 because the not-plotted frame is filed as frame on, and stays 2 in the session.
struct WipeoutDrawing {
  const char* name;
  const char* release;
  KvDb::KvDbDwgVersion version;
  std::int16_t variableBefore;
  // The setting the host has after reading the drawing (which holds 0)
  // and writes back, and WIPEOUTFRAME then.
  int savedFrame;
  std::int16_t variableAfter;
};
void PrintTo(const WipeoutDrawing& row, std::ostream* out) { *out << row.name; }

class WipeoutDrawings : public ::testing::TestWithParam<WipeoutDrawing> {};
INSTANTIATE_TEST_SUITE_P(Releases, WipeoutDrawings,
                         ::testing::Values(
                             // An older release: the drawing's frame setting reaches the session.
                             WipeoutDrawing{.name = "R2010",
                                            .release = "R2010",
                                            .version = KvDb::kDwg2010,
                                            .variableBefore = 1,
                                            .savedFrame = 0,
                                            .variableAfter = 0},
                             // A newer one: the session's frame setting is the drawing's.
                             WipeoutDrawing{.name = "R2018",
                                            .release = "R2018",
                                            .version = KvDb::kDwg2018,
                                            .variableBefore = 2,
                                            .savedFrame = 1,
                                            .variableAfter = 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(WipeoutDrawings, AreReadAndSavedBackForAnOutsideReaderWithACleanAudit) {
  ImageDrawing drawing;
  const std::filesystem::path made = drawing.folder() / "made.dxf";
  imageDrawings({"wipeout", GetParam().release, made.string(), "0"});
  // Set before the read, because it is the read that either overwrites this value or takes it
  // over.
  setWipeoutFrame(GetParam().variableBefore);
  ASSERT_EQ(drawing.read(made), Kv::eOk) << kvStringToUtf8(drawing.database().lastFileMessage());
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead);
  ASSERT_NE(variables, nullptr);
  // A newly made object would come open for write even though read was asked for, so being
  // read-only shows that the one in the file was found.
  EXPECT_FALSE(variables->isWriteEnabled()) << "the drawing's own object, not a new one";
  variables->close();
  EXPECT_EQ(wipeoutFrame(), GetParam().variableAfter);

  const std::filesystem::path saved = drawing.folder() / "saved.dxf";
  const KvString name = kvStringFromUtf8(saved.string());
  ASSERT_EQ(drawing.database().saveAs(name.text(), false, GetParam().version), Kv::eOk);
  const Json::Value before = imageDrawings({"show", made.string()});
  const Json::Value after = imageDrawings({"show", saved.string()});
  // Compared with an empty array and not just tested for emptiness: a missing key gives a null
  // value, which is unequal to an array and fails as well.
  EXPECT_EQ(after["audit_errors"], Json::Value(Json::arrayValue)) << after["audit_errors"];
  EXPECT_EQ(after["audit_fixes"], Json::Value(Json::arrayValue)) << after["audit_fixes"];
  EXPECT_EQ(after["wipeout_frame"].asInt(), GetParam().savedFrame);
  // What the reader finds before and after must agree for the wipeouts and the classes; the frame
  // is checked separately above, as it may rightly change.
  EXPECT_EQ(after["wipeouts"], before["wipeouts"]);
  EXPECT_EQ(after["classes"], before["classes"]);
  setWipeoutFrame(1);
}

TEST(WipeoutDrawingsOfTheHost, CarryTheNotPlottedFrameAsFrameOnForAnOutsideReader) {
  ImageDrawing drawing;
  setWipeoutFrame(2);
  // Opened just for its effect: the drawing has no such object yet, and this call files one that
  // carries the variable's 2.
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead);
  ASSERT_NE(variables, nullptr);
  variables->close();
  const std::filesystem::path saved = drawing.folder() / "ours.dxf";
  const KvString name = kvStringFromUtf8(saved.string());
  ASSERT_EQ(drawing.database().saveAs(name.text(), false), Kv::eOk);
  const Json::Value shown = imageDrawings({"show", saved.string()});
  EXPECT_EQ(shown["audit_errors"], Json::Value(Json::arrayValue)) << shown["audit_errors"];
  EXPECT_EQ(shown["wipeout_frame"].asInt(), 1);
  bool listed = false;
  // The object is of a custom class, which DXF declares in its classes section; the test looks for
  // that entry by its record name. A reader that returns no classes leaves the flag false and
  // fails the test.
  for (const Json::Value& entry : shown["classes"]) listed = listed || entry.asString() == "WIPEOUTVARIABLES";
  EXPECT_TRUE(listed);
  setWipeoutFrame(1);
}

}  // namespace
