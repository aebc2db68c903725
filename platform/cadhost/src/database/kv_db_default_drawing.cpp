// The drawing a new database starts with: the nine tables with the entries
// every drawing has, the model and paper space blocks with their layouts,
// and the standard dictionaries. Other programs expect these in any file
// we write, so a new drawing saves as a complete file.
#include <memory>
#include <utility>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"

namespace {

// Building the default drawing touches only objects made here; a failure
// is a fault of the host itself, not of any input.
void require(Kv::ErrorStatus status, const KvChar* step) {
  if (status != Kv::eOk) kvrx_abort(step);
}

// The objects are reached through their stubs, not kvdbOpenObject, so an
// open fault a test armed for a handle is left for the code it aims at.
template <class T>
T* reach(const KvDbInternalAccess& access, const KvChar* step) {
  T* object = access.as<T>();
  if (object == nullptr) kvrx_abort(step);
  return object;
}

KvResBuf textGroup(int code, const KvChar* text) {
  KvResBuf item;
  item.restype = code;
  item.text = text;
  return item;
}

KvResBuf integerGroup(int code, std::int64_t value) {
  KvResBuf item;
  item.restype = code;
  item.integer = value;
  return item;
}

KvResBuf realGroup(int code, double value) {
  KvResBuf item;
  item.restype = code;
  item.real = value;
  return item;
}

// A point group carries in `integer` how many coordinates the file form
// has, as the drawing writer expects of point items.
KvResBuf pointGroup(int code, double x, double y) {
  KvResBuf item;
  item.restype = code;
  item.point = KvGePoint3d(x, y, 0.0);
  item.integer = 2;
  return item;
}

KvResBuf pointGroup(int code, double x, double y, double z) {
  KvResBuf item;
  item.restype = code;
  item.point = KvGePoint3d(x, y, z);
  item.integer = 3;
  return item;
}

template <class Table>
KvDbObjectId addTable(KvDbDatabaseData& data) {
  KvDbObjectId id;
  require(data.attach(new Table(), KvDbHandle(), id), u"cannot add a symbol table to the default drawing");
  return id;
}

// Adds a record, named and filled while it is still the caller's, and
// closes it and its table again.
KvDbObjectId addRecord(KvDbObjectId tableId, std::unique_ptr<KvDbSymbolTableRecord> record, const KvChar* name) {
  require(record->setName(name), u"cannot name a record of the default drawing");
  const KvDbInternalAccess access(tableId, KvDb::kForWrite);
  KvDbSymbolTable* table = reach<KvDbSymbolTable>(access, u"cannot reach a table of the default drawing");
  KvDbObjectId id;
  require(table->add(id, record.get()), u"cannot add a record to the default drawing");
  record.release()->close();
  return id;
}

KvDbObjectId addEntry(KvDbObjectId dictionaryId, const KvChar* key, std::unique_ptr<KvDbObject> value) {
  const KvDbInternalAccess access(dictionaryId, KvDb::kForWrite);
  KvDbDictionary* dictionary = reach<KvDbDictionary>(access, u"cannot reach a dictionary of the default drawing");
  KvDbObjectId id;
  require(dictionary->setAt(key, value.get(), id), u"cannot add a dictionary entry to the default drawing");
  value.release()->close();
  return id;
}

std::unique_ptr<KvDbLinetypeTableRecord> linetype(const KvChar* comments) {
  auto record = std::make_unique<KvDbLinetypeTableRecord>();
  record->setComments(comments);
  return record;
}

// The active viewport looks at the unit square of the model from above.
std::vector<KvResBuf> activeViewportGroups() {
  return {
      pointGroup(10, 0.0, 0.0),      // lower-left corner on screen
      pointGroup(11, 1.0, 1.0),      // upper-right corner on screen
      pointGroup(12, 0.0, 0.0),      // view centre
      pointGroup(13, 0.0, 0.0),      // snap base
      pointGroup(14, 0.5, 0.5),      // snap spacing
      pointGroup(15, 0.5, 0.5),      // grid spacing
      pointGroup(16, 0.0, 0.0, 1.0), // view direction
      pointGroup(17, 0.0, 0.0, 0.0), // view target
      realGroup(40, 10.0),           // view height
      realGroup(41, 1.0),            // aspect ratio
      realGroup(42, 50.0),           // lens length
      realGroup(43, 0.0),            // front clip
      realGroup(44, 0.0),            // back clip
      realGroup(50, 0.0),            // snap rotation
      realGroup(51, 0.0),            // view twist
      integerGroup(71, 0),           // view mode
      integerGroup(72, 1000),        // circle zoom percent
      integerGroup(73, 1),           // fast zoom
      integerGroup(74, 3),           // UCS icon on, at the origin
      integerGroup(75, 0),           // snap off
      integerGroup(76, 0),           // grid off
      integerGroup(77, 0),           // standard snap style
      integerGroup(78, 0),           // isometric plane
  };
}

std::vector<KvResBuf> standardMultilineStyleGroups() {
  return {
      textGroup(dxfcode::kSubclassMarker, u"AcDbMlineStyle"),
      textGroup(2, u"STANDARD"),
      integerGroup(70, 0),
      textGroup(3, u""),
      integerGroup(62, 256),
      realGroup(51, 90.0),
      realGroup(52, 90.0),
      integerGroup(71, 2),
      realGroup(49, 0.5),
      integerGroup(62, 256),
      textGroup(6, u"BYLAYER"),
      realGroup(49, -0.5),
      integerGroup(62, 256),
      textGroup(6, u"BYLAYER"),
  };
}

void addTables(KvDbDatabaseData& data) {
  data.blockTable = addTable<KvDbBlockTable>(data);
  data.layerTable = addTable<KvDbLayerTable>(data);
  data.textStyleTable = addTable<KvDbTextStyleTable>(data);
  data.linetypeTable = addTable<KvDbLinetypeTable>(data);
  data.viewTable = addTable<KvDbViewTable>(data);
  data.ucsTable = addTable<KvDbUCSTable>(data);
  data.viewportTable = addTable<KvDbViewportTable>(data);
  data.regAppTable = addTable<KvDbRegAppTable>(data);
  data.dimStyleTable = addTable<KvDbDimStyleTable>(data);
}

void addTableEntries(KvDbDatabaseData& data) {
  data.byBlock = addRecord(data.linetypeTable, linetype(u""), u"ByBlock");
  data.byLayer = addRecord(data.linetypeTable, linetype(u""), u"ByLayer");
  data.continuous = addRecord(data.linetypeTable, linetype(u"Solid line"), u"Continuous");

  auto layer = std::make_unique<KvDbLayerTableRecord>();
  KvCmColor white;
  white.setColorIndex(7);
  layer->setColor(white);
  layer->setLinetypeObjectId(data.continuous);
  data.layerZero = addRecord(data.layerTable, std::move(layer), u"0");
  data.clayer = data.layerZero;

  auto style = std::make_unique<KvDbTextStyleTableRecord>();
  style->setFileName(u"txt");
  data.textStyle = addRecord(data.textStyleTable, std::move(style), u"Standard");

  auto viewport = std::make_unique<KvDbViewportTableRecord>();
  viewport->setGroups(activeViewportGroups());
  addRecord(data.viewportTable, std::move(viewport), u"*Active");
  addRecord(data.regAppTable, std::make_unique<KvDbRegAppTableRecord>(), u"ACAD");
  addRecord(data.dimStyleTable, std::make_unique<KvDbDimStyleTableRecord>(), u"Standard");
}

// A layout block; the block table gives it its BLOCK and ENDBLK markers.
KvDbObjectId addLayoutBlock(KvDbDatabase& database, const KvChar* name) {
  return addRecord(KvDbHostAccess::data(database).blockTable, std::make_unique<KvDbBlockTableRecord>(), name);
}

void addLayout(KvDbObjectId layoutsId, const KvChar* name, int tabOrder, KvDbObjectId blockId) {
  auto layout = std::make_unique<KvDbLayout>();
  require(layout->setLayoutName(name), u"cannot name a default layout");
  layout->setTabOrder(tabOrder);
  require(layout->setBlockTableRecordId(blockId), u"cannot give a default layout its block");
  const KvDbObjectId layoutId = addEntry(layoutsId, name, std::move(layout));
  const KvDbInternalAccess access(blockId, KvDb::kForWrite);
  KvDbBlockTableRecord* block = reach<KvDbBlockTableRecord>(access, u"cannot reach a block of the default drawing");
  require(block->setLayoutId(layoutId), u"cannot link a default block to its layout");
}

void addDictionaries(KvDbDatabaseData& data) {
  require(data.attach(new KvDbDictionary(), KvDbHandle(), data.namedObjects),
          u"cannot add the named-objects dictionary to the default drawing");

  addEntry(data.namedObjects, u"ACAD_GROUP", std::make_unique<KvDbDictionary>());

  const KvDbObjectId layouts = addEntry(data.namedObjects, u"ACAD_LAYOUT", std::make_unique<KvDbDictionary>());
  addLayout(layouts, u"Model", 0, data.modelSpace);
  addLayout(layouts, u"Layout1", 1, data.paperSpace);

  const KvDbObjectId multilineStyles =
      addEntry(data.namedObjects, u"ACAD_MLINESTYLE", std::make_unique<KvDbDictionary>());
  auto standard = std::make_unique<KvDbGenericObject>(u"MLINESTYLE");
  standard->setGroups(standardMultilineStyleGroups());
  addEntry(multilineStyles, u"Standard", std::move(standard));

  addEntry(data.namedObjects, u"ACAD_PLOTSETTINGS", std::make_unique<KvDbDictionary>());

  const KvDbObjectId plotStyles =
      addEntry(data.namedObjects, u"ACAD_PLOTSTYLENAME", std::make_unique<KvDbDictionaryWithDefault>());
  const KvDbObjectId normal = addEntry(plotStyles, u"Normal", std::make_unique<KvDbPlaceHolder>());
  const KvDbInternalAccess access(plotStyles, KvDb::kForWrite);
  require(reach<KvDbDictionaryWithDefault>(access, u"cannot reach the plot style dictionary")->setDefaultId(normal),
          u"cannot set the default plot style");
}

}  // namespace

void kvdbBuildDefaultDrawing(KvDbDatabase& database) {
  KvDbDatabaseData& data = KvDbHostAccess::data(database);
  addTables(data);
  addTableEntries(data);
  data.modelSpace = addLayoutBlock(database, u"*Model_Space");
  data.paperSpace = addLayoutBlock(database, u"*Paper_Space");
  addDictionaries(data);
}
