// Object records of binary drawings turned into the groups of a DXF file:
// each kind from a record built with the test writer, in the forms of 2000
// and of the releases before it; the links and block data a record gives
// the reader that walks the file; records cut short or with counts no
// record could hold, which are refused with a note and no groups.
#include "dwg/dwg_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "dwg/dwg_record_support.h"

namespace {

using dwgtest::DwgBitWriter;
using dwgtest::EntityCommon;
using dwgtest::KindWrite;

// Values are written as DXF text and compared through sameValue, so a row states a number and not
// its exact spelling.
struct Group {
  int code;
  std::string value;
};
using Groups = std::vector<Group>;

constexpr double kPi = std::numbers::pi;
constexpr DwgRelease k2000 = DwgRelease::kR2000;
constexpr DwgRelease k14 = DwgRelease::kR14;

// The rows name their fields with designated initializers, which must follow the order of
// declaration: a field moved here stops the rows that set it from compiling.
struct KindCase {
  const char* name;
  DwgRelease release = k2000;
  int type;
  // Given for records whose type is a class number, 500 and above in these rows, where the type
  // alone does not tell the kind.
  std::string_view className = {};
  // Decides whether the record is built with an entity's common part, and with it which groups
  // commonStart expects before the kind's own.
  bool entity = true;
  EntityCommon common = {};
  const char* dxfName;
  const char* table = nullptr;  // the table a TABLE record opens
  KindWrite write;
  Groups expected = {};  // after the common part
};

// What every table record begins with: its name, whether it was
// referenced (64), its external reference's index and whether it depends
// on one (16).
void writeRecordStart(DwgBitWriter& data, const char* name, bool referenced = false) {
  data.TV(name);
  // The layer of R14 below passes true and still expects 70 to be 5, its frozen and locked bits
  // alone: the reference mark does not reach the groups as 64.
  data.bit(referenced);
  data.BS(0);
  data.bit(false);
}

// The groups of the common part the record builder writes.
Groups commonStart(const KindCase& row) {
  Groups start = {{0, row.dxfName}};
  // A TABLE names the table it opens before its handle, so this group has to come ahead of the 5.
  if (row.table != nullptr) start.push_back({2, row.table});
  start.push_back({5, "8D"});
  if (!row.entity) {
    // An object that is no entity gets its owner and nothing else: no AcDbEntity marker and no
    // layer.
    start.push_back({330, "20"});
    return start;
  }
  const EntityCommon& common = row.common;
  // Mode 0 takes the owner from the record, mode 1 is paper space and the other modes count as
  // model space. No 67 group is added here, so the paper space test spells out its groups in full.
  const std::uint64_t owner = common.mode == 0 ? common.owner : common.mode == 1 ? dwgtest::kPaperSpace : dwgtest::kModelSpace;
  start.push_back({330, dwgHandleText(owner)});
  start.push_back({100, "AcDbEntity"});
  start.push_back({8, "WALLS"});
  return start;
}

std::string describe(const std::vector<DxfOwnedGroup>& groups) {
  std::string text;
  for (const DxfOwnedGroup& group : groups) text += std::to_string(group.code) + "=" + group.value + " | ";
  return text;
}

void expectGroups(const Groups& expected, const std::vector<DxfOwnedGroup>& actual) {
  // An assertion that ends the function, so the loop below cannot index past the shorter list. It
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(expected.size(), actual.size()) << describe(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].code, actual[i].code) << "group " << i << ": " << describe(actual);
    EXPECT_TRUE(dwgtest::sameValue(expected[i].value, actual[i].value))
        << "group " << i << " (" << expected[i].code << "): expected " << expected[i].value << ", got "
        << actual[i].value;
  }
}

struct Decoded {
  DwgDecodeResult result;
  std::vector<DxfOwnedGroup> groups;
  DwgObjectFacts facts;
  std::string note;
};

// The default keeps the whole record; the damage test passes a smaller number of bytes to cut it
// short.
Decoded decode(const KindCase& row, std::size_t keepBytes = SIZE_MAX) {
  // The built record has to live until the decoder is done with it. What is returned holds its own
  // strings, so the record may go when this function ends.
  const auto built = dwgtest::buildRecord(row.release, row.type, row.entity ? &row.common : nullptr, row.write,
                                          keepBytes);
  const dwgtest::FixedNames names;
  Decoded decoded;
  decoded.result =
      dwgDecodeRecord(built->record, row.className, names, decoded.groups, decoded.facts, decoded.note);
  return decoded;
}

