// The reactors around image definitions. A persistent reactor object ties
// each image to its definition: it erases the image with the definition
// and refreshes it when the definition changes. Other modules derive from
// the two transient classes: one is asked whether image data may go, the
// other (attached to the image dictionary) hears of files attached,
// detached and closed and may refuse or redirect paths.
#pragma once

#include <cstdint>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_db_object_reactor.h"

namespace Pixor {
class Image;
}  // namespace Pixor

class KvDbRasterImageDef;

class KvDbRasterImageDefReactor : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRasterImageDefReactor);
  // Registers the class with the host's callback for application-name
  // changes in place of none.
  static void rxInit(KvAppNameChangeFunc appNameChange);
  enum DeleteImageEvent : int { kUnload = 1, kErase = 2 };

  KvDbRasterImageDefReactor();
  ~KvDbRasterImageDefReactor() override;
  static std::int32_t classVersion() { return 2; }
  static const KvChar* className() { return u"KvDbRasterImageDefReactor"; }
  // While false, erased and modified do nothing (the image filing turns it
  // off while it attaches reactors).
  static void setEnable(bool enable);
  static bool isEnabled();

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  void erased(const KvDbObject* object, bool erasing = true) override;
  void modified(const KvDbObject* object) override;
  // True when the image data must stay.
  virtual bool onDeleteImage(const KvDbRasterImageDef* definition, const Pixor::Image* image, DeleteImageEvent event,
                             bool flag);
};

// Scope guard: definition-reactor notifications off, and back to what they
// were when the scope ends, however it ends.
class KvDbRasterImageDefReactorPause {
 public:
  KvDbRasterImageDefReactorPause();
  ~KvDbRasterImageDefReactorPause();
  KvDbRasterImageDefReactorPause(const KvDbRasterImageDefReactorPause&) = delete;
  KvDbRasterImageDefReactorPause& operator=(const KvDbRasterImageDefReactorPause&) = delete;

 private:
  bool previous_;
};

class KvDbRasterImageDefTransReactor : public KvDbObjectReactor {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRasterImageDefTransReactor);
  static const KvChar* className() { return u"KvDbRasterImageDefTransReactor"; }
  KvDbRasterImageDefTransReactor() = default;
  KvDbRasterImageDefTransReactor(const KvDbRasterImageDefTransReactor&) = default;
  KvDbRasterImageDefTransReactor& operator=(const KvDbRasterImageDefTransReactor&) = default;
  // True refuses to let the image data go.
  virtual bool onDeleteImage(const KvDbRasterImageDef* definition, const Pixor::Image* image,
                             KvDbRasterImageDefReactor::DeleteImageEvent event, bool flag) = 0;
};

class KvDbRasterImageDefFileAccessReactor : public KvDbObjectReactor {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRasterImageDefFileAccessReactor);
  static const KvChar* className() { return u"KvDbRasterImageDefFileAccessReactor"; }
  KvDbRasterImageDefFileAccessReactor() = default;
  KvDbRasterImageDefFileAccessReactor(const KvDbRasterImageDefFileAccessReactor&) = default;
  KvDbRasterImageDefFileAccessReactor& operator=(const KvDbRasterImageDefFileAccessReactor&) = default;

  virtual void fileAttached(const KvDbRasterImageDef* definition, const KvChar* fileName) = 0;
  virtual void fileDetached(const KvDbRasterImageDef* definition, const KvChar* sourceFileName) = 0;
  // True refuses the path. A reactor may give a path to use instead in
  // `path`: a buffer made with new[] that the caller frees.
  virtual bool resolveActivePath(const KvDbRasterImageDef* definition, const KvChar* sourceFileName,
                                 const KvChar* candidate, bool& found, KvChar*& path) = 0;
  virtual bool resolveSourcePath(const KvDbRasterImageDef* definition, const KvChar* oldSourceFileName,
                                 const KvChar* newName, bool& found, KvChar*& path) = 0;
  virtual void fileClosed(const KvDbRasterImageDef* definition, const KvChar* sourceFileName) = 0;
  virtual void reserved(const KvDbRasterImageDef* definition) = 0;
};
