// Wipeouts: image entities whose picture is a polygon that hides what lies
// behind it. A wipeout keeps all of a raster image's data and filing; its
// adjustments are fixed, its boundary is its clip polygon in the pixel
// space of a 1 x 1 picture (centred on 0, from -0.5 to 0.5), and every
// wipeout draws from one shared definition of a single bitonal pixel. Its
// frame follows the drawing's wipeout variables (kv_db_wipeout_variables.h).
#pragma once

#include <cstdint>

#include "cadhost/kv_gi.h"
#include "cadhost/kv_gi_scan_lines.h"
#include "geometry/kv_ge_plane.h"
#include "imgenabler/kv_db_raster_image.h"

class KvDbWipeout : public KvDbRasterImage {
 public:
  KVRX_DECLARE_MEMBERS(KvDbWipeout);
  static const KvChar* className() { return u"KvDbWipeout"; }

  KvDbWipeout();
  ~KvDbWipeout() override;
  // Arrays of wipeouts cannot be made.
  static void* operator new[](std::size_t) noexcept { return nullptr; }
  static void operator delete[](void*) noexcept {}
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* pointer) { ::operator delete(pointer); }

  // Fixed adjustments: brightness and contrast 50, fade 0; the setters
  // store nothing and answer eInvalidInput.
  std::int8_t brightness() const override;
  std::int8_t contrast() const override;
  std::int8_t fade() const override;
  Kv::ErrorStatus setBrightness(std::int8_t value) override;
  Kv::ErrorStatus setContrast(std::int8_t value) override;
  Kv::ErrorStatus setFade(std::int8_t value) override;
  // Shown, shown unaligned and clipped always; never transparent. Setting
  // an option does nothing.
  void setDisplayOpt(ImageDisplayOpt option, bool on) override;
  bool isSetDisplayOpt(ImageDisplayOpt option) const override;
  // The picture is one unit square.
  KvGeVector2d scale() const override;
  KvGeVector2d imageSize(bool cached = false) const override;
  Kv::ErrorStatus subGetClassID(KvGuid* classId) const override;
  bool isClipped() const override;

  // Editing, copies and the listing.
  // Fits boundary points into the unit picture: the extent runs from the
  // smaller of `origin` and the points to the larger of (0, 0) and the
  // points; `size` becomes its larger side, `origin` its low corner, and
  // every point is mapped into -0.5..0.5 (y negated with `flip`).
  // eInvalidInput, with nothing changed, for an extent without width or
  // height.
  static Kv::ErrorStatus fitPointsToImage(KvGePoint2dArray& points, KvGePoint2d& origin, double& size, bool flip);
  // Whether two edges of the polyline (taken in x and y) cross at a point
  // that is none of their ends; edges of no length are skipped.
  static bool IsSelfIntersecting(const KvGePoint3dArray& points);
  // The inverse of an affine 2D matrix. False, with `inverse` untouched,
  // for a matrix that has none: callers answer eInvalidInput then.
  static bool fastMatrixInvert(const KvGeMatrix2d& matrix, KvGeMatrix2d& inverse);
  // The plane through the origin, u and v.
  void getPlane(KvGeBoundedPlane& plane) const;
  // Appends the wipeout (not yet in a database) to the working drawing: to
  // its paper space while a layout is current and the user works in paper
  // space, else to its model space; the wipeout stays open for write.
  // eNotApplicable while the image module's service is not registered,
  // eNoDatabase without a working drawing, else the first failure of the
  // block table or record.
  Kv::ErrorStatus append(KvDbObjectId& id);
  // A wipeout of the same properties, placement and boundary (always a
  // polygon); null when the copy is not a wipeout.
  KvRxObject* clone() const override;
  // The image's lines, then the boundary's vertices in user coordinates.
  void list() const override;
  // eInvalidInput for a singular matrix.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  // eInvalidInput for a singular matrix, eCannotScaleNonUniformly for one
  // that does not scale evenly or is not orthogonal (no copy either way);
  // else a clone moved by the matrix.
  Kv::ErrorStatus getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const override;
  // The grip-data form is the image's: it moves the first grip's index
  // through the index form below.
  using KvDbRasterImage::moveGripPointsAt;
  // Moves boundary vertices (the closing one with the first) by the offset
  // carried into the plane along the view, then fits the boundary into the
  // unit picture again, growing or moving the placement so that the other
  // vertices stay where they are. eInvalidInput, with nothing changed, for
  // an index that names no vertex or a boundary that collapses.
  Kv::ErrorStatus moveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) override;
  // Drawing, scan lines and the shared picture.
  // Makes the definition every wipeout draws from and gives it its picture
  // of one bitonal pixel, when that has not been done: eOk when it is
  // loaded, eInvalidIndex without the image module's service "PQV",
  // eKeyNotFound when the picture cannot be made, else the definition's
  // setImage status. The constructor runs it.
  static Kv::ErrorStatus createImageDefinition();
  // Whether the frame shows, by the working drawing's wipeout frame setting
  // (kv_db_wipeout_variables.h): on, and highlighted-where-unmarked, always;
  // where-marked when bit 0 of the stored fade byte is set; on-but-not-
  // plotted unless plotting; never when off or without the variables.
  bool isFrameVisible(bool plotting) const;
  // The setting highlights this wipeout: highlighted-where-unmarked with
  // bit 0 of the stored fade byte clear.
  bool isHighlighted() const;
  // isFrameVisible on screen.
  bool frame() const;
  // Draws nothing that serves every view (it answers false, so each view
  // is drawn by viewportDraw); only the extents of a frameless boundary.
  bool worldDraw(KvGiWorldDraw* draw) override;
  // The picture, or for the plot devices that take areas a filled polygon,
  // and the frame: visible, or invisible but selectable while FRAMESELECTION
  // is on and not plotting. Without the image service: the frame alone.
  void viewportDraw(KvGiViewportDraw* draw) override;
  // The image's answer with the flag that marks a wipeout to the system.
  std::uint32_t setAttributes(KvGiSubEntityTraits& traits) override;
  // The shared picture's rows mapped onto the wipeout; never null: an
  // answer without rows (no service, navigating, a device rectangle with
  // no area, no picture) has the wipeout's id and status 1.
  KvGiSentScanLines* getScanLines(KvGiRequestScanLines& request) const override;
  // The points as one polygon filled in opaque white, plotted by its own
  // plot style, the traits restored after; false, drawing nothing, for
  // more than 201 points or a boundary that crosses itself.
  bool drawFilledPloygon(KvGiViewportDraw* draw, const KvGePoint3dArray& points) const;
  // One polyline per edge, marked with its edge number (image_frame.h).
  void drawFrame(KvGiViewportDraw* draw, const KvGePoint3dArray& points) const;
  // The matrix taking the device rectangle (lower-left and upper-right
  // corners) onto a pixel grid of width x height whose first pixel centre
  // is (0, 0). A side shorter than 1e-7 is lengthened to it, keeping the
  // proportion. eInvalidInput for a side of length 0 or a grid of no
  // pixels; the matrix is then untouched.
  static Kv::ErrorStatus setDcToScreen(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight,
                                       std::int32_t width, std::int32_t height, KvGeMatrix2d& matrix);
  // The points' extents become the entity's extents in the world draw.
  void setFrameExtents(KvGiWorldDraw* draw, const KvGePoint3dArray& points) const;
};
