// Moving an image as a whole: transforms (the clip boundary stays in pixel
// space, so it moves with the picture), transformed copies tied to the
// definition by a reactor of their own, explosion into the outline's
// lines, extents, and the exchange of ids with another image.
#include <memory>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imgenabler/pqv_utils.h"
#include "imp_raster_image.h"

namespace {

// Takes a reactor added for a copy that did not come about out of the
// drawing again.
void eraseReactor(KvDbObjectId reactorId) {
  KvDbObject* reactor = nullptr;
  if (kvdbOpenObject(reactor, reactorId, KvDb::kForWrite) != Kv::eOk) return;
  reactor->erase();
  reactor->close();
}

// Gives the reactor of an image the image's id as owner.
void setReactorOwner(KvDbObjectId reactorId, KvDbObjectId imageId) {
  KvDbObject* reactor = nullptr;
  if (kvdbOpenObject(reactor, reactorId, KvDb::kForWrite, true) != Kv::eOk) return;
  reactor->setOwnerId(imageId);
  reactor->close();
}

}  // namespace

KvGeVector3d KvDbImpRasterImage::planeNormal() const {
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  owner()->getOrientation(origin, u, v);
  return u.normal().crossProduct(v.normal()).normal();
}

Kv::ErrorStatus KvDbImpRasterImage::subTransformBy(const KvGeMatrix3d& transform) {
  if (transform.isSingular()) return Kv::eInvalidInput;
  assertWrite();
  origin_.transformBy(transform);
  u_.transformBy(transform);
  v_.transformBy(transform);
  return owner()->xDataTransformBy(transform);
}

Kv::ErrorStatus KvDbImpRasterImage::subGetTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  copy = nullptr;
  // Refused before anything is made, so a failed copy leaves no reactor.
  if (transform.isSingular()) return Kv::eInvalidInput;
  // The copy's reactor lives in the image's drawing: an image in none has
  // nowhere to put it.
  KvDbDatabase* database = owner()->database();
  if (database == nullptr) return Kv::eNoDatabase;
  std::unique_ptr<KvRxObject> cloned(owner()->clone());
  if (cloned == nullptr || KvDbRasterImage::cast(cloned.get()) == nullptr) return Kv::eNotThatKindOfClass;
  std::unique_ptr<KvDbRasterImage> image(KvDbRasterImage::cast(cloned.release()));

  KvDbRasterImageDefReactor* reactor = RasterImageDefImp::getCreateReactor()();
  if (reactor == nullptr) return Kv::eOutOfMemory;
  KvDbObjectId reactorId;
  if (const Kv::ErrorStatus status = database->addKvDbObject(reactorId, reactor); status != Kv::eOk) {
    delete reactor;
    return status;
  }
  reactor->close();
  image->setReactorId(reactorId);

  KvDbRasterImageDef* definition = nullptr;
  if (const Kv::ErrorStatus status = openDefinition(KvDb::kForWrite, definition); status != Kv::eOk) {
    eraseReactor(reactorId);
    return status;
  }
  // Without a definition there is nothing to copy the image of.
  if (definition == nullptr) {
    eraseReactor(reactorId);
    return Kv::eOk;
  }
  definition->addPersistentReactor(reactorId);
  closeDefinition(definition);

  if (const Kv::ErrorStatus status = image->transformBy(transform); status != Kv::eOk) {
    if (openDefinition(KvDb::kForWrite, definition) == Kv::eOk && definition != nullptr) {
      definition->removePersistentReactor(reactorId);
      closeDefinition(definition);
    }
    eraseReactor(reactorId);
    return status;
  }
  copy = image.release();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::subExplode(KvDbVoidPtrArray& entitySet) const {
  KvGePoint3dArray vertices;
  if (const Kv::ErrorStatus status = owner()->getVertices(vertices); status != Kv::eOk) return status;
  const KvGeVector3d normal = planeNormal();
  for (int i = 0; i + 1 < vertices.length(); ++i) {
    auto* edge = new KvDbLine(vertices[i], vertices[i + 1]);
    if (!normal.isZeroLength()) edge->setNormal(normal);
    edge->setPropertiesFrom(owner());
    entitySet.append(edge);
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::subGetGeomExtents(KvDbExtents& extents) const {
  // An inverted clip shows everything but its inside: the whole picture.
  KvGePoint3dArray vertices;
  const Kv::ErrorStatus status = getVertices(vertices, !(isClipped() && isClipInverted()));
  for (const KvGePoint3d& vertex : vertices) extents.addPoint(vertex);
  return status;
}

Kv::ErrorStatus KvDbImpRasterImage::subSwapIdWith(KvDbObjectId otherId, bool swapXdata, bool swapExtDict) {
  assertWrite();
  KvDbObjectId otherReactor;
  if (KvDbRasterImage* other = PQVUtils::openRasterEntity(otherId, KvDb::kForRead, true)) {
    otherReactor = other->reactorId();
    other->close();
  }
  const KvDbObjectId ownId = owner()->objectId();
  if (const Kv::ErrorStatus status = owner()->KvDbObject::swapIdWith(otherId, swapXdata, swapExtDict);
      status != Kv::eOk) {
    return status;
  }
  // Each reactor names its image by id: both follow their images.
  setReactorOwner(reactorId_, owner()->objectId());
  if (!otherReactor.isNull()) setReactorOwner(otherReactor, ownId);
  return Kv::eOk;
}
