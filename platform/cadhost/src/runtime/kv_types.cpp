#include "cadhost/kv_types.h"

namespace {

struct StatusText {
  Kv::ErrorStatus status;
  const KvChar* text;
};

constexpr StatusText kStatusTexts[] = {
    {Kv::eOk, u"OK"},
    {Kv::eNotImplementedYet, u"Not implemented yet"},
    {Kv::eNotApplicable, u"Not applicable"},
    {Kv::eInvalidInput, u"Invalid input"},
    {Kv::eNullPtr, u"Null pointer"},
    {Kv::eNullObjectId, u"Null object id"},
    {Kv::eKeyNotFound, u"Key not found"},
    {Kv::eDuplicateKey, u"Duplicate key"},
    {Kv::eInvalidKey, u"Invalid key"},
    {Kv::eWasErased, u"Object was erased"},
    {Kv::eWasOpenForRead, u"Object was open for read"},
    {Kv::eWasOpenForWrite, u"Object was open for write"},
    {Kv::eWasOpenForNotify, u"Object was open for notify"},
    {Kv::eNotOpenForRead, u"Object is not open for read"},
    {Kv::eNotOpenForWrite, u"Object is not open for write"},
    {Kv::eWasNotOpenForWrite, u"Object was not open for write"},
    {Kv::eAlreadyInDb, u"Object is already in a database"},
    {Kv::eNotInDatabase, u"Object is not in a database"},
    {Kv::eNoDatabase, u"No database"},
    {Kv::eNotThatKindOfClass, u"Not that kind of class"},
    {Kv::eWrongDatabase, u"Wrong database"},
    {Kv::eOutOfRange, u"Out of range"},
    {Kv::eInvalidIndex, u"Invalid index"},
    {Kv::eEndOfObject, u"End of object"},
    {Kv::eEndOfFile, u"End of file"},
    {Kv::eFilerError, u"Filer error"},
    {Kv::eInvalidDxfCode, u"Invalid DXF group code"},
    {Kv::eBadDxfSequence, u"Bad DXF sequence"},
    {Kv::eDwgNotRecognized, u"Not a drawing this host reads"},
    {Kv::eDwgFileTooLarge, u"Drawing exceeds the reader's limits"},
    {Kv::eDwgCorrupt, u"Drawing is corrupt"},
    {Kv::eInvalidDwgVersion, u"Invalid drawing version"},
    {Kv::eFileNotFound, u"File not found"},
    {Kv::eFileAccessErr, u"File access error"},
    {Kv::eFileWriteError, u"File write error"},
    {Kv::eFileSharingViolation, u"File sharing violation"},
    {Kv::eNoInputFiler, u"No input filer"},
    {Kv::eLayerHidden, u"Layer is hidden"},
    {Kv::eInvalidLayer, u"Invalid layer"},
    {Kv::eHostNotInstalled, u"Host application services are not installed"},
    {Kv::eLanguageNotSupported, u"Language not supported"},
    {Kv::eOutOfMemory, u"Out of memory"},
    {Kv::eUnknownHandle, u"Unknown handle"},
    {Kv::eIsAnEntity, u"Object is an entity"},
    {Kv::eNotAnEntity, u"Object is not an entity"},
    {Kv::eCannotBeErased, u"Object cannot be erased"},
    {Kv::eInvalidOwnerObject, u"Invalid owner object"},
    {Kv::eFaultInjected, u"Injected fault"},
    {Kv::eCannotScaleNonUniformly, u"Cannot scale non-uniformly"},
    {Kv::eSelfReference, u"Block refers to itself"},
    {Kv::eNestingTooDeep, u"Nested too deeply"},
    {Kv::eNoActiveTransactions, u"No transaction is open"},
    {Kv::eContainerNotEmpty, u"The container still has entries"},
    {Kv::eNotOpenForEdit, u"The image is not open for editing"},
    {Kv::eNothingProduced, u"Nothing was produced"},
    {Kv::eThumbnailFileNotUsable, u"The thumbnail's file cannot be opened or is not accepted"},
    {Kv::eNoThumbnail, u"There is no thumbnail"},
    {Kv::eFileNotUsable, u"The file is missing, unreadable or not accepted"},
    {Kv::eAlreadyOpenForEdit, u"The image is already open for editing"},
    {Kv::eVetoed, u"The operation was refused"},
    {Kv::eDictionaryBusy, u"The dictionary is being walked; the name is kept and acted on later"},
    {Kv::eMakeMeProxy, u"The record is of a newer version than this program knows"},
};

}  // namespace

namespace Kv {

const KvChar* errorStatusText(ErrorStatus status) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.status == status) return entry.text;
  }
  return u"Unknown status";
}

}  // namespace Kv
