// The process-wide frame pointer's setter, for the frame's own stages.
#pragma once

namespace costra {
class KqtDuctFrame;
// Names the frame the core's callbacks reach; null removes it together with
// the callbacks.
void setMainFrame(KqtDuctFrame* frame);
}  // namespace costra
