#include "dwg/dwg_object_decoder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "dxf/dxf_group_codes.h"

namespace {

// Reactors beyond this many in one record mean the count is damaged; the
// stream would run out long before, but the groups are not built first.
constexpr std::uint32_t kMaxReactors = 1u << 16;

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

int dwgLineWeight(std::uint8_t index) { return kLineWeights[index & 0x1F]; }

DwgObjectDecoder::DwgObjectDecoder(const DwgBitReader& record, std::uint64_t afterExtendedData,
                                   std::uint64_t dataBits, std::uint64_t handle, const DwgNameLookup& names,
                                   std::vector<DxfOwnedGroup>& out)
    : data_(record), handles_(record), handle_(handle), names_(names), out_(&out) {
  data_.seek(afterExtendedData);
  if (releaseBefore2000()) return;
  data_.limit(dataBits);
  handles_.seek(dataBits);
}

void DwgObjectDecoder::splitStreamsAtStatedSize() {
  if (!releaseBefore2000()) return;
  const auto dataBits = static_cast<std::uint32_t>(data_.readRL());
  if (data_.failed()) return;
  data_.limit(dataBits);
  handles_.seek(dataBits);
}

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

std::uint64_t DwgObjectDecoder::readHandle() { return dwgResolveHandle(handles_.readH(), handle_); }

std::string DwgObjectDecoder::readRecordName() { return names_.recordName(readHandle()); }

void DwgObjectDecoder::addOwnerAndLinks(std::uint64_t owner, std::uint32_t reactorCount) {
  std::vector<std::uint64_t> reactors;
  if (reactorCount > kMaxReactors) {
    handles_.seek(UINT64_MAX);  // fails the stream: the count cannot be true
    return;
  }
  for (std::uint32_t i = 0; i < reactorCount && !handles_.failed(); ++i) reactors.push_back(readHandle());
  const std::uint64_t dictionary = readHandle();
  if (!reactors.empty()) {
    add(dxfcode::kApplicationGroup, "{ACAD_REACTORS");
    for (std::uint64_t reactor : reactors) addHandle(dxfcode::kSoftOwner, reactor);
    add(dxfcode::kApplicationGroup, "}");
  }
  if (dictionary != 0) {
    add(dxfcode::kApplicationGroup, "{ACAD_XDICTIONARY");
    addHandle(dxfcode::kHardOwner, dictionary);
    add(dxfcode::kApplicationGroup, "}");
  }
  addHandle(dxfcode::kSoftOwner, owner);
  facts_.owner = owner;
}

void DwgObjectDecoder::beginObject(std::string_view dxfName, std::string_view tableName) {
  add(dxfcode::kRecordType, std::string(dxfName));
  if (!tableName.empty()) add(dxfcode::kName, std::string(tableName));
  addHandle(dxfcode::kHandle, handle_);
  splitStreamsAtStatedSize();
  const auto reactorCount = static_cast<std::uint32_t>(data_.readBL());
  const std::uint64_t owner = readHandle();
  addOwnerAndLinks(owner, reactorCount);
}

std::int64_t DwgObjectDecoder::beginTableRecord(std::string_view dxfName, std::string_view marker) {
  beginObject(dxfName);
  addMarker("AcDbSymbolTableRecord");
  addMarker(marker);
  const std::string name = data_.readTV();
  const bool referenced = data_.readB();  // 64: the record was referenced when last edited
  data_.readBS();                         // the index of the external reference, plus one
  const bool dependent = data_.readB();   // 16: the record comes from an external reference
  add(dxfcode::kName, name);
  readHandle();  // the external reference's block: the host does not bind external references
  return (referenced ? 64 : 0) | (dependent ? 16 : 0);
}

void DwgObjectDecoder::beginEntity(std::string_view dxfName) {
  add(dxfcode::kRecordType, std::string(dxfName));
  addHandle(dxfcode::kHandle, handle_);
  if (data_.readB()) {
    // The entity's picture: the host draws entities from their data.
    const auto size = static_cast<std::uint32_t>(data_.readRL());
    data_.seek(data_.position() + size * std::uint64_t{8});
  }
  splitStreamsAtStatedSize();
  const std::uint8_t mode = data_.readBB();  // 0: owner named; 1: paper space; 2: model space
  const auto reactorCount = static_cast<std::uint32_t>(data_.readBL());
  const bool linetypeByLayer = releaseBefore2000() ? data_.readB() : false;
  const bool noLinks = data_.readB();
  const std::int16_t colour = data_.readCMC();
  const double linetypeScale = data_.readBD();
  std::uint8_t linetypeFlags = linetypeByLayer ? 0 : 3;  // 3: the linetype is named by handle
  std::uint8_t plotStyleFlags = 0;
  if (!releaseBefore2000()) {
    linetypeFlags = data_.readBB();
    plotStyleFlags = data_.readBB();
  }
  const std::int16_t invisibility = data_.readBS();
  const std::uint8_t lineWeight = releaseBefore2000() ? 29 : data_.readRC();

  std::uint64_t owner = mode == 1 ? names_.paperSpaceHandle() : names_.modelSpaceHandle();
  if (mode == 0) owner = readHandle();
  addOwnerAndLinks(owner, reactorCount);
  std::string layer;
  std::string linetype;
  if (releaseBefore2000()) {
    layer = readRecordName();
    if (linetypeFlags == 3) linetype = readRecordName();
  }
  facts_.linksImplied = noLinks;
  if (!noLinks) {
    facts_.previous = readHandle();
    facts_.next = readHandle();
  }
  if (!releaseBefore2000()) {
    layer = readRecordName();
    if (linetypeFlags == 3) linetype = readRecordName();
    if (plotStyleFlags == 3) readHandle();  // plot styles by name are not kept
  }
  if (linetypeFlags == 1) linetype = "ByBlock";
  if (linetypeFlags == 2) linetype = "Continuous";

  addMarker("AcDbEntity");
  if (mode == 1) addInt(dxfcode::kPaperSpace, 1);
  add(dxfcode::kLayerName, layer.empty() ? std::string("0") : layer);
  if (!linetype.empty() && linetype != "ByLayer" && linetype != "BYLAYER") add(dxfcode::kLinetypeName, linetype);
  if (colour != 256) addInt(dxfcode::kColourNumber, colour);
  const int weight = dwgLineWeight(lineWeight);
  if (weight != -1) addInt(dxfcode::kLineWeight, weight);
  if (linetypeScale != 1.0) addReal(dxfcode::kLinetypeScale, linetypeScale);
  if ((invisibility & 1) != 0) addInt(dxfcode::kVisibility, 1);
}

void DwgObjectDecoder::addFields(const DwgField* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const DwgField& field = fields[i];
    const bool zeroOmitted = field.omit == DwgOmit::kWhenZero;
    const bool oneOmitted = field.omit == DwgOmit::kWhenOne;
    switch (field.value) {
      case DwgValue::kBit: {
        const bool bit = data_.readB();
        if (!(zeroOmitted && !bit)) addInt(field.code, bit ? 1 : 0);
        break;
      }
      case DwgValue::kBitShort:
      case DwgValue::kBitLong:
      case DwgValue::kRawChar: {
        std::int64_t value = 0;
        if (field.value == DwgValue::kBitShort) value = data_.readBS();
        if (field.value == DwgValue::kBitLong) value = data_.readBL();
        if (field.value == DwgValue::kRawChar) value = data_.readRC();
        if (!(zeroOmitted && value == 0) && !(oneOmitted && value == 1)) addInt(field.code, value);
        break;
      }
      case DwgValue::kBitDouble:
      case DwgValue::kAngle:
      case DwgValue::kThickness: {
        const double value = field.value == DwgValue::kThickness ? data_.readBT() : data_.readBD();
        if ((zeroOmitted && value == 0.0) || (oneOmitted && value == 1.0)) break;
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
        const bool zAxis = point.x == 0.0 && point.y == 0.0 && point.z == 1.0;
        if (!(field.omit == DwgOmit::kWhenZAxis && zAxis)) addPoint(field.code, point);
        break;
      }
      case DwgValue::kPoint2: addPoint(field.code, data_.read2RD()); break;
      case DwgValue::kText: add(field.code, data_.readTV()); break;
    }
  }
}
