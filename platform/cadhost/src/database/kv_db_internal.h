// Inside the host: object stubs, the database's own data, and the hooks
// between the object model, the class registry and the drawing files.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_db_transaction.h"
#include "cadhost/kv_resbuf.h"

// One per handle of a database. Ids point at stubs, which live as long as
// the database, so an id never dangles while its database exists.
struct KvDbStub {
  KvDbHandle handle;
  KvDbDatabase* database = nullptr;
  std::unique_ptr<KvDbObject> object;  // null while a handle is referenced but its object not yet read
  std::uint64_t sequence = 0;          // order in which objects joined (file order for a read drawing)
  // The count beside the flags packs a stub, of which a drawing has one per
  // object, into 40 bytes.
  int readers = 0;
  bool erased = false;
  // Taken into a container's list by the reader (a block's entities, an
  // owner's followers); an object joins one such list once.
  bool adopted = false;
  bool writer = false;
  bool notifier = false;
};
static_assert(sizeof(void*) != 8 || sizeof(KvDbStub) <= 40, "a stub grew: every object of a drawing pays for it");

struct KvDbDatabaseData {
  explicit KvDbDatabaseData(KvDbDatabase* owner) : self(owner) {}

  // Lives as long as the objects and ids of this drawing do (see
  // KvDbDatabase::lifetime); a new one after every clear.
  std::shared_ptr<const int> lifetime = std::make_shared<const int>(0);

  // The stub of a handle; with `create`, a new empty stub for an unused
  // handle (the handle seed moves past it).
  KvDbStub* stubFor(KvDbHandle handle, bool create);
  // Makes `object` resident under `handle` (a new handle when null) and
  // answers its id; eDuplicateKey when the handle already has an object.
  Kv::ErrorStatus attach(KvDbObject* object, KvDbHandle handle, KvDbObjectId& id);
  // Drops every object and stub (a failed read leaves an empty database).
  void clear();

  KvDbDatabase* self;
  std::deque<KvDbStub> stubs;
  std::unordered_map<std::uint64_t, KvDbStub*> byHandle;
  std::uint64_t handseed = 1;
  std::uint64_t nextSequence = 1;

  KvDbObjectId blockTable, layerTable, linetypeTable, textStyleTable, viewportTable, viewTable, ucsTable,
      regAppTable, dimStyleTable, namedObjects;
  KvDbObjectId layerZero, byLayer, byBlock, continuous, textStyle, clayer, modelSpace, paperSpace;

  KvDb::UnitsValue insunits = KvDb::kUnitsUndefined;
  KvGePoint3d ucsorg;
  KvGeVector3d ucsxdir = KvGeVector3d::kXAxis;
  KvGeVector3d ucsydir = KvGeVector3d::kYAxis;
  bool tilemode = true;
  KvString codePage = u"ANSI_1252";
  // Header settings not modelled above, by name, in file order.
  std::vector<std::pair<KvString, std::vector<KvResBuf>>> headerVariables;
  // Entries of the CLASSES section, as read.
  std::vector<std::vector<KvResBuf>> classes;

  // Made on first use; ends its transactions before the objects go.
  std::unique_ptr<KvDbTransactionManager> transactions;

  KvString fileName;
  KvString lastFileMessage;
  KvDb::KvDbDwgVersion originalVersion = KvDb::kDwgUnknown;
};

// Binary filing of result buffers (extended data, groups kept as read):
// a count, then every member of each buffer, so nothing depends on the
// code's kind. Reading answers the filer's status.
Kv::ErrorStatus kvdbDwgOutResBufs(KvDbDwgFiler* filer, const std::vector<KvResBuf>& items);
Kv::ErrorStatus kvdbDwgInResBufs(KvDbDwgFiler* filer, std::vector<KvResBuf>& items);

// Registers every class of the host; the system registry calls it once,
// after its dictionaries exist.
void kvdbRegisterHostClasses();

// The member builder of entities: their properties every module sees.
void kvdbBuildEntityMembers(KvRxMemberCollectionBuilder& builder, void* userData);

// Fills an empty database with the default drawing.
void kvdbBuildDefaultDrawing(KvDbDatabase& database);

// Drawing files. Both answer a status and, on failure, a message naming
// the reason (the caller prefixes the file name).
Kv::ErrorStatus kvdbReadDxf(KvDbDatabase& database, const std::string& path, std::string& message);
// Writes the whole drawing to an open file descriptor.
Kv::ErrorStatus kvdbWriteDxf(const KvDbDatabase& database, int fd, KvDb::KvDbDwgVersion version,
                             std::string& message);

// Injected faults, consumed by the operations they affect.
namespace KvDbFaults {
bool takeThrowOnRead();
Kv::ErrorStatus takeSaveFailure();  // eOk when none is pending
// Throws or answers the injected status for an open of this object (by its
// stub, else by its handle); eOk when none.
Kv::ErrorStatus checkOpen(const KvDbStub* stub, KvDbHandle handle);
// The injected status for adding this object to a database; eOk when none.
Kv::ErrorStatus checkAttach(const KvDbObject* object);
// Whether a transaction start was armed to fail (and disarms it).
bool takeTransactionStartFailure();
}  // namespace KvDbFaults
