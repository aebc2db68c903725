#include "dwg/dwg_object_decoder.h"

#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <numbers>

#include "dxf/dxf_group_codes.h"

namespace {

// The lineweights an index of the file stands for, in hundredths of a
// millimetre; the last three are by layer, by block and the default.
constexpr std::array<int, 32> kLineWeights = {
    0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,  53, 60, 70, 80,
    90, 100, 106, 120, 140, 158, 200, 211, -3, -3, -3, -3, -3, -1, -2, -3};

}  // namespace

std::string dwgRealText(double value) {
  if (!std::isfinite(value)) return "0.0";
  std::array<char, 32> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return "0.0";
  std::string text(buffer.data(), end);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

std::string dwgHandleText(std::uint64_t handle) {
  std::array<char, 17> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), handle, 16);
  std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

namespace {

// Paper space layouts are the blocks named *Paper_Space, with a number
// after the first.
bool isPaperSpaceBlock(std::string_view name) {
  constexpr std::string_view kPrefix = "*paper_space";
  if (name.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

int dwgLineWeight(std::uint8_t index) { return kLineWeights[index & 0x1F]; }

DwgObjectDecoder::DwgObjectDecoder(const DwgObjectRecord& record, const DwgNameLookup& names,
                                   std::vector<DxfOwnedGroup>& out)
    : record_(record), data_(record.data()), handles_(record.handles()), names_(names), out_(&out) {}

void DwgObjectDecoder::add(int code, std::string value) { out_->push_back(DxfOwnedGroup{code, std::move(value)}); }
void DwgObjectDecoder::addInt(int code, std::int64_t value) { add(code, std::to_string(value)); }
void DwgObjectDecoder::addReal(int code, double value) { add(code, dwgRealText(value)); }
void DwgObjectDecoder::addAngle(int code, double radians) { addReal(code, radians * 180.0 / std::numbers::pi); }
void DwgObjectDecoder::addHandle(int code, std::uint64_t handle) { add(code, dwgHandleText(handle)); }
void DwgObjectDecoder::addMarker(std::string_view subclass) { add(dxfcode::kSubclassMarker, std::string(subclass)); }

void DwgObjectDecoder::addPoint(int code, const DwgPoint3& point) {
  addReal(code, point.x);
  addReal(code + 10, point.y);
  addReal(code + 20, point.z);
}

void DwgObjectDecoder::addPoint(int code, const DwgPoint2& point) {
  addReal(code, point.x);
  addReal(code + 10, point.y);
}

namespace {
bool isZAxis(const DwgPoint3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 1.0; }
}  // namespace

void DwgObjectDecoder::addNormal(const DwgPoint3& normal) {
  if (!isZAxis(normal)) addPoint(dxfcode::kExtrusion, normal);
}

std::uint64_t DwgObjectDecoder::readHandle() { return dwgResolveHandle(handles_.readH(), record_.handle); }

std::string DwgObjectDecoder::readRecordName() { return names_.recordName(readHandle()); }

void DwgObjectDecoder::addLinks(std::uint64_t owner) {
  if (!record_.reactors.empty()) {
    add(dxfcode::kApplicationGroup, "{ACAD_REACTORS");
    for (std::uint64_t reactor : record_.reactors) addHandle(dxfcode::kSoftOwner, reactor);
    add(dxfcode::kApplicationGroup, "}");
  }
  if (record_.xdictionary != 0) {
    add(dxfcode::kApplicationGroup, "{ACAD_XDICTIONARY");
    addHandle(dxfcode::kHardOwner, record_.xdictionary);
    add(dxfcode::kApplicationGroup, "}");
  }
  addHandle(dxfcode::kSoftOwner, owner);
  facts_.owner = owner;
}

void DwgObjectDecoder::beginObject(std::string_view dxfName, std::string_view tableName) {
  add(dxfcode::kRecordType, std::string(dxfName));
  if (!tableName.empty()) add(dxfcode::kName, std::string(tableName));
  // A dimension style files its handle apart: its group 5 was once its arrow block.
  addHandle(dxfName == "DIMSTYLE" ? dxfcode::kDimStyleHandle : dxfcode::kHandle, record_.handle);
  addLinks(record_.owner);
}

std::int64_t DwgObjectDecoder::beginTableRecord(std::string_view dxfName, std::string_view marker) {
  beginObject(dxfName);
  addMarker("AcDbSymbolTableRecord");
  addMarker(marker);
  const std::string name = data_.readTV();
  // Whether the record was referenced when the drawing was last edited: what
  // that program saw, which the host does not keep (a DXF file gives 0).
  data_.readB();
  data_.readBS();                        // the index of the external reference, plus one
  const bool dependent = data_.readB();  // 16: the record comes from an external reference
  add(dxfcode::kName, name);
  readHandle();  // the external reference's block: the host does not bind external references
  return dependent ? 16 : 0;
}

// The linetype an entity names: by layer unless the record says otherwise.
std::string DwgObjectDecoder::entityLinetype() const {
  switch (record_.linetypeFlags) {
    case 1: return "BYBLOCK";
    case 2: return "Continuous";
    default: return record_.linetype == 0 ? std::string() : names_.recordName(record_.linetype);
  }
}

void DwgObjectDecoder::beginEntity(std::string_view dxfName) {
  add(dxfcode::kRecordType, std::string(dxfName));
  addHandle(dxfcode::kHandle, record_.handle);
  const std::uint8_t mode = record_.entityMode;  // 0: owner named; 1: paper space; 2: model space
  std::uint64_t owner = mode == 1 ? names_.paperSpaceHandle() : names_.modelSpaceHandle();
  if (mode == 0) owner = record_.owner;
  addLinks(owner);
  facts_.linksImplied = record_.noLinks;
  facts_.previous = record_.previousEntity;
  facts_.next = record_.nextEntity;

  addMarker("AcDbEntity");
  // The entities that open and close a block belong to its record, not to
  // a layout, even the paper space block's.
  const bool blockEnds = dxfName == "BLOCK" || dxfName == "ENDBLK";
  if (!blockEnds && (mode == 1 || isPaperSpaceBlock(names_.recordName(owner)))) addInt(dxfcode::kPaperSpace, 1);
  const std::string layer = names_.recordName(record_.layer);
  add(dxfcode::kLayerName, layer.empty() ? std::string("0") : layer);
  const std::string linetype = entityLinetype();
  if (!linetype.empty() && linetype != "ByLayer" && linetype != "BYLAYER") add(dxfcode::kLinetypeName, linetype);
  if (record_.color != 256) addInt(dxfcode::kColourNumber, record_.color);
  // Releases before 2000 have no lineweights: every entity's is by layer.
  const int weight = releaseBefore2000() ? -1 : dwgLineWeight(record_.lineWeight);
  if (weight != -1) addInt(dxfcode::kLineWeight, weight);
  if (record_.linetypeScale != 1.0) addReal(dxfcode::kLinetypeScale, record_.linetypeScale);
  if ((record_.invisible & 1) != 0) addInt(dxfcode::kVisibility, 1);
}

void DwgObjectDecoder::addFields(const DwgField* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const DwgField& field = fields[i];
    const bool zeroOmitted = field.omit == DwgOmit::kWhenZero;
    switch (field.value) {
      case DwgValue::kBit:
      case DwgValue::kBitShort:
      case DwgValue::kRawChar: {
        const std::int64_t value = field.value == DwgValue::kBit        ? data_.readB()
                                   : field.value == DwgValue::kBitShort ? data_.readBS()
                                                                        : data_.readRC();
        if (!(zeroOmitted && value == 0)) addInt(field.code, value);
        break;
      }
      case DwgValue::kBitDouble:
      case DwgValue::kAngle:
      case DwgValue::kThickness: {
        const double value = field.value == DwgValue::kThickness ? data_.readBT() : data_.readBD();
        if (zeroOmitted && value == 0.0) break;
        if (field.value == DwgValue::kAngle) {
          addAngle(field.code, value);
        } else {
          addReal(field.code, value);
        }
        break;
      }
      case DwgValue::kExtrusion:
      case DwgValue::kPoint3: {
        const DwgPoint3 point = field.value == DwgValue::kExtrusion ? data_.readBE() : data_.read3BD();
        if (!(field.omit == DwgOmit::kWhenZAxis && isZAxis(point))) addPoint(field.code, point);
        break;
      }
      case DwgValue::kText: add(field.code, data_.readTV()); break;
    }
  }
}
