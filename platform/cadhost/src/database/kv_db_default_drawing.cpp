// The drawing a new database starts with: the nine tables with the entries
// every drawing has, the model and paper space blocks with their layouts,
// and the standard dictionaries. Other programs expect these in any file
// we write, so a new drawing saves as a complete file.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_drawing_parts.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"

namespace {

// Building the default drawing touches only objects made here; a failure
// is a fault of the host itself, not of any input.
void require(Kv::ErrorStatus status, const KvChar* step) {
  // The callers below go on without a check of their own, so they count on kvrx_abort not coming
  // back. `step` says which action failed.
  if (status != Kv::eOk) kvrx_abort(step);
}

// The objects are reached through their stubs, not kvdbOpenObject, so an
// open fault a test armed for a handle is left for the code it aims at.
template <class T>
T* reach(const KvDbInternalAccess& access, const KvChar* step) {
  // Null stands for an id without an object of class T. Callers use the result at once without a
  // test, and must keep `access` in scope for as long as they use it.
  T* object = access.as<T>();
  if (object == nullptr) kvrx_abort(step);
  return object;
}

// The three group makers fill just the member that carries their kind of value; the group code
// goes to `restype`, and the other members keep their defaults.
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

// The number of arguments picks the overload: group 16 with (0, 0, 1) is marked with 3
// coordinates, group 10 with (0, 0) with 2 and a z of 0.0.
KvResBuf pointGroup(int code, double x, double y, double z) {
  KvResBuf item;
  item.restype = code;
  item.point = KvGePoint3d(x, y, z);
  item.integer = 3;
  return item;
}

// Works from a runtime class so that kvdbCompleteDrawing can make whichever table is lacking. The
// caller must store the id in the matching member of `data`; nothing here does.
KvDbObjectId addTableOf(KvDbDatabaseData& data, const KvRxClass* tableClass) {
  KvDbObject* table = KvDbObject::cast(tableClass->create());
  KvDbObjectId id;
  // A class that creates something other than a KvDbObject leaves `table` null and ends in the
  // same abort as a failed attach.
  require(table != nullptr ? data.attach(table, KvDbHandle(), id) : Kv::eNullPtr,
          u"cannot add a symbol table to the drawing");
  return id;
}

template <class Table>
KvDbObjectId addTable(KvDbDatabaseData& data) {
  // Table::desc() turns the compile-time type into the runtime class, so both ways of adding a
  // table share one path.
  return addTableOf(data, Table::desc());
}

// Adds a record, named and filled while it is still the caller's, and
// closes it and its table again.
KvDbObjectId addRecord(KvDbObjectId tableId, std::unique_ptr<KvDbSymbolTableRecord> record, const KvChar* name) {
  // The name comes first because the table takes the record with the name it has when it is added.
  require(record->setName(name), u"cannot name a record of the default drawing");
  const KvDbInternalAccess access(tableId, KvDb::kForWrite);
  KvDbSymbolTable* table = reach<KvDbSymbolTable>(access, u"cannot reach a table of the default drawing");
  KvDbObjectId id;
  require(table->add(id, record.get()), u"cannot add a record to the default drawing");
  // Ownership is given up only after add() succeeded: from then on the record belongs to the
  // drawing, and a unique_ptr still holding it would delete it. It is still open at this point,
  // hence the close.
  record.release()->close();
  return id;
}

// The dictionary must already be in the database. Its setAt attaches the new value there with the
// dictionary as owner, and answers eNoDatabase otherwise, which would abort here. A value already
// under `key` would be replaced and erased.
KvDbObjectId addEntry(KvDbObjectId dictionaryId, const KvChar* key, std::unique_ptr<KvDbObject> value) {
  const KvDbInternalAccess access(dictionaryId, KvDb::kForWrite);
  KvDbDictionary* dictionary = reach<KvDbDictionary>(access, u"cannot reach a dictionary of the default drawing");
  KvDbObjectId id;
  require(dictionary->setAt(key, value.get(), id), u"cannot add a dictionary entry to the default drawing");
  // As in addRecord, the pointer is released only once the dictionary has accepted the value; the
  // value is then closed rather than deleted.
  value.release()->close();
  return id;
}

// The record comes back without a name; addRecord gives it one. Only "Continuous" gets a
// description, the two By... entries pass an empty one.
std::unique_ptr<KvDbLinetypeTableRecord> linetype(const KvChar* comments) {
  auto record = std::make_unique<KvDbLinetypeTableRecord>();
  record->setComments(comments);
  return record;
}

// The active viewport looks at the unit square of the model from above.
std::vector<KvResBuf> activeViewportGroups() {
  // Groups 10 to 15 use the two-coordinate pointGroup, 16 and 17 the three-coordinate one, because
  // a direction straight down the z axis, (0, 0, 1), can't be told without its z.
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
  // Order carries meaning here. Code 62 first gives the fill colour, later the colour of a line.
  // Group 71 announces 2 lines, and each follows as offset 49, colour 62 and linetype 6: at 0.5
  // and -0.5, so 1.0 apart. Another line needs its own three groups and a higher 71.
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
  // The ids must be stored before any record is made: addTableEntries and addLayoutBlock find
  // their tables through these members.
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

// `data.continuous` must be set before this is called, since the layer takes its linetype from
// there. Both callers add the linetypes first.
std::unique_ptr<KvDbSymbolTableRecord> layerZero(const KvDbDatabaseData& data) {
  std::unique_ptr<KvDbSymbolTableRecord> layer = kvdbNewTableRecord(KvDbLayerTableRecord::desc());
  // The cast holds because the record was created from the layer record class itself; its colour
  // was set by kvdbNewTableRecord.
  static_cast<KvDbLayerTableRecord&>(*layer).setLinetypeObjectId(data.continuous);
  return layer;
}

void addTableEntries(KvDbDatabaseData& data) {
  // Linetypes come before layers, as layer 0 points to "Continuous". The three ids are kept in
  // `data` for later use.
  data.byBlock = addRecord(data.linetypeTable, linetype(u""), u"ByBlock");
  data.byLayer = addRecord(data.linetypeTable, linetype(u""), u"ByLayer");
  data.continuous = addRecord(data.linetypeTable, linetype(u"Solid line"), u"Continuous");

  data.layerZero = addRecord(data.layerTable, layerZero(data), u"0");
  // A new drawing starts with layer 0 as its current layer, so this has to follow the line that
  // creates it.
  data.clayer = data.layerZero;
  // Made through kvdbNewTableRecord rather than make_unique so that the style gets its font file
  // name.
  data.textStyle = addRecord(data.textStyleTable, kvdbNewTableRecord(KvDbTextStyleTableRecord::desc()), u"Standard");

  auto viewport = std::make_unique<KvDbViewportTableRecord>();
  // The groups go in while the record is still ours alone; addRecord closes it, and changing it
  // later would mean opening it again.
  viewport->setGroups(activeViewportGroups());
  // The ids of this record and the next two are dropped: `data` has no use for them here, and they
  // can be found by name.
  addRecord(data.viewportTable, std::move(viewport), u"*Active");
  addRecord(data.regAppTable, std::make_unique<KvDbRegAppTableRecord>(), u"ACAD");
  addRecord(data.dimStyleTable, std::make_unique<KvDbDimStyleTableRecord>(), u"Standard");
}

// A layout block; the block table gives it its BLOCK and ENDBLK markers.
KvDbObjectId addLayoutBlock(KvDbDatabase& database, const KvChar* name) {
  // Needs the block table from addTables. The id returned is what addLayout later ties to a
  // layout, so the blocks must exist before the dictionaries are built.
  return addRecord(KvDbHostAccess::data(database).blockTable, std::make_unique<KvDbBlockTableRecord>(), name);
}

// Layout and block point at each other, and the two halves are set at different moments: the
// layout learns its block before it is added, the block learns its layout after.
void addLayout(KvDbObjectId layoutsId, const KvChar* name, int tabOrder, KvDbObjectId blockId) {
  auto layout = std::make_unique<KvDbLayout>();
  require(layout->setLayoutName(name), u"cannot name a default layout");
  layout->setTabOrder(tabOrder);
  // setBlockTableRecordId refuses an id whose object is of another class, so a wrong `blockId`
  // stops here, before the layout is in the drawing.
  require(layout->setBlockTableRecordId(blockId), u"cannot give a default layout its block");
  // The dictionary key and the layout's own name are the same string. The layout has an id only
  // from here on, which is why the block can't be linked earlier.
  const KvDbObjectId layoutId = addEntry(layoutsId, name, std::move(layout));
  const KvDbInternalAccess access(blockId, KvDb::kForWrite);
  KvDbBlockTableRecord* block = reach<KvDbBlockTableRecord>(access, u"cannot reach a block of the default drawing");
  require(block->setLayoutId(layoutId), u"cannot link a default block to its layout");
}

void addDictionaries(KvDbDatabaseData& data) {
  // attach writes the new id straight into `data.namedObjects`, and the entries below are added
  // through it.
  require(data.attach(new KvDbDictionary(), KvDbHandle(), data.namedObjects),
          u"cannot add the named-objects dictionary to the default drawing");

  addEntry(data.namedObjects, u"ACAD_GROUP", std::make_unique<KvDbDictionary>());

  const KvDbObjectId layouts = addEntry(data.namedObjects, u"ACAD_LAYOUT", std::make_unique<KvDbDictionary>());
  // The model and paper space ids must be set by now. Tab order 0 puts the model layout ahead of
  // the paper layout with 1.
  addLayout(layouts, u"Model", 0, data.modelSpace);
  addLayout(layouts, u"Layout1", 1, data.paperSpace);

  const KvDbObjectId multilineStyles =
      addEntry(data.namedObjects, u"ACAD_MLINESTYLE", std::make_unique<KvDbDictionary>());
  // A multiline style has no class of its own here; a generic object carries its record name and
  // raw groups.
  auto standard = std::make_unique<KvDbGenericObject>(u"MLINESTYLE");
  standard->setGroups(standardMultilineStyleGroups());
  addEntry(multilineStyles, u"Standard", std::move(standard));

  addEntry(data.namedObjects, u"ACAD_PLOTSETTINGS", std::make_unique<KvDbDictionary>());

  const KvDbObjectId plotStyles =
      addEntry(data.namedObjects, u"ACAD_PLOTSTYLENAME", std::make_unique<KvDbDictionaryWithDefault>());
  // The placeholder has to be an entry first: its id, known only after the add, is what becomes
  // the default.
  const KvDbObjectId normal = addEntry(plotStyles, u"Normal", std::make_unique<KvDbPlaceHolder>());
  // Opened only now because addEntry opens the same dictionary for write itself and has closed it
  // on return.
  const KvDbInternalAccess access(plotStyles, KvDb::kForWrite);
  require(reach<KvDbDictionaryWithDefault>(access, u"cannot reach the plot style dictionary")->setDefaultId(normal),
          u"cannot set the default plot style");
}

// --- completing a drawing read from a file ---

// The record of a table by name; one the table lacks is added.
KvDbObjectId completeRecord(KvDbObjectId tableId, const KvChar* name, std::unique_ptr<KvDbSymbolTableRecord> record,
                            const char* what, std::vector<KvDbAddedPart>& added) {
  // The caller builds `record` in either case; when the table has the name already, the unused one
  // is freed on return and the drawing's own record stays as it is.
  const KvDbObjectId found = kvdbRecordNamed(tableId, name);
  if (!found.isNull()) return found;
  // Noted before the add, which is harmless for the report: a failing add aborts and never returns
  // to a caller that could read it.
  added.push_back({what, kvStringToUtf8(name)});
  return addRecord(tableId, std::move(record), name);
}

// Null covers three cases alike: no dictionary under the id, an object of another class, and no
// live entry under the key. An entry whose object was erased therefore counts as a free key.
KvDbObjectId dictionaryEntry(KvDbObjectId dictionaryId, const KvChar* key) {
  const KvDbInternalAccess access(dictionaryId, KvDb::kForRead);
  const auto* dictionary = access.as<KvDbDictionary>();
  KvDbObjectId id;
  if (dictionary == nullptr || dictionary->getAt(key, id) != Kv::eOk) return KvDbObjectId::kNull;
  return id;
}

bool hasOwnLayout(KvDbObjectId blockId) {
  KvDbObjectId layoutId;
  {
    const KvDbInternalAccess access(blockId, KvDb::kForRead);
    const auto* block = access.as<KvDbBlockTableRecord>();
    if (block == nullptr) return true;  // nothing a layout could be given to
    // Only the id leaves this scope, so the block is closed again before its layout is opened.
    layoutId = block->getLayoutId();
  }
  const KvDbInternalAccess access(layoutId, KvDb::kForRead);
  const auto* layout = access.as<KvDbLayout>();
  // The link must hold in both directions. A block naming layout L while L names another block
  // counts as having no layout.
  return layout != nullptr && layout->getBlockTableRecordId() == blockId;
}

// Copies what is needed later, so the layouts can be bound or dropped after the dictionary and the
// layouts themselves are closed.
struct LayoutEntry {
  // The key in the dictionary, not the layout's own name; "Model" is recognised by it and messages
  // quote it.
  KvString key;
  KvDbObjectId id;
  int tabOrder = 0;
};

// The layouts of the dictionary whose block is gone (a drawing that lost
// its blocks, or whose pointers to them were no handles), by tab order.
std::vector<LayoutEntry> layoutsWithoutBlock(KvDbObjectId layoutsId) {
  std::vector<LayoutEntry> found;
  const KvDbInternalAccess access(layoutsId, KvDb::kForRead);
  // The pointer isn't tested here: the caller must have made sure that `layoutsId` is a
  // dictionary, as completeDictionaries does. The iterator belongs to us and skips erased entries.
  std::unique_ptr<KvDbDictionaryIterator> entries(access.as<KvDbDictionary>()->newIterator());
  for (; !entries->done(); entries->next()) {
    const KvDbInternalAccess entry(entries->objectId(), KvDb::kForRead);
    const auto* layout = entry.as<KvDbLayout>();
    // Entries of another class are passed over, so they are neither bound to a block nor dropped
    // later.
    if (layout == nullptr) continue;
    const KvDbObjectId block = layout->getBlockTableRecordId();
    // A layout keeps its place if its block is valid, not erased and really a block record.
    // Whether that block points back isn't asked here.
    if (block.isValid() && !block.isErased() && kvdbClassIs(block.objectClass(), KvDbBlockTableRecord::desc())) continue;
    found.push_back({KvString(entries->name()), entries->objectId(), layout->getTabOrder()});
  }
  // Stable, so equal tab orders keep their dictionary order: A with 2, B with 1 and C with 1 come
  // out as B, C, A.
  std::stable_sort(found.begin(), found.end(),
                   [](const LayoutEntry& a, const LayoutEntry& b) { return a.tabOrder < b.tabOrder; });
  return found;
}

// Does for an existing layout what addLayout does for a new one. Both halves must be set, or
// hasOwnLayout would still answer false.
void bindLayout(KvDbObjectId layoutId, KvDbObjectId blockId) {
  {
    const KvDbInternalAccess access(layoutId, KvDb::kForWrite);
    require(reach<KvDbLayout>(access, u"cannot reach a layout")->setBlockTableRecordId(blockId),
            u"cannot give a layout its block");
  }
  const KvDbInternalAccess access(blockId, KvDb::kForWrite);
  require(reach<KvDbBlockTableRecord>(access, u"cannot reach a layout block")->setLayoutId(layoutId),
          u"cannot link a block to its layout");
}

void completeLayout(KvDbObjectId layoutsId, KvDbObjectId blockId, const KvChar* name, int tabOrder,
                    std::vector<LayoutEntry>& orphans, std::vector<KvDbAddedPart>& added,
                    std::vector<std::string>& mended) {
  // hasOwnLayout also answers true for an id that holds no block record, so nothing is built for
  // one.
  if (blockId.isNull() || hasOwnLayout(blockId)) return;
  // A layout that lost its block is the layout block's own: the model
  // layout by its name, a paper layout first in tab order.
  const bool model = kvdbEqualNoCase(kvdbView(name), u"Model");
  // Compares two answers to "is it the model layout". With orphans Model, Layout2 and Layout3 the
  // model block gets Model, the paper block Layout2, the first that isn't Model.
  const auto orphan = std::find_if(orphans.begin(), orphans.end(), [&](const LayoutEntry& entry) {
    return kvdbEqualNoCase(entry.key.view(), u"Model") == model;
  });
  if (orphan != orphans.end()) {
    bindLayout(orphan->id, blockId);
    mended.push_back("the layout '" + kvStringToUtf8(orphan->key) + "' had lost its block and was given " +
                     (model ? "*Model_Space" : "*Paper_Space"));
    // Taken off the caller's list, as whatever is left there after both blocks are served gets
    // erased.
    orphans.erase(orphan);
    return;
  }
  KvString key(name);
  // The key may belong to a layout with another live block. The number is added to the full name,
  // rebuilt each time: a taken "Model" gives "Model2", then "Model3".
  for (int suffix = 2; !dictionaryEntry(layoutsId, key.text()).isNull(); ++suffix) {
    key = KvString(name);
    key.append(kvStringFromUtf8(std::to_string(suffix)).text());
  }
  addLayout(layoutsId, key.text(), tabOrder, blockId);
  added.push_back({"layout", kvStringToUtf8(key)});
}

void completeDictionaries(KvDbDatabaseData& data, std::vector<KvDbAddedPart>& added,
                          std::vector<std::string>& mended) {
  // Without a root dictionary the whole standard set is built at once, layouts included, and
  // reported as a single added part. The layout blocks must exist already.
  if (data.namedObjects.isNull()) {
    addDictionaries(data);
    added.push_back({"dictionary", "named objects"});
    return;
  }
  KvDbObjectId layouts = dictionaryEntry(data.namedObjects, u"ACAD_LAYOUT");
  if (layouts.isNull()) {
    layouts = addEntry(data.namedObjects, u"ACAD_LAYOUT", std::make_unique<KvDbDictionary>());
    added.push_back({"dictionary", "ACAD_LAYOUT"});
  }
  // Something else stored under ACAD_LAYOUT is left alone. The test also has to precede
  // layoutsWithoutBlock, which uses the dictionary pointer unchecked.
  if (layouts.objectClass() == nullptr || !kvdbClassIs(layouts.objectClass(), KvDbDictionary::desc())) return;
  std::vector<LayoutEntry> orphans = layoutsWithoutBlock(layouts);
  completeLayout(layouts, data.modelSpace, u"Model", 0, orphans, added, mended);
  completeLayout(layouts, data.paperSpace, u"Layout1", 1, orphans, added, mended);
  // A layout without a block shows nothing and no program can open it.
  for (const LayoutEntry& orphan : orphans) {
    {
      const KvDbInternalAccess access(layouts, KvDb::kForWrite);
      // Removal must come before the erase: remove() looks the id up with nameAt, which answers
      // eKeyNotFound for an erased object, and that would abort. It also opens the layout itself
      // to clear its owner, so the layout is opened here only afterwards.
      require(reach<KvDbDictionary>(access, u"cannot reach the layout dictionary")->remove(orphan.id),
              u"cannot remove a layout without its block");
    }
    const KvDbInternalAccess access(orphan.id, KvDb::kForWrite);
    require(access.object()->erase(), u"cannot erase a layout without its block");
    mended.push_back("the layout '" + kvStringToUtf8(orphan.key) + "' had no block and was dropped");
  }
}

}  // namespace

std::unique_ptr<KvDbSymbolTableRecord> kvdbNewTableRecord(const KvRxClass* recordClass) {
  // Holds the new object until its class is known, so one that isn't a table record is freed and
  // the caller gets null.
  std::unique_ptr<KvRxObject> made(recordClass->create());
  KvDbSymbolTableRecord* record = KvDbSymbolTableRecord::cast(made.get());
  if (record == nullptr) return nullptr;
  // Ownership moves from the KvRxObject pointer to the record pointer; without the release both
  // would delete the same object.
  made.release();
  std::unique_ptr<KvDbSymbolTableRecord> owned(record);
  if (auto* layer = KvDbLayerTableRecord::cast(record)) {
    KvCmColor white;
    // Applies to each layer made here, not only layer 0.
    white.setColorIndex(7);
    layer->setColor(white);
  }
  if (auto* style = KvDbTextStyleTableRecord::cast(record)) style->setFileName(u"txt");
  return owned;
}

void kvdbCompleteDrawing(KvDbDatabase& database, std::vector<KvDbAddedPart>& added,
                         std::vector<std::string>& mended) {
  KvDbDatabaseData& data = KvDbHostAccess::data(database);
  // `kind.member` points to the member of `data` holding that table's id. A null id means the file
  // had no such table; tables that were read are not touched.
  for (const KvDbTableKind& kind : kKvDbTableKinds) {
    if (!(data.*kind.member).isNull()) continue;
    data.*kind.member = addTableOf(data, kind.tableClass());
    added.push_back({"table", std::string(kind.name)});
  }
  data.byBlock = completeRecord(data.linetypeTable, u"ByBlock", linetype(u""), "linetype", added);
  data.byLayer = completeRecord(data.linetypeTable, u"ByLayer", linetype(u""), "linetype", added);
  // Must be stored before the next step, where layerZero reads it for the linetype of a layer 0
  // that may have to be added.
  data.continuous = completeRecord(data.linetypeTable, u"Continuous", linetype(u"Solid line"), "linetype", added);
  data.layerZero = completeRecord(data.layerTable, u"0", layerZero(data), "layer", added);
  data.textStyle = completeRecord(data.textStyleTable, u"Standard",
                                  kvdbNewTableRecord(KvDbTextStyleTableRecord::desc()), "text style", added);
  // The application and the dimension style are only made sure of; their ids aren't kept.
  completeRecord(data.regAppTable, u"ACAD", std::make_unique<KvDbRegAppTableRecord>(), "application", added);
  completeRecord(data.dimStyleTable, u"Standard", std::make_unique<KvDbDimStyleTableRecord>(), "dimension style",
                 added);
  // Found by name, so a block record read from the file is reused with its contents, and only a
  // lacking one starts empty.
  data.modelSpace = completeRecord(data.blockTable, u"*Model_Space", std::make_unique<KvDbBlockTableRecord>(),
                                   "block", added);
  data.paperSpace = completeRecord(data.blockTable, u"*Paper_Space", std::make_unique<KvDbBlockTableRecord>(),
                                   "block", added);
  // Last, because the layouts are tied to the two blocks found or added just above.
  completeDictionaries(data, added, mended);
}

// Adds without looking first, unlike kvdbCompleteDrawing, so it is meant for a database that holds
// nothing yet.
void kvdbBuildDefaultDrawing(KvDbDatabase& database) {
  KvDbDatabaseData& data = KvDbHostAccess::data(database);
  // Each step uses ids stored by the ones before: records need tables, and layouts in the
  // dictionaries need both blocks.
  addTables(data);
  addTableEntries(data);
  data.modelSpace = addLayoutBlock(database, u"*Model_Space");
  data.paperSpace = addLayoutBlock(database, u"*Paper_Space");
  addDictionaries(data);
}
