/*
 * Draws an outline edge by edge, plainly, as selection-only geometry, or as fully transparent
 * selection-only geometry. The variants nest: the transparent one calls the selection-only one,
 * which calls the plain loop, and those two put back the trait they changed. Apart from drawing,
 * it reads the current frame setting, closing the raster variables before the value is returned.
 */
#include "image_frame.h"

#include "imgenabler/kv_db_raster_variables.h"

namespace imgenabler {

int frameEdgeCount(const KvGePoint3dArray& vertices) {
  const int count = vertices.length();
  if (count == 3) return 1;
  // A closed rectangle has five vertices and so 5 - 1 = 4 edges; one vertex or none gives 0.
  return count > 1 ? count - 1 : 0;
}

void drawFrame(KvGiGeometry& geometry, KvGiSubEntityTraits& traits, const KvGePoint3dArray& vertices) {
  const int edges = frameEdgeCount(vertices);
  for (int edge = 1; edge <= edges; ++edge) {
    traits.setSelectionMarker(edge);
    const KvGePoint3d ends[] = {vertices[edge - 1], vertices[edge]};
    geometry.polyline(2, ends, nullptr, kKvGsNullMarker);
  }
}

void drawSelectableFrame(KvGiGeometry& geometry, KvGiSubEntityTraits& traits, const KvGePoint3dArray& vertices) {
  const bool selectionOnly = traits.selectionGeom();
  traits.setSelectionGeom(true);
  drawFrame(geometry, traits, vertices);
  traits.setSelectionGeom(selectionOnly);
}

void drawInvisibleFrame(KvGiGeometry& geometry, KvGiSubEntityTraits& traits, const KvGePoint3dArray& vertices) {
  const KvCmTransparency transparency = traits.transparency();
  traits.setTransparency(KvCmTransparency(0));
  drawSelectableFrame(geometry, traits, vertices);
  traits.setTransparency(transparency);
}

int currentImageFrame() {
  // None while the module itself writes IMAGEFRAME.
  KvDbRasterVariables* variables = KvDbRasterVariables::openRasterVariables(KvDb::kForRead, nullptr);
  if (variables == nullptr) return KvDbRasterVariables::kImageFrameInvalid;
  const int frame = variables->imageFrame();
  variables->close();
  return frame;
}

}  // namespace imgenabler
