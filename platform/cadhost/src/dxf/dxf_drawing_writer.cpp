// Writing a database as an ASCII drawing file of one release: the header
// with the settings the host models and those kept from the file read, the
// classes read, the tables in the format's order, the blocks, the entities
// of the model and the active paper space, and every other object.
#include <algorithm>
#include <string>
#include <vector>

#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_filers.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/dxf_group_reader.h"
#include "dxf/dxf_group_writer.h"
#include "dxf/dxf_modeler_data.h"
#include "dxf/dxf_values.h"

namespace {

// The groups of a CLASS record.
constexpr int kDxfNameGroup = 1;
constexpr int kClassNameGroup = 2;
constexpr int kApplicationNameGroup = 3;
constexpr int kProxyFlagsGroup = 90;
constexpr int kInstanceCountGroup = 91;
constexpr int kWasProxyGroup = 280;
constexpr int kIsEntityGroup = 281;

// Header variables the writer sets itself, so copies kept from the file
// read are not written again; the name of who saved last is not written.
constexpr std::u16string_view kWrittenVariables[] = {
    u"$ACADVER", u"$ACADMAINTVER", u"$DWGCODEPAGE", u"$HANDSEED", u"$INSUNITS",    u"$UCSORG",
    u"$UCSXDIR", u"$UCSYDIR",      u"$TILEMODE",    u"$CLAYER",   u"$LASTSAVEDBY",
};

// The format's table order.
constexpr KvDbObjectId KvDbDatabaseData::*kTableOrder[] = {
    &KvDbDatabaseData::viewportTable,  &KvDbDatabaseData::linetypeTable, &KvDbDatabaseData::layerTable,
    &KvDbDatabaseData::textStyleTable, &KvDbDatabaseData::viewTable,     &KvDbDatabaseData::ucsTable,
    &KvDbDatabaseData::regAppTable,    &KvDbDatabaseData::dimStyleTable, &KvDbDatabaseData::blockTable,
};

std::string handleText(KvDbHandle handle) { return kvStringToUtf8(handle.text()); }

// Text in the drawing's own code page when the host can write it, else in
// the Western one; from AC1021 on in UTF-8.
DxfTextCodec codecFor(const KvDbDatabaseData& data, KvDb::KvDbDwgVersion version) {
  if (dxfStoresUtf8(dxfAcadVer(version))) return DxfTextCodec();
  DxfTextCodec codec = DxfTextCodec::forCodePage(kvStringToUtf8(data.codePage));
  return codec.knowsCodePage() ? std::move(codec) : DxfTextCodec::forCodePage("ANSI_1252");
}

class DrawingWriter {
 public:
  DrawingWriter(const KvDbDatabase& database, int fd, KvDb::KvDbDwgVersion version)
      : data_(KvDbHostAccess::data(database)),
        version_(version),
        writer_(fd, codecFor(data_, version)),
        filer_(database, version, writer_) {}

  Kv::ErrorStatus write(std::string& message);

 private:
  void header();
  void classes();
  void tables();
  void blocks();
  void entities();
  void objects();
  void sectionStart(std::string_view name);
  void sectionEnd();

  // Writes the record of a live object: its name, its fields, its
  // extended data. False once writing has failed.
  bool writeObject(KvDbObjectId id);
  // An entity and, after it, the entities it owns.
  bool writeEntity(KvDbObjectId id);
  bool writeEntities(const KvDbObjectIdArray& ids);
  // Names an object (a null id does not), not erased, with no owner up the
  // chain erased either.
  bool isLive(KvDbObjectId id) const;
  bool failed() const { return status_ != Kv::eOk || writer_.status() != Kv::eOk; }
  void fail(Kv::ErrorStatus status, std::string message);
  std::uint64_t handseed() const;

