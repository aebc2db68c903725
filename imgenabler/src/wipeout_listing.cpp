// The listing of a wipeout: the image's lines, then its boundary's
// vertices (the closing one left out) in user coordinates, under the
// wipeout's own labels.
#include <string>

#include "imgenabler/kv_db_wipeout.h"
#include "listing_lines.h"
#include "wipeout_application.h"

namespace {

using imgenabler::kBoundaryVertex;
using imgenabler::kBoundaryVertexCount;

// Empty while the application's texts are not loaded.
std::string label(unsigned id) {
  KvString text;
  if (const KvRxResourceInstance* texts = imgenabler::wipeoutResources()) texts->tryLoadString(text, id);
  return kvStringToUtf8(text);
}

}  // namespace

void KvDbWipeout::list() const {
  KvDbRasterImage::list();
  KvGePoint3dArray vertices;
  if (getVertices(vertices) != Kv::eOk || vertices.isEmpty()) return;
  const int count = vertices.length() - 1;
  imgenabler::printListingLine(label(kBoundaryVertexCount), std::to_string(count));
  for (int i = 0; i < count; ++i) {
    imgenabler::printListingLine(label(kBoundaryVertex), imgenabler::listingPoint(imgenabler::worldToUser(vertices[i], false)));
  }
}
