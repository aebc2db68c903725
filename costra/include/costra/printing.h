// Printing of the frame's job (owned by the printing module; only the call
// export processes make is declared here until it is merged).
#pragma once

#include <vector>

namespace costra {

class KqtDuctFrame;

int BatchPrint(KqtDuctFrame& frame, int task_source, bool setup, bool marked_only, const std::vector<int>* positions);

}  // namespace costra
