// Objects that are not entities or table records: dictionaries, extension
// records (whose groups the record stores nearly as a binary DXF file does)
// and layouts with their plot settings.
#include <cstdint>
#include <string>
#include <vector>

#include "dwg/dwg_fields.h"
#include "dwg/dwg_object_decoder.h"

namespace {

// A dictionary's entries beyond this many mean the count is damaged.
constexpr std::int32_t kMaxEntries = 1 << 20;

// The value type of an extension record's group, by its code.
enum class GroupType { kText, kPoint, kReal, kInt8, kInt16, kInt32, kInt64, kHandle, kBinary, kUnknown };

struct CodeRange {
  int first;
  int last;
  GroupType type;
};

constexpr CodeRange kCodeRanges[] = {
    {0, 9, GroupType::kText},          {10, 39, GroupType::kPoint},      {40, 59, GroupType::kReal},
    {60, 79, GroupType::kInt16},       {90, 99, GroupType::kInt32},      {100, 104, GroupType::kText},
    {105, 105, GroupType::kHandle},    {110, 139, GroupType::kPoint},    {140, 149, GroupType::kReal},
    {160, 169, GroupType::kInt64},     {170, 179, GroupType::kInt16},    {210, 239, GroupType::kReal},
    {270, 279, GroupType::kInt16},     {280, 299, GroupType::kInt8},     {300, 309, GroupType::kText},
    {310, 319, GroupType::kBinary},    {320, 369, GroupType::kHandle},   {370, 389, GroupType::kInt16},
    {390, 399, GroupType::kHandle},    {400, 409, GroupType::kInt16},    {410, 419, GroupType::kText},
    {420, 429, GroupType::kInt32},     {430, 439, GroupType::kText},     {440, 459, GroupType::kInt32},
    {460, 469, GroupType::kReal},      {470, 479, GroupType::kText},     {480, 481, GroupType::kHandle},
    {999, 1009, GroupType::kText},     {1010, 1013, GroupType::kPoint},  {1014, 1059, GroupType::kReal},
    {1060, 1070, GroupType::kInt16},   {1071, 1071, GroupType::kInt32},
};

GroupType groupType(int code) {
  for (const CodeRange& range : kCodeRanges) {
    if (code >= range.first && code <= range.last) return range.type;
  }
  return GroupType::kUnknown;
}

std::string hexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 0xF];
  }
  return text;
}

std::uint64_t littleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// One group of an extension record's data; false when the code has no
// known value type (the rest cannot be told apart) or the data ran out.
bool addRecordGroup(DwgObjectDecoder& decoder, DwgBitReader& data) {
  const auto code = static_cast<std::uint16_t>(data.readRS());
  std::string bytes;
  switch (groupType(code)) {
    case GroupType::kText: {
      const auto length = static_cast<std::uint16_t>(data.readRS());
      data.readRC();  // the text's code page: the drawing's own
      if (!data.readBytes(length, bytes)) return false;
      decoder.add(code, bytes);
      break;
    }
    case GroupType::kPoint: decoder.addPoint(code, data.read3RD()); break;
    case GroupType::kReal: decoder.addReal(code, data.readRD()); break;
    case GroupType::kInt8: decoder.addInt(code, data.readRC()); break;
    case GroupType::kInt16: decoder.addInt(code, data.readRS()); break;
    case GroupType::kInt32: decoder.addInt(code, data.readRL()); break;
    case GroupType::kInt64:
      if (!data.readBytes(8, bytes)) return false;
      decoder.addInt(code, static_cast<std::int64_t>(littleEndian(bytes)));
      break;
    case GroupType::kHandle:
      if (!data.readBytes(8, bytes)) return false;
      decoder.addHandle(code, littleEndian(bytes));
      break;
    case GroupType::kBinary:
      if (!data.readBytes(data.readRC(), bytes)) return false;
      decoder.add(code, hexText(bytes));
      break;
    case GroupType::kUnknown: return false;
  }
  return !data.failed();
}

constexpr DwgField kPlotSettingsStart[] = {
    {DwgValue::kText, 1},       {DwgValue::kText, 2},       {DwgValue::kBitShort, 70},
    {DwgValue::kBitDouble, 40}, {DwgValue::kBitDouble, 41}, {DwgValue::kBitDouble, 42},
    {DwgValue::kBitDouble, 43}, {DwgValue::kBitDouble, 44}, {DwgValue::kBitDouble, 45},
    {DwgValue::kText, 4},       {DwgValue::kBitDouble, 46}, {DwgValue::kBitDouble, 47},
    {DwgValue::kBitShort, 72},  {DwgValue::kBitShort, 73},  {DwgValue::kBitShort, 74},
    {DwgValue::kBitDouble, 48}, {DwgValue::kBitDouble, 49}, {DwgValue::kBitDouble, 140},
    {DwgValue::kBitDouble, 141}, {DwgValue::kText, 6},      {DwgValue::kBitDouble, 142},
    {DwgValue::kBitDouble, 143}, {DwgValue::kText, 7},      {DwgValue::kBitShort, 75},
    {DwgValue::kBitDouble, 147}, {DwgValue::kBitDouble, 148}, {DwgValue::kBitDouble, 149},
};

constexpr DwgField kLayoutStart[] = {
    {DwgValue::kText, 1},
    {DwgValue::kBitShort, 71},
    {DwgValue::kBitShort, 70},
};

constexpr DwgField kLayoutEnd[] = {
    {DwgValue::kPoint3, 12}, {DwgValue::kPoint3, 16},    {DwgValue::kPoint3, 17},
    {DwgValue::kBitDouble, 146}, {DwgValue::kBitShort, 76}, {DwgValue::kPoint3, 14},
    {DwgValue::kPoint3, 15},
};

