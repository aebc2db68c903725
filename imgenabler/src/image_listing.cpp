// The listing of an image: the host's common lines, then the image's own
// properties, one labelled line each. The labels are the host's numbered
// texts; they are printed as values, never used as formats, so a text with
// a per-cent sign prints as it is.
#include <numbers>
#include <string>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_host.h"
#include "imgenabler/pqv_utils.h"
#include "imp_raster_image.h"
#include "listing_lines.h"
#include "module_services.h"

namespace {

enum ListingText : unsigned {
  kImageName = 10024,
  kInsertionPoint = 10025,
  kScaleFactor = 10026,
  kRotation = 10027,
  kNormal = 10028,
  kBrightness = 10029,
  kContrast = 10030,
  kFade = 10031,
  kShowImage = 10032,
  kYes = 10033,
  kNo = 10034,
  kShowUnaligned = 10035,
  kTransparency = 10036,
  kOn = 10037,
  kOff = 10038,
  kClipping = 10039,
  kClipBoundary = 10040,
  kPolygonal = 10041,
  kRectangular = 10042,
  kClipVertexCount = 10043,
  kVertex = 10044,
};

std::string text(unsigned id) { return kvStringToUtf8(imgenabler::loadResourceString(id)); }

void printLine(unsigned label, const std::string& value) { imgenabler::printListingLine(text(label), value); }

using imgenabler::listingDecimals;
using imgenabler::listingPoint;
using imgenabler::listingReal;
using imgenabler::worldToUser;

KvGeVector3d userZAxis() { return PQVUtils::rx_ucsXDir().crossProduct(PQVUtils::rx_ucsYDir()).normal(); }

// The key of the definition in the working drawing's image dictionary;
// empty when it is not there.
std::string imageName(KvDbObjectId definition) {
  KvString name;
  if (imgenabler::imageDefinitionName(nullptr, definition, name) != Kv::eOk) name.clear();
  return kvStringToUtf8(name);
}

}  // namespace

void KvDbImpRasterImage::subList() const {
  owner()->KvDbEntity::list();
  printLine(kImageName, imageName(definitionId_));
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  getOrientation(origin, u, v);
  printLine(kInsertionPoint, listingPoint(worldToUser(origin, false)));
  printLine(kScaleFactor, listingReal(scale().x, listingDecimals(u"LUPREC", 4)));
  const KvGeVector3d normal = u.normal().crossProduct(v.normal()).normal();
  const KvGeVector3d userZ = userZAxis();
  if (normal.isParallelTo(userZ) && normal.dotProduct(userZ) > 0.0) {
    // An angle is printed to the places of angles.
    const double degrees = PQVUtils::rx_ucsXDir().angleTo(u, normal) * 180.0 / std::numbers::pi;
    printLine(kRotation, listingReal(degrees, listingDecimals(u"AUPREC", 0)));
  } else {
    printLine(kNormal, listingPoint(worldToUser(KvGePoint3d::kOrigin + normal, true)));
  }
  auto unsignedText = [](std::int8_t value) { return std::to_string(static_cast<std::uint8_t>(value)); };
  printLine(kBrightness, unsignedText(brightness()));
  printLine(kContrast, unsignedText(contrast()));
  printLine(kFade, unsignedText(fade()));
  printLine(kShowImage, text(isSetDisplayOpt(KvImage::kShow) ? kYes : kNo));
  printLine(kShowUnaligned, text(isSetDisplayOpt(KvImage::kShowUnAligned) ? kYes : kNo));
  printLine(kTransparency, text(isSetDisplayOpt(KvImage::kTransparent) ? kOn : kOff));
  printLine(kClipping, text(isSetDisplayOpt(KvImage::kClip) ? kOn : kOff));
  printLine(kClipBoundary, text(clipBoundary_.type() == ClipBndy::kPoly ? kPolygonal : kRectangular));
  KvGePoint3dArray vertices;
  if (owner()->getVertices(vertices) != Kv::eOk) return;
  printLine(kClipVertexCount, std::to_string(vertices.length() - 1));
  for (int i = 0; i + 1 < vertices.length(); ++i) printLine(kVertex, listingPoint(worldToUser(vertices[i], false)));
}
