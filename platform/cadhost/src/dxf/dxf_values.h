// Value forms shared by the drawing file reader and writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_types.h"

// A handle as drawing files write it: 1 to 16 hexadecimal digits.
bool dxfParseHandle(std::string_view text, KvDbHandle& out);

// A handle group whose value in the file was no handle: its handle is null
// and its text holds the value, which may name a table record or be kept
// and written back as read. Marked in the item's otherwise unused integer.
inline constexpr std::int64_t kDxfNotAHandle = -1;
inline bool dxfIsNotAHandle(const KvResBuf& item) {
  return kvDxfCodeKind(item.restype) == KvResBufKind::kHandle && item.integer == kDxfNotAHandle;
}

// A point item carries in `integer` how many coordinates the file gave
// (1, 2 or 3), so that a point is written back with as many; any other
// value means all three.
inline int dxfPointCoordinateCount(const KvResBuf& item) {
  return item.integer == 1 || item.integer == 2 ? static_cast<int>(item.integer) : 3;
}

// The releases whose drawing files the host reads, by $ACADVER; the ones
// without a release code of their own (AC1012, AC1014) are read as well as
// their groups allow and answer kDwgUnknown.
struct DxfRelease {
  std::string_view acadver;
  KvDb::KvDbDwgVersion version;
};
inline constexpr DxfRelease kDxfReadableReleases[] = {
    {"AC1009", KvDb::kDwgUnknown}, {"AC1012", KvDb::kDwgUnknown}, {"AC1014", KvDb::kDwgUnknown}, {"AC1015", KvDb::kDwg2000},
    {"AC1018", KvDb::kDwg2004},    {"AC1021", KvDb::kDwg2007},    {"AC1024", KvDb::kDwg2010},
    {"AC1027", KvDb::kDwg2013},    {"AC1032", KvDb::kDwg2018},
};
// The one statement of what the reader takes, as the header of the database,
// the README and the reader's refusal give it.
inline constexpr std::string_view kDxfReadableReleaseRange = "AC1009 (and older) to AC1032";
static_assert(kDxfReadableReleaseRange.starts_with(std::string_view(kDxfReadableReleases[0].acadver)) &&
              kDxfReadableReleaseRange.ends_with(std::string_view(std::end(kDxfReadableReleases)[-1].acadver)));

// The releases before R12 ("AC1001" to "AC1008", and the first ones'
// "AC1.50", "AC2.10" ...), whose files keep R12's layout with fewer groups.
inline bool dxfIsOlderRelease(std::string_view acadver) {
  if (acadver.size() < 4 || acadver.substr(0, 2) != "AC") return false;
  if ((acadver[2] == '1' || acadver[2] == '2') && acadver[3] == '.') return true;
  return acadver.size() == 6 && acadver >= "AC1001" && acadver < "AC1009";
}

// The $ACADVER a release code is saved as; empty for a code that is none of
// the six releases saved.
inline std::string_view dxfAcadVer(KvDb::KvDbDwgVersion version) {
  for (const DxfRelease& release : kDxfReadableReleases) {
    if (release.version == version && version != KvDb::kDwgUnknown) return release.acadver;
  }
  return {};
}

// Releases from AC1021 on keep text in UTF-8.
inline bool dxfStoresUtf8(std::string_view acadver) { return acadver >= "AC1021"; }
