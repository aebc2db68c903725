// The database: residency of objects under their handles, the fixed
// tables and dictionaries, and the drawing settings. Reading and saving
// drawing files live with the file code.
#include "cadhost/kv_db_database.h"

#include <cmath>
#include <optional>

#include "cadhost/kv_rx_event_reactor.h"
#include "cadhost/kv_rx_module.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"

namespace {

// A handle for a new object. The seed is always past every handle in use,
// unless a drawing used the largest handle there is: then the lowest free
// one serves, so a new object never gets the null handle.
KvDbHandle newHandle(KvDbDatabaseData& data) {
  // A seed of 16 gives handle 16 and leaves 17. Handing out the largest 64-bit value wraps the
  // seed to 0, and from then on the search below is used.
  if (data.handseed != 0) return KvDbHandle(data.handseed++);
  std::uint64_t candidate = 1;
  while (data.byHandle.count(candidate) != 0) ++candidate;
  return KvDbHandle(candidate);
}

}  // namespace

// A null handle never gets a stub, even with create set. An existing stub is returned whether or
// not an object lives in it.
KvDbStub* KvDbDatabaseData::stubFor(KvDbHandle handle, bool create) {
  if (handle.isNull()) return nullptr;
  auto found = byHandle.find(handle.value());
  if (found != byHandle.end()) return found->second;
  if (!create) return nullptr;
  // byHandle and the object ids keep this stub's address, so the container must not move its
  // elements as it grows.
  KvDbStub& stub = stubs.emplace_back();
  stub.handle = handle;
  stub.database = self;
  byHandle.emplace(handle.value(), &stub);
  // A seed of 0 means the largest handle is taken: it stays spent.
  if (handseed != 0 && handle.value() >= handseed) handseed = handle.value() + 1;
  return &stub;
}

// On success the stub owns the object; on any error the object stays the caller's to delete.
Kv::ErrorStatus KvDbDatabaseData::attach(KvDbObject* object, KvDbHandle handle, KvDbObjectId& id) {
  if (object == nullptr) return Kv::eNullPtr;
  // An owner outside a database holds and deletes a held follower.
  if (!object->objectId().isNull() || KvDbHostAccess::isHeldFollower(*object)) return Kv::eAlreadyInDb;
  if (Kv::ErrorStatus injected = KvDbFaults::checkAttach(object); injected != Kv::eOk) return injected;
  // A null handle asks for a fresh one. A given handle may find a stub that getKvDbObjectId
  // reserved earlier, and the object then moves into it, so ids handed out before now lead to the
  // object.
  KvDbStub* stub = stubFor(handle.isNull() ? newHandle(*this) : handle, true);
  // The handle already has a resident object, which is kept; the new one is turned away.
  if (stub->object != nullptr) return Kv::eDuplicateKey;
  stub->object.reset(object);
  // The sequence number records the order of arrival, which handles cannot give, since an object
  // may come with any free handle.
  stub->sequence = nextSequence++;
  id = KvDbHostAccess::idOf(stub);
  KvDbHostAccess::attachToDatabase(*object, id);
  return Kv::eOk;
}

// Objects go first, while every stub still stands: an object's destructor
// may still ask an id about itself, but no object calls into another.
void KvDbDatabaseData::clear() {
  // The transaction manager goes before the objects, so it never outlives them. A pointer from
  // transactionManager() is no longer valid after this.
  transactions.reset();
  for (KvDbStub& stub : stubs) stub.object.reset();
  // The map points into the stubs, so it is emptied before they are destroyed.
  byHandle.clear();
  stubs.clear();
  // Everything else returns to its initial state by replacing the whole data with a new one for
  // the same database. Only the file name and the last file message are carried over, so a new
  // field is reset here without further code.
  KvDbDatabaseData empty(self);
  empty.fileName = std::move(fileName);
  empty.lastFileMessage = std::move(lastFileMessage);
  *this = std::move(empty);
}

KvDbDatabase::KvDbDatabase(bool buildDefaultDrawing, bool /*noDocument*/)
    : data_(std::make_unique<KvDbDatabaseData>(this)) {
  // The default drawing is built through this database, so data_ has to exist first, as the
  // initializer above ensures.
  if (buildDefaultDrawing) kvdbBuildDefaultDrawing(*this);
}

