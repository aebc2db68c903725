// Printing from the shell: which print tasks of the configuration's print
// settings run and over which items (BatchPrint), the print commands (808,
// 809), the printer set-up commands (810, 841, 811) and the report designer
// commands (842, 843, 866, 867). The printing itself is the core's
// (estimating/batch_print.h). UI thread only.
#pragma once

#include <vector>

#include "estimating/window.h"

namespace costra {

class KqtDuctFrame;

// The task source that prints with the frame's print settings as they are;
// any other builds a run of the tasks of kPrintedTaskTypes.
inline constexpr int kFrameTaskSource = 255;
// The print task types a built run takes (the set bits of 0x14204).
inline constexpr unsigned kPrintedTaskTypes = 0x14204;

// Prints the job with the print settings' tasks. A built run copies the
// tasks of kPrintedTaskTypes (only the marked ones with `marked_only`), each
// set active, not a preview, with headings; only a built run prints a
// selection (`positions`: the job's items by position; others are skipped),
// and it is never written. The tasks are first set up by the user when
// `setup` is set and `marked_only` is not; a cancelled set-up or a run
// without tasks prints and writes nothing. The frame's own settings are
// written back after they printed. Answers 0.
int BatchPrint(KqtDuctFrame& frame, int task_source, bool setup, bool marked_only, const std::vector<int>* positions);
// 808 prints as the settings are, 809 sets the tasks up first.
int PrintCommand(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
// 811 offers to delete printer kind 1's settings file; 841 sets up printer
// kind 3, any other command printer kind 1.
int SetupPrinter(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
// 842, 843, 866, 867: the designer of that report, then the print settings
// are written. Answers 1.
int DesignReports(KqtDuctFrame& frame, Norvane::Estimating::Event& event);

}  // namespace costra
