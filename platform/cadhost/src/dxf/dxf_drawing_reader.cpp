#include "dxf/dxf_drawing_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_filers.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/dxf_group_reader.h"
#include "dxf/dxf_values.h"
#include "entities/kv_db_entity_families.h"
#include "win/bounded_read.h"
#include "win/unique_fd.h"

namespace {

// Section names in the order the format keeps them; each comes at most once.
constexpr std::string_view kSectionOrder[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};

constexpr int kInsertColumnsGroup = 70;
constexpr int kInsertRowsGroup = 71;

// The vertex flags of a polyface mesh's followers: 128 with 64 a mesh
// vertex, 128 alone a face.
constexpr std::int64_t kPolyfaceFollower = 128;
constexpr std::int64_t kPolyfaceVertex = 64;

struct TableKind {
  std::string_view name;
  KvRxClass* (*tableClass)();
  KvDbObjectId KvDbDatabaseData::*member;
};

constexpr TableKind kTableKinds[] = {
    {"VPORT", &KvDbViewportTable::desc, &KvDbDatabaseData::viewportTable},
    {"LTYPE", &KvDbLinetypeTable::desc, &KvDbDatabaseData::linetypeTable},
    {"LAYER", &KvDbLayerTable::desc, &KvDbDatabaseData::layerTable},
    {"STYLE", &KvDbTextStyleTable::desc, &KvDbDatabaseData::textStyleTable},
    {"VIEW", &KvDbViewTable::desc, &KvDbDatabaseData::viewTable},
    {"UCS", &KvDbUCSTable::desc, &KvDbDatabaseData::ucsTable},
    {"APPID", &KvDbRegAppTable::desc, &KvDbDatabaseData::regAppTable},
    {"DIMSTYLE", &KvDbDimStyleTable::desc, &KvDbDatabaseData::dimStyleTable},
    {"BLOCK_RECORD", &KvDbBlockTable::desc, &KvDbDatabaseData::blockTable},
};

// A new object of a registered class; null for a class whose objects are
// not database objects.
std::unique_ptr<KvDbObject> makeObject(const KvRxClass* cls) {
  std::unique_ptr<KvRxObject> made(cls->create());
  if (KvDbObject::cast(made.get()) == nullptr) return nullptr;
  return std::unique_ptr<KvDbObject>(static_cast<KvDbObject*>(made.release()));
}

std::string lineText(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// A name from the file as a message shows it: as it is when it is short
// printable text, else quoted and cut.
std::string shown(const std::string& name) {
  const bool plain = name.size() <= 40 &&
                     std::all_of(name.begin(), name.end(), [](char ch) { return ch > ' ' && ch < 0x7F && ch != '\''; });
  return plain ? name : dxfQuote(name);
}

std::string handleText(KvDbHandle handle) { return kvStringToUtf8(handle.text()); }

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// One record of a section: the name of its 0 group and the items after it.
struct Record {
  std::string name;
  std::size_t line = 0;
  std::vector<KvResBuf> items;
  std::vector<std::size_t> lines;  // the line of each item

  const KvResBuf* find(int code) const {
    for (const KvResBuf& item : items) {
      if (item.restype == code) return &item;
    }
    return nullptr;
  }
  // The owner group: the first 330 outside the application groups ("{ACAD_REACTORS" ... "}").
  std::size_t ownerLine() const {
    bool inApplicationGroup = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].restype == dxfcode::kApplicationGroup) inApplicationGroup = !(items[i].text == u"}");
      if (items[i].restype == dxfcode::kSoftOwner && !inApplicationGroup) return lines[i];
    }
    return line;
  }
  std::int64_t integer(int code) const {
    const KvResBuf* item = find(code);
    return item != nullptr ? item->integer : 0;
  }
};

// Where each object came from, for messages about it.
struct ObjectLines {
  std::size_t record = 0;
  std::size_t owner = 0;
};

class DrawingReader {
 public:
  DrawingReader(KvDbDatabase& database, std::string_view bytes, const DxfLimits& limits)
      : database_(database),
        data_(KvDbHostAccess::data(database)),
        limits_(limits),
        groups_(bytes, limits),
        codec_(DxfTextCodec::forCodePage("ANSI_1252")) {}

  Kv::ErrorStatus read(std::string& message);

 private:
  bool fail(Kv::ErrorStatus status, std::string message);
  bool failFromGroups(const char* context);

  bool readStart();
  bool readSections();
  bool readSection(const std::string& name);
  bool skipSection();
  bool readHeader();
  bool applyHeaderVariable(const std::string& name, std::vector<KvResBuf> values, std::size_t line);
  // Counts groups kept as read against the drawing's bound.
  bool keep(std::size_t groups, std::size_t line);
  void updateCodec();
  // Reads the section's records up to its ENDSEC, handing each with its
  // type name and first line to `handle`; false at the first failure.
  template <class Handle>
  bool readSectionRecords(Handle handle);
  bool readClasses();
  bool readTables();
  bool readTable();
  bool readBlocks();
  bool readBlock();
  bool readEntities();
  bool readObjects();

  // The name of the next record and its line; fails at anything else.
  bool peekRecord(std::string& name, std::size_t& line);
  bool readRecord(Record& record);
  // Attaches `object` under the record's handle and lets it read its items.
  bool createObject(std::unique_ptr<KvDbObject> object, Record& record, KvDbObjectId& id);
  bool readEntity(Record& record, KvDbObjectId block);
  bool readFollowers(KvDbObjectId owner, const Record& ownerRecord);
  std::unique_ptr<KvDbObject> entityFor(const Record& record);
  std::unique_ptr<KvDbObject> followerFor(KvDbObjectId owner, const Record& record);
  std::unique_ptr<KvDbObject> objectFor(const Record& record);
  bool adopt(KvDbObjectId owner, KvDbObjectId child, Kv::ErrorStatus (*how)(KvDbObject&, KvDbObjectId),
             const Record& record);

