#include "dwg/dwg_drawing_reader.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "dwg/dwg_file.h"
#include "dwg/dwg_groups.h"
#include "dwg/dwg_objects.h"
#include "dxf/dxf_drawing_reader.h"

namespace {

constexpr int kBlockBeginType = 0x04;
constexpr int kBlockEndType = 0x05;
constexpr int kSequenceEndType = 0x06;
constexpr int kAttributeType = 0x02;
constexpr int kFirstVertexType = 0x0A;  // 2D, 3D, mesh, face and face-record vertices
constexpr int kLastVertexType = 0x0E;

// Attributes, vertices and the end of their sequence belong to the entity
// that owns them, whatever layout their mode names.
bool isFollower(int type) {
  return type == kAttributeType || type == kSequenceEndType || (type >= kFirstVertexType && type <= kLastVertexType);
}
// Table control objects and table records, which the TABLES section holds.
constexpr int kFirstTableType = 0x30;
constexpr int kLastTableType = 0x47;

struct DecodedObject {
  int type = 0;
  bool isEntity = false;
  std::uint64_t owner = 0;
  std::vector<DxfOwnedGroup> groups;
  DwgObjectFacts facts;
};

// The whole drawing as the groups of its DXF form, in the order of the
// sections; the DXF drawing reader takes them as it takes a file's.
class BinaryDrawingGroups : public DxfGroupSource {
 public:
  explicit BinaryDrawingGroups(const DwgFile& file) : file_(file), names_(file) {}

  // Decodes every object and lays out the sections.
  void build();
  const std::string& notes() const { return notes_; }

  // Hands each object's groups over from where decoding left them, and
  // frees them once taken, so the drawing is not held twice.
  bool nextGroup(int& code, std::string& value, std::string& /*failure*/) override {
    while (next_ < pieces_.size()) {
      Piece& piece = pieces_[next_];
      if (piece.object == 0) {
        code = piece.group.code;
        value = std::move(piece.group.value);
        ++next_;
        return true;
      }
      std::vector<DxfOwnedGroup>& groups = objects_.at(piece.object).groups;
      if (nextInObject_ < groups.size()) {
        code = groups[nextInObject_].code;
        value = std::move(groups[nextInObject_].value);
        ++nextInObject_;
        return true;
      }
      std::vector<DxfOwnedGroup>().swap(groups);
      nextInObject_ = 0;
      ++next_;
    }
    return false;
  }

 private:
  void decodeObjects();
  void adoptFollowers();
  void emit(int code, std::string value) { pieces_.push_back(Piece{0, DxfOwnedGroup{code, std::move(value)}}); }
  void emitPoint(int code, double x, double y) {
    emit(code, dwgRealText(x));
    emit(code + 10, dwgRealText(y));
  }
  void emitPoint(int code, const DwgPoint3& p) {
    emitPoint(code, p.x, p.y);
    emit(code + 20, dwgRealText(p.z));
  }
  void emitObject(std::uint64_t handle);
  void beginSection(const char* name);
  void endSection() { emit(0, "ENDSEC"); }
  void emitHeader();
  void emitSpace(const std::string& prefix, const DwgPoint3& base, const DwgPoint3& low, const DwgPoint3& high,
                 const DwgPoint2& lowLimit, const DwgPoint2& highLimit);
  void emitNamedVariable(const char* name, int code, std::uint64_t record);
  void emitClasses();
  void emitTables();
  void emitBlocks();
  void emitEntitiesOf(std::uint64_t block);
  void emitObjects();
  const std::vector<std::uint64_t>& ownedBy(std::uint64_t owner) const;
  std::vector<std::uint64_t> recordsOf(std::uint64_t control) const;
  std::uint64_t ownerOf(const DwgObjectRecord& record, const DwgObjectFacts& facts) const;

