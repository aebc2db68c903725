// The DWG filer over a list of typed values. Every value keeps the kind it
// was written as, so a class whose reads do not mirror its writes fails at
// the first mismatch instead of reading garbage.
#include <cstring>
#include <limits>
#include <utility>
#include <variant>

#include "cadhost/kv_db_filer.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"

// Gives the base filer its default answers, then implements the in-memory filer. Each write
// appends one Value, a kind tag with its payload, to a single list; each read takes the value at
// the cursor if the tag matches. Writing does not move the cursor, so a freshly filled filer reads
// from its start, and rewind allows another pass. The first failed read is kept in status_ and
// stops later reads until the status is reset. Between writing and reading, translateIds can swap
// the stored ids for others.
Kv::ErrorStatus KvDbDwgFiler::dwgVersion(KvDb::KvDbDwgVersion& version,
                                         KvDb::MaintenanceReleaseVersion& maintenance) const {
  version = KvDb::kDwgNewest;
  maintenance = KvDb::kMaintenanceCurrent;
  return Kv::eOk;
}

KvDbDatabase* KvDbDwgFiler::database() const { return nullptr; }

// A filer that keeps no count answers with the largest size_t, so a stored length compared with it
// never looks too long.
std::size_t KvDbDwgFiler::remainingValues() const { return std::numeric_limits<std::size_t>::max(); }

namespace {

// Finer than the payload types: kBool, kInt8, kInt16, kInt32 and kInt64 all travel as
// std::int64_t, and only this tag tells them apart when read.
enum class Kind {
  kBool,
  kInt8,
  kUInt8,
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kInt64,
  kUInt64,
  kDouble,
  kString,
  kBytes,
  kBinaryChunk,
  kHandle,
  kHardOwnershipId,
  kSoftOwnershipId,
  kHardPointerId,
  kSoftPointerId,
  kPoint2d,
  kPoint3d,
  kVector2d,
  kVector3d,
};

using Payload = std::variant<std::int64_t, std::uint64_t, double, KvString, std::vector<std::uint8_t>, KvDbHandle,
                             KvDbStub*, KvGePoint2d, KvGePoint3d, KvGeVector2d, KvGeVector3d>;

// The payload must hold the alternative that the reader of this kind asks std::get for; any other
// pairing throws std::bad_variant_access instead of returning an error status.
struct Value {
  Kind kind;
  Payload payload;
};

}  // namespace

// The cursor moves only after a match and the list only grows, so next never passes list.size()
// and the subtraction in remainingValues cannot wrap.
struct KvDbMemoryDwgFiler::Values {
  std::vector<Value> list;
  std::size_t next = 0;  // the value the next read takes

  // The next value when it is of `kind`, else null; peek leaves it unread.
  const Value* peek(Kind kind) const {
    // The pointer leads into the vector, so it must be used before another write, which may
    // reallocate the list.
    return next < list.size() && list[next].kind == kind ? &list[next] : nullptr;
  }
  // A miss leaves the cursor where it was, so once the status is reset the same value can still be
  // read as its right kind.
  const Value* take(Kind kind) {
    const Value* value = peek(kind);
    if (value != nullptr) ++next;
    return value;
  }
};

KvDbMemoryDwgFiler::KvDbMemoryDwgFiler(KvDb::FilerType type, KvDbDatabase* database)
    : values_(std::make_unique<Values>()), type_(type), database_(database) {}

// Defined here because unique_ptr needs the complete Values type to delete it.
KvDbMemoryDwgFiler::~KvDbMemoryDwgFiler() = default;

// Leaves status_ alone: after a failed read, resetFilerStatus is needed too before values can be
// read again.
void KvDbMemoryDwgFiler::rewind() { values_->next = 0; }
std::size_t KvDbMemoryDwgFiler::valueCount() const { return values_->list.size(); }
std::size_t KvDbMemoryDwgFiler::remainingValues() const { return values_->list.size() - values_->next; }

