// The vocabulary of editing entities in place: grips (in the plain point
// form and as KvDbGripData, which carries the entity's application data and
// its callbacks), object snap modes, intersection extension kinds and
// graphics markers. The entity operations that use it are declared in
// kv_db_entity.h.
#pragma once

#include <cstdint>

#include "cadhost/kv_array.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_types.h"
#include "geometry/kv_ge.h"

class KvDbGripData;
// The drawing interfaces' per-viewport context; a grip that draws its own
// glyph receives one.
class KvGiViewportDraw;

using KvGePoint3dArray = KvArray<KvGePoint3d>;
using KvDbIntArray = KvArray<int>;
using KvGsMarkerArray = KvArray<KvGsMarker>;
// Grip data made by an entity; whoever asked for the grips deletes the
// KvDbGripData objects, the entity keeps its application data.
using KvDbGripDataPtrArray = KvArray<KvDbGripData*>;

namespace KvDb {

// What the host tells an entity when grip editing ends.
enum GripStat : int {
  kGripsDone = 0,
  kGripsToBeDeleted = 1,  // the grip data handed out is dropped: free its application data
  kDimDataToBeDeleted = 2,
};

enum OsnapMode : int {
  kOsModeEnd = 1,
  kOsModeMid = 2,
  kOsModeCen = 3,
  kOsModeNode = 4,
  kOsModeQuad = 5,
  kOsModeIns = 7,
  kOsModePerp = 8,
  kOsModeTan = 9,
  kOsModeNear = 10,
};

// Which operands of an intersection count beyond their ends.
enum Intersect : int {
  kOnBothOperands = 0,  // neither is extended
  kExtendThis = 1,
  kExtendArg = 2,
  kExtendBoth = 3,
};

}  // namespace KvDb

// What a grip's hot-grip function answers.
enum KvDbGripOperationStatus : int {
  kGripOpOk = 0,                 // the grip did nothing; editing goes on as usual
  kGripOpFailure = 1,            // the entity could not be reached
  kGripOpNotInThisContext = 3,   // the grip does not act in the context it was made hot in
  kGripOpGetNewGripPoints = 4,   // the grip acted on the entity: ask for its grips again
};

// Made hot by the user (context flags from the host).
using GripOperationPtr = KvDbGripOperationStatus (*)(KvDbGripData* grip, const KvDbObjectId& entity,
                                                     int contextFlags);
// Draws the grip's own glyph in a viewport, at the grip point, `gripSize`
// pixels large.
using GripViewportDrawPtr = void (*)(KvDbGripData* grip, KvGiViewportDraw* draw, const KvDbObjectId& entity,
                                     int drawType, KvGePoint3d* imageGripPoint, int gripSize);
// The grip's tooltip, or null; the text stays the entity module's.
using GripToolTipPtr = const KvChar* (*)(KvDbGripData* grip);

class KvDbGripData {
 public:
  // Set by default: the host draws the grip with its own glyph. A grip
  // that draws itself (a viewport-draw function) clears it.
  static constexpr std::uint32_t kHostDrawsGlyph = 0x80;

  KvDbGripData() = default;
  explicit KvDbGripData(const KvGePoint3d& point) : point_(point) {}

  const KvGePoint3d& gripPoint() const { return point_; }
  void setGripPoint(const KvGePoint3d& point) { point_ = point; }
  // The entity's own data for the grip, not owned by the grip data.
  void* appData() const { return appData_; }
  void setAppData(void* data) { appData_ = data; }
  KvRxClass* appDataKvRxClass() const { return appDataClass_; }
  void setAppDataKvRxClass(KvRxClass* cls) { appDataClass_ = cls; }
  std::uint32_t bitFlags() const { return flags_; }
  void setBitFlags(std::uint32_t flags) { flags_ = flags; }
  GripOperationPtr hotGripFunc() const { return hotGrip_; }
  void setHotGripFunc(GripOperationPtr function) { hotGrip_ = function; }
  GripViewportDrawPtr viewportDraw() const { return viewportDraw_; }
  void setViewportDraw(GripViewportDrawPtr function) { viewportDraw_ = function; }
  GripToolTipPtr toolTipFunc() const { return toolTip_; }
  void setToolTipFunc(GripToolTipPtr function) { toolTip_ = function; }

 private:
  KvGePoint3d point_;
  void* appData_ = nullptr;
  KvRxClass* appDataClass_ = nullptr;
  std::uint32_t flags_ = kHostDrawsGlyph;
  GripOperationPtr hotGrip_ = nullptr;
  GripViewportDrawPtr viewportDraw_ = nullptr;
  GripToolTipPtr toolTip_ = nullptr;
};