  const DwgFile& file_;
  DwgFileNames names_;
  std::map<std::uint64_t, DecodedObject> objects_;
  std::map<std::uint64_t, std::vector<std::uint64_t>> owned_;  // by owner, in handle order
  std::set<std::uint64_t> emitted_;
  std::map<std::string, int> passedOver_;  // kinds without a decoder, by type
  std::string notes_;
  // The sections in order: a group of their own, or all of one object's.
  struct Piece {
    std::uint64_t object = 0;  // 0: `group` itself
    DxfOwnedGroup group;
  };
  std::vector<Piece> pieces_;
  std::size_t next_ = 0;
  std::size_t nextInObject_ = 0;
};

void BinaryDrawingGroups::build() {
  decodeObjects();
  emitHeader();
  emitClasses();
  emitTables();
  emitBlocks();
  beginSection("ENTITIES");
  emitEntitiesOf(file_.header().modelSpaceBlock);
  emitEntitiesOf(file_.header().paperSpaceBlock);
  endSection();
  emitObjects();
  emit(0, "EOF");
  for (const auto& [kind, count] : passedOver_) {
    notes_ += std::to_string(count) + " object(s) of type " + kind + " passed over: this host does not read them\n";
  }
}

void BinaryDrawingGroups::decodeObjects() {
  for (const auto& entry : file_.objectMap()) {
    const std::uint64_t handle = entry.first;
    DwgObjectRecord record;
    std::string reason;
    if (!file_.readObject(handle, record, reason)) {
      notes_ += "object " + dwgHandleText(handle) + " passed over: " + reason + "\n";
      continue;
    }
    DecodedObject object;
    std::string note;
    const DwgDecodeResult result = dwgObjectToGroups(record, file_, names_, object.groups, object.facts, note);
    if (result == DwgDecodeResult::kNotModelled) {
      const DwgClass* recordClass = file_.classOf(record.type);
      ++passedOver_[recordClass != nullptr ? recordClass->recordName : std::to_string(record.type)];
      continue;
    }
    if (result == DwgDecodeResult::kDamaged) {
      notes_ += note + "; passed over\n";
      continue;
    }
    object.type = record.type;
    object.isEntity = record.isEntity;
    object.owner = ownerOf(record, object.facts);
    objects_.emplace(handle, std::move(object));
  }
  adoptFollowers();
  for (const auto& [handle, object] : objects_) owned_[object.owner].push_back(handle);
}

// A polyline's vertices and a block reference's attributes may name the
// layout as their owner (or nothing); the chain from the entity's first to
// its last follower says whose they are. The walk is bounded by the number
// of objects, so a chain that loops ends.
void BinaryDrawingGroups::adoptFollowers() {
  for (auto& [handle, object] : objects_) {
    const DwgObjectFacts& facts = object.facts;
    if (!object.isEntity || facts.isBlockRecord || facts.firstOwned == 0) continue;
    std::uint64_t follower = facts.firstOwned;
    for (std::size_t steps = 0; follower != 0 && steps < objects_.size(); ++steps) {
      const auto found = objects_.find(follower);
      if (found == objects_.end() || found->first == handle) break;
      found->second.owner = handle;
      if (follower == facts.lastOwned) break;
      const DwgObjectFacts& links = found->second.facts;
      if (links.next != 0) {
        follower = links.next;
      } else if (links.linksImplied) {
        const auto after = std::next(found);
        follower = after == objects_.end() ? 0 : after->first;
      } else {
        follower = 0;
      }
    }
    if (const auto end = objects_.find(facts.sequenceEnd); end != objects_.end() && end->first != handle)
      end->second.owner = handle;
  }
}

// An entity of a layout may leave its owner out and name the layout by its
// mode instead.
std::uint64_t BinaryDrawingGroups::ownerOf(const DwgObjectRecord& record, const DwgObjectFacts& facts) const {
  const std::uint64_t named = facts.owner != 0 ? facts.owner : record.owner;
  if (record.isEntity && isFollower(record.type) && named != 0) return named;
  if (record.isEntity && record.entityMode == 1) return file_.header().paperSpaceBlock;
  if (record.isEntity && record.entityMode == 2) return file_.header().modelSpaceBlock;
  return named;
}

const std::vector<std::uint64_t>& BinaryDrawingGroups::ownedBy(std::uint64_t owner) const {
  static const std::vector<std::uint64_t> kNone;
  const auto found = owned_.find(owner);
  return found == owned_.end() ? kNone : found->second;
}

// A table's records: of the kind the format numbers one past its control's,
// and owned by that control. An object of another kind that a writer filed
// under a record's type (with some other owner) would otherwise join the
// table, and a second "*Model_Space" would take the layout's place.
std::vector<std::uint64_t> BinaryDrawingGroups::recordsOf(std::uint64_t control) const {
  std::vector<std::uint64_t> records;
  const auto found = objects_.find(control);
  if (found == objects_.end()) return records;
  for (const std::uint64_t handle : ownedBy(control)) {
    if (objects_.at(handle).type == found->second.type + 1) records.push_back(handle);
  }
  return records;
}

void BinaryDrawingGroups::emitObject(std::uint64_t handle) {
  const auto found = objects_.find(handle);
  if (found == objects_.end() || !emitted_.insert(handle).second) return;
  pieces_.push_back(Piece{handle, {}});
}

void BinaryDrawingGroups::beginSection(const char* name) {
  emit(0, "SECTION");
  emit(2, name);
}

void BinaryDrawingGroups::emitNamedVariable(const char* name, int code, std::uint64_t record) {
  const std::string recordName = names_.recordName(record);
  if (recordName.empty()) return;
  emit(9, name);
  emit(code, recordName);
}

// The base, extents and limits of model space ("$") or paper space ("$P").
void BinaryDrawingGroups::emitSpace(const std::string& prefix, const DwgPoint3& base, const DwgPoint3& low,
                                    const DwgPoint3& high, const DwgPoint2& lowLimit, const DwgPoint2& highLimit) {
  emit(9, prefix + "INSBASE");
  emitPoint(10, base);
  emit(9, prefix + "EXTMIN");
  emitPoint(10, low);
  emit(9, prefix + "EXTMAX");
  emitPoint(10, high);
  emit(9, prefix + "LIMMIN");
  emitPoint(10, lowLimit.x, lowLimit.y);
  emit(9, prefix + "LIMMAX");
  emitPoint(10, highLimit.x, highLimit.y);
}

void BinaryDrawingGroups::emitHeader() {
  const DwgHeaderVariables& header = file_.header();
  beginSection("HEADER");
  emit(9, "$ACADVER");
  emit(1, std::string(file_.versionCode()));
  // The texts are in the code page the file's head names.
  if (const std::string_view codePage = file_.codePageName(); !codePage.empty()) {
    emit(9, "$DWGCODEPAGE");
    emit(3, std::string(codePage));
  }
  emitSpace("$", header.insBase, header.extMin, header.extMax, header.limMin, header.limMax);
  emit(9, "$LTSCALE");
  emit(40, dwgRealText(header.ltScale));
  emit(9, "$TEXTSIZE");
  emit(40, dwgRealText(header.textSize));
  emitNamedVariable("$TEXTSTYLE", 7, header.textStyle);
  emitNamedVariable("$CLAYER", 8, header.currentLayer);
  emitNamedVariable("$CELTYPE", 6, header.currentLinetype);
  emitNamedVariable("$DIMSTYLE", 2, header.dimStyle);
  emit(9, "$HANDSEED");
  emit(5, dwgHandleText(header.handleSeed));
  emitSpace("$P", header.paperInsBase, header.paperExtMin, header.paperExtMax, header.paperLimMin, header.paperLimMax);
  if (file_.release() == DwgRelease::kR2000) {
    emit(9, "$INSUNITS");
    emit(70, std::to_string(header.insUnits));
  }
  endSection();
}

void BinaryDrawingGroups::emitClasses() {
  beginSection("CLASSES");
  for (const DwgClass& dwgClass : file_.classes()) {
    emit(0, "CLASS");
    emit(1, dwgClass.recordName);
    emit(2, dwgClass.cppName);
    emit(3, dwgClass.applicationName);
    emit(90, std::to_string(dwgClass.proxyFlags));
    emit(280, dwgClass.wasZombie ? "1" : "0");
    emit(281, dwgClass.isEntity() ? "1" : "0");
  }
  endSection();
}

// In the order a DXF file gives the tables, block records last.
void BinaryDrawingGroups::emitTables() {
  const DwgHeaderVariables& header = file_.header();
  const std::uint64_t controls[] = {header.vportControl, header.linetypeControl, header.layerControl,
                                    header.styleControl, header.viewControl,     header.ucsControl,
                                    header.appidControl, header.dimstyleControl, header.blockControl};
  beginSection("TABLES");
  for (const std::uint64_t control : controls) {
    if (objects_.count(control) == 0) continue;
    emitObject(control);
    for (const std::uint64_t record : recordsOf(control)) emitObject(record);
    emit(0, "ENDTAB");
  }
  endSection();
}

void BinaryDrawingGroups::emitBlocks() {
  const DwgHeaderVariables& header = file_.header();
  beginSection("BLOCKS");
  for (const std::uint64_t blockRecord : recordsOf(header.blockControl)) {
    const auto found = objects_.find(blockRecord);
    if (found == objects_.end() || !found->second.facts.isBlockRecord) continue;
    const DwgObjectFacts& facts = found->second.facts;
    if (objects_.count(facts.blockBegin) == 0 || objects_.count(facts.blockEnd) == 0) {
      notes_ += "block record " + dwgHandleText(blockRecord) + " passed over: its BLOCK or ENDBLK does not read\n";
      continue;
    }
    emitObject(facts.blockBegin);
    // The layouts' own entities belong in the ENTITIES section.
    if (blockRecord != header.modelSpaceBlock && blockRecord != header.paperSpaceBlock) emitEntitiesOf(blockRecord);
    emitObject(facts.blockEnd);
  }
  endSection();
}

// The entities of a block, each followed by what it owns (vertices,
// attributes), the end of the sequence last.
void BinaryDrawingGroups::emitEntitiesOf(std::uint64_t block) {
  for (const std::uint64_t handle : ownedBy(block)) {
    const DecodedObject& entity = objects_.at(handle);
    if (!entity.isEntity || entity.type == kBlockBeginType || entity.type == kBlockEndType) continue;
    emitObject(handle);
    std::uint64_t sequenceEnd = 0;
    for (const std::uint64_t follower : ownedBy(handle)) {
      if (objects_.at(follower).type == kSequenceEndType) {
        sequenceEnd = follower;
        continue;
      }
      emitObject(follower);
    }
    if (sequenceEnd != 0) emitObject(sequenceEnd);
  }
}

// The root dictionary first, as the DXF reader expects, then the rest in
// handle order.
void BinaryDrawingGroups::emitObjects() {
  beginSection("OBJECTS");
  emitObject(file_.header().namedObjects);
  for (const auto& [handle, object] : objects_) {
    if (object.isEntity || (object.type >= kFirstTableType && object.type <= kLastTableType)) continue;
    emitObject(handle);
  }
  endSection();
}

}  // namespace

Kv::ErrorStatus dwgReadBinaryDrawing(KvDbDatabase& database, std::string_view bytes, std::string& message) {
  DwgFile file;
  if (const Kv::ErrorStatus status = file.open(bytes, message); status != Kv::eOk) return status;
  BinaryDrawingGroups groups(file);
  try {
    groups.build();
  } catch (const std::bad_alloc&) {
    message = "out of memory";
    return Kv::eOutOfMemory;
  }
  const Kv::ErrorStatus status = kvdbReadDxfGroups(database, groups, message);
  if (status != Kv::eOk) return status;
  // The file's notes are joined without a last line end.
  message = (file.notes().empty() ? std::string() : file.notes() + "\n") + groups.notes() + message;
  return status;
}

Kv::ErrorStatus kvdbReadDrawingBytes(KvDbDatabase& database, std::string_view bytes, std::string& message,
                                     DxfPassedBytes* passed) {
  if (!dwgLooksBinary(bytes)) return kvdbReadDxfBytes(database, bytes, message, DxfLimits(), passed);
  return dwgReadBinaryDrawing(database, bytes, message);
}