  KvDbObjectId blockNamed(const KvString& name) const;
  KvDbObjectId recordNamed(KvDbObjectId table, const KvChar* name) const;
  bool finish();
  void resolveLayerLinetypes();
  bool addMissingBlockMarkers();
  bool checkOwners();
  bool checkOwnershipChains();
  std::string recordLine(const KvDbStub* stub) const;
  const ObjectLines* linesOf(const KvDbStub* stub) const;

  KvDbDatabase& database_;
  KvDbDatabaseData& data_;
  DxfLimits limits_;
  DxfGroupReader groups_;
  DxfTextCodec codec_;
  std::string acadver_;
  KvDb::KvDbDwgVersion version_ = KvDb::kDwgUnknown;
  KvString clayerName_;
  std::string notes_;
  std::size_t objects_ = 0;
  std::size_t keptGroups_ = 0;
  std::string section_;             // the section being read, for messages
  std::vector<ObjectLines> lines_;  // by join order of the objects read
  Kv::ErrorStatus status_ = Kv::eOk;
  std::string message_;
};

bool DrawingReader::fail(Kv::ErrorStatus status, std::string message) {
  if (status_ == Kv::eOk) {
    status_ = status;
    message_ = std::move(message);
  }
  return false;
}

// The group reader stopped: on a malformed group, or at the end of the bytes.
bool DrawingReader::failFromGroups(const char* context) {
  if (groups_.status() != Kv::eOk) return fail(groups_.status(), groups_.message());
  return fail(Kv::eEndOfFile, lineText(groups_.nextLine()) + "the file ends " + context);
}

Kv::ErrorStatus DrawingReader::read(std::string& message) {
  std::string refusal;
  if (const Kv::ErrorStatus status = groups_.checkFormat(refusal); status != Kv::eOk) {
    message = refusal;
    return status;
  }
  if (readStart() && readSections()) finish();
  message = status_ == Kv::eOk ? notes_ : message_;
  return status_;
}

// A drawing file opens with a SECTION group; anything else is some other
// kind of file.
bool DrawingReader::readStart() {
  DxfGroup group;
  if (groups_.peek(group) && group.code == dxfcode::kRecordType && trimmed(group.value) == "SECTION") return true;
  const std::string reason = groups_.status() != Kv::eOk ? " (" + groups_.message() + ")" : "";
  return fail(Kv::eDwgNotRecognized, "it is not a DXF drawing: it does not begin with a SECTION group" + reason);
}

bool DrawingReader::readSections() {
  std::size_t nextIndex = 0;
  for (;;) {
    DxfGroup group;
    if (!groups_.next(group)) return failFromGroups("before its EOF group");
    const std::string value = trimmed(group.value);
    if (group.code == dxfcode::kRecordType && value == "EOF") return true;
    if (group.code != 0 || value != "SECTION") {
      return fail(Kv::eDwgCorrupt,
                  lineText(group.line) + "a SECTION or the EOF group was expected, not " + dxfQuote(group.value));
    }
    DxfGroup nameGroup;
    if (!groups_.next(nameGroup)) return failFromGroups("inside a section head");
    if (nameGroup.code != dxfcode::kName) {
      return fail(Kv::eDwgCorrupt, lineText(nameGroup.line) + "the section has no name (group code 2)");
    }
    const std::string name = trimmed(nameGroup.value);
    std::size_t index = 0;
    while (index < std::size(kSectionOrder) && kSectionOrder[index] != name) ++index;
    if (index < std::size(kSectionOrder)) {
      if (index < nextIndex) {
        return fail(Kv::eDwgCorrupt, lineText(nameGroup.line) + "the " + name +
                                         " section comes twice or after a section it must precede");
      }
      nextIndex = index + 1;
    }
    if (index > 0 && index < std::size(kSectionOrder) && acadver_.empty()) {
      return fail(Kv::eDwgNotRecognized, lineText(nameGroup.line) +
                                             "the drawing does not name its release ($ACADVER) before its " + name +
                                             " section");
    }
    if (!readSection(name)) return false;
  }
}

bool DrawingReader::readSection(const std::string& name) {
  section_ = name;
  if (name == "HEADER") return readHeader();
  if (name == "CLASSES") return readClasses();
  if (name == "TABLES") return readTables();
  if (name == "BLOCKS") return readBlocks();
  if (name == "ENTITIES") return readEntities();
  if (name == "OBJECTS") return readObjects();
  // THUMBNAILIMAGE and sections of other programs hold nothing the host
  // models; they are dropped.
  return skipSection();
}

bool DrawingReader::skipSection() {
  DxfGroup group;
  for (;;) {
    if (!groups_.next(group)) return failFromGroups("inside a section");
    if (group.code == dxfcode::kRecordType && trimmed(group.value) == "ENDSEC") return true;
  }
}

