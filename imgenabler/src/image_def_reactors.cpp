// The reactors around definitions, and the definition's walks over them
// and over the images behind them.
#include <utility>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_symtab.h"
#include "dxf_subclass.h"
#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imp_raster_image_def.h"
#include "module_classes.h"
#include "module_services.h"
#include "xref_walks.h"

// Links a raster image definition with the images that draw it and with the observers of its file.
// A persistent reactor is owned by an image, so its owner id is the way from the definition to
// that image: erasing, resizing, the delete question and the entity count all follow it. File
// events go instead to transient reactors on the drawing's image dictionary, which may replace or
// veto a path. One shared switch silences the erased and modified reactions, but not the delete
// question or the definition's walks.
KVPQV_DEFINE_RX_MEMBERS(KvDbRasterImageDefReactor, kClassRasterImageDefReactor)
KVPQV_DEFINE_RX_MEMBERS(KvDbRasterImageDefTransReactor, kClassRasterImageDefTransReactor)
KVPQV_DEFINE_RX_MEMBERS(KvDbRasterImageDefFileAccessReactor, kClassRasterImageDefFileAccessReactor)

namespace {

// A local static is built on first use, so code running during another file's static
// initialization already finds it set to true.
std::atomic<bool>& reactorsEnabled() {
  static std::atomic<bool> enabled{true};
  return enabled;
}

// The marker old files gave the reactor's data.
constexpr const KvChar* kOldReactorMarker = u"RasterImageDefReactor";

// Opening failures that mean the image is held open by someone: its data
// must stay.
bool isHeldOpen(Kv::ErrorStatus status) {
  return status == Kv::eWasOpenForWrite || status == Kv::eWasOpenForRead || status == Kv::eWasOpenForNotify;
}

}  // namespace

void KvDbRasterImageDefReactor::rxInit(KvAppNameChangeFunc appNameChange) {
  imgenabler::registerClass(imgenabler::kClassRasterImageDefReactor, appNameChange);
}

KvDbRasterImageDefReactor::KvDbRasterImageDefReactor() = default;
KvDbRasterImageDefReactor::~KvDbRasterImageDefReactor() = default;
void KvDbRasterImageDefReactor::setEnable(bool enable) { reactorsEnabled().store(enable); }
bool KvDbRasterImageDefReactor::isEnabled() { return reactorsEnabled().load(); }

// exchange reads the old state and switches off in one step. Pauses can nest: the outer one
// remembers true, the inner one false, so the end of the inner leaves reactors off and the end of
// the outer turns them on again. They must end in reverse order.
KvDbRasterImageDefReactorPause::KvDbRasterImageDefReactorPause() : previous_(reactorsEnabled().exchange(false)) {}
KvDbRasterImageDefReactorPause::~KvDbRasterImageDefReactorPause() { reactorsEnabled().store(previous_); }

