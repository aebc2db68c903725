#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "estimating/job.h"
#include "estimating/mdi.h"
#include "estimating/menu.h"
#include "estimating/takeoff.h"
#include "estimating/utility_bar.h"
#include "estimating/welcome_form.h"
#include "estimating/window.h"
#include "testkit/temp_dir.h"

namespace {

namespace E = Norvane::Estimating;
using E::Event;
using E::MDIAppFrame;
using E::MDIChildFrame;
using E::MDIClient;
using E::Window;

struct ShowCase {
  const char* name;
  std::vector<int> commands;
  int show_state;
  bool visible;
};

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

  window.move(first);
  EXPECT_EQ(window.placement().normal, first);
  EXPECT_EQ(window.placement().show_state, E::kSwShowMaximized);

  window.move(second, true);
  EXPECT_EQ(window.placement().normal, second);
  EXPECT_EQ(window.placement().show_state, E::kSwShowNormal);
}

TEST(WindowPlacement, ReportedPlacementKeepsStateForAStateThatIsNotAShownOne) {
  Window window(nullptr, L"w");
  window.show(E::kSwShowNormal);
  window.reportPlacement(E::kSwShowMaximized, {1, 2, 3, 4});
  EXPECT_EQ(window.placement().show_state, E::kSwShowMaximized);
  window.reportPlacement(E::kSwHide, {5, 6, 7, 8});
  EXPECT_EQ(window.placement().show_state, E::kSwShowMaximized);
  EXPECT_EQ(window.placement().normal, (E::Rect{5, 6, 7, 8}));
}

TEST(WindowHandles, AreNeverZeroNeverReusedAndForgottenWithTheirWindow) {
  std::uintptr_t gone = 0;
  {
    Window first(nullptr, L"first");
    gone = first.handle();
    EXPECT_NE(gone, 0u);
    EXPECT_EQ(Window::fromHandle(gone), &first);
  }
  EXPECT_EQ(Window::fromHandle(gone), nullptr);
  Window second(nullptr, L"second");
  EXPECT_NE(second.handle(), gone);
  EXPECT_EQ(Window::fromHandle(second.handle()), &second);
}

TEST(WindowCommands, RunBoundHandlersAndAnswerMinusOneOtherwise) {
  Window window(nullptr, L"w");
  std::vector<int> ran;
  window.setCommand(805, [&ran](Event& event) {
    ran.push_back(event.id);
    return 11;
  });
  window.setHandler(32779, [](Event& event) { return event.code + 1; });

  EXPECT_EQ(window.runCommand(805), 11);
  EXPECT_EQ(window.runCommand(806), -1);
  EXPECT_EQ(ran, std::vector<int>{805});
  Event event;
  event.id = 32779;
  event.code = 41;
  EXPECT_EQ(window.send(event), 42);
  event.id = 32780;
  EXPECT_EQ(window.send(event), -1);
  EXPECT_EQ(window.kill(event), 0);
  EXPECT_EQ(window.command(event), -1);
}

TEST(WindowCommands, AHandlerMayUnbindItselfWhileItRuns) {
  Window window(nullptr, L"w");
  const std::wstring kept = L"captured state that must outlive the binding";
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
  EXPECT_EQ(window.commandForKey('S', E::kModControl | E::kModShift), 0);
  EXPECT_EQ(window.commandForKey('S', 0), 0);
}

TEST(WindowEvents, PostWithoutAnApplicationIsDroppedNotDelivered) {
  Window window(nullptr, L"w");
  int delivered = 0;
  window.setHandler(1, [&delivered](Event&) { return ++delivered; });
  Event event;
  event.id = 1;
  window.post(event);
  EXPECT_EQ(delivered, 0);
}

