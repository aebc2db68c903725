// The session's system variables that mirror a drawing setting the module
// keeps in its objects (IMAGEFRAME, WIPEOUTFRAME).
#pragma once

#include <atomic>
#include <cstdint>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_string.h"

namespace imgenabler {

// Sets the variable to the value a drawing's setting stands for. Only the
// working drawing's settings reach the session: nothing happens for
// another known drawing (null counts as the working one), nor when the
// host has no such variable or it holds the value already. While the
// variable is set the flag is up, so that what reacts to the change can
// tell the module's own change from a user's.
void applyToSessionVariable(const KvChar* name, std::int16_t value, KvDbDatabase* database,
                            std::atomic<bool>& settingFlag);

}  // namespace imgenabler