Groups concat(Groups first, const Groups& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<KindCase> entityCases() {
  return {
      {.name = "line of 2000 with its end stored against its start",
       .type = 0x13,
       .dxfName = "LINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // The coordinates go in pairs, start and end x, then y, then z, and not point by point.
         // The second argument of DD tells how the value is stored: 3 in full, 0 not at all, which
         // means the same as the value it is stored against.
         d.bit(false);  // z values present
         d.RD(1.0);
         d.DD(4.0, 3);
         d.RD(2.0);
         d.DD(2.0, 0);  // the end's y is the start's
         d.RD(3.0);
         d.DD(9.0, 3);
         // A thickness of zero and the normal (0, 0, 1) are the defaults, and neither gives a
         // group. The rows that expect 39 or 210 to 230 are the ones that write something else.
         d.BT(0.0);
         d.BE(0, 0, 1);
       },
       .expected = {{100, "AcDbLine"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"}, {11, "4.0"}, {21, "2.0"}, {31, "9.0"}}},
      {.name = "line of 2000 without z values, thick and tilted",
       .type = 0x13,
       .dxfName = "LINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // With this bit set no z is stored for either end, yet the groups still hold 30 and 31 as
         // zero.
         d.bit(true);
         d.RD(5.0);
         d.DD(6.5, 3);
         d.RD(-1.0);
         d.DD(-1.0, 0);
         d.BT(2.5);
         d.BE(0, 0, -1);
       },
       .expected = {{100, "AcDbLine"}, {10, "5.0"}, {20, "-1.0"}, {30, "0.0"}, {11, "6.5"}, {21, "-1.0"}, {31, "0.0"},
                    {39, "2.5"}, {210, "0.0"}, {220, "0.0"}, {230, "-1.0"}}},
      {.name = "line of R14 with full points",
       .release = k14,
       .type = 0x13,
       .dxfName = "LINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // Before 2000 both points are stored whole, one after the other, and the thickness and
         // normal as plain reals instead of the short forms BT and BE.
         d.BD3(1, 2, 3);
         d.BD3(4, 5, 6);
         d.BD(0.0);
         d.BD3(0, 0, 1);
       },
       .expected = {{100, "AcDbLine"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"}, {11, "4.0"}, {21, "5.0"}, {31, "6.0"}}},
      {.name = "circle with colour, linetype, scale, weight and invisibility",
       .type = 0x12,
       .common = {.colour = 5, .linetypeScale = 2.0, .linetypeFlags = 3, .invisibility = 1, .lineWeight = 7},
       .dxfName = "CIRCLE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // The kind's own data is plain; the row is about the common part. Its values come out
         // between the layer and the AcDbCircle marker, with the stored weight 7 turned into 25
         // and the linetype's handle into the name DASHED.
         d.BD3(0, 20, 0);
         d.BD(2.0);
         d.BT(0.0);
         d.BE(0, 0, 1);
       },
       .expected = {{6, "DASHED"}, {62, "5"}, {370, "25"}, {48, "2.0"}, {60, "1"}, {100, "AcDbCircle"},
                    {10, "0.0"}, {20, "20.0"}, {30, "0.0"}, {40, "2.0"}}},
      {.name = "arc with its angles in degrees",
       .type = 0x11,
       .dxfName = "ARC",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BD3(0, 40, 0);
         d.BD(3.0);
         d.BT(0.0);
         d.BE(0, 0, 1);
         d.BD(0.0);
         // Angles are stored in radians and given in degrees: 200 * pi / 180 comes back as 51 =
         // 200. The circle's values come first under their own marker, then the arc's.
         d.BD(200.0 * kPi / 180.0);
       },
       .expected = {{100, "AcDbCircle"}, {10, "0.0"}, {20, "40.0"}, {30, "0.0"}, {40, "3.0"}, {100, "AcDbArc"},
                    {50, "0.0"}, {51, "200.0"}}},
      {.name = "point",
       .type = 0x1B,
       .dxfName = "POINT",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BD3(0, -5, 1);
         d.BT(0.0);
         d.BE(0, 0, 1);
         // The point's last real is zero here and gives no group.
         d.BD(0.0);
       },
       .expected = {{100, "AcDbPoint"}, {10, "0.0"}, {20, "-5.0"}, {30, "1.0"}}},
      {.name = "ellipse arc",
       .type = 0x23,
       .dxfName = "ELLIPSE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BD3(0, 0, 0);
         d.BD3(5, 2, 0);
         d.BD3(0, 0, 1);
         d.BD(0.4);
         d.BD(0.0);
         // An ellipse's parameters stay in radians, unlike an arc's angles: pi is expected as
         // 3.14159 and not as 180.
         d.BD(kPi);
       },
       .expected = {{100, "AcDbEllipse"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {11, "5.0"}, {21, "2.0"}, {31, "0.0"},
                    {40, "0.4"}, {41, "0.0"}, {42, "3.141592653589793"}}},
      {.name = "spline by fit points",
       .type = 0x24,
       .dxfName = "SPLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // The first number chooses the form, 2 for fit points and 1 for control points, and
         // everything after the degree depends on it.
         d.BL(2);
         d.BL(3);
         // The tolerance and the two end tangents are all zero and give no groups, but they have
         // to be read to reach the count of fit points.
         d.BD(0.0);
         d.BD3(0, 0, 0);
         d.BD3(0, 0, 0);
         d.BL(2);
         d.BD3(0, 0, 0);
         d.BD3(3, 5, 0);
       },
       .expected = {{100, "AcDbSpline"}, {70, "0"}, {71, "3"}, {72, "0"}, {73, "0"}, {74, "2"},
                    {11, "0.0"}, {21, "0.0"}, {31, "0.0"}, {11, "3.0"}, {21, "5.0"}, {31, "0.0"}}},
      {.name = "rational spline by control points and knots",
       .type = 0x24,
       .dxfName = "SPLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BL(1);
         d.BL(1);
         // The rational bit alone gives 70 = 4; closed and periodic are clear and add nothing.
         d.bit(true);   // rational
         d.bit(false);  // closed
         d.bit(false);  // periodic
         d.BD(1e-10);
         d.BD(1e-10);
         // Four knots for two control points of degree 1, as a spline needs: points + degree + 1 =
         // 2 + 1 + 1.
         d.BL(4);
         d.BL(2);
         // With this bit set a weight follows each control point, and comes out as a 41 after that
         // point's 30.
         d.bit(true);  // weighted
         for (double knot : {0.0, 0.0, 1.0, 1.0}) d.BD(knot);
         d.BD3(0, 0, 0);
         d.BD(1.0);
         d.BD3(2, 1, 0);
         d.BD(0.5);
       },
       .expected = {{100, "AcDbSpline"}, {70, "4"}, {71, "1"}, {72, "4"}, {73, "2"}, {74, "0"},
                    {40, "0.0"}, {40, "0.0"}, {40, "1.0"}, {40, "1.0"},
                    {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {41, "1.0"},
                    {10, "2.0"}, {20, "1.0"}, {30, "0.0"}, {41, "0.5"}}},
      {.name = "3D face of 2000, each corner stored against the one before",
       .type = 0x1C,
       .dxfName = "3DFACE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // When this bit is set no edge flags are stored, and the face gives no 70.
         d.bit(true);   // no invisible edges
         d.bit(false);  // z present
         d.RD(0.0);
         d.RD(0.0);
         d.RD(0.0);
         // The second corner is (5, 0, 0): only x is stored, y and z repeat the first corner.
         d.DD(5.0, 3);
         d.DD(0.0, 0);
         d.DD(0.0, 0);
         // The third corner is (5, 5, 2), with its x taken from the second corner. A decoder that
         // compared with the first corner would give 0 here.
         d.DD(5.0, 0);
         d.DD(5.0, 3);
         d.DD(2.0, 3);
         // The fourth corner is (0, 5, 2), with y and z taken from the third.
         d.DD(0.0, 3);
         d.DD(5.0, 0);
         d.DD(2.0, 0);
       },
       .expected = {{100, "AcDbFace"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {11, "5.0"}, {21, "0.0"}, {31, "0.0"},
                    {12, "5.0"}, {22, "5.0"}, {32, "2.0"}, {13, "0.0"}, {23, "5.0"}, {33, "2.0"}}},
      {.name = "solid with its corners at the elevation",
       .type = 0x1F,
       .dxfName = "SOLID",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BT(0.0);
         // The elevation is stored once and becomes the z of all four corners, which are stored as
         // x and y alone.
         d.BD(1.5);
         for (double v : {10.0, 0.0, 15.0, 0.0, 10.0, 5.0, 15.0, 5.0}) d.RD(v);
         d.BE(0, 0, 1);
       },
       .expected = {{100, "AcDbTrace"}, {10, "10.0"}, {20, "0.0"}, {30, "1.5"}, {11, "15.0"}, {21, "0.0"}, {31, "1.5"},
                    {12, "10.0"}, {22, "5.0"}, {32, "1.5"}, {13, "15.0"}, {23, "5.0"}, {33, "1.5"}}},
      {.name = "thick trace off the plane",
       .type = 0x20,
       .dxfName = "TRACE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BT(0.75);
         d.BD(0.0);
         // Four corners in the order of the groups 10, 11, 12 and 13. They are not put in order
         // round the outline: the third lies above the first.
         for (double v : {0.0, 0.0, 4.0, 0.0, 0.0, 0.5, 4.0, 0.5}) d.RD(v);
         d.BE(1, 0, 0);
       },
       .expected = {{100, "AcDbTrace"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {11, "4.0"}, {21, "0.0"}, {31, "0.0"},
                    {12, "0.0"}, {22, "0.5"}, {32, "0.0"}, {13, "4.0"}, {23, "0.5"}, {33, "0.0"}, {39, "0.75"},
                    {210, "1.0"}, {220, "0.0"}, {230, "0.0"}}},
  };
}