// Modules keep records that name bodies of the drawing's solids. They are
// told once the objects are gone: told before, a rebuild would record
// bodies that clearing is about to free.
KvDbDatabase::~KvDbDatabase() {
  // Reactors are told first, while the objects can still be opened.
  kvrxEvent()->sendDatabaseToBeDestroyed(this);
  // Dropping this reference lets the weak pointers from lifetime() expire before the objects go,
  // unless someone has locked one.
  data_->lifetime.reset();
  data_->clear();
  // The old records are dropped before the rebuild, which then finds this drawing already empty.
  kvrxSendModuleMessage(kKvDropDrawingCachesMsg);
  kvrxSendModuleMessage(kKvRebuildDrawingCachesMsg);
}

const KvString& KvDbDatabase::lastFileMessage() const { return data_->lastFileMessage; }
KvDb::KvDbDwgVersion KvDbDatabase::originalFileVersion() const { return data_->originalVersion; }
const KvString& KvDbDatabase::filename() const { return data_->fileName; }

// A holder can test the weak pointer to learn whether the database still lives, without keeping it
// alive.
std::weak_ptr<const void> KvDbDatabase::lifetime() const { return data_->lifetime; }

KvDbTransactionManager* KvDbDatabase::transactionManager() {
  // The manager is made on first use, and again on the first use after clear().
  if (!data_->transactions) data_->transactions = std::make_unique<KvDbTransactionManager>();
  return data_->transactions.get();
}

// The copy operations take the addresses of these nine table getters as const members without
// arguments, so their signatures must stay alike.
KvDbObjectId KvDbDatabase::blockTableId() const { return data_->blockTable; }
KvDbObjectId KvDbDatabase::layerTableId() const { return data_->layerTable; }
KvDbObjectId KvDbDatabase::linetypeTableId() const { return data_->linetypeTable; }
KvDbObjectId KvDbDatabase::textStyleTableId() const { return data_->textStyleTable; }
KvDbObjectId KvDbDatabase::viewportTableId() const { return data_->viewportTable; }
KvDbObjectId KvDbDatabase::viewTableId() const { return data_->viewTable; }
KvDbObjectId KvDbDatabase::UCSTableId() const { return data_->ucsTable; }
KvDbObjectId KvDbDatabase::regAppTableId() const { return data_->regAppTable; }
KvDbObjectId KvDbDatabase::dimStyleTableId() const { return data_->dimStyleTable; }

// The type of the pointer passed in picks the table: a KvDbLayerTable* opens the layer table, a
// KvDbViewTable* the view table. A table opened this way is the caller's to close.
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbBlockTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->blockTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbLayerTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->layerTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbLinetypeTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->linetypeTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbTextStyleTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->textStyleTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbViewportTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->viewportTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbViewTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->viewTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbUCSTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->ucsTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbRegAppTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->regAppTable, mode);
}
Kv::ErrorStatus KvDbDatabase::getSymbolTable(KvDbDimStyleTable*& table, KvDb::OpenMode mode) {
  return kvdbOpenObject(table, data_->dimStyleTable, mode);
}

KvDbObjectId KvDbDatabase::namedObjectsDictionaryId() const { return data_->namedObjects; }

Kv::ErrorStatus KvDbDatabase::getNamedObjectsDictionary(KvDbDictionary*& dictionary, KvDb::OpenMode mode) {
  return kvdbOpenObject(dictionary, data_->namedObjects, mode);
}

// Reached through the stub, so it works while the caller holds the
// named-objects dictionary open in any mode and leaves open faults armed
// for the caller's own opening.
KvDbObjectId KvDbDatabase::layoutDictionaryId() const {
  const KvDbInternalAccess access(data_->namedObjects, KvDb::kForRead);
  const KvDbDictionary* named = access.as<KvDbDictionary>();
  KvDbObjectId layouts;
  // A missing entry or an unreadable dictionary leaves the id null, which getLayoutDictionary
  // reports as eKeyNotFound.
  if (named != nullptr) named->getAt(u"ACAD_LAYOUT", layouts);
  return layouts;
}

Kv::ErrorStatus KvDbDatabase::getLayoutDictionary(KvDbDictionary*& dictionary, KvDb::OpenMode mode) {
  dictionary = nullptr;
  const KvDbObjectId layouts = layoutDictionaryId();
  if (layouts.isNull()) return Kv::eKeyNotFound;
  return kvdbOpenObject(dictionary, layouts, mode);
}

