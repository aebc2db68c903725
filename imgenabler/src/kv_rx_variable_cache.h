// The current value of one host system variable, kept by listening to the
// variable's changes rather than asking the host on every read.
#pragma once

#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_rx_variables.h"
#include "cadhost/kv_string.h"

// Host thread only, as the host's variables are: the value is written by
// the host's change notification and read by the module between calls.
// The cache must be destroyed while the host's variables still exist (at
// module unload), since it removes itself from the variable's reactors.
class KvRxVariableCache : public KvRxVariableReactor {
 public:
  // Reads the variable's value and follows its changes when the host knows
  // the variable; otherwise the value stays "no value" (5000).
  explicit KvRxVariableCache(const KvChar* variableName);
  ~KvRxVariableCache() override;
  KvRxVariableCache(const KvRxVariableCache&) = delete;
  KvRxVariableCache& operator=(const KvRxVariableCache&) = delete;

  void changed(const KvRxVariable* variable, const KvRxVariableChangedEventArgs& args) override;

  // The last value seen: 5003 a 16-bit integer, 5005 a string (the cache's
  // own copy), 5000 no value.
  const KvResBuf& value() const { return value_; }

 private:
  KvResBuf value_;
  KvString name_;
};
