// What every public class of the module declares for the host's run-time
// class system: its descriptor, looked up by name on first use and kept
// until the module unloads; `rxInit` registers the one class.
#pragma once

#include "cadhost/kv_rx.h"

#define KVBR_DECLARE_RX_MEMBERS(CLASS_NAME) \
  static KvRxClass* desc();                 \
  KvRxClass* isA() const override;          \
  static void rxInit()
