/*
 * Builds a larger drawing in memory by copying a template's bytes and adding encoded entities.
 * open() must come first: it reads from the template the handles, link ends and reactor counts
 * that the rest relies on. The append calls then queue entities with their handles and chain links
 * fixed at once, but no bytes are laid out until finish(). That step patches the few template
 * records whose links change, lays out head, header, classes, objects and map in that order, and
 * computes the offsets and checks from the final sizes.
 */
#include "dwg_drawing_writer.h"

#include <algorithm>
#include <map>

#include "cadhost/kv_string.h"
#include "dxf/dxf_text_codec.h"

namespace dwgtest {

namespace {

constexpr std::size_t kLocatorsAt = 0x15;
constexpr std::size_t kImageSeekerAt = 0x0D;
constexpr std::size_t kCodePageAt = 0x13;
// The limit counts a part's two size bytes and its pairs, but not the two check bytes that follow.
constexpr std::size_t kMaxMapPart = 2040;
constexpr std::uint8_t kLineWeightByLayer = 29;

constexpr int kTextType = 0x01;
constexpr int kSequenceEndType = 0x06;
constexpr int kVertex3dType = 0x0B;
constexpr int kPolyline3dType = 0x10;
constexpr int kArcType = 0x11;
constexpr int kLineType = 0x13;

// Reference kinds.
constexpr unsigned kHardOwner = 3;
constexpr unsigned kSoftPointer = 4;
constexpr unsigned kHardPointer = 5;

// A record as the file stores it: its size, its bytes, their check.
std::string storedRecord(const std::string& bytes) {
  // The size counts the bytes alone, while the check runs over size and bytes together, so the
  // size has to be in place before the check is taken.
  DwgBitWriter size;
  size.MS(static_cast<std::uint32_t>(bytes.size()));
  std::string stored = size.bytes() + bytes;
  const std::uint16_t check = dwgCrc16(stored, kDwgSectionCrcSeed);
  stored += static_cast<char>(check & 0xFF);
  stored += static_cast<char>(check >> 8);
  return stored;
}

// Overwrites four bytes in place, lowest first: 0x01020304 becomes 04 03 02 01. The string must
// already reach to at + 4.
void putLong(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string rawLong(std::uint32_t value) {
  std::string bytes(4, '\0');
  putLong(bytes, 0, value);
  return bytes;
}

}  // namespace

bool DwgDrawingWriter::open(std::string_view templateBytes, std::string& message) {
  template_ = templateBytes;
  if (file_.open(templateBytes, message) != Kv::eOk) return false;
  if (file_.release() != DwgRelease::kR2000 || !file_.headerComplete()) {
    message = "the template is not a whole drawing of the 2000 release";
    return false;
  }
  const DwgHeaderVariables& header = file_.header();
  codePage_ = file_.codePage();
  layer_ = header.currentLayer;
  textStyle_ = header.textStyle;
  // The seed alone is not relied on. With a seed of 0x40 and a highest stored handle of 0x50, new
  // handles start at 0x51, so none meets an object of the template.
  const std::uint64_t pastLast = file_.objectMap().empty() ? 1 : file_.objectMap().rbegin()->first + 1;
  nextHandle_ = std::max(header.handleSeed, pastLast);

  DwgObjectRecord modelSpace;
  if (!file_.readObject(header.modelSpaceBlock, modelSpace, message)) return false;
  modelSpaceReactors_ = modelSpace.reactors.size();
  // This reader starts past the owner, reactors and extension dictionary, so the four reads below
  // must keep this order. finish() counts the same places from the start of the whole stream.
  DwgBitReader refs = modelSpace.handles();
  refs.readH();  // the external reference's block
  refs.readH();  // BLOCK
  // A stored reference may be relative to the object that holds it, so it is resolved against
  // model space's own handle before it is kept.
  templateFirst_ = dwgResolveHandle(refs.readH(), modelSpace.handle);
  templateLast_ = dwgResolveHandle(refs.readH(), modelSpace.handle);
  // With an empty model space there is no entity to link from, and the first new entity gets 0 as
  // its previous one.
  if (templateLast_ == 0) return true;
  DwgObjectRecord last;
  if (!file_.readObject(templateLast_, last, message)) return false;
  // Implied links leave no next reference in the record, so finish() would have nothing to replace
  // with the first new handle.
  if (last.noLinks) {
    message = "the template's last entity of model space leaves its links implied";
    return false;
  }
  lastEntityReactors_ = last.reactors.size();
  lastEntityOwned_ = last.entityMode == 0;
  return true;
}

// text() encodes at once with the number set then, while finish() writes the final number to the
// head. Changing it between texts would leave the earlier ones in another code page than the head
// names.
void DwgDrawingWriter::setCodePage(int number) { codePage_ = number; }

// The reference returned points into entities_ and holds only until the next append, which may
// move the vector's contents.
DwgDrawingWriter::NewEntity& DwgDrawingWriter::appendOwned(int type, std::uint64_t owner, std::uint64_t handle) {
  NewEntity& entity = entities_.emplace_back();
  entity.type = type;
  entity.handle = handle;
  entity.owner = owner;
  return entity;
}

DwgDrawingWriter::NewEntity& DwgDrawingWriter::appendTopLevel(int type) {
  // Links the chain both ways. If the template ends at 0x2A and handles start at 0x50, a line and
  // then an arc give 0x50 (previous 0x2A, next 0x51) and 0x51 (previous 0x50, next 0). Vertices
  // and sequence ends never pass through here, so they stay out of this chain.
  const std::uint64_t previous = lastTopLevel_ == SIZE_MAX ? templateLast_ : entities_[lastTopLevel_].handle;
  const std::uint64_t handle = takeHandle();
  if (lastTopLevel_ != SIZE_MAX) entities_[lastTopLevel_].next = handle;
  // The index is taken before the entity is added, when the size is still the place it will get.
  lastTopLevel_ = entities_.size();
  NewEntity& entity = appendOwned(type, 0, handle);
  entity.previous = previous;
  return entity;
}

// The end point against the start, and both z values left out when they
// are zero, as the 2000 release stores lines.
void DwgDrawingWriter::line(const DwgPoint3& start, const DwgPoint3& end) {
  DwgBitWriter& d = appendTopLevel(kLineType).data;
  // One bit covers both heights: a line from z 0 to z 5 writes both, and only two zeros leave them
  // out.
  const bool flat = start.z == 0.0 && end.z == 0.0;
  d.bit(flat);
  d.RD(start.x);
  d.DD(end.x, 3);
  d.RD(start.y);
  d.DD(end.y, 3);
  if (!flat) {
    d.RD(start.z);
    d.DD(end.z, 3);
  }
  d.BT(0.0);
  d.BE(0, 0, 1);
}

void DwgDrawingWriter::arc(const DwgPoint3& centre, double radius, double startAngle, double endAngle) {
  DwgBitWriter& d = appendTopLevel(kArcType).data;
  d.BD3(centre.x, centre.y, centre.z);
  d.BD(radius);
  d.BT(0.0);
  d.BE(0, 0, 1);
  d.BD(startAngle);
  d.BD(endAngle);
}

void DwgDrawingWriter::text(const DwgPoint3& position, double height, std::string_view text) {
  // The height and text are written whatever their values; the flag byte governs only the optional
  // ones. 0xFE has just its lowest bit clear, which is the elevation's, so position.z must follow
  // the flags directly and come before x and y.
  NewEntity& entity = appendTopLevel(kTextType);
  DwgBitWriter& d = entity.data;
  // Every value that has a default takes it, but the elevation.
  d.RC(0xFE);
  d.RD(position.z);
  d.RD(position.x);
  d.RD(position.y);
  d.BE(0, 0, 1);
  d.BT(0.0);
  d.RD(height);
  std::string stored;
  const KvString hostText = kvStringFromUtf8(text);
  const std::string_view codePage = dwgCodePageName(codePage_);
  // A number without a known name falls back to ANSI_1252 for the encoding, though the head still
  // carries the number itself.
  DxfTextCodec::forCodePage(codePage.empty() ? "ANSI_1252" : codePage)
      .encode(std::u16string_view(hostText.text(), hostText.length()), stored);
  d.TV(stored);
  entity.handles.H(kHardPointer, textStyle_);
}

void DwgDrawingWriter::polyline3d(const std::vector<DwgPoint3>& points) {
  // Kept as an index, since adding the vertices may move the polyline's entry and leave a
  // reference to it dangling.
  const std::size_t polylineAt = entities_.size();
  const std::uint64_t polyline = appendTopLevel(kPolyline3dType).handle;
  std::uint64_t previous = 0;
  std::vector<std::uint64_t> vertices;
  for (const DwgPoint3& point : points) {
    // Handles run on from the polyline: with 0x60 for it and three points, the vertices are 0x61
    // to 0x63 and the sequence end 0x64. The vertices form a chain of their own, with 0 at both
    // ends.
    NewEntity& vertex = appendOwned(kVertex3dType, polyline, takeHandle());
    vertex.previous = previous;
    vertex.data.RC(32);  // a vertex of a 3D polyline
    vertex.data.BD3(point.x, point.y, point.z);
    // The vertices are added back to back, so the entry before this one is the previous vertex.
    if (!vertices.empty()) entities_[entities_.size() - 2].next = vertex.handle;
    previous = vertex.handle;
    vertices.push_back(vertex.handle);
  }
  const std::uint64_t sequenceEnd = appendOwned(kSequenceEndType, polyline, takeHandle()).handle;
  NewEntity& owner = entities_[polylineAt];
  owner.data.RC(0);  // not smoothed
  owner.data.RC(0);  // open
  // With no points both vertex references are 0, but the sequence end is still written and owned.
  owner.handles.H(kSoftPointer, vertices.empty() ? 0 : vertices.front());
  owner.handles.H(kSoftPointer, vertices.empty() ? 0 : vertices.back());
  owner.handles.H(kHardOwner, sequenceEnd);
}

// Type, size of the data in bits, handle, no extended data, no picture;
// then the common entity values, the kind's values, and the references.
std::string DwgDrawingWriter::encoded(const NewEntity& entity) const {
  // Runs twice: the first pass measures the data, the second writes that length. The length field
  // is of fixed width, so filling it in does not change the measure.
  const auto build = [&](std::uint32_t dataBits) {
    DwgBitWriter record;
    record.BS(static_cast<std::int16_t>(entity.type));
    record.RL(dataBits);
    record.H(0, entity.handle);
    record.BS(0);
    record.bit(false);
    // Mode 2 places the entity in model space with no owner reference; mode 0 promises one, and
    // the first reference written after the data must agree.
    record.BB(entity.owner == 0 ? 2 : 0);
    record.BL(0);       // reactors
    record.bit(false);  // links given
    record.CMC(256);
    record.BD(1.0);
    record.BB(0);  // linetype by layer
    record.BB(0);  // plot style by layer
    record.BS(0);
    record.RC(kLineWeightByLayer);
    record.copyBits(entity.data.bytes(), 0, entity.data.bitLength());
    return record;
  };
  DwgBitWriter record = build(static_cast<std::uint32_t>(build(0).bitLength()));
  // The order of the references is fixed by the format: owner if any, extension dictionary,
  // previous, next, layer, then the kind's own. No reactors come between, as their count above is
  // 0.
  if (entity.owner != 0) record.H(kSoftPointer, entity.owner);
  record.H(kHardOwner, 0);  // no extension dictionary
  record.H(kSoftPointer, entity.previous);
  record.H(kSoftPointer, entity.next);
  record.H(kHardPointer, layer_);
  record.copyBits(entity.handles.bytes(), 0, entity.handles.bitLength());
  return storedRecord(record.bytes());
}

std::string DwgDrawingWriter::withReferences(std::uint64_t handle,
                                             const std::vector<std::pair<std::size_t, std::uint64_t>>& changes,
                                             std::string& message) const {
  DwgObjectRecord record;
  // An empty result can only mean failure, since a stored record holds at least its size and
  // check. finish() relies on this.
  if (!file_.readObject(handle, record, message)) return {};
  DwgBitWriter rewritten;
  // The data bits are copied unchanged, so the bit length stored in them still marks where the
  // references begin, even if those grow.
  rewritten.copyBits(record.bytes, 0, record.handleStart);
  DwgBitReader refs(record.bytes, record.release, record.bitLength);
  refs.seek(record.handleStart);
  // The stream ends in fewer bits than a reference takes.
  for (std::size_t index = 0; refs.remaining() >= 8; ++index) {
    const DwgHandleRef ref = refs.readH();
    if (refs.failed()) break;
    const auto change = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == index; });
    if (change == changes.end()) {
      // Untouched references keep their code and raw value, unresolved, which stays right because
      // the object keeps its handle. Code 4 with value 0x1A2 in two bytes is written as 4, 2, 01,
      // A2.
      rewritten.bits(ref.code, 4);
      rewritten.bits(ref.counter, 4);
      for (unsigned i = ref.counter; i-- > 0;) rewritten.RC(static_cast<std::uint8_t>(ref.value >> (8 * i)));
    } else {
      rewritten.H(kSoftPointer, change->second);
    }
  }
  return storedRecord(rewritten.bytes());
}

