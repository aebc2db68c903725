// Merging image dictionaries when the host copies objects between drawings.
#include "pqv_event_reactor.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_ut_print.h"
#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "module_services.h"
#include "open_object.h"
#include "temp_image_copies.h"

namespace {

// Brings the image definitions of one drawing into the image dictionary of another while the host
// copies objects, and records the results in the host's ID mapping so that references can be
// translated. The notifications choose source, destination, prefix and numbering;
// mergeImageDictionaries then fills the existing dictionary entry by entry, fills a new one the
// same way, or copies the whole dictionary. beginDeepCloneXlation must run before xrefSubCommand
// has a destination to merge into, and the end or abort of that mapping clears what was
// remembered. Merge failures come back as status codes, which the notifications turn into a
// printed text.
constexpr unsigned kMergeFailureText = 2128;

using imgenabler::OpenObject;
using imgenabler::openAs;

// A pair of this module's: matched, not copied.
KvDbIdPair matchedPair(KvDbObjectId key, KvDbObjectId value) { return KvDbIdPair(key, value, false, false, true); }

// A pair that exists already is as good as one added now.
Kv::ErrorStatus addPair(KvDbIdMapping& mapping, KvDbObjectId key, KvDbObjectId value) {
  const Kv::ErrorStatus status = mapping.assign(matchedPair(key, value));
  return status == Kv::eDuplicateKey ? Kv::eOk : status;
}

// Records a pair's value as placed by this module.
void markPlaced(KvDbIdMapping& mapping, KvDbIdPair pair) {
  pair.setFlags(static_cast<std::uint8_t>(pair.flags() | KvDbIdPair::kValuePlacedByModule));
  mapping.change(pair);
}

bool hasText(const KvChar* text) { return text != nullptr && text[0] != 0; }

// The image dictionary held by an open named-objects dictionary, open in
// the mode; null when there is none or it does not open.
OpenObject<KvDbDictionary> openImageDictionary(const KvDbDictionary& named, KvDb::OpenMode mode) {
  KvDbObjectId id;
  if (named.getAt(KvDbRasterImageDef::dictionaryName(), id) != Kv::eOk) return nullptr;
  return openAs<KvDbDictionary>(id, mode);
}

OpenObject<KvDbDictionary> openImageDictionary(KvDbDatabase* database, KvDb::OpenMode mode) {
  const KvDbObjectId id = KvDbRasterImageDef::imageDictionary(database);
  return id.isNull() ? nullptr : openAs<KvDbDictionary>(id, mode);
}

// "prefix$n$name" for the first n that the dictionary does not hold (only
// n = 0 unless binding); the name itself without a prefix.
KvString entryName(const KvChar* prefix, const KvChar* name, bool bind, const KvDbDictionary& destination) {
  if (!hasText(prefix)) return KvString(name);
  // With prefix "XREF" and name "logo" the first candidate is "XREF$0$logo". When binding and that
  // name is taken, counter 1 gives "XREF$1$logo", and so on until a name is free. Without binding,
  // the first candidate is returned even if it is taken, which lets mergeEntry match the entry
  // stored under it.
  for (int counter = 0;; ++counter) {
    KvString candidate(prefix);
    candidate.append(u'$');
    candidate.append(kvStringFromUtf8(std::to_string(counter)));
    candidate.append(u'$');
    candidate.append(name);
    if (!bind || !destination.has(candidate.text())) return candidate;
  }
}

// A copy the host made earlier in the operation (through an image that
// points to it) that the destination does not hold yet is stored under the
// name; its pair is marked.
Kv::ErrorStatus placeEarlierCopy(KvDbDictionary& destination, KvDbIdMapping& mapping, KvDbObjectId sourceEntry,
                                 const KvString& name) {
  KvDbIdPair pair(sourceEntry, KvDbObjectId::kNull, false);
  // compute() looks up the value the mapping holds for the source entry. Nothing is stored when
  // there is no value, when the entry maps to itself, when the copy lives in another drawing, or
  // when the destination holds it already; storing it again would give one definition two names.
  if (!mapping.compute(pair) || pair.value().isNull() || pair.value() == sourceEntry ||
      pair.value().database() != destination.database() || destination.has(pair.value())) {
    return Kv::eOk;
  }
  OpenObject<KvDbRasterImageDef> copy = openAs<KvDbRasterImageDef>(pair.value(), KvDb::kForWrite);
  if (!copy) return Kv::eOk;
  KvDbObjectId stored;
  const Kv::ErrorStatus status = destination.setAt(name.text(), copy.get(), stored);
  if (status == Kv::eOk) markPlaced(mapping, pair);
  return status;
}

// Settles one source entry: an entry that opens under the target name is paired with it, otherwise
// the source entry is cloned. When binding with a prefix, entryName returns a free name, so there
// is no match and a clone is made. For a dependent block, "A$0$logo" stored by an earlier merge is
// matched, and no second copy appears.
Kv::ErrorStatus mergeEntry(const KvChar* prefix, KvDbDictionary& destination, KvDbIdMapping& mapping,
                           const KvDbDictionaryIterator& entry, bool bind) {
  const KvString name = entryName(prefix, entry.name(), bind, destination);
  KvDbObjectId existing;
  if (destination.getAt(name.text(), existing) == Kv::eOk) {
    if (OpenObject<KvDbObject> matched = openAs<KvDbObject>(existing, KvDb::kForRead)) {
      return addPair(mapping, entry.objectId(), existing);
    }
  }
  KvDbObject* clone = nullptr;
  {
    OpenObject<KvDbObject> original = openAs<KvDbObject>(entry.objectId(), KvDb::kForRead);
    if (!original) return Kv::eWasErased;
    if (const Kv::ErrorStatus status = original->deepClone(&destination, clone, mapping, true); status != Kv::eOk) {
      return status;
    }
  }
  // Success without a clone means that the mapping may already hold a copy of the entry, so that
  // one is looked for instead of taking the null for a failure.
  if (clone == nullptr) return placeEarlierCopy(destination, mapping, entry.objectId(), name);
  OpenObject<KvDbObject> copy(clone);
  KvDbObjectId stored;
  return destination.setAt(name.text(), copy.get(), stored);
}

// With no image dictionary in the destination and no prefix, the whole
// dictionary is copied, or the copy made earlier in the operation is used.
Kv::ErrorStatus copyImageDictionary(KvDbDictionary& destinationNamed, KvDbIdMapping& mapping,
                                    const KvDbDictionary& sourceImages) {
  KvDbObject* clone = nullptr;
  if (const Kv::ErrorStatus status = sourceImages.deepClone(&destinationNamed, clone, mapping, true);
      status != Kv::eOk) {
    return status;
  }
  KvDbIdPair pair(sourceImages.objectId(), KvDbObjectId::kNull, false);
  const bool fromMapping = clone == nullptr;
  if (fromMapping) {
    if (!mapping.compute(pair) || pair.value().isNull() || destinationNamed.has(pair.value())) return Kv::eOk;
    if (const Kv::ErrorStatus status = kvdbOpenObject(clone, pair.value(), KvDb::kForWrite); status != Kv::eOk) {
      return status;
    }
  }
  // The clone is in the destination already: closing it is all its
  // release takes, stored or not.
  OpenObject<KvDbObject> copy(clone);
  // The named-objects dictionary came in open for reading, and storing an entry needs it open for
  // writing. `copy` holds the clone by now, so a failure here still closes it.
  if (const Kv::ErrorStatus status = destinationNamed.upgradeOpen(); status != Kv::eOk) return status;
  KvDbObjectId stored;
  const Kv::ErrorStatus status = destinationNamed.setAt(KvDbRasterImageDef::dictionaryName(), copy.get(), stored);
  if (status == Kv::eOk && fromMapping) markPlaced(mapping, pair);
  return status;
}

// With a prefix, a new empty dictionary is filled entry by entry.
Kv::ErrorStatus mergeIntoNewDictionary(const KvChar* prefix, KvDbDictionary& destinationNamed, KvDbIdMapping& mapping,
                                       KvDbDictionary& sourceImages, bool bind) {
  if (destinationNamed.upgradeOpen() != Kv::eOk) return Kv::eOk;
  auto* created = new KvDbDictionary();
  KvDbObjectId id;
  // Until setAt succeeds the new dictionary belongs to this function and is deleted on failure.
  // Afterwards it belongs to the database and has to be closed, which OpenObject takes over.
  if (const Kv::ErrorStatus status = destinationNamed.setAt(KvDbRasterImageDef::dictionaryName(), created, id);
      status != Kv::eOk) {
    delete created;
    return status;
  }
  OpenObject<KvDbDictionary> images(created);
  // The new dictionary is open for writing at this point, while mergeImageEntries expects it open
  // for reading and upgrades it itself.
  images->downgradeOpen();
  return PqvEventReactor::mergeImageEntries(prefix, images.get(), mapping, &sourceImages, bind);
}

}  // namespace