E::MenuItem Item(int id, std::wstring text) {
  E::MenuItem item;
  item.id = id;
  item.text = std::move(text);
  return item;
}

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
  button.popup = !popup_buttons.empty();
  button.popup_buttons = std::move(popup_buttons);
  return button;
}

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
  EXPECT_EQ(menu.find(0), nullptr);
  EXPECT_EQ(menu.find(999), nullptr);

  EXPECT_TRUE(menu.removeItem(801));
  EXPECT_EQ(menu.find(801), nullptr);
  EXPECT_FALSE(menu.removeItem(801));
  EXPECT_FALSE(menu.removeItem(0));
  EXPECT_EQ(menu.items()[0].items.size(), 3u);

  ASSERT_NE(menu.locateDropDown(90), nullptr);
  EXPECT_TRUE(menu.replaceDropDown(90, {Item(902, L"b.zqj"), Item(903, L"c.zqj")}));
  EXPECT_EQ(menu.find(901), nullptr);
  EXPECT_NE(menu.find(903), nullptr);
  EXPECT_FALSE(menu.replaceDropDown(91, {}));

  menu.setIcons({{805, 4}, {902, 2}});
  EXPECT_EQ(menu.find(805)->icon, 4);
  EXPECT_EQ(menu.find(902)->icon, 2);
  EXPECT_EQ(menu.find(802)->icon, -1);
}

class RefusingChild : public MDIChildFrame {
 public:
  RefusingChild(MDIClient& client, std::wstring title, int refusal)
      : MDIChildFrame(client, std::move(title), 1), refusal_(refusal) {}
  int queryClose() override { return refusal_; }

 private:
  int refusal_;
};

struct FrameWithClient {
  MDIAppFrame frame{L"Costra"};
  MDIClient& client = frame.setClient(std::make_unique<MDIClient>(frame, 4000));
};

TEST(MdiClient, ARefusingChildStaysAndTheFrameIsNotTold) {
  FrameWithClient app;
  std::vector<std::wstring> closing;
  app.client.onChildClosing = [&closing](MDIChildFrame& child) { closing.push_back(child.caption()); };
  MDIChildFrame& first = app.client.create<MDIChildFrame>(L"first", 1);
  RefusingChild& refusing = app.client.create<RefusingChild>(L"refusing", 5);
  MDIChildFrame& third = app.client.create<MDIChildFrame>(L"third", 7);
  EXPECT_EQ(app.client.active(), &third);

  EXPECT_EQ(app.client.destroy(refusing), 5);
  EXPECT_TRUE(app.client.contains(&refusing));
  EXPECT_TRUE(closing.empty());
  EXPECT_EQ(app.client.active(), &third);

  const std::uintptr_t third_handle = third.handle();
  EXPECT_EQ(app.client.destroy(third), 0);
  EXPECT_EQ(closing, std::vector<std::wstring>{L"third"});
  EXPECT_EQ(Window::fromHandle(third_handle), nullptr);
  EXPECT_EQ(app.client.active(), &refusing) << "the last remaining child becomes active";

  first.setActive();
  MDIChildFrame& fourth = app.client.create<MDIChildFrame>(L"fourth", 1);
  fourth.setActive();
  first.setActive();
  EXPECT_EQ(app.client.destroy(fourth), 0);
  EXPECT_EQ(app.client.active(), &first) << "closing another child keeps the active one";
  EXPECT_EQ(app.client.children().size(), 2u);
}

TEST(MdiClient, AWindowThatIsNotItsChildIsRefused) {
  FrameWithClient app;
  FrameWithClient other;
  MDIChildFrame& stranger = other.client.create<MDIChildFrame>(L"stranger", 1);
  EXPECT_EQ(app.client.destroy(stranger), -1);
  EXPECT_TRUE(other.client.contains(&stranger));
}

struct RecentCase {
  const char* name;
  std::vector<std::wstring> added;
  std::vector<std::wstring> expected;
};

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
  int kill(Event&) override { return refuse_close ? 1 : 0; }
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
  EXPECT_EQ(frame.choose(805), 3);
  EXPECT_EQ(frame.choose(806), 0);
  EXPECT_EQ(frame.unbound, std::vector<int>{806});
}

