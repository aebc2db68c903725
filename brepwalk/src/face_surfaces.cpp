// The surfaces of faces: bounded surfaces over the kernel face, NURBS
// surfaces, and the face rebuilt with spline geometry as trimmed NURBS.
#include <memory>

#include "geometry/kv_ge_surfaces.h"
#include "imp_entity.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_create.h"
#include "modeler/kv_krn_surfaces.h"
#include "modeler/kv_krn_topo.h"

using namespace brepwalk;
using KvModeler::ENTITY;
using KvModeler::Topo::KvKrnBody;
using KvModeler::Topo::KvKrnFace;

namespace {

// `surface` is written only on success, which lets getSurface dereference it as soon as the status
// is kOk.
KvBr::ErrorStatus faceSurface(const KvKrnFace& face, KvGeSurface*& surface) {
  if (face.isNull() || face.isDegenerate()) return KvBr::kNoKernelEntity;
  // A spline face can lack usable spline data, so its surface is fetched once as a probe and freed
  // at the end of this block; the result is built from the face itself.
  if (face.isSpline()) {
    const std::unique_ptr<KRN::surface_xs> spline(face.getSurface(true, true, false));
    if (KvModeler::Geom::KvKrnSplineSurface(spline.get()).isNull()) return KvBr::kNoKernelEntity;
  }
  // Over the face, not its surface, so the surface keeps the face's bounds.
  KvGeExternalBoundedSurface* made = KvModeler::Geom::newBoundedSurface(face, true);
  if (made == nullptr) return KvBr::kOutOfMemory;
  surface = made;
  return KvBr::kOk;
}

// Hands the array out as soon as it is made, every slot null until filled,
// so a failure half-way leaves nothing uninitialised for the caller.
KvBr::ErrorStatus faceAsTrimmedNurbs(ENTITY* face, unsigned int& count, KvGeExternalBoundedSurface**& surfaces) {
  // Both outputs are cleared before the first check, so a failure ahead of the allocation leaves a
  // count of 0 and a null array.
  count = 0;
  surfaces = nullptr;
  if (KvKrnFace(face).isNull()) return KvBr::kNoKernelEntity;
  // The conversion works on a whole body, so the face is first put into a temporary one. Both
  // temporary bodies are freed on every return.
  const KvModeler::OwnedBody single(KvModeler::Create::bodyFromFaces(1, &face, false, true));
  if (!single) return KvBr::kKernelFailed;
  // The spline conversion changes the body it is given, so it gets a copy of its own.
  const KvModeler::OwnedBody splines(KvKrnBody(single.get()).copy(true));
  if (!splines || !KvModeler::Geom::convertToSpline(splines.get())) return KvBr::kKernelFailed;
  KvModeler::ENTITY_LIST faces;
  KvKrnBody(splines.get()).getFaces(faces);
  // The count is taken from the converted body and not assumed to be 1.
  count = static_cast<unsigned int>(faces.count());
  // The trailing parentheses make every slot null. If the third of four faces fails, the caller
  // gets a count of 4 with slots 0 and 1 filled and slots 2 and 3 null, and can release them all
  // alike.
  surfaces = new KvGeExternalBoundedSurface*[count]();
  for (int i = 0; i < faces.count(); ++i) {
    const KvKrnFace converted(faces[i]);
    if (converted.isNull() || converted.isDegenerate()) return KvBr::kKernelFailed;
    surfaces[i] = KvModeler::Geom::newBoundedSurface(converted, true);
    if (surfaces[i] == nullptr) return KvBr::kOutOfMemory;
  }
  return KvBr::kOk;
}

}  // namespace

// The new surface belongs to the caller. It is already in `surface` when the transform is applied,
// so it is there to be deleted even if that step reports a failure.
KvBr::ErrorStatus KvBrFace::getSurface(KvGeSurface*& surface) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  if (const KvBr::ErrorStatus status = faceSurface(KvKrnFace(imp->entity()), surface); status != KvBr::kOk) {
    return status;
  }
  return transformResult(*surface, imp->insertTransform());
}

KvBr::ErrorStatus KvBrFace::getSurfaceAsNurb(KvGeNurbSurface& nurb, const double* requiredFitTolerance,
                                             double* achievedFitTolerance) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  // Null means no demand and 0.0 is accepted; beyond the sign, the required tolerance has no
  // influence on the result.
  if (requiredFitTolerance != nullptr && *requiredFitTolerance < 0.0) return KvBr::kNegativeValue;
  const KvKrnFace face(imp->entity());
  if (face.isNull() || face.isDegenerate()) return KvBr::kNoKernelEntity;
  const std::unique_ptr<KRN::surface_xs> kernel(face.getSurface(true, false, false));
  // Both the kernel surface and the converted one are temporaries of this call; the caller's
  // object receives its value by assignment below.
  const std::unique_ptr<KvGeSurface> converted(KvModeler::Geom::KvKrnSplineSurface(kernel.get()).getGeSurface(true));
  // The kind test is what makes the cast below valid, and the null test has to come before it.
  if (!converted || !converted->isKindOf(KvGe::kNurbSurface)) return KvBr::kNoKernelEntity;
  nurb = static_cast<const KvGeNurbSurface&>(*converted);
  // The conversion is exact: nothing was approximated.
  if (achievedFitTolerance != nullptr) *achievedFitTolerance = 0.0;
  // `nurb` already holds the surface in the brep's own coordinates here, so when the transform is
  // refused the caller's object has changed despite the error.
  return transformResult(nurb, imp->insertTransform());
}

KvBr::ErrorStatus KvBrFace::getSurfaceAsTrimmedNurbs(unsigned int& count,
                                                     KvGeExternalBoundedSurface**& surfaces) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  // Validated whatever the level.
  if (const KvBr::ErrorStatus status = validateAt(imp->data(), KvBr::kValidateEachQuery); status != KvBr::kOk) {
    return status;
  }
  // A failure may still leave an array with some surfaces in it, and these are the caller's to
  // release, whatever the status.
  if (const KvBr::ErrorStatus status = faceAsTrimmedNurbs(imp->entity(), count, surfaces); status != KvBr::kOk) {
    return status;
  }
  // One transform serves all the surfaces, since they all come from the same face.
  const KvGeMatrix3d& transform = imp->insertTransform();
  for (unsigned int i = 0; i < count; ++i) {
    // The rule turns every surface or none: it refuses before touching any.
    if (const KvBr::ErrorStatus status = transformResult(*surfaces[i], transform); status != KvBr::kOk) {
      return status;
    }
  }
  return KvBr::kOk;
}