bool DrawingReader::readHeader() {
  std::size_t variables = 0;
  for (;;) {
    DxfGroup group;
    if (!groups_.next(group)) return failFromGroups("inside the HEADER section");
    if (group.code == dxfcode::kRecordType) {
      if (trimmed(group.value) != "ENDSEC") {
        return fail(Kv::eDwgCorrupt, lineText(group.line) + "the HEADER section ends without ENDSEC");
      }
      if (acadver_.empty()) {
        return fail(Kv::eDwgNotRecognized, lineText(group.line) + "the drawing does not name its release ($ACADVER)");
      }
      return true;
    }
    if (group.code != dxfcode::kVariable) {
      return fail(Kv::eDwgCorrupt, lineText(group.line) + "a header variable must begin with group code 9, not " +
                                       std::to_string(group.code));
    }
    if (++variables > limits_.maxHeaderVariables) {
      return fail(Kv::eDwgFileTooLarge, lineText(group.line) + "the header has more than " +
                                            std::to_string(limits_.maxHeaderVariables) + " variables");
    }
    const std::string name = trimmed(group.value);
    std::vector<KvResBuf> values;
    std::size_t valueLine = group.line;
    for (;;) {
      DxfGroup next;
      if (!groups_.peek(next)) return failFromGroups("inside the HEADER section");
      if (next.code == dxfcode::kRecordType || next.code == dxfcode::kVariable) break;
      if (values.size() >= limits_.maxGroupsPerRecord) {
        return fail(Kv::eDwgFileTooLarge,
                    lineText(next.line) + "the header variable " + shown(name) + " has too many groups");
      }
      KvResBuf item;
      std::size_t line = 0;
      if (!groups_.nextItem(codec_, item, line)) return failFromGroups("inside the HEADER section");
      if (values.empty()) valueLine = line;
      values.push_back(std::move(item));
    }
    if (name == "$ACADVER") {
      const std::string acadver = values.empty() ? std::string() : kvStringToUtf8(values.front().text);
      const DxfRelease* release = nullptr;
      for (const DxfRelease& candidate : kDxfReadableReleases) {
        if (candidate.acadver == trimmed(acadver)) release = &candidate;
      }
      if (release == nullptr) {
        return fail(Kv::eDwgNotRecognized, lineText(valueLine) + "release " + dxfQuote(acadver) +
                                               " is not one this host reads (" +
                                               std::string(kDxfReadableReleaseRange) + ")");
      }
      acadver_ = release->acadver;
      version_ = release->version;
      updateCodec();
      continue;
    }
    if (!applyHeaderVariable(name, std::move(values), group.line)) return false;
  }
}

// Text before AC1021 is in the drawing's code page; the code page may be
// named before or after the release.
void DrawingReader::updateCodec() {
  if (!acadver_.empty() && dxfStoresUtf8(acadver_)) {
    codec_ = DxfTextCodec();
    return;
  }
  codec_ = DxfTextCodec::forCodePage(kvStringToUtf8(data_.codePage));
}

bool DrawingReader::keep(std::size_t groups, std::size_t line) {
  keptGroups_ += groups;
  if (keptGroups_ <= limits_.maxKeptGroups) return true;
  return fail(Kv::eDwgFileTooLarge, lineText(line) + "the drawing keeps more than " +
                                        std::to_string(limits_.maxKeptGroups) + " groups the host does not model");
}

// The settings the host models; every other variable is kept as read. A
// modelled variable whose value is not of its kind is kept as read too.
bool DrawingReader::applyHeaderVariable(const std::string& name, std::vector<KvResBuf> values, std::size_t line) {
  const KvResBuf* value = values.empty() ? nullptr : &values.front();
  const auto kind = value != nullptr ? kvDxfCodeKind(value->restype) : KvResBufKind::kNone;
  const auto isInteger = kind == KvResBufKind::kInt16 || kind == KvResBufKind::kInt32;
  if (name == "$DWGCODEPAGE" && kind == KvResBufKind::kText) {
    data_.codePage = value->text;
    updateCodec();
    if (!codec_.isUtf8() && !codec_.knowsCodePage()) {
      notes_ = "the code page " + dxfQuote(kvStringToUtf8(value->text)) + " is unknown; text was read as ANSI_1252";
    }
    return true;
  }
  if (name == "$HANDSEED" && kind == KvResBufKind::kHandle) {
    if (data_.handseed != 0 && value->handle.value() > data_.handseed) data_.handseed = value->handle.value();
    return true;
  }
  if (name == "$INSUNITS" && isInteger && value->integer >= 0 && value->integer <= KvDb::kUnitsMax) {
    data_.insunits = static_cast<KvDb::UnitsValue>(value->integer);
    return true;
  }
  if (kind == KvResBufKind::kPoint && (name == "$UCSORG" || name == "$UCSXDIR" || name == "$UCSYDIR")) {
    const KvGePoint3d& p = value->point;
    if (name == "$UCSORG") data_.ucsorg = p;
    if (name == "$UCSXDIR") data_.ucsxdir = KvGeVector3d(p.x, p.y, p.z);
    if (name == "$UCSYDIR") data_.ucsydir = KvGeVector3d(p.x, p.y, p.z);
    return true;
  }
  if (name == "$TILEMODE" && isInteger) {
    data_.tilemode = value->integer != 0;
    return true;
  }
  if (name == "$CLAYER" && kind == KvResBufKind::kText) {
    clayerName_ = value->text;
    return true;
  }
  if (!keep(values.size(), line)) return false;
  data_.headerVariables.emplace_back(kvStringFromUtf8(name), std::move(values));
  return true;
}

bool DrawingReader::peekRecord(std::string& name, std::size_t& line) {
  DxfGroup group;
  if (!groups_.peek(group)) return failFromGroups(("inside the " + section_ + " section").c_str());
  if (group.code != 0) {
    return fail(Kv::eDwgCorrupt, lineText(group.line) + "a record (group code 0) was expected in the " + section_ +
                                     " section, not group code " + std::to_string(group.code));
  }
  name = trimmed(group.value);
  line = group.line;
  return true;
}