TEST(AppFrame, CloseAsksKillFirst) {
  ShellFrame frame;
  frame.show(E::kSwShowNormal);
  frame.refuse_close = true;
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
  E::ToolBar& bar = frame.addToolBar(std::make_unique<E::ToolBar>(1, L"Main"));
  bar.addButton(Button(805, L"Save"));
  bar.addButton(Button(900, L"More", {Button(901, L"Inner")}));
  EXPECT_EQ(frame.toolBar(1), &bar);
  EXPECT_EQ(frame.toolBar(2), nullptr);

  frame.enableAll(false);
  EXPECT_FALSE(frame.menu().find(901)->enabled);
  EXPECT_FALSE(frame.menu().items()[1].enabled);
  EXPECT_FALSE(bar.buttons()[0].enabled);
  EXPECT_FALSE(bar.buttons()[1].popup_buttons[0].enabled);

  frame.enableAll(true);
  EXPECT_TRUE(frame.menu().find(901)->enabled);
  EXPECT_TRUE(bar.buttons()[1].popup_buttons[0].enabled);
}

TEST(IntroScreen, RunsTheStartUpCallbackWhenCreatedAndKeepsItsMessages) {
  E::IntroScreen intro(nullptr, "intro.bmp", 0, [] { return 17; }, L"Costra", 0);
  EXPECT_EQ(intro.startupResult(), 17);
  EXPECT_TRUE(intro.visible());
  intro.setMessage(L"Loading");
  intro.setMessage(L"Ready");
  EXPECT_EQ(intro.messages(), (std::vector<std::wstring>{L"Loading", L"Ready"}));
  EXPECT_EQ(intro.message(), L"Ready");
  intro.finished();
  EXPECT_TRUE(intro.isFinished());
  EXPECT_FALSE(intro.visible());
}

struct TakeoffWindow {
  FrameWithClient app;
  E::MerrowJob job;
  std::vector<std::shared_ptr<E::JobUpdateInfo>> events;
  E::QuickTakeoff* takeoff = nullptr;

  TakeoffWindow() {
    job.createNew({L"House", L"Extension"});
    job.addItem({0, L"B1", L"Brickwork", 12});
    app.client.setHandler(E::kJobEvent, [this](Event& event) {
      events.push_back(std::any_cast<std::shared_ptr<E::JobUpdateInfo>>(event.record));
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

  ASSERT_EQ(window.events.size(), 1u);
  ASSERT_EQ(window.events[0]->items.size(), 1u);
  const E::ItemStruct* added = window.events[0]->items[0];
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
  EXPECT_TRUE(window.events[0]->all_items);

  window.takeoff->userDeletesItem(first);
  EXPECT_EQ(window.events.size(), 1u) << "an item the job no longer holds changes nothing";
}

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
  ASSERT_TRUE(options.setProcessPopup(10));
  EXPECT_FALSE(options.addPopup(99, {}));
  E::ToolBar process(2, L"Process");
  process.addButton(Button(830, L"Export"));
  E::ToolBar bar(1, L"Utility");
  bar.addButton(Button(1, L"stale"));

  options.fillToolbar(bar, &process);

  ASSERT_EQ(bar.buttons().size(), 2u);
  EXPECT_EQ(bar.buttons()[0].command, 810);
  EXPECT_TRUE(bar.buttons()[0].popup);
  ASSERT_EQ(bar.buttons()[0].popup_buttons.size(), 1u);
  EXPECT_EQ(bar.buttons()[0].popup_buttons[0].command, 830);
  EXPECT_EQ(bar.buttons()[1].command, 812);
  EXPECT_EQ(bar.buttons()[1].image, 12);
  ASSERT_EQ(bar.buttons()[1].popup_buttons.size(), 1u);
  EXPECT_EQ(bar.buttons()[1].popup_buttons[0].command, 820);
}

TEST(DockLayouts, OnlyAddedLayoutsShowAndPreservedStateComesBack) {
  namespace D = E::DockManager;
  D::showLayout(3);
  EXPECT_FALSE(D::isLayoutOn(3));
  D::addLayout(1);
  D::addLayout(2);
  EXPECT_TRUE(D::isLayoutOn(1));
  D::hideLayout(2);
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
