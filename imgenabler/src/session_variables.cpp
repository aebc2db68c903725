/*
 * Writes a drawing setting into a session variable, only when the value differs, and holds up the
 * caller's flag during the write so that reactions can recognise it.
 */
#include "session_variables.h"

#include "cadhost/kv_rx_variables.h"
#include "module_services.h"

namespace imgenabler {
namespace {

// The flag stays up for exactly the time the variable is being set.
class FlagUp {
 public:
  explicit FlagUp(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
  ~FlagUp() { flag_.store(false); }
  FlagUp(const FlagUp&) = delete;
  FlagUp& operator=(const FlagUp&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

void applyToSessionVariable(const KvChar* name, std::int16_t value, KvDbDatabase* database,
                            std::atomic<bool>& settingFlag) {
  if (database != nullptr && database != workingDatabase()) return;
  KvRxVariable* variable = KvRxVariablesDictionary::get()->getVariable(name);
  if (variable == nullptr) return;
  KvResBuf current;
  if (variable->getValue(current) != Kv::eOk || current.integer == value) return;
  KvResBuf wanted;
  wanted.restype = kResShort;
  wanted.integer = value;
  // Raised only after the early returns, and lowered by the destructor once setValue has returned,
  // even if it throws.
  const FlagUp up(settingFlag);
  variable->setValue(wanted);
}

}  // namespace imgenabler
