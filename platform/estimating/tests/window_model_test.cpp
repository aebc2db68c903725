/*
 * Exercises the window model without a screen: placement, handles, commands and events, menus,
 * child windows, the application frame, take-off windows, the utility bar and dock layouts. Tables
 * of rows run the same steps on freshly built objects, so a row cannot inherit state from the one
 * before. The frame owns its client and the client owns its children, so tests hold plain
 * references that end with a successful destroy. Tests on WatchedModel first start an application
 * whose back end passes each reported change to a hook, and close it afterwards; the others need
 * no application.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "estimating/application.h"
#include "estimating/job.h"
#include "estimating/mdi.h"
#include "estimating/menu.h"
#include "estimating/takeoff.h"
#include "estimating/ui_backend.h"
#include "estimating/utility_bar.h"
#include "estimating/welcome_form.h"
#include "estimating/window.h"
#include "testkit/temp_dir.h"
#include "win/utf8.h"

namespace {

namespace E = Norvane::Estimating;
using E::Event;
using E::MDIAppFrame;
using E::MDIChildFrame;
using E::MDIClient;
using E::Window;

// The show state and the visibility are checked apart, because hiding changes only the second: a
// maximised window that is hidden stays maximised and comes back that way.
struct ShowCase {
  const char* name;
  std::vector<int> commands;
  int show_state;
  bool visible;
};

// Commands run from left to right. Maximise, minimise, restore ends in the normal state, since
// restoring does not return to maximised. Hiding a window that was never shown leaves its state at
// kSwHide.
const ShowCase kShowCases[] = {
    {"never shown", {}, E::kSwHide, false},
    {"hidden before ever shown", {E::kSwHide}, E::kSwHide, false},
    {"show opens normal", {E::kSwShow}, E::kSwShowNormal, true},
    {"show without activation opens normal", {E::kSwShowNoActivate}, E::kSwShowNormal, true},
    {"maximise", {E::kSwShowMaximized}, E::kSwShowMaximized, true},
    {"hide after maximise keeps maximised", {E::kSwShowMaximized, E::kSwHide}, E::kSwShowMaximized, false},
    {"show again in the kept state", {E::kSwShowMaximized, E::kSwHide, E::kSwShow}, E::kSwShowMaximized, true},
    {"show minimised", {E::kSwShowNormal, E::kSwShowMinimized}, E::kSwShowMinimized, true},
    {"minimise stays visible", {E::kSwShowNormal, E::kSwMinimize}, E::kSwShowMinimized, true},
    {"restore from minimised", {E::kSwShowMaximized, E::kSwMinimize, E::kSwRestore}, E::kSwShowNormal, true},
    {"show normal after hiding minimised", {E::kSwMinimize, E::kSwHide, E::kSwShowNormal}, E::kSwShowNormal, true},
    {"an unknown command changes nothing", {E::kSwShowMaximized, 42}, E::kSwShowMaximized, true},
};

TEST(WindowPlacement, ShowCommandsLeaveTheWindowsStateAndVisibility) {
  for (const ShowCase& row : kShowCases) {
    Window window(nullptr, L"w");
    for (const int command : row.commands) window.show(command);
    EXPECT_EQ(window.placement().show_state, row.show_state) << row.name;
    EXPECT_EQ(window.visible(), row.visible) << row.name;
  }
}

TEST(WindowPlacement, MoveSetsTheNormalRectangleAndRestoresOnlyWhenAsked) {
  const E::Rect first{10, 20, 300, 200};
  const E::Rect second{5, 6, 70, 80};
  Window window(nullptr, L"w");
  window.show(E::kSwShowMaximized);

  // A plain move changes the rectangle for the normal state and leaves the window maximised, so
  // the new place is used only once it is restored.
  window.move(first);
  EXPECT_EQ(window.placement().normal, first);
  EXPECT_EQ(window.placement().show_state, E::kSwShowMaximized);

  // The second argument asks for the restore; without it the state would stay maximised as above.
  window.move(second, true);
  EXPECT_EQ(window.placement().normal, second);
  EXPECT_EQ(window.placement().show_state, E::kSwShowNormal);
}

TEST(WindowPlacement, ReportedPlacementKeepsStateForAStateThatIsNotAShownOne) {
  Window window(nullptr, L"w");
  window.show(E::kSwShowNormal);
  window.reportPlacement(E::kSwShowMaximized, {1, 2, 3, 4});
  EXPECT_EQ(window.placement().show_state, E::kSwShowMaximized);
  // Hide is not a state that a shown window can be in, so the report's rectangle is taken while
  // the last shown state, maximised, is kept.
  window.reportPlacement(E::kSwHide, {5, 6, 7, 8});
  EXPECT_EQ(window.placement().show_state, E::kSwShowMaximized);
  EXPECT_EQ(window.placement().normal, (E::Rect{5, 6, 7, 8}));
}

// A window that counts the size and position events the model raises.
class CountingWindow final : public Window {
 public:
  CountingWindow() : Window(nullptr, L"counted") {}
  int sized() override { return ++sizes; }
  int moved() override { return ++moves; }
  int sizes = 0;
  int moves = 0;
};

// Expected counts of events for one report made after the baseline {10, 20, 300, 200}.
struct ReportCase {
  const char* name;
  E::Rect reported;
  int sizes;
  int moves;
};

// Moving x from 10 to 11 raises one position event and no size event. In the last row all four
// numbers change, yet each kind of event is raised once and not once per number.
const ReportCase kReportCases[] = {
    {"the same rectangle again raises nothing", {10, 20, 300, 200}, 0, 0},
    {"a new size only", {10, 20, 310, 200}, 1, 0},
    {"a new position only", {11, 20, 300, 200}, 0, 1},
    {"both", {0, 0, 640, 480}, 1, 1},
};

TEST(WindowPlacement, ReportedChangesOfSizeAndPositionRaiseTheirWindowEvents) {
  for (const ReportCase& row : kReportCases) {
    CountingWindow window;
    window.reportPlacement(E::kSwShowNormal, {10, 20, 300, 200});
    // The baseline report raises events of its own, so the counters are cleared before the report
    // under test.
    window.sizes = window.moves = 0;
    window.reportPlacement(E::kSwShowNormal, row.reported);
    EXPECT_EQ(window.sizes, row.sizes) << row.name;
    EXPECT_EQ(window.moves, row.moves) << row.name;
  }
}

TEST(WindowHandles, AreNeverZeroNeverReusedAndForgottenWithTheirWindow) {
  // Kept outside the block, so the handle can still be looked up after its window has gone.
  std::uintptr_t gone = 0;
  {
    Window first(nullptr, L"first");
    gone = first.handle();
    EXPECT_NE(gone, 0u);
    EXPECT_EQ(Window::fromHandle(gone), &first);
  }
  EXPECT_EQ(Window::fromHandle(gone), nullptr);
  Window second(nullptr, L"second");
  // The second window may well occupy the same stack memory as the first, so a handle derived from
  // the address could repeat. This check requires one that does not.
  EXPECT_NE(second.handle(), gone);
  EXPECT_EQ(Window::fromHandle(second.handle()), &second);
}

TEST(WindowCommands, RunBoundHandlersAndAnswerMinusOneOtherwise) {
  Window window(nullptr, L"w");
  std::vector<int> ran;
  // The handler's return value, 11, is what runCommand answers, and the recorded id shows that the
  // event carries the command number.
  window.setCommand(805, [&ran](Event& event) {
    ran.push_back(event.id);
    return 11;
  });
  // Handlers are bound by event id and receive the whole event: a code of 41 comes back from send
  // as 42.
  window.setHandler(32779, [](Event& event) { return event.code + 1; });

  EXPECT_EQ(window.runCommand(805), 11);
  EXPECT_EQ(window.runCommand(806), -1);
  EXPECT_EQ(ran, std::vector<int>{805});
  Event event;
  event.id = 32779;
  event.code = 41;
  EXPECT_EQ(window.send(event), 42);
  event.id = 32780;
  // With nothing bound, send and command answer -1 for "not handled", while kill answers 0, which
  // lets a close go ahead.
  EXPECT_EQ(window.send(event), -1);
  EXPECT_EQ(window.kill(event), 0);
  EXPECT_EQ(window.command(event), -1);
}

TEST(WindowCommands, AHandlerMayUnbindItselfWhileItRuns) {
  Window window(nullptr, L"w");
  const std::wstring kept = L"captured state that must outlive the binding";
  // Unbinding drops the window's copy of this function while it is still running. The read of kept
  // afterwards works only if runCommand holds a copy of its own until the call returns.
  window.setCommand(7, [&window, kept](Event&) {
    window.setCommand(7, nullptr);
    return static_cast<int>(kept.size());
  });
  EXPECT_EQ(window.runCommand(7), static_cast<int>(kept.size()));
  EXPECT_FALSE(window.hasCommand(7));
}

TEST(WindowCommands, KeysNameTheirCommandWithTheirModifiersAndLetterCaseDoesNotMatter) {
  Window window(nullptr, L"w");
  window.setKey('S', E::kModControl, 805);
  EXPECT_EQ(window.commandForKey('S', E::kModControl), 805);
  EXPECT_EQ(window.commandForKey('s', E::kModControl), 805);
  // Modifiers must match exactly: Control with Shift does not fall back to the Control binding,
  // and 0 means that no command belongs to the key.
  EXPECT_EQ(window.commandForKey('S', E::kModControl | E::kModShift), 0);
  EXPECT_EQ(window.commandForKey('S', 0), 0);
}

enum class Source { kNone, kLives, kGone };

// A row says which of the two windows survives the wait between posting and delivery, and what the
// handler should then see.
struct PostedCase {
  const char* name;
  bool target_lives;
  Source source;
  bool delivered;
  bool source_seen;
};

const PostedCase kPostedCases[] = {
    {"from a live window to a live one", true, Source::kLives, true, true},
    {"a source gone while the event waited is seen as none", true, Source::kGone, true, false},
    {"an event without a source", true, Source::kNone, true, false},
    {"a target gone while the event waited gets nothing", false, Source::kLives, false, false},
};

TEST(WindowEvents, APostedEventReachesOnlyALiveTargetAndNeverNamesAGoneSource) {
  for (const PostedCase& row : kPostedCases) {
    auto target = std::make_unique<Window>(nullptr, L"target");
    auto source = std::make_unique<Window>(nullptr, L"source");
    int delivered = 0;
    const Window* seen = nullptr;
    // Counts deliveries and notes the source. If the target is gone this does not run, so seen
    // stays null and delivered stays 0.
    target->setHandler(1, [&](Event& event) {
      seen = event.source;
      return ++delivered;
    });
    Event event;
    event.id = 1;
    event.source = row.source == Source::kNone ? nullptr : source.get();
    // Built while both windows are alive, as a real post would be. One of them may be destroyed
    // below before delivery, so the posted event cannot rely on its raw pointers.
    E::PostedEvent posted(*target, std::move(event));
    if (row.source == Source::kGone) source.reset();
    if (!row.target_lives) target.reset();

    posted.deliver();

    EXPECT_EQ(delivered, row.delivered ? 1 : 0) << row.name;
    // After source.reset() source.get() is null as well, so the expected pointer is taken from the
    // row and not from a stale address.
    EXPECT_EQ(seen, row.source_seen ? source.get() : nullptr) << row.name;
  }
}

E::MenuItem Item(int id, std::wstring text) {
  E::MenuItem item;
  item.id = id;
  item.text = std::move(text);
  return item;
}

// A popup keeps command id 0 and is named by drop_down_id instead, which is what locateDropDown,
// replaceDropDown and replaceList look for.
E::MenuItem Popup(std::wstring text, std::vector<E::MenuItem> items, int drop_down_id = 0) {
  E::MenuItem popup = Item(0, std::move(text));
  popup.items = std::move(items);
  popup.drop_down_id = drop_down_id;
  return popup;
}

E::ToolButton Button(int command, std::wstring text, std::vector<E::ToolButton> popup_buttons = {}) {
  E::ToolButton button;
  button.command = command;
  button.text = std::move(text);
  // Has to read popup_buttons before the next line moves them away; afterwards the vector could
  // look empty and the button would lose its popup flag.
  button.popup = !popup_buttons.empty();
  button.popup_buttons = std::move(popup_buttons);
  return button;
}

// Command 801 appears in both popups, so removal can be checked across the tree. The first popup
// has four entries: Open, one left at its defaults, the Recent popup with drop-down id 90, and
// Exit.
std::vector<E::MenuItem> SampleMenu() {
  return {
      Popup(L"&File", {Item(801, L"&Open"), E::MenuItem{}, Popup(L"&Recent", {Item(901, L"a.zqj")}, 90), Item(802, L"E&xit")}),
      Popup(L"&Edit", {Item(805, L"&Save"), Item(801, L"&Open again")}),
  };
}

TEST(Menus, FindRemoveAndReplaceWorkAcrossTheWholeTree) {
  E::Menu menu(SampleMenu());
  ASSERT_NE(menu.find(805), nullptr);
  EXPECT_EQ(menu.find(805)->text, L"&Save");
  // Entries that are not commands carry id 0, so 0 must not find them, nor remove them further
  // down.
  EXPECT_EQ(menu.find(0), nullptr);
  EXPECT_EQ(menu.find(999), nullptr);

  // One call takes both items with id 801, which is why the second call finds nothing. The File
  // popup goes from four entries to three.
  EXPECT_TRUE(menu.removeItem(801));
  EXPECT_EQ(menu.find(801), nullptr);
  EXPECT_FALSE(menu.removeItem(801));
  EXPECT_FALSE(menu.removeItem(0));
  EXPECT_EQ(menu.items()[0].items.size(), 3u);

  ASSERT_NE(menu.locateDropDown(90), nullptr);
  // The old entry 901 goes with the replaced list, and the new ones can be found through the whole
  // menu. An unknown drop-down id such as 91 changes nothing and answers false.
  EXPECT_TRUE(menu.replaceDropDown(90, {Item(902, L"b.zqj"), Item(903, L"c.zqj")}));
  EXPECT_EQ(menu.find(901), nullptr);
  EXPECT_NE(menu.find(903), nullptr);
  EXPECT_FALSE(menu.replaceDropDown(91, {}));

  menu.setIcons({{805, 4}, {902, 2}});
  EXPECT_EQ(menu.find(805)->icon, 4);
  EXPECT_EQ(menu.find(902)->icon, 2);
  // An item that the icon list does not mention keeps -1, meaning no icon.
  EXPECT_EQ(menu.find(802)->icon, -1);
}

// One call of replaceList and the entries it should leave in the popup; made is the number the
// call returns, which does not count the placeholder.
struct ListCase {
  const char* name;
  int limit;
  std::vector<std::wstring> texts;
  bool enabled;
  std::vector<int> icons{};
  int made;
  std::vector<std::wstring> shown;
  std::vector<int> ids;
  std::vector<int> shown_icons;
};

// Ids count up from the drop-down id, so three texts under 90 get 90, 91 and 92. The icon list may
// be shorter than the texts: with {3, -1} the third entry falls back to -1. With no texts a single
// entry with id 0 takes their place.
const ListCase kListCases[] = {
    {.name = "EachTextBecomesTheNextCommand",
     .limit = E::Menu::kNoLimit,
     .texts = {L"a", L"b", L"c"},
     .enabled = true,
     .icons = {3, -1},
     .made = 3,
     .shown = {L"a", L"b", L"c"},
     .ids = {90, 91, 92},
     .shown_icons = {3, -1, -1}},
    {.name = "TheLimitCutsTheList",
     .limit = 2,
     .texts = {L"a", L"b", L"c"},
     .enabled = false,
     .made = 2,
     .shown = {L"a", L"b"},
     .ids = {90, 91},
     .shown_icons = {-1, -1}},
    {.name = "NoTextsShowTheDisabledPlaceholder",
     .limit = 5,
     .texts = {},
     .enabled = true,
     .made = 0,
     .shown = {L"(none)"},
     .ids = {0},
     .shown_icons = {-1}},
};

TEST(Menus, ReplaceListChangesOnlyThePopupsEntries) {
  for (const ListCase& row : kListCases) {
    SCOPED_TRACE(row.name);
    E::Menu menu(SampleMenu());

    // Rows without icons pass null, which leaves every entry at -1.
    EXPECT_EQ(
        menu.replaceList(90, row.limit, row.texts, L"(none)", row.enabled, row.icons.empty() ? nullptr : &row.icons),
        row.made);

    const E::MenuItem* list = menu.locateDropDown(90);
    ASSERT_NE(list, nullptr);
    std::vector<std::wstring> shown;
    std::vector<int> ids;
    std::vector<int> icons;
    for (const E::MenuItem& entry : list->items) {
      shown.push_back(entry.text);
      ids.push_back(entry.id);
      icons.push_back(entry.icon);
      // The placeholder is disabled even though its row asks for enabled entries, because nothing
      // was made and there is nothing to choose.
      EXPECT_EQ(entry.enabled, row.made > 0 && row.enabled) << Norvane::Text::WideToUtf8Lossy(entry.text);
    }
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(ids, row.ids);
    EXPECT_EQ(icons, row.shown_icons);
    // The rest of the menu is as it was.
    EXPECT_EQ(menu.items()[0].items.size(), 4u);
    EXPECT_EQ(menu.items()[0].items[3].text, L"E&xit");
  }
  E::Menu menu(SampleMenu());
  // A menu without that drop-down answers 0, the same as an empty list, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(menu.replaceList(91, E::Menu::kNoLimit, {L"a"}, L"(none)", true), 0);
}

TEST(Menus, CheckItemMarksOnlyTheNamedItem) {
  E::Menu menu(SampleMenu());
  EXPECT_TRUE(menu.checkItem(805, true));
  EXPECT_TRUE(menu.find(805)->checkable);
  EXPECT_TRUE(menu.find(805)->checked);
  EXPECT_FALSE(menu.find(802)->checked);
  EXPECT_TRUE(menu.checkItem(805, false));
  // Taking the check mark away leaves the item checkable; only checked follows the argument.
  EXPECT_TRUE(menu.find(805)->checkable);
  EXPECT_FALSE(menu.find(805)->checked);
  EXPECT_FALSE(menu.checkItem(999, true));
}

class RefusingChild : public MDIChildFrame {
 public:
  RefusingChild(MDIClient& client, std::wstring title, int refusal)
      : MDIChildFrame(client, std::move(title), 1), refusal_(refusal) {}
  // A non-zero answer refuses the close, and destroy hands that number back to its caller.
  int queryClose() override { return refusal_; }

 private:
  int refusal_;
};

struct FrameWithClient {
  MDIAppFrame frame{L"Costra"};
  // The frame takes ownership of the client, and this reference is set from the call. The frame
  // therefore has to be declared first, and the reference is good only while the frame lives.
  MDIClient& client = frame.setClient(std::make_unique<MDIClient>(frame, 4000));
};

// A child that answers the close question through `ask` (accepting without
// one) and writes its title to `destroyed` when it goes.
class TestChild : public MDIChildFrame {
 public:
  using Ask = std::function<int(TestChild&)>;
  TestChild(MDIClient& client, std::wstring title, int kind, std::vector<std::wstring>& destroyed, Ask ask)
      : MDIChildFrame(client, std::move(title), kind), destroyed_(destroyed), ask_(std::move(ask)) {}
  // Runs while the base class is still whole, so caption() can be read. The vector has to outlive
  // the child, since it is written to here.
  ~TestChild() override { destroyed_.push_back(caption()); }
  int queryClose() override {
    // A copy: answering may destroy this child, and its function with it.
    const Ask ask = ask_;
    // Returns right after the question, without touching a member again, because the answer may
    // have destroyed this child.
    return ask ? ask(*this) : 0;
  }

 private:
  std::vector<std::wstring>& destroyed_;
  Ask ask_;
};

struct ChildFamily {
  std::vector<std::wstring> destroyed;  // declared first: outlives the frame's own teardown
  FrameWithClient app;

  // The client owns the new child. The reference returned must not be used once that child has
  // been destroyed.
  TestChild& add(std::wstring title, int kind, TestChild::Ask ask = {}) {
    return app.client.create<TestChild>(std::move(title), kind, destroyed, std::move(ask));
  }
  std::vector<std::wstring> titles() const {
    std::vector<std::wstring> result;
    for (const auto& child : app.client.children()) result.push_back(child->caption());
    return result;
  }
};

TEST(MdiClient, ARefusingChildStaysAndTheFrameIsNotTold) {
  FrameWithClient app;
  std::vector<std::wstring> closing;
  app.client.onChildClosing = [&closing](MDIChildFrame& child) { closing.push_back(child.caption()); };
  MDIChildFrame& first = app.client.create<MDIChildFrame>(L"first", 1);
  RefusingChild& refusing = app.client.create<RefusingChild>(L"refusing", 5);
  MDIChildFrame& third = app.client.create<MDIChildFrame>(L"third", 7);
  EXPECT_EQ(app.client.active(), &third);

  // The child's own refusal, 5, comes back unchanged. The frame's handler is not called, and the
  // active child stays the same.
  EXPECT_EQ(app.client.destroy(refusing), 5);
  EXPECT_TRUE(app.client.contains(&refusing));
  EXPECT_TRUE(closing.empty());
  EXPECT_EQ(app.client.active(), &third);

  // Read before the destroy, because third refers to a dead window afterwards.
  const std::uintptr_t third_handle = third.handle();
  EXPECT_EQ(app.client.destroy(third), 0);
  EXPECT_EQ(closing, std::vector<std::wstring>{L"third"});
  EXPECT_EQ(Window::fromHandle(third_handle), nullptr);
  EXPECT_EQ(app.client.active(), &refusing) << "the last remaining child becomes active";

  first.setActive();
  MDIChildFrame& fourth = app.client.create<MDIChildFrame>(L"fourth", 1);
  fourth.setActive();
  // Activates first again, so the child closed next is not the active one and its closing should
  // move nothing.
  first.setActive();
  EXPECT_EQ(app.client.destroy(fourth), 0);
  EXPECT_EQ(app.client.active(), &first) << "closing another child keeps the active one";
  EXPECT_EQ(app.client.children().size(), 2u);
}

TEST(MdiClient, AWindowThatIsNotItsChildIsRefused) {
  FrameWithClient app;
  FrameWithClient other;
  MDIChildFrame& stranger = other.client.create<MDIChildFrame>(L"stranger", 1);
  // The answer -1 means that the window is not a child of this client. It is left alone where it
  // belongs.
  EXPECT_EQ(app.client.destroy(stranger), -1);
  EXPECT_TRUE(other.client.contains(&stranger));
}

enum class CloseAgainFrom { kQuestion, kFramesHandler };

struct ReentrantCase {
  const char* name;
  CloseAgainFrom from;
  // How often onChildClosing runs. Closing again from the question finishes the whole close
  // inside, so the frame hears once; closing again from the handler reaches the handler a second
  // time.
  std::size_t frame_told;
};

// A second close of the same child while it is being closed: a close request
// made while its "save?" box is open, or a frame handler that closes it.
const ReentrantCase kReentrantCases[] = {
    {"closed again while its close question is open", CloseAgainFrom::kQuestion, 1},
    {"closed again by the frame's handler", CloseAgainFrom::kFramesHandler, 2},
};

TEST(MdiClient, AChildClosedAgainWhileClosingIsDestroyedOnceAndTheCloseSucceeds) {
  for (const ReentrantCase& row : kReentrantCases) {
    ChildFamily family;
    MDIClient& client = family.app.client;
    std::vector<std::wstring> told;
    client.onChildClosing = [&](MDIChildFrame& child) {
      told.push_back(child.caption());
      // The size check limits the nesting to one level. Without it the handler would call destroy,
      // and destroy the handler, with no end.
      if (row.from == CloseAgainFrom::kFramesHandler && told.size() == 1) client.destroy(child);
    };
    MDIChildFrame& other = family.add(L"other", 1);
    int questions = 0;
    TestChild& closing = family.add(L"closing", 1, [&](TestChild& child) {
      // In the question case the first call sees questions at 0 and closes the child again; the
      // nested call sees 1 and accepts with 0. In the handler case the first condition holds, so
      // the child simply accepts.
      if (row.from != CloseAgainFrom::kQuestion || questions++ > 0) return 0;
      return child.client().destroy(child);
    });
    const std::uintptr_t handle = closing.handle();

    // The outer call finds the child already gone when the nested one returns. It has to report
    // success and must not touch the child again.
    EXPECT_EQ(client.destroy(closing), 0) << row.name;

    // A single entry shows that the destructor ran once, though two closes were under way.
    EXPECT_EQ(family.destroyed, std::vector<std::wstring>{L"closing"}) << row.name;
    EXPECT_EQ(told, std::vector<std::wstring>(row.frame_told, L"closing")) << row.name;
    EXPECT_EQ(Window::fromHandle(handle), nullptr) << row.name;
    EXPECT_EQ(family.titles(), std::vector<std::wstring>{L"other"}) << row.name;
    EXPECT_EQ(client.active(), &other) << row.name;
  }
}

struct ChildSpec {
  const wchar_t* title;
  int kind;
  int refusal;
  const wchar_t* closes;  // another child its close question closes, or null
};

// Here destroyed is the order in which children go, while left lists the survivors in the client's
// own order.
struct CloseKindCase {
  const char* name;
  std::vector<ChildSpec> children;
  int result;
  std::vector<std::wstring> destroyed;
  std::vector<std::wstring> left;
};

// Children are closed from the newest back. In the third row c is asked first and its question
// closes a, so the order is a, c, b, and a is not asked again. In the second row b answers 5,
// which ends the run before a is asked.
const CloseKindCase kCloseKindCases[] = {
    {"every child of the kind goes, the newest first",
     {{L"a", 7, 0, nullptr}, {L"note", 1, 0, nullptr}, {L"b", 7, 0, nullptr}, {L"c", 7, 0, nullptr}},
     0,
     {L"c", L"b", L"a"},
     {L"note"}},
    {"a refusing middle child stops the rest",
     {{L"a", 7, 0, nullptr}, {L"b", 7, 5, nullptr}, {L"c", 7, 0, nullptr}},
     5,
     {L"c"},
     {L"a", L"b"}},
    {"a child closed by another's close is passed over",
     {{L"a", 7, 0, nullptr}, {L"b", 7, 0, nullptr}, {L"c", 7, 0, L"a"}},
     0,
     {L"a", L"c", L"b"},
     {}},
    {"no child of the kind", {{L"note", 1, 0, nullptr}}, 0, {}, {L"note"}},
};

TEST(MdiClient, DestroyChildrenClosesEveryChildOfAKindUntilOneRefuses) {
  for (const CloseKindCase& row : kCloseKindCases) {
    ChildFamily family;
    for (const ChildSpec& spec : row.children) {
      // The spec is copied into the function, as the child can be asked after this loop has moved
      // on. The family is captured by reference and outlives its children's questions.
      family.add(spec.title, spec.kind, [&family, spec](TestChild& child) {
        if (spec.closes == nullptr) return spec.refusal;
        // Returns as soon as the named child has been destroyed, because that changes the list
        // this loop is walking.
        for (const auto& other : child.client().children())
          if (other->caption() == spec.closes) return family.app.client.destroy(*other);
        // Reached only when the named child is not in the client; being non-zero, it counts as a
        // refusal.
        return -1;
      });
    }

    EXPECT_EQ(family.app.client.destroyChildren(7), row.result) << row.name;

    EXPECT_EQ(family.destroyed, row.destroyed) << row.name;
    EXPECT_EQ(family.titles(), row.left) << row.name;
  }
}

// Children in a client whose frame is `area` big, each shown as `states` says
// (kSwHide for one never shown).
struct ArrangedFamily {
  FrameWithClient app;
  std::vector<MDIChildFrame*> children;

  ArrangedFamily(E::Rect area, const std::vector<int>& states) {
    // Gives the client its area before any child exists, so a row's frame size is what the
    // arranging works with.
    app.frame.move(area);
    for (std::size_t i = 0; i < states.size(); ++i) {
      MDIChildFrame& child = app.client.create<MDIChildFrame>(L"child " + std::to_wstring(i), 7);
      // The same rectangle as kUntouched below. A child still there after arranging was passed
      // over, so the two must be changed together.
      child.move(E::Rect{5, 5, 50, 50});
      // A child listed as hidden gets no show call at all, which leaves it in the state of a
      // window never shown.
      if (states[i] != E::kSwHide) child.show(states[i]);
      children.push_back(&child);
    }
  }
  std::vector<E::Rect> rects() const {
    std::vector<E::Rect> result;
    for (const MDIChildFrame* child : children) result.push_back(child->placement().normal);
    return result;
  }
};

constexpr int kNormal = E::kSwShowNormal;
constexpr int kMinimised = E::kSwShowMinimized;
constexpr int kMaximised = E::kSwShowMaximized;
constexpr int kNeverShown = E::kSwHide;
const E::Rect kUntouched{5, 5, 50, 50};

struct ArrangeCase {
  const char* name;
  E::Rect frame;
  std::vector<int> states;
  // A plain function pointer is enough, because the lambdas in the table capture nothing.
  void (*arrange)(MDIClient&);
  std::vector<E::Rect> expected;
};

// Places are relative to the client: a frame at 10, 10 still tiles from 0, 0. Tiling 101 pixels
// among three gives 33 each with 2 left over, so the first two bands get 34. Only open children
// share the space: two of four take 100 each of 200. A cascade of three makes two steps of 24, so
// each child is 400 - 48 = 352 wide and 300 - 48 = 252 high.
const ArrangeCase kArrangeCases[] = {
    {.name = "TileHorizontallyStacksBandsThatCoverTheHeight",
     .frame = {10, 10, 300, 101},
     .states = {kNormal, kNormal, kNormal},
     .arrange = [](MDIClient& client) { client.tile(true); },
     .expected = {{0, 0, 300, 34}, {0, 34, 300, 34}, {0, 68, 300, 33}}},
    {.name = "TileVerticallyPutsBandsSideBySide",
     .frame = {0, 0, 200, 80},
     .states = {kNormal, kNormal},
     .arrange = [](MDIClient& client) { client.tile(false); },
     .expected = {{0, 0, 100, 80}, {100, 0, 100, 80}}},
    {.name = "TileLeavesMinimisedAndHiddenChildrenAndRestoresAMaximisedOne",
     .frame = {0, 0, 200, 80},
     .states = {kMinimised, kMaximised, kNeverShown, kNormal},
     .arrange = [](MDIClient& client) { client.tile(false); },
     .expected = {kUntouched, {0, 0, 100, 80}, kUntouched, {100, 0, 100, 80}}},
    {.name = "CascadeStepsDownAndRightWithOneSize",
     .frame = {0, 0, 400, 300},
     .states = {kNormal, kNormal, kNormal},
     .arrange = [](MDIClient& client) { client.cascade(); },
     .expected = {{0, 0, 352, 252}, {24, 24, 352, 252}, {48, 48, 352, 252}}},
    // 100 by 100 leaves room for two steps before a child would get less
    // than half the area: the fourth child starts again at the corner.
    {.name = "CascadeStartsAgainBeforeAChildGetsLessThanHalf",
     .frame = {0, 0, 100, 100},
     .states = {kNormal, kNormal, kNormal, kNormal},
     .arrange = [](MDIClient& client) { client.cascade(); },
     .expected = {{0, 0, 52, 52}, {24, 24, 52, 52}, {48, 48, 52, 52}, {0, 0, 52, 52}}},
    {.name = "NothingMovesInAClientWithoutArea",
     .frame = {0, 0, 0, 0},
     .states = {kNormal, kNormal},
     .arrange = [](MDIClient& client) { client.tile(true); },
     .expected = {kUntouched, kUntouched}},
};

TEST(MdiClient, ArrangingPlacesTheOpenChildrenWithinTheArea) {
  for (const ArrangeCase& row : kArrangeCases) {
    SCOPED_TRACE(row.name);
    ArrangedFamily family(row.frame, row.states);

    row.arrange(family.app.client);

    EXPECT_EQ(family.rects(), row.expected);
    // Holds for each row, since tiling or cascading a maximised child has to bring it back to
    // normal for its new rectangle to show.
    for (const MDIChildFrame* child : family.children) EXPECT_NE(child->placement().show_state, kMaximised);
  }
}

TEST(MdiClient, ArrangingIconsFillsRowsFromTheBottomAndLeavesOpenChildren) {
  ArrangedFamily family({0, 0, 400, 300}, {kMinimised, kNormal, kMinimised, kMinimised, kNeverShown});

  family.app.client.arrangeIcons();

  // Two icons fit in a row of 400.
  EXPECT_EQ(family.children[0]->iconRect(), (E::Rect{0, 272, 160, 28}));
  // The second column starts one icon width, 160, to the right. The bottom row sits at 300 - 28 =
  // 272, and the third icon goes a row higher at 272 - 28 = 244.
  EXPECT_EQ(family.children[2]->iconRect(), (E::Rect{160, 272, 160, 28}));
  EXPECT_EQ(family.children[3]->iconRect(), (E::Rect{0, 244, 160, 28}));
  // Open and hidden children get an empty icon rectangle, and the hidden one takes up no place in
  // the rows.
  EXPECT_EQ(family.children[1]->iconRect(), E::Rect{});
  EXPECT_EQ(family.children[4]->iconRect(), E::Rect{});
  // Arranging icons leaves each child's normal rectangle alone, so a minimised one restores to
  // where it was.
  EXPECT_EQ(family.rects(), std::vector<E::Rect>(5, kUntouched));
}

struct RecentCase {
  const char* name;
  std::vector<std::wstring> added;
  std::vector<std::wstring> expected;
};

// The list holds five names, newest first. Adding 1 to 6 drops 1. A name that differs only in case
// replaces the older entry and brings its own spelling, and that holds for letters beyond ASCII
// too.
const RecentCase kRecentCases[] = {
    {"newest first", {L"a", L"b", L"c"}, {L"c", L"b", L"a"}},
    {"a repeat moves to the front with its new spelling", {L"C:\\Jobs\\A.zqj", L"b", L"c:\\jobs\\a.ZQJ"},
     {L"c:\\jobs\\a.ZQJ", L"b"}},
    {"the oldest falls off past five", {L"1", L"2", L"3", L"4", L"5", L"6"}, {L"6", L"5", L"4", L"3", L"2"}},
    {"an empty name is not a file", {L"a", L""}, {L"a"}},
    {"accented letters compare without case too", {L"\u00C9t\u00E9", L"\u00E9T\u00C9"}, {L"\u00E9T\u00C9"}},
};

TEST(RecentFiles, FollowTheListRules) {
  for (const RecentCase& row : kRecentCases) {
    MDIAppFrame frame(L"Costra");
    for (const std::wstring& path : row.added) frame.addRecentFile(path);
    EXPECT_EQ(frame.recentFiles(), row.expected) << row.name;
  }
}

TEST(RecentFiles, RemovalIgnoresCase) {
  MDIAppFrame frame(L"Costra");
  frame.addRecentFile(L"A.zqj");
  frame.addRecentFile(L"B.zqj");
  frame.removeRecentFile(L"a.ZQJ");
  EXPECT_EQ(frame.recentFiles(), std::vector<std::wstring>{L"B.zqj"});
}

class ShellFrame : public MDIAppFrame {
 public:
  ShellFrame() : MDIAppFrame(L"Costra") {}
  // A non-zero answer stops close(), so the flag lets one frame play both the refusing and the
  // agreeing case.
  int kill(Event&) override { return refuse_close ? 1 : 0; }
  // Collects the ids that reach the frame because no handler is bound to them.
  int command(Event& event) override {
    unbound.push_back(event.id);
    return 0;
  }
  bool refuse_close = false;
  std::vector<int> unbound;
};

TEST(AppFrame, ChoicesRunTheBoundCommandElseTheFramesCommand) {
  ShellFrame frame;
  frame.setCommand(805, [](Event&) { return 3; });
  // The binding answers first, and its 3 comes back. Command 806 has none, so it goes to
  // command(), and only that id ends up in unbound.
  EXPECT_EQ(frame.choose(805), 3);
  EXPECT_EQ(frame.choose(806), 0);
  EXPECT_EQ(frame.unbound, std::vector<int>{806});
}

TEST(AppFrame, CloseAsksKillFirst) {
  ShellFrame frame;
  frame.show(E::kSwShowNormal);
  frame.refuse_close = true;
  // A refused close must leave the frame open and visible, so the work can go on; only the
  // accepted one below hides it.
  EXPECT_FALSE(frame.close());
  EXPECT_FALSE(frame.closed());
  EXPECT_TRUE(frame.visible());

  frame.refuse_close = false;
  EXPECT_TRUE(frame.close());
  EXPECT_TRUE(frame.closed());
  EXPECT_FALSE(frame.visible());
}

TEST(AppFrame, EnableAllReachesNestedMenuItemsAndEveryButton) {
  MDIAppFrame frame(L"Costra");
  frame.setMDIMenu(E::Menu(SampleMenu()));
  // The frame takes ownership of the bar, and the reference stays good while the frame lives.
  E::ToolBar& bar = frame.addToolBar(std::make_unique<E::ToolBar>(1, L"Main"));
  bar.addButton(Button(805, L"Save"));
  bar.addButton(Button(900, L"More", {Button(901, L"Inner")}));
  EXPECT_EQ(frame.toolBar(1), &bar);
  EXPECT_EQ(frame.toolBar(2), nullptr);

  frame.enableAll(false);
  // Item 901 sits two popups deep, and the next line looks at a top-level popup itself, so both
  // ends of the menu tree are covered. The inner button of "More" does the same for the toolbar.
  EXPECT_FALSE(frame.menu().find(901)->enabled);
  EXPECT_FALSE(frame.menu().items()[1].enabled);
  EXPECT_FALSE(bar.buttons()[0].enabled);
  EXPECT_FALSE(bar.buttons()[1].popup_buttons[0].enabled);

  frame.enableAll(true);
  EXPECT_TRUE(frame.menu().find(901)->enabled);
  EXPECT_TRUE(bar.buttons()[1].popup_buttons[0].enabled);
}

// A back end that hands every change the model reports to `onChange`.
class WatchingBackend final : public E::UiBackend {
 public:
  const char* name() const override { return "watching"; }
  void changed(Window& window, E::WindowChange what) override {
    // The hook is checked first because calling an empty std::function throws, and the model
    // reports changes before a test has set one.
    if (onChange) onChange(window, what);
  }
  // The remaining calls give fixed answers or do nothing, so no test waits for a user or an event
  // loop.
  int messageBox(Window*, const std::wstring&, const std::wstring&, unsigned) override { return E::kIdCancel; }
  E::DialogAnswer runDialog(Window*, const E::DialogRequest&) override { return {}; }
  void post(Window&, Event) override {}
  void postTask(std::function<void()>) override {}
  int run(MDIAppFrame&) override { return 0; }
  void quit(int) override {}
  bool initialiseOpenGl() override { return false; }
  void setWaitCursor(bool) override {}

  std::function<void(Window&, E::WindowChange)> onChange;
};

// The model with an application whose back end the test watches.
class WatchedModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("costra.dic", "1\tCostra\n");
    auto backend = std::make_unique<WatchingBackend>();
    // Taken before the back end is moved into the options. The application owns it from then on,
    // so this pointer must not be used after closeApp.
    backend_ = backend.get();
    E::AppOptions options;
    options.program_folder = dir_.path();
    options.backend = std::move(backend);
    std::string error;
    ASSERT_TRUE(E::initialiseAppUI(std::move(options), error)) << error;
  }
  void TearDown() override { E::closeApp(); }

  testkit::TempDir dir_;
  WatchingBackend* backend_ = nullptr;
};

TEST_F(WatchedModel, PopUpWindowsFollowTheirOwnersActivationAndStayInsideItsRectangle) {
  E::Application& app = *E::appVar();
  Window owner(nullptr, L"owner");
  owner.move({100, 50, 800, 600});
  app.createNumPad(2000, 10, "numpad.npl", "pads", true, 0);
  app.showNumPad();

  // The back end hears of each change, so the pad on the screen follows.
  int told = 0;
  backend_->onChange = [&](Window& window, E::WindowChange what) {
    // Adds 1 only for a kShown report from the pad itself, so changes of the owner are not
    // counted.
    told += &window == app.numPad() && what == E::WindowChange::kShown;
  };
  // Tells the pad that its owner is no longer active. It is switched off but stays visible, which
  // makes the first of three reports: switching it on again is the second, and repositioning the
  // third.
  app.enableUI(owner.handle(), false);
  EXPECT_FALSE(app.numPad()->enabled);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(app.numPad()->visible()) << "an inactive owner keeps the pad the user asked for";
  EXPECT_EQ(app.popupOwner(), owner.handle());
  app.enableUI(owner.handle(), true);
  EXPECT_TRUE(app.numPad()->enabled);

  app.repositionPopupUI(owner);
  // The owner covers columns 100 to 100 + 800 - 1 = 899, so the pad's x of 2000 is pulled back to
  // 899. Its y of 10 lies above the owner and is brought down to 50.
  EXPECT_EQ(app.numPad()->x, 899);
  EXPECT_EQ(app.numPad()->y, 50);
  EXPECT_EQ(told, 3);
  backend_->onChange = nullptr;

  // A pad that does not pop up at the owner stays where the user put it, and
  // one made while the owner is inactive starts out of sight.
  app.enableUI(owner.handle(), false);
  app.createNumPad(-40, 5000, "numpad.npl", "pads", false, 0);
  EXPECT_FALSE(app.numPad()->enabled);
  app.repositionPopupUI(owner);
  EXPECT_EQ(app.numPad()->x, -40);
  EXPECT_EQ(app.numPad()->y, 5000);
}

TEST_F(WatchedModel, TheIntroScreenRunsStartUpWhileShownAndShowsEveryLineAsItIsSet) {
  std::vector<std::wstring> seen;
  backend_->onChange = [&seen](Window& window, E::WindowChange what) {
    const auto* intro = dynamic_cast<const E::IntroScreen*>(&window);
    if (intro == nullptr) return;
    if (what == E::WindowChange::kShown) seen.push_back(intro->visible() ? L"shown" : L"hidden");
    // Records both lines on each change, so the list shows which text was on the screen at every
    // step.
    if (what == E::WindowChange::kContent) seen.push_back(intro->info() + L" | " + intro->message());
  };
  const auto startup = [&seen] {
    seen.push_back(L"start-up");
    return 17;
  };

  // The constructor itself shows the screen and then runs start-up, so "shown" and "start-up" are
  // recorded before the first text is set.
  E::IntroScreen intro(nullptr, "intro.bmp", 0, startup, L"Costra", 0);
  intro.setInfo(L"Version 2");
  intro.setMessage(L"Loading");
  intro.setMessage(L"Ready");
  intro.finished();

  // Setting the info first gives "Version 2 | " with an empty message. Each later message is
  // reported at once and not merged with the next, and finished() hides the screen.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"shown", L"start-up", L"Version 2 | ", L"Version 2 | Loading",
                                             L"Version 2 | Ready", L"hidden"}));
  EXPECT_EQ(intro.startupResult(), 17);
  EXPECT_EQ(intro.messages(), (std::vector<std::wstring>{L"Loading", L"Ready"}));
}

TEST_F(WatchedModel, AClosingChildIsNeitherActiveNorListedWhenItTellsTheBackEndItIsGoing) {
  std::vector<std::string> seen;
  FrameWithClient app;
  app.client.create<MDIChildFrame>(L"first", 1);
  MDIChildFrame& closing = app.client.create<MDIChildFrame>(L"closing", 1);
  // Only the address is kept, for comparing. The child is on its way out when the hook runs, and
  // its reference is dead once destroy returns.
  const Window* going = &closing;
  backend_->onChange = [&](Window& window, E::WindowChange what) {
    if (&window != going || what != E::WindowChange::kDestroyed) return;
    // The client must have let go of the child before it reports kDestroyed, or a back end
    // redrawing at that moment could pick it up again.
    seen.push_back(app.client.active() == going ? "active" : "not active");
    seen.push_back(app.client.contains(going) ? "listed" : "not listed");
  };

  EXPECT_EQ(app.client.destroy(closing), 0);

  EXPECT_EQ(seen, (std::vector<std::string>{"not active", "not listed"}));
  EXPECT_EQ(app.client.active(), app.client.children().front().get());
}

struct TakeoffWindow {
  FrameWithClient app;
  E::MerrowJob job;
  std::vector<std::shared_ptr<E::JobUpdateInfo>> events;
  E::QuickTakeoff* takeoff = nullptr;

  TakeoffWindow() {
    job.createNew({L"House", L"Extension"});
    // Added directly to the job before the window exists, so it becomes the first row and sends no
    // event.
    job.addItem({0, L"B1", L"Brickwork", 12});
    // Collects the update records the window sends to the client. It captures this, so a
    // TakeoffWindow has to stay where it was built.
    app.client.setHandler(E::kJobEvent, [this](Event& event) {
      auto update = std::dynamic_pointer_cast<E::JobUpdateInfo>(E::jobEventRecord(event));
      EXPECT_NE(update, nullptr) << "the window's own edits send update records";
      events.push_back(std::move(update));
      return 0;
    });
    takeoff = &app.client.create<E::QuickTakeoff>(L"Take-off", job, nullptr, 0u);
  }
};

TEST(QuickTakeoff, AddingAnItemSendsTheJobEventWithThatItemBeforeReturning) {
  TakeoffWindow window;
  EXPECT_EQ(window.takeoff->kind(), E::kTakeoffWindowKind);
  ASSERT_EQ(window.takeoff->rows().size(), 1u);

  window.takeoff->userAddsItem({0, L"C2", L"Concrete", 3.5});

  // The event arrives during the call, with no message loop to run, so the record can be checked
  // at once.
  ASSERT_EQ(window.events.size(), 1u);
  ASSERT_EQ(window.events[0]->items.size(), 1u);
  const E::ItemStruct* added = window.events[0]->items[0];
  // The record points to the job's own item and not to the value passed in, which is what lets the
  // receiver look it up in the job.
  EXPECT_TRUE(window.job.contains(added));
  EXPECT_EQ(added->code, L"C2");
  EXPECT_FALSE(window.events[0]->all_items);
  EXPECT_EQ(window.takeoff->rows().size(), 2u);
}

TEST(QuickTakeoff, DeletingAnItemDropsItsRowAndSelectionAndSendsAWholeListEvent) {
  TakeoffWindow window;
  const E::ItemStruct* first = window.job.items()[0].get();
  window.takeoff->select({first});

  window.takeoff->userDeletesItem(first);

  EXPECT_TRUE(window.job.items().empty());
  EXPECT_TRUE(window.takeoff->rows().empty());
  EXPECT_TRUE(window.takeoff->selectedItems().empty());
  ASSERT_EQ(window.events.size(), 1u);
  // A deletion cannot point to the item that has gone, so the record asks for the whole list to be
  // read again.
  EXPECT_TRUE(window.events[0]->all_items);

  // The pointer may refer to a freed item by now, so the window has to compare it with the items
  // the job holds and must not read through it.
  window.takeoff->userDeletesItem(first);
  EXPECT_EQ(window.events.size(), 1u) << "an item the job no longer holds changes nothing";
}

TEST(QuickTakeoff, RowsAndSelectionNeverHandOutAnItemTheJobDroppedBehindTheWindowsBack) {
  TakeoffWindow window;
  window.takeoff->userAddsItem({0, L"C2", L"Concrete", 3.5});
  ASSERT_EQ(window.job.items().size(), 2u);
  const E::ItemStruct* first = window.job.items()[0].get();
  const E::ItemStruct* second = window.job.items()[1].get();
  window.takeoff->select({first, second});

  // Goes to the job directly, so the window is not told. Rows and selection have to drop the item
  // when they are next asked for.
  ASSERT_TRUE(window.job.deleteItem(first));

  EXPECT_EQ(window.takeoff->rows(), std::vector<const E::ItemStruct*>{second});
  EXPECT_EQ(window.takeoff->selectedItems(), std::vector<const E::ItemStruct*>{second});

  // An item added behind the window's back, possibly where the deleted one
  // lived, is not a row until the window re-reads the job.
  window.job.addItem({0, L"D3", L"Drainage", 1});
  EXPECT_EQ(window.takeoff->rows(), std::vector<const E::ItemStruct*>{second});
  // Makes the window read the job again, and Drainage joins the row that was left.
  window.takeoff->updateJob(false, nullptr, false);
  EXPECT_EQ(window.takeoff->rows().size(), 2u);
}

// Derives the other numbers from the item so they can be told apart in the results: item 10 gets
// image2 110, text 510 and command 810.
E::UtilityBarItem BarItem(int item, bool shown) {
  E::UtilityBarItem entry;
  entry.item = item;
  entry.image2 = item + 100;
  entry.text = item + 500;
  entry.command = item + 800;
  entry.shown = shown;
  return entry;
}

std::vector<E::UtilityBarItem> SampleBar() {
  // The default entry has item 0 and ends the list, so item 13 after it is not taken in.
  return {BarItem(10, true), BarItem(11, false), BarItem(12, true), E::UtilityBarItem{}, BarItem(13, true)};
}

TEST(UtilityBar, ChoicesSurviveSaveAndLoadAndUnknownLinesArePassedOver) {
  testkit::TempDir dir;
  const auto file = dir.path() / "kqttools.map";
  E::UtilityBarOptions options;
  options.use(SampleBar());
  EXPECT_FALSE(options.contains(13)) << "the list ends before a zero item";
  options.setShown(10, false);
  options.setShown(11, true);
  ASSERT_TRUE(options.save(file));
  EXPECT_EQ(testkit::ModeBits(file), 0600u);

  // Starts again from the defaults, so the two changed values below can only have come from the
  // file.
  E::UtilityBarOptions reread;
  reread.use(SampleBar());
  reread.load(file);
  EXPECT_FALSE(reread.items()[0].shown);
  EXPECT_TRUE(reread.items()[1].shown);
  EXPECT_TRUE(reread.items()[2].shown);

  const auto edited = dir.WriteFile("edited.map", "12=0\n11=maybe\nnonsense\n99=1\n10=1\r\n");
  E::UtilityBarOptions by_hand;
  by_hand.use(SampleBar());
  by_hand.load(edited);
  EXPECT_TRUE(by_hand.items()[0].shown);
  EXPECT_FALSE(by_hand.items()[1].shown) << "an unreadable value keeps the default";
  EXPECT_FALSE(by_hand.items()[2].shown);
}

TEST(UtilityBar, FillsTheToolbarWithShownItemsAndPopups) {
  E::UtilityBarOptions options;
  options.use(SampleBar());
  ASSERT_TRUE(options.addPopup(12, {BarItem(20, true)}));
  // Item 10 takes its popup from the process toolbar when the bar is filled, whereas item 12
  // brings a list of its own.
  ASSERT_TRUE(options.setProcessPopup(10));
  EXPECT_FALSE(options.addPopup(99, {}));
  E::ToolBar process(2, L"Process");
  process.addButton(Button(830, L"Export"));
  E::ToolBar bar(1, L"Utility");
  bar.addButton(Button(1, L"stale"));

  options.fillToolbar(bar, &process);

  // The stale button is gone, and of the items 10, 11 and 12 the hidden 11 is left out. That puts
  // commands 810 and 812 at positions 0 and 1.
  ASSERT_EQ(bar.buttons().size(), 2u);
  EXPECT_EQ(bar.buttons()[0].command, 810);
  EXPECT_TRUE(bar.buttons()[0].popup);
  ASSERT_EQ(bar.buttons()[0].popup_buttons.size(), 1u);
  EXPECT_EQ(bar.buttons()[0].popup_buttons[0].command, 830);
  EXPECT_EQ(bar.buttons()[1].command, 812);
  // The button's image is 12, the number of the item, and not image2, which BarItem set to 112.
  EXPECT_EQ(bar.buttons()[1].image, 12);
  ASSERT_EQ(bar.buttons()[1].popup_buttons.size(), 1u);
  EXPECT_EQ(bar.buttons()[1].popup_buttons[0].command, 820);
}

TEST(DockLayouts, OnlyAddedLayoutsShowAndPreservedStateComesBack) {
  namespace D = E::DockManager;
  // Layout 3 has not been added, so showing it has no effect. The layouts are reached through free
  // functions and not through an object, so their state outlasts this test.
  D::showLayout(3);
  EXPECT_FALSE(D::isLayoutOn(3));
  D::addLayout(1);
  D::addLayout(2);
  EXPECT_TRUE(D::isLayoutOn(1));
  D::hideLayout(2);
  // Keeps the picture of layout 1 on and layout 2 off. The calls that follow turn both round, and
  // setCurrentLayout also switches layout 2 on, so the restore has something to undo in each.
  D::preserveLayout();
  D::hideLayout(1);
  D::setCurrentLayout(2);
  EXPECT_EQ(D::currentLayout(), 2);
  EXPECT_TRUE(D::isLayoutOn(2));
  D::restoreLayout();
  EXPECT_TRUE(D::isLayoutOn(1));
  EXPECT_FALSE(D::isLayoutOn(2));
}

}  // namespace
