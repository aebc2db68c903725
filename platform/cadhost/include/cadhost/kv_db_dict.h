// Dictionaries (named entries of objects), layouts, and the generic objects
// that keep records the host does not model, so that nothing read from a
// drawing is lost when it is written again.
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_object.h"

class KvDbDictionaryIterator;

// Entries keep their insertion (file) order; keys are unique without
// regard to case. A dictionary owns its entries unless it treats them as
// soft (the format's "hard owner" flag 280 = 0 keeps hard ownership).
class KvDbDictionary : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDictionary);
  KvDbDictionary();
  ~KvDbDictionary() override;

  Kv::ErrorStatus getAt(const KvChar* key, KvDbObjectId& id) const;
  Kv::ErrorStatus getAt(const KvChar* key, KvDbObject*& object, KvDb::OpenMode mode) const;
  bool has(const KvChar* key) const;
  bool has(KvDbObjectId id) const;
  Kv::ErrorStatus nameAt(KvDbObjectId id, KvString& key) const;
  std::uint32_t numEntries() const;
  // Adds (or replaces the object under) a key. The dictionary must be open
  // for write and in a database; a new object joins the database, owned by
  // the dictionary, and stays open for write for the caller. A replaced
  // entry is erased. eInvalidKey for an empty key.
  Kv::ErrorStatus setAt(const KvChar* key, KvDbObject* newValue, KvDbObjectId& newId);
  // Adds an entry for an object already in the database (the reader does).
  Kv::ErrorStatus setAt(const KvChar* key, KvDbObjectId id);
  // Removes the entry; the object stays (its owner becomes null).
  Kv::ErrorStatus remove(const KvChar* key);
  Kv::ErrorStatus remove(const KvChar* key, KvDbObjectId& returnId);
  Kv::ErrorStatus remove(KvDbObjectId id);
  Kv::ErrorStatus setName(const KvChar* oldKey, const KvChar* newKey);
  KvDbDictionaryIterator* newIterator() const;

  bool isHardOwner() const;
  void setHardOwnership(bool hard);
  std::int16_t mergeStyle() const;
  void setMergeStyle(std::int16_t style);

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  friend class KvDbDictionaryIterator;
  std::vector<std::pair<KvString, KvDbObjectId>> entries_;
  bool hardOwner_ = false;
  std::int16_t mergeStyle_ = 1;
};

class KvDbDictionaryIterator {
 public:
  ~KvDbDictionaryIterator();
  bool done() const;
  bool next();
  const KvChar* name() const;
  KvDbObjectId objectId() const;
  Kv::ErrorStatus getObject(KvDbObject*& object, KvDb::OpenMode mode) const;

 private:
  friend class KvDbDictionary;
  explicit KvDbDictionaryIterator(const KvDbDictionary* dictionary);
  std::vector<std::pair<KvString, KvDbObjectId>> entries_;  // a snapshot
  std::size_t position_ = 0;
};

// A dictionary with a default entry (the plot-style name dictionary).
class KvDbDictionaryWithDefault : public KvDbDictionary {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDictionaryWithDefault);
  KvDbObjectId defaultId() const;
  Kv::ErrorStatus setDefaultId(KvDbObjectId id);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvDbObjectId default_;
};

class KvDbPlaceHolder : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPlaceHolder);
};

class KvDbXrecord : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbXrecord);
  const std::vector<KvResBuf>& data() const;
  Kv::ErrorStatus setData(std::vector<KvResBuf> data);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  std::vector<KvResBuf> data_;
  std::int16_t cloning_ = 1;
};

// A layout: a named tab with its block table record. Plot settings are
// kept as groups.
class KvDbLayout : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLayout);
  Kv::ErrorStatus getLayoutName(KvString& name) const;
  Kv::ErrorStatus getLayoutName(const KvChar*& name) const;
  Kv::ErrorStatus setLayoutName(const KvChar* name);
  int getTabOrder() const;
  void setTabOrder(int order);
  KvDbObjectId getBlockTableRecordId() const;
  Kv::ErrorStatus setBlockTableRecordId(KvDbObjectId id);
  bool modelType() const;  // the model tab
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvString name_;
  int tabOrder_ = 0;
  KvDbObjectId blockRecord_;
  std::vector<KvResBuf> plotSettings_;  // the plot-settings subclass as read
  std::vector<KvResBuf> layoutGroups_;  // layout groups besides name, order and block
};

// Records the host does not model: the record name and every group after
// the object's common part, written back as they were read. Handles inside
// them keep their values, which stay valid because handles are kept.
class KvDbGenericObject : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbGenericObject);
  KvDbGenericObject() = default;
  explicit KvDbGenericObject(const KvChar* recordName);
  const KvChar* dxfRecordName() const override;
  const std::vector<KvResBuf>& groups() const;
  void setGroups(std::vector<KvResBuf> groups);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvString recordName_;
  std::vector<KvResBuf> groups_;
};

// The same for entities: the common entity properties are understood, the
// rest is kept. Followers (vertices, attributes) of an unmodelled complex
// entity are kept as generic entities it owns.
class KvDbGenericEntity : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbGenericEntity);
  KvDbGenericEntity() = default;
  explicit KvDbGenericEntity(const KvChar* recordName);
  const KvChar* dxfRecordName() const override;
  const std::vector<KvResBuf>& groups() const;
  void setGroups(std::vector<KvResBuf> groups);
  bool ownsFollowers() const override;
  KvDbObjectIdArray followerIds() const override;
  KvDbObjectId sequenceEndId() const override;
  Kv::ErrorStatus adoptFollower(KvDbObjectId follower) override;
  Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvString recordName_;
  std::vector<KvResBuf> groups_;
  KvDbObjectIdArray followers_;
  KvDbObjectId sequenceEnd_;
  bool hasFollowers_ = false;  // group 66 = 1 was read
};
