// The system variables the image and wipeout modules read and write, as
// one table: name, range, the value a session starts with, and where the
// value lives.
#include "cadhost/kv_rx_variables.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "database/kv_db_reactor_list.h"

// Both bounds are inclusive. The initial value only seeds the session storage, so for a variable
// kept in the working database getValue never returns it.
struct KvRxVariable::Definition {
  enum class Storage { kSession, kWorkingDatabaseUnits };
  const KvChar* name;
  std::int16_t minimum;
  std::int16_t maximum;
  std::int16_t initial;
  Storage storage;
};

namespace {

using Storage = KvRxVariable::Definition::Storage;

// INSUNITS goes as far as the unit table of the drawings reaches.
const KvRxVariable::Definition kDefinitions[] = {
    {.name = u"IMAGEFRAME", .minimum = 0, .maximum = 2, .initial = 1, .storage = Storage::kSession},
    {.name = u"WIPEOUTFRAME", .minimum = 0, .maximum = 2, .initial = 1, .storage = Storage::kSession},
    {.name = u"XLOADCTL", .minimum = 0, .maximum = 2, .initial = 2, .storage = Storage::kSession},
    {.name = u"IMAGEASYNC", .minimum = 0, .maximum = 2, .initial = 0, .storage = Storage::kSession},
    {.name = u"FRAMESELECTION", .minimum = 0, .maximum = 1, .initial = 1, .storage = Storage::kSession},
    {.name = u"IMAGEDRAGPREVIEW", .minimum = 0, .maximum = 1, .initial = 0, .storage = Storage::kSession},
    {.name = u"RTDISPLAY", .minimum = 0, .maximum = 1, .initial = 1, .storage = Storage::kSession},
    // Decimal places of distances and of angles in listings.
    {.name = u"LUPREC", .minimum = 0, .maximum = 8, .initial = 4, .storage = Storage::kSession},
    {.name = u"AUPREC", .minimum = 0, .maximum = 8, .initial = 0, .storage = Storage::kSession},
    {.name = u"INSUNITS", .minimum = 0, .maximum = 20, .initial = 0, .storage = Storage::kWorkingDatabaseUnits},
};

// Null when there is no host or when the host has no working database, so callers test one pointer
// for both.
KvDbDatabase* workingDatabase() {
  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  return services != nullptr ? services->workingDatabase() : nullptr;
}

// Folds only the letters a to z; every other character, accented letters included, compares as it
// stands.
KvChar upper(KvChar c) { return c >= u'a' && c <= u'z' ? static_cast<KvChar>(c - u'a' + u'A') : c; }

// The four-iterator form of std::equal also compares the lengths, so a name that is only the
// beginning of another does not match it.
bool sameName(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](KvChar x, KvChar y) { return upper(x) == upper(y); });
}

KvResBuf shortValue(std::int16_t value) {
  KvResBuf item;
  item.restype = kResShort;
  item.integer = value;
  return item;
}

// A null failReason means that the caller wants only the status.
void setReason(KvString* failReason, const KvChar* reason) {
  if (failReason != nullptr) *failReason = reason;
}

}  // namespace

KvRxVariableReactor::~KvRxVariableReactor() = default;
void KvRxVariableReactor::changing(const KvRxVariable*, const KvRxVariableChangedEventArgs&) {}
void KvRxVariableReactor::changed(const KvRxVariable*, const KvRxVariableChangedEventArgs&) {}

KvRxVariable::KvRxVariable(const Definition& definition) : definition_(definition), sessionValue_(definition.initial) {}

const KvChar* KvRxVariable::name() const { return definition_.name; }

// On eNoDatabase the caller's value is left as it was, because it is assigned only once a source
// is found.
Kv::ErrorStatus KvRxVariable::getValue(KvResBuf& value) const {
  if (definition_.storage == Storage::kSession) {
    value = shortValue(sessionValue_);
    return Kv::eOk;
  }
  const KvDbDatabase* database = workingDatabase();
  if (database == nullptr) return Kv::eNoDatabase;
  value = shortValue(static_cast<std::int16_t>(database->insunits()));
  return Kv::eOk;
}