bool DrawingReader::readRecord(Record& record) {
  DxfGroup head;
  if (!groups_.next(head)) return failFromGroups("inside a record");
  record.name = trimmed(head.value);
  record.line = head.line;
  record.items.clear();
  record.lines.clear();
  for (;;) {
    DxfGroup group;
    if (!groups_.peek(group)) return groups_.status() == Kv::eOk || failFromGroups("inside a record");
    if (group.code == dxfcode::kRecordType) return true;
    if (record.items.size() >= limits_.maxGroupsPerRecord) {
      return fail(Kv::eDwgFileTooLarge, lineText(record.line) + "the " + shown(record.name) + " record has more than " +
                                            std::to_string(limits_.maxGroupsPerRecord) + " groups");
    }
    KvResBuf item;
    std::size_t line = 0;
    if (!groups_.nextItem(codec_, item, line)) return failFromGroups("inside a record");
    record.items.push_back(std::move(item));
    record.lines.push_back(line);
  }
}

template <class Handle>
bool DrawingReader::readSectionRecords(Handle handle) {
  Record record;
  for (;;) {
    std::string name;
    std::size_t line = 0;
    if (!peekRecord(name, line)) return false;
    if (!readRecord(record)) return false;
    if (name == "ENDSEC") return true;
    if (!handle(record, name, line)) return false;
  }
}

bool DrawingReader::readClasses() {
  return readSectionRecords([this](Record& record, const std::string& name, std::size_t line) {
    if (name != "CLASS") return fail(Kv::eDwgCorrupt, lineText(line) + dxfQuote(name) + " in the CLASSES section");
    if (data_.classes.size() >= limits_.maxObjects) {
      return fail(Kv::eDwgFileTooLarge, lineText(line) + "the CLASSES section has too many entries");
    }
    if (!keep(record.items.size(), line)) return false;
    data_.classes.push_back(std::move(record.items));
    return true;
  });
}

bool DrawingReader::createObject(std::unique_ptr<KvDbObject> object, Record& record, KvDbObjectId& id) {
  if (object == nullptr) {
    return fail(Kv::eDwgCorrupt,
                lineText(record.line) + "no object can be made of the " + shown(record.name) + " record");
  }
  if (++objects_ > limits_.maxObjects) {
    return fail(Kv::eDwgFileTooLarge,
                lineText(record.line) + "the drawing has more than " + std::to_string(limits_.maxObjects) + " objects");
  }
  const bool dimStyle = KvDbDimStyleTableRecord::cast(object.get()) != nullptr;
  KvDbHandle handle;
  for (const KvResBuf& item : record.items) {
    if (item.restype == dxfcode::kHandle || (dimStyle && item.restype == dxfcode::kDimStyleHandle)) {
      handle = item.handle;
      break;
    }
  }
  // Extended data is the object's own list, not fields for it to read.
  std::size_t xdataStart = 0;
  while (xdataStart < record.items.size() && record.items[xdataStart].restype != dxfcode::kXDataApplication) ++xdataStart;
  std::vector<KvResBuf> xdata(std::make_move_iterator(record.items.begin() + static_cast<std::ptrdiff_t>(xdataStart)),
                              std::make_move_iterator(record.items.end()));
  record.items.resize(xdataStart);
  record.lines.resize(xdataStart);

  KvDbObject* raw = object.get();
  const Kv::ErrorStatus attached = data_.attach(raw, handle, id);
  if (attached == Kv::eDuplicateKey) {
    const KvDbStub* earlier = data_.stubFor(handle, false);
    return fail(Kv::eDwgCorrupt, lineText(record.line) + "handle " + handleText(handle) +
                                     " is already used by the object at " + recordLine(earlier));
  }
  if (attached != Kv::eOk) {
    return fail(Kv::eDwgCorrupt,
                lineText(record.line) + "the " + shown(record.name) +
                    " record cannot join the drawing: " + kvStringToUtf8(Kv::errorStatusText(attached)));
  }
  object.release();  // the database owns it now
  const std::size_t joined = static_cast<std::size_t>(KvDbHostAccess::stub(id)->sequence);
  if (lines_.size() < joined) lines_.resize(joined);
  lines_[joined - 1] = ObjectLines{record.line, record.ownerLine()};

  KvDbInternalAccess access(id, KvDb::kForWrite);
  if (!keep(xdata.size(), record.line)) return false;
  raw->setXData(std::move(xdata));
  DxfRecordInFiler filer(database_, version_, record.items);
  Kv::ErrorStatus status = raw->dxfInFields(&filer);
  if (status == Kv::eOk) status = filer.filerStatus();
  if (!keep(static_cast<std::size_t>(std::max<std::ptrdiff_t>(filer.keptGroups(), 0)), record.line)) return false;
  // References to handles not seen yet make objects-to-be; they count too.
  if (data_.stubs.size() > limits_.maxObjects) {
    return fail(Kv::eDwgFileTooLarge, lineText(record.line) + "the drawing refers to more than " +
                                          std::to_string(limits_.maxObjects) + " objects");
  }
  if (status == Kv::eOk) return true;
  const std::size_t at = filer.position() > 0 ? record.lines[filer.position() - 1] : record.line;
  const std::string reason =
      filer.errorMessage().empty() ? kvStringToUtf8(Kv::errorStatusText(status)) : filer.errorMessage();
  return fail(Kv::eDwgCorrupt, lineText(at) + "the " + shown(record.name) + " record cannot be read: " + reason);
}

const ObjectLines* DrawingReader::linesOf(const KvDbStub* stub) const {
  const std::uint64_t joined = stub->sequence;
  return joined > 0 && joined <= lines_.size() ? &lines_[joined - 1] : nullptr;
}

std::string DrawingReader::recordLine(const KvDbStub* stub) const {
  const ObjectLines* lines = linesOf(stub);
  return lines != nullptr ? "line " + std::to_string(lines->record) : "an unknown line";
}

