// Run-time classes of the host: every host object knows its class, classes
// are registered by name (and by DXF name) in the process-wide system
// registry, and modules register and remove their own classes at run time.
// The registry also holds the service dictionary and the dynamic linker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

class KvRxClass;
class KvRxAttributeCollection;
class KvRxMemberCollection;
class KvRxMemberCollectionBuilder;

class KvRxObject {
 public:
  virtual ~KvRxObject();
  static KvRxClass* desc();
  static KvRxObject* cast(const KvRxObject* object) { return const_cast<KvRxObject*>(object); }
  virtual KvRxClass* isA() const;

  bool isKindOf(const KvRxClass* cls) const;
  // Null by default; classes that can copy themselves answer a new object
  // the caller owns.
  virtual KvRxObject* clone() const;
  virtual Kv::ErrorStatus copyFrom(const KvRxObject* other);
  virtual bool isEqualTo(const KvRxObject* other) const;
  // -1, 0 or 1; objects without an order compare by address.
  virtual int comparedTo(const KvRxObject* other) const;
  // The protocol extension of this object's class (or a parent's) for
  // `protocol`, or null.
  KvRxObject* queryX(const KvRxClass* protocol) const;
  KvRxObject* x(const KvRxClass* protocol) const { return queryX(protocol); }

 protected:
  virtual KvRxObject* subQueryX(const KvRxClass* protocol) const;
};

using KvPseudoConstructor = KvRxObject* (*)();
using KvAppNameChangeFunc = void (*)(const KvRxClass* cls, KvString& newAppName, int saveVersion);
// Adds a class's members (its properties) to the builder; see kv_rx_member.h.
using KvRxMemberCollectionConstructorPtr = void (*)(KvRxMemberCollectionBuilder& builder, void* userData);

// Proxy flags a class declares for when its module is absent.
enum : int { kKvRxProxyAllowAll = 0xffff };

class KvRxClass : public KvRxObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  ~KvRxClass() override;

  const KvChar* name() const { return name_.text(); }
  const KvChar* dxfName() const { return dxfName_.text(); }
  const KvChar* appName() const { return appName_.text(); }
  // The parent class once the hierarchy has been built (or the class was
  // registered after its parent); null for the root.
  KvRxClass* myParent() const { return parent_; }
  const KvChar* parentName() const { return parentName_.text(); }
  bool isDerivedFrom(const KvRxClass* other) const;
  // A new object of this class from its pseudo-constructor; null for an
  // abstract class.
  KvRxObject* create() const;
  KvPseudoConstructor constructor() const { return constructor_; }
  int proxyFlags() const { return proxyFlags_; }
  int dwgVersion() const { return dwgVersion_; }
  int maintenanceVersion() const { return maintenanceVersion_; }
  KvAppNameChangeFunc appNameCallback() const { return appNameChange_; }

  // Protocol extensions: one object per protocol class. addX answers the
  // object it replaced; delX removes and answers it (ownership stays with
  // the caller either way).
  KvRxObject* addX(KvRxClass* protocol, KvRxObject* extension);
  KvRxObject* getX(const KvRxClass* protocol) const;
  KvRxObject* delX(KvRxClass* protocol);

  // The class's own attributes (a localized name, say).
  KvRxAttributeCollection& attributes();
  const KvRxAttributeCollection& attributes() const;
  // The class's own members, made by its member builder on the first call
  // (main thread only); empty for a class registered without a builder.
  // Parents' members are not included: the query engine walks up.
  const KvRxMemberCollection* members() const;

 private:
  friend KvRxClass* newKvRxClass(const KvChar*, const KvChar*, int, int, int, KvPseudoConstructor, const KvChar*,
                                 const KvChar*, KvAppNameChangeFunc, KvRxMemberCollectionConstructorPtr, void*);
  friend void kvrxBuildClassHierarchy();
  KvRxClass() = default;

  KvString name_;
  KvString parentName_;
  KvString dxfName_;
  KvString appName_;
  KvRxClass* parent_ = nullptr;
  KvPseudoConstructor constructor_ = nullptr;
  KvAppNameChangeFunc appNameChange_ = nullptr;
  int proxyFlags_ = 0;
  int dwgVersion_ = 0;
  int maintenanceVersion_ = 0;
  std::vector<std::pair<KvRxClass*, KvRxObject*>> extensions_;
  KvRxMemberCollectionConstructorPtr memberBuilder_ = nullptr;
  void* memberBuilderData_ = nullptr;
  mutable std::unique_ptr<KvRxMemberCollection> members_;
  std::unique_ptr<KvRxAttributeCollection> attributes_;
};