std::vector<KindCase> textCases() {
  return {
      {.name = "text of 2000 with a rotation and a style of its own",
       .type = 0x01,
       .dxfName = "TEXT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         // A set bit means the value is left out and has its default. Only 0x01 and 0x08 are
         // clear, so an elevation comes before the insertion point and a rotation before the
         // height.
         d.RC(0x02 | 0x04 | 0x10 | 0x20 | 0x40 | 0x80);  // elevation and rotation stored
         d.RD(0.5);
         d.RD(5.0);
         d.RD(5.0);
         d.BE(0, 0, 1);
         d.BT(0.0);
         // pi / 6 is given as 50 = 30 degrees.
         d.RD(kPi / 6);
         d.RD(2.5);
         d.TV("Duct 250x150");
         // The style is a handle in the second stream, turned into the name Notes through the
         // names given to the decoder. A null handle, as in the next row, gives no 7.
         h.H(5, dwgtest::kStyleNotes);
       },
       .expected = {{100, "AcDbText"}, {10, "5.0"}, {20, "5.0"}, {30, "0.5"}, {40, "2.5"}, {1, "Duct 250x150"},
                    {50, "30.0"}, {7, "Notes"}, {100, "AcDbText"}}},
      {.name = "text of R14 with every value stored",
       .release = k14,
       .type = 0x01,
       .dxfName = "TEXT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         // R14 has no byte of flags: every value is stored in a fixed place, defaults too, and the
         // decoder leaves the defaults out of the groups.
         d.BD(0.0);
         d.RD(1.0);
         d.RD(2.0);
         // The alignment point, stored as x and y like the insertion; it takes its z from the
         // elevation. It is given because the text is aligned, with 72 = 2 and 73 = 1 from the
         // last two shorts.
         d.RD(3.0);
         d.RD(2.0);
         d.BD3(0, 0, 1);
         d.BD(0.0);
         d.BD(0.0);
         d.BD(0.0);
         d.BD(1.0);
         d.BD(0.8);
         d.TV("Supply");
         d.BS(0);
         d.BS(2);
         d.BS(1);
         h.H(5, 0);
       },
       .expected = {{100, "AcDbText"}, {10, "1.0"}, {20, "2.0"}, {30, "0.0"}, {40, "1.0"}, {1, "Supply"},
                    {41, "0.8"}, {72, "2"}, {11, "3.0"}, {21, "2.0"}, {31, "0.0"}, {100, "AcDbText"}, {73, "1"}}},
      {.name = "centred attribute with its alignment point stored against its insertion",
       .type = 0x02,
       .dxfName = "ATTRIB",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         // Clear are 0x02, so an alignment point is stored, and 0x40, so a horizontal alignment
         // is.
         d.RC(0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80);  // the horizontal alignment stored
         d.RD(2.0);
         d.RD(-1.0);
         // Stored against the insertion point: x is the same, 2.0, and takes no data, while y is
         // stored in full.
         d.DD(2.0, 0);
         d.DD(-1.5, 3);
         d.BE(0, 0, 1);
         d.BT(0.0);
         d.RD(0.3);
         d.TV("G0");
         d.BS(1);
         d.TV("TAG");
         // This short gives no group; the byte after it holds the flags, given as 70.
         d.BS(0);
         d.RC(0);
         h.H(5, 0);
       },
       .expected = {{100, "AcDbText"}, {10, "2.0"}, {20, "-1.0"}, {30, "0.0"}, {40, "0.3"}, {1, "G0"}, {72, "1"},
                    {11, "2.0"}, {21, "-1.5"}, {31, "0.0"}, {100, "AcDbAttribute"}, {2, "TAG"}, {70, "0"}}},
      {.name = "attribute definition with its prompt",
       .type = 0x03,
       .dxfName = "ATTDEF",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         // With all bits set none of the optional values is stored, so the insertion point follows
         // at once and the style ends up the only handle.
         d.RC(0xFF);
         d.RD(0.0);
         d.RD(-1.0);
         d.BE(0, 0, 1);
         d.BT(0.0);
         d.RD(0.3);
         // An empty default text is still given, as an empty 1.
         d.TV("");
         d.TV("TAG");
         d.BS(0);
         d.RC(8);
         // The prompt is stored last but given before the tag, as 3 and then 2.
         d.TV("Grille?");
         h.H(5, 0);
       },
       .expected = {{100, "AcDbText"}, {10, "0.0"}, {20, "-1.0"}, {30, "0.0"}, {40, "0.3"}, {1, ""},
                    {100, "AcDbAttributeDefinition"}, {3, "Grille?"}, {2, "TAG"}, {70, "8"}}},
      {.name = "multi-line text longer than one group holds",
       .type = 0x2C,
       .dxfName = "MTEXT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BD3(20, 20, 0);
         d.BD3(0, 0, 1);
         // The direction of the x axis is the default and gives no group, like the normal before
         // it.
         d.BD3(1, 0, 0);
         d.BD(30.0);
         d.BD(1.5);
         d.BS(1);
         d.BS(1);
         d.BD(0.0);
         d.BD(0.0);
         // One group holds 250 characters. The text has 254, so the first 250 go into a 3 and the
         // last four into the closing 1.
         d.TV(std::string(250, 'a') + "b\\Pc");
         d.BS(1);
         d.BD(1.0);
         d.bit(false);
         h.H(5, 0);
       },
       .expected = {{100, "AcDbMText"}, {10, "20.0"}, {20, "20.0"}, {30, "0.0"}, {40, "1.5"}, {41, "30.0"},
                    {71, "1"}, {3, std::string(250, 'a')}, {1, "b\\Pc"}}},
  };
}

