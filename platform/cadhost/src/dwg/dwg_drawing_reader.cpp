#include "dwg/dwg_drawing_reader.h"

#include "dwg/dwg_file.h"
#include "dxf/dxf_drawing_reader.h"

namespace {

Kv::ErrorStatus readBinaryDrawing(std::string_view bytes, std::string& message) {
  DwgFile file;
  if (const Kv::ErrorStatus status = file.open(bytes, message); status != Kv::eOk) return status;
  std::size_t damaged = 0;
  for (const auto& entry : file.objectMap()) {
    DwgObjectRecord record;
    std::string reason;
    if (!file.readObject(entry.first, record, reason)) ++damaged;
  }
  // The container is whole; the objects' decoders are what turn it into a
  // database, and until they are in place the drawing is refused whole
  // rather than read in part.
  const std::optional<DwgReleaseName> release = dwgReleaseOf(file.versionCode());
  message = "the objects of " + std::string(file.versionCode()) + " (" + std::string(release->name) +
            ") binary drawings are not read yet (" + std::to_string(file.objectMap().size()) + " objects, " +
            std::to_string(damaged) + " damaged)";
  return Kv::eDwgNotRecognized;
}

}  // namespace

Kv::ErrorStatus kvdbReadDrawingBytes(KvDbDatabase& database, std::string_view bytes, std::string& message) {
  if (!dwgLooksBinary(bytes)) return kvdbReadDxfBytes(database, bytes, message);
  return readBinaryDrawing(bytes, message);
}
