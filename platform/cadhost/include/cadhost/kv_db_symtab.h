// Symbol tables and their records: blocks, layers, linetypes, text styles
// and the format's other tables. A table keeps its records in the order
// they were added (file order for a read drawing); names are unique within
// a table, compared without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_object.h"
#include "geometry/kv_ge.h"

class KvDbEntity;
class KvDbSymbolTableIterator;
class KvDbBlockTableRecordIterator;

class KvDbSymbolTableRecord : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSymbolTableRecord);
  Kv::ErrorStatus getName(KvString& name) const;
  Kv::ErrorStatus getName(const KvChar*& name) const;  // valid while the record is open
  // eInvalidInput for an empty name or one with characters the format
  // forbids; eDuplicateKey when the owning table has the name already.
  Kv::ErrorStatus setName(const KvChar* name);
  bool isDependent() const;  // an external reference's record ("xref|name")
  std::int16_t flags() const;
  void setFlags(std::int16_t flags);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 protected:
  // Groups of a record whose class the host does not model in detail,
  // kept as read and written back unchanged.
  std::vector<KvResBuf> otherGroups_;

 private:
  // Tells the table, when it holds the record, that the record's name is
  // no longer `oldName`, so its look-up by name stays right.
  void tellTableOfRename(KvDbObjectId tableId, const KvString& oldName);

  KvString name_;
  std::int16_t flags_ = 0;
};

class KvDbSymbolTable : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSymbolTable);
  KvDbSymbolTable();
  ~KvDbSymbolTable() override;
  // The record's id; eKeyNotFound when absent (erased records count only
  // with getErased).
  Kv::ErrorStatus getIdAt(const KvChar* name, KvDbObjectId& id, bool getErased = false) const;
  Kv::ErrorStatus getAt(const KvChar* name, KvDbObjectId& id, bool getErased = false) const {
    return getIdAt(name, id, getErased);
  }
  Kv::ErrorStatus getAt(const KvChar* name, KvDbSymbolTableRecord*& record, KvDb::OpenMode mode,
                        bool openErased = false) const;
  bool has(const KvChar* name) const;
  bool has(KvDbObjectId id) const;
  // Adds a record of this table's kind: the table must be open for write
  // and in a database; the record must have a unique name. The record is
  // then open for write in the database and the caller closes it.
  Kv::ErrorStatus add(KvDbSymbolTableRecord* record);
  Kv::ErrorStatus add(KvDbObjectId& recordId, KvDbSymbolTableRecord* record);
  Kv::ErrorStatus newIterator(KvDbSymbolTableIterator*& iterator, bool atBeginning = true,
                              bool skipDeleted = true) const;
  // The class of records this table accepts.
  virtual KvRxClass* recordClass() const;
  // Record ids in table order, erased ones included.
  const KvDbObjectIdArray& recordIds() const;

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

  // For the reader: a record read from the file joins the table in file
  // order.
  Kv::ErrorStatus adoptRecord(KvDbObjectId recordId);

 protected:
  std::vector<KvResBuf> otherGroups_;

 private:
  friend class KvDbSymbolTableRecord;
  // The first record in table order named `name` (without regard to case),
  // erased ones only with `getErased`, never `except`.
  KvDbObjectId findRecord(std::u16string_view name, bool getErased,
                          KvDbObjectId except = KvDbObjectId::kNull) const;
  void appendRecord(KvDbObjectId recordId, std::u16string_view name);
  void recordRenamed(KvDbObjectId recordId, std::u16string_view oldName, std::u16string_view newName);
  void rebuildIndex();

  KvDbObjectIdArray records_;
  // Positions in records_ by case-folded name, each list in table order,
  // erased records included (erasure is asked at look-up); and each
  // record's position. Names are looked up for every entity read, so a
  // look-up must not walk the table.
  std::unordered_map<std::u16string, std::vector<std::size_t>> positionsByName_;
  std::unordered_map<const KvDbStub*, std::size_t> positionOf_;
};

class KvDbSymbolTableIterator {
 public:
  ~KvDbSymbolTableIterator();
  void start(bool atBeginning = true, bool skipDeleted = true);
  bool done() const;
  void step(bool forward = true, bool skipDeleted = true);
  Kv::ErrorStatus getRecordId(KvDbObjectId& id) const;
  Kv::ErrorStatus getRecord(KvDbSymbolTableRecord*& record, KvDb::OpenMode mode, bool openErased = false) const;
  Kv::ErrorStatus seek(KvDbObjectId id);

