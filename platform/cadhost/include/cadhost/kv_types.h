// Basic vocabulary of the CAD database host: its text unit, the status
// numbers its operations answer, the exception it throws, and the small
// enumerations shared by databases, objects and filers.
#pragma once

#include <cstdint>

// Host text is UTF-16, as the modules built on the host exchange it.
using KvChar = char16_t;

namespace Kv {

// Status numbers are this layer's own; 0 is success everywhere.
enum ErrorStatus : int {
  eOk = 0,
  eNotImplementedYet = 1,
  eNotApplicable = 2,
  eInvalidInput = 3,
  eNullPtr = 4,
  eNullObjectId = 5,
  eKeyNotFound = 6,
  eDuplicateKey = 7,
  eInvalidKey = 8,
  eWasErased = 9,
  eWasOpenForRead = 10,
  eWasOpenForWrite = 11,
  eWasOpenForNotify = 12,
  eNotOpenForRead = 13,
  eNotOpenForWrite = 14,
  eWasNotOpenForWrite = 15,
  eAlreadyInDb = 16,
  eNotInDatabase = 17,
  eNoDatabase = 18,
  eNotThatKindOfClass = 19,
  eWrongDatabase = 20,
  eOutOfRange = 21,
  eInvalidIndex = 22,
  eEndOfObject = 23,
  eEndOfFile = 24,
  eFilerError = 25,
  eInvalidDxfCode = 26,
  eBadDxfSequence = 27,
  eDwgNotRecognized = 28,   // not a drawing this host reads (binary DWG, other bytes)
  eDwgFileTooLarge = 29,    // a count, size or nesting beyond what the reader accepts
  eDwgCorrupt = 30,         // a malformed drawing: cycles, dangling owners, broken structure
  eInvalidDwgVersion = 31,
  eFileNotFound = 32,
  eFileAccessErr = 33,
  eFileWriteError = 34,
  eFileSharingViolation = 35,
  eNoInputFiler = 36,
  eLayerHidden = 37,
  eInvalidLayer = 38,
  eHostNotInstalled = 39,
  eLanguageNotSupported = 40,
  eOutOfMemory = 41,
  eUnknownHandle = 42,
  eIsAnEntity = 43,
  eNotAnEntity = 44,
  eCannotBeErased = 45,
  eInvalidOwnerObject = 46,
  eFaultInjected = 47,
  eCannotScaleNonUniformly = 48,
  eSelfReference = 49,      // a block reference inside the block it refers to, however deep
  eNestingTooDeep = 50,
  eNoActiveTransactions = 51,  // ending, aborting or opening through a transaction when none is open
  eContainerNotEmpty = 52,     // releasing an extension dictionary that still has entries
  eNotOpenForEdit = 53,        // closing an image that was not opened for editing
  eNothingProduced = 54,       // an operation that should have made something made nothing
  eThumbnailFileNotUsable = 55,  // the file a thumbnail is made from cannot be opened or is not accepted
  eNoThumbnail = 56,             // freeing a thumbnail when there is none
  eFileNotUsable = 72,         // a file missing, unreadable, of no accepted format, or refused by a reactor
  eAlreadyOpenForEdit = 83,    // opening an image for editing that is open already
  eVetoed = 180,               // a reactor or the user refused
  eDictionaryBusy = 374,       // a name set while its dictionary is being walked: kept, not acted on
  eMakeMeProxy = 301,          // a record of a newer class version: kept as it was read
};

// A short English description of a status, for messages.
const KvChar* errorStatusText(ErrorStatus status);

}  // namespace Kv

// What the host throws where a real host would raise an exception: an
// operation on an object that is not open in the required mode, and the
// faults that tests inject. Callers that must not let it pass catch it.
// A class identifier, as the host's automation layer reads it.
struct KvGuid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
};

class KvError {
 public:
  explicit KvError(Kv::ErrorStatus status) : status_(status) {}
  Kv::ErrorStatus status() const { return status_; }

 private:
  Kv::ErrorStatus status_;
};

// A selection marker: tells a graphics system which part of an entity's
// graphics a pick landed on (an edge number, say).
using KvGsMarker = std::intptr_t;

namespace KvDb {

enum OpenMode : int { kForRead = 0, kForWrite = 1, kForNotify = 2 };

// Open modes of readDwgFile; the host reads the whole file either way.
enum OpenFileMode : int { kReadSharingRead = 0, kReadSharingAll = 1, kReadWriteExclusive = 2 };

// Release codes of saved drawings; each maps to one $ACADVER value.
enum KvDbDwgVersion : int {
  kDwgUnknown = -1,
  kDwg2000 = 23,  // AC1015
  kDwg2004 = 25,  // AC1018
  kDwg2007 = 27,  // AC1021
  kDwg2010 = 29,  // AC1024
  kDwg2013 = 31,  // AC1027
  kDwg2018 = 33,  // AC1032
  kDwgNewest = kDwg2018,
};

enum MaintenanceReleaseVersion : int { kMaintenanceCurrent = 0 };

// What a drawing is being saved as, for entities that draw stand-in
// graphics for programs that do not know their class.
enum SaveType : int { kDwg = 0, kDxf = 1, kDxfBinary = 2 };

// Where an entity's plot style comes from.
enum PlotStyleNameType : int {
  kPlotStyleNameByLayer = 0,
  kPlotStyleNameByBlock = 1,
  kPlotStyleNameIsDictDefault = 2,
  kPlotStyleNameById = 3,
};

enum FilerType : int {
  kFileFiler = 0,
  kCopyFiler = 1,
  kUndoFiler = 2,
  kBagFiler = 3,
  kIdTranslateFiler = 4,
  kPageFiler = 5,
  kDeepCloneFiler = 6,
  kIdFiler = 7,
  kPurgeFiler = 8,
  kBlockExportCloneFiler = 9,
};

// Line weights in hundredths of a millimetre, with the three special values.
enum LineWeight : int {
  kLineWeight000 = 0,
  kLineWeight025 = 25,
  kLineWeightByLayer = -1,
  kLineWeightByBlock = -2,
  kLineWeightDefault = -3,
};

enum TextHorzMode : int { kTextLeft = 0, kTextCenter = 1, kTextRight = 2, kTextAlign = 3, kTextMid = 4, kTextFit = 5 };
enum TextVertMode : int { kTextBase = 0, kTextBottom = 1, kTextVertMid = 2, kTextTop = 3 };

// Drawing units (the INSUNITS setting).
enum UnitsValue : int {
  kUnitsUndefined = 0,
  kUnitsInches = 1,
  kUnitsFeet = 2,
  kUnitsMiles = 3,
  kUnitsMillimeters = 4,
  kUnitsCentimeters = 5,
  kUnitsMeters = 6,
  kUnitsKilometers = 7,
  kUnitsMax = 24,
};

}  // namespace KvDb