// The result is a view into the template, and is empty when no locator has this number or its size
// is 0.
std::string_view DwgDrawingWriter::templateSection(std::uint8_t number) const {
  for (const DwgSectionLocator& locator : file_.locators()) {
    if (locator.number == number && locator.size != 0) return template_.substr(locator.offset, locator.size);
  }
  return {};
}

// The template's section with the seed raised past every new handle. The
// template opened, so the section is whole: sentinel, size, data, check, sentinel.
std::string DwgDrawingWriter::headerSection() const {
  const std::string_view section = templateSection(kDwgHeaderSection);
  const auto size = static_cast<std::uint32_t>(DwgBitReader(section.substr(16, 4)).readRL());
  const std::string_view data = section.substr(20, size);
  const std::uint64_t seedAt = file_.header().handleSeedAt;
  DwgBitReader seed(data);
  seed.seek(seedAt);
  const DwgHandleRef old = seed.readH();
  // The new seed may take more bytes than the old. If it goes from two bytes to three, it fills 32
  // bits instead of 24 and all that follows moves by 8 bits, so size and check are made anew
  // below.
  DwgBitWriter patched;
  patched.copyBits(data, 0, seedAt);
  patched.H(0, nextHandle_);
  patched.copyBits(data, seedAt + 8 + 8 * std::uint64_t{old.counter}, std::uint64_t{size} * 8);
  std::string framed = rawLong(static_cast<std::uint32_t>(patched.bytes().size())) + patched.bytes();
  const std::uint16_t check = dwgCrc16(framed, kDwgSectionCrcSeed);
  framed += static_cast<char>(check & 0xFF);
  framed += static_cast<char>(check >> 8);
  return std::string(section.substr(0, 16)) + framed + std::string(section.substr(section.size() - 16));
}

