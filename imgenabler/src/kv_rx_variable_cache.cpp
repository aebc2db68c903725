#include "kv_rx_variable_cache.h"

namespace {

KvRxVariable* findVariable(const KvString& name) {
  KvRxVariablesDictionary* variables = KvRxVariablesDictionary::get();
  return variables != nullptr ? variables->getVariable(name.text()) : nullptr;
}

}  // namespace

KvRxVariableCache::KvRxVariableCache(const KvChar* variableName) : name_(variableName != nullptr ? variableName : u"") {
  KvRxVariable* variable = findVariable(name_);
  if (variable == nullptr) return;
  variable->addReactor(this);
  KvResBuf current;
  if (variable->getValue(current) == Kv::eOk) value_ = current;
}

// Looked up again rather than kept: the cache must not hold a pointer into
// the host's dictionary across the host's own changes.
KvRxVariableCache::~KvRxVariableCache() {
  if (KvRxVariable* variable = findVariable(name_)) variable->removeReactor(this);
}

void KvRxVariableCache::changed(const KvRxVariable* /*variable*/, const KvRxVariableChangedEventArgs& args) {
  value_ = args.newValue();
}
