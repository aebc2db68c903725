// The container of a binary drawing of the R13 to 2000 releases: the file
// head with its section locators, the header variables the host keeps, the
// classes, the object map, and each object's record handed out as bit
// streams positioned past the part every object shares. Everything read is
// checked against the bytes the file holds; the file's bytes must outlive
// the DwgFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_types.h"
#include "dwg/dwg_bit_reader.h"

// Bounds beyond which a file is refused (eDwgFileTooLarge); tests narrow them.
struct DwgLimits {
  std::size_t maxObjects = 5'000'000;
  std::size_t maxClasses = 10'000;
  std::size_t maxReactors = 100'000;
  std::size_t maxExtendedDataBytes = 1 << 20;  // per object
};

// "AC1015" and the like, with the release name a refusal gives; the known
// releases outside the family this reader takes are refused by name.
struct DwgReleaseName {
  std::string_view code;
  std::string_view name;
};
std::optional<DwgReleaseName> dwgReleaseOf(std::string_view code);

// eOk for a file that opens with the version string of a release this
// reader takes; otherwise the refusal, naming the release.
Kv::ErrorStatus dwgCheckRelease(std::string_view bytes, DwgRelease& release, std::string& message);
// The name a DXF file's $DWGCODEPAGE gives the code page a binary
// drawing's head numbers; empty for a number that names none (the texts are
// then read as ANSI_1252).
std::string_view dwgCodePageName(int number);

// The check of the sections, the object map's parts and each object's
// record continues from this seed.
inline constexpr std::uint16_t kDwgSectionCrcSeed = 0xC0C1;
// The check the file head stores after its section locators: of the head's
// bytes through the `locators` records, mixed with a value their count picks.
std::uint16_t dwgHeadCheck(std::string_view headThroughLocators, std::uint32_t locators);

// Whether the bytes open as a binary drawing of any release.
bool dwgLooksBinary(std::string_view bytes);

struct DwgSectionLocator {
  std::uint8_t number = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};
// The locator records by number.
enum DwgSectionNumber : std::uint8_t { kDwgHeaderSection = 0, kDwgClassesSection = 1, kDwgObjectMapSection = 2 };

struct DwgClass {
  int number = 0;  // the object type its objects carry, from 500
  int proxyFlags = 0;
  std::string applicationName;
  std::string cppName;
  std::string recordName;  // the record's name in DXF
  bool wasZombie = false;
  int itemClassId = 0;  // 0x1F2 for entities, 0x1F3 for other objects
  bool isEntity() const { return itemClassId == 0x1F2; }
};

// The header variables the host keeps; handles are resolved. The rest of
// the section (drafting settings and dimension variables) is read past.
struct DwgHeaderVariables {
  std::uint64_t handleSeed = 0;
  std::uint64_t handleSeedAt = 0;  // the seed's first bit in the section's data, for tools that raise it
  std::uint64_t currentLayer = 0, textStyle = 0, currentLinetype = 0, dimStyle = 0, mlineStyle = 0;
  DwgPoint3 insBase, extMin, extMax;
  DwgPoint2 limMin, limMax;
  DwgPoint3 paperInsBase, paperExtMin, paperExtMax;
  DwgPoint2 paperLimMin, paperLimMax;
  double ltScale = 1.0, textSize = 0.2;
  std::int16_t insUnits = 0;
  // Tables, reserved dictionaries and the two layout blocks.
  std::uint64_t blockControl = 0, layerControl = 0, styleControl = 0, linetypeControl = 0, viewControl = 0,
                ucsControl = 0, vportControl = 0, appidControl = 0, dimstyleControl = 0, viewportEntityControl = 0;
  std::uint64_t groupDictionary = 0, mlineStyleDictionary = 0, namedObjects = 0, layoutDictionary = 0,
                plotSettingsDictionary = 0, plotStyleDictionary = 0;
  std::uint64_t paperSpaceBlock = 0, modelSpaceBlock = 0;
  std::uint64_t byLayerLinetype = 0, byBlockLinetype = 0, continuousLinetype = 0;
};

struct DwgExtendedData {
  std::uint64_t application = 0;  // handle of the application's APPID
  std::string bytes;              // its items as stored
};

