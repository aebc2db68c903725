// Builds object records of binary drawings for the decoders' tests: the
// common part as the file reader hands it over (owner, layer, colour ...),
// and the kind's own data and handles as a test writes them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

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
  std::int16_t colour = 256;
  double linetypeScale = 1.0;
  std::uint8_t linetypeFlags = 0;
  std::int16_t invisibility = 0;
  std::uint8_t lineWeight = 29;
};

using KindWrite = std::function<void(DwgBitWriter& data, DwgBitWriter& handles)>;

inline void appendBits(DwgBitWriter& to, const DwgBitWriter& from) { to.copyBits(from.bytes(), 0, from.bitLength()); }

// A record and the bytes it views; not copied, so the view stays good.
struct BuiltRecord {
  std::string bytes;
  DwgObjectRecord record;
};

// `entity` null builds an object that is not an entity, owned by
// kObjectOwner. `keepBytes` cuts the record's bytes short.
inline std::unique_ptr<BuiltRecord> buildRecord(DwgRelease release, int type, const EntityCommon* entity,
                                                const KindWrite& write, std::size_t keepBytes = SIZE_MAX) {
  DwgBitWriter data;
  DwgBitWriter handles;
  write(data, handles);
  const std::uint64_t dataBits = data.bitLength();
  appendBits(data, handles);
  auto built = std::make_unique<BuiltRecord>();
  built->bytes = data.bytes().substr(0, keepBytes);
  DwgObjectRecord& record = built->record;
  record.handle = kRecordHandle;
  record.type = type;
  record.bytes = built->bytes;
  record.release = release;
  record.isEntity = entity != nullptr;
  record.owner = kObjectOwner;
  if (entity != nullptr) {
    record.owner = entity->mode == 0 ? entity->owner : 0;
    record.entityMode = entity->mode;
    record.color = entity->colour;
    record.linetypeScale = entity->linetypeScale;
    record.linetypeFlags = entity->linetypeFlags;
    record.invisible = entity->invisibility;
    record.lineWeight = entity->lineWeight;
    record.layer = kLayerWalls;
    if (entity->linetypeFlags == 3) record.linetype = kLinetypeDashed;
  }
  record.dataStart = 0;
  record.dataEnd = record.handleStart = record.handlesAfterCommon = dataBits;
  record.bitLength = std::min<std::uint64_t>(data.bitLength(), std::uint64_t{built->bytes.size()} * 8);
  return built;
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