KvDbObjectId KvDbDatabase::layerZero() const { return data_->layerZero; }
KvDbObjectId KvDbDatabase::byLayerLinetype() const { return data_->byLayer; }
KvDbObjectId KvDbDatabase::byBlockLinetype() const { return data_->byBlock; }
KvDbObjectId KvDbDatabase::continuousLinetype() const { return data_->continuous; }
KvDbObjectId KvDbDatabase::textstyle() const { return data_->textStyle; }
KvDbObjectId KvDbDatabase::clayer() const { return data_->clayer; }

// The current layer changes only when all checks pass. The drawing is checked before the class, so
// a layer of another drawing gives eWrongDatabase, and an erased layer of this one gives
// eWasErased.
Kv::ErrorStatus KvDbDatabase::setClayer(KvDbObjectId layer) {
  if (layer.isNull()) return Kv::eNullObjectId;
  if (layer.database() != this) return Kv::eWrongDatabase;
  const KvRxClass* cls = layer.objectClass();
  if (cls == nullptr || !cls->isDerivedFrom(KvDbLayerTableRecord::desc())) return Kv::eNotThatKindOfClass;
  if (layer.isErased()) return Kv::eWasErased;
  data_->clayer = layer;
  return Kv::eOk;
}

KvDbObjectId KvDbDatabase::modelSpaceId() const { return data_->modelSpace; }
KvDbObjectId KvDbDatabase::paperSpaceId() const { return data_->paperSpace; }