// One object as stored, with the part common to all objects read. The data
// stream of the kind's own fields starts at dataStart; the handle stream at
// handleStart, and past the common handles at handlesAfterCommon.
struct DwgObjectRecord {
  std::uint64_t handle = 0;
  int type = 0;
  std::size_t fileOffset = 0;
  std::string_view bytes;  // the record's bytes after its size, into the file
  DwgRelease release = DwgRelease::kR2000;
  bool isEntity = false;
  std::vector<DwgExtendedData> extendedData;
  // Common to objects and entities.
  std::uint64_t owner = 0;  // entities without one (entmode 1 or 2) take the layout block's
  std::vector<std::uint64_t> reactors;
  std::uint64_t xdictionary = 0;
  // Entities only.
  std::uint8_t entityMode = 0;  // 0 owner given, 1 paper space, 2 model space
  std::int16_t color = 256;
  double linetypeScale = 1.0;
  std::uint8_t linetypeFlags = 0;   // 0 by layer, 1 by block, 2 continuous, 3 handle given
  std::uint8_t plotStyleFlags = 0;  // likewise
  std::int16_t invisible = 0;
  std::uint8_t lineWeight = 0;  // the stored index (R2000)
  std::uint64_t layer = 0, linetype = 0, plotStyle = 0, previousEntity = 0, nextEntity = 0;
  bool noLinks = true;

  std::uint64_t dataStart = 0;
  std::uint64_t dataEnd = 0;  // where the handle stream starts
  std::uint64_t handleStart = 0;
  std::uint64_t handlesAfterCommon = 0;
  std::uint64_t bitLength = 0;

  // The kind's own fields: a stream over the data part, past the common part.
  DwgBitReader data() const;
  // The kind's own references: a stream over the handle part, past the common handles.
  DwgBitReader handles() const;
};

// The fixed object types the format numbers below 500.
bool dwgIsFixedEntityType(int type);

class DwgFile {
 public:
  // Reads the head, header variables, classes and object map. eOk, or the
  // refusal with the reason (a release outside the family, a broken locator,
  // a section past the end of the file, a check that does not match).
  Kv::ErrorStatus open(std::string_view bytes, std::string& message, const DwgLimits& limits = DwgLimits());

  DwgRelease release() const { return release_; }
  std::string_view versionCode() const { return versionCode_; }
  int codePage() const { return codePage_; }
  std::string_view codePageName() const { return dwgCodePageName(codePage_); }
  const std::vector<DwgSectionLocator>& locators() const { return locators_; }
  const DwgHeaderVariables& header() const { return header_; }
  // Whether all of the header variables section was read as laid out; if
  // not, the variables past the point where it stopped keep their defaults.
  bool headerComplete() const { return headerComplete_; }
  const std::vector<DwgClass>& classes() const { return classes_; }
  const DwgClass* classOf(int type) const;
  // Handle to the file offset of its record, in handle order.
  const std::map<std::uint64_t, std::size_t>& objectMap() const { return objectMap_; }
  // Notes of what was read past or mended (the object map's duplicates,
  // damaged records), one per line.
  const std::string& notes() const { return notes_; }

  // The record of one object; false, with the reason, for a record that
  // does not fit the file or whose common part does not read.
  bool readObject(std::uint64_t handle, DwgObjectRecord& record, std::string& reason) const;

 private:
  bool readHead(std::string& message);
  bool readSectionLocators(std::string& message);
  bool sectionBytes(std::uint8_t number, const char* name, std::string_view& body, std::string& message) const;
  bool readHeaderVariables(std::string& message);
  bool readClasses(std::string& message);
  bool readObjectMap(std::string& message);
  bool readCommonParts(DwgObjectRecord& record, DwgBitReader& stream, std::string& reason) const;
  void note(const std::string& text);

  std::string_view bytes_;
  DwgLimits limits_;
  DwgRelease release_ = DwgRelease::kR2000;
  std::string_view versionCode_;
  int codePage_ = 0;
  std::vector<DwgSectionLocator> locators_;
  DwgHeaderVariables header_;
  bool headerComplete_ = false;
  std::vector<DwgClass> classes_;
  std::map<std::uint64_t, std::size_t> objectMap_;
  std::string notes_;
  Kv::ErrorStatus status_ = Kv::eOk;
};
