// Filers: how objects write and read their fields. The DWG filer carries
// typed values (the memory filer keeps them in a list, for copies, undo,
// clones and tests); the DXF filer carries group-coded items of a drawing
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cadhost/kv_db_object.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_rx.h"

// The name a drawing file gives a class (its subclass marker and class
// record): the run-time class name with the format's prefix in place of
// the host's ("KvDbRasterImage" is "AcDbRasterImage").
KvString kvdbDxfClassName(const KvRxClass* cls);

class KvDbDwgFiler : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDwgFiler);
  virtual Kv::ErrorStatus filerStatus() const = 0;
  virtual KvDb::FilerType filerType() const = 0;
  virtual void setFilerStatus(Kv::ErrorStatus status) = 0;
  virtual void resetFilerStatus() = 0;
  virtual Kv::ErrorStatus dwgVersion(KvDb::KvDbDwgVersion& version, KvDb::MaintenanceReleaseVersion& maintenance) const;
  // The database whose ids the filer carries, or null.
  virtual KvDbDatabase* database() const;
  // At most how many values the reads can still take, so that a count read
  // from a file can be refused before anything is made for it;
  // SIZE_MAX when the filer cannot tell.
  virtual std::size_t remainingValues() const;

  // Reads answer the filer's status; a read of the wrong type or past the
  // end sets it to eFilerError and leaves the target unchanged.
  virtual Kv::ErrorStatus readBool(bool* value) = 0;
  virtual Kv::ErrorStatus readInt8(std::int8_t* value) = 0;
  virtual Kv::ErrorStatus readUInt8(std::uint8_t* value) = 0;
  virtual Kv::ErrorStatus readInt16(std::int16_t* value) = 0;
  virtual Kv::ErrorStatus readUInt16(std::uint16_t* value) = 0;
  virtual Kv::ErrorStatus readInt32(std::int32_t* value) = 0;
  virtual Kv::ErrorStatus readUInt32(std::uint32_t* value) = 0;
  virtual Kv::ErrorStatus readInt64(std::int64_t* value) = 0;
  virtual Kv::ErrorStatus readUInt64(std::uint64_t* value) = 0;
  virtual Kv::ErrorStatus readDouble(double* value) = 0;
  virtual Kv::ErrorStatus readString(KvString* value) = 0;
  virtual Kv::ErrorStatus readBytes(void* buffer, std::size_t size) = 0;
  virtual Kv::ErrorStatus readBinaryChunk(std::vector<std::uint8_t>* value) = 0;
  virtual Kv::ErrorStatus readKvDbHandle(KvDbHandle* value) = 0;
  virtual Kv::ErrorStatus readHardOwnershipId(KvDbObjectId* value) = 0;
  virtual Kv::ErrorStatus readSoftOwnershipId(KvDbObjectId* value) = 0;
  virtual Kv::ErrorStatus readHardPointerId(KvDbObjectId* value) = 0;
  virtual Kv::ErrorStatus readSoftPointerId(KvDbObjectId* value) = 0;
  virtual Kv::ErrorStatus readPoint2d(KvGePoint2d* value) = 0;
  virtual Kv::ErrorStatus readPoint3d(KvGePoint3d* value) = 0;
  virtual Kv::ErrorStatus readVector2d(KvGeVector2d* value) = 0;
  virtual Kv::ErrorStatus readVector3d(KvGeVector3d* value) = 0;

  virtual Kv::ErrorStatus writeBool(bool value) = 0;
  virtual Kv::ErrorStatus writeInt8(std::int8_t value) = 0;
  virtual Kv::ErrorStatus writeUInt8(std::uint8_t value) = 0;
  virtual Kv::ErrorStatus writeInt16(std::int16_t value) = 0;
  virtual Kv::ErrorStatus writeUInt16(std::uint16_t value) = 0;
  virtual Kv::ErrorStatus writeInt32(std::int32_t value) = 0;
  virtual Kv::ErrorStatus writeUInt32(std::uint32_t value) = 0;
  virtual Kv::ErrorStatus writeInt64(std::int64_t value) = 0;
  virtual Kv::ErrorStatus writeUInt64(std::uint64_t value) = 0;
  virtual Kv::ErrorStatus writeDouble(double value) = 0;
  virtual Kv::ErrorStatus writeString(const KvString& value) = 0;
  virtual Kv::ErrorStatus writeBytes(const void* buffer, std::size_t size) = 0;
  virtual Kv::ErrorStatus writeBinaryChunk(const std::vector<std::uint8_t>& value) = 0;
  virtual Kv::ErrorStatus writeKvDbHandle(KvDbHandle value) = 0;
  virtual Kv::ErrorStatus writeHardOwnershipId(KvDbObjectId value) = 0;
  virtual Kv::ErrorStatus writeSoftOwnershipId(KvDbObjectId value) = 0;
  virtual Kv::ErrorStatus writeHardPointerId(KvDbObjectId value) = 0;
  virtual Kv::ErrorStatus writeSoftPointerId(KvDbObjectId value) = 0;
  virtual Kv::ErrorStatus writePoint2d(const KvGePoint2d& value) = 0;
  virtual Kv::ErrorStatus writePoint3d(const KvGePoint3d& value) = 0;
  virtual Kv::ErrorStatus writeVector2d(const KvGeVector2d& value) = 0;
  virtual Kv::ErrorStatus writeVector3d(const KvGeVector3d& value) = 0;
};

