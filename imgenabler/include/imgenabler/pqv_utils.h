// Small services around images: the image file extensions and the file
// dialog's filter, remote-file transfer, typed opening of images and
// definitions, the current coordinate system's axes, the drawing's image
// units with their names and conversions, and the user scale kept in the
// drawing's raster variables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_string.h"
#include "geometry/kv_ge.h"
#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"

namespace PQVUtils {

// The extensions (";" between them, no dots) and the file dialog's filter
// of the imaging toolkit; empty when it has no services.
KvString getImageFileExtensions();
KvString getImageFilterString();
// The host's transfer of a remote file; its status (see KvRemoteFileStatus).
int TransferFile(const KvChar* source, KvChar* destination, std::size_t size);
int TransferFile(const KvChar* source, KvString& destination);
// The object opened in the mode when it is of the class; null otherwise
// (an object of another class is closed again).
KvDbRasterImageDef* openRasterDef(KvDbObjectId id, KvDb::OpenMode mode);
KvDbRasterImageDef* openImageDef(KvDbObjectId id, KvDb::OpenMode mode);
KvDbRasterImage* openRasterEntity(KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false);
// The working drawing's coordinate system axes (the world's without one).
KvGeVector3d rx_ucsXDir();
KvGeVector3d rx_ucsYDir();
// The image units of the drawing's insertion units (the working drawing's
// for null; 0 without one).
std::int32_t userScale(KvDbDatabase* database);
// The display name of an image unit (-1: the drawing's insertion unit),
// cut to fit the buffer of `size` units with its terminator.
void getUserScaleText(KvChar* buffer, std::size_t size, std::int32_t units, KvDbDatabase* database);
// The factor from one unit to another by name (the first blank of each
// name taken as "_"): false when the host's converter does not know them.
bool convertUnits(const KvChar* fromName, const KvChar* toName, double& factor);
// The factor between image units; 1.0 for kNone and on any failure.
double convertUnits(std::int32_t fromUnits, std::int32_t toUnits);
// Sets the working drawing's user scale to the unit of that display name
// (letter case ignored): false when no unit has the name, while the module
// itself sets IMAGEFRAME, or when the raster variables cannot be opened.
bool setUserScaleText(const KvChar* text);
// A new reactor from the creator registered with the definitions.
KvDbRasterImageDefReactor* getCreateReactor();

}  // namespace PQVUtils
