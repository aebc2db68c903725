// A drawing database: its objects by handle, its tables, dictionaries and
// layouts, its settings, and its file form (DXF; read: ASCII and binary,
// releases R12 (AC1009) and older to AC1032, recovered as a CAD program's
// audit recovers; saved: ASCII, the six releases of KvDbDwgVersion, AC1015
// to AC1032).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_db_symtab.h"

struct KvDbDatabaseData;
class KvDbTransactionManager;

class KvDbDatabase : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDatabase);
  // With a default drawing: layer "0"; linetypes "ByBlock", "ByLayer",
  // "Continuous"; text style "Standard"; the blocks "*Model_Space" and
  // "*Paper_Space" with the layouts "Model" and "Layout1"; the standard
  // dictionaries and table entries. Without, an empty database for
  // readDwgFile to fill. `noDocument` is accepted for the host's signature.
  explicit KvDbDatabase(bool buildDefaultDrawing = true, bool noDocument = false);
  // Frees every object, then sends kKvDropDrawingCachesMsg and
  // kKvRebuildDrawingCachesMsg to the loaded extension modules.
  ~KvDbDatabase() override;
  KvDbDatabase(const KvDbDatabase&) = delete;
  KvDbDatabase& operator=(const KvDbDatabase&) = delete;

  // Reads a drawing into a database built without a default drawing
  // (eInvalidInput otherwise). DXF is read in ASCII and binary form; binary
  // DWG is refused with eDwgNotRecognized; counts, sizes and nesting beyond
  // the reader's bounds with eDwgFileTooLarge; broken structure (cycles,
  // missing owners of tables, truncation) with eDwgCorrupt or eEndOfFile.
  // On failure the database holds nothing and lastFileMessage() names the
  // file and the reason.
  Kv::ErrorStatus readDwgFile(const KvChar* fileName, int openMode = KvDb::kReadSharingAll,
                              bool allowCodePageConversion = false, const KvChar* password = nullptr);
  // Writes DXF of the release's $ACADVER to a temporary file beside the
  // target and renames it into place, so a failed save leaves any earlier
  // file as it was. A version outside the six releases answers
  // eInvalidDwgVersion. `backupAndRename` keeps the old file as ".bak".
  Kv::ErrorStatus saveAs(const KvChar* fileName, bool backupAndRename = true,
                         KvDb::KvDbDwgVersion version = KvDb::kDwgNewest, const void* securityParams = nullptr);
  const KvString& lastFileMessage() const;
  // The release read from the file ($ACADVER), or kDwgUnknown.
  KvDb::KvDbDwgVersion originalFileVersion() const;
  // The $ACADVER a drawing file of the release has ("AC1015" ...); empty
  // for kDwgUnknown and for a code that names no release.
  static std::string_view acadVer(KvDb::KvDbDwgVersion version);
  const KvString& filename() const;
  // Expires when the drawing's objects and ids go (the database is
  // destroyed or emptied), so whoever keeps ids of it across time — another
  // thread's work, a queue — can tell without touching them.
  std::weak_ptr<const void> lifetime() const;
  // The database's transactions (made on first use; never null).
  KvDbTransactionManager* transactionManager();

  // Tables. The typed overloads open the table in the mode; the caller closes it.
  KvDbObjectId blockTableId() const;
  KvDbObjectId layerTableId() const;
  KvDbObjectId linetypeTableId() const;
  KvDbObjectId textStyleTableId() const;
  KvDbObjectId viewportTableId() const;
  KvDbObjectId viewTableId() const;
  KvDbObjectId UCSTableId() const;
  KvDbObjectId regAppTableId() const;
  KvDbObjectId dimStyleTableId() const;
  Kv::ErrorStatus getSymbolTable(KvDbBlockTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbLayerTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbLinetypeTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbTextStyleTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbViewportTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbViewTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbUCSTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbRegAppTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getSymbolTable(KvDbDimStyleTable*& table, KvDb::OpenMode mode);
  Kv::ErrorStatus getBlockTable(KvDbBlockTable*& table, KvDb::OpenMode mode) { return getSymbolTable(table, mode); }
  Kv::ErrorStatus getLayerTable(KvDbLayerTable*& table, KvDb::OpenMode mode) { return getSymbolTable(table, mode); }

  KvDbObjectId namedObjectsDictionaryId() const;
  Kv::ErrorStatus getNamedObjectsDictionary(KvDbDictionary*& dictionary, KvDb::OpenMode mode);
  // The "ACAD_LAYOUT" entry of the named-objects dictionary.
  KvDbObjectId layoutDictionaryId() const;
  Kv::ErrorStatus getLayoutDictionary(KvDbDictionary*& dictionary, KvDb::OpenMode mode);

  KvDbObjectId layerZero() const;
  KvDbObjectId byLayerLinetype() const;
  KvDbObjectId byBlockLinetype() const;
  KvDbObjectId continuousLinetype() const;
  KvDbObjectId textstyle() const;  // current text style
  KvDbObjectId clayer() const;     // current layer
  Kv::ErrorStatus setClayer(KvDbObjectId layer);
  KvDbObjectId modelSpaceId() const;
  KvDbObjectId paperSpaceId() const;

  // Adds an object (not yet in a database) with a new handle; it stays
  // open for write for the caller. The caller sets its owner.
  Kv::ErrorStatus addKvDbObject(KvDbObjectId& id, KvDbObject* object);
  Kv::ErrorStatus addKvDbObject(KvDbObject* object);
  // The id of a handle; with createIfNotFound a stub is made for a handle
  // not in use (eUnknownHandle otherwise).
  Kv::ErrorStatus getKvDbObjectId(KvDbObjectId& id, bool createIfNotFound, const KvDbHandle& handle);
  KvDbHandle handseed() const;
  std::uint64_t approxNumObjects() const;

  // Settings.
  KvDb::UnitsValue insunits() const;
  Kv::ErrorStatus setInsunits(KvDb::UnitsValue units);
  KvGePoint3d ucsorg() const;
  KvGeVector3d ucsxdir() const;
  KvGeVector3d ucsydir() const;
  Kv::ErrorStatus setUcs(const KvGePoint3d& origin, const KvGeVector3d& xAxis, const KvGeVector3d& yAxis);
  // A world point (or, with `displacement`, a world vector) in the user
  // coordinate system, and the system's Z axis in world coordinates.
  KvGePoint3d worldToUcs(const KvGePoint3d& point, bool displacement) const;
  KvGeVector3d ucsZAxis() const;
  // Whether the model is shown over the whole window (the drawing's
  // "$TILEMODE"); off while a layout is current.
  bool tilemode() const;
  void setTilemode(bool tilemode);
  // The colour entities take when they are made (the drawing's
  // "$CECOLOR", kept with the header variables as read): by layer when the
  // drawing does not say. A true colour is kept as its nearest palette
  // index, the one the setting holds.
  KvCmColor cecolor() const;
  void setCecolor(const KvCmColor& color);
  // Whether wide lines and solids are drawn filled (the drawing's
  // "$FILLMODE"; on when the drawing does not say).
  bool fillmode() const;
  void setFillmode(bool fill);
  KvString dwgCodePage() const;  // "ANSI_1252" and the like
  // Header settings the host does not model, by name ("$EXTMIN"...), as read.
  const std::vector<KvResBuf>* headerVariable(const KvChar* name) const;

 private:
  friend struct KvDbHostAccess;
  // The integer of a group of a kept header variable, and replacing it.
  std::optional<std::int64_t> headerInteger(const KvChar* name, int group) const;
  void setHeaderInteger(const KvChar* name, int group, std::int64_t number);
  std::unique_ptr<KvDbDatabaseData> data_;
};
