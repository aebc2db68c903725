/*
 * Builds one process-wide registry of class descriptors, services and the module linker on first
 * use, and answers kind, lookup and extension questions from it. A descriptor is registered by
 * name, linked to its parent by name, and entered in the class dictionary, in the list of made
 * classes and, if it has one, under its DXF name. Kind tests and protocol queries start at an
 * object's isA and climb the parent links. Deleting a class takes its entries out again and
 * relinks its children. The linker here loads nothing: it records each request as text and returns
 * a set answer.
 */
#include "cadhost/kv_rx.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cadhost/kv_rx_attribute.h"
#include "cadhost/kv_rx_enum_type.h"
#include "cadhost/kv_rx_member.h"
#include "cadhost/kv_rx_value.h"
#include "database/kv_db_internal.h"

namespace {

// The registry's parts. They live until the process ends: host objects may
// still ask for their classes while static objects are destroyed.
struct SystemRegistry {
  // Holds plain pointers to the members below, so the registry must stay at one address.
  KvRxDictionary root;
  KvRxDictionary classes;
  KvRxDictionary services;
  KvRxDynamicLinker linker;
  // Every class made by newKvRxClass and not yet deleted, so the hierarchy
  // can be rebuilt; the class dictionary is the truth for lookups by name.
  std::vector<KvRxClass*> made;
  // Classes by DXF record name.
  std::unordered_map<std::u16string, KvRxClass*> byDxfName;
};

// Published once every host class is registered; until then only the
// registering thread sees the registry (through `building`).
std::atomic<SystemRegistry*> published{nullptr};
// Guards the registry's creation; recursive because registering the host's
// classes looks classes up again on the same thread.
std::recursive_mutex creation;
// Read and written under `creation`. It is set before any class is registered, which lets nested
// lookups find the unfinished registry.
SystemRegistry* building = nullptr;

std::atomic<KvRxAbortHook> abortHook{nullptr};

// Runs while `building` is set: newKvRxClass comes back into systemRegistry and gets the
// unfinished registry. Parents are listed before their children, so each parent link is found at
// once.
void registerRuntimeClasses() {
  newKvRxClass(u"KvRxObject", nullptr);
  newKvRxClass(u"KvRxClass", u"KvRxObject");
  // The constructor lets create() make a dictionary; the neighbours that pass none return null
  // from create().
  newKvRxClass(u"KvRxDictionary", u"KvRxObject", 0, []() -> KvRxObject* { return new KvRxDictionary(); });
  newKvRxClass(u"KvRxService", u"KvRxObject");
  newKvRxClass(u"KvRxDynamicLinker", u"KvRxObject");
  newKvRxClass(u"KvRxValueType", u"KvRxObject");
  newKvRxClass(u"KvRxEnumType", u"KvRxValueType");
  KvRxMember::rxInit();
  KvRxProperty::rxInit();
  KvRxEnumTag::rxInit();
  KvRxMemberOverrule::rxInit();
  KvRxPropertyOverrule::rxInit();
  KvRxPropagatePropertyChange::rxInit();
}

SystemRegistry& systemRegistry() {
  // The acquire pairs with the release store below, so a thread that sees the pointer also sees
  // the registered classes. Later calls take no lock.
  if (SystemRegistry* ready = published.load(std::memory_order_acquire)) return *ready;
  std::lock_guard<std::recursive_mutex> lock(creation);
  // Another thread may have finished the build while this one waited for the lock.
  if (SystemRegistry* ready = published.load(std::memory_order_relaxed)) return *ready;
  // Reached only by the building thread calling itself, since a finished build has already
  // returned above. Without it, registering the first class would start a second registry.
  if (building != nullptr) return *building;
  building = new SystemRegistry();
  building->root.atPut(kKvRxClassDictionary, &building->classes);
  building->root.atPut(kKvRxServiceDictionary, &building->services);
  building->root.atPut(kKvRxDynamicLinker, &building->linker);
  registerRuntimeClasses();
  kvdbRegisterHostClasses();
  // Links classes that were registered before their parent was.
  kvrxBuildClassHierarchy();
  published.store(building, std::memory_order_release);
  return *building;
}

// Null and empty names give null, which is also how a root class ends up without a parent.
KvRxClass* classNamed(const KvChar* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  // Other kinds of objects (value types) may share the class dictionary.
  return dynamic_cast<KvRxClass*>(systemRegistry().classes.at(name));
}

std::string utf8OrEmpty(const KvChar* text) { return text == nullptr ? std::string() : kvStringToUtf8(text); }

std::string pointerText(const void* pointer) {
  // Room for "0x", the 16 hex digits of a 64-bit pointer and the terminator.
  char text[2 + 16 + 1];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
  return text;
}

const char* flagText(bool flag) { return flag ? "1" : "0"; }

// A class looked up once; atomic because worker threads test kinds too.
KvRxClass* cachedClass(std::atomic<KvRxClass*>& cache, const KvChar* name) {
  KvRxClass* cls = cache.load(std::memory_order_acquire);
  // A failed lookup stores null, so a class asked for before its registration is looked up again
  // on the next call. Two threads may both do the lookup.
  if (cls == nullptr) {
    cls = kvrxFindKvRxClass(name);
    cache.store(cls, std::memory_order_release);
  }
  return cls;
}

}  // namespace

