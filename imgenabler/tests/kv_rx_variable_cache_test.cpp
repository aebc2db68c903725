// The value of a host variable as the module keeps it between the host's
// change notifications.
#include <gtest/gtest.h>

#include "cadhost/kv_rx_variables.h"
#include "image_fixture.h"
#include "kv_rx_variable_cache.h"

namespace {

using imgenabler_test::setSystemVariable;

void setLoadControl(std::int16_t value) { setSystemVariable(u"XLOADCTL", value); }

TEST(VariableCache, FollowsAKnownVariableUntilItGoesAndHasNoValueForAnUnknownOne) {
  {
    const KvRxVariableCache cache(u"xloadctl");
    EXPECT_EQ(cache.value().restype, kResShort);
    EXPECT_EQ(cache.value().integer, 2);
    setLoadControl(1);
    EXPECT_EQ(cache.value().integer, 1);
  }
  // The cache is gone: the variable must no longer tell it anything (the
  // address sanitizer sees a call that still reaches it).
  setLoadControl(0);
  setLoadControl(2);
  const KvRxVariableCache unknown(u"NO_SUCH_VARIABLE");
  EXPECT_EQ(unknown.value().restype, kResNone);
}

}  // namespace
