/*
 * Small helpers for file filters supplied by the host, fetching remote files, opening raster
 * objects, the working drawing's UCS axes and drawing units. The unit functions share one route: a
 * unit number becomes a resource text, and that text, respelled, is what the host's converter
 * works with; setUserScaleText goes the other way, from text to number. The open functions hand
 * back an open object, which the caller must close.
 */
#include "imgenabler/pqv_utils.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "cadhost/kv_db_host.h"
#include "cadhost/kv_ut_units.h"
#include "image_units.h"
#include "imaging/pixor_services.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "module_services.h"

namespace PQVUtils {
namespace {

// The display names of the units 1 to 20 are texts 10001 to 10020; every
// other value is "unitless", text 10021.
constexpr unsigned kFirstUnitText = 10000;
constexpr unsigned kUnitlessText = 10021;
constexpr std::int32_t kLastUnit = 20;

unsigned unitTextId(std::int32_t units) {
  return units >= 1 && units <= kLastUnit ? kFirstUnitText + static_cast<unsigned>(units) : kUnitlessText;
}

// The converter's spelling of a display name: its first blank as "_".
KvString converterName(const KvChar* name) {
  // A null name becomes an empty one. Blanks after the first are kept, so "a b c" turns into "a_b
  // c".
  std::u16string text(name != nullptr ? name : u"");
  if (const std::size_t blank = text.find(u' '); blank != std::u16string::npos) text[blank] = u'_';
  return KvString(text.c_str());
}

KvChar lowered(KvChar ch) {
  if (ch >= u'A' && ch <= u'Z') return static_cast<KvChar>(ch - u'A' + u'a');
  // ASCII is settled without the C locale; other characters go through towlower, whose answer
  // depends on it.
  if (ch < 128) return ch;
  return static_cast<KvChar>(std::towlower(static_cast<wint_t>(ch)));
}

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](KvChar x, KvChar y) { return lowered(x) == lowered(y); });
}

void copyCut(KvChar* buffer, std::size_t size, const KvString& text) {
  if (buffer == nullptr || size == 0) return;
  // The size counts the terminator: size 4 and the text "metres" leave "met" and the zero. A null
  // buffer or size 0 is not written to.
  const std::size_t units = std::min<std::size_t>(text.length(), size - 1);
  std::copy_n(text.text(), units, buffer);
  buffer[units] = 0;
}

}  // namespace

KvString getImageFileExtensions() {
  NvHostImageAppServices* services = getNvHostImageAppServices();
  return services != nullptr ? kvStringFromUtf8(services->imageFileExtensions()) : KvString();
}

KvString getImageFilterString() {
  NvHostImageAppServices* services = getNvHostImageAppServices();
  return services != nullptr ? kvStringFromUtf8(services->imageFileFilter()) : KvString();
}

int TransferFile(const KvChar* source, KvChar* destination, std::size_t size) {
  KvString local;
  const int status = TransferFile(source, local);
  // The buffer is filled whatever the status is, so it holds a terminated string after a failure
  // too.
  copyCut(destination, size, local);
  return status;
}

int TransferFile(const KvChar* source, KvString& destination) {
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  if (services == nullptr) return kKvRemoteFileFailed;
  return services->getRemoteFile(source, destination, false);
}

KvDbRasterImageDef* openRasterDef(KvDbObjectId id, KvDb::OpenMode mode) {
  KvDbRasterImageDef* definition = nullptr;
  kvdbOpenObject(definition, id, mode);
  return definition;
}

KvDbRasterImageDef* openImageDef(KvDbObjectId id, KvDb::OpenMode mode) { return openRasterDef(id, mode); }

KvDbRasterImage* openRasterEntity(KvDbObjectId id, KvDb::OpenMode mode, bool openErased) {
  KvDbRasterImage* image = nullptr;
  kvdbOpenObject(image, id, mode, openErased);
  return image;
}

KvGeVector3d rx_ucsXDir() {
  const KvDbDatabase* database = imgenabler::workingDatabase();
  return database != nullptr ? database->ucsxdir() : KvGeVector3d::kXAxis;
}

KvGeVector3d rx_ucsYDir() {
  const KvDbDatabase* database = imgenabler::workingDatabase();
  return database != nullptr ? database->ucsydir() : KvGeVector3d::kYAxis;
}

std::int32_t userScale(KvDbDatabase* database) {
  // A null database means the working one; without that either, the answer is 0.
  if (database == nullptr) database = imgenabler::workingDatabase();
  if (database == nullptr) return 0;
  return imgenabler::imageUnitsFromInsunits(static_cast<int>(database->insunits()));
}

void getUserScaleText(KvChar* buffer, std::size_t size, std::int32_t units, KvDbDatabase* database) {
  // -1 asks for the drawing's own unit; 0 and numbers above 20 give the unitless text.
  if (units == -1) units = userScale(database);
  copyCut(buffer, size, imgenabler::loadResourceString(unitTextId(units)));
}

bool convertUnits(const KvChar* fromName, const KvChar* toName, double& factor) {
  const KvString from = converterName(fromName);
  const KvString to = converterName(toName);
  return kvutCvUnit(1.0, from.text(), to.text(), &factor) == kKvUtNormal;
}

double convertUnits(std::int32_t fromUnits, std::int32_t toUnits) {
  // Unitless on either side means no scaling. A failed conversion also gives 1.0, so the result
  // does not tell the two apart.
  if (fromUnits == 0 || toUnits == 0) return 1.0;
  KvChar from[128];
  KvChar to[128];
  getUserScaleText(from, 128, fromUnits, nullptr);
  getUserScaleText(to, 128, toUnits, nullptr);
  double factor = 1.0;
  return convertUnits(from, to, factor) ? factor : 1.0;
}

bool setUserScaleText(const KvChar* text) {
  if (text == nullptr) return false;
  // The table's order: the units 1 to 20, then unitless.
  std::int32_t found = -1;
  // The last step, 21, stands for unit 0, the unitless text. As 0 is a valid find, -1 marks that
  // nothing has matched, and the loop stops at the first text that does.
  for (std::int32_t units = 1; units <= kLastUnit + 1 && found < 0; ++units) {
    const std::int32_t unit = units <= kLastUnit ? units : 0;
    if (equalIgnoringCase(imgenabler::loadResourceString(unitTextId(unit)).view(), text)) found = unit;
  }
  if (found < 0) return false;
  KvDbRasterVariables* variables = KvDbRasterVariables::openRasterVariables(KvDb::kForWrite, nullptr);
  if (variables == nullptr) return false;
  variables->setUserScale(static_cast<KvDbRasterImageDef::Units>(found));
  variables->close();
  return true;
}

// The first call fetches the current creator function, the second runs it.
KvDbRasterImageDefReactor* getCreateReactor() { return RasterImageDefImp::getCreateReactor()(); }

}  // namespace PQVUtils