// The AcDbDictionary subclass; false when its count cannot be true.
bool addDictionary(DwgObjectDecoder& decoder) {
  DwgBitReader& data = decoder.data();
  const std::int32_t count = data.readBL();
  if (decoder.release() == DwgRelease::kR14) data.readRC();  // a byte only R14 has, always zero
  const std::int16_t cloning = decoder.releaseBefore2000() ? 1 : data.readBS();
  const std::uint8_t hardOwner = decoder.releaseBefore2000() ? 0 : data.readRC();
  // Each entry's name takes at least two bits.
  if (count < 0 || count > kMaxEntries || static_cast<std::uint64_t>(count) > data.remaining()) {
    data.seek(UINT64_MAX);  // fails the stream
    return false;
  }
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < count && !data.failed(); ++i) names.push_back(data.readTV());
  decoder.addMarker("AcDbDictionary");
  if (hardOwner != 0) decoder.addInt(280, hardOwner);
  decoder.addInt(281, cloning);
  // Entries are filed under 350 whether the dictionary owns them hard or
  // soft; 280 says which.
  for (const std::string& name : names) {
    decoder.add(3, name);
    decoder.addHandle(350, decoder.readHandle());
  }
  return true;
}

constexpr DwgField kDictionaryVariable[] = {
    {DwgValue::kRawChar, 280},
    {DwgValue::kText, 1},
};

// A multiline style: its fill colour and end angles, then for each line its
// offset and colour (its linetype follows).
constexpr DwgField kMultilineStyleFill[] = {
    {DwgValue::kBitShort, 62},
    {DwgValue::kAngle, 51},
    {DwgValue::kAngle, 52},
};
constexpr DwgField kMultilineStyleLine[] = {
    {DwgValue::kBitDouble, 49},
    {DwgValue::kBitShort, 62},
};
constexpr std::int16_t kByLayerIndex = 32767;
constexpr std::int16_t kByBlockIndex = 32766;

}  // namespace

namespace dwgfields {

void dictionary(DwgObjectDecoder& decoder) {
  decoder.beginObject("DICTIONARY");
  addDictionary(decoder);
}

void dictionaryWithDefault(DwgObjectDecoder& decoder) {
  decoder.beginObject("ACDBDICTIONARYWDFLT");
  if (!addDictionary(decoder)) return;
  decoder.addMarker("AcDbDictionaryWithDefault");
  decoder.addHandle(340, decoder.readHandle());
}

void dictionaryVariable(DwgObjectDecoder& decoder) {
  decoder.beginObject("DICTIONARYVAR");
  decoder.addMarker("DictionaryVariables");
  decoder.addFields(kDictionaryVariable);
}

void placeholder(DwgObjectDecoder& decoder) { decoder.beginObject("ACDBPLACEHOLDER"); }

void xrecord(DwgObjectDecoder& decoder) {
  decoder.beginObject("XRECORD");
  DwgBitReader& data = decoder.data();
  const auto size = static_cast<std::uint32_t>(data.readBL());
  // The groups are read from their own stream, so that none reads past them.
  DwgBitReader groups = data;
  groups.limit(data.position() + std::uint64_t{size} * 8);
  data.seek(data.position() + std::uint64_t{size} * 8);
  const std::int16_t cloning = decoder.releaseBefore2000() ? 1 : data.readBS();
  decoder.addMarker("AcDbXrecord");
  decoder.addInt(280, cloning);
  while (groups.remaining() > 0) {
    if (!addRecordGroup(decoder, groups)) {
      data.seek(UINT64_MAX);  // the groups cannot be told apart: the record is damaged
      return;
    }
  }
}

void multilineStyle(DwgObjectDecoder& decoder) {
  decoder.beginObject("MLINESTYLE");
  DwgBitReader& data = decoder.data();
  decoder.addMarker("AcDbMlineStyle");
  decoder.add(2, data.readTV());
  const std::string description = data.readTV();
  decoder.addInt(70, data.readBS());
  decoder.add(3, description);
  decoder.addFields(kMultilineStyleFill);
  const std::uint8_t lines = data.readRC();
  decoder.addInt(71, lines);
  for (std::uint8_t i = 0; i < lines && decoder.ok(); ++i) {
    decoder.addFields(kMultilineStyleLine);
    // The linetype by its index among the table's records; the two that
    // stand for the entity's own are the ones every style uses. Another
    // index is left out (the line then follows its layer) rather than
    // guessed at.
    const std::int16_t linetype = data.readBS();
    if (linetype == kByLayerIndex) decoder.add(6, "BYLAYER");
    if (linetype == kByBlockIndex) decoder.add(6, "BYBLOCK");
  }
}

void layout(DwgObjectDecoder& decoder) {
  decoder.beginObject("LAYOUT");
  DwgBitReader& data = decoder.data();
  decoder.addMarker("AcDbPlotSettings");
  decoder.addFields(kPlotSettingsStart);
  decoder.addMarker("AcDbLayout");
  decoder.addFields(kLayoutStart);
  const DwgPoint3 origin = data.read3BD();
  decoder.addPoint(10, data.read2RD());
  decoder.addPoint(11, data.read2RD());
  decoder.addFields(kLayoutEnd);
  decoder.addPoint(13, origin);
  decoder.addHandle(330, decoder.readHandle());  // the layout's block record
  // Its last active viewport and its coordinate systems, when it has them.
  for (int code : {331, 346, 345}) {
    const std::uint64_t handle = decoder.readHandle();
    if (handle != 0) decoder.addHandle(code, handle);
  }
}

}  // namespace dwgfields