bool DrawingReader::adopt(KvDbObjectId owner, KvDbObjectId child, Kv::ErrorStatus (*how)(KvDbObject&, KvDbObjectId),
                          const Record& record) {
  KvDbInternalAccess access(owner, KvDb::kForWrite);
  const Kv::ErrorStatus status = access.object() != nullptr ? how(*access.object(), child) : Kv::eNullObjectId;
  if (status == Kv::eOk) return true;
  return fail(Kv::eDwgCorrupt,
              lineText(record.line) + "the " + shown(record.name) +
                  " record does not fit where it stands: " + kvStringToUtf8(Kv::errorStatusText(status)));
}

KvDbObjectId DrawingReader::recordNamed(KvDbObjectId table, const KvChar* name) const {
  KvDbObjectId id;
  KvDbInternalAccess access(table, KvDb::kForRead);
  const auto* symbols = access.as<KvDbSymbolTable>();
  if (symbols == nullptr || symbols->getIdAt(name, id) != Kv::eOk) return KvDbObjectId::kNull;
  return id;
}

KvDbObjectId DrawingReader::blockNamed(const KvString& name) const {
  return recordNamed(data_.blockTable, name.text());
}

bool DrawingReader::readTables() {
  for (;;) {
    std::string name;
    std::size_t line = 0;
    if (!peekRecord(name, line)) return false;
    if (name == "ENDSEC") {
      Record end;
      if (!readRecord(end)) return false;
      data_.modelSpace = blockNamed(u"*Model_Space");
      data_.paperSpace = blockNamed(u"*Paper_Space");
      return true;
    }
    if (name != "TABLE") return fail(Kv::eDwgCorrupt, lineText(line) + dxfQuote(name) + " outside a TABLE");
    if (!readTable()) return false;
  }
}

bool DrawingReader::readTable() {
  Record head;
  if (!readRecord(head)) return false;
  // The name says the table's kind; it is not one of the table's fields.
  std::size_t nameAt = 0;
  while (nameAt < head.items.size() && head.items[nameAt].restype != dxfcode::kName) ++nameAt;
  if (nameAt == head.items.size()) return fail(Kv::eDwgCorrupt, lineText(head.line) + "the TABLE has no name");
  const std::string tableName = trimmed(kvStringToUtf8(head.items[nameAt].text));
  const std::size_t nameLine = head.lines[nameAt];
  head.items.erase(head.items.begin() + static_cast<std::ptrdiff_t>(nameAt));
  head.lines.erase(head.lines.begin() + static_cast<std::ptrdiff_t>(nameAt));
  const TableKind* kind = nullptr;
  for (const TableKind& candidate : kTableKinds) {
    if (candidate.name == tableName) kind = &candidate;
  }
  if (kind == nullptr) return fail(Kv::eDwgCorrupt, lineText(nameLine) + "unknown table " + dxfQuote(tableName));
  if (!(data_.*kind->member).isNull()) {
    return fail(Kv::eDwgCorrupt, lineText(nameLine) + "the " + tableName + " table comes twice");
  }
  KvDbObjectId tableId;
  if (!createObject(makeObject(kind->tableClass()), head, tableId)) return false;
  data_.*kind->member = tableId;
  KvRxClass* recordClass = nullptr;
  {
    KvDbInternalAccess access(tableId, KvDb::kForRead);
    recordClass = access.as<KvDbSymbolTable>()->recordClass();
  }
  Record record;
  for (;;) {
    std::string name;
    std::size_t line = 0;
    if (!peekRecord(name, line)) return false;
    if (name == "ENDTAB") return readRecord(record);
    if (name == "TABLE" || name == "ENDSEC") {
      return fail(Kv::eDwgCorrupt, lineText(line) + "the " + tableName + " table ends without ENDTAB");
    }
    if (!readRecord(record)) return false;
    const KvRxClass* named = kvrxFindClassByDxfName(codec_.decode(record.name).text());
    if (named != recordClass) {
      return fail(Kv::eDwgCorrupt,
                  lineText(record.line) + "a " + dxfQuote(record.name) + " record in the " + tableName + " table");
    }
    KvDbObjectId recordId;
    if (!createObject(makeObject(recordClass), record, recordId)) return false;
    const auto adoptRecord = [](KvDbObject& owner, KvDbObjectId child) {
      return static_cast<KvDbSymbolTable&>(owner).adoptRecord(child);
    };
    if (!adopt(tableId, recordId, adoptRecord, record)) return false;
  }
}

bool DrawingReader::readBlocks() {
  for (;;) {
    std::string name;
    std::size_t line = 0;
    if (!peekRecord(name, line)) return false;
    if (name == "ENDSEC") {
      Record end;
      return readRecord(end);
    }
    if (name != "BLOCK") return fail(Kv::eDwgCorrupt, lineText(line) + dxfQuote(name) + " outside a BLOCK");
    if (!readBlock()) return false;
  }
}