// --- KvRxObject ---

KvRxObject::~KvRxObject() = default;

KvRxClass* KvRxObject::desc() {
  static std::atomic<KvRxClass*> cache{nullptr};
  return cachedClass(cache, u"KvRxObject");
}

KvRxClass* KvRxObject::isA() const { return desc(); }

// Also true for the object's own class. An object whose class is not registered has no descriptor
// and is of no kind.
bool KvRxObject::isKindOf(const KvRxClass* cls) const {
  const KvRxClass* mine = isA();
  return mine != nullptr && mine->isDerivedFrom(cls);
}

KvRxObject* KvRxObject::clone() const { return nullptr; }

Kv::ErrorStatus KvRxObject::copyFrom(const KvRxObject* /*other*/) { return Kv::eNotApplicable; }

bool KvRxObject::isEqualTo(const KvRxObject* other) const { return other == this; }

int KvRxObject::comparedTo(const KvRxObject* other) const {
  // std::less orders unrelated pointers consistently, which a plain < does not promise. The result
  // is 0 only for the same object, in line with isEqualTo.
  std::less<const KvRxObject*> before;
  if (before(this, other)) return -1;
  return before(other, this) ? 1 : 0;
}

KvRxObject* KvRxObject::queryX(const KvRxClass* protocol) const { return subQueryX(protocol); }

// The nearest class wins: an extension on the object's own class hides one that a parent holds for
// the same protocol.
KvRxObject* KvRxObject::subQueryX(const KvRxClass* protocol) const {
  if (protocol == nullptr) return nullptr;
  for (const KvRxClass* cls = isA(); cls != nullptr; cls = cls->myParent()) {
    if (KvRxObject* extension = cls->getX(protocol)) return extension;
  }
  return nullptr;
}

// --- KvRxClass ---

KvRxClass* KvRxClass::desc() {
  static std::atomic<KvRxClass*> cache{nullptr};
  return cachedClass(cache, u"KvRxClass");
}

KvRxClass* KvRxClass::isA() const { return desc(); }

KvRxClass::~KvRxClass() = default;

KvRxAttributeCollection& KvRxClass::attributes() {
  if (!attributes_) attributes_ = std::make_unique<KvRxAttributeCollection>();
  return *attributes_;
}

// Reading through a const class may also create the empty collection, hence the cast.
const KvRxAttributeCollection& KvRxClass::attributes() const { return const_cast<KvRxClass*>(this)->attributes(); }

const KvRxMemberCollection* KvRxClass::members() const {
  if (members_) return members_.get();
  // Stored before the builder runs, so a callback that asks for members() gets the partly filled
  // collection instead of starting the build again. A class without a builder keeps an empty
  // collection, so the result is not null.
  members_ = std::make_unique<KvRxMemberCollection>();
  if (memberBuilder_ != nullptr) {
    KvRxMemberCollectionBuilder builder(*members_, this);
    memberBuilder_(builder, memberBuilderData_);
  }
  return members_.get();
}

