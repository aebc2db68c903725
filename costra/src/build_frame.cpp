// The main frame's second stage: menu, MDI client, toolbars, utility bar,
// bindings, placement, shown.
#include <filesystem>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/job_events.h"
#include "costra/menu_commands.h"
#include "costra/startup.h"
#include "costra/addins.h"
#include "estimating/addins.h"
#include "estimating/application.h"
#include "menu_resource.h"

namespace costra {
namespace {

// The utility bar: item (and image), second image, tooltip text, command, shown by default.
constexpr est::UtilityBarItem kUtilityBar[] = {
    {17, 16, 4407, 827, true, {}, false}, {8, 7, 1745, 805, true, {}, false},
    {23, 22, 1742, 804, true, {}, false}, {10, 9, 864, 807, true, {}, false},
    {7, 6, 2823, 813, true, {}, false},   {9, 8, 3455, 860, true, {}, false},
    {16, 15, 4136, 840, true, {}, false}, {19, 18, 1664, 838, false, {}, false},
    {11, 10, 3782, 812, true, {}, false}, {20, 19, 1740, 802, false, {}, false},
    {1, 0, 1741, 803, false, {}, false},  {21, 20, 5206, 829, false, {}, false},
    {25, 23, 8109, 839, false, {}, false}, {24, 19, 5376, 802, false, {}, false},
};
// Both numbers refer to items of kUtilityBar: 24 is the entry with command 802 that is hidden by
// default, 9 the one with command 860. They must change together with the table.
constexpr int kFilePopupItem = 24;
constexpr int kProcessPopupItem = 9;
// The file pop-up: item, second image, text, command.
constexpr est::UtilityBarItem kFilePopup[] = {
    {20, 19, 1740, 802, true, {}, false}, {1, 0, 1741, 803, true, {}, false},
    {8, 7, 1745, 805, true, {}, false},   {23, 22, 1742, 804, true, {}, false}};

struct KeyBinding {
  int key;
  int modifiers;
  int command;
};
// Windows virtual-key codes, in which function key n is 111 + n: F10 is 121.
constexpr int kKeyF1 = 112;
constexpr int kKeyF10 = 121;
constexpr int kKeyF12 = 123;
// A key only issues its command; the handler is bound separately. F10 issues 815, which
// bindCommands ties to BackupNow.
constexpr KeyBinding kKeys[] = {
    {'S', est::kModControl, 805}, {kKeyF10, 0, 815}, {kKeyF12, est::kModControl, 1802}, {kKeyF1, 0, 824}};

// Must run after the frame exists and before events arrive, as it binds the job and welcome events
// on the client and the selection query on the frame. The handlers hold the frame by reference, so
// they must not outlive it.
void installClient(KqtDuctFrame& frame) {
  est::Application& app = *est::appVar();
  auto& client = frame.setClient(std::make_unique<est::MDIClient>(frame, kMdiFirstChildId));
  client.onChildClosing = [&frame](est::MDIChildFrame& child) { frame.childFrameClosed(child); };
  client.setHandler(est::kJobEvent, [&frame](est::Event& event) { return OnJobEvent(frame, event); });
  client.setHandler(est::kWelcomeEvent, [&frame](est::Event& event) { return WelcomeAction(frame, event); });
  frame.setHandler(kSelectionQueryEvent, [&frame](est::Event& event) { return OnSelectionQuery(frame, event); });

  est::LogoInfo logo;
  const auto picture = app.matchImageExt(app.programFolder() / "Product.png");
  // Without a picture file the logo falls back to text made from the caption, so captionText has
  // to be set before this stage.
  if (app.fileExists(picture)) {
    logo.picture = true;
    logo.picture_file = picture.wstring();
  } else {
    logo.text = L"COSTRA " + frame.captionText;
  }
  client.addLogo(std::move(logo));
  client.show(est::kSwShow);
}

// Puts both toolbars and the utility bar in place. The frame owns the toolbars; mainToolBar and
// processToolBar only point at them.
void installToolBars(KqtDuctFrame& frame) {
  est::Application& app = *est::appVar();
  auto main_bar = std::make_unique<est::ToolBar>(kMainToolBarId, app.text(kToolBarCaptionText));
  main_bar->setCustomiseId(830);
  frame.mainToolBar = &frame.addToolBar(std::move(main_bar));
  frame.processToolBar = &frame.addToolBar(std::make_unique<est::ToolBar>(kMainToolBarId + 1, L""));

  frame.utilityBar.use({std::begin(kUtilityBar), std::end(kUtilityBar)});
  frame.utilityBar.addPopup(kFilePopupItem, {std::begin(kFilePopup), std::end(kFilePopup)});
  frame.utilityBar.setProcessPopup(kProcessPopupItem);
  est::DockManager::addLayout(kMainToolBarId);
  est::DockManager::showLayout(kMainToolBarId);
  // The stored arrangement is loaded after the built-in items and pop-ups are set, and before the
  // toolbars are rebuilt.
  frame.utilityBar.load(app.settingsFolder() / "kqttools.map");
  RebuildToolbars(frame);
  est::DockManager::setCurrentLayout(kMainToolBarId);
  // Restoring comes last, when both toolbars have been added and rebuilt.
  est::DockManager::restoreLayout();
}

void bindCommands(KqtDuctFrame& frame) {
  for (const KeyBinding& key : kKeys) frame.setKey(key.key, key.modifiers, key.command);
  frame.setCommand(816, [&frame](est::Event&) { return frame.close() ? 1 : 0; });
  // One handler serves the whole job command table and the recent files, so OnJobCommand has to
  // tell from the event which command was issued.
  const auto job_command = [&frame](est::Event& event) { return OnJobCommand(frame, event); };
  for (const JobCommandOf& known : kJobCommandIdentifiers) frame.setCommand(known.identifier, job_command);
  // The whole range of recent-file commands is bound once, however many files are listed at the
  // moment; the list can then change without new bindings.
  for (int n = 0; n < kRecentFileCommands; ++n) frame.setCommand(kRecentFirstCommand + n, job_command);
  frame.setCommand(807, [&frame](est::Event&) { return EditJobProperties(frame); });
  frame.setCommand(815, [&frame](est::Event&) { return BackupNow(frame); });
  frame.setCommand(813, [&frame](est::Event&) { return EstimateCosts(frame); });
  frame.setCommand(829, [&frame](est::Event&) { return ToggleNumPad(frame); });
  BindMenuCommands(frame);
  frame.setSetupMenu([&frame](est::Event& event) { return OnSetupMenu(frame, event); });
}

}  // namespace

// The steps build on each other: client and bars are installed before the commands are bound, and
// the frame is shown only at the end, already at its stored placement.
void BuildFrame(KqtDuctFrame& frame, bool batch_mode) {
  InstallMainMenu(frame);
  installClient(frame);
  installToolBars(frame);
  bindCommands(frame);
  const bool usable_size = RestorePlacement(frame);
  // The frame keeps ownership and Plugdock gets a bare pointer, so the interface has to live as
  // long as add-ins may use it.
  frame.addinInterface = std::make_unique<AddinThreadHelperKQTInterface>(&frame);
  est::Plugdock::setAppInterface(frame.addinInterface.get());
  // Batch mode decides first: the frame then appears without taking the focus, whether or not a
  // size was stored. Otherwise a missing size means maximised.
  frame.show(batch_mode ? est::kSwShowNoActivate : usable_size ? est::kSwShow : est::kSwShowMaximized);
}

}  // namespace costra
