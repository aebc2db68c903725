// The module's run-time classes with the values every drawing written with
// them keeps (class section, proxy behaviour when the module is absent).
// Each class keeps its descriptor here: null until registered and again
// after removal.
#pragma once

#include "cadhost/kv_rx.h"
#include "cadhost/kv_rx_module.h"

namespace imgenabler {

enum ClassIndex : int {
  kClassRasterImage,
  kClassRasterImageDef,
  kClassRasterVariables,
  kClassRasterImageDefReactor,
  kClassRasterImageDefTransReactor,
  kClassRasterImageDefFileAccessReactor,
  kClassWipeoutVariables,
  kClassWipeout,
  kClassImageGripAppData,
  kClassServices,
  kClassCount,
};

// The stored descriptor, or the class the host knows by the name.
KvRxClass* classDescriptor(ClassIndex index);
// Registers the class unless the host already has the stored descriptor; a
// different class under the name stops the host ("Class mismatch").
void registerClass(ClassIndex index, KvAppNameChangeFunc appNameChange = nullptr);
// Deletes the class and forgets its descriptor.
void removeClass(ClassIndex index);
const KvChar* className(ClassIndex index);

}  // namespace imgenabler

#define KVPQV_DEFINE_RX_MEMBERS(CLASS_NAME, INDEX)                                                         \
  KvRxClass* CLASS_NAME::desc() { return imgenabler::classDescriptor(imgenabler::INDEX); }               \
  KvRxClass* CLASS_NAME::isA() const { return imgenabler::classDescriptor(imgenabler::INDEX); }          \
  CLASS_NAME* CLASS_NAME::cast(const KvRxObject* object) {                                               \
    return object != nullptr && object->isA() != nullptr && object->isA()->isDerivedFrom(desc())         \
               ? static_cast<CLASS_NAME*>(const_cast<KvRxObject*>(object))                               \
               : nullptr;                                                                                \
  }                                                                                                      \
  void CLASS_NAME::rxInit() { imgenabler::registerClass(imgenabler::INDEX); }