bool DrawingReader::readBlock() {
  Record begin;
  if (!readRecord(begin)) return false;
  KvDbObjectId beginId;
  if (!createObject(std::make_unique<KvDbBlockBegin>(), begin, beginId)) return false;
  // The BLOCK names its record by owner; files without owners by name.
  KvDbObjectId block = KvDbHostAccess::stub(beginId)->object->ownerId();
  if (KvDbBlockTableRecord::cast(block.isValid() ? KvDbHostAccess::stub(block)->object.get() : nullptr) == nullptr) {
    const KvResBuf* name = begin.find(dxfcode::kName);
    block = name != nullptr ? blockNamed(name->text) : KvDbObjectId::kNull;
  }
  if (block.isNull()) {
    return fail(Kv::eDwgCorrupt, lineText(begin.line) + "the BLOCK belongs to no BLOCK_RECORD");
  }
  {
    KvDbInternalAccess access(block, KvDb::kForRead);
    if (!access.as<KvDbBlockTableRecord>()->blockBeginId().isNull()) {
      return fail(Kv::eDwgCorrupt, lineText(begin.line) + "a second BLOCK for the same BLOCK_RECORD");
    }
  }
  const auto adoptBegin = [](KvDbObject& owner, KvDbObjectId child) {
    return static_cast<KvDbBlockTableRecord&>(owner).adoptBlockBegin(child);
  };
  if (!adopt(block, beginId, adoptBegin, begin)) return false;
  Record record;
  for (;;) {
    std::string name;
    std::size_t line = 0;
    if (!peekRecord(name, line)) return false;
    if (name == "BLOCK" || name == "ENDSEC") {
      return fail(Kv::eDwgCorrupt, lineText(begin.line) + "the BLOCK has no ENDBLK");
    }
    if (!readRecord(record)) return false;
    if (name != "ENDBLK") {
      if (!readEntity(record, block)) return false;
      continue;
    }
    KvDbObjectId endId;
    if (!createObject(std::make_unique<KvDbBlockEnd>(), record, endId)) return false;
    const auto adoptEnd = [](KvDbObject& owner, KvDbObjectId child) {
      return static_cast<KvDbBlockTableRecord&>(owner).adoptBlockEnd(child);
    };
    return adopt(block, endId, adoptEnd, record);
  }
}

bool DrawingReader::readEntities() {
  return readSectionRecords(
      [this](Record& record, const std::string&, std::size_t) { return readEntity(record, KvDbObjectId::kNull); });
}

std::unique_ptr<KvDbObject> DrawingReader::entityFor(const Record& record) {
  const KvString name = codec_.decode(record.name);
  std::unique_ptr<KvDbObject> chosen;
  if (record.name == "POLYLINE") {
    chosen = kvdbMakeHeavyPolyline(record.integer(dxfcode::kFlags));
  } else if (record.name == "INSERT") {
    chosen = kvdbMakeInsert(record.integer(kInsertColumnsGroup), record.integer(kInsertRowsGroup));
  } else if (record.name == "DIMENSION") {
    chosen = kvdbMakeDimension(record.integer(dxfcode::kFlags));
  }
  if (chosen != nullptr) return chosen;
  if (record.name == "POLYLINE" || record.name == "INSERT" || record.name == "DIMENSION") {
    return std::make_unique<KvDbGenericEntity>(name.text());
  }
  const KvRxClass* cls = kvrxFindClassByDxfName(name.text());
  if (cls == nullptr) return std::make_unique<KvDbGenericEntity>(name.text());
  // Markers and followers stand only where their owners put them.
  const KvRxClass* notStandalone[] = {KvDbBlockBegin::desc(), KvDbBlockEnd::desc(), KvDbSequenceEnd::desc(),
                                      KvDbVertex::desc()};
  for (const KvRxClass* marker : notStandalone) {
    if (kvdbClassIs(cls, marker)) return nullptr;
  }
  if (!kvdbClassIs(cls, KvDbEntity::desc())) return nullptr;
  std::unique_ptr<KvDbObject> made = makeObject(cls);
  return made != nullptr ? std::move(made) : std::make_unique<KvDbGenericEntity>(name.text());
}

bool DrawingReader::readEntity(Record& record, KvDbObjectId block) {
  if (record.name == "VERTEX" || record.name == "SEQEND" || record.name == "ATTRIB") {
    return fail(Kv::eDwgCorrupt, lineText(record.line) + "a " + record.name + " without the entity it belongs to");
  }
  std::unique_ptr<KvDbObject> entity = entityFor(record);
  if (entity == nullptr) {
    return fail(Kv::eDwgCorrupt, lineText(record.line) + dxfQuote(record.name) + " is not an entity");
  }
  KvDbObjectId id;
  if (!createObject(std::move(entity), record, id)) return false;
  if (block.isNull()) {
    // In the ENTITIES section the owner says the block; without one, the
    // paper-space flag says which layout block.
    const KvDbObjectId owner = KvDbHostAccess::stub(id)->object->ownerId();
    if (!owner.isNull()) {
      if (KvDbBlockTableRecord::cast(owner.isValid() ? KvDbHostAccess::stub(owner)->object.get() : nullptr) == nullptr) {
        return fail(Kv::eDwgCorrupt, lineText(record.ownerLine()) + "group code 330 refers to handle " +
                                         handleText(owner.handle()) + ", which is not a block");
      }
      block = owner;
    } else {
      const bool paper = record.integer(dxfcode::kPaperSpace) != 0;
      block = paper ? data_.paperSpace : data_.modelSpace;
      if (block.isNull()) {
        return fail(Kv::eDwgCorrupt, lineText(record.line) + "the entity belongs to the " +
                                         (paper ? "*Paper_Space" : "*Model_Space") + " block, which the drawing lacks");
      }
    }
  }
  const auto adoptEntity = [](KvDbObject& owner, KvDbObjectId child) {
    return static_cast<KvDbBlockTableRecord&>(owner).adoptEntity(child);
  };
  if (!adopt(block, id, adoptEntity, record)) return false;
  // A polyline always has its vertices and SEQEND after it, also when a
  // writer left out the obsolete "entities follow" flag.
  bool ownsFollowers = record.name == "POLYLINE";
  {
    KvDbInternalAccess access(id, KvDb::kForRead);
    ownsFollowers = ownsFollowers || access.as<KvDbEntity>()->ownsFollowers();
  }
  return !ownsFollowers || readFollowers(id, record);
}