// Creates and registers a class under its name (and its DXF name, when
// given). The parent may be registered later; kvrxBuildClassHierarchy links
// it. Registering a name twice answers the class already registered. The
// member builder, when given, is called with `userData` the first time the
// class's members are asked for; the members go with the class.
KvRxClass* newKvRxClass(const KvChar* className, const KvChar* parentClassName, int proxyFlags = 0,
                        KvPseudoConstructor pseudoConstructor = nullptr, const KvChar* dxfName = nullptr,
                        const KvChar* appName = nullptr);
KvRxClass* newKvRxClass(const KvChar* className, const KvChar* parentClassName, int dwgVersion,
                        int maintenanceVersion, int proxyFlags, KvPseudoConstructor pseudoConstructor,
                        const KvChar* dxfName, const KvChar* appName, KvAppNameChangeFunc appNameChange = nullptr,
                        KvRxMemberCollectionConstructorPtr memberBuilder = nullptr, void* userData = nullptr);
// Removes the class from the registry and frees it; classes derived from it
// lose their parent link until the hierarchy is built again.
void deleteKvRxClass(KvRxClass* cls);
KvRxClass* kvrxFindKvRxClass(const KvChar* className);
// Changes whenever a class is deleted, so that cached class pointers look
// their class up again (a module may be unloaded and loaded again).
std::uint64_t kvrxClassGeneration();
// The class registered for a DXF record name (case as in the file), or null.
KvRxClass* kvrxFindClassByDxfName(const KvChar* dxfName);
// Links every registered class to its parent by name.
void kvrxBuildClassHierarchy();

// The host's fatal stop: calls the installed hook with the message, then
// ends the process. A hook may leave by throwing (tests do, to observe the
// call); a hook that returns does not prevent the end.
using KvRxAbortHook = void (*)(const KvChar* message);
[[noreturn]] void kvrx_abort(const KvChar* message);
// Installs a hook and answers the previous one; null restores the default.
KvRxAbortHook kvrxSetAbortHook(KvRxAbortHook hook);

// A dictionary of objects by name. The registry's dictionaries do not own
// their entries: who puts an object in removes it.
class KvRxDictionary : public KvRxObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvRxDictionary* cast(const KvRxObject* object);

  KvRxObject* at(const KvChar* key) const;
  // Answers the object replaced under the key, or null.
  KvRxObject* atPut(const KvChar* key, KvRxObject* object);
  KvRxObject* remove(const KvChar* key);
  bool has(const KvChar* key) const { return at(key) != nullptr; }
  std::uint32_t numEntries() const { return static_cast<std::uint32_t>(entries_.size()); }

 private:
  std::vector<std::pair<KvString, KvRxObject*>> entries_;
};

// Registry entries.
inline constexpr const KvChar* kKvRxClassDictionary = u"ClassDictionary";
inline constexpr const KvChar* kKvRxServiceDictionary = u"ServiceDictionary";
inline constexpr const KvChar* kKvRxDynamicLinker = u"DynamicLinker";

// The process-wide system registry, created on first use with the class
// dictionary (the host's own classes registered), the service dictionary
// and the dynamic linker.
KvRxDictionary* kvrxSysRegistry();

class KvRxService : public KvRxObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvRxService* cast(const KvRxObject* object);

  // Modules that rely on the service count themselves in while they do, so
  // the module offering it knows it may not be unloaded yet. Host thread only.
  virtual void addDependency();
  // Never below zero.
  virtual void removeDependency();
  int dependencyCount() const { return dependencies_; }
  bool unloadable() const { return dependencies_ == 0; }

 private:
  int dependencies_ = 0;
};