// A DWG filer over an in-memory list of typed values: what is written is
// read back in the same order, each read checking the value's type.
class KvDbMemoryDwgFiler : public KvDbDwgFiler {
 public:
  KVRX_DECLARE_MEMBERS(KvDbMemoryDwgFiler);
  explicit KvDbMemoryDwgFiler(KvDb::FilerType type = KvDb::kCopyFiler, KvDbDatabase* database = nullptr);
  ~KvDbMemoryDwgFiler() override;

  // Starts reading again from the first value.
  void rewind();
  std::size_t valueCount() const;
  // Exactly the values not read yet.
  std::size_t remainingValues() const override;

  // The four ways an object files the id of another.
  enum class IdKind { kHardOwnership, kSoftOwnership, kHardPointer, kSoftPointer };
  // Calls `translate` with every id written, in order, and keeps what it
  // answers in the id's place: a copy reads the ids it is given.
  void translateIds(const std::function<KvDbObjectId(KvDbObjectId id, IdKind kind)>& translate);

  Kv::ErrorStatus filerStatus() const override;
  KvDb::FilerType filerType() const override;
  // The release the filer stands for (the newest unless set), so that
  // objects filing differently for older formats can be copied as if for
  // one of them. Any format number may be set, not only the saved releases.
  Kv::ErrorStatus dwgVersion(KvDb::KvDbDwgVersion& version, KvDb::MaintenanceReleaseVersion& maintenance) const override;
  void setDwgVersion(KvDb::KvDbDwgVersion version, KvDb::MaintenanceReleaseVersion maintenance = KvDb::kMaintenanceCurrent);
  void setFilerStatus(Kv::ErrorStatus status) override;
  void resetFilerStatus() override;
  KvDbDatabase* database() const override;

  Kv::ErrorStatus readBool(bool* value) override;
  Kv::ErrorStatus readInt8(std::int8_t* value) override;
  Kv::ErrorStatus readUInt8(std::uint8_t* value) override;
  Kv::ErrorStatus readInt16(std::int16_t* value) override;
  Kv::ErrorStatus readUInt16(std::uint16_t* value) override;
  Kv::ErrorStatus readInt32(std::int32_t* value) override;
  Kv::ErrorStatus readUInt32(std::uint32_t* value) override;
  Kv::ErrorStatus readInt64(std::int64_t* value) override;
  Kv::ErrorStatus readUInt64(std::uint64_t* value) override;
  Kv::ErrorStatus readDouble(double* value) override;
  Kv::ErrorStatus readString(KvString* value) override;
  Kv::ErrorStatus readBytes(void* buffer, std::size_t size) override;
  Kv::ErrorStatus readBinaryChunk(std::vector<std::uint8_t>* value) override;
  Kv::ErrorStatus readKvDbHandle(KvDbHandle* value) override;
  Kv::ErrorStatus readHardOwnershipId(KvDbObjectId* value) override;
  Kv::ErrorStatus readSoftOwnershipId(KvDbObjectId* value) override;
  Kv::ErrorStatus readHardPointerId(KvDbObjectId* value) override;
  Kv::ErrorStatus readSoftPointerId(KvDbObjectId* value) override;
  Kv::ErrorStatus readPoint2d(KvGePoint2d* value) override;
  Kv::ErrorStatus readPoint3d(KvGePoint3d* value) override;
  Kv::ErrorStatus readVector2d(KvGeVector2d* value) override;
  Kv::ErrorStatus readVector3d(KvGeVector3d* value) override;

