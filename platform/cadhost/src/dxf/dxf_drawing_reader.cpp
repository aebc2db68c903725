#include "dxf/dxf_drawing_reader.h"

#include "dwg/dwg_drawing_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_drawing_parts.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_file_bytes.h"
#include "dxf/dxf_filers.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/dxf_group_reader.h"
#include "dxf/dxf_modeler_data.h"
#include "dxf/dxf_values.h"
#include "entities/kv_db_entity_families.h"
#include "win/bounded_read.h"
#include "win/unique_fd.h"

namespace {

// Section names in the order the format keeps them; each comes at most once.
constexpr std::string_view kSectionOrder[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};

// Bounds what completing a drawing adds: tables, their standard records,
// two blocks with markers, the standard dictionaries and two layouts.
constexpr std::size_t kMaxPartsAdded = 64;

// An object of a drawing file takes some hundred bytes of it or more, so
// the handle map made ready for this many is spared most of its growth.
constexpr std::size_t kFileBytesPerObject = 128;

constexpr int kInsertColumnsGroup = 70;
constexpr int kInsertRowsGroup = 71;

// The vertex flags of a polyface mesh's followers: 128 with 64 a mesh
// vertex, 128 alone a face.
constexpr std::int64_t kPolyfaceFollower = 128;
constexpr std::int64_t kPolyfaceVertex = 64;

// Handles the reader gives objects that came without a usable one, until
// every handle of the file is known: then they get their own from the
// handle seed. Far above what drawings use, so the file's own never meet them.
constexpr std::uint64_t kProvisionalHandles = std::uint64_t{1} << 62;

// The block names of R12 drawings for the two layout blocks.
constexpr std::pair<std::u16string_view, std::u16string_view> kLegacyLayoutBlocks[] = {
    {u"$MODEL_SPACE", u"*Model_Space"}, {u"$PAPER_SPACE", u"*Paper_Space"}};

const KvDbTableKind& tableKind(KvDbObjectId KvDbDatabaseData::*member) {
  for (const KvDbTableKind& kind : kKvDbTableKinds) {
    if (kind.member == member) return kind;
  }
  return kKvDbTableKinds[0];
}

// What the reader mended, by kind, for the report a CAD program's audit
// gives of a drawing it recovered.
struct Recoveries {
  std::uint64_t handlesGiven = 0;
  std::uint64_t duplicateHandles = 0;
  std::uint64_t pointersByName = 0;
  std::uint64_t pointersDropped = 0;
  std::uint64_t owners = 0;
  std::uint64_t danglingHandles = 0;
  std::uint64_t defaultedValues = 0;
  std::uint64_t sequenceEnds = 0;
  std::uint64_t strayGroups = 0;
  std::vector<KvDbAddedPart> created;
  std::vector<std::string> mended;  // said as they are

  // One line per kind, empty when nothing was mended.
  std::string report() const {
    std::string text;
    const auto say = [&text](const std::string& what) {
      if (!text.empty()) text += '\n';
      text += "recovered: " + what;
    };
    const auto line = [&say](std::uint64_t count, const char* one, const char* many) {
      if (count > 0) say(std::to_string(count) + ' ' + (count == 1 ? one : many));
    };
    line(handlesGiven, "object had no usable handle and got a new one",
         "objects had no usable handle and got new ones");
    line(duplicateHandles, "object had the handle of an earlier object and got a new one",
         "objects had the handle of an earlier object and got new ones");
    line(pointersByName, "pointer held a table record's name instead of its handle and now points to the record",
         "pointers held a table record's name instead of its handle and now point to the record");
    line(pointersDropped, "pointer was no handle and named no table record; it was dropped",
         "pointers were no handles and named no table record; they were dropped");
    line(owners, "object had a missing or wrong owner and now belongs to what holds it",
         "objects had a missing or wrong owner and now belong to what holds them");
    line(danglingHandles, "handle was referred to that no object has; the references to it were dropped",
         "handles were referred to that no object has; the references to them were dropped");
    line(sequenceEnds, "polyline or block reference lacked the SEQEND after its followers; it was added",
         "polylines or block references lacked the SEQEND after their followers; it was added");
    line(defaultedValues, "value was not of its group's kind; the number it begins with, or the default, was taken",
         "values were not of their groups' kind; the numbers they begin with, or the defaults, were taken");
    line(strayGroups, "group outside every section was passed over", "groups outside every section were passed over");
    for (const std::string& what : mended) say(what);
    // The parts made, a line per kind of part, naming the first few.
    std::vector<std::string> kinds;
    for (const KvDbAddedPart& part : created) {
      if (std::find(kinds.begin(), kinds.end(), part.kind) == kinds.end()) kinds.push_back(part.kind);
    }
    for (const std::string& kind : kinds) {
      constexpr std::size_t kNamed = 10;
      std::size_t count = 0;
      std::string names;
      for (const KvDbAddedPart& part : created) {
        if (part.kind != kind) continue;
        if (++count <= kNamed) names += (count > 1 ? ", " : "") + part.name;
      }
      if (count > kNamed) names += ", ...";
      const std::string plural = kind.ends_with('y') ? kind.substr(0, kind.size() - 1) + "ies" : kind + 's';
      const bool vowel = std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
      say(count == 1 ? std::string("the drawing lacked ") + (vowel ? "an " : "a ") + kind + ", which was made: " + names
                     : "the drawing lacked " + std::to_string(count) + ' ' + plural + ", which were made: " + names);
    }
    return text;
  }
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
  bool made = false;                // made by the reader where the file lacked it

