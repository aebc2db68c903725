// Tables and their records: the control object that owns a table's records
// (filed as the TABLE that opens the table), and the records the host keeps
// from a drawing: layers, linetypes, text styles and block records.
#include <cstdint>
#include <string>
#include <vector>

#include "dwg/dwg_fields.h"
#include "dwg/dwg_object_decoder.h"

namespace {

// Layer flags of 2000, as stored.
enum LayerFlag : std::uint16_t {
  kFrozen = 0x1,
  kOff = 0x2,
  kFrozenInNewViewports = 0x4,
  kLocked = 0x8,
  kPlotted = 0x10,
};
constexpr int kLayerLineWeightShift = 5;

// The text area of a linetype record: the texts its dashes show, which the
// dashes name by offset.
constexpr std::size_t kLinetypeTextArea = 256;

constexpr DwgField kTextStyle[] = {
    {DwgValue::kBitDouble, 40},
    {DwgValue::kBitDouble, 41},
    {DwgValue::kAngle, 50},
    {DwgValue::kRawChar, 71},
    {DwgValue::kBitDouble, 42},
    {DwgValue::kText, 3},
    {DwgValue::kText, 4},
};

struct Dash {
  double length = 0.0;
  std::int16_t shape = 0;
  DwgPoint2 offset;
  double scale = 1.0;
  double rotation = 0.0;
  std::int16_t flags = 0;
  std::uint64_t style = 0;
};

void addDash(DwgObjectDecoder& decoder, const Dash& dash) {
  decoder.addReal(49, dash.length);
  decoder.addInt(74, dash.flags);
  if (dash.flags == 0) return;
  decoder.addInt(75, dash.shape);
  decoder.addHandle(340, dash.style);
  decoder.addReal(46, dash.scale);
  decoder.addAngle(50, dash.rotation);
  decoder.addReal(44, dash.offset.x);
  decoder.addReal(45, dash.offset.y);
}

// The dimension variables a style keeps, in the order the 2000 release
// stores them (their references follow in the handle stream).
constexpr DwgField kDimensionStyle2000[] = {
    {DwgValue::kText, 3},        {DwgValue::kText, 4},                                    // DIMPOST, DIMAPOST
    {DwgValue::kBitDouble, 40},  {DwgValue::kBitDouble, 41},  {DwgValue::kBitDouble, 42},  // DIMSCALE, DIMASZ, DIMEXO
    {DwgValue::kBitDouble, 43},  {DwgValue::kBitDouble, 44},  {DwgValue::kBitDouble, 45},  // DIMDLI, DIMEXE, DIMRND
    {DwgValue::kBitDouble, 46},  {DwgValue::kBitDouble, 47},  {DwgValue::kBitDouble, 48},  // DIMDLE, DIMTP, DIMTM
    {DwgValue::kBit, 71},        {DwgValue::kBit, 72},        {DwgValue::kBit, 73},        // DIMTOL, DIMLIM, DIMTIH
    {DwgValue::kBit, 74},        {DwgValue::kBit, 75},        {DwgValue::kBit, 76},        // DIMTOH, DIMSE1, DIMSE2
    {DwgValue::kBitShort, 77},   {DwgValue::kBitShort, 78},   {DwgValue::kBitShort, 79},   // DIMTAD, DIMZIN, DIMAZIN
    {DwgValue::kBitDouble, 140}, {DwgValue::kBitDouble, 141}, {DwgValue::kBitDouble, 142}, // DIMTXT, DIMCEN, DIMTSZ
    {DwgValue::kBitDouble, 143}, {DwgValue::kBitDouble, 144}, {DwgValue::kBitDouble, 145}, // DIMALTF, DIMLFAC, DIMTVP
    {DwgValue::kBitDouble, 146}, {DwgValue::kBitDouble, 147}, {DwgValue::kBitDouble, 148}, // DIMTFAC, DIMGAP, DIMALTRND
    {DwgValue::kBit, 170},       {DwgValue::kBitShort, 171},                               // DIMALT, DIMALTD
    {DwgValue::kBit, 172},       {DwgValue::kBit, 173},       {DwgValue::kBit, 174},       // DIMTOFL, DIMSAH, DIMTIX
    {DwgValue::kBit, 175},                                                                  // DIMSOXD
    {DwgValue::kBitShort, 176},  {DwgValue::kBitShort, 177},  {DwgValue::kBitShort, 178},  // DIMCLRD, DIMCLRE, DIMCLRT
    {DwgValue::kBitShort, 179},  {DwgValue::kBitShort, 271},  {DwgValue::kBitShort, 272},  // DIMADEC, DIMDEC, DIMTDEC
    {DwgValue::kBitShort, 273},  {DwgValue::kBitShort, 274},  {DwgValue::kBitShort, 275},  // DIMALTU, DIMALTTD, DIMAUNIT
    {DwgValue::kBitShort, 276},  {DwgValue::kBitShort, 277},  {DwgValue::kBitShort, 278},  // DIMFRAC, DIMLUNIT, DIMDSEP
    {DwgValue::kBitShort, 279},  {DwgValue::kBitShort, 280},                               // DIMTMOVE, DIMJUST
    {DwgValue::kBit, 281},       {DwgValue::kBit, 282},                                    // DIMSD1, DIMSD2
    {DwgValue::kBitShort, 283},  {DwgValue::kBitShort, 284},  {DwgValue::kBitShort, 285},  // DIMTOLJ, DIMTZIN, DIMALTZ
    {DwgValue::kBitShort, 286},  {DwgValue::kBit, 288},       {DwgValue::kBitShort, 289},  // DIMALTTZ, DIMUPT, DIMATFIT
    {DwgValue::kBitShort, 371},  {DwgValue::kBitShort, 372},                               // DIMLWD, DIMLWE
};
// The same variables as R13 and R14 store them, with the arrow blocks by
// name and the fit as one value.
constexpr DwgField kDimensionStyleBefore2000[] = {
    {DwgValue::kBit, 71},        {DwgValue::kBit, 72},        {DwgValue::kBit, 73},        // DIMTOL, DIMLIM, DIMTIH
    {DwgValue::kBit, 74},        {DwgValue::kBit, 75},        {DwgValue::kBit, 76},        // DIMTOH, DIMSE1, DIMSE2
    {DwgValue::kBit, 170},       {DwgValue::kBit, 172},       {DwgValue::kBit, 173},       // DIMALT, DIMTOFL, DIMSAH
    {DwgValue::kBit, 174},       {DwgValue::kBit, 175},                                    // DIMTIX, DIMSOXD
    {DwgValue::kRawChar, 171},   {DwgValue::kRawChar, 78},                                 // DIMALTD, DIMZIN
    {DwgValue::kBit, 281},       {DwgValue::kBit, 282},                                    // DIMSD1, DIMSD2
    {DwgValue::kRawChar, 283},   {DwgValue::kRawChar, 280},   {DwgValue::kRawChar, 287},   // DIMTOLJ, DIMJUST, DIMFIT
    {DwgValue::kBit, 288},                                                                  // DIMUPT
    {DwgValue::kRawChar, 284},   {DwgValue::kRawChar, 285},   {DwgValue::kRawChar, 286},   // DIMTZIN, DIMALTZ, DIMALTTZ
    {DwgValue::kRawChar, 77},                                                               // DIMTAD
    {DwgValue::kBitShort, 270},  {DwgValue::kBitShort, 275},  {DwgValue::kBitShort, 271},  // DIMUNIT, DIMAUNIT, DIMDEC
    {DwgValue::kBitShort, 272},  {DwgValue::kBitShort, 273},  {DwgValue::kBitShort, 274},  // DIMTDEC, DIMALTU, DIMALTTD
    {DwgValue::kBitDouble, 40},  {DwgValue::kBitDouble, 41},  {DwgValue::kBitDouble, 42},  // DIMSCALE, DIMASZ, DIMEXO
    {DwgValue::kBitDouble, 43},  {DwgValue::kBitDouble, 44},  {DwgValue::kBitDouble, 45},  // DIMDLI, DIMEXE, DIMRND
    {DwgValue::kBitDouble, 46},  {DwgValue::kBitDouble, 47},  {DwgValue::kBitDouble, 48},  // DIMDLE, DIMTP, DIMTM
    {DwgValue::kBitDouble, 140}, {DwgValue::kBitDouble, 141}, {DwgValue::kBitDouble, 142}, // DIMTXT, DIMCEN, DIMTSZ
    {DwgValue::kBitDouble, 143}, {DwgValue::kBitDouble, 144}, {DwgValue::kBitDouble, 145}, // DIMALTF, DIMLFAC, DIMTVP
    {DwgValue::kBitDouble, 146}, {DwgValue::kBitDouble, 147},                              // DIMTFAC, DIMGAP
    {DwgValue::kText, 3},        {DwgValue::kText, 4},        {DwgValue::kText, 5},        // DIMPOST, DIMAPOST, DIMBLK
    {DwgValue::kText, 6},        {DwgValue::kText, 7},                                     // DIMBLK1, DIMBLK2
    {DwgValue::kBitShort, 176},  {DwgValue::kBitShort, 177},  {DwgValue::kBitShort, 178},  // DIMCLRD, DIMCLRE, DIMCLRT
};

}  // namespace