PqvEventReactor::~PqvEventReactor() = default;

void PqvEventReactor::forgetClone() {
  destination_ = nullptr;
  mapping_ = nullptr;
  source_ = nullptr;
}

void PqvEventReactor::databaseToBeDestroyed(KvDbDatabase* database) {
  TempImageCopyService::forgetDatabase(database);
  // The members are bare pointers, so they must be cleared before the drawing is gone;
  // xrefSubCommand would otherwise merge into a destroyed database. A match on either side clears
  // the mapping too, since it is of no use without both.
  if (database == destination_ || database == source_) forgetClone();
}

void PqvEventReactor::otherInsert(KvDbDatabase* destination, KvDbIdMapping& mapping, KvDbDatabase* source) {
  if (mergeImageDictionaries(destination, mapping, source, nullptr, false) != Kv::eOk) reportMergeFailure();
}

void PqvEventReactor::beginDeepClone(KvDbDatabase* source, KvDbIdMapping& mapping) {
  KvDbDatabase* destination = mapping.destDb();
  if (source == nullptr || destination == nullptr) return;
  OpenObject<KvDbDictionary> sourceImages = openImageDictionary(source, KvDb::kForRead);
  if (!sourceImages) return;
  OpenObject<KvDbDictionary> destinationImages = openImageDictionary(destination, KvDb::kForRead);
  if (!destinationImages) return;
  mapping.assign(matchedPair(sourceImages->objectId(), destinationImages->objectId()));
  std::unique_ptr<KvDbDictionaryIterator> entries(sourceImages->newIterator());
  for (; entries != nullptr && !entries->done(); entries->next()) {
    KvDbObjectId match;
    if (destinationImages->getAt(entries->name(), match) == Kv::eOk) {
      mapping.assign(matchedPair(entries->objectId(), match));
    }
  }
}