// Our dynamic linker loads nothing: it records each call so tests can see
// what modules asked of it, and answers what it was told to answer.
class KvRxDynamicLinker : public KvRxObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  static KvRxDynamicLinker* cast(const KvRxObject* object);

  // The two per-module operations a module calls at load, with its
  // application id (or module handle).
  virtual bool lockApplication(void* appId);
  virtual bool unlockApplication(void* appId);
  // Registers a module's entry function under an application name.
  virtual bool registerModule(int flags, const KvChar* appName, const KvChar* moduleFileName,
                              void* entryFunction);
  virtual bool loadModule(const KvChar* moduleFileName, bool printIt, bool asCommand = false);
  virtual bool unloadModule(const KvChar* moduleFileName, bool printIt);
  // Registers a service object in the service dictionary; answers the
  // object registered under that name before, or null.
  virtual KvRxObject* registerService(const KvChar* serviceName, KvRxService* service);

  // One line per call: operation name and arguments, e.g.
  // "loadModule kvPQVui.crx 1 1".
  const std::vector<std::string>& calls() const { return calls_; }
  // What loadModule and unloadModule answer from now on (default true).
  void setLoadResult(bool result) { loadResult_ = result; }

 private:
  std::vector<std::string> calls_;
  bool loadResult_ = true;
};

bool kvrxServiceIsRegistered(const KvChar* serviceName);
// Loads a module through the dynamic linker.
bool kvrxLoadModule(const KvChar* moduleFileName, bool printIt, bool asCommand);

#define KVRX_WIDEN_(text) u##text
#define KVRX_WIDEN(text) KVRX_WIDEN_(text)
#define KVRX_STRINGIZE(name) #name
#define KVRX_WIDE_NAME(name) KVRX_WIDEN(KVRX_STRINGIZE(name))

// Declares the run-time class members of a host class.
#define KVRX_DECLARE_MEMBERS(CLASS_NAME)             \
  static KvRxClass* desc();                          \
  static CLASS_NAME* cast(const KvRxObject* object); \
  KvRxClass* isA() const override;                   \
  static void rxInit()

// Defines them: the class is looked up by its name and cached until a class
// is deleted (worker threads may cast, so the cache is atomic);
// rxInit registers it with its parent, a pseudo-constructor (null for
// abstract classes), its DXF name (null when it has none) and, in the
// second form, its member builder.
#define KVRX_DEFINE_MEMBERS(CLASS_NAME, PARENT_NAME, CONSTRUCTOR, DXF_NAME) \
  KVRX_DEFINE_MEMBERS_BUILT(CLASS_NAME, PARENT_NAME, CONSTRUCTOR, DXF_NAME, nullptr)
#define KVRX_DEFINE_MEMBERS_BUILT(CLASS_NAME, PARENT_NAME, CONSTRUCTOR, DXF_NAME, MEMBER_BUILDER)    \
  KvRxClass* CLASS_NAME::desc() {                                                                   \
    static std::atomic<KvRxClass*> cached{nullptr};                                                 \
    static std::atomic<std::uint64_t> cachedGeneration{0};                                          \
    const std::uint64_t generation = kvrxClassGeneration();                                         \
    KvRxClass* cls = cached.load(std::memory_order_acquire);                                        \
    if (cls == nullptr || cachedGeneration.load(std::memory_order_acquire) != generation) {         \
      cls = kvrxFindKvRxClass(KVRX_WIDE_NAME(CLASS_NAME));                                          \
      cached.store(cls, std::memory_order_release);                                                 \
      cachedGeneration.store(generation, std::memory_order_release);                                \
    }                                                                                               \
    return cls;                                                                                     \
  }                                                                                                 \
  CLASS_NAME* CLASS_NAME::cast(const KvRxObject* object) {                                          \
    return object != nullptr && object->isKindOf(desc()) ? static_cast<CLASS_NAME*>(                \
                                                               const_cast<KvRxObject*>(object))     \
                                                         : nullptr;                                 \
  }                                                                                                 \
  KvRxClass* CLASS_NAME::isA() const { return desc(); }                                             \
  void CLASS_NAME::rxInit() {                                                                       \
    if (kvrxFindKvRxClass(KVRX_WIDE_NAME(CLASS_NAME)) == nullptr)                                   \
      newKvRxClass(KVRX_WIDE_NAME(CLASS_NAME), KVRX_WIDE_NAME(PARENT_NAME), 0, 0, 0, CONSTRUCTOR,   \
                   DXF_NAME, nullptr, nullptr, MEMBER_BUILDER, nullptr);                            \
  }