// Covers the whole list, values already read included. Handles written with writeKvDbHandle are
// not ids and stay as they are. The callback is told the kind of reference, so it can treat owned
// objects and mere pointers differently.
void KvDbMemoryDwgFiler::translateIds(const std::function<KvDbObjectId(KvDbObjectId id, IdKind kind)>& translate) {
  static constexpr std::pair<Kind, IdKind> kIdKinds[] = {{Kind::kHardOwnershipId, IdKind::kHardOwnership},
                                                         {Kind::kSoftOwnershipId, IdKind::kSoftOwnership},
                                                         {Kind::kHardPointerId, IdKind::kHardPointer},
                                                         {Kind::kSoftPointerId, IdKind::kSoftPointer}};
  for (Value& value : values_->list) {
    for (const auto& [kind, idKind] : kIdKinds) {
      if (value.kind != kind) continue;
      const KvDbObjectId id = KvDbHostAccess::idOf(std::get<KvDbStub*>(value.payload));
      // Only the stub is replaced. The value keeps its tag and its place, so the reads that follow
      // match as before.
      value.payload = KvDbHostAccess::stub(translate(id, idKind));
    }
  }
}

Kv::ErrorStatus KvDbMemoryDwgFiler::filerStatus() const { return status_; }
KvDb::FilerType KvDbMemoryDwgFiler::filerType() const { return type_; }

Kv::ErrorStatus KvDbMemoryDwgFiler::dwgVersion(KvDb::KvDbDwgVersion& version,
                                               KvDb::MaintenanceReleaseVersion& maintenance) const {
  version = version_;
  maintenance = maintenance_;
  return Kv::eOk;
}

// Changes only what dwgVersion answers; values already in the list are not converted.
void KvDbMemoryDwgFiler::setDwgVersion(KvDb::KvDbDwgVersion version, KvDb::MaintenanceReleaseVersion maintenance) {
  version_ = version;
  maintenance_ = maintenance;
}
// Any status but eOk makes the reads return it without taking a value, while writes still append.
void KvDbMemoryDwgFiler::setFilerStatus(Kv::ErrorStatus status) { status_ = status; }
void KvDbMemoryDwgFiler::resetFilerStatus() { status_ = Kv::eOk; }
KvDbDatabase* KvDbMemoryDwgFiler::database() const { return database_; }

namespace {

// Reads one value of `kind` stored as `Stored` into `target`. A filer
// already in error reads nothing more, so one mismatch cannot shift every
// later field into the wrong member.
template <class Stored, class Target, class Values>
Kv::ErrorStatus readValue(Values& values, Kv::ErrorStatus& status, Kind kind, Target* target) {
  // A null target is refused before anything else, without taking a value or touching the filer's
  // status.
  if (target == nullptr) return Kv::eNullPtr;
  if (status != Kv::eOk) return status;
  // The tag fixes the width, so the cast back loses nothing: a std::uint8_t 200 is stored as a
  // 64-bit 200 and can only be read as kUInt8.
  const Value* value = values.take(kind);
  // Reached at the end of the list as well as on a wrong kind. After writeInt16(7), readInt32
  // lands here, the 7 stays unread, and the error is kept through the status reference.
  if (value == nullptr) return status = Kv::eFilerError;
  *target = static_cast<Target>(std::get<Stored>(value->payload));
  return status;
}

template <class Values>
Kv::ErrorStatus readId(Values& values, Kv::ErrorStatus& status, Kind kind, KvDbObjectId* target) {
  // Read into a local first, so a failed read leaves the caller's id unchanged.
  KvDbStub* stub = nullptr;
  const Kv::ErrorStatus result = readValue<KvDbStub*>(values, status, kind, &stub);
  if (result == Kv::eOk) *target = KvDbHostAccess::idOf(stub);
  return result;
}

}  // namespace

