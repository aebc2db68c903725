// The menu commands that open the core's dialogs (estimating/core_dialogs.h)
// and apply what they answer: the frame's own ones answer as the frame's
// command does, the bound ones as a command handler does. UI thread only.
#pragma once

#include "estimating/window.h"

namespace costra {

class KqtDuctFrame;

// The frame's own commands.
int editDatabaseOnUtilityBar(KqtDuctFrame& frame);
int changeOwnPassword(KqtDuctFrame& frame);
int editFrameLayout(KqtDuctFrame& frame);
int downloadContent(KqtDuctFrame& frame);
// Prints the active job window; nothing without one.
int quickPrint(KqtDuctFrame& frame);

// Bound handlers.
int editDatabaseCommand(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int setUpProcesses(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int compareSurvey(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int manageDatabase(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int editAddressBook(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int setUpProfiles(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int importProfiles(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int exportProfiles(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int editWorkshop(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int openScriptEditor(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int importData(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
int exportData(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
// The export wizard in the mode of the event's command.
int exportWizard(KqtDuctFrame& frame, Norvane::Estimating::Event& event);

}  // namespace costra