// A class counts as derived from itself; null is nobody's parent.
bool KvRxClass::isDerivedFrom(const KvRxClass* other) const {
  if (other == nullptr) return false;
  for (const KvRxClass* cls = this; cls != nullptr; cls = cls->parent_) {
    if (cls == other) return true;
  }
  return false;
}

KvRxObject* KvRxClass::create() const { return constructor_ != nullptr ? constructor_() : nullptr; }

// Keeps one extension per protocol and hands back the one it displaced, or null if there was none.
// The class deletes neither, so the caller decides what happens to the returned object. A null
// extension means removal.
KvRxObject* KvRxClass::addX(KvRxClass* protocol, KvRxObject* extension) {
  if (protocol == nullptr) return nullptr;
  if (extension == nullptr) return delX(protocol);
  for (auto& entry : extensions_) {
    if (entry.first == protocol) return std::exchange(entry.second, extension);
  }
  extensions_.emplace_back(protocol, extension);
  return nullptr;
}

// Looks at this class alone; climbing to the parents is subQueryX's work.
KvRxObject* KvRxClass::getX(const KvRxClass* protocol) const {
  for (const auto& entry : extensions_) {
    if (entry.first == protocol) return entry.second;
  }
  return nullptr;
}

KvRxObject* KvRxClass::delX(KvRxClass* protocol) {
  auto found = std::find_if(extensions_.begin(), extensions_.end(),
                            [protocol](const auto& entry) { return entry.first == protocol; });
  if (found == extensions_.end()) return nullptr;
  KvRxObject* removed = found->second;
  extensions_.erase(found);
  return removed;
}

// --- class registry ---

KvRxClass* newKvRxClass(const KvChar* className, const KvChar* parentClassName, int proxyFlags,
                        KvPseudoConstructor pseudoConstructor, const KvChar* dxfName, const KvChar* appName) {
  return newKvRxClass(className, parentClassName, 0, 0, proxyFlags, pseudoConstructor, dxfName, appName);
}

KvRxClass* newKvRxClass(const KvChar* className, const KvChar* parentClassName, int dwgVersion,
                        int maintenanceVersion, int proxyFlags, KvPseudoConstructor pseudoConstructor,
                        const KvChar* dxfName, const KvChar* appName, KvAppNameChangeFunc appNameChange,
                        KvRxMemberCollectionConstructorPtr memberBuilder, void* userData) {
  if (className == nullptr || className[0] == 0) return nullptr;
  // Registering a name twice returns the first class unchanged and ignores the other arguments, so
  // repeated registration does no harm.
  if (KvRxClass* existing = classNamed(className)) return existing;
  SystemRegistry& registry = systemRegistry();
  auto* cls = new KvRxClass();
  cls->name_ = className;
  cls->parentName_ = parentClassName;
  cls->dxfName_ = dxfName;
  cls->appName_ = appName;
  // Null if the parent is not registered yet. The stored parent name lets kvrxBuildClassHierarchy
  // make the link later.
  cls->parent_ = classNamed(parentClassName);
  cls->constructor_ = pseudoConstructor;
  cls->appNameChange_ = appNameChange;
  cls->memberBuilder_ = memberBuilder;
  cls->memberBuilderData_ = userData;
  cls->proxyFlags_ = proxyFlags;
  cls->dwgVersion_ = dwgVersion;
  cls->maintenanceVersion_ = maintenanceVersion;
  registry.classes.atPut(className, cls);
  registry.made.push_back(cls);
  // A DXF name stays with the class that registered it first, so a module
  // cannot take over the records of a class that is still there.
  if (!cls->dxfName_.isEmpty()) registry.byDxfName.emplace(std::u16string(cls->dxfName_.view()), cls);
  return cls;
}

namespace {
// Starts above the 0 that fresh caches hold, so their first use looks up.
std::atomic<std::uint64_t> classGeneration{1};
}  // namespace

// Changes when a class is deleted, not when one is added. A holder of a class pointer can compare
// it with the number it saved and look the class up again if they differ.
std::uint64_t kvrxClassGeneration() { return classGeneration.load(std::memory_order_acquire); }

