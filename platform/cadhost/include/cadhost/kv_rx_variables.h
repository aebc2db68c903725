// System variables: named settings read and written as result buffers
// (5003 a 16-bit integer, 5005 a string, 5000 no value), with reactors told
// before and after a change. The image settings live for the session (the
// drawing keeps its own copies in its image objects); INSUNITS is the
// working database's drawing setting. Host thread only: neither the
// dictionary nor its variables guard against other threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_rx.h"
#include "cadhost/kv_types.h"

class KvRxVariable;

// What reactors are told: the value before and after the change.
class KvRxVariableChangedEventArgs {
 public:
  KvRxVariableChangedEventArgs(const KvResBuf& oldValue, const KvResBuf& newValue)
      : oldValue_(oldValue), newValue_(newValue) {}
  const KvResBuf& oldValue() const { return oldValue_; }
  const KvResBuf& newValue() const { return newValue_; }

 private:
  const KvResBuf& oldValue_;
  const KvResBuf& newValue_;
};

// Base of variable reactors; both notifications do nothing by default.
// `changing` comes before the value changes (getValue still answers the
// old one), `changed` after. The reactor stays the caller's; one that is
// deleted must be removed first.
class KvRxVariableReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvRxVariableReactor);
  ~KvRxVariableReactor() override;
  virtual void changing(const KvRxVariable* variable, const KvRxVariableChangedEventArgs& args);
  virtual void changed(const KvRxVariable* variable, const KvRxVariableChangedEventArgs& args);
};

class KvRxVariable {
 public:
  struct Definition;
  explicit KvRxVariable(const Definition& definition);
  KvRxVariable(const KvRxVariable&) = delete;
  KvRxVariable& operator=(const KvRxVariable&) = delete;

  const KvChar* name() const;
  // The current value (restype 5003 for every variable here). INSUNITS
  // answers eNoDatabase when no working database is installed.
  Kv::ErrorStatus getValue(KvResBuf& value) const;
  // Sets the value: eInvalidInput for a value that is not a 16-bit integer,
  // eOutOfRange outside the variable's range (the value is kept then), and
  // eNoDatabase for INSUNITS without a working database. Setting the value
  // it has already changes nothing and tells no one. `failReason`, when
  // given, receives a message on failure; undo is not recorded here.
  Kv::ErrorStatus setValue(const KvResBuf& value, KvString* failReason = nullptr, bool disableUndoRecording = false);
  // Kept once each; removing one that is not there answers eKeyNotFound.
  void addReactor(KvRxVariableReactor* reactor);
  Kv::ErrorStatus removeReactor(KvRxVariableReactor* reactor);

 private:
  const Definition& definition_;
  std::int16_t sessionValue_;
  std::vector<KvRxVariableReactor*> reactors_;
};

// The process's variables, made on first use.
class KvRxVariablesDictionary {
 public:
  static KvRxVariablesDictionary* get();
  // The variable of a name, in any letter case; null when there is none.
  KvRxVariable* getVariable(const KvChar* name) const;
  // The 16-bit value of a variable, or `defaultValue` when the variable is
  // missing or cannot be read.
  std::int16_t getInt16(const KvChar* name, std::int16_t defaultValue) const;

 private:
  KvRxVariablesDictionary();
  std::vector<std::unique_ptr<KvRxVariable>> variables_;
};