 private:
  friend class KvDbSymbolTable;
  explicit KvDbSymbolTableIterator(const KvDbSymbolTable* table);
  void skipErased(bool forward);
  KvDbObjectIdArray records_;  // a snapshot: records added later are not visited
  std::ptrdiff_t position_ = 0;
};

// Blocks. The model space ("*Model_Space") and paper spaces
// ("*Paper_Space", "*Paper_Space0"...) are the layout blocks.
class KvDbBlockTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockTableRecord);
  KvDbBlockTableRecord();
  ~KvDbBlockTableRecord() override;
  // Appends an entity (not yet in a database) at the end of the block: the
  // record must be open for write and in a database; the entity gets the
  // database defaults it lacks and stays open for write for the caller.
  Kv::ErrorStatus appendKvDbEntity(KvDbEntity* entity);
  Kv::ErrorStatus appendKvDbEntity(KvDbObjectId& entityId, KvDbEntity* entity);
  Kv::ErrorStatus newIterator(KvDbBlockTableRecordIterator*& iterator, bool atBeginning = true,
                              bool skipDeleted = true) const;
  // Entity ids in block order, erased ones included.
  const KvDbObjectIdArray& entityIds() const;

  bool isLayout() const;
  KvDbObjectId getLayoutId() const;
  Kv::ErrorStatus setLayoutId(KvDbObjectId layoutId);
  KvGePoint3d origin() const;
  Kv::ErrorStatus setOrigin(const KvGePoint3d& origin);
  bool isAnonymous() const;
  bool isFromExternalReference() const;
  // The external reference's file (empty for a block of this drawing) and
  // the block's description, as the block's begin record files them.
  KvString pathName() const;
  Kv::ErrorStatus setPathName(const KvChar* path);
  KvString comments() const;
  Kv::ErrorStatus setComments(const KvChar* text);
  KvDbObjectId blockBeginId() const;
  KvDbObjectId blockEndId() const;
  // The drawing of an external reference's block while it is attached
  // (kvdbAttachXref), else null. The host resolves a reference when it is
  // attached, so `includeUnresolved` changes nothing. Not filed.
  KvDbDatabase* xrefDatabase(bool includeUnresolved = false) const;
  void setXrefDatabase(KvDbDatabase* database);

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

  // For the reader: entities of the block in file order, and its markers.
  Kv::ErrorStatus adoptEntity(KvDbObjectId entityId);
  Kv::ErrorStatus adoptBlockBegin(KvDbObjectId beginId);
  Kv::ErrorStatus adoptBlockEnd(KvDbObjectId endId);

 private:
  KvDbObjectIdArray entities_;
  KvDbObjectId layoutId_;
  KvDbObjectId blockBegin_;
  KvDbObjectId blockEnd_;
  KvGePoint3d origin_;
  KvString description_;
  KvString xrefPath_;
  KvDbDatabase* xrefDatabase_ = nullptr;  // the caller of kvdbAttachXref keeps it
  std::int16_t insertUnits_ = 0;
  bool explodable_ = true;
  bool scaleUniformly_ = false;
};

class KvDbBlockTableRecordIterator {
 public:
  ~KvDbBlockTableRecordIterator();
  void start(bool atBeginning = true, bool skipDeleted = true);
  bool done() const;
  void step(bool forward = true, bool skipDeleted = true);
  Kv::ErrorStatus getEntityId(KvDbObjectId& id) const;
  Kv::ErrorStatus getEntity(KvDbEntity*& entity, KvDb::OpenMode mode, bool openErased = false) const;

 private:
  friend class KvDbBlockTableRecord;
  explicit KvDbBlockTableRecordIterator(const KvDbBlockTableRecord* block);
  void skipErased(bool forward);
  KvDbObjectIdArray entities_;
  std::ptrdiff_t position_ = 0;
};

class KvDbBlockTable : public KvDbSymbolTable {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockTable);
  KvRxClass* recordClass() const override;
};

class KvDbLayerTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLayerTableRecord);
  KvDbLayerTableRecord();
  KvCmColor color() const;
  void setColor(const KvCmColor& color);  // a by-layer or by-block colour is taken as 7
  bool isOff() const;
  void setIsOff(bool off);
  bool isFrozen() const;
  void setIsFrozen(bool frozen);
  bool isLocked() const;
  void setIsLocked(bool locked);
  bool isHidden() const;
  void setIsHidden(bool hidden);
  bool isPlottable() const;
  void setIsPlottable(bool plottable);
  KvDbObjectId linetypeObjectId() const;
  void setLinetypeObjectId(KvDbObjectId linetype);
  // The linetype name a drawing gave that its linetype table did not hold
  // when the layer was read; empty once the layer has its linetype.
  KvString pendingLinetypeName() const;
  KvDb::LineWeight lineWeight() const;
  void setLineWeight(KvDb::LineWeight weight);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvCmColor color_;
  KvDbObjectId linetype_;
  KvString pendingLinetypeName_;
  KvDb::LineWeight lineWeight_ = KvDb::kLineWeightDefault;
  KvDbObjectId plotStyle_;
  bool off_ = false;
  bool hidden_ = false;
  bool plottable_ = true;
};

class KvDbLayerTable : public KvDbSymbolTable {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLayerTable);
  KvRxClass* recordClass() const override;
};

class KvDbLinetypeTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLinetypeTableRecord);
  KvString comments() const;
  void setComments(const KvChar* text);
  double patternLength() const;
  int numDashes() const;
  double dashLengthAt(int index) const;
  // Replaces the pattern with plain dashes (no shapes or texts).
  void setDashes(const std::vector<double>& dashes);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvString comments_;
  double patternLength_ = 0.0;
  std::vector<double> dashes_;
  std::vector<std::vector<KvResBuf>> dashExtras_;  // shape and text groups per dash, kept as read
};

class KvDbLinetypeTable : public KvDbSymbolTable {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLinetypeTable);
  KvRxClass* recordClass() const override;
};

class KvDbTextStyleTableRecord : public KvDbSymbolTableRecord {
 public:
  KVRX_DECLARE_MEMBERS(KvDbTextStyleTableRecord);
  KvString fileName() const;
  void setFileName(const KvChar* fileName);
  KvString bigFontFileName() const;
  double textSize() const;
  void setTextSize(double size);
  double xScale() const;
  void setXScale(double scale);
  double obliquingAngle() const;
  // The TrueType typeface the style names in its extended data of the
  // application "ACAD" (1000 the typeface, 1071 the flags: italic
  // 0x01000000, bold 0x02000000, character set in bits 8..15, pitch and
  // family in bits 0..7). A style without one answers eOk with an empty
  // typeface and every flag clear: its font is then fileName().
  Kv::ErrorStatus font(KvString& typeface, bool& bold, bool& italic, int& charset, int& pitchAndFamily) const;
  // Writes that extended data in place of the style's former "ACAD" data,
  // keeping other applications' data. An empty typeface removes it.
  // eInvalidInput for a character set or pitch and family outside 0..255.
  Kv::ErrorStatus setFont(const KvChar* typeface, bool bold, bool italic, int charset, int pitchAndFamily);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvString fileName_ = u"txt";
  KvString bigFontFileName_;
  double textSize_ = 0.0;
  double xScale_ = 1.0;
  double obliquingAngle_ = 0.0;
  double priorSize_ = 2.5;
  std::int16_t generationFlags_ = 0;
};

class KvDbTextStyleTable : public KvDbSymbolTable {
 public:
  KVRX_DECLARE_MEMBERS(KvDbTextStyleTable);
  KvRxClass* recordClass() const override;
};

// The format's remaining tables. Their records keep name and flags and the
// rest of their groups as read (the default drawing fills them with the
// format's standard entries).
#define KVDB_GENERIC_SYMBOL_TABLE(TABLE, RECORD)        \
  class RECORD : public KvDbSymbolTableRecord {         \
   public:                                              \
    KVRX_DECLARE_MEMBERS(RECORD);                       \
    void setGroups(std::vector<KvResBuf> groups);       \
    const std::vector<KvResBuf>& groups() const;        \
  };                                                    \
  class TABLE : public KvDbSymbolTable {                \
   public:                                              \
    KVRX_DECLARE_MEMBERS(TABLE);                        \
    KvRxClass* recordClass() const override;            \
  };

KVDB_GENERIC_SYMBOL_TABLE(KvDbViewportTable, KvDbViewportTableRecord)
KVDB_GENERIC_SYMBOL_TABLE(KvDbViewTable, KvDbViewTableRecord)
KVDB_GENERIC_SYMBOL_TABLE(KvDbUCSTable, KvDbUCSTableRecord)
KVDB_GENERIC_SYMBOL_TABLE(KvDbRegAppTable, KvDbRegAppTableRecord)
KVDB_GENERIC_SYMBOL_TABLE(KvDbDimStyleTable, KvDbDimStyleTableRecord)
#undef KVDB_GENERIC_SYMBOL_TABLE
