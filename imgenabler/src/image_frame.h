// The frame of an image or wipeout: the edges of its outline, each drawn
// as a two-point polyline with its edge number as selection marker, so that
// picks, snaps and subentity paths agree on which edge is which.
#pragma once

#include "cadhost/kv_gi.h"
#include "imgenabler/kv_db_raster_image.h"

namespace imgenabler {

// Edge i (from 1) joins vertex i - 1 and vertex i of a closed outline. A
// closed outline of three vertices is two points there and back: one edge.
int frameEdgeCount(const KvGePoint3dArray& vertices);
void drawFrame(KvGiGeometry& geometry, KvGiSubEntityTraits& traits, const KvGePoint3dArray& vertices);
// The frame as selection-only geometry: picked, never seen.
void drawSelectableFrame(KvGiGeometry& geometry, KvGiSubEntityTraits& traits, const KvGePoint3dArray& vertices);
// A selectable frame drawn fully transparent too, for systems that show
// selection-only geometry; the traits are as before afterwards.
void drawInvisibleFrame(KvGiGeometry& geometry, KvGiSubEntityTraits& traits, const KvGePoint3dArray& vertices);

// The working drawing's image frame setting (kv_db_raster_variables.h),
// -1 while the module itself writes IMAGEFRAME or when the raster
// variables cannot be opened.
int currentImageFrame();

}  // namespace imgenabler
