/*
 * Picks the decoder for one record from a table of kinds and runs it, giving the caller either all
 * of the record's groups or none. dwgObjectToGroups finds the record's class name for
 * dwgDecodeRecord, which selects a row of kKinds, decodes into a buffer of its own and hands over
 * groups and facts only if both streams stayed within bounds. DwgFileNames answers lookups by
 * reading further records of the same file; it remembers names but decodes a block's definition
 * again on each request.
 */
#include "dwg/dwg_objects.h"

#include "dwg/dwg_fields.h"

namespace {

// The kinds decoded, by the type the format fixes for them, or by the DXF
// name of the class that numbers them from 500 (type 0 here).
struct Kind {
  int type;
  std::string_view name;  // the kind's name (the DXF name, or the class's)
  // Returns no verdict: a short record shows only in the decoder's ok() afterwards.
  DwgKindDecode decode;
};

// The control rows wrap tableControl in a lambda because it needs the table's DXF name as a second
// argument, while decode is called with the decoder alone.
constexpr Kind kKinds[] = {
    {0x01, "TEXT", dwgfields::text},
    {0x02, "ATTRIB", dwgfields::attribute},
    {0x03, "ATTDEF", dwgfields::attributeDefinition},
    {0x04, "BLOCK", dwgfields::block},
    {0x05, "ENDBLK", dwgfields::blockEnd},
    {0x06, "SEQEND", dwgfields::sequenceEnd},
    {0x07, "INSERT", dwgfields::insert},
    {0x0A, "VERTEX_2D", dwgfields::vertex2d},
    {0x0B, "VERTEX_3D", dwgfields::vertex3d},
    {0x0C, "VERTEX_MESH", dwgfields::meshVertex},
    {0x0D, "VERTEX_PFACE", dwgfields::meshVertex},
    {0x0E, "VERTEX_PFACE_FACE", dwgfields::polyfaceFace},
    {0x0F, "POLYLINE_2D", dwgfields::polyline2d},
    {0x10, "POLYLINE_3D", dwgfields::polyline3d},
    {0x11, "ARC", dwgfields::arc},
    {0x12, "CIRCLE", dwgfields::circle},
    {0x13, "LINE", dwgfields::line},
    {0x1B, "POINT", dwgfields::point},
    {0x1C, "3DFACE", dwgfields::face3d},
    {0x1D, "POLYLINE_PFACE", dwgfields::polyfaceMesh},
    {0x1F, "SOLID", dwgfields::solid},
    {0x20, "TRACE", dwgfields::trace},
    {0x23, "ELLIPSE", dwgfields::ellipse},
    {0x24, "SPLINE", dwgfields::spline},
    {0x2A, "DICTIONARY", dwgfields::dictionary},
    {0x2C, "MTEXT", dwgfields::mtext},
    {0x30, "BLOCK_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "BLOCK_RECORD"); }},
    {0x31, "BLOCK_HEADER", dwgfields::blockRecord},
    {0x32, "LAYER_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "LAYER"); }},
    {0x33, "LAYER", dwgfields::layer},
    {0x34, "STYLE_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "STYLE"); }},
    {0x35, "STYLE", dwgfields::textStyle},
    {0x38, "LTYPE_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "LTYPE"); }},
    {0x39, "LTYPE", dwgfields::linetype},
    {0x3C, "VIEW_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "VIEW"); }},
    {0x3E, "UCS_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "UCS"); }},
    {0x40, "VPORT_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "VPORT"); }},
    {0x41, "VPORT", dwgfields::viewport},
    {0x42, "APPID_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "APPID"); }},
    {0x43, "APPID", dwgfields::application},
    {0x44, "DIMSTYLE_CONTROL", [](DwgObjectDecoder& d) { dwgfields::tableControl(d, "DIMSTYLE"); }},
    {0x45, "DIMSTYLE", dwgfields::dimensionStyle},
    {0x49, "MLINESTYLE", dwgfields::multilineStyle},
    {0x4D, "LWPOLYLINE", dwgfields::lightweightPolyline},
    {0x4F, "XRECORD", dwgfields::xrecord},
    {0x50, "ACDBPLACEHOLDER", dwgfields::placeholder},
    {0x52, "LAYOUT", dwgfields::layout},
    {0, "ACDBDICTIONARYWDFLT", dwgfields::dictionaryWithDefault},
    {0, "DICTIONARYVAR", dwgfields::dictionaryVariable},
};

// Types from here on are numbered by the file's classes.
constexpr int kFirstClassType = 500;

// The types of the table records, whose data starts with their name.
constexpr int kTableRecordTypes[] = {0x31, 0x33, 0x35, 0x39, 0x3D, 0x3F, 0x41, 0x43, 0x45, 0x47};
constexpr int kBlockRecordType = 0x31;

// Wider than the kinds decoded: 0x3D, 0x3F and 0x47 have no row in kKinds, yet their names can
// still be looked up.
bool isTableRecord(int type) {
  for (int recordType : kTableRecordTypes) {
    if (recordType == type) return true;
  }
  return false;
}

const Kind* kindOf(int type, std::string_view className) {
  for (const Kind& kind : kKinds) {
    // Below 500 only the number counts; from 500 only the name does, against every row. So type
    // 0x33 finds LAYER whatever the class name, and type 503 with class name LAYOUT finds the 0x52
    // row. An empty class name matches no row.
    if (type < kFirstClassType ? kind.type == type : kind.name == className) return &kind;
  }
  return nullptr;
}

}  // namespace

// The view points at a string literal of kKinds, so it stays valid after the record and file are
// gone.
std::string_view dwgKindName(int type, std::string_view className) {
  const Kind* kind = kindOf(type, className);
  return kind == nullptr ? std::string_view() : kind->name;
}

DwgDecodeResult dwgObjectToGroups(const DwgObjectRecord& record, const DwgFile& file, const DwgNameLookup& names,
                                  std::vector<DxfOwnedGroup>& out, DwgObjectFacts& facts, std::string& note) {
  const DwgClass* recordClass = file.classOf(record.type);
  return dwgDecodeRecord(record, recordClass == nullptr ? std::string_view() : recordClass->recordName, names, out,
                         facts, note);
}

DwgDecodeResult dwgDecodeRecord(const DwgObjectRecord& record, std::string_view className, const DwgNameLookup& names,
                                std::vector<DxfOwnedGroup>& out, DwgObjectFacts& facts, std::string& note) {
  const Kind* kind = kindOf(record.type, className);
  if (kind == nullptr) return DwgDecodeResult::kNotModelled;
  // Decoders append as they read, so a record that breaks off halfway would otherwise leave a
  // partial object in `out`.
  std::vector<DxfOwnedGroup> groups;
  DwgObjectDecoder decoder(record, names, groups);
  kind->decode(decoder);
  if (!decoder.ok()) {
    // For a LAYER with handle 31 the note starts "LAYER 1F:".
    note = std::string(kind->name) + " " + dwgHandleText(record.handle) + ": the record ends before its data";
    return DwgDecodeResult::kDamaged;
  }
  out.insert(out.end(), std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end()));
  // Replaces the caller's facts whole; on the two other results they keep their earlier values.
  facts = decoder.facts();
  return DwgDecodeResult::kDecoded;
}

std::string DwgFileNames::recordName(std::uint64_t handle) const {
  if (handle == 0) return {};
  if (auto found = names_.find(handle); found != names_.end()) return found->second;
  DwgObjectRecord record;
  std::string reason;
  std::string name;
  if (file_.readObject(handle, record, reason) && isTableRecord(record.type)) {
    // Reads the name straight from the data instead of running the kind's decoder, so one lookup
    // never sets off another.
    DwgBitReader data = record.data();
    name = data.readTV();
    if (data.failed()) name.clear();
  }
  // Empty results are kept too, so a handle without a table record is not read from the file
  // again.
  names_.emplace(handle, name);
  return name;
}

DwgBlockDefinition DwgFileNames::blockDefinition(std::uint64_t blockRecordHandle) const {
  DwgObjectRecord record;
  std::string reason;
  if (!file_.readObject(blockRecordHandle, record, reason) || record.type != kBlockRecordType) return {};
  // The decoder needs somewhere to put its groups; here they are discarded and only the facts are
  // used.
  std::vector<DxfOwnedGroup> groups;
  DwgObjectDecoder decoder(record, *this, groups);
  dwgfields::blockRecord(decoder);
  // A record that ends early yields the defaults rather than a half-filled definition.
  return decoder.ok() ? decoder.facts().block : DwgBlockDefinition();
}