void PqvEventReactor::beginDeepCloneXlation(KvDbDatabase* destination, KvDbIdMapping& mapping) {
  switch (mapping.deepCloneContext()) {
    case KvDb::kDcInsert:
    case KvDb::kDcXrefInsert:
    case KvDb::kDcObjects:
      // The mapping stays the host's: its address is kept, not a copy, and may be used until
      // endDeepClone or abortDeepClone. Other contexts leave what was remembered untouched.
      destination_ = destination;
      mapping_ = &mapping;
      return;
    default:
      return;
  }
}

void PqvEventReactor::endDeepCloneXlation(KvDbIdMapping& mapping) {
  // Inserts and binds are merged from otherInsert and xrefSubCommand. For a copy of chosen objects
  // the source drawings have to be found from the pairs in the mapping.
  if (mapping.deepCloneContext() != KvDb::kDcObjects) return;
  std::vector<KvDbDatabase*> handled;
  KvDbIdMappingIter pairs(mapping);
  for (pairs.start(); !pairs.done(); pairs.next()) {
    KvDbIdPair pair;
    pairs.getMap(pair);
    OpenObject<KvDbObject> key = openAs<KvDbObject>(pair.key(), KvDb::kForRead, true);
    if (!key || (KvDbRasterImageDef::cast(key.get()) == nullptr && KvDbRasterImage::cast(key.get()) == nullptr)) {
      continue;
    }
    source_ = key->database();
    destination_ = mapping.destDb();
    // Several pairs can come from one drawing, whose dictionary needs merging just once. Three
    // images from one drawing and one from a second give two merges.
    if (std::find(handled.begin(), handled.end(), source_) != handled.end()) continue;
    handled.push_back(source_);
    if (mergeImageDictionaries(destination_, mapping, source_, nullptr, false) != Kv::eOk) {
      reportMergeFailure();
    } else if (mapImageDefReactorsToNull(source_, mapping) != Kv::eOk) {
      reportMergeFailure();
    }
  }
}