// The name and list entries must go before the heir search and the relinking, or both could still
// find the dying class.
void deleteKvRxClass(KvRxClass* cls) {
  if (cls == nullptr) return;
  classGeneration.fetch_add(1, std::memory_order_acq_rel);
  SystemRegistry& registry = systemRegistry();
  // Another object may have been put under this name since; only this class's own entry is
  // removed.
  if (registry.classes.at(cls->name()) == cls) registry.classes.remove(cls->name());
  std::erase(registry.made, cls);
  // Classes without a DXF name were not entered in the map, so nothing is found for them.
  auto dxf = registry.byDxfName.find(std::u16string(cls->dxfName()));
  if (dxf != registry.byDxfName.end() && dxf->second == cls) {
    // The records go to the next class that declared the same name, if any.
    auto heir = std::find_if(registry.made.begin(), registry.made.end(),
                             [cls](const KvRxClass* other) {
                               return std::u16string_view(other->dxfName()) == cls->dxfName();
                             });
    if (heir != registry.made.end()) {
      dxf->second = *heir;
    } else {
      registry.byDxfName.erase(dxf);
    }
  }
  // Rebuilding is how links change outside the class; with the name gone,
  // the children are left without a parent until the class comes back.
  if (std::any_of(registry.made.begin(), registry.made.end(),
                  [cls](const KvRxClass* other) { return other->myParent() == cls; })) {
    kvrxBuildClassHierarchy();
  }
  // Comes last because the steps above still read its names and compare its address.
  delete cls;
}

KvRxClass* kvrxFindKvRxClass(const KvChar* className) { return classNamed(className); }

KvRxClass* kvrxFindClassByDxfName(const KvChar* dxfName) {
  if (dxfName == nullptr) return nullptr;
  const auto& byDxfName = systemRegistry().byDxfName;
  auto found = byDxfName.find(std::u16string(dxfName));
  return found == byDxfName.end() ? nullptr : found->second;
}

// Resolves each stored parent name afresh, so it can run repeatedly and also during the first
// build. A parent that is not registered becomes null.
void kvrxBuildClassHierarchy() {
  for (KvRxClass* cls : systemRegistry().made) cls->parent_ = classNamed(cls->parentName());
}

// --- fatal stop ---

void kvrx_abort(const KvChar* message) {
  // A hook that returns does not save the process: std::abort follows either way.
  if (KvRxAbortHook hook = abortHook.load()) {
    hook(message);
  } else {
    std::fprintf(stderr, "fatal host error: %s\n", utf8OrEmpty(message).c_str());
  }
  std::abort();
}

// Returns the previous hook so that a caller can put it back; null brings back the message on
// stderr.
KvRxAbortHook kvrxSetAbortHook(KvRxAbortHook hook) { return abortHook.exchange(hook); }

// --- KvRxDictionary ---

KvRxClass* KvRxDictionary::desc() {
  static std::atomic<KvRxClass*> cache{nullptr};
  return cachedClass(cache, u"KvRxDictionary");
}

KvRxClass* KvRxDictionary::isA() const { return desc(); }

// Gives null for null or for an object of another kind. The kind test makes the static_cast valid,
// and the result is writable even when the argument was const.
KvRxDictionary* KvRxDictionary::cast(const KvRxObject* object) {
  return object != nullptr && object->isKindOf(desc()) ? static_cast<KvRxDictionary*>(const_cast<KvRxObject*>(object))
                                                       : nullptr;
}

KvRxObject* KvRxDictionary::at(const KvChar* key) const {
  if (key == nullptr) return nullptr;
  for (const auto& entry : entries_) {
    if (entry.first == key) return entry.second;
  }
  return nullptr;
}

// Each key appears once. The displaced object goes back to the caller undeleted, and null means
// the key was new. Putting a null object removes the key, so no entry stored here holds null.
KvRxObject* KvRxDictionary::atPut(const KvChar* key, KvRxObject* object) {
  if (key == nullptr) return nullptr;
  if (object == nullptr) return remove(key);
  for (auto& entry : entries_) {
    if (entry.first == key) return std::exchange(entry.second, object);
  }
  entries_.emplace_back(KvString(key), object);
  return nullptr;
}

KvRxObject* KvRxDictionary::remove(const KvChar* key) {
  if (key == nullptr) return nullptr;
  auto found =
      std::find_if(entries_.begin(), entries_.end(), [key](const auto& entry) { return entry.first == key; });
  if (found == entries_.end()) return nullptr;
  KvRxObject* removed = found->second;
  entries_.erase(found);
  return removed;
}