std::vector<KindCase> followerCases() {
  return {
      {.name = "block reference of 2000 with one scale for all, turned, with attributes",
       .type = 0x07,
       .dxfName = "INSERT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BD3(5, 0, 0);
         // This code says one scale is stored for all three axes; 41, 42 and 43 each get the 1.5.
         d.BB(2);
         d.RD(1.5);
         d.BD(15.0 * kPi / 180.0);
         d.BD3(0, 0, 1);
         // The bit for attributes gives 66 = 1 and decides whether the three handles after the
         // block's are there.
         d.bit(true);
         h.H(5, dwgtest::kBlockGrille);
         // The first and the last attribute are the same, so there is one. The test of the facts
         // looks this row up by the start of its name and expects these handles.
         h.H(4, 0x95);
         h.H(4, 0x95);
         h.H(3, 0x94);
       },
       .expected = {{100, "AcDbBlockReference"}, {66, "1"}, {2, "GRILLE"}, {10, "5.0"}, {20, "0.0"}, {30, "0.0"},
                    {41, "1.5"}, {42, "1.5"}, {43, "1.5"}, {50, "15.0"}}},
      {.name = "block reference of 2000 with x at one and y, z stored against it",
       .type = 0x07,
       .dxfName = "INSERT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BD3(0, 0, 0);
         // This code says x is one and not stored, with y and z stored against x. Here z repeats
         // it and only y differs, so 42 is the one scale given.
         d.BB(1);
         d.DD(2.0, 3);
         d.DD(1.0, 0);
         d.BD(0.0);
         d.BD3(0, 0, 1);
         d.bit(false);
         h.H(5, dwgtest::kBlockGrille);
       },
       .expected = {{100, "AcDbBlockReference"}, {2, "GRILLE"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {42, "2.0"}}},
      {.name = "block reference of R14 with three scales",
       .release = k14,
       .type = 0x07,
       .dxfName = "INSERT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BD3(1, 1, 0);
         // R14 stores all three scales. The z scale of one is left out of the groups as in the
         // newer form.
         d.BD3(2, 3, 1);
         d.BD(0.0);
         d.BD3(0, 0, 1);
         d.bit(false);
         h.H(5, dwgtest::kBlockGrille);
       },
       .expected = {{100, "AcDbBlockReference"}, {2, "GRILLE"}, {10, "1.0"}, {20, "1.0"}, {30, "0.0"},
                    {41, "2.0"}, {42, "3.0"}}},
      {.name = "block begin with the block record's base point and flags",
       .type = 0x04,
       .common = {.mode = 0, .owner = dwgtest::kBlockGrille},
       .dxfName = "BLOCK",
       .write = [](DwgBitWriter& d, DwgBitWriter&) { d.TV("GRILLE"); },
       .expected = {{100, "AcDbBlockBegin"}, {2, "GRILLE"}, {70, "2"}, {10, "1.0"}, {20, "2.0"}, {30, "0.0"},
                    {3, "GRILLE"}, {1, ""}}},
      {.name = "block end", .type = 0x05, .dxfName = "ENDBLK",
       .write = [](DwgBitWriter&, DwgBitWriter&) {}, .expected = {{100, "AcDbBlockEnd"}}},
      {.name = "sequence end", .type = 0x06, .dxfName = "SEQEND",
       .write = [](DwgBitWriter&, DwgBitWriter&) {}, .expected = {}},
      {.name = "2D polyline with its elevation as the point's z",
       .type = 0x0F,
       .dxfName = "POLYLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BS(1);
         d.BS(0);
         // The start width of zero gives no 40, while the end width beside it gives 41 = 0.5.
         d.BD(0.0);
         d.BD(0.5);
         d.BT(0.0);
         // A 2D polyline has no point of its own: 10 and 20 are given as zero and this elevation
         // as 30.
         d.BD(3.0);
         d.BE(0, 0, 1);
         // First vertex, last vertex, then the end of the sequence, which becomes the facts the
         // reader walks by.
         h.H(4, 0x96);
         h.H(4, 0x98);
         h.H(3, 0x95);
       },
       .expected = {{100, "AcDb2dPolyline"}, {66, "1"}, {10, "0.0"}, {20, "0.0"}, {30, "3.0"}, {70, "1"}, {41, "0.5"}}},
      {.name = "closed 3D polyline",
       .type = 0x10,
       .dxfName = "POLYLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.RC(0);
         // The closed mark is 1 and the kind itself adds 8, which makes 70 = 9.
         d.RC(1);
         h.H(4, 0x90);
         h.H(4, 0x93);
         h.H(3, 0x8F);
       },
       .expected = {{100, "AcDb3dPolyline"}, {66, "1"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {70, "9"}}},
      {.name = "polyface mesh",
       .type = 0x1D,
       .dxfName = "POLYLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         // Five vertices and two faces, given as 71 and 72. The 70 = 64 is not stored; it follows
         // from the type of record.
         d.BS(5);
         d.BS(2);
         h.H(4, 0x9B);
         h.H(4, 0xA3);
         h.H(3, 0x9A);
       },
       .expected = {{100, "AcDbPolyFaceMesh"}, {66, "1"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {70, "64"},
                    {71, "5"}, {72, "2"}}},
      {.name = "2D vertex with one width for both ends and a bulge",
       .type = 0x0A,
       .dxfName = "VERTEX",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.RC(0);
         d.BD3(0, 20, 0);
         // A negative start width means one width for both ends. The end width is then left out,
         // so the next real is already the bulge, and 40 and 41 both get 0.25.
         d.BD(-0.25);
         d.BD(0.5);
         d.BD(0.0);
       },
       .expected = {{100, "AcDbVertex"}, {100, "AcDb2dVertex"}, {10, "0.0"}, {20, "20.0"}, {30, "0.0"},
                    {40, "0.25"}, {41, "0.25"}, {42, "0.5"}, {70, "0"}}},
      {.name = "3D vertex",
       .type = 0x0B,
       .dxfName = "VERTEX",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // The flags byte is passed on as it is stored, here as 70 = 32; the class marker follows
         // from the type of record.
         d.RC(32);
         d.BD3(5, 5, 5);
       },
       .expected = {{100, "AcDbVertex"}, {100, "AcDb3dPolylineVertex"}, {10, "5.0"}, {20, "5.0"}, {30, "5.0"}, {70, "32"}}},
      {.name = "polyface mesh vertex",
       .type = 0x0D,
       .dxfName = "VERTEX",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.RC(192);
         d.BD3(0.5, 0.5, 1);
       },
       .expected = {{100, "AcDbVertex"}, {100, "AcDbPolyFaceMeshVertex"}, {10, "0.5"}, {20, "0.5"}, {30, "1.0"},
                    {70, "192"}}},
      // Polyface vertices stored under this type, as the fixture drawings
      // hold them, are compared with the DXF twins.
      {.name = "polygon mesh vertex",
       .type = 0x0C,
       .dxfName = "VERTEX",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.RC(64);
         d.BD3(1, 2, 0);
       },
       .expected = {{100, "AcDbVertex"}, {100, "AcDbPolygonMeshVertex"}, {10, "1.0"}, {20, "2.0"}, {30, "0.0"},
                    {70, "64"}}},
      {.name = "polyface mesh face of three corners",
       .type = 0x0E,
       .dxfName = "VERTEX",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // A face stores four vertex numbers and no point. The fourth is zero, meaning three
         // corners, and gives no 74; the point at zero and the 128 are added by the decoder.
         d.BS(1);
         d.BS(2);
         d.BS(5);
         d.BS(0);
       },
       .expected = {{100, "AcDbFaceRecord"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"}, {70, "128"}, {71, "1"},
                    {72, "2"}, {73, "5"}}},
      {.name = "closed lightweight polyline of 2000 with a bulge",
       .type = 0x4D,
       .dxfName = "LWPOLYLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // 0x200 is closed and becomes 70 = 1; 0x10 says that a count of bulges follows the count
         // of vertices.
         d.BS(0x200 | 0x10);
         d.BL(3);
         d.BL(3);
         d.RD(0.0);
         d.RD(0.0);
         // The first vertex is stored in full and each later one against the vertex before it, so
         // the y and x that repeat take no data.
         d.DD(10.0, 3);
         d.DD(0.0, 0);
         d.DD(10.0, 0);
         d.DD(10.0, 3);
         // The bulges come after all the points but belong to them by position. The second is the
         // only one not zero, so 42 follows the second vertex.
         d.BD(0.0);
         d.BD(0.5);
         d.BD(0.0);
       },
       .expected = {{100, "AcDbPolyline"}, {90, "3"}, {70, "1"}, {10, "0.0"}, {20, "0.0"}, {10, "10.0"}, {20, "0.0"},
                    {42, "0.5"}, {10, "10.0"}, {20, "10.0"}}},
      {.name = "lightweight polyline of a class with widths and an elevation",
       .type = 500,
       .className = "LWPOLYLINE",
       .dxfName = "LWPOLYLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // 0x20 says widths are stored and 0x8 an elevation, which comes before the counts. The
         // record has a class number for its type and is otherwise laid out as the fixed type's.
         d.BS(0x20 | 0x8);
         d.BD(2.0);
         d.BL(2);
         d.BL(2);
         d.RD(0.0);
         d.RD(0.0);
         d.DD(4.0, 3);
         d.DD(0.0, 0);
         // A pair of widths, start and end, for each vertex. The second pair is zero and gives
         // neither 40 nor 41.
         d.BD(1.0);
         d.BD(0.5);
         d.BD(0.0);
         d.BD(0.0);
       },
       .expected = {{100, "AcDbPolyline"}, {90, "2"}, {70, "0"}, {38, "2.0"}, {10, "0.0"}, {20, "0.0"},
                    {40, "1.0"}, {41, "0.5"}, {10, "4.0"}, {20, "0.0"}}},
  };
}