void PqvEventReactor::xrefSubCommand(KvDbDatabase*, int subCommand, KvDbObjectId blockId) {
  if (subCommand != KvDb::kXrefBind && subCommand != KvDb::kXrefBindDependentBlock) return;
  if (destination_ == nullptr || mapping_ == nullptr) return;
  KvDbDatabase* merged = nullptr;
  KvString name;
  {
    OpenObject<KvDbBlockTableRecord> block = openAs<KvDbBlockTableRecord>(blockId, KvDb::kForRead);
    if (!block) return;
    merged = subCommand == KvDb::kXrefBind ? block->xrefDatabase(false) : block->database();
    if (merged == nullptr || block->getName(name) != Kv::eOk) return;
  }
  if (subCommand == KvDb::kXrefBindDependentBlock) {
    // "A|B" has its bar at index 1, so left(1) leaves "A". A name without a bar is used whole.
    const int bar = name.find(u"|");
    if (bar >= 0) name = name.left(bar);
  }
  // In insert style the names are kept: a null prefix goes down, and same-named definitions are
  // matched instead of renamed.
  const bool prefixed = mapping_->deepCloneContext() != KvDb::kDcXrefInsert;
  if (mergeImageDictionaries(destination_, *mapping_, merged, prefixed ? name.text() : nullptr,
                             subCommand == KvDb::kXrefBind) != Kv::eOk) {
    reportMergeFailure();
  }
}

void PqvEventReactor::endDeepClone(KvDbIdMapping& mapping) {
  if (&mapping == mapping_) forgetClone();
}

void PqvEventReactor::abortDeepClone(KvDbIdMapping& mapping) {
  if (&mapping == mapping_) forgetClone();
}

Kv::ErrorStatus PqvEventReactor::mergeImageDictionaries(KvDbDatabase* destination, KvDbIdMapping& mapping,
                                                        KvDbDatabase* source, const KvChar* prefix, bool bind) {
  if (destination == nullptr || source == nullptr) return Kv::eNullPtr;
  KvDbDictionary* opened = nullptr;
  if (const Kv::ErrorStatus status = destination->getNamedObjectsDictionary(opened, KvDb::kForRead);
      status != Kv::eOk) {
    return status;
  }
  OpenObject<KvDbDictionary> destinationNamed(opened);
  if (const Kv::ErrorStatus status = source->getNamedObjectsDictionary(opened, KvDb::kForRead); status != Kv::eOk) {
    return status;
  }
  OpenObject<KvDbDictionary> sourceNamed(opened);
  OpenObject<KvDbDictionary> sourceImages = openImageDictionary(*sourceNamed, KvDb::kForRead);
  if (!sourceImages) return Kv::eOk;
  // A destination dictionary that is there but does not open (open
  // elsewhere, or not a dictionary) is a failure: storing a new one in its
  // place would erase it and the definitions it holds.
  KvDbObjectId destinationImagesId;
  if (destinationNamed->getAt(KvDbRasterImageDef::dictionaryName(), destinationImagesId) == Kv::eOk) {
    KvDbDictionary* images = nullptr;
    if (const Kv::ErrorStatus status = kvdbOpenObject(images, destinationImagesId, KvDb::kForRead);
        status != Kv::eOk) {
      return status;
    }
    OpenObject<KvDbDictionary> destinationImages(images);
    return mergeImageEntries(prefix, destinationImages.get(), mapping, sourceImages.get(), bind);
  }
  if (!hasText(prefix)) return copyImageDictionary(*destinationNamed, mapping, *sourceImages);
  return mergeIntoNewDictionary(prefix, *destinationNamed, mapping, *sourceImages, bind);
}

