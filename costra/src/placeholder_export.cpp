// Stands in for the printing module until it is merged; removed then.
#include "costra/printing.h"

namespace costra {

int BatchPrint(KqtDuctFrame&, int, bool, bool, const std::vector<int>*) { return 0; }

}  // namespace costra