std::string DwgDrawingWriter::finish(std::string& message) const {
  // The records that change: model space's first and last entity, and the
  // template's last entity's next link. Counted past the owner, reactors
  // and extension dictionary (and the entity's owner, when it names one).
  const std::uint64_t firstAdded = entities_.empty() ? 0 : entities_.front().handle;
  // The last entry in entities_ may be a polyline's sequence end, which is not in model space's
  // chain. The first entry is always top-level, as each public append starts with one.
  const std::uint64_t lastAdded = lastTopLevel_ == SIZE_MAX ? 0 : entities_[lastTopLevel_].handle;
  std::map<std::uint64_t, std::string> replaced;
  if (firstAdded != 0) {
    // Owner, reactors, dictionary, then the two blocks that open() skips: with two reactors this
    // is place 6, and the last entity's reference is place 7.
    const std::size_t firstAt = 1 + modelSpaceReactors_ + 1 + 2;
    replaced[file_.header().modelSpaceBlock] = withReferences(
        file_.header().modelSpaceBlock,
        {{firstAt, templateFirst_ != 0 ? templateFirst_ : firstAdded}, {firstAt + 1, lastAdded}}, message);
    if (templateLast_ != 0) {
      // Counts the dictionary and the previous link as the last two. An owned entity with one
      // reactor has its next link at place 4; one without owner or reactors has it at place 2.
      const std::size_t nextAt = (lastEntityOwned_ ? 1 : 0) + lastEntityReactors_ + 1 + 1;
      replaced[templateLast_] = withReferences(templateLast_, {{nextAt, firstAdded}}, message);
    }
    for (const auto& [handle, record] : replaced) {
      if (record.empty()) return {};
    }
  }

  // 21 bytes up to the locators, 4 for their count, 27 for three records, 2 for the check and 16
  // for the sentinel: 70 in all.
  const std::size_t headSize = kLocatorsAt + 4 + 3 * 9 + 2 + 16;
  std::string out(template_.substr(0, kLocatorsAt));
  putLong(out, kImageSeekerAt, 0);  // no preview
  out[kCodePageAt] = static_cast<char>(codePage_ & 0xFF);
  out[kCodePageAt + 1] = static_cast<char>(codePage_ >> 8);
  out.resize(headSize);
  const std::string header = headerSection();
  const std::string_view classes = templateSection(kDwgClassesSection);
  std::map<std::uint64_t, std::size_t> offsets;
  std::string objects;
  // Offsets count from the start of the drawing, so the sizes of all that precedes the objects
  // must be final here. The header may differ in length from the template's.
  const std::size_t objectsAt = headSize + header.size() + classes.size();
  for (const auto& [handle, offset] : file_.objectMap()) {
    offsets[handle] = objectsAt + objects.size();
    if (const auto found = replaced.find(handle); found != replaced.end()) {
      objects += found->second;
      continue;
    }
    DwgObjectRecord record;
    if (!file_.readObject(handle, record, message)) return {};
    // The record's bytes are a view into the template, so their distance from the offset is the
    // length of the size field. At offset 1000, with bytes starting at 1002 and 60 long, 64 bytes
    // are copied, check included.
    const auto sizeBytes = static_cast<std::size_t>(record.bytes.data() - template_.data()) - offset;
    objects += template_.substr(offset, sizeBytes + record.bytes.size() + 2);
  }
  for (const NewEntity& entity : entities_) {
    offsets[entity.handle] = objectsAt + objects.size();
    objects += encoded(entity);
  }

  // The map in parts of at most kMaxMapPart bytes, each counting from zero.
  std::string map;
  const auto closePart = [&map](const std::string& pairs) {
    std::string part;
    // Size and check go high byte first here, unlike in the records. The size counts itself: 300
    // bytes of pairs give 302, stored as 01 2E.
    part += static_cast<char>((pairs.size() + 2) >> 8);
    part += static_cast<char>((pairs.size() + 2) & 0xFF);
    part += pairs;
    const std::uint16_t check = dwgCrc16(part, kDwgSectionCrcSeed);
    part += static_cast<char>(check >> 8);
    part += static_cast<char>(check & 0xFF);
    map += part;
  };
  DwgBitWriter pairs;
  std::uint64_t lastHandle = 0;
  std::int64_t lastOffset = 0;
  for (const auto& [handle, offset] : offsets) {
    // Keeps 20 bytes free, as a pair is two numbers of at most ten bytes each. A new part starts
    // again from zero, so the differences must be reset with it.
    if (pairs.bytes().size() + 20 > kMaxMapPart - 2) {
      closePart(pairs.bytes());
      pairs = DwgBitWriter();
      lastHandle = 0;
      lastOffset = 0;
    }
    // Handles 0x50 at 1000 and 0x53 at 1064 are stored as 0x50, 1000 and then 3, 64. The sorted
    // map keeps the handle differences positive, which the unsigned form needs.
    pairs.UMC(handle - lastHandle);
    pairs.MC(static_cast<std::int64_t>(offset) - lastOffset);
    lastHandle = handle;
    lastOffset = static_cast<std::int64_t>(offset);
  }
  if (!pairs.bytes().empty()) closePart(pairs.bytes());
  // A part without pairs, of size 2, ends the map.
  closePart({});

  const std::size_t mapAt = objectsAt + objects.size();
  putLong(out, kLocatorsAt, 3);
  const std::pair<std::size_t, std::size_t> places[] = {
      {headSize, header.size()}, {headSize + header.size(), classes.size()}, {mapAt, map.size()}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = kLocatorsAt + 4 + i * 9;
    out[at] = static_cast<char>(i);
    putLong(out, at + 1, static_cast<std::uint32_t>(places[i].first));
    putLong(out, at + 5, static_cast<std::uint32_t>(places[i].second));
  }
  const std::size_t recordsEnd = kLocatorsAt + 4 + 3 * 9;
  // Covers everything in the head before it, so it comes after the code page, the preview's place
  // and the locators are filled in.
  const std::uint16_t check = dwgHeadCheck(std::string_view(out).substr(0, recordsEnd), 3);
  out[recordsEnd] = static_cast<char>(check & 0xFF);
  out[recordsEnd + 1] = static_cast<char>(check >> 8);
  // The head's closing sentinel, as the template has it after its own locators.
  const std::size_t templateRecordsEnd = kLocatorsAt + 4 + file_.locators().size() * 9;
  out.replace(recordsEnd + 2, 16, template_.substr(templateRecordsEnd + 2, 16));
  // This order must match the one the offsets and locators were computed from.
  return out + header + std::string(classes) + objects + map;
}

}  // namespace dwgtest