std::unique_ptr<KvDbObject> DrawingReader::followerFor(KvDbObjectId owner, const Record& record) {
  const KvString name = codec_.decode(record.name);
  const KvRxClass* ownerClass = owner.objectClass();
  if (record.name == "VERTEX") {
    const std::int64_t flags = record.integer(dxfcode::kFlags);
    if (kvdbClassIs(ownerClass, KvDb3dPolyline::desc())) return std::make_unique<KvDb3dPolylineVertex>();
    if (kvdbClassIs(ownerClass, KvDbPolyFaceMesh::desc()) && (flags & kPolyfaceFollower) != 0) {
      if ((flags & kPolyfaceVertex) != 0) return std::make_unique<KvDbPolyFaceMeshVertex>();
      return std::make_unique<KvDbFaceRecord>();
    }
    if (std::unique_ptr<KvDbObject> vertex = kvdbMakeVertex(ownerClass, flags)) return vertex;
  } else if (record.name == "ATTRIB") {
    if (std::unique_ptr<KvDbObject> attribute = kvdbMakeAttribute(ownerClass)) return attribute;
  }
  return std::make_unique<KvDbGenericEntity>(name.text());
}

// The vertices or attributes after a complex entity, up to its SEQEND.
bool DrawingReader::readFollowers(KvDbObjectId owner, const Record& ownerRecord) {
  Record record;
  for (;;) {
    std::string name;
    std::size_t line = 0;
    if (!peekRecord(name, line)) return false;
    if (name != "VERTEX" && name != "ATTRIB" && name != "SEQEND") {
      return fail(Kv::eDwgCorrupt, lineText(ownerRecord.line) + "the " + shown(ownerRecord.name) +
                                       " has no SEQEND (line " + std::to_string(line) + " holds " + dxfQuote(name) +
                                       ")");
    }
    if (!readRecord(record)) return false;
    KvDbObjectId id;
    if (name == "SEQEND") {
      if (!createObject(std::make_unique<KvDbSequenceEnd>(), record, id)) return false;
      const auto adoptEnd = [](KvDbObject& entity, KvDbObjectId child) {
        return static_cast<KvDbEntity&>(entity).adoptSequenceEnd(child);
      };
      return adopt(owner, id, adoptEnd, record);
    }
    if (!createObject(followerFor(owner, record), record, id)) return false;
    const auto adoptFollower = [](KvDbObject& entity, KvDbObjectId child) {
      return static_cast<KvDbEntity&>(entity).adoptFollower(child);
    };
    if (!adopt(owner, id, adoptFollower, record)) return false;
  }
}

std::unique_ptr<KvDbObject> DrawingReader::objectFor(const Record& record) {
  const KvString name = codec_.decode(record.name);
  const KvRxClass* cls = kvrxFindClassByDxfName(name.text());
  if (cls == nullptr) return std::make_unique<KvDbGenericObject>(name.text());
  const KvRxClass* notHere[] = {KvDbEntity::desc(), KvDbSymbolTable::desc(), KvDbSymbolTableRecord::desc()};
  for (const KvRxClass* kind : notHere) {
    if (kvdbClassIs(cls, kind)) return nullptr;
  }
  std::unique_ptr<KvDbObject> made = makeObject(cls);
  return made != nullptr ? std::move(made) : std::make_unique<KvDbGenericObject>(name.text());
}

bool DrawingReader::readObjects() {
  return readSectionRecords([this](Record& record, const std::string& name, std::size_t) {
    std::unique_ptr<KvDbObject> object = objectFor(record);
    if (object == nullptr) {
      return fail(Kv::eDwgCorrupt, lineText(record.line) + dxfQuote(name) + " does not belong in the OBJECTS section");
    }
    KvDbObjectId id;
    if (!createObject(std::move(object), record, id)) return false;
    // The first dictionary that no one owns is the root of all the others.
    if (data_.namedObjects.isNull() && name == "DICTIONARY" && KvDbHostAccess::stub(id)->object->ownerId().isNull()) {
      data_.namedObjects = id;
    }
    return true;
  });
}

bool DrawingReader::finish() {
  if (data_.blockTable.isNull()) return fail(Kv::eDwgCorrupt, "the drawing has no block table (BLOCK_RECORD)");
  if (data_.modelSpace.isNull()) return fail(Kv::eDwgCorrupt, "the drawing has no *Model_Space block");
  if (data_.namedObjects.isNull()) return fail(Kv::eDwgCorrupt, "the drawing has no named-objects dictionary");
  if (!checkOwners() || !checkOwnershipChains()) return false;
  data_.layerZero = recordNamed(data_.layerTable, u"0");
  data_.byLayer = recordNamed(data_.linetypeTable, u"ByLayer");
  data_.byBlock = recordNamed(data_.linetypeTable, u"ByBlock");
  data_.continuous = recordNamed(data_.linetypeTable, u"Continuous");
  data_.textStyle = recordNamed(data_.textStyleTable, u"Standard");
  data_.clayer = clayerName_.isEmpty() ? KvDbObjectId::kNull : recordNamed(data_.layerTable, clayerName_.text());
  if (data_.clayer.isNull()) data_.clayer = data_.layerZero;
  resolveLayerLinetypes();
  if (!addMissingBlockMarkers()) return false;
  data_.originalVersion = version_;
  return true;
}

// A layer names its linetype; one the linetype table came too late for is
// found now, and one the table lacks draws Continuous, so every layer has a
// linetype its users can open.
void DrawingReader::resolveLayerLinetypes() {
  KvDbObjectIdArray layers;
  {
    KvDbInternalAccess access(data_.layerTable, KvDb::kForRead);
    if (const auto* table = access.as<KvDbSymbolTable>()) layers = table->recordIds();
  }
  for (KvDbObjectId layerId : layers) {
    KvDbInternalAccess access(layerId, KvDb::kForWrite);
    auto* layer = access.as<KvDbLayerTableRecord>();
    if (layer == nullptr || !layer->linetypeObjectId().isNull()) continue;
    const KvString pending = layer->pendingLinetypeName();
    KvDbObjectId linetype = pending.isEmpty() ? KvDbObjectId::kNull : recordNamed(data_.linetypeTable, pending.text());
    if (linetype.isNull()) linetype = data_.continuous;
    if (!linetype.isNull()) layer->setLinetypeObjectId(linetype);
  }
}