std::vector<KindCase> objectCases() {
  return {
      {.name = "layer table",
       .type = 0x32,
       .entity = false,
       .dxfName = "TABLE",
       .table = "LAYER",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         // The count is given as 70. The handles of the entries give no groups of their own, but
         // the damage test needs them to be there.
         d.BL(2);
         h.H(4, 0x27);
         h.H(4, 0x28);
       },
       .expected = {{100, "AcDbSymbolTable"}, {70, "2"}}},
      {.name = "layer of 2000 that is off, with a lineweight",
       .type = 0x33,
       .entity = false,
       .dxfName = "LAYER",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         writeRecordStart(d, "WALLS");
         // One short packs it all: 0x02 is off, 0x10 is plotted and the lineweight starts at bit
         // 5, where 7 stands for 25. Plotted is the usual state and gives no 290.
         d.BS(static_cast<std::int16_t>(0x02 | 0x10 | (7 << 5)));
         // The colour is stored as a positive 1; the layer being off makes it 62 = -1.
         d.CMC(1);
         h.H(5, 0);      // external reference block
         h.H(5, 0x13);   // plot style
         h.H(5, dwgtest::kLinetypeDashed);
       },
       .expected = {{100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}, {2, "WALLS"}, {70, "0"},
                    {62, "-1"}, {6, "DASHED"}, {370, "25"}, {390, "13"}}},
      {.name = "layer of R14 that is frozen and locked",
       .release = k14,
       .type = 0x33,
       .entity = false,
       .dxfName = "LAYER",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         writeRecordStart(d, "DUCTS", true);
         // R14 stores four separate bits in place of the packed short. Frozen counts 1 and locked
         // 4, which makes 70 = 5.
         d.bit(true);   // frozen
         d.bit(false);  // off
         d.bit(false);  // frozen in new viewports
         d.bit(true);   // locked
         d.CMC(5);
         h.H(5, 0);
         // A null linetype handle gives the name Continuous. R14 stores no lineweight and no plot
         // style: 370 is given as -3 and 390 not at all.
         h.H(5, 0);
       },
       .expected = {{100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}, {2, "DUCTS"}, {70, "5"},
                    {62, "5"}, {6, "Continuous"}, {370, "-3"}}},
      {.name = "linetype with two dashes",
       .type = 0x39,
       .entity = false,
       .dxfName = "LTYPE",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         writeRecordStart(d, "DASHED");
         d.TV("Dashed __ __");
         // The length of the whole pattern: 1.27 of dash and 0.254 of gap. The gap is told by its
         // negative length.
         d.BD(1.524);
         d.RC(65);
         d.RC(2);
         // Each dash stores seven values, of which the length and the last short are given, as 49
         // and 74. The others matter only to dashes with a shape or text, but have to be read to
         // reach the next dash.
         for (double length : {1.27, -0.254}) {
           d.BD(length);
           d.BS(0);
           d.RD(0.0);
           d.RD(0.0);
           d.BD(1.0);
           d.BD(0.0);
           d.BS(0);
         }
         // These releases end a linetype with a text area of 256 bytes, there even when no dash
         // uses it. Without it the record would be too short and refused.
         d.raw(std::string(256, '\0'));
         h.H(5, 0);
         // One handle for each dash follows the external reference, null here as neither dash has
         // a shape.
         h.H(5, 0);
         h.H(5, 0);
       },
       .expected = {{100, "AcDbSymbolTableRecord"}, {100, "AcDbLinetypeTableRecord"}, {2, "DASHED"}, {70, "0"},
                    {3, "Dashed __ __"}, {72, "65"}, {73, "2"}, {40, "1.524"}, {49, "1.27"}, {74, "0"},
                    {49, "-0.254"}, {74, "0"}}},
      {.name = "text style",
       .type = 0x35,
       .entity = false,
       .dxfName = "STYLE",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         writeRecordStart(d, "Standard");
         // Two flag bits, both clear, which leaves 70 at zero.
         d.bit(false);
         d.bit(false);
         d.BD(0.0);
         d.BD(1.0);
         d.BD(0.0);
         d.RC(0);
         d.BD(2.5);
         d.TV("txt");
         // The second font file is empty and is still given, as an empty 4.
         d.TV("");
         h.H(5, 0);
       },
       .expected = {{100, "AcDbSymbolTableRecord"}, {100, "AcDbTextStyleTableRecord"}, {2, "Standard"}, {70, "0"},
                    {40, "0.0"}, {41, "1.0"}, {50, "0.0"}, {71, "0"}, {42, "2.5"}, {3, "txt"}, {4, ""}}},
      {.name = "block record of 2000 with its layout",
       .type = 0x31,
       .entity = false,
       .dxfName = "BLOCK_RECORD",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         writeRecordStart(d, "*Model_Space");
         for (int i = 0; i < 5; ++i) d.bit(false);
         d.BD3(0, 0, 0);
         d.TV("");
         d.RC(0);  // no block references
         d.TV("");
         // The size of the preview picture, zero here, so no bytes follow. The damage test puts a
         // huge count in this place.
         d.BL(0);
         h.H(5, 0);
         // The handles in their order: the block's begin, its first and last entity, its end and
         // the layout. The layout alone gives a group, 340; the others become facts for the
         // reader.
         h.H(3, 0x18);
         h.H(4, 0x8D);
         h.H(4, 0x99);
         h.H(3, 0x19);
         h.H(5, 0x1A);
       },
       .expected = {{100, "AcDbSymbolTableRecord"}, {100, "AcDbBlockTableRecord"}, {2, "*Model_Space"}, {340, "1A"}}},
      {.name = "dictionary of 2000 with two entries",
       .type = 0x2A,
       .entity = false,
       .dxfName = "DICTIONARY",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BL(2);
         // Given as 281, while the zero byte after it, that the entries are not hard-owned, gives
         // no 280.
         d.BS(1);
         d.RC(0);
         d.TV("Model");
         d.TV("Layout1");
         // Names are in the data and handles in the second stream. They belong together by
         // position, so the n-th handle is the entry of the n-th name.
         h.H(2, 0x1A);
         h.H(2, 0x1E);
       },
       .expected = {{100, "AcDbDictionary"}, {281, "1"}, {3, "Model"}, {350, "1A"}, {3, "Layout1"}, {350, "1E"}}},
      {.name = "dictionary of R14 with the byte only that release has",
       .release = k14,
       .type = 0x2A,
       .entity = false,
       .dxfName = "DICTIONARY",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BL(1);
         // R14 has one byte here where 2000 has a short and a byte. The short is missing, and 281
         // = 1 is given all the same.
         d.RC(0);
         d.TV("ACAD_GROUP");
         h.H(2, 0xD);
       },
       .expected = {{100, "AcDbDictionary"}, {281, "1"}, {3, "ACAD_GROUP"}, {350, "D"}}},
      {.name = "dictionary of R13",
       .release = DwgRelease::kR13,
       .type = 0x2A,
       .entity = false,
       .dxfName = "DICTIONARY",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         // R13 goes from the count straight to the names. Reading the byte of R14 here would shift
         // every name after it.
         d.BL(1);
         d.TV("ACAD_GROUP");
         h.H(2, 0xD);
       },
       .expected = {{100, "AcDbDictionary"}, {281, "1"}, {3, "ACAD_GROUP"}, {350, "D"}}},
      {.name = "dictionary with a default entry",
       .type = 503,
       .className = "ACDBDICTIONARYWDFLT",
       .entity = false,
       .dxfName = "ACDBDICTIONARYWDFLT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BL(1);
         d.BS(1);
         d.RC(0);
         d.TV("Normal");
         h.H(2, 0x13);
         // After the handles of the entries comes one more, the default, given as 340 under a
         // marker of its own.
         h.H(5, 0x13);
       },
       .expected = {{100, "AcDbDictionary"}, {281, "1"}, {3, "Normal"}, {350, "13"},
                    {100, "AcDbDictionaryWithDefault"}, {340, "13"}}},
      {.name = "dictionary variable",
       .type = 504,
       .className = "DICTIONARYVAR",
       .entity = false,
       .dxfName = "DICTIONARYVAR",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.RC(0);
         d.TV("0.18.1");
       },
       .expected = {{100, "DictionaryVariables"}, {280, "0"}, {1, "0.18.1"}}},
      {.name = "multiline style with a line of a linetype named by its index, left to its layer",
       .type = 0x49,
       .entity = false,
       .dxfName = "MLINESTYLE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.TV("Duct");
         d.TV("supply and return");
         d.BS(16);
         d.CMC(3);
         // Both angles are stored in radians and given in degrees, as 51 = 90 and 52 = 45.
         d.BD(kPi / 2);
         d.BD(kPi / 4);
         d.RC(2);
         d.BD(0.25);
         d.CMC(256);
         // This index stands for BYBLOCK and gives that name. The second line's index, 4, gives no
         // linetype group.
         d.BS(32766);
         d.BD(-0.25);
         d.CMC(1);
         d.BS(4);
       },
       .expected = {{100, "AcDbMlineStyle"}, {2, "Duct"}, {70, "16"}, {3, "supply and return"}, {62, "3"},
                    {51, "90.0"}, {52, "45.0"}, {71, "2"}, {49, "0.25"}, {62, "256"}, {6, "BYBLOCK"},
                    {49, "-0.25"}, {62, "1"}}},
      {.name = "placeholder", .type = 0x50, .entity = false, .dxfName = "ACDBPLACEHOLDER",
       .write = [](DwgBitWriter&, DwgBitWriter&) {}},
      {.name = "viewport of 2000 with a coordinate system of its own",
       .type = 0x41,
       .entity = false,
       .dxfName = "VPORT",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         writeRecordStart(d, "*Active");
         d.BD(10.0);  // height
         // The width itself is not given. The group 41 is width over height, 15 / 10 = 1.5.
         d.BD(15.0);  // width
         d.RD(1.0);
         d.RD(2.0);
         d.BD3(0, 0, 0);
         d.BD3(0, 0, 1);
         d.BD(0.0);
         d.BD(50.0);
         d.BD(0.0);
         d.BD(0.0);
         // The view mode is stored in pieces: the second of these bits counts 2, and the bit for
         // following the coordinate system, further down, adds 4, which makes 71 = 6.
         for (bool on : {false, true, false, false}) d.bit(on);  // view mode 2
         d.RC(0);
         for (double v : {0.0, 0.0, 1.0, 1.0}) d.RD(v);
         d.bit(true);  // following the coordinate system: 4
         d.BS(1000);
         d.bit(true);
         d.BB(3);
         d.bit(false);
         // These two reals and the last two of the four further down are all 0.5, so the row would
         // not notice the groups 14 and 15 changing places.
         d.RD(0.5);
         d.RD(0.5);
         d.bit(false);
         d.bit(false);
         d.BS(0);
         d.BD(0.0);
         for (double v : {0.0, 0.0, 0.5, 0.5}) d.RD(v);
         d.bit(false);
         // Says the viewport has a coordinate system of its own, given as 65. Its origin and two
         // axes follow and come out as 110 to 132, the elevation as 146.
         d.bit(true);
         d.BD3(1, 1, 0);
         d.BD3(0, 1, 0);
         d.BD3(-1, 0, 0);
         d.BD(0.0);
         d.BS(0);
         h.H(5, 0);  // external reference block
         // Null handles for the coordinate system give no groups; they have to be there for the
         // record to be whole.
         h.H(5, 0);
         h.H(5, 0);
       },
       .expected = {{100, "AcDbSymbolTableRecord"}, {100, "AcDbViewportTableRecord"}, {2, "*Active"}, {70, "0"},
                    {10, "0.0"}, {20, "0.0"}, {11, "1.0"}, {21, "1.0"}, {12, "1.0"}, {22, "2.0"},
                    {13, "0.0"}, {23, "0.0"}, {14, "0.5"}, {24, "0.5"}, {15, "0.5"}, {25, "0.5"},
                    {16, "0.0"}, {26, "0.0"}, {36, "1.0"}, {17, "0.0"}, {27, "0.0"}, {37, "0.0"},
                    {40, "10.0"}, {41, "1.5"}, {42, "50.0"}, {43, "0.0"}, {44, "0.0"}, {50, "0.0"}, {51, "0.0"},
                    {71, "6"}, {72, "1000"}, {73, "1"}, {74, "3"}, {75, "0"}, {76, "0"}, {77, "0"}, {78, "0"},
                    {281, "0"}, {65, "1"}, {110, "1.0"}, {120, "1.0"}, {130, "0.0"}, {111, "0.0"}, {121, "1.0"},
                    {131, "0.0"}, {112, "-1.0"}, {122, "0.0"}, {132, "0.0"}, {146, "0.0"}}},
      {.name = "application",
       .type = 0x43,
       .entity = false,
       .dxfName = "APPID",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         writeRecordStart(d, "ACAD");
         // This byte gives no group, but a record without it is cut short.
         d.RC(0);
         h.H(5, 0);
       },
       .expected = {{100, "AcDbSymbolTableRecord"}, {100, "AcDbRegAppTableRecord"}, {2, "ACAD"}, {70, "0"}}},
      {.name = "hard-owning dictionary of a class",
       .type = 501,
       .className = "DICTIONARY",
       .entity = false,
       .dxfName = "DICTIONARY",
       .write = [](DwgBitWriter& d, DwgBitWriter& h) {
         d.BL(1);
         d.BS(1);
         // The byte is one where the other dictionaries have zero: the entries are hard-owned.
         // That gives 280 = 1, while the entries keep the group 350.
         d.RC(1);
         d.TV("CREATED");
         h.H(3, 0x2E);
       },
       .expected = {{100, "AcDbDictionary"}, {280, "1"}, {281, "1"}, {3, "CREATED"}, {350, "2E"}}},
      {.name = "extension record with a text, a real, a point and a short",
       .type = 502,
       .className = "XRECORD",
       .entity = false,
       .dxfName = "XRECORD",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // The groups are written apart first, because the record states their length in bytes
         // before them.
         DwgBitWriter groups;
         groups.RS(1);
         groups.RS(5);
         // A text is its length, a byte for its code page and then the characters; only the
         // characters reach the group.
         groups.RC(30);
         groups.raw("hello");
         groups.RS(40);
         groups.RD(2.5);
         // One code stands for a whole point: three reals follow 10 and are given as 10, 20 and
         // 30.
         groups.RS(10);
         groups.RD(1.0);
         groups.RD(2.0);
         groups.RD(3.0);
         groups.RS(70);
         groups.RS(7);
         // Fifty bytes here: 10 for the text, 10 for the real, 26 for the point and 4 for the
         // short, each with its code of two bytes.
         d.BL(static_cast<std::int32_t>(groups.bytes().size()));
         d.raw(groups.bytes());
         // Stored after the groups but given before them, as 280.
         d.BS(1);
       },
       .expected = {{100, "AcDbXrecord"}, {280, "1"}, {1, "hello"}, {40, "2.5"}, {10, "1.0"}, {20, "2.0"},
                    {30, "3.0"}, {70, "7"}}},
  };
}

class DwgObjectKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DwgObjectKinds, DecodeToTheGroupsOfTheDxfFile) {
  const KindCase& row = GetParam();
  const Decoded decoded = decode(row);
  ASSERT_EQ(decoded.result, DwgDecodeResult::kDecoded) << decoded.note;
  expectGroups(concat(commonStart(row), row.expected), decoded.groups);
}

std::vector<KindCase> allCases() {
  std::vector<KindCase> cases;
  for (auto family : {entityCases, textCases, followerCases, objectCases}) {
    // The rows are moved out of the list the family has just returned, which lives until the loop
    // over it ends and is used by nothing else.
    for (KindCase& row : family()) cases.push_back(std::move(row));
  }
  return cases;
}

std::string rowName(const ::testing::TestParamInfo<KindCase>& info) {
  std::string name;
  // Test names may hold letters, digits and underscores only, and no two may be alike, so rows
  // must differ in more than their punctuation. The cast is needed because isalnum is undefined
  // for negative characters.
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DwgObjectKinds, ::testing::ValuesIn(allCases()), rowName);

// A record cut anywhere loses data or handles the kind needs: nothing of
// it reaches the reader, and the note names the kind and the handle.
TEST(DwgObjectKindsDamaged, RecordsCutShortGiveANoteAndNoGroups) {
  for (const KindCase& row : allCases()) {
    const std::size_t size =
        dwgtest::buildRecord(row.release, row.type, row.entity ? &row.common : nullptr, row.write)->bytes.size();
    if (size == 0) continue;  // nothing of its own to lose
    // The last byte alone, the second half, and everything. Losing a single byte is enough, since
    // the kinds are to use all that their records hold.
    for (std::size_t cut : {size - 1, size / 2, std::size_t{0}}) {
      const Decoded decoded = decode(row, cut);
      EXPECT_EQ(decoded.result, DwgDecodeResult::kDamaged) << row.name << " cut to " << cut;
      // Groups decoded before the data ran out must be taken back, or the reader would see half an
      // object.
      EXPECT_TRUE(decoded.groups.empty()) << row.name << " cut to " << cut;
      EXPECT_NE(decoded.note.find(" 8D: "), std::string::npos) << decoded.note;
    }
  }
}