// Checks the type, then the range, then that there is a current value to replace; a call that
// fails one of these tells no reactor and stores nothing.
Kv::ErrorStatus KvRxVariable::setValue(const KvResBuf& value, KvString* failReason, bool /*disableUndoRecording*/) {
  if (value.restype != kResShort) {
    setReason(failReason, u"the value is not a 16-bit integer");
    return Kv::eInvalidInput;
  }
  // For FRAMESELECTION, 0 to 1, a 1 passes and a 2 is refused. The test comes before the casts to
  // 16 bits below, so those cannot cut a value short.
  if (value.integer < definition_.minimum || value.integer > definition_.maximum) {
    setReason(failReason, u"the value is outside the variable's range");
    return Kv::eOutOfRange;
  }
  KvResBuf old;
  // For a variable kept in the working database this is also the test that one exists, made before
  // any reactor hears of the change.
  if (Kv::ErrorStatus status = getValue(old); status != Kv::eOk) {
    setReason(failReason, u"no working drawing");
    return status;
  }
  // Setting the present value again succeeds without telling the reactors.
  if (old.integer == value.integer) return Kv::eOk;
  const KvResBuf next = shortValue(static_cast<std::int16_t>(value.integer));
  const KvRxVariableChangedEventArgs args(old, next);
  // This call has not stored the new value yet, so a reactor that needs the state before the
  // change can still read it here; changed() follows the store.
  kvdbreactors::tell(reactors_, [&](KvRxVariableReactor& reactor) { reactor.changing(this, args); });
  if (definition_.storage == Storage::kSession) {
    sessionValue_ = static_cast<std::int16_t>(next.integer);
  } else if (KvDbDatabase* database = workingDatabase(); database != nullptr) {
    database->setInsunits(static_cast<KvDb::UnitsValue>(next.integer));
  }
  kvdbreactors::tell(reactors_, [&](KvRxVariableReactor& reactor) { reactor.changed(this, args); });
  return Kv::eOk;
}

void KvRxVariable::addReactor(KvRxVariableReactor* reactor) { kvdbreactors::add(reactors_, reactor); }

Kv::ErrorStatus KvRxVariable::removeReactor(KvRxVariableReactor* reactor) {
  return kvdbreactors::remove(reactors_, reactor);
}

// Each variable is its own heap object, so the pointers getVariable hands out do not move when the
// list grows.
KvRxVariablesDictionary::KvRxVariablesDictionary() {
  for (const KvRxVariable::Definition& definition : kDefinitions) {
    variables_.push_back(std::make_unique<KvRxVariable>(definition));
  }
}

// The one dictionary is built on the first call and lives until the program ends; callers share it
// and must not delete it.
KvRxVariablesDictionary* KvRxVariablesDictionary::get() {
  static KvRxVariablesDictionary dictionary;
  return &dictionary;
}

// Searches in table order without regard to case, so "imageframe" finds IMAGEFRAME. A null or
// unknown name gives null, and the dictionary keeps ownership of what it returns.
KvRxVariable* KvRxVariablesDictionary::getVariable(const KvChar* name) const {
  if (name == nullptr) return nullptr;
  const std::u16string_view wanted(name);
  for (const auto& variable : variables_) {
    if (sameName(variable->name(), wanted)) return variable.get();
  }
  return nullptr;
}

// The default covers both an unknown name and a variable that cannot be read now: asking for
// INSUNITS with a default of 4 gives 4 while no working database is set.
std::int16_t KvRxVariablesDictionary::getInt16(const KvChar* name, std::int16_t defaultValue) const {
  const KvRxVariable* variable = getVariable(name);
  KvResBuf value;
  if (variable == nullptr || variable->getValue(value) != Kv::eOk || value.restype != kResShort) return defaultValue;
  return static_cast<std::int16_t>(value.integer);
}