  Kv::ErrorStatus writeBool(bool value) override;
  Kv::ErrorStatus writeInt8(std::int8_t value) override;
  Kv::ErrorStatus writeUInt8(std::uint8_t value) override;
  Kv::ErrorStatus writeInt16(std::int16_t value) override;
  Kv::ErrorStatus writeUInt16(std::uint16_t value) override;
  Kv::ErrorStatus writeInt32(std::int32_t value) override;
  Kv::ErrorStatus writeUInt32(std::uint32_t value) override;
  Kv::ErrorStatus writeInt64(std::int64_t value) override;
  Kv::ErrorStatus writeUInt64(std::uint64_t value) override;
  Kv::ErrorStatus writeDouble(double value) override;
  Kv::ErrorStatus writeString(const KvString& value) override;
  Kv::ErrorStatus writeBytes(const void* buffer, std::size_t size) override;
  Kv::ErrorStatus writeBinaryChunk(const std::vector<std::uint8_t>& value) override;
  Kv::ErrorStatus writeKvDbHandle(KvDbHandle value) override;
  Kv::ErrorStatus writeHardOwnershipId(KvDbObjectId value) override;
  Kv::ErrorStatus writeSoftOwnershipId(KvDbObjectId value) override;
  Kv::ErrorStatus writeHardPointerId(KvDbObjectId value) override;
  Kv::ErrorStatus writeSoftPointerId(KvDbObjectId value) override;
  Kv::ErrorStatus writePoint2d(const KvGePoint2d& value) override;
  Kv::ErrorStatus writePoint3d(const KvGePoint3d& value) override;
  Kv::ErrorStatus writeVector2d(const KvGeVector2d& value) override;
  Kv::ErrorStatus writeVector3d(const KvGeVector3d& value) override;

 private:
  struct Values;
  std::unique_ptr<Values> values_;
  KvDb::FilerType type_;
  KvDbDatabase* database_;
  KvDb::KvDbDwgVersion version_ = KvDb::kDwgNewest;
  KvDb::MaintenanceReleaseVersion maintenance_ = KvDb::kMaintenanceCurrent;
  Kv::ErrorStatus status_ = Kv::eOk;
};

// A DXF filer hands an object the group items of one record (reading) or
// takes the items it writes (writing). Objects read with readItem until it
// answers eEndOfObject, give back one item with pushBackItem, and find
// their subclass data with atSubclassData.
class KvDbDxfFiler : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDxfFiler);
  virtual Kv::ErrorStatus filerStatus() const = 0;
  virtual void setError(Kv::ErrorStatus status, const KvChar* message) = 0;
  virtual KvDb::FilerType filerType() const { return KvDb::kFileFiler; }
  virtual KvDb::KvDbDwgVersion dwgVersion() const = 0;
  virtual KvDbDatabase* database() const = 0;

  // The next item; eEndOfObject when the record's items are used up.
  virtual Kv::ErrorStatus readItem(KvResBuf* item) = 0;
  // Makes the last item read the next one again (one step back).
  virtual Kv::ErrorStatus pushBackItem() = 0;
  // True (and the marker consumed) when the next item is subclass marker
  // 100 with this name.
  virtual bool atSubclassData(const KvChar* subclassName) = 0;
  virtual bool atEndOfObject() = 0;
  // True when the next item starts extended data (1001).
  virtual bool atExtendedData() = 0;
  // Resolves a handle read from the file to the id of the object that has
  // or will have it (a stub is made for a handle not seen yet).
  virtual KvDbObjectId idForHandle(KvDbHandle handle) = 0;

  virtual Kv::ErrorStatus writeItem(const KvResBuf& item) = 0;
  virtual Kv::ErrorStatus writeString(int code, const KvChar* value) = 0;
  virtual Kv::ErrorStatus writeString(int code, const KvString& value) = 0;
  virtual Kv::ErrorStatus writeBool(int code, bool value) = 0;
  virtual Kv::ErrorStatus writeInt16(int code, std::int16_t value) = 0;
  virtual Kv::ErrorStatus writeInt32(int code, std::int32_t value) = 0;
  virtual Kv::ErrorStatus writeInt64(int code, std::int64_t value) = 0;
  virtual Kv::ErrorStatus writeUInt8(int code, std::uint8_t value) = 0;
  virtual Kv::ErrorStatus writeDouble(int code, double value) = 0;
  virtual Kv::ErrorStatus writeAngle(int code, double radians) = 0;  // written in degrees
  virtual Kv::ErrorStatus writePoint2d(int code, const KvGePoint2d& value) = 0;
  virtual Kv::ErrorStatus writePoint3d(int code, const KvGePoint3d& value) = 0;
  virtual Kv::ErrorStatus writeVector3d(int code, const KvGeVector3d& value) = 0;
  virtual Kv::ErrorStatus writeHandle(int code, KvDbHandle value) = 0;
  virtual Kv::ErrorStatus writeObjectId(int code, KvDbObjectId value) = 0;  // its handle; 0 for null
  virtual Kv::ErrorStatus writeBinaryChunk(int code, const std::vector<std::uint8_t>& value) = 0;
};