// Counts no record of its size could hold are refused before anything is
// made for them.
TEST(DwgObjectKindsDamaged, CountsPastTheRecordAreRefused) {
  // The largest signed 32-bit count. As a constant it can be used in the lambdas below without
  // being captured.
  constexpr std::int32_t kHuge = 0x7FFFFFFF;
  const std::vector<KindCase> rows = {
      {.name = "lightweight polyline vertices",
       .type = 0x4D,
       .dxfName = "LWPOLYLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BS(0);
         // Over two thousand million vertices are claimed and a single one follows. The count has
         // to be weighed against the bits left before any room is made for it.
         d.BL(kHuge);
         d.RD(0.0);
         d.RD(0.0);
       }},
      {.name = "negative lightweight polyline vertices",
       .type = 0x4D,
       .dxfName = "LWPOLYLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BS(0);
         // Taken as unsigned, -4 would be 4294967292, so the sign has to be looked at too.
         d.BL(-4);
       }},
      {.name = "spline knots",
       .type = 0x24,
       .dxfName = "SPLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BL(1);
         d.BL(3);
         d.bit(false);
         d.bit(false);
         d.bit(false);
         d.BD(0.0);
         d.BD(0.0);
         // Only the count of knots is impossible and the two control points after it are not, so
         // each count must be tested on its own.
         d.BL(kHuge);
         d.BL(2);
         d.bit(false);
       }},
      {.name = "spline fit points",
       .type = 0x24,
       .dxfName = "SPLINE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BL(2);
         d.BL(3);
         d.BD(0.0);
         d.BD3(0, 0, 0);
         d.BD3(0, 0, 0);
         d.BL(kHuge);
       }},
      {.name = "table entries",
       .type = 0x32,
       .entity = false,
       .dxfName = "TABLE",
       .write = [](DwgBitWriter& d, DwgBitWriter&) { d.BL(kHuge); }},
      {.name = "dictionary entries",
       .type = 0x2A,
       .entity = false,
       .dxfName = "DICTIONARY",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BL(kHuge);
         d.BS(1);
         d.RC(0);
       }},
      {.name = "extension record bytes",
       .type = 0x4F,
       .entity = false,
       .dxfName = "XRECORD",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         d.BL(kHuge);
         d.BS(1);
       }},
      {.name = "extension record text length",
       .type = 0x4F,
       .entity = false,
       .dxfName = "XRECORD",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         // The byte count is honest: 2 for the code, 2 for the length and 1 for the code page. The
         // lie is inside, a text of 65535 bytes with none following, so the limit has to hold
         // within the groups as well.
         d.BL(5);
         d.RS(1);
         d.RS(0xFFFF);
         d.RC(30);
         d.BS(1);
       }},
      {.name = "block record preview bytes",
       .type = 0x31,
       .entity = false,
       .dxfName = "BLOCK_RECORD",
       .write = [](DwgBitWriter& d, DwgBitWriter&) {
         writeRecordStart(d, "B");
         for (int i = 0; i < 5; ++i) d.bit(false);
         d.BD3(0, 0, 0);
         d.TV("");
         d.RC(0);
         d.TV("");
         // Everything before this count is well formed, so the refusal must come from the
         // preview's size.
         d.BL(kHuge);
       }},
  };
  for (const KindCase& row : rows) {
    const Decoded decoded = decode(row);
    EXPECT_EQ(decoded.result, DwgDecodeResult::kDamaged) << row.name;
    EXPECT_TRUE(decoded.groups.empty()) << row.name;
    // The count is reported like a record that was cut short, with the same words for all kinds.
    EXPECT_NE(decoded.note.find(" 8D: the record ends before its data"), std::string::npos) << decoded.note;
  }
}