  const KvDbDatabaseData& data_;
  KvDb::KvDbDwgVersion version_;
  DxfGroupWriter writer_;
  DxfGroupOutFiler filer_;
  Kv::ErrorStatus status_ = Kv::eOk;
  std::string message_;
};

Kv::ErrorStatus DrawingWriter::write(std::string& message) {
  header();
  classes();
  tables();
  blocks();
  entities();
  objects();
  // The entities handed their binary save data over while they were written.
  if (!failed() && !filer_.storedStreams().empty()) dxfmodeler::writeSection(writer_, filer_.storedStreams());
  writer_.ascii(dxfcode::kRecordType, "EOF");
  const Kv::ErrorStatus finished = writer_.finish();
  if (status_ == Kv::eOk && finished != Kv::eOk) fail(finished, writer_.message());
  message = message_;
  return status_;
}

void DrawingWriter::fail(Kv::ErrorStatus status, std::string message) {
  if (status_ != Kv::eOk) return;
  status_ = status;
  message_ = std::move(message);
}

void DrawingWriter::sectionStart(std::string_view name) {
  writer_.ascii(dxfcode::kRecordType, "SECTION");
  writer_.ascii(dxfcode::kName, name);
}

void DrawingWriter::sectionEnd() { writer_.ascii(dxfcode::kRecordType, "ENDSEC"); }

// Past every handle in use, so that whoever adds to the drawing next hands
// out new handles.
std::uint64_t DrawingWriter::handseed() const {
  std::uint64_t largest = 0;
  for (const auto& [handle, stub] : data_.byHandle) largest = std::max(largest, handle);
  if (data_.handseed == 0) return 0;
  return std::max(data_.handseed, largest + 1);
}

void DrawingWriter::header() {
  sectionStart("HEADER");
  writer_.ascii(dxfcode::kVariable, "$ACADVER");
  writer_.ascii(1, dxfAcadVer(version_));
  writer_.ascii(dxfcode::kVariable, "$ACADMAINTVER");
  writer_.integer(70, 0);
  writer_.ascii(dxfcode::kVariable, "$DWGCODEPAGE");
  writer_.ascii(3, DxfTextCodec::forCodePage(kvStringToUtf8(data_.codePage)).codePageName());
  writer_.ascii(dxfcode::kVariable, "$HANDSEED");
  writer_.handle(dxfcode::kHandle, KvDbHandle(handseed()));
  writer_.ascii(dxfcode::kVariable, "$INSUNITS");
  writer_.integer(70, data_.insunits);
  writer_.ascii(dxfcode::kVariable, "$UCSORG");
  writer_.point(10, data_.ucsorg);
  writer_.ascii(dxfcode::kVariable, "$UCSXDIR");
  writer_.point(10, KvGePoint3d(data_.ucsxdir.x, data_.ucsxdir.y, data_.ucsxdir.z));
  writer_.ascii(dxfcode::kVariable, "$UCSYDIR");
  writer_.point(10, KvGePoint3d(data_.ucsydir.x, data_.ucsydir.y, data_.ucsydir.z));
  writer_.ascii(dxfcode::kVariable, "$TILEMODE");
  writer_.integer(70, data_.tilemode ? 1 : 0);
  if (isLive(data_.clayer)) {
    KvDbInternalAccess access(data_.clayer, KvDb::kForRead);
    KvString name;
    if (const auto* layer = access.as<KvDbLayerTableRecord>(); layer != nullptr && layer->getName(name) == Kv::eOk) {
      writer_.ascii(dxfcode::kVariable, "$CLAYER");
      writer_.text(8, name.view());
    }
  }
  for (const auto& [name, values] : data_.headerVariables) {
    if (std::find(std::begin(kWrittenVariables), std::end(kWrittenVariables), name.view()) !=
        std::end(kWrittenVariables)) {
      continue;
    }
    writer_.text(dxfcode::kVariable, name.view());
    for (const KvResBuf& value : values) writer_.item(value);
  }
  sectionEnd();
}

void DrawingWriter::classes() {
  sectionStart("CLASSES");
  std::vector<std::u16string> listed;
  for (const std::vector<KvResBuf>& entry : data_.classes) {
    writer_.ascii(dxfcode::kRecordType, "CLASS");
    for (const KvResBuf& item : entry) {
      writer_.item(item);
      if (item.restype == kDxfNameGroup) listed.emplace_back(item.text.view());
    }
  }
  // A module's records need their class entry, or a reader without the
  // module cannot keep them; the drawing may not have had one.
  std::vector<std::pair<const KvRxClass*, std::int64_t>> moduleClasses;
  for (const KvDbStub& stub : data_.stubs) {
    if (stub.object == nullptr || stub.erased) continue;
    const KvRxClass* cls = stub.object->isA();
    if (cls == nullptr || cls->appName()[0] == 0 || cls->dxfName()[0] == 0) continue;
    if (std::find(listed.begin(), listed.end(), std::u16string_view(cls->dxfName())) != listed.end()) continue;
    auto counted = std::find_if(moduleClasses.begin(), moduleClasses.end(),
                                [cls](const auto& entry) { return entry.first == cls; });
    if (counted == moduleClasses.end()) {
      moduleClasses.emplace_back(cls, 1);
    } else {
      ++counted->second;
    }
  }
  for (const auto& [cls, count] : moduleClasses) {
    writer_.ascii(dxfcode::kRecordType, "CLASS");
    writer_.text(kDxfNameGroup, cls->dxfName());
    writer_.text(kClassNameGroup, kvdbDxfClassName(cls).view());
    writer_.text(kApplicationNameGroup, cls->appName());
    writer_.integer(kProxyFlagsGroup, cls->proxyFlags());
    writer_.integer(kInstanceCountGroup, count);
    writer_.integer(kWasProxyGroup, 0);
    writer_.integer(kIsEntityGroup, kvdbClassIs(cls, KvDbEntity::desc()) ? 1 : 0);
  }
  sectionEnd();
}

void DrawingWriter::tables() {
  sectionStart("TABLES");
  for (KvDbObjectId KvDbDatabaseData::*member : kTableOrder) {
    const KvDbObjectId tableId = data_.*member;
    if (!isLive(tableId)) continue;
    KvDbObjectIdArray records;
    {
      KvDbInternalAccess access(tableId, KvDb::kForRead);
      records = access.as<KvDbSymbolTable>()->recordIds();
    }
    if (!writeObject(tableId)) return;
    for (KvDbObjectId record : records) {
      if (isLive(record) && !writeObject(record)) return;
    }
    writer_.ascii(dxfcode::kRecordType, "ENDTAB");
  }
  sectionEnd();
}

void DrawingWriter::blocks() {
  sectionStart("BLOCKS");
  KvDbObjectIdArray records;
  if (isLive(data_.blockTable)) {
    KvDbInternalAccess access(data_.blockTable, KvDb::kForRead);
    records = access.as<KvDbSymbolTable>()->recordIds();
  }
  for (KvDbObjectId recordId : records) {
    if (!isLive(recordId)) continue;
    KvDbObjectId begin;
    KvDbObjectId end;
    KvDbObjectIdArray entities;
    {
      KvDbInternalAccess access(recordId, KvDb::kForRead);
      const auto* block = access.as<KvDbBlockTableRecord>();
      begin = block->blockBeginId();
      end = block->blockEndId();
      entities = block->entityIds();
    }
    if (!isLive(begin) || !isLive(end)) {
      fail(Kv::eInvalidInput,
           "the block with handle " + handleText(recordId.handle()) + " has no BLOCK or ENDBLK marker");
      return;
    }
    if (!writeObject(begin)) return;
    // The layout blocks of the model and of the active paper space keep
    // their entities in the ENTITIES section.
    if (recordId != data_.modelSpace && recordId != data_.paperSpace && !writeEntities(entities)) return;
    if (!writeObject(end)) return;
  }
  sectionEnd();
}

void DrawingWriter::entities() {
  sectionStart("ENTITIES");
  for (KvDbObjectId space : {data_.modelSpace, data_.paperSpace}) {
    if (!isLive(space)) continue;
    KvDbObjectIdArray entities;
    {
      KvDbInternalAccess access(space, KvDb::kForRead);
      entities = access.as<KvDbBlockTableRecord>()->entityIds();
    }
    if (!writeEntities(entities)) return;
  }
  sectionEnd();
}

// The named-objects dictionary first, then every other object that is no
// entity and no table or table record, in the order the objects joined the
// drawing (file order for a drawing read).
void DrawingWriter::objects() {
  sectionStart("OBJECTS");
  std::vector<const KvDbStub*> others;
  for (const KvDbStub& stub : data_.stubs) {
    if (!stub.object || &stub == KvDbHostAccess::stub(data_.namedObjects)) continue;
    const KvRxClass* cls = stub.object->isA();
    if (kvdbClassIs(cls, KvDbEntity::desc()) || kvdbClassIs(cls, KvDbSymbolTable::desc()) ||
        kvdbClassIs(cls, KvDbSymbolTableRecord::desc())) {
      continue;
    }
    others.push_back(&stub);
  }
  std::sort(others.begin(), others.end(),
            [](const KvDbStub* a, const KvDbStub* b) { return a->sequence < b->sequence; });
  if (isLive(data_.namedObjects) && !writeObject(data_.namedObjects)) return;
  for (const KvDbStub* stub : others) {
    const KvDbObjectId id = KvDbHostAccess::idOf(const_cast<KvDbStub*>(stub));
    if (isLive(id) && !writeObject(id)) return;
  }
  sectionEnd();
}

bool DrawingWriter::writeEntities(const KvDbObjectIdArray& ids) {
  for (KvDbObjectId id : ids) {
    if (isLive(id) && !writeEntity(id)) return false;
  }
  return true;
}

bool DrawingWriter::writeEntity(KvDbObjectId id) {
  if (!writeObject(id)) return false;
  KvDbObjectIdArray followers;
  KvDbObjectId sequenceEnd;
  {
    KvDbInternalAccess access(id, KvDb::kForRead);
    const auto* entity = access.as<KvDbEntity>();
    if (entity == nullptr || !entity->ownsFollowers()) return true;
    followers = entity->followerIds();
    sequenceEnd = entity->sequenceEndId();
  }
  for (KvDbObjectId follower : followers) {
    if (isLive(follower) && !writeObject(follower)) return false;
  }
  if (!isLive(sequenceEnd)) {
    fail(Kv::eInvalidInput, "the entity with handle " + handleText(id.handle()) + " has no SEQEND marker");
    return false;
  }
  return writeObject(sequenceEnd);
}

bool DrawingWriter::writeObject(KvDbObjectId id) {
  if (failed()) return false;
  KvDbInternalAccess access(id, KvDb::kForRead);
  const KvDbObject* object = access.object();
  const KvChar* name = object->dxfRecordName();
  if (name == nullptr || name[0] == 0) {
    fail(Kv::eInvalidInput, "the object with handle " + handleText(id.handle()) + " has no record name");
    return false;
  }
  writer_.text(dxfcode::kRecordType, name);
  Kv::ErrorStatus status = object->dxfOutFields(&filer_);
  for (const KvResBuf& item : object->xData()) filer_.writeItem(item);
  if (status == Kv::eOk) status = filer_.filerStatus();
  if (status == Kv::eOk) return true;
  const std::string reason = !filer_.errorMessage().empty() ? filer_.errorMessage()
                             : !writer_.message().empty()   ? writer_.message()
                                                            : kvStringToUtf8(Kv::errorStatusText(status));
  fail(status,
       "the " + kvStringToUtf8(name) + " with handle " + handleText(id.handle()) + " cannot be written: " + reason);
  return false;
}

bool DrawingWriter::isLive(KvDbObjectId id) const {
  if (id.isNull()) return false;
  for (int level = 0; level <= DxfLimits().maxNesting && !id.isNull(); ++level) {
    if (!id.isValid() || id.isErased()) return false;
    id = KvDbHostAccess::stub(id)->object->ownerId();
  }
  return true;
}

}  // namespace

Kv::ErrorStatus kvdbWriteDxf(const KvDbDatabase& database, int fd, KvDb::KvDbDwgVersion version, std::string& message) {
  if (dxfAcadVer(version).empty()) {
    message = "release code " + std::to_string(static_cast<int>(version)) + " is not one the host writes";
    return Kv::eInvalidDwgVersion;
  }
  try {
    DrawingWriter writer(database, fd, version);
    return writer.write(message);
  } catch (const KvError& error) {
    message = "the host refused an operation: " + kvStringToUtf8(Kv::errorStatusText(error.status()));
    return error.status();
  } catch (const std::bad_alloc&) {
    message = "out of memory";
    return Kv::eOutOfMemory;
  }
}