Kv::ErrorStatus KvDbDatabase::addKvDbObject(KvDbObjectId& id, KvDbObject* object) {
  const Kv::ErrorStatus status = data_->attach(object, KvDbHandle(), id);
  if (status != Kv::eOk) return status;
  // A newly added object counts as open for writing, so whoever adds it must close it before
  // others can open it. cloneAt relies on this to keep working on its copy.
  KvDbHostAccess::stub(id)->writer = true;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDatabase::addKvDbObject(KvDbObject* object) {
  KvDbObjectId id;
  return addKvDbObject(id, object);
}

// With createIfNotFound, an id can be had before its object exists: the stub stays empty until
// attach fills it. The id is written in the failing case too.
Kv::ErrorStatus KvDbDatabase::getKvDbObjectId(KvDbObjectId& id, bool createIfNotFound, const KvDbHandle& handle) {
  KvDbStub* stub = data_->stubFor(handle, createIfNotFound);
  id = KvDbHostAccess::idOf(stub);
  return stub != nullptr ? Kv::eOk : Kv::eUnknownHandle;
}

// A value of 0 means that the largest handle has been used and new ones come from the gaps.
KvDbHandle KvDbDatabase::handseed() const { return KvDbHandle(data_->handseed); }

std::uint64_t KvDbDatabase::approxNumObjects() const {
  std::uint64_t count = 0;
  // Stubs that only reserve a handle hold no object and are not counted.
  for (const KvDbStub& stub : data_->stubs) count += stub.object != nullptr ? 1 : 0;
  return count;
}

KvDb::UnitsValue KvDbDatabase::insunits() const { return data_->insunits; }

Kv::ErrorStatus KvDbDatabase::setInsunits(KvDb::UnitsValue units) {
  // Both ends of the range are accepted.
  if (units < KvDb::kUnitsUndefined || units > KvDb::kUnitsMax) return Kv::eOutOfRange;
  data_->insunits = units;
  return Kv::eOk;
}

KvGePoint3d KvDbDatabase::ucsorg() const { return data_->ucsorg; }
KvGeVector3d KvDbDatabase::ucsxdir() const { return data_->ucsxdir; }
KvGeVector3d KvDbDatabase::ucsydir() const { return data_->ucsydir; }

// A coordinate system needs two perpendicular directions (within the point
// tolerance, as axes read from a file carry rounding); they are kept as unit
// vectors.
Kv::ErrorStatus KvDbDatabase::setUcs(const KvGePoint3d& origin, const KvGeVector3d& xAxis,
                                     const KvGeVector3d& yAxis) {
  if (xAxis.isZeroLength() || yAxis.isZeroLength()) return Kv::eInvalidInput;
  const KvGeVector3d x = xAxis.normal();
  const KvGeVector3d y = yAxis.normal();
  // Both vectors have length 1 here, so the product is the cosine of their angle and the test does
  // not depend on the lengths given. Axes (2,0,0) and (0,5,0) pass and are kept as (1,0,0) and
  // (0,1,0).
  if (std::abs(x.dotProduct(y)) > KvGeContext::gTol.equalPoint()) return Kv::eInvalidInput;
  data_->ucsorg = origin;
  data_->ucsxdir = x;
  data_->ucsydir = y;
  return Kv::eOk;
}

// The third axis is derived each time, so it cannot disagree with the two stored ones. It follows
// the right-hand rule: X (1,0,0) and Y (0,1,0) give (0,0,1).
KvGeVector3d KvDbDatabase::ucsZAxis() const { return data_->ucsxdir.crossProduct(data_->ucsydir).normal(); }

KvGePoint3d KvDbDatabase::worldToUcs(const KvGePoint3d& point, bool displacement) const {
  // A displacement has no position, so the origin is left out. With origin (10,0,0), X axis
  // (0,1,0) and Y axis (-1,0,0), the point (10,5,0) becomes (5,0,0), while the same values as a
  // displacement become (5,-10,0).
  const KvGeVector3d offset = displacement ? point.asVector() : point - data_->ucsorg;
  return {offset.dotProduct(data_->ucsxdir), offset.dotProduct(data_->ucsydir), offset.dotProduct(ucsZAxis())};
}

bool KvDbDatabase::tilemode() const { return data_->tilemode; }

void KvDbDatabase::setTilemode(bool tilemode) { data_->tilemode = tilemode; }

namespace {

constexpr const KvChar* kCurrentColorVariable = u"$CECOLOR";
constexpr int kColorIndexGroup = 62;
constexpr const KvChar* kFillModeVariable = u"$FILLMODE";
constexpr int kFlagGroup = 70;

}  // namespace

// Settings kept with the variables the host does not model, so a drawing
// writes them back where it read them.
std::optional<std::int64_t> KvDbDatabase::headerInteger(const KvChar* name, int group) const {
  const std::vector<KvResBuf>* values = headerVariable(name);
  if (values == nullptr) return std::nullopt;
  for (const KvResBuf& value : *values)
    if (value.restype == group) return value.integer;
  return std::nullopt;
}

void KvDbDatabase::setHeaderInteger(const KvChar* name, int group, std::int64_t number) {
  KvResBuf value;
  value.restype = group;
  value.integer = number;
  for (auto& [variable, values] : data_->headerVariables) {
    if (variable != name) continue;
    // The new value replaces the variable's whole list, but the variable keeps its place among the
    // others. One not yet present goes to the end.
    values = {value};
    return;
  }
  data_->headerVariables.emplace_back(name, std::vector<KvResBuf>{value});
}

KvCmColor KvDbDatabase::cecolor() const {
  KvCmColor color;
  const std::optional<std::int64_t> index = headerInteger(kCurrentColorVariable, kColorIndexGroup);
  // The range is checked before narrowing to 16 bits; otherwise a stored 65537 would turn into 1.
  // A missing or out-of-range index leaves the colour as constructed.
  if (index && *index >= 0 && *index <= 256) color.setColorIndex(static_cast<std::uint16_t>(*index));
  return color;
}

void KvDbDatabase::setCecolor(const KvCmColor& color) {
  setHeaderInteger(kCurrentColorVariable, kColorIndexGroup, color.colorIndex());
}

// A drawing without this variable counts as filled.
bool KvDbDatabase::fillmode() const { return headerInteger(kFillModeVariable, kFlagGroup).value_or(1) != 0; }

void KvDbDatabase::setFillmode(bool fill) { setHeaderInteger(kFillModeVariable, kFlagGroup, fill ? 1 : 0); }

KvString KvDbDatabase::dwgCodePage() const { return data_->codePage; }

// The result points into the stored settings, so it should be used before a setter or clear()
// changes them.
const std::vector<KvResBuf>* KvDbDatabase::headerVariable(const KvChar* name) const {
  if (name == nullptr) return nullptr;
  for (const auto& [variable, values] : data_->headerVariables)
    if (variable == name) return &values;
  return nullptr;
}
