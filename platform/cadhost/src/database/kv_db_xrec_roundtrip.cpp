// Sections in the roundtrip xrecord are laid out as: 102 name, 90 count,
// then that many items; one after another. A count is trusted only as far
// as the items that remain.
#include "cadhost/kv_xrec_roundtrip.h"

#include <cstddef>
#include <utility>

#include "cadhost/kv_db_dict.h"

namespace {

constexpr int kSectionNameCode = 102;
constexpr int kSectionCountCode = 90;

struct Section {
  KvString name;
  std::vector<KvResBuf> items;
};

Kv::ErrorStatus splitSections(const std::vector<KvResBuf>& data, std::vector<Section>& sections) {
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 2 || data[at].restype != kSectionNameCode || data[at + 1].restype != kSectionCountCode) {
      return Kv::eDwgCorrupt;
    }
    const std::int64_t count = data[at + 1].integer;
    at += 2;
    if (count < 0 || static_cast<std::uint64_t>(count) > data.size() - at) return Kv::eDwgCorrupt;
    Section section{.name = data[at - 2].text, .items = {}};
    section.items.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(count)));
    at += static_cast<std::size_t>(count);
    sections.push_back(std::move(section));
  }
  return Kv::eOk;
}

std::vector<KvResBuf> joinSections(const std::vector<Section>& sections) {
  std::vector<KvResBuf> data;
  for (const Section& section : sections) {
    KvResBuf name;
    name.restype = kSectionNameCode;
    name.text = section.name;
    KvResBuf count;
    count.restype = kSectionCountCode;
    count.integer = static_cast<std::int64_t>(section.items.size());
    data.push_back(std::move(name));
    data.push_back(std::move(count));
    data.insert(data.end(), section.items.begin(), section.items.end());
  }
  return data;
}

bool isNamed(const Section& section, const KvChar* name) { return section.name == KvString(name); }

// The roundtrip xrecord of the owner opened in the mode; eKeyNotFound when
// the owner has no extension dictionary or no such entry.
Kv::ErrorStatus openXrecord(const KvDbObject* owner, KvDb::OpenMode mode, KvDbXrecord*& xrecord) {
  xrecord = nullptr;
  const KvDbObjectId dictionaryId = owner->extensionDictionary();
  if (dictionaryId.isNull() || dictionaryId.isErased()) return Kv::eKeyNotFound;
  KvDbDictionary* dictionary = nullptr;
  if (Kv::ErrorStatus status = kvdbOpenObject(dictionary, dictionaryId, KvDb::kForRead); status != Kv::eOk) {
    return status;
  }
  KvDbObjectId xrecordId;
  const Kv::ErrorStatus found = dictionary->getAt(KvXrecRoundTrip::kXrecordName, xrecordId);
  dictionary->close();
  if (found != Kv::eOk) return Kv::eKeyNotFound;
  return kvdbOpenObject(xrecord, xrecordId, mode);
}

Kv::ErrorStatus makeXrecord(KvDbObject* owner, KvDbXrecord*& xrecord) {
  if (owner->extensionDictionary().isNull() || owner->extensionDictionary().isErased()) {
    if (Kv::ErrorStatus status = owner->createExtensionDictionary(); status != Kv::eOk) return status;
  }
  KvDbDictionary* dictionary = nullptr;
  if (Kv::ErrorStatus status = kvdbOpenObject(dictionary, owner->extensionDictionary(), KvDb::kForWrite);
      status != Kv::eOk) {
    return status;
  }
  auto* made = new KvDbXrecord();
  KvDbObjectId madeId;
  const Kv::ErrorStatus status = dictionary->setAt(KvXrecRoundTrip::kXrecordName, made, madeId);
  dictionary->close();
  if (status != Kv::eOk) {
    delete made;
    return status;
  }
  xrecord = made;  // open for write, as setAt leaves it
  return Kv::eOk;
}

}  // namespace

namespace KvXrecRoundTrip {

Kv::ErrorStatus putSection(KvDbObject* owner, const KvChar* name, const std::vector<KvResBuf>& data) {
  if (owner == nullptr) return Kv::eNullPtr;
  if (name == nullptr || name[0] == 0) return Kv::eInvalidKey;
  if (owner->database() == nullptr) return Kv::eNotInDatabase;
  owner->assertWriteEnabled();
  KvDbXrecord* xrecord = nullptr;
  Kv::ErrorStatus status = openXrecord(owner, KvDb::kForWrite, xrecord);
  if (status == Kv::eKeyNotFound) status = makeXrecord(owner, xrecord);
  if (status != Kv::eOk) return status;
  std::vector<Section> sections;
  status = splitSections(xrecord->data(), sections);
  if (status == Kv::eOk) {
    bool replaced = false;
    for (Section& section : sections) {
      if (!isNamed(section, name)) continue;
      section.items = data;
      replaced = true;
    }
    if (!replaced) sections.push_back({.name = KvString(name), .items = data});
    status = xrecord->setData(joinSections(sections));
  }
  xrecord->close();
  return status;
}

Kv::ErrorStatus getSection(const KvDbObject* owner, const KvChar* name, std::vector<KvResBuf>& data) {
  if (owner == nullptr) return Kv::eNullPtr;
  if (name == nullptr) return Kv::eInvalidKey;
  owner->assertReadEnabled();
  KvDbXrecord* xrecord = nullptr;
  if (Kv::ErrorStatus status = openXrecord(owner, KvDb::kForRead, xrecord); status != Kv::eOk) return status;
  std::vector<Section> sections;
  const Kv::ErrorStatus status = splitSections(xrecord->data(), sections);
  xrecord->close();
  if (status != Kv::eOk) return status;
  for (Section& section : sections) {
    if (!isNamed(section, name)) continue;
    data = std::move(section.items);
    return Kv::eOk;
  }
  return Kv::eKeyNotFound;
}

Kv::ErrorStatus yankSection(KvDbObject* owner, const KvChar* name, std::vector<KvResBuf>& data) {
  if (owner == nullptr) return Kv::eNullPtr;
  if (name == nullptr) return Kv::eInvalidKey;
  owner->assertReadEnabled();
  KvDbXrecord* xrecord = nullptr;
  if (Kv::ErrorStatus status = openXrecord(owner, KvDb::kForWrite, xrecord); status != Kv::eOk) return status;
  std::vector<Section> sections;
  Kv::ErrorStatus status = splitSections(xrecord->data(), sections);
  if (status == Kv::eOk) {
    status = Kv::eKeyNotFound;
    for (auto it = sections.begin(); it != sections.end(); ++it) {
      if (!isNamed(*it, name)) continue;
      data = std::move(it->items);
      sections.erase(it);
      status = Kv::eOk;
      break;
    }
  }
  if (status == Kv::eOk && sections.empty()) {
    // The xrecord is closed before its entry goes, as removing an entry
    // opens the entry to clear its owner.
    xrecord->erase();
    xrecord->close();
    KvDbDictionary* dictionary = nullptr;
    if (kvdbOpenObject(dictionary, owner->extensionDictionary(), KvDb::kForWrite) == Kv::eOk) {
      dictionary->remove(kXrecordName);
      dictionary->close();
    }
    return status;
  }
  if (status == Kv::eOk) status = xrecord->setData(joinSections(sections));
  xrecord->close();
  return status;
}

}  // namespace KvXrecRoundTrip