  const KvResBuf* find(int code) const {
    for (const KvResBuf& item : items) {
      if (item.restype == code) return &item;
    }
    return nullptr;
  }
  std::int64_t integer(int code) const {
    const KvResBuf* item = find(code);
    return item != nullptr ? item->integer : 0;
  }
};

// Where each object came from, for messages about it.
struct ObjectLines {
  std::size_t record = 0;
};

class DrawingReader {
 public:
  DrawingReader(KvDbDatabase& database, std::string_view bytes, const DxfLimits& limits, DxfPassedBytes* passed)
      : database_(database),
        data_(KvDbHostAccess::data(database)),
        limits_(limits),
        groups_(bytes, limits, passed),
        codec_(DxfTextCodec::forCodePage("ANSI_1252")),
        expectedObjects_(std::min(bytes.size() / kFileBytesPerObject, limits.maxObjects)) {}
  // Groups from a source have no bytes to give back.
  DrawingReader(KvDbDatabase& database, DxfGroupSource& source, const DxfLimits& limits, DxfPassedBytes*)
      : database_(database),
        data_(KvDbHostAccess::data(database)),
        limits_(limits),
        groups_(source, limits),
        codec_(DxfTextCodec::forCodePage("ANSI_1252")) {}

  Kv::ErrorStatus read(std::string& message);

 private:
  bool fail(Kv::ErrorStatus status, std::string message);
  bool failFromGroups(const char* context);

  bool readStart();
  void assumeOldestLayout();
  void note(const std::string& text);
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
  // The data-storage section: the streams its records hold wait for the
  // entities they name, which finish() hands them to.
  bool readDataStorage();
  void handOverStoredStreams();

  // The name of the next record and its line; fails at anything else.
  bool peekRecord(std::string& name, std::size_t& line);
  bool readRecord(Record& record);
  // Attaches `object` under the record's handle and lets it read its items.
  bool createObject(std::unique_ptr<KvDbObject> object, Record& record, KvDbObjectId& id);
  // Puts a generic object of the record in place of a module object that
  // could not read it, and reads the record into it; the file message says so.
  bool keepAsRead(KvDbObjectId id, Record& record, std::vector<KvResBuf> items, Kv::ErrorStatus why);
  // R12 and older: handles, owners, subclass markers and most tables are optional.
  bool legacy() const { return acadver_ < "AC1012"; }
  KvDbHandle provisionalHandle();
  void giveHandles();
  // Pointer groups whose value was no handle: own handles and owners are
  // left to be given; others point to the table record they name, or nowhere.
  void mendPointers(Record& record);
  KvDbObjectId recordForPointer(const std::string& recordName, int code, const KvString& name) const;
  // A table, or a record of it by name, that the drawing lacks is made
  // with its defaults; `report` says whether that is a recovery.
  KvDbObjectId ensureTable(const KvDbTableKind& kind, bool report);
  KvDbObjectId ensureRecord(const KvDbTableKind& kind, const KvString& name, const char* what, bool report);
  // The layer, linetype and text style an entity names exist once it is read.
  void ensureNamedRecords(const Record& record);
  KvDbObjectId layoutBlock(bool paper);
  bool readEntity(Record& record, KvDbObjectId block);
  bool readFollowers(KvDbObjectId owner);
  std::unique_ptr<KvDbObject> entityFor(const Record& record);
  std::unique_ptr<KvDbObject> followerFor(KvDbObjectId owner, const Record& record);
  std::unique_ptr<KvDbObject> objectFor(const Record& record);
  bool adopt(KvDbObjectId owner, KvDbObjectId child, Kv::ErrorStatus (*how)(KvDbObject&, KvDbObjectId),
             const Record& record);

  KvDbObjectId blockNamed(const KvString& name) const;
  bool finish();
  void resolveLayerLinetypes();
  bool addMissingBlockMarkers();
  void mendOwners();
  void dropDanglingReferences();
  bool checkOwnershipChains();
  std::string recordLine(const KvDbStub* stub) const;
  const ObjectLines* linesOf(const KvDbStub* stub) const;

