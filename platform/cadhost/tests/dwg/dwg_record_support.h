// Builds object records of binary drawings for the decoders' tests: the
// record's start (type, data size, handle, no extended data), the common
// object or entity part in the form of the release, then the kind's own
// data and handles as a test writes them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dwg/dwg_objects.h"
#include "dwg_bit_writer.h"

namespace dwgtest {

// Handles the built records refer to, with the names the lookup gives them.
inline constexpr std::uint64_t kRecordHandle = 0x8D;
inline constexpr std::uint64_t kModelSpace = 0x1F;
inline constexpr std::uint64_t kPaperSpace = 0x1B;
inline constexpr std::uint64_t kLayerWalls = 0x10;
inline constexpr std::uint64_t kLinetypeDashed = 0x11;
inline constexpr std::uint64_t kStyleNotes = 0x12;
inline constexpr std::uint64_t kBlockGrille = 0x30;
inline constexpr std::uint64_t kObjectOwner = 0x20;

class FixedNames : public DwgNameLookup {
 public:
  std::string recordName(std::uint64_t handle) const override {
    static const std::map<std::uint64_t, std::string> kNames = {
        {kLayerWalls, "WALLS"}, {kLinetypeDashed, "DASHED"}, {kStyleNotes, "Notes"},
        {kBlockGrille, "GRILLE"}, {kModelSpace, "*Model_Space"}, {kPaperSpace, "*Paper_Space"}};
    auto found = kNames.find(handle);
    return found == kNames.end() ? std::string() : found->second;
  }
  std::uint64_t modelSpaceHandle() const override { return kModelSpace; }
  std::uint64_t paperSpaceHandle() const override { return kPaperSpace; }
  DwgBlockDefinition blockDefinition(std::uint64_t blockRecordHandle) const override {
    if (blockRecordHandle != kBlockGrille) return {};
    return DwgBlockDefinition{.flags = 2, .base = {1.0, 2.0, 0.0}, .externalPath = ""};
  }
};

// The common entity part's values; the defaults give an entity of model
// space on layer WALLS with every property by layer.
struct EntityCommon {
  std::uint8_t mode = 2;
  std::uint64_t owner = kModelSpace;  // named in the record when the mode is 0
  std::int32_t reactors = 0;          // counted only: no reactor handles are written
  std::int16_t colour = 256;
  double linetypeScale = 1.0;
  std::uint8_t linetypeFlags = 0;
  std::int16_t invisibility = 0;
  std::uint8_t lineWeight = 29;
  std::uint64_t dictionary = 0;
};

using KindWrite = std::function<void(DwgBitWriter& data, DwgBitWriter& handles)>;

struct BuiltRecord {
  std::string bytes;
  std::uint64_t afterExtendedData = 0;
  std::uint64_t dataBits = 0;
};

inline void appendBits(DwgBitWriter& to, const DwgBitWriter& from) {
  for (std::uint64_t i = 0; i < from.bitLength(); ++i) {
    to.bit(((static_cast<unsigned char>(from.bytes()[i / 8]) >> (7 - i % 8)) & 1) != 0);
  }
}

// `entity` null builds an object that is not an entity, owned by kObjectOwner.
inline BuiltRecord buildRecord(DwgRelease release, int type, const EntityCommon* entity, const KindWrite& write) {
  const bool before2000 = release != DwgRelease::kR2000;
  DwgBitWriter common;
  DwgBitWriter handles;
  if (entity != nullptr) {
    common.BB(entity->mode);
    common.BL(entity->reactors);
    if (before2000) common.bit(entity->linetypeFlags == 0);
    common.bit(true);  // no links
    common.CMC(entity->colour);
    common.BD(entity->linetypeScale);
    if (!before2000) {
      common.BB(entity->linetypeFlags);
      common.BB(0);
    }
    common.BS(entity->invisibility);
    if (!before2000) common.RC(entity->lineWeight);
    if (entity->mode == 0) handles.H(4, entity->owner);
    handles.H(3, entity->dictionary);
    handles.H(5, kLayerWalls);
    if (entity->linetypeFlags == 3) handles.H(5, kLinetypeDashed);
  } else {
    common.BL(0);
    handles.H(4, kObjectOwner);
    handles.H(3, 0);
  }
  DwgBitWriter own;
  write(own, handles);

  DwgBitWriter start;
  start.BS(static_cast<std::int16_t>(type));
  // The stated size counts the bits before the handles, itself included.
  DwgBitWriter afterSize;
  afterSize.H(0, kRecordHandle);
  afterSize.BS(0);  // no extended data
  const std::uint64_t afterExtendedData =
      start.bitLength() + (before2000 ? 0 : 32) + afterSize.bitLength();
  if (entity != nullptr) afterSize.bit(false);  // no picture
  const std::uint64_t dataBits = start.bitLength() + 32 + afterSize.bitLength() + common.bitLength() + own.bitLength();
  if (!before2000) start.RL(static_cast<std::uint32_t>(dataBits));
  appendBits(start, afterSize);
  if (before2000) start.RL(static_cast<std::uint32_t>(dataBits));
  appendBits(start, common);
  appendBits(start, own);
  appendBits(start, handles);
  return BuiltRecord{start.bytes(), afterExtendedData, dataBits};
}

inline DwgRecordBits recordBits(const BuiltRecord& built, DwgRelease release, int type,
                                std::string_view className = {}) {
  return DwgRecordBits{.record = DwgBitReader(built.bytes, release),
                       .afterExtendedData = built.afterExtendedData,
                       .dataBits = built.dataBits,
                       .handle = kRecordHandle,
                       .type = type,
                       .className = className};
}

// Two group values agree when their texts do, or when both are numbers
// within 1e-9 (angles go through radians and back).
inline bool sameValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA);
  const double y = std::strtod(b.c_str(), &endB);
  if (a.empty() || b.empty() || *endA != '\0' || *endB != '\0') return false;
  return std::abs(x - y) <= 1e-9;
}

}  // namespace dwgtest