namespace dwgfields {

void tableControl(DwgObjectDecoder& decoder, const char* tableName) {
  decoder.beginObject("TABLE", tableName);
  const std::int32_t count = decoder.data().readBL();
  // The records name the table as their owner, so the list is only read
  // through, for a record cut short to show.
  if (count < 0 || static_cast<std::uint64_t>(count) > decoder.handles().remaining()) {
    decoder.handles().seek(UINT64_MAX);  // fails the stream
    return;
  }
  for (std::int32_t i = 0; i < count && decoder.ok(); ++i) decoder.readHandle();
  decoder.addMarker("AcDbSymbolTable");
  decoder.addInt(70, count);
  if (std::string_view(tableName) == "DIMSTYLE") decoder.addMarker("AcDbDimStyleTable");
}

void layer(DwgObjectDecoder& decoder) {
  const std::int64_t common = decoder.beginTableRecord("LAYER", "AcDbLayerTableRecord");
  DwgBitReader& data = decoder.data();
  std::uint16_t flags = kPlotted | (31u << kLayerLineWeightShift);
  if (decoder.releaseBefore2000()) {
    // The same flags one bit each, in the order of the 2000 flags.
    if (data.readB()) flags |= kFrozen;
    if (data.readB()) flags |= kOff;
    if (data.readB()) flags |= kFrozenInNewViewports;
    if (data.readB()) flags |= kLocked;
  } else {
    flags = static_cast<std::uint16_t>(data.readBS());
  }
  std::int16_t colour = data.readCMC();
  std::uint64_t plotStyle = 0;
  if (!decoder.releaseBefore2000()) plotStyle = decoder.readHandle();
  const std::string linetype = decoder.readRecordName();

  std::int64_t dxfFlags = common;
  if ((flags & kFrozen) != 0) dxfFlags |= 1;
  if ((flags & kFrozenInNewViewports) != 0) dxfFlags |= 2;
  if ((flags & kLocked) != 0) dxfFlags |= 4;
  // A layer that is off files its colour negative.
  if ((flags & kOff) != 0 && colour > 0) colour = static_cast<std::int16_t>(-colour);
  decoder.addInt(70, dxfFlags);
  decoder.addInt(62, colour);
  decoder.add(6, linetype.empty() ? std::string("Continuous") : linetype);
  if ((flags & kPlotted) == 0) decoder.addInt(290, 0);
  decoder.addInt(370, dwgLineWeight(static_cast<std::uint8_t>(flags >> kLayerLineWeightShift)));
  if (plotStyle != 0) decoder.addHandle(390, plotStyle);
}

void linetype(DwgObjectDecoder& decoder) {
  const std::int64_t common = decoder.beginTableRecord("LTYPE", "AcDbLinetypeTableRecord");
  DwgBitReader& data = decoder.data();
  const std::string description = data.readTV();
  const double patternLength = data.readBD();
  const std::uint8_t alignment = data.readRC();
  const std::uint8_t dashCount = data.readRC();
  std::vector<Dash> dashes(dashCount);
  for (Dash& dash : dashes) {
    dash.length = data.readBD();
    dash.shape = data.readBS();
    dash.offset = data.read2RD();
    dash.scale = data.readBD();
    dash.rotation = data.readBD();
    dash.flags = data.readBS();
  }
  std::string textArea;
  data.readBytes(kLinetypeTextArea, textArea);  // texts of dashes are not drawn by the host
  for (Dash& dash : dashes) dash.style = decoder.readHandle();

  decoder.addInt(70, common);
  decoder.add(3, description);
  decoder.addInt(72, alignment);
  decoder.addInt(73, dashCount);
  decoder.addReal(40, patternLength);
  for (const Dash& dash : dashes) addDash(decoder, dash);
}

void textStyle(DwgObjectDecoder& decoder) {
  std::int64_t flags = decoder.beginTableRecord("STYLE", "AcDbTextStyleTableRecord");
  DwgBitReader& data = decoder.data();
  if (data.readB()) flags |= 4;  // vertical
  if (data.readB()) flags |= 1;  // a shape file, not a font
  decoder.addInt(70, flags);
  decoder.addFields(kTextStyle);
}

void viewport(DwgObjectDecoder& decoder) {
  const std::int64_t flags = decoder.beginTableRecord("VPORT", "AcDbViewportTableRecord");
  DwgBitReader& data = decoder.data();
  const double height = data.readBD();
  const double width = data.readBD();  // the file keeps the view's width, a DXF file its aspect
  const DwgPoint2 centre = data.read2RD();
  const DwgPoint3 target = data.read3BD();
  const DwgPoint3 direction = data.read3BD();
  const double twist = data.readBD();
  const double lens = data.readBD();
  const double front = data.readBD();
  const double back = data.readBD();
  int viewMode = 0;
  for (int bit : {1, 2, 8, 16}) {
    if (data.readB()) viewMode |= bit;
  }
  int renderMode = 0;
  bool ucsPerViewport = false;
  DwgPoint3 ucsOrigin;
  DwgPoint3 ucsX{1.0, 0.0, 0.0};
  DwgPoint3 ucsY{0.0, 1.0, 0.0};
  double ucsElevation = 0.0;
  int orthographic = 0;
  if (!decoder.releaseBefore2000()) renderMode = data.readRC();
  const DwgPoint2 lowerLeft = data.read2RD();
  const DwgPoint2 upperRight = data.read2RD();
  if (data.readB()) viewMode |= 4;  // the view follows the coordinate system
  const std::int16_t circleZoom = data.readBS();
  const bool fastZoom = data.readB();
  const std::uint8_t ucsIcon = data.readBB();
  const bool grid = data.readB();
  const DwgPoint2 gridSpacing = data.read2RD();
  const bool snap = data.readB();
  const bool snapStyle = data.readB();
  const std::int16_t snapIsoPair = data.readBS();
  const double snapRotation = data.readBD();
  const DwgPoint2 snapBase = data.read2RD();
  const DwgPoint2 snapSpacing = data.read2RD();
  if (!decoder.releaseBefore2000()) {
    data.readB();  // whether the coordinate system is at the origin: the origin says it
    ucsPerViewport = data.readB();
    ucsOrigin = data.read3BD();
    ucsX = data.read3BD();
    ucsY = data.read3BD();
    ucsElevation = data.readBD();
    orthographic = data.readBS();
  }

  decoder.addInt(70, flags);
  decoder.addPoint(10, lowerLeft);
  decoder.addPoint(11, upperRight);
  decoder.addPoint(12, centre);
  decoder.addPoint(13, snapBase);
  decoder.addPoint(14, snapSpacing);
  decoder.addPoint(15, gridSpacing);
  decoder.addPoint(16, direction);
  decoder.addPoint(17, target);
  decoder.addReal(40, height);
  decoder.addReal(41, height != 0.0 ? width / height : 0.0);
  decoder.addReal(42, lens);
  decoder.addReal(43, front);
  decoder.addReal(44, back);
  decoder.addAngle(50, snapRotation);
  decoder.addAngle(51, twist);
  decoder.addInt(71, viewMode);
  decoder.addInt(72, circleZoom);
  decoder.addInt(73, fastZoom ? 1 : 0);
  decoder.addInt(74, ucsIcon);
  decoder.addInt(75, snap ? 1 : 0);
  decoder.addInt(76, grid ? 1 : 0);
  decoder.addInt(77, snapStyle ? 1 : 0);
  decoder.addInt(78, snapIsoPair);
  if (decoder.releaseBefore2000()) return;
  decoder.addInt(281, renderMode);
  decoder.addInt(65, ucsPerViewport ? 1 : 0);
  // A coordinate system of its own is filed only when it is not the
  // world's; axes of zero length, which some writers store, are none.
  const bool worldUcs = ucsOrigin.x == 0.0 && ucsOrigin.y == 0.0 && ucsOrigin.z == 0.0 && ucsX.x == 1.0 &&
                        ucsX.y == 0.0 && ucsX.z == 0.0 && ucsY.x == 0.0 && ucsY.y == 1.0 && ucsY.z == 0.0;
  const bool axesGiven = (ucsX.x != 0.0 || ucsX.y != 0.0 || ucsX.z != 0.0) && (ucsY.x != 0.0 || ucsY.y != 0.0 || ucsY.z != 0.0);
  if (!worldUcs && axesGiven) {
    decoder.addPoint(110, ucsOrigin);
    decoder.addPoint(111, ucsX);
    decoder.addPoint(112, ucsY);
  }
  if (orthographic != 0) decoder.addInt(79, orthographic);
  decoder.addReal(146, ucsElevation);
  for (int code : {345, 346}) {
    const std::uint64_t ucs = decoder.readHandle();
    if (ucs != 0) decoder.addHandle(code, ucs);
  }
}

void application(DwgObjectDecoder& decoder) {
  const std::int64_t flags = decoder.beginTableRecord("APPID", "AcDbRegAppTableRecord");
  decoder.data().readRC();  // a byte of no known use
  decoder.addInt(70, flags);
}

void dimensionStyle(DwgObjectDecoder& decoder) {
  const std::int64_t flags = decoder.beginTableRecord("DIMSTYLE", "AcDbDimStyleTableRecord");
  decoder.addInt(70, flags);
  const bool before2000 = decoder.releaseBefore2000();
  if (before2000) {
    decoder.addFields(kDimensionStyleBefore2000);
  } else {
    decoder.addFields(kDimensionStyle2000);
  }
  // DIMTXSTY, then from 2000 the arrow blocks DIMLDRBLK, DIMBLK, DIMBLK1 and
  // DIMBLK2; a null one is left out, as the DXF file leaves it out.
  for (int code = 340; code <= (before2000 ? 340 : 344); ++code) {
    if (const std::uint64_t handle = decoder.readHandle(); handle != 0) decoder.addHandle(code, handle);
  }
}

void blockRecord(DwgObjectDecoder& decoder) {
  const std::int64_t common = decoder.beginTableRecord("BLOCK_RECORD", "AcDbBlockTableRecord");
  DwgBitReader& data = decoder.data();
  DwgObjectFacts& facts = decoder.facts();
  facts.isBlockRecord = true;
  DwgBlockDefinition& block = facts.block;
  block.flags = data.readB() ? 1 : 0;
  if (data.readB()) block.flags |= 2;
  const bool external = data.readB();
  const bool overlaid = data.readB();
  block.flags |= (external ? 4 : 0) | (overlaid ? 8 : 0) | (common & 16);
  if (!decoder.releaseBefore2000()) data.readB();  // whether the reference was loaded
  block.base = data.read3BD();
  block.externalPath = data.readTV();
  std::uint32_t insertCount = 0;
  if (!decoder.releaseBefore2000()) {
    // One nonzero byte per block reference that names the block, then a zero.
    while (!data.failed() && data.readRC() != 0) ++insertCount;
    data.readTV();  // the description: not kept by the host
    const auto previewSize = static_cast<std::uint32_t>(data.readBL());
    std::string preview;
    data.readBytes(previewSize, preview);
  }
  facts.blockBegin = decoder.readHandle();
  if (!external && !overlaid) {
    facts.firstOwned = decoder.readHandle();
    facts.lastOwned = decoder.readHandle();
  }
  facts.blockEnd = decoder.readHandle();
  std::uint64_t layout = 0;
  if (!decoder.releaseBefore2000()) {
    for (std::uint32_t i = 0; i < insertCount && decoder.ok(); ++i) decoder.readHandle();
    layout = decoder.readHandle();
  }
  decoder.addHandle(340, layout);
}

}  // namespace dwgfields