// The first call builds the registry. The class dictionary, the services and the linker hang below
// this root under their keys.
KvRxDictionary* kvrxSysRegistry() { return &systemRegistry().root; }

// --- services ---

KvRxClass* KvRxService::desc() {
  static std::atomic<KvRxClass*> cache{nullptr};
  return cachedClass(cache, u"KvRxService");
}

KvRxClass* KvRxService::isA() const { return desc(); }

KvRxService* KvRxService::cast(const KvRxObject* object) {
  return object != nullptr && object->isKindOf(desc()) ? static_cast<KvRxService*>(const_cast<KvRxObject*>(object))
                                                       : nullptr;
}

void KvRxService::addDependency() { ++dependencies_; }

void KvRxService::removeDependency() {
  // The count stops at zero, so a surplus removal does not make it negative.
  if (dependencies_ > 0) --dependencies_;
}

bool kvrxServiceIsRegistered(const KvChar* serviceName) {
  return serviceName != nullptr && systemRegistry().services.has(serviceName);
}

// --- dynamic linker ---

KvRxClass* KvRxDynamicLinker::desc() {
  static std::atomic<KvRxClass*> cache{nullptr};
  return cachedClass(cache, u"KvRxDynamicLinker");
}

KvRxClass* KvRxDynamicLinker::isA() const { return desc(); }

KvRxDynamicLinker* KvRxDynamicLinker::cast(const KvRxObject* object) {
  return object != nullptr && object->isKindOf(desc())
             ? static_cast<KvRxDynamicLinker*>(const_cast<KvRxObject*>(object))
             : nullptr;
}

bool KvRxDynamicLinker::lockApplication(void* appId) {
  calls_.push_back("lockApplication " + pointerText(appId));
  return true;
}

bool KvRxDynamicLinker::unlockApplication(void* appId) {
  calls_.push_back("unlockApplication " + pointerText(appId));
  return true;
}

bool KvRxDynamicLinker::registerModule(int flags, const KvChar* appName, const KvChar* moduleFileName,
                                       void* /*entryFunction*/) {
  // Flags 1, name "Tools" and file "tools.mod" are recorded as "registerModule 1 Tools tools.mod".
  // A null name leaves an empty field, seen as two spaces in a row.
  calls_.push_back("registerModule " + std::to_string(flags) + " " + utf8OrEmpty(appName) + " " +
                   utf8OrEmpty(moduleFileName));
  return true;
}

// The answer is loadResult_ whatever the file name is; both flags are only recorded, as 1 or 0.
bool KvRxDynamicLinker::loadModule(const KvChar* moduleFileName, bool printIt, bool asCommand) {
  calls_.push_back("loadModule " + utf8OrEmpty(moduleFileName) + " " + flagText(printIt) + " " +
                   flagText(asCommand));
  return loadResult_;
}

bool KvRxDynamicLinker::unloadModule(const KvChar* moduleFileName, bool printIt) {
  calls_.push_back("unloadModule " + utf8OrEmpty(moduleFileName) + " " + flagText(printIt));
  return loadResult_;
}

KvRxObject* KvRxDynamicLinker::registerService(const KvChar* serviceName, KvRxService* service) {
  // Recorded before the check, so refused registrations show up too.
  calls_.push_back("registerService " + utf8OrEmpty(serviceName));
  if (serviceName == nullptr || service == nullptr) return nullptr;
  // Returns the service that held the name before. Null therefore means either a first
  // registration or a refusal; kvrxServiceIsRegistered tells them apart.
  return systemRegistry().services.atPut(serviceName, service);
}

bool kvrxLoadModule(const KvChar* moduleFileName, bool printIt, bool asCommand) {
  // Goes through the root entry rather than the registry's own member, so a linker put under that
  // key takes over. A missing entry or one of another kind makes the load fail.
  KvRxDynamicLinker* linker = KvRxDynamicLinker::cast(kvrxSysRegistry()->at(kKvRxDynamicLinker));
  return linker != nullptr && linker->loadModule(moduleFileName, printIt, asCommand);
}