  KvDbDatabase& database_;
  KvDbDatabaseData& data_;
  DxfLimits limits_;
  DxfGroupReader groups_;
  DxfTextCodec codec_;
  // Guessed from the file's size, so the handle map is sized once; 0 for groups from a source.
  std::size_t expectedObjects_ = 0;
  std::string acadver_;
  KvDb::KvDbDwgVersion version_ = KvDb::kDwgUnknown;
  KvString clayerName_;
  std::string notes_;
  std::size_t objects_ = 0;
  std::size_t keptGroups_ = 0;
  std::string section_;             // the section being read, for messages
  Recoveries recovered_;
  std::vector<KvDbStub*> provisional_;
  std::uint64_t nextProvisional_ = kProvisionalHandles;
  std::vector<KvDbStub*> objectsSection_;  // the records of the OBJECTS section
  std::u16string ensured_[3];              // the last layer, linetype and style names made sure of
  std::vector<ObjectLines> lines_;  // by join order of the objects read
  struct PendingStream {
    dxfmodeler::StoredStream stream;
    std::size_t line = 0;
  };
  std::vector<PendingStream> storedStreams_;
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
  data_.byHandle.reserve(expectedObjects_);
  if (readStart() && readSections()) {
    // What is left to do reads no more of the file.
    groups_.passAllBytes();
    finish();
  }
  if (status_ != Kv::eOk) {
    message = message_;
    return status_;
  }
  const std::string report = recovered_.report();
  if (!report.empty()) note(report);
  message = notes_;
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

// Drawings of the oldest releases, and files that hold only their
// entities, name no release; they have the layout of R12.
void DrawingReader::assumeOldestLayout() {
  acadver_ = kDxfReadableReleases[0].acadver;
  version_ = kDxfReadableReleases[0].version;
  updateCodec();
  note("the drawing does not name its release ($ACADVER); it was read as release AC1009");
}

void DrawingReader::note(const std::string& text) {
  if (!notes_.empty()) notes_ += '\n';
  notes_ += text;
}

bool DrawingReader::readSections() {
  std::size_t nextIndex = 0;
  for (;;) {
    DxfGroup group;
    if (!groups_.next(group)) return failFromGroups("before its EOF group");
    const std::string value = trimmed(group.value);
    if (group.code == dxfcode::kRecordType && value == "EOF") return true;
    if (group.code != 0 || value != "SECTION") {
      // Groups outside every section (some writers put header variables
      // after the header's ENDSEC) belong to nothing: they are passed over.
      ++recovered_.strayGroups;
      continue;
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
    if (index > 0 && acadver_.empty()) assumeOldestLayout();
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
  if (name == dxfmodeler::kSectionName) return readDataStorage();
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
      if (acadver_.empty()) assumeOldestLayout();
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
      // Every older release has the layout R12 kept.
      if (release == nullptr && dxfIsOlderRelease(trimmed(acadver))) release = &kDxfReadableReleases[0];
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
      note("the code page " + dxfQuote(kvStringToUtf8(value->text)) + " is unknown; text was read as ANSI_1252");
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
  bool needsMending = false;
  for (;;) {
    DxfGroup group;
    const bool more = groups_.peek(group);
    if (!more || group.code == dxfcode::kRecordType) {
      if (needsMending) mendPointers(record);
      return more || groups_.status() == Kv::eOk || failFromGroups("inside a record");
    }
    if (record.items.size() >= limits_.maxGroupsPerRecord) {
      return fail(Kv::eDwgFileTooLarge, lineText(record.line) + "the " + shown(record.name) + " record has more than " +
                                            std::to_string(limits_.maxGroupsPerRecord) + " groups");
    }
    KvResBuf item;
    std::size_t line = 0;
    if (!groups_.nextItem(codec_, item, line)) return failFromGroups("inside a record");
    needsMending = needsMending || dxfIsNotAHandle(item);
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
  const int handleCode = dimStyle ? dxfcode::kDimStyleHandle : dxfcode::kHandle;
  KvDbHandle handle;
  for (const KvResBuf& item : record.items) {
    if (item.restype == handleCode) {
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

  if (handle.isNull()) {
    handle = provisionalHandle();
    if (!legacy() && !record.made) ++recovered_.handlesGiven;
  }
  // An object kept as its groups holds its pointers as handles; they count
  // among the drawing's references, so one to nothing is found and dropped.
  if (KvDbGenericObject::cast(object.get()) != nullptr || KvDbGenericEntity::cast(object.get()) != nullptr) {
    for (const KvResBuf& item : record.items) {
      if (dxfIsPointerCode(item.restype) && !item.handle.isNull()) data_.stubFor(item.handle, true);
    }
  }
  KvDbObject* raw = object.get();
  Kv::ErrorStatus attached = data_.attach(raw, handle, id);
  if (attached == Kv::eDuplicateKey) {
    ++recovered_.duplicateHandles;
    attached = data_.attach(raw, provisionalHandle(), id);
  }
  if (attached != Kv::eOk) {
    return fail(Kv::eDwgCorrupt,
                lineText(record.line) + "the " + shown(record.name) +
                    " record cannot join the drawing: " + kvStringToUtf8(Kv::errorStatusText(attached)));
  }
  object.release();  // the database owns it now
  const std::size_t joined = static_cast<std::size_t>(KvDbHostAccess::stub(id)->sequence);
  if (lines_.size() < joined) lines_.resize(joined);
  lines_[joined - 1] = ObjectLines{record.line};

  KvDbInternalAccess access(id, KvDb::kForWrite);
  if (!keep(xdata.size(), record.line)) return false;
  raw->setXData(std::move(xdata));
  // A module's record that its class cannot take (a newer version, damaged
  // fields) is kept as read, as a host without the module keeps it.
  const KvRxClass* cls = raw->isA();
  const bool moduleRecord = cls != nullptr && cls->appName()[0] != 0;
  std::vector<KvResBuf> asRead;
  if (moduleRecord) asRead = record.items;
  DxfRecordInFiler filer(database_, version_, record.items);
  Kv::ErrorStatus status = raw->dxfInFields(&filer);
  if (status == Kv::eOk) status = filer.filerStatus();
  if (status != Kv::eOk && moduleRecord) return keepAsRead(id, record, std::move(asRead), status);
  if (!keep(static_cast<std::size_t>(std::max<std::ptrdiff_t>(filer.keptGroups(), 0)), record.line)) return false;
  for (const std::string& recovery : filer.recoveries()) recovered_.mended.push_back(lineText(record.line) + recovery);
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

bool DrawingReader::keepAsRead(KvDbObjectId id, Record& record, std::vector<KvResBuf> items, Kv::ErrorStatus why) {
  KvDbStub* stub = KvDbHostAccess::stub(id);
  const KvString name = codec_.decode(record.name);
  std::unique_ptr<KvDbObject> kept;
  if (KvDbEntity::cast(stub->object.get()) != nullptr) {
    kept = std::make_unique<KvDbGenericEntity>(name.text());
  } else {
    kept = std::make_unique<KvDbGenericObject>(name.text());
  }
  kept->setXData(stub->object->xData());
  KvDbHostAccess::attachToDatabase(*kept, id);
  stub->object = std::move(kept);
  for (const KvResBuf& item : items) {
    if (dxfIsPointerCode(item.restype) && !item.handle.isNull()) data_.stubFor(item.handle, true);
  }
  DxfRecordInFiler filer(database_, version_, items);
  const Kv::ErrorStatus status = stub->object->dxfInFields(&filer);
  recovered_.mended.push_back(lineText(record.line) + "the " + shown(record.name) + " record was kept as read: " +
                              kvStringToUtf8(Kv::errorStatusText(why)));
  if (status == Kv::eOk) return true;
  return fail(Kv::eDwgCorrupt, lineText(record.line) + "the " + shown(record.name) +
                                   " record cannot be read: " + kvStringToUtf8(Kv::errorStatusText(status)));
}

KvDbHandle DrawingReader::provisionalHandle() {
  while (data_.byHandle.count(nextProvisional_) != 0) ++nextProvisional_;
  KvDbStub& stub = data_.stubs.emplace_back();
  stub.handle = KvDbHandle(nextProvisional_++);
  stub.database = data_.self;
  data_.byHandle.emplace(stub.handle.value(), &stub);
  provisional_.push_back(&stub);
  return stub.handle;
}

// Once the file's handles are all known, the objects that came without a
// usable one get theirs from the seed, which stays above every handle.
void DrawingReader::giveHandles() {
  for (KvDbStub* stub : provisional_) data_.byHandle.erase(stub->handle.value());
  for (KvDbStub* stub : provisional_) {
    std::uint64_t value = data_.handseed != 0 ? data_.handseed : 1;
    while (data_.byHandle.count(value) != 0) ++value;
    if (data_.handseed != 0) data_.handseed = value + 1;
    stub->handle = KvDbHandle(value);
    data_.byHandle.emplace(value, stub);
  }
  provisional_.clear();
}

void DrawingReader::mendPointers(Record& record) {
  // A DIMSTYLE's handle is group 105; its group 5 is the arrow block's
  // name in the releases that had one there, kept as read.
  const bool dimStyle = record.name == "DIMSTYLE";
  bool inApplicationGroup = false;
  bool ownerSeen = false;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < record.items.size(); ++i) {
    KvResBuf& item = record.items[i];
    if (item.restype == dxfcode::kApplicationGroup) inApplicationGroup = !(item.text == u"}");
    const bool ownerGroup = item.restype == dxfcode::kSoftOwner && !inApplicationGroup && !ownerSeen;
    ownerSeen = ownerSeen || ownerGroup;
    bool keep = true;
    if (dxfIsNotAHandle(item) && !(dimStyle && item.restype == dxfcode::kHandle)) {
      const bool ownHandle = item.restype == (dimStyle ? dxfcode::kDimStyleHandle : dxfcode::kHandle);
      // The handle and the owner are given once the object stands where it belongs.
      keep = !ownHandle && !ownerGroup;
      const KvDbObjectId target =
          keep && !inApplicationGroup ? recordForPointer(record.name, item.restype, item.text) : KvDbObjectId::kNull;
      if (!target.isNull()) {
        ++recovered_.pointersByName;
        item.handle = target.handle();
      } else if (keep) {
        ++recovered_.pointersDropped;
        keep = false;
      }
      item.integer = 0;
      item.text.clear();
    }
    if (!keep) continue;
    if (kept != i) {
      record.items[kept] = std::move(item);
      record.lines[kept] = record.lines[i];
    }
    ++kept;
  }
  record.items.resize(kept);
  record.lines.resize(kept);
}

// Writers that give a table record by name where the format wants its
// handle mostly mean the table the group points into; elsewhere the name
// is looked for in the tables entities name records of.
KvDbObjectId DrawingReader::recordForPointer(const std::string& recordName, int code, const KvString& name) const {
  struct Target {
    std::string_view record;
    int low;
    int high;
    KvDbObjectId KvDbDatabaseData::*table;
  };
  static constexpr Target kTargets[] = {
      {"DIMSTYLE", 340, 340, &KvDbDatabaseData::textStyleTable},
      {"DIMSTYLE", 341, 344, &KvDbDatabaseData::blockTable},
      {"DIMSTYLE", 345, 347, &KvDbDatabaseData::linetypeTable},
      {"LTYPE", 340, 340, &KvDbDatabaseData::textStyleTable},
  };
  if (name.isEmpty()) return KvDbObjectId::kNull;
  for (const Target& target : kTargets) {
    if (target.record == recordName && code >= target.low && code <= target.high) {
      return kvdbRecordNamed(data_.*target.table, name.text());
    }
  }
  for (KvDbObjectId KvDbDatabaseData::*table : {&KvDbDatabaseData::textStyleTable, &KvDbDatabaseData::linetypeTable,
                                                 &KvDbDatabaseData::layerTable, &KvDbDatabaseData::dimStyleTable}) {
    const KvDbObjectId found = kvdbRecordNamed(data_.*table, name.text());
    if (!found.isNull()) return found;
  }
  return KvDbObjectId::kNull;
}

KvDbObjectId DrawingReader::ensureTable(const KvDbTableKind& kind, bool report) {
  KvDbObjectId& table = data_.*kind.member;
  if (!table.isNull()) return table;
  std::unique_ptr<KvDbObject> made = makeObject(kind.tableClass());
  KvDbObjectId id;
  if (made == nullptr || data_.attach(made.get(), provisionalHandle(), id) != Kv::eOk) return KvDbObjectId::kNull;
  made.release();
  table = id;
  if (report) recovered_.created.push_back({"table", std::string(kind.name)});
  return table;
}

KvDbObjectId DrawingReader::ensureRecord(const KvDbTableKind& kind, const KvString& name, const char* what,
                                         bool report) {
  const KvDbObjectId tableId = ensureTable(kind, report);
  if (tableId.isNull() || name.isEmpty()) return KvDbObjectId::kNull;
  const KvDbObjectId found = kvdbRecordNamed(tableId, name.text());
  if (!found.isNull()) return found;
  const KvRxClass* recordClass = nullptr;
  {
    KvDbInternalAccess access(tableId, KvDb::kForRead);
    recordClass = access.as<KvDbSymbolTable>()->recordClass();
  }
  std::unique_ptr<KvDbSymbolTableRecord> record = kvdbNewTableRecord(recordClass);
  KvDbObjectId id;
  if (record == nullptr || record->setName(name.text()) != Kv::eOk ||
      data_.attach(record.get(), provisionalHandle(), id) != Kv::eOk) {
    return KvDbObjectId::kNull;
  }
  record.release();
  {
    KvDbInternalAccess access(tableId, KvDb::kForWrite);
    if (access.as<KvDbSymbolTable>()->adoptRecord(id) != Kv::eOk) return KvDbObjectId::kNull;
  }
  if (report) recovered_.created.push_back({what, shown(kvStringToUtf8(name))});
  return id;
}

void DrawingReader::ensureNamedRecords(const Record& record) {
  const bool text = record.name == "TEXT" || record.name == "MTEXT" || record.name == "ATTRIB" ||
                    record.name == "ATTDEF";
  bool done[3] = {false, false, !text};
  for (const KvResBuf& item : record.items) {
    if (item.restype == dxfcode::kXDataApplication) break;
    int which = -1;
    if (item.restype == dxfcode::kLayerName) which = 0;
    if (item.restype == dxfcode::kLinetypeName) which = 1;
    if (item.restype == dxfcode::kTextStyleName) which = 2;
    if (which < 0 || done[which]) continue;
    done[which] = true;
    // Entities mostly name what the one before them named.
    if (item.text.view() == ensured_[which]) continue;
    ensured_[which] = item.text.view();
    static constexpr KvDbObjectId KvDbDatabaseData::*kTables[] = {
        &KvDbDatabaseData::layerTable, &KvDbDatabaseData::linetypeTable, &KvDbDatabaseData::textStyleTable};
    static constexpr const char* kWhat[] = {"layer", "linetype", "text style"};
    // Old releases leave the by-layer and by-block linetypes to be understood.
    const bool implied = which == 1 && (kvdbEqualNoCase(item.text.view(), u"ByLayer") ||
                                        kvdbEqualNoCase(item.text.view(), u"ByBlock"));
    ensureRecord(tableKind(kTables[which]), item.text, kWhat[which], !(implied && legacy()));
  }
}

KvDbObjectId DrawingReader::layoutBlock(bool paper) {
  KvDbObjectId& block = paper ? data_.paperSpace : data_.modelSpace;
  if (block.isNull()) {
    block = ensureRecord(tableKind(&KvDbDatabaseData::blockTable), paper ? u"*Paper_Space" : u"*Model_Space", "block",
                         !legacy());
  }
  return block;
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
  const KvDbObjectId named = KvDbHostAccess::stub(child)->object->ownerId();
  KvDbInternalAccess access(owner, KvDb::kForWrite);
  const Kv::ErrorStatus status = access.object() != nullptr ? how(*access.object(), child) : Kv::eNullObjectId;
  if (status == Kv::eOk) {
    // Old releases have no owner groups; the container says the owner.
    if (named != owner && !legacy()) ++recovered_.owners;
    return true;
  }
  return fail(Kv::eDwgCorrupt,
              lineText(record.line) + "the " + shown(record.name) +
                  " record does not fit where it stands: " + kvStringToUtf8(Kv::errorStatusText(status)));
}

KvDbObjectId DrawingReader::blockNamed(const KvString& name) const {
  return kvdbRecordNamed(data_.blockTable, name.text());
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
  const KvDbTableKind* kind = nullptr;
  for (const KvDbTableKind& candidate : kKvDbTableKinds) {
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
  // The BLOCK names its record by owner; files without owners by name, and
  // files without a BLOCK_RECORD for it (R12 has no such table) get one.
  KvDbObjectId block = KvDbHostAccess::stub(beginId)->object->ownerId();
  if (KvDbBlockTableRecord::cast(block.isValid() ? KvDbHostAccess::stub(block)->object.get() : nullptr) == nullptr) {
    const KvResBuf* name = begin.find(dxfcode::kName);
    KvString blockName = name != nullptr ? name->text : KvString();
    for (const auto& [legacyName, layoutName] : kLegacyLayoutBlocks) {
      if (kvdbEqualNoCase(blockName.view(), legacyName)) blockName = KvString(layoutName.data());
    }
    block = blockName.isEmpty() ? KvDbObjectId::kNull : blockNamed(blockName);
    if (block.isNull() && !blockName.isEmpty()) {
      block = ensureRecord(tableKind(&KvDbDatabaseData::blockTable), blockName, "block", !legacy());
    }
  }
  if (block.isNull()) {
    return fail(Kv::eDwgCorrupt, lineText(begin.line) + "the BLOCK belongs to no BLOCK_RECORD and has no name");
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
  ensureNamedRecords(record);
  KvDbObjectId id;
  if (!createObject(std::move(entity), record, id)) return false;
  if (block.isNull()) {
    // In the ENTITIES section the owner says the block; without one that
    // is a block, the paper-space flag says which layout block.
    const KvDbObjectId owner = KvDbHostAccess::stub(id)->object->ownerId();
    if (owner.isValid() && KvDbBlockTableRecord::cast(KvDbHostAccess::stub(owner)->object.get()) != nullptr) {
      block = owner;
    } else {
      const bool paper = record.integer(dxfcode::kPaperSpace) != 0;
      block = layoutBlock(paper);
      if (block.isNull()) {
        return fail(Kv::eDwgCorrupt, lineText(record.line) + "the entity belongs to the " +
                                         (paper ? "*Paper_Space" : "*Model_Space") + " block, which cannot be made");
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
  return !ownsFollowers || readFollowers(id);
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
bool DrawingReader::readFollowers(KvDbObjectId owner) {
  Record record;
  for (;;) {
    std::string name;
    std::size_t line = 0;
    if (!peekRecord(name, line)) return false;
    const bool missingEnd = name != "VERTEX" && name != "ATTRIB" && name != "SEQEND";
    if (missingEnd) {
      // As a CAD program's audit does, the sequence ends where its followers do.
      ++recovered_.sequenceEnds;
      record = Record{"SEQEND", line, {}, {}, true};
    } else if (!readRecord(record)) {
      return false;
    }
    KvDbObjectId id;
    if (missingEnd || name == "SEQEND") {
      if (!createObject(std::make_unique<KvDbSequenceEnd>(), record, id)) return false;
      const auto adoptEnd = [](KvDbObject& entity, KvDbObjectId child) {
        return static_cast<KvDbEntity&>(entity).adoptSequenceEnd(child);
      };
      return adopt(owner, id, adoptEnd, record);
    }
    ensureNamedRecords(record);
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
    objectsSection_.push_back(KvDbHostAccess::stub(id));
    // The first dictionary that no one owns is the root of all the others.
    if (data_.namedObjects.isNull() && name == "DICTIONARY" && KvDbHostAccess::stub(id)->object->ownerId().isNull()) {
      data_.namedObjects = id;
    }
    return true;
  });
}

bool DrawingReader::readDataStorage() {
  // The section's version groups (70, 71) come before its first record.
  for (DxfGroup group; groups_.peek(group) && group.code != dxfcode::kRecordType;) groups_.next(group);
  return readSectionRecords([this](Record& record, const std::string& name, std::size_t line) {
    if (name != "ACDSRECORD") return true;
    PendingStream pending{{}, line};
    std::string problem;
    if (!dxfmodeler::storedStreamOf(record.items, pending.stream, problem)) {
      // Only the modeller's data is kept; say what a save will not write back.
      recovered_.mended.push_back(lineText(line) + "a data-storage record that holds no modeller data was not kept");
      return true;
    }
    if (!problem.empty()) {
      recovered_.mended.push_back(lineText(line) + "the data-storage record of handle " +
                                  handleText(pending.stream.handle) + ' ' + problem);
    }
    if (!keep(record.items.size(), line)) return false;
    storedStreams_.push_back(std::move(pending));
    return true;
  });
}

void DrawingReader::handOverStoredStreams() {
  for (PendingStream& pending : storedStreams_) {
    const auto found = data_.byHandle.find(pending.stream.handle.value());
    KvDbObject* object = found != data_.byHandle.end() ? found->second->object.get() : nullptr;
    if (dynamic_cast<KvDbModelerEntity*>(object) == nullptr) {
      recovered_.mended.push_back(lineText(pending.line) + "the data-storage record of handle " +
                                  handleText(pending.stream.handle) +
                                  " names no solid, region, body or surface; its data was dropped");
      continue;
    }
    KvDbInternalAccess access(KvDbHostAccess::idOf(found->second), KvDb::kForWrite);
    auto* entity = dynamic_cast<KvDbModelerEntity*>(access.object());
    std::string reason;
    if (entity->setModelerData(KvDbModelerEntity::DataForm::kBinary, std::move(pending.stream.bytes), &reason) !=
        Kv::eOk) {
      recovered_.mended.push_back(lineText(pending.line) +
                                  dxfmodeler::noBodyNote(entity->dxfRecordName(), pending.stream.handle, reason));
    }
  }
  storedStreams_.clear();
}

bool DrawingReader::finish() {
  handOverStoredStreams();
  giveHandles();
  recovered_.defaultedValues = groups_.defaultedValues();
  dropDanglingReferences();
  if (data_.stubs.size() + kMaxPartsAdded > limits_.maxObjects) {
    return fail(Kv::eDwgFileTooLarge, "the drawing has more than " + std::to_string(limits_.maxObjects) + " objects");
  }
  std::vector<KvDbAddedPart> added;
  std::vector<std::string> mended;
  kvdbCompleteDrawing(database_, added, mended);
  // What R12 has no place for is no recovery.
  if (!legacy()) recovered_.created.insert(recovered_.created.end(), added.begin(), added.end());
  recovered_.mended.insert(recovered_.mended.end(), mended.begin(), mended.end());
  mendOwners();
  if (!checkOwnershipChains()) return false;
  data_.clayer = clayerName_.isEmpty() ? KvDbObjectId::kNull : kvdbRecordNamed(data_.layerTable, clayerName_.text());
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
    KvDbObjectId linetype = pending.isEmpty() ? KvDbObjectId::kNull : kvdbRecordNamed(data_.linetypeTable, pending.text());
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

// A handle referred to that no object has (the object was deleted by a
// program that left the references) is no reference: the stub counts as
// erased, so ids of it open as nothing and are written as none.
void DrawingReader::dropDanglingReferences() {
  for (KvDbStub& stub : data_.stubs) {
    if (stub.object || stub.erased) continue;
    stub.erased = true;
    ++recovered_.danglingHandles;
  }
}

// An object whose owner is gone, or an object of the OBJECTS section
// without one, belongs to the dictionary that lists it; one no dictionary
// lists to the root dictionary. Everything else was given its owner by the
// container it was read in.
void DrawingReader::mendOwners() {
  std::unordered_map<const KvDbStub*, KvDbObjectId> listedBy;
  bool listed = false;
  const auto listing = [&](const KvDbStub* stub) {
    if (!listed) {
      listed = true;
      for (KvDbStub& candidate : data_.stubs) {
        if (KvDbDictionary::cast(candidate.object.get()) == nullptr) continue;
        KvDbInternalAccess access(KvDbHostAccess::idOf(&candidate), KvDb::kForRead);
        std::unique_ptr<KvDbDictionaryIterator> entries(access.as<KvDbDictionary>()->newIterator());
        for (; !entries->done(); entries->next()) {
          listedBy.emplace(KvDbHostAccess::stub(entries->objectId()), KvDbHostAccess::idOf(&candidate));
        }
      }
    }
    const auto found = listedBy.find(stub);
    return found != listedBy.end() ? found->second : KvDbObjectId::kNull;
  };
  std::unordered_set<const KvDbStub*> objects(objectsSection_.begin(), objectsSection_.end());
  for (KvDbStub& stub : data_.stubs) {
    if (!stub.object) continue;
    const KvDbObjectId id = KvDbHostAccess::idOf(&stub);
    const KvDbObjectId owner = stub.object->ownerId();
    const bool gone = !owner.isNull() && !owner.isValid();
    const bool inObjects = objects.contains(&stub);
    if (!gone && !(owner.isNull() && inObjects && id != data_.namedObjects)) continue;
    KvDbObjectId holder = inObjects ? listing(&stub) : KvDbObjectId::kNull;
    if (holder.isNull() && inObjects && gone) holder = data_.namedObjects;
    if (holder == id || (holder.isNull() && !gone)) continue;
    if (kvdbSetOwnerOf(id, holder) == Kv::eOk) ++recovered_.owners;
  }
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

namespace {

// Reads with a reader built from `input`, leaving the database empty on a
// failure; the host's refusals and a lack of memory become statuses here.
template <class Input>
Kv::ErrorStatus readDrawing(KvDbDatabase& database, Input& input, std::string& message, const DxfLimits& limits,
                            DxfPassedBytes* passed = nullptr) {
  Kv::ErrorStatus status = Kv::eOk;
  try {
    DrawingReader reader(database, input, limits, passed);
    status = reader.read(message);
  } catch (const KvError& error) {
    status = error.status();
    message = "the host refused an operation: " + kvStringToUtf8(Kv::errorStatusText(status));
  } catch (const std::bad_alloc&) {
    status = Kv::eOutOfMemory;
    message = "out of memory";
  }
  if (status != Kv::eOk) {
    KvDbDatabaseData& data = KvDbHostAccess::data(database);
    data.clear();
    data.byHandle = {};  // the map's room, sized for the whole file, goes too
  }
  return status;
}

}  // namespace

Kv::ErrorStatus kvdbReadDxfBytes(KvDbDatabase& database, std::string_view bytes, std::string& message,
                                 const DxfLimits& limits, DxfPassedBytes* passed) {
  return readDrawing(database, bytes, message, limits, passed);
}

Kv::ErrorStatus kvdbReadDxfGroups(KvDbDatabase& database, DxfGroupSource& source, std::string& message,
                                  const DxfLimits& limits) {
  return readDrawing(database, source, message, limits);
}

Kv::ErrorStatus kvdbReadDxf(KvDbDatabase& database, const std::string& path, std::string& message) {
  // The path is the user's choice, so a symbolic link in it is followed
  // (only for reading: what the host writes keeps its own rules). Opening
  // without blocking keeps a FIFO from stalling the read; fstat refuses it.
  Norvane::Win::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      message = "no such file";
      return Kv::eFileNotFound;
    }
    message = error == ELOOP ? "its symbolic links loop" : Norvane::Win::OpenFailureText(path, error);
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
  DxfFileBytes bytes;
  if (const Kv::ErrorStatus read = bytes.read(file.get(), static_cast<std::size_t>(status.st_size), message);
      read != Kv::eOk) {
    return read;
  }
  return kvdbReadDrawingBytes(database, bytes.bytes(), message, &bytes);
}