// A BLOCK_RECORD for which the BLOCKS section holds no BLOCK and ENDBLK
// gets the markers a block added in code gets, so that the drawing can be
// saved.
bool DrawingReader::addMissingBlockMarkers() {
  KvDbObjectIdArray blocks;
  {
    KvDbInternalAccess access(data_.blockTable, KvDb::kForRead);
    blocks = access.as<KvDbSymbolTable>()->recordIds();
  }
  for (KvDbObjectId blockId : blocks) {
    KvDbInternalAccess access(blockId, KvDb::kForWrite);
    auto* block = access.as<KvDbBlockTableRecord>();
    if (block == nullptr || !block->blockBeginId().isNull()) continue;
    if (data_.stubs.size() + 2 > limits_.maxObjects) {
      return fail(Kv::eDwgFileTooLarge, recordLine(KvDbHostAccess::stub(blockId)) + ": the drawing has more than " +
                                            std::to_string(limits_.maxObjects) + " objects");
    }
    const Kv::ErrorStatus status = kvdbAddBlockMarkers(database_, *block);
    if (status != Kv::eOk) {
      return fail(Kv::eDwgCorrupt, recordLine(KvDbHostAccess::stub(blockId)) + ": the block with handle " +
                                       handleText(blockId.handle()) + " cannot get its BLOCK and ENDBLK: " +
                                       kvStringToUtf8(Kv::errorStatusText(status)));
    }
  }
  return true;
}

// Every owner a record names must be in the drawing.
bool DrawingReader::checkOwners() {
  for (const KvDbStub& stub : data_.stubs) {
    if (!stub.object) continue;
    const KvDbObjectId owner = stub.object->ownerId();
    if (owner.isNull() || owner.isValid()) continue;
    const ObjectLines* lines = linesOf(&stub);
    const std::size_t line = lines != nullptr ? lines->owner : 0;
    return fail(Kv::eDwgCorrupt, lineText(line) + "group code 330 refers to handle " + handleText(owner.handle()) +
                                     ", which no object in the drawing has");
  }
  return true;
}

// Owner chains end at an object without owner, within the nesting bound.
bool DrawingReader::checkOwnershipChains() {
  constexpr int kUnknown = 0;
  constexpr int kOnPath = -1;
  std::vector<int> depth(static_cast<std::size_t>(data_.nextSequence), kUnknown);  // by join order
  std::vector<const KvDbStub*> path;
  for (const KvDbStub& start : data_.stubs) {
    if (!start.object || depth[start.sequence] != kUnknown) continue;
    path.clear();
    const KvDbStub* current = &start;
    int base = 0;
    while (current != nullptr) {
      const int known = depth[current->sequence];
      if (known == kOnPath) {
        return fail(Kv::eDwgCorrupt,
                    recordLine(current) + ": the object with handle " + handleText(current->handle) + " owns itself");
      }
      if (known != kUnknown) {
        base = known;
        break;
      }
      depth[current->sequence] = kOnPath;
      path.push_back(current);
      const KvDbStub* owner = KvDbHostAccess::stub(current->object->ownerId());
      current = owner != nullptr && owner->object ? owner : nullptr;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      depth[(*it)->sequence] = ++base;
      if (base > limits_.maxNesting) {
        return fail(Kv::eDwgFileTooLarge, recordLine(*it) + ": objects are owned more than " +
                                              std::to_string(limits_.maxNesting) + " levels deep");
      }
    }
  }
  return true;
}

}  // namespace

Kv::ErrorStatus kvdbReadDxfBytes(KvDbDatabase& database, std::string_view bytes, std::string& message,
                                 const DxfLimits& limits) {
  Kv::ErrorStatus status = Kv::eOk;
  try {
    DrawingReader reader(database, bytes, limits);
    status = reader.read(message);
  } catch (const KvError& error) {
    status = error.status();
    message = "the host refused an operation: " + kvStringToUtf8(Kv::errorStatusText(status));
  } catch (const std::bad_alloc&) {
    status = Kv::eOutOfMemory;
    message = "out of memory";
  }
  if (status != Kv::eOk) KvDbHostAccess::data(database).clear();
  return status;
}

Kv::ErrorStatus kvdbReadDxf(KvDbDatabase& database, const std::string& path, std::string& message) {
  // A link is not followed: the drawing read is the file named.
  Norvane::Win::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      message = "no such file";
      return Kv::eFileNotFound;
    }
    message = error == ELOOP ? "it is a symbolic link" : Norvane::Win::OpenFailureText(path, error);
    return Kv::eFileAccessErr;
  }
  struct stat status;
  if (::fstat(file.get(), &status) != 0) {
    message = std::strerror(errno);
    return Kv::eFileAccessErr;
  }
  if (!S_ISREG(status.st_mode)) {
    message = Norvane::Win::NotRegularFileText(status.st_mode);
    return Kv::eFileAccessErr;
  }
  if (static_cast<std::uint64_t>(status.st_size) > DxfLimits().maxFileBytes) {
    message = "the file is larger than " + std::to_string(DxfLimits().maxFileBytes) + " bytes";
    return Kv::eDwgFileTooLarge;
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      message = std::string("reading failed: ") + std::strerror(errno);
      return Kv::eFileAccessErr;
    }
    if (got == 0) break;  // the file shrank while being read
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return kvdbReadDxfBytes(database, bytes, message);
}
