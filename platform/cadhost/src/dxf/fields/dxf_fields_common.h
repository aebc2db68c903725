// What the classes' DXF filing shares: the differences between the releases
// written (kept here, in one place), reading one subclass's items, turning
// references into ids, and the names by which entities and layers refer to
// table records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_object.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"
#include "dxf/dxf_group_codes.h"

namespace kvdxf {

// Groups that only some of the releases define.
struct ReleaseTraits {
  bool trueColour;           // 420 true colours, from AC1018
  bool shadePlot;            // plot settings 76, 77, 78, from AC1018
  bool blockRecordSettings;  // BLOCK_RECORD 70 units, 280 explodable, 281 scale uniformly, from AC1021
  bool vertexIdentifiers;    // LWPOLYLINE 91, from AC1024
};
ReleaseTraits releaseTraits(const KvDbDxfFiler* filer);

// The next item of the current subclass; false at the end of the record or
// at the next subclass marker, which stays for the next reader.
bool nextSubclassItem(KvDbDxfFiler* filer, KvResBuf& item);
// Passes over the rest of the current subclass.
void skipSubclassItems(KvDbDxfFiler* filer);
// Every item left in the record, markers included.
void readRemainingItems(KvDbDxfFiler* filer, std::vector<KvResBuf>& items);
// Groups an object keeps as read cost memory for as long as the drawing is
// open; the reader bounds their number over the whole file. Whatever keeps
// groups from a file's record keeps them through these (or says how many
// it kept, or gave up again, with a negative count).
void keepGroup(KvDbDxfFiler* filer, std::vector<KvResBuf>& kept, const KvResBuf& item);
void noteKeptGroups(KvDbDxfFiler* filer, std::ptrdiff_t count);
Kv::ErrorStatus writeItems(KvDbDxfFiler* filer, const std::vector<KvResBuf>& items);

// The id an item's handle refers to; null for handle 0.
KvDbObjectId referencedId(KvDbDxfFiler* filer, const KvResBuf& item);

// Normals are filed only when they differ from the format's default.
inline bool isZAxis(const KvGeVector3d& normal) { return normal.isEqualTo(KvGeVector3d::kZAxis); }

double degreesToRadians(double degrees);
// An angle in [0, 2π), for groups the format keeps in one turn.
double oneTurn(double radians);

// The name of a table record; empty for an id without a record.
KvString recordName(KvDbObjectId recordId);
// The record of a table by name (without regard to case); null when the
// table has no such record (yet).
KvDbObjectId recordIdByName(KvDbObjectId tableId, const KvString& name);
// The name a reference is written with: the record's own name, else the
// name read from a file that named a record the drawing lacks.
KvString referenceName(KvDbObjectId id, const KvString& pendingName);
// A record named in a file resolves to its id when the table has it;
// otherwise the name waits until the table does.
void resolveByName(KvDbObjectId tableId, const KvString& name, KvDbObjectId& id, KvString& pendingName);
// One of the database's tables (null without a database).
KvDbObjectId tableOf(const KvDbDxfFiler* filer, KvDbObjectId (KvDbDatabase::*table)() const);

// The style of a text or a multi-line text, by name in its own group. A
// text without a style of its own is drawn with the drawing's current one,
// and filed so; read without a name, it takes the drawing's Standard style.
void writeTextStyle(KvDbDxfFiler* filer, KvDbObjectId style, const KvString& pendingName);
void readTextStyle(KvDbDxfFiler* filer, const std::optional<KvString>& name, KvDbObjectId& style,
                   KvString& pendingName);

// The colour number of group 62: 256 by layer, 0 by block, 257 none, else
// the palette index (the nearest one for a true colour).
std::int16_t colorNumber(const KvCmColor& color);
// The colour read from 62 and 420 (the true colour wins when both came).
struct ColorGroups {
  bool hasNumber = false;
  std::int64_t number = 256;
  bool hasTrueColour = false;
  std::int64_t trueColour = 0;
  void apply(KvCmColor& color) const;
};

// A subclass's own groups, each named once in one table that both writes
// them (marker first, then in the table's order) and reads them back, so
// what is written and what is read cannot drift apart. The object hands
// over its members in the table's order.
enum class Omit {
  kNever,
  kWhenZero,   // a real of 0 is the format's default
  kWhenZAxis,  // a normal along the z axis is the format's default
};

// How a real is filed.
enum class Real {
  kAsIs,
  kDegrees,         // radians in memory, degrees in the file
  kDegreesOneTurn,  // the same, written within one turn
};

struct SubclassGroup {
  int code;
  Omit omit = Omit::kNever;
  Real real = Real::kAsIs;
  bool vectorAsPoint = false;  // a direction the format writes as a point
};

using GroupMember = std::variant<double*, KvGePoint3d*, KvGeVector3d*>;

template <std::size_t N>
void writeSubclass(KvDbDxfFiler* filer, const KvChar* marker, const SubclassGroup (&groups)[N],
                   const std::array<GroupMember, N>& members) {
  filer->writeString(dxfcode::kSubclassMarker, marker);
  for (std::size_t i = 0; i < N; ++i) {
    const SubclassGroup& group = groups[i];
    if (const double* const* real = std::get_if<double*>(&members[i])) {
      if (group.omit == Omit::kWhenZero && **real == 0.0) continue;
      switch (group.real) {
        case Real::kAsIs: filer->writeDouble(group.code, **real); break;
        case Real::kDegrees: filer->writeAngle(group.code, **real); break;
        case Real::kDegreesOneTurn: filer->writeAngle(group.code, oneTurn(**real)); break;
      }
    } else if (const KvGePoint3d* const* point = std::get_if<KvGePoint3d*>(&members[i])) {
      filer->writePoint3d(group.code, **point);
    } else if (const KvGeVector3d* const* vector = std::get_if<KvGeVector3d*>(&members[i])) {
      if (group.omit == Omit::kWhenZAxis && isZAxis(**vector)) continue;
      if (group.vectorAsPoint) {
        filer->writePoint3d(group.code, KvGePoint3d((*vector)->x, (*vector)->y, (*vector)->z));
      } else {
        filer->writeVector3d(group.code, **vector);
      }
    }
  }
}

// Reads the subclass's items. Groups the table does not name are kept in
// `kept` (cleared first) when it is given and the subclass's marker was
// there, else passed over.
template <std::size_t N>
void readSubclass(KvDbDxfFiler* filer, const KvChar* marker, const SubclassGroup (&groups)[N],
                  const std::array<GroupMember, N>& members, std::vector<KvResBuf>* kept = nullptr) {
  const bool ownSubclass = filer->atSubclassData(marker);
  if (kept != nullptr) kept->clear();
  KvResBuf item;
  while (nextSubclassItem(filer, item)) {
    std::size_t i = 0;
    while (i < N && groups[i].code != item.restype) ++i;
    if (i == N) {
      if (kept != nullptr && ownSubclass) keepGroup(filer, *kept, item);
      continue;
    }
    if (double* const* real = std::get_if<double*>(&members[i])) {
      **real = groups[i].real == Real::kAsIs ? item.real : degreesToRadians(item.real);
    } else if (KvGePoint3d* const* point = std::get_if<KvGePoint3d*>(&members[i])) {
      **point = item.point;
    } else if (KvGeVector3d* const* vector = std::get_if<KvGeVector3d*>(&members[i])) {
      **vector = item.point.asVector();
    }
  }
}

// The tables write from the same pointers they read into; writing changes nothing.
template <class T>
T* memberOf(const T& member) {
  return const_cast<T*>(&member);
}

}  // namespace kvdxf
