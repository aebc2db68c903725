// The group codes the drawing format gives its shared groups, named once:
// the structure of a file (sections, variables, comments), what every object
// and entity carries (handle, owner, subclass marker, common properties),
// and the extended data. A subclass's own groups are named where its filing
// is written, in the table that reads and writes them.
#pragma once

namespace dxfcode {

// Structure of a file.
inline constexpr int kRecordType = 0;   // SECTION, TABLE, an entity's type, EOF ...
inline constexpr int kName = 2;         // a section's, table's, record's or block's name
inline constexpr int kVariable = 9;     // a header variable's name
inline constexpr int kComment = 999;

// What every object carries.
inline constexpr int kHandle = 5;
inline constexpr int kDimStyleHandle = 105;  // a DIMSTYLE record's handle
inline constexpr int kSubclassMarker = 100;
inline constexpr int kApplicationGroup = 102;  // "{ACAD_REACTORS" ... "}"
inline constexpr int kSoftOwner = 330;
inline constexpr int kSoftPointer = 350;
inline constexpr int kHardOwner = 360;

// What every entity carries (AcDbEntity).
inline constexpr int kLinetypeName = 6;
inline constexpr int kTextStyleName = 7;
inline constexpr int kLayerName = 8;
inline constexpr int kLinetypeScale = 48;
inline constexpr int kVisibility = 60;  // 1: invisible
inline constexpr int kColourNumber = 62;
inline constexpr int kEntitiesFollow = 66;
inline constexpr int kPaperSpace = 67;
inline constexpr int kLineWeight = 370;
inline constexpr int kTrueColour = 420;
inline constexpr int kColourName = 430;
inline constexpr int kTransparency = 440;

// Common values of many subclasses.
inline constexpr int kFlags = 70;
inline constexpr int kThickness = 39;
inline constexpr int kExtrusion = 210;  // the normal of an entity's own plane

// Extended data.
inline constexpr int kXDataString = 1000;
inline constexpr int kXDataApplication = 1001;
inline constexpr int kXDataLong = 1071;

}  // namespace dxfcode