Kv::ErrorStatus KvDbRasterImageDefReactor::dwgOutFields(KvDbDwgFiler* filer) const {
  if (const Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt32(classVersion());
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbRasterImageDefReactor::dwgInFields(KvDbDwgFiler* filer) {
  if (const Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  std::int32_t version = 0;
  if (filer->readInt32(&version) != Kv::eOk) return filer->filerStatus();
  return version > classVersion() ? Kv::eMakeMeProxy : filer->filerStatus();
}

Kv::ErrorStatus KvDbRasterImageDefReactor::dxfOutFields(KvDbDxfFiler* filer) const {
  if (const Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(100, imgenabler::dxfSubclassMarker(this));
  filer->writeInt32(90, classVersion());
  // The owner is the image. The reader sets it again from this handle, and without it erased and
  // modified would have no image to open.
  filer->writeObjectId(330, ownerId());
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbRasterImageDefReactor::dxfInFields(KvDbDxfFiler* filer) {
  if (const Kv::ErrorStatus status = KvDbObject::dxfInFields(filer); status != Kv::eOk) return status;
  if (!filer->atSubclassData(imgenabler::dxfSubclassMarker(this).text()) && !filer->atSubclassData(kOldReactorMarker)) {
    return filer->filerStatus();
  }
  // Zero until a group 90 is read, so an owner under 360 is accepted when no version precedes it
  // or the version is at most 1. After a higher version a 360 counts as foreign and ends the
  // reading, while 330 is taken in either case.
  std::int64_t version = 0;
  KvResBuf item;
  Kv::ErrorStatus status = Kv::eOk;
  while (imgenabler::nextItem(filer, item, status)) {
    if (item.restype == 90) {
      version = item.integer;
      if (version > classVersion()) return Kv::eMakeMeProxy;
    } else if (item.restype == 330 || (item.restype == 360 && version <= 1)) {
      setOwnerId(filer->idForHandle(item.handle));
    } else {
      filer->pushBackItem();
      return filer->filerStatus();
    }
  }
  return status;
}

void KvDbRasterImageDefReactor::erased(const KvDbObject* object, bool erasing) {
  // Only erasing is passed on: bringing the definition back does not bring its images back from
  // here.
  if (!isEnabled() || KvDbRasterImageDef::cast(object) == nullptr || !erasing) return;
  KvDbRasterImage* image = nullptr;
  if (kvdbOpenObject(image, ownerId(), KvDb::kForWrite) != Kv::eOk) return;
  image->erase();
  image->close();
}

void KvDbRasterImageDefReactor::modified(const KvDbObject* object) {
  const KvDbRasterImageDef* definition = KvDbRasterImageDef::cast(object);
  if (!isEnabled() || definition == nullptr) return;
  KvDbRasterImage* image = nullptr;
  // Opened for write from the start because the boundary may change below. If that fails, this
  // image is skipped and keeps its old size.
  if (kvdbOpenObject(image, ownerId(), KvDb::kForWrite) != Kv::eOk) return;
  KvDbBlockTableRecord* block = nullptr;
  if (kvdbOpenObject(block, image->ownerId(), KvDb::kForRead) == Kv::eOk) {
    const bool layout = block->isLayout();
    block->close();
    // The boundary is reset only when the size differs: a definition going from 640 by 480 to 800
    // by 600 resets it, while a change of some other property leaves the image's clipping alone.
    const KvGeVector2d size = definition->size();
    const KvGeVector2d cached = image->imageSize(true);
    // In a layout the image follows its definition's size at once; inside a
    // block the references are what show it, and they redraw themselves.
    if (layout && !KvGePoint2d(size.x, size.y).isEqualTo(KvGePoint2d(cached.x, cached.y))) {
      KvGeVector2d wanted = size;
      image->setClipBoundaryToWholeImage(wanted);
    }
  }
  image->close();
}

bool KvDbRasterImageDefReactor::onDeleteImage(const KvDbRasterImageDef*, const Pixor::Image*, DeleteImageEvent, bool) {
  KvDbRasterImage* image = nullptr;
  const Kv::ErrorStatus status = kvdbOpenObject(image, ownerId(), KvDb::kForWrite);
  // True means keep the data. The opening is only a probe, closed again at once; other failures,
  // such as an erased owner, do not stand in the way of the deletion.
  if (isHeldOpen(status)) return true;
  if (image != nullptr) image->close();
  return false;
}

// ---- the definition's walks

bool KvDbImpRasterImageDef::askDeleteImage(int event) const {
  for (const KvDbReactorEntry& entry : self()->reactors()) {
    const Pixor::Image* image = nullptr;
    {
      // Fetched anew for each reactor, since the one before may have changed the image, and the
      // mutex is let go before the call so that a reactor may come back into the definition.
      const Lock lock(mutex_);
      image = wrapper_ != nullptr ? wrapper_->image() : nullptr;
    }
    const auto deleteEvent = static_cast<KvDbRasterImageDefReactor::DeleteImageEvent>(event);
    if (kvdbIsPersistentReactor(entry)) {
      KvDbRasterImageDefReactor* reactor = nullptr;
      // A reactor that cannot be opened has no say and does not block the deletion.
      if (kvdbOpenObject(reactor, entry.persistent, KvDb::kForNotify) != Kv::eOk) continue;
      const bool keep = reactor->onDeleteImage(self(), image, deleteEvent, true);
      reactor->close();
      // The first objection settles it and later reactors are not asked; unload then returns
      // eVetoed with the image still in place.
      if (keep) return true;
    } else if (auto* reactor = KvDbRasterImageDefTransReactor::cast(entry.transient)) {
      if (reactor->onDeleteImage(self(), image, deleteEvent, true)) return true;
    }
  }
  return false;
}

namespace {

// The image dictionary of the definition's drawing, open for read, or null.
KvDbDictionary* openImageDictionary(const KvDbObject* object) {
  KvDbDatabase* database = object != nullptr ? object->database() : nullptr;
  if (database == nullptr) return nullptr;
  const KvDbObjectId id = KvDbRasterImageDef::imageDictionary(database);
  KvDbDictionary* dictionary = nullptr;
  // On success the caller has to close the dictionary. A definition outside a database gets null,
  // so its file events reach nobody.
  if (id.isNull() || kvdbOpenObject(dictionary, id, KvDb::kForRead) != Kv::eOk) return nullptr;
  return dictionary;
}

// Returns true when a call returned true, which also ends the walk. False means that no reactor
// objected, or that there was no dictionary to ask.
template <class Call>
bool forEachFileReactor(const KvDbObject* definition, Call call) {
  KvDbDictionary* dictionary = openImageDictionary(definition);
  if (dictionary == nullptr) return false;
  // The entries are copied and the dictionary closed before the first call, so a reactor can open
  // the dictionary itself.
  const std::vector<KvDbReactorEntry> entries = dictionary->reactors();
  dictionary->close();
  for (const KvDbReactorEntry& entry : entries) {
    if (kvdbIsPersistentReactor(entry)) continue;
    auto* reactor = KvDbRasterImageDefFileAccessReactor::cast(entry.transient);
    if (reactor != nullptr && call(*reactor)) return true;
  }
  return false;
}

// A path a reactor gave back replaces the caller's; the reactor's buffer is
// the host's, freed here.
void takeSuppliedPath(KvChar*& supplied, KvString& path) {
  if (supplied == nullptr) return;
  path = supplied;
  // The reactor must have allocated the buffer with new[]. The text is copied out first, and the
  // pointer is cleared so it cannot be used again.
  delete[] supplied;
  supplied = nullptr;
}

}  // namespace

// The lambda returns false so that the walk goes on to the remaining reactors; a notification
// cannot be vetoed. The detach and close notices work the same way.
void KvDbImpRasterImageDef::notifyFileAttached(const KvString& name) const {
  forEachFileReactor(self(), [&](KvDbRasterImageDefFileAccessReactor& reactor) {
    reactor.fileAttached(self(), name.text());
    return false;
  });
}

void KvDbImpRasterImageDef::notifyFileDetached(const KvString& name) const {
  forEachFileReactor(self(), [&](KvDbRasterImageDefFileAccessReactor& reactor) {
    reactor.fileDetached(self(), name.text());
    return false;
  });
}

void KvDbImpRasterImageDef::notifyFileClosed(const KvString& name) const {
  forEachFileReactor(self(), [&](KvDbRasterImageDefFileAccessReactor& reactor) {
    reactor.fileClosed(self(), name.text());
    return false;
  });
}

bool KvDbImpRasterImageDef::resolveActivePathByReactors(const KvString& sourceName, const KvChar* candidate,
                                                        bool& found, KvString& path) const {
  // Each reactor sees the original candidate, which may be null, and not the path an earlier one
  // supplied. The last supplied path wins: if one gives a.png and the next b.png, path ends as
  // b.png. A veto stops the walk, and path may already be filled by then, so callers test the
  // result first.
  return forEachFileReactor(self(), [&](KvDbRasterImageDefFileAccessReactor& reactor) {
    KvChar* supplied = nullptr;
    const bool veto = reactor.resolveActivePath(self(), sourceName.text(), candidate, found, supplied);
    takeSuppliedPath(supplied, path);
    return veto;
  });
}

bool KvDbImpRasterImageDef::resolveSourcePathByReactors(const KvString& oldSourceName, const KvChar* newName,
                                                        bool& found, KvString& path) const {
  // Follows the same rules as the active path. assignSourceFile asks before it changes either
  // name, so a veto leaves the definition as it was.
  return forEachFileReactor(self(), [&](KvDbRasterImageDefFileAccessReactor& reactor) {
    KvChar* supplied = nullptr;
    const bool veto = reactor.resolveSourcePath(self(), oldSourceName.text(), newName, found, supplied);
    takeSuppliedPath(supplied, path);
    return veto;
  });
}

int KvDbImpRasterImageDef::entityCount(bool* locked) const {
  assertRead();
  if (locked != nullptr) *locked = false;
  int count = 0;
  bool failed = false;
  for (KvDbObjectId reactorId : self()->persistentReactors()) {
    KvDbObject* reactorObject = nullptr;
    const Kv::ErrorStatus opened = kvdbOpenObject(reactorObject, reactorId, KvDb::kForNotify, true);
    if (opened != Kv::eOk) {
      // A reactor gone with its image does not count; any other failure
      // makes the count unknown.
      failed = failed || !(opened == Kv::eWasErased || opened == Kv::eNullObjectId);
      continue;
    }
    // Reactors of other classes give a null id and are passed over. The owner is read before the
    // close, while the object may still be used.
    const KvDbObjectId imageId =
        KvDbRasterImageDefReactor::cast(reactorObject) != nullptr ? reactorObject->ownerId() : KvDbObjectId::kNull;
    reactorObject->close();
    if (imageId.isNull()) continue;
    KvDbRasterImage* image = nullptr;
    if (kvdbOpenObject(image, imageId, KvDb::kForNotify, true) != Kv::eOk) {
      failed = true;
      continue;
    }
    // The ids are copied out so that the image is closed before its layer is opened.
    const KvDbObjectId blockId = image->ownerId();
    const KvDbObjectId layerId = image->layerId();
    const bool imageErased = image->isErased();
    image->close();
    // An image also drops out when the block that holds it is erased, even if it is not erased
    // itself.
    if (blockId.isErased() || imageErased) continue;
    ++count;
    // The count does not stop at a locked layer, and a layer that cannot be opened leaves the flag
    // as it was without making the count fail.
    if (locked == nullptr) continue;
    KvDbLayerTableRecord* layer = nullptr;
    if (kvdbOpenObject(layer, layerId, KvDb::kForRead) == Kv::eOk) {
      *locked = *locked || layer->isLocked();
      layer->close();
    }
  }
  // One failure spoils the whole count: with two images counted and a third that would not open,
  // the answer is -1 and not 2.
  return failed ? -1 : count;
}

// The images of a definition in the drawing being worked on redraw from
// their own reactors; references to another drawing are pushed through
// the working drawing's reference graph.
void KvDbImpRasterImageDef::updateEntities() const {
  assertWrite();
  const KvDbDatabase* database = self()->database();
  if (database == nullptr || database == imgenabler::workingDatabase()) return;
  imgenabler::walkXrefGraphFrom(database, [](KvAdInternalServices&, const KvDbXrefGraphNode* node) {
    imgenabler::touchXrefReferences(node);
  });
}

// Runs as the definition closes, so several changes made during one opening lead to a single walk
// from here.
void KvDbImpRasterImageDef::subClose() { updateEntities(); }
