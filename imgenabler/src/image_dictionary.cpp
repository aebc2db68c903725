// The drawing's image dictionary and the names of new definitions in it.
#include <algorithm>
#include <string>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_symbol_util.h"
#include "cadhost/kv_rx_resource.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "module_services.h"

namespace {

// Keys longer than this are cut to make room for the number.
constexpr std::size_t kMaxKeyLength = 4098;
// The host's text for an image without a usable name.
constexpr unsigned kImageText = 10000;

// Builds the n-th proposal for a key from the repaired name, or from the name as given when the
// repair fails or leaves nothing. n is the caller's counter and is changed here: a name too long
// to be offered unnumbered moves it from 0 to 1, so the caller's next round asks for 2 and doesn't
// repeat "_1".
KvString candidateFor(const KvString& name, unsigned& n) {
  KvString candidate;
  if (KvDbSymbolUtil::repairedSymbolName(candidate, name.text(), true) != Kv::eOk || candidate.isEmpty()) {
    candidate = name;
  }
  if (candidate.isEmpty()) kvdbResourceInstance().tryLoadString(candidate, kImageText);
  if (n == 0 && candidate.length() <= kMaxKeyLength) return candidate;
  if (n == 0) n = 1;
  const std::string suffix = "_" + std::to_string(n);
  // The base is cut, not the suffix, so proposals stay distinct for long names: with "_1" at most
  // 4096 units of the base are kept, with "_12" 4095.
  const std::size_t keep = std::min<std::size_t>(candidate.length(), kMaxKeyLength - suffix.size());
  KvString numbered = candidate.left(static_cast<int>(keep));
  numbered.append(kvStringFromUtf8(suffix));
  return numbered;
}

}  // namespace

Kv::ErrorStatus KvDbRasterImageDef::createImageDictionary(KvDbDatabase* database, KvDbObjectId& id) {
  if (database == nullptr) return Kv::eInvalidInput;
  // A second dictionary in its place would erase every definition.
  if (const KvDbObjectId existing = imageDictionary(database); !existing.isNull()) {
    // An existing dictionary counts as success, so callers may ask for one without checking first.
    id = existing;
    return Kv::eOk;
  }
  KvDbDictionary* named = nullptr;
  if (const Kv::ErrorStatus status = database->getNamedObjectsDictionary(named, KvDb::kForWrite); status != Kv::eOk) {
    return status;
  }
  auto* dictionary = new KvDbDictionary();
  KvDbObjectId newId;
  const Kv::ErrorStatus added = named->setAt(dictionaryName(), dictionary, newId);
  // The named objects dictionary was opened for write and is closed on both paths, before the
  // result is looked at.
  named->close();
  if (added != Kv::eOk) {
    // A dictionary that was not added still belongs to this function and is deleted; one that was
    // added belongs to the database and is only closed.
    delete dictionary;
    return added;
  }
  dictionary->close();
  id = newId;
  return Kv::eOk;
}

KvDbObjectId KvDbRasterImageDef::imageDictionary(KvDbDatabase* database) {
  return database != nullptr ? imgenabler::namedObjectId(database, dictionaryName()) : KvDbObjectId::kNull;
}

Kv::ErrorStatus KvDbRasterImageDef::suggestName(const KvDbDictionary* dictionary, const KvChar* fileName,
                                                KvChar* buffer, std::size_t size) {
  // Cleared first, so that a failure leaves the caller an empty string and not old text.
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  return RasterImageDefImp::suggestName(dictionary, fileName, buffer, size, true);
}

Kv::ErrorStatus RasterImageDefImp::suggestName(const KvDbDictionary* dictionary, const KvChar* fileName,
                                               KvChar* buffer, std::size_t size, bool fromPath) {
  if (dictionary == nullptr) return Kv::eNullPtr;
  if (fileName == nullptr) return Kv::eInvalidInput;
  KvString name;
  if (fromPath) {
    if (const Kv::ErrorStatus status = KvDbSymbolUtil::symbolNameFromPath(name, fileName, u"*"); status != Kv::eOk) {
      return status;
    }
  } else {
    name = fileName;
  }
  if (const Kv::ErrorStatus status = KvDbSymbolUtil::repairSymbolName(name, true); status != Kv::eOk) return status;
  // Counts up until a key is free: with "logo" and "logo_1" taken, the third round gives "logo_2".
  for (unsigned n = 0;; ++n) {
    const KvString candidate = candidateFor(name, n);
    if (dictionary->has(candidate.text())) continue;
    if (buffer == nullptr || size == 0) return Kv::eInvalidInput;
    // size is at least 1 here, so the subtraction cannot wrap. With a size of 8, a name of 10
    // units is cut to 7 and the terminator.
    const std::size_t units = std::min<std::size_t>(candidate.length(), size - 1);
    std::copy_n(candidate.text(), units, buffer);
    buffer[units] = 0;
    return Kv::eOk;
  }
}
