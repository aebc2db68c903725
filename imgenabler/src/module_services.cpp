/*
 * Looks up host objects and settings on behalf of the module, asking the host afresh on each call
 * and keeping nothing between calls. A lookup that fails yields a null, empty or false result, or
 * a status where the function returns one. Dictionaries and references opened here are closed
 * again before the function returns, so callers receive ids and names rather than open objects.
 */
#include "module_services.h"

#include <filesystem>
#include <system_error>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_rx_resource.h"
#include "imgenabler/kv_db_raster_image_def.h"

namespace imgenabler {

KvDbDatabase* workingDatabase() {
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  return services != nullptr ? services->workingDatabase() : nullptr;
}

KvDbObjectId namedObjectId(KvDbDatabase* database, const KvChar* key) {
  if (database == nullptr) database = workingDatabase();
  if (database == nullptr) return KvDbObjectId::kNull;
  KvDbDictionary* named = nullptr;
  if (database->getNamedObjectsDictionary(named, KvDb::kForRead) != Kv::eOk) return KvDbObjectId::kNull;
  KvDbObjectId id;
  // Reset on failure, so the caller sees a null id whatever the lookup left behind.
  if (named->getAt(key, id) != Kv::eOk) id = KvDbObjectId::kNull;
  named->close();
  return id;
}

Kv::ErrorStatus imageDefinitionName(KvDbDatabase* database, KvDbObjectId definition, KvString& name) {
  const KvDbObjectId dictionaryId = namedObjectId(database, KvDbRasterImageDef::dictionaryName());
  if (dictionaryId.isNull()) return Kv::eNotApplicable;
  KvDbDictionary* images = nullptr;
  if (const Kv::ErrorStatus status = kvdbOpenObject(images, dictionaryId, KvDb::kForRead); status != Kv::eOk) {
    return status;
  }
  // A definition the dictionary does not list still returns eOk, with an empty name, so callers
  // must check the name as well as the status.
  if (images->nameAt(definition, name) != Kv::eOk) name.clear();
  images->close();
  return Kv::eOk;
}

bool isRegularFile(const KvString& path) {
  std::error_code error;
  // The error_code form makes a failed query, such as a missing file, answer false instead of
  // throwing.
  return std::filesystem::is_regular_file(std::filesystem::path(kvStringToUtf8(path)), error);
}

KvString loadResourceString(unsigned id) {
  KvString text;
  const KvRxResourceInstance& resources = kvdbResourceInstance();
  if (resources.isLoaded()) resources.tryLoadString(text, id);
  return text;
}

Kv::ErrorStatus touchBlockReferences(KvDbObjectId block) {
  KvDbObjectIdArray references;
  if (const Kv::ErrorStatus status = kvdbBlockReferenceIds(block, references); status != Kv::eOk) return status;
  Kv::ErrorStatus last = Kv::eOk;
  for (KvDbObjectId id : references) {
    KvDbBlockReference* reference = nullptr;
    // A reference that cannot be opened is passed over and the loop goes on to the others.
    last = kvdbOpenObject(reference, id, KvDb::kForWrite);
    // Closing a write opening tells the reference's reactors it changed.
    if (last == Kv::eOk) reference->close();
  }
  return last;
}

bool isFrameSelectionOn() {
  const KvAdInternalServices* services = kvadInternalServices();
  if (services == nullptr) return false;
  KvResBuf value;
  return services->getVariable(u"FRAMESELECTION", value) == kKvAdNormal && value.integer > 0;
}

KvRxDictionary* serviceDictionary() {
  KvRxDictionary* registry = kvrxSysRegistry();
  return registry != nullptr ? KvRxDictionary::cast(registry->at(kKvRxServiceDictionary)) : nullptr;
}

// Can be null, so test the result before each use.
KvRxDynamicLinker* dynamicLinker() {
  KvRxDictionary* registry = kvrxSysRegistry();
  return registry != nullptr ? KvRxDynamicLinker::cast(registry->at(kKvRxDynamicLinker)) : nullptr;
}

}  // namespace imgenabler