Kv::ErrorStatus KvDbMemoryDwgFiler::readBool(bool* value) {
  // Checked here because readValue sees only the address of the local and could not notice a null
  // target.
  if (value == nullptr) return Kv::eNullPtr;
  std::int64_t stored = 0;
  const Kv::ErrorStatus result = readValue<std::int64_t>(*values_, status_, Kind::kBool, &stored);
  if (result == Kv::eOk) *value = stored != 0;
  return result;
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt8(std::int8_t* value) {
  return readValue<std::int64_t>(*values_, status_, Kind::kInt8, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readUInt8(std::uint8_t* value) {
  return readValue<std::uint64_t>(*values_, status_, Kind::kUInt8, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt16(std::int16_t* value) {
  return readValue<std::int64_t>(*values_, status_, Kind::kInt16, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readUInt16(std::uint16_t* value) {
  return readValue<std::uint64_t>(*values_, status_, Kind::kUInt16, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt32(std::int32_t* value) {
  return readValue<std::int64_t>(*values_, status_, Kind::kInt32, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readUInt32(std::uint32_t* value) {
  return readValue<std::uint64_t>(*values_, status_, Kind::kUInt32, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readInt64(std::int64_t* value) {
  return readValue<std::int64_t>(*values_, status_, Kind::kInt64, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readUInt64(std::uint64_t* value) {
  return readValue<std::uint64_t>(*values_, status_, Kind::kUInt64, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readDouble(double* value) {
  return readValue<double>(*values_, status_, Kind::kDouble, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readString(KvString* value) {
  return readValue<KvString>(*values_, status_, Kind::kString, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readBytes(void* buffer, std::size_t size) {
  if (buffer == nullptr && size != 0) return Kv::eNullPtr;
  if (status_ != Kv::eOk) return status_;
  // Looks without taking, so a wrong size leaves the cursor on the value: 16 bytes written and 8
  // asked for is an error with all 16 still unread.
  const Value* value = values_->peek(Kind::kBytes);
  // The reader must ask for exactly what was written: a short read would
  // leave bytes behind that the next field takes for itself.
  if (value == nullptr || std::get<std::vector<std::uint8_t>>(value->payload).size() != size)
    return status_ = Kv::eFilerError;
  // A size of zero may come with a null buffer, which memcpy must not be given even for no bytes.
  if (size != 0) std::memcpy(buffer, std::get<std::vector<std::uint8_t>>(value->payload).data(), size);
  ++values_->next;
  return status_;
}
// Unlike readBytes, the caller need not know the size, as the vector brings its own. The two kinds
// are not interchangeable.
Kv::ErrorStatus KvDbMemoryDwgFiler::readBinaryChunk(std::vector<std::uint8_t>* value) {
  return readValue<std::vector<std::uint8_t>>(*values_, status_, Kind::kBinaryChunk, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readKvDbHandle(KvDbHandle* value) {
  return readValue<KvDbHandle>(*values_, status_, Kind::kHandle, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readHardOwnershipId(KvDbObjectId* value) {
  return readId(*values_, status_, Kind::kHardOwnershipId, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readSoftOwnershipId(KvDbObjectId* value) {
  return readId(*values_, status_, Kind::kSoftOwnershipId, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readHardPointerId(KvDbObjectId* value) {
  return readId(*values_, status_, Kind::kHardPointerId, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readSoftPointerId(KvDbObjectId* value) {
  return readId(*values_, status_, Kind::kSoftPointerId, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readPoint2d(KvGePoint2d* value) {
  return readValue<KvGePoint2d>(*values_, status_, Kind::kPoint2d, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readPoint3d(KvGePoint3d* value) {
  return readValue<KvGePoint3d>(*values_, status_, Kind::kPoint3d, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readVector2d(KvGeVector2d* value) {
  return readValue<KvGeVector2d>(*values_, status_, Kind::kVector2d, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::readVector3d(KvGeVector3d* value) {
  return readValue<KvGeVector3d>(*values_, status_, Kind::kVector3d, value);
}

namespace {

// Appends even when the filer is in error and then returns that earlier status, so a failing
// result does not mean the value was left out.
template <class Values>
Kv::ErrorStatus writeValue(Values& values, Kv::ErrorStatus status, Kind kind, Payload payload) {
  values.list.push_back(Value{kind, std::move(payload)});
  return status;
}

}  // namespace

Kv::ErrorStatus KvDbMemoryDwgFiler::writeBool(bool value) {
  return writeValue(*values_, status_, Kind::kBool, std::int64_t{value ? 1 : 0});
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt8(std::int8_t value) {
  return writeValue(*values_, status_, Kind::kInt8, std::int64_t{value});
}
// An 8-bit unsigned value fits both integer alternatives of the payload, so the type is spelled
// out to select the one readUInt8 gets.
Kv::ErrorStatus KvDbMemoryDwgFiler::writeUInt8(std::uint8_t value) {
  return writeValue(*values_, status_, Kind::kUInt8, std::uint64_t{value});
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt16(std::int16_t value) {
  return writeValue(*values_, status_, Kind::kInt16, std::int64_t{value});
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeUInt16(std::uint16_t value) {
  return writeValue(*values_, status_, Kind::kUInt16, std::uint64_t{value});
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt32(std::int32_t value) {
  return writeValue(*values_, status_, Kind::kInt32, std::int64_t{value});
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeUInt32(std::uint32_t value) {
  return writeValue(*values_, status_, Kind::kUInt32, std::uint64_t{value});
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeInt64(std::int64_t value) {
  return writeValue(*values_, status_, Kind::kInt64, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeUInt64(std::uint64_t value) {
  return writeValue(*values_, status_, Kind::kUInt64, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeDouble(double value) {
  return writeValue(*values_, status_, Kind::kDouble, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeString(const KvString& value) {
  return writeValue(*values_, status_, Kind::kString, value);
}
// Copies the bytes, so the buffer may go away afterwards. A size of zero still adds an entry,
// which the reader must take with a readBytes of zero.
Kv::ErrorStatus KvDbMemoryDwgFiler::writeBytes(const void* buffer, std::size_t size) {
  if (buffer == nullptr && size != 0) return Kv::eNullPtr;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  return writeValue(*values_, status_, Kind::kBytes, std::vector<std::uint8_t>(bytes, bytes + size));
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeBinaryChunk(const std::vector<std::uint8_t>& value) {
  return writeValue(*values_, status_, Kind::kBinaryChunk, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeKvDbHandle(KvDbHandle value) {
  return writeValue(*values_, status_, Kind::kHandle, value);
}
// Keeps the bare stub pointer without owning it. The four id writers differ only in the tag, yet
// an id written as hard ownership cannot be read as a soft pointer.
Kv::ErrorStatus KvDbMemoryDwgFiler::writeHardOwnershipId(KvDbObjectId value) {
  return writeValue(*values_, status_, Kind::kHardOwnershipId, KvDbHostAccess::stub(value));
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeSoftOwnershipId(KvDbObjectId value) {
  return writeValue(*values_, status_, Kind::kSoftOwnershipId, KvDbHostAccess::stub(value));
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeHardPointerId(KvDbObjectId value) {
  return writeValue(*values_, status_, Kind::kHardPointerId, KvDbHostAccess::stub(value));
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeSoftPointerId(KvDbObjectId value) {
  return writeValue(*values_, status_, Kind::kSoftPointerId, KvDbHostAccess::stub(value));
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writePoint2d(const KvGePoint2d& value) {
  return writeValue(*values_, status_, Kind::kPoint2d, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writePoint3d(const KvGePoint3d& value) {
  return writeValue(*values_, status_, Kind::kPoint3d, value);
}
// Vectors and points carry separate tags, so a field written with writePoint2d cannot be read back
// with readVector2d.
Kv::ErrorStatus KvDbMemoryDwgFiler::writeVector2d(const KvGeVector2d& value) {
  return writeValue(*values_, status_, Kind::kVector2d, value);
}
Kv::ErrorStatus KvDbMemoryDwgFiler::writeVector3d(const KvGeVector3d& value) {
  return writeValue(*values_, status_, Kind::kVector3d, value);
}