// What a record says of the chains the reader walks: a block reference's
// attributes, a polyline's vertices, a block record's entities and block.
TEST(DwgObjectFacts, RecordsGiveTheirFollowersAndBlocks) {
  const std::vector<KindCase> all = allCases();
  // Gives a reference into the list above, which therefore has to outlive every use of it.
  auto rowNamed = [&](std::string_view start) -> const KindCase& {
    for (const KindCase& row : all) {
      // The first row that starts with the text wins. For "polyface mesh" that is the mesh itself,
      // as long as it stands before the rows of its vertex and face.
      if (std::string_view(row.name).starts_with(start)) return row;
    }
    // A renamed row ends the test with its name instead of being passed over.
    throw std::logic_error("no row " + std::string(start));
  };
  // What a row does not set is expected to be zero, so the cases with a name alone check that a
  // record without followers claims none.
  struct FactsCase {
    const char* row;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t sequenceEnd = 0;
    std::uint64_t blockBegin = 0;
    std::uint64_t blockEnd = 0;
    bool isBlockRecord = false;
  };
  const FactsCase cases[] = {
      {.row = "block reference of 2000 with one scale", .first = 0x95, .last = 0x95, .sequenceEnd = 0x94},
      {.row = "block reference of 2000 with x at one"},
      {.row = "2D polyline", .first = 0x96, .last = 0x98, .sequenceEnd = 0x95},
      {.row = "polyface mesh face"},
      {.row = "polyface mesh", .first = 0x9B, .last = 0xA3, .sequenceEnd = 0x9A},
      {.row = "block record", .first = 0x8D, .last = 0x99, .blockBegin = 0x18, .blockEnd = 0x19, .isBlockRecord = true},
  };
  for (const FactsCase& expected : cases) {
    const Decoded decoded = decode(rowNamed(expected.row));
    ASSERT_EQ(decoded.result, DwgDecodeResult::kDecoded) << expected.row;
    const DwgObjectFacts& facts = decoded.facts;
    EXPECT_EQ(facts.firstOwned, expected.first) << expected.row;
    EXPECT_EQ(facts.lastOwned, expected.last) << expected.row;
    EXPECT_EQ(facts.sequenceEnd, expected.sequenceEnd) << expected.row;
    EXPECT_EQ(facts.blockBegin, expected.blockBegin) << expected.row;
    EXPECT_EQ(facts.blockEnd, expected.blockEnd) << expected.row;
    EXPECT_EQ(facts.isBlockRecord, expected.isBlockRecord) << expected.row;
  }
}

// An entity of a paper space layout says so (67) whether the record puts
// it in paper space or names the layout's block as its owner; the block's
// own begin and end entities do not.
TEST(DwgObjectFacts, EntitiesOfPaperSpaceAreOwnedByItsBlockAndSaySo) {
  // Shared by the first two cases, which differ only in how the record says where the entity
  // lives.
  const auto point = [](DwgBitWriter& d, DwgBitWriter&) {
    d.BD3(1, 2, 3);
    d.BT(0.0);
    d.BE(0, 0, 1);
    d.BD(0.0);
  };
  const Groups pointGroups = {{100, "AcDbPoint"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"}};
  // The groups are written out whole because commonStart has no 67, whose place between the
  // AcDbEntity marker and the layer is part of what is checked.
  struct PaperCase {
    KindCase row;
    Groups expected;
  };
  const PaperCase cases[] = {
      {{.name = "in paper space", .type = 0x1B, .common = {.mode = 1}, .dxfName = "POINT", .write = point},
       concat({{0, "POINT"}, {5, "8D"}, {330, "1B"}, {100, "AcDbEntity"}, {67, "1"}, {8, "WALLS"}}, pointGroups)},
      {{.name = "owned by the paper space block",
        .type = 0x1B,
        .common = {.mode = 0, .owner = dwgtest::kPaperSpace},
        .dxfName = "POINT",
        .write = point},
       concat({{0, "POINT"}, {5, "8D"}, {330, "1B"}, {100, "AcDbEntity"}, {67, "1"}, {8, "WALLS"}}, pointGroups)},
      {{.name = "end of the paper space block",
        .type = 0x05,
        .common = {.mode = 0, .owner = dwgtest::kPaperSpace},
        .dxfName = "ENDBLK",
        .write = [](DwgBitWriter&, DwgBitWriter&) {}},
       {{0, "ENDBLK"}, {5, "8D"}, {330, "1B"}, {100, "AcDbEntity"}, {8, "WALLS"}, {100, "AcDbBlockEnd"}}},
  };
  for (const PaperCase& c : cases) {
    SCOPED_TRACE(c.row.name);
    const Decoded decoded = decode(c.row);
    ASSERT_EQ(decoded.result, DwgDecodeResult::kDecoded);
    expectGroups(c.expected, decoded.groups);
    // The fact is the same in all three cases, also for mode 1, where the owner is known from the
    // mode and not from an owner given in the record.
    EXPECT_EQ(decoded.facts.owner, dwgtest::kPaperSpace);
  }
}

TEST(DwgObjectKinds, KindsWithoutADecoderAreLeftToTheCaller) {
  // One kind with a fixed type and one known by its class name, since the two are told apart in
  // different ways.
  for (const KindCase& row : {KindCase{.name = "viewport", .type = 0x22, .dxfName = "VIEWPORT",
                                       .write = [](DwgBitWriter&, DwgBitWriter&) {}},
                              KindCase{.name = "a class of its own", .type = 510, .className = "VISUALSTYLE",
                                       .entity = false, .dxfName = "", .write = [](DwgBitWriter&, DwgBitWriter&) {}}}) {
    const Decoded decoded = decode(row);
    // An answer apart from damage: the fixture test passes over such objects without counting them
    // as failures.
    EXPECT_EQ(decoded.result, DwgDecodeResult::kNotModelled) << row.name;
    EXPECT_TRUE(decoded.groups.empty()) << row.name;
  }
}

}  // namespace