Kv::ErrorStatus PqvEventReactor::mergeImageEntries(const KvChar* prefix, KvDbDictionary* destination,
                                                   KvDbIdMapping& mapping, KvDbDictionary* source, bool bind) {
  if (destination == nullptr || source == nullptr) return Kv::eNullPtr;
  // Both sides can be one dictionary when source and destination are the same drawing; going on
  // would pair it with itself.
  if (destination == source) return Kv::eOk;
  std::unique_ptr<KvDbDictionaryIterator> entries(source->newIterator());
  if (entries == nullptr) return Kv::eOutOfMemory;
  // The iterator is made before the upgrade, so running out of memory returns with the destination
  // still open for reading. After the upgrade there is a single way out, through downgradeOpen,
  // whether the entries succeeded or not.
  if (const Kv::ErrorStatus status = destination->upgradeOpen(); status != Kv::eOk) return status;
  // The dictionaries are paired before their entries, so a reference to the source dictionary
  // translates to the destination's. beginDeepClone may have added the same pair, which addPair
  // accepts.
  Kv::ErrorStatus status = addPair(mapping, source->objectId(), destination->objectId());
  for (; status == Kv::eOk && !entries->done(); entries->next()) {
    status = mergeEntry(prefix, *destination, mapping, *entries, bind);
  }
  destination->downgradeOpen();
  return status;
}

Kv::ErrorStatus PqvEventReactor::mapImageDefReactorsToNull(KvDbDatabase* source, KvDbIdMapping& mapping) {
  if (source == nullptr) return Kv::eNullPtr;
  KvDbDictionary* named = nullptr;
  if (const Kv::ErrorStatus status = source->getNamedObjectsDictionary(named, KvDb::kForRead); status != Kv::eOk) {
    return status;
  }
  OpenObject<KvDbDictionary> images = openImageDictionary(*OpenObject<KvDbDictionary>(named), KvDb::kForRead);
  if (!images) return Kv::eOk;
  std::unique_ptr<KvDbDictionaryIterator> entries(images->newIterator());
  if (entries == nullptr) return Kv::eOutOfMemory;
  for (; !entries->done(); entries->next()) {
    KvDbRasterImageDef* opened = nullptr;
    if (const Kv::ErrorStatus status = kvdbOpenObject(opened, entries->objectId(), KvDb::kForRead);
        status != Kv::eOk) {
      return status;
    }
    OpenObject<KvDbRasterImageDef> definition(opened);
    for (KvDbObjectId reactor : definition->persistentReactors()) {
      // Opening serves as the class test: a persistent reactor of another class does not open as
      // this type, and its mapping is left alone. The reactor is closed again before the pair is
      // assigned.
      if (openAs<KvDbRasterImageDefReactor>(reactor, KvDb::kForRead)) mapping.assign(matchedPair(reactor, {}));
    }
  }
  return Kv::eOk;
}

void PqvEventReactor::reportMergeFailure() {
  const KvString text = imgenabler::loadResourceString(kMergeFailureText);
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  // kvutPrintf takes narrow text, hence the UTF-8 conversion. Without host services, or while the
  // host cannot show messages, the failure stays silent.
  if (services != nullptr && services->readyToDisplayMessages()) kvutPrintf("\n%s\n", kvStringToUtf8(text).c_str());
}
