// Going round a kernel traverser once, for the tests of the kernel walks.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "nucl_traversers.h"

namespace brepwalk_test {

// The items a traverser reports going round once from where it stands:
// the current item, then what `next` answers until the walk is back at its
// start. Bounded, so a walk that never returns fails instead of hanging.
inline std::vector<KvModeler::ENTITY*> walkRound(brepwalk::NuclTraverser& walk) {
  std::vector<KvModeler::ENTITY*> items;
  if (walk.done()) return items;
  items.push_back(walk.current());
  for (int guard = 0; guard < 100000; ++guard) {
    KvModeler::ENTITY* item = walk.next();
    if (walk.atStart()) return items;
    items.push_back(item);
  }
  ADD_FAILURE() << "the walk never came back to its start";
  return items;
}

}  // namespace brepwalk_test
