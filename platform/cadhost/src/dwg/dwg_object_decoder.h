// What the decoders of the binary drawing's object kinds share: the record's
// two streams (the kind's data, and its handle references after it), the
// groups they produce, and the groups of the common object and entity part
// the file reader has already read.
// Each kind's decoder turns its record into the groups the same object has
// in a DXF file, so that the DXF drawing reader builds it the one way it
// knows. Values are written as an ASCII DXF file holds them; references by
// name (layer, linetype, style, block) are looked up through DwgNameLookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dwg/dwg_bit_reader.h"
#include "dwg/dwg_file.h"
#include "dwg/dwg_groups.h"

// What a block record says of its block, which a DXF file gives with the
// BLOCK entity that begins it.
struct DwgBlockDefinition {
  std::int64_t flags = 0;  // 70 of the BLOCK entity
  DwgPoint3 base;
  std::string externalPath;
};

// What a record says of its place in the drawing beyond its own groups:
// the links the file walks to put entities in order, and what an object
// owns. Handles are 0 where the record gives none.
struct DwgObjectFacts {
  std::uint64_t owner = 0;
  // Releases before 2004 chain a block's entities; `linksImplied` says the
  // record left them out because they are its neighbours by handle.
  std::uint64_t previous = 0;
  std::uint64_t next = 0;
  bool linksImplied = false;
  // The first and last of what the object owns in a chain: a block record's
  // entities, a polyline's vertices, a block reference's attributes.
  std::uint64_t firstOwned = 0;
  std::uint64_t lastOwned = 0;
  std::uint64_t sequenceEnd = 0;
  // A block record's BLOCK and ENDBLK entities, and its block's data.
  std::uint64_t blockBegin = 0;
  std::uint64_t blockEnd = 0;
  bool isBlockRecord = false;
  DwgBlockDefinition block;
};

// What a decoder needs to know of the rest of the file.
class DwgNameLookup {
 public:
  virtual ~DwgNameLookup() = default;
  // The name of the table record (or block record) with the handle; empty
  // when there is no such record.
  virtual std::string recordName(std::uint64_t handle) const = 0;
  // The block records of model space and of the current paper space, the
  // owners of entities that do not name their owner.
  virtual std::uint64_t modelSpaceHandle() const = 0;
  virtual std::uint64_t paperSpaceHandle() const = 0;
  // What the block record with the handle says of its block; the defaults
  // when there is no such record.
  virtual DwgBlockDefinition blockDefinition(std::uint64_t blockRecordHandle) const = 0;
};

// How a value of a record is stored, for the kinds whose data is a plain
// sequence of values.
enum class DwgValue : std::uint8_t {
  kBit,  // a switch, filed as 0 or 1
  kBitShort,
  kRawChar,
  kBitDouble,
  kAngle,      // a bit double in radians, filed in degrees
  kThickness,
  kExtrusion,  // filed as the normal's three groups
  kPoint3,     // three bit doubles
  kText,
};

// When a value is left out of the groups, as a DXF file leaves out the
// format's defaults.
enum class DwgOmit : std::uint8_t { kNever, kWhenZero, kWhenZAxis };

struct DwgField {
  DwgValue value;
  int code;
  DwgOmit omit = DwgOmit::kNever;
};

class DwgObjectDecoder {
 public:
  // Decodes the kind's own part of `record`, whose common part the file
  // has read; the groups go to `out`. The record must outlive the decoder.
  DwgObjectDecoder(const DwgObjectRecord& record, const DwgNameLookup& names, std::vector<DxfOwnedGroup>& out);

  DwgBitReader& data() { return data_; }
  DwgBitReader& handles() { return handles_; }
  DwgRelease release() const { return record_.release; }
  bool releaseBefore2000() const { return release() != DwgRelease::kR2000; }
  const DwgNameLookup& names() const { return names_; }
  DwgObjectFacts& facts() { return facts_; }

  // The record's start, `0 <name>` (with `2 <table>` for a table) and its
  // handle, then the reactors, extended dictionary and owner of an object
  // that is not an entity.
  void beginObject(std::string_view dxfName, std::string_view tableName = {});
  // The same for an entity, with the common entity data through the
  // AcDbEntity subclass.
  void beginEntity(std::string_view dxfName);
  // A table record: the object's start, the AcDbSymbolTableRecord subclass
  // marker, then its own marker and name. Returns the flags (70) all
  // records share, for the record's own flags to join.
  std::int64_t beginTableRecord(std::string_view dxfName, std::string_view marker);

  void add(int code, std::string value);
  void addInt(int code, std::int64_t value);
  void addReal(int code, double value);
  void addAngle(int code, double radians);
  void addPoint(int code, const DwgPoint3& point);
  void addPoint(int code, const DwgPoint2& point);
  void addHandle(int code, std::uint64_t handle);
  void addMarker(std::string_view subclass);
  // The normal of the entity's plane (210), unless it is the z axis, the
  // format's default.
  void addNormal(const DwgPoint3& normal);
  // Reads the fields in the order given and adds their groups, or puts
  // them in `groups` for a kind that files them in another order.
  void addFields(const DwgField* fields, std::size_t count);
  template <std::size_t N>
  void addFields(const DwgField (&fields)[N]) {
    addFields(fields, N);
  }
  template <std::size_t N>
  void readFields(const DwgField (&fields)[N], std::vector<DxfOwnedGroup>& groups) {
    std::vector<DxfOwnedGroup>* const record = out_;
    out_ = &groups;
    addFields(fields, N);
    out_ = record;
  }

  // The handle a reference in the handle stream names.
  std::uint64_t readHandle();
  // A reference that names a table record, by the record's name.
  std::string readRecordName();

  // True when both streams were read within their bounds.
  bool ok() const { return !data_.failed() && !handles_.failed(); }

 private:
  void addLinks(std::uint64_t owner);
  std::string entityLinetype() const;

  const DwgObjectRecord& record_;
  DwgBitReader data_;
  DwgBitReader handles_;
  const DwgNameLookup& names_;
  DwgObjectFacts facts_;
  std::vector<DxfOwnedGroup>* out_;  // where the groups go; the caller's
};

// A real as an ASCII file writes it: the shortest text that reads back as
// the same double, with a decimal point.
std::string dwgRealText(double value);
// The lineweight (group 370) an index of the file stands for.
int dwgLineWeight(std::uint8_t index);
// A handle as the file writes it: upper-case hexadecimal.
std::string dwgHandleText(std::uint64_t handle);
