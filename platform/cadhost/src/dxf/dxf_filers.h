// The DXF filers the drawing reader and writer hand to objects: one over
// the items of a record read from a file, one over the group writer. Each
// refuses the other direction with eNotApplicable.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cadhost/kv_db_filer.h"
#include "dxf/dxf_group_writer.h"
#include "dxf/dxf_modeler_data.h"

class DxfFilerBase : public KvDbDxfFiler {
 public:
  DxfFilerBase(KvDbDatabase* database, KvDb::KvDbDwgVersion version) : database_(database), version_(version) {}

  Kv::ErrorStatus filerStatus() const override { return status_; }
  // The first error stays, with its message.
  void setError(Kv::ErrorStatus status, const KvChar* message) override;
  KvDb::KvDbDwgVersion dwgVersion() const override { return version_; }
  KvDbDatabase* database() const override { return database_; }
  const std::string& errorMessage() const { return message_; }

  Kv::ErrorStatus readItem(KvResBuf* item) override;
  Kv::ErrorStatus pushBackItem() override;
  bool atSubclassData(const KvChar* subclassName) override;
  bool atEndOfObject() override;
  bool atExtendedData() override;
  KvDbObjectId idForHandle(KvDbHandle handle) override;

  Kv::ErrorStatus writeItem(const KvResBuf& item) override;
  Kv::ErrorStatus writeString(int code, const KvChar* value) override;
  Kv::ErrorStatus writeString(int code, const KvString& value) override;
  Kv::ErrorStatus writeBool(int code, bool value) override;
  Kv::ErrorStatus writeInt16(int code, std::int16_t value) override;
  Kv::ErrorStatus writeInt32(int code, std::int32_t value) override;
  Kv::ErrorStatus writeInt64(int code, std::int64_t value) override;
  Kv::ErrorStatus writeUInt8(int code, std::uint8_t value) override;
  Kv::ErrorStatus writeDouble(int code, double value) override;
  Kv::ErrorStatus writeAngle(int code, double radians) override;
  Kv::ErrorStatus writePoint2d(int code, const KvGePoint2d& value) override;
  Kv::ErrorStatus writePoint3d(int code, const KvGePoint3d& value) override;
  Kv::ErrorStatus writeVector3d(int code, const KvGeVector3d& value) override;
  Kv::ErrorStatus writeHandle(int code, KvDbHandle value) override;
  Kv::ErrorStatus writeObjectId(int code, KvDbObjectId value) override;
  Kv::ErrorStatus writeBinaryChunk(int code, const std::vector<std::uint8_t>& value) override;

 protected:
  Kv::ErrorStatus refuse();

 private:
  KvDbDatabase* database_;
  KvDb::KvDbDwgVersion version_;
  Kv::ErrorStatus status_ = Kv::eOk;
  std::string message_;
};

// Hands an object the items of one record read from a file (the record
// name and the extended data already taken off). References resolve to
// the objects that have, or will have, their handles.
class DxfRecordInFiler : public DxfFilerBase {
 public:
  DxfRecordInFiler(KvDbDatabase& database, KvDb::KvDbDwgVersion version, const std::vector<KvResBuf>& items);

  // Index of the next item.
  std::size_t position() const { return position_; }
  // How many of the record's groups the object reading it kept as read.
  std::ptrdiff_t keptGroups() const { return keptGroups_; }
  void noteKeptGroups(std::ptrdiff_t count) { keptGroups_ += count; }
  // What the object mended or gave up while reading, for the drawing's
  // file message; the record is read all the same.
  const std::vector<std::string>& recoveries() const { return recoveries_; }
  void noteRecovery(std::string text) { recoveries_.push_back(std::move(text)); }

  Kv::ErrorStatus readItem(KvResBuf* item) override;
  Kv::ErrorStatus pushBackItem() override;
  bool atSubclassData(const KvChar* subclassName) override;
  bool atEndOfObject() override;
  bool atExtendedData() override;
  KvDbObjectId idForHandle(KvDbHandle handle) override;

 private:
  const std::vector<KvResBuf>& items_;
  std::size_t position_ = 0;
  // A record without subclass markers (R12 writes none, some writers leave
  // them out) does not say where one subclass's groups end and the next
  // one's begin: each subclass reads all of the record's own groups, from
  // where the first one began, and takes the codes it knows.
  bool markerless_ = false;
  std::optional<std::size_t> subclassesStart_;
  std::ptrdiff_t keptGroups_ = 0;
  std::vector<std::string> recoveries_;
};

// Writes what an object files through the group writer, for the release
// being saved.
class DxfGroupOutFiler : public DxfFilerBase {
 public:
  DxfGroupOutFiler(const KvDbDatabase& database, KvDb::KvDbDwgVersion version, DxfGroupWriter& writer)
      : DxfFilerBase(const_cast<KvDbDatabase*>(&database), version), writer_(writer) {}

  Kv::ErrorStatus filerStatus() const override;

  Kv::ErrorStatus writeItem(const KvResBuf& item) override;
  Kv::ErrorStatus writeString(int code, const KvChar* value) override;
  Kv::ErrorStatus writeString(int code, const KvString& value) override;
  Kv::ErrorStatus writeBool(int code, bool value) override;
  Kv::ErrorStatus writeInt16(int code, std::int16_t value) override;
  Kv::ErrorStatus writeInt32(int code, std::int32_t value) override;
  Kv::ErrorStatus writeInt64(int code, std::int64_t value) override;
  Kv::ErrorStatus writeUInt8(int code, std::uint8_t value) override;
  Kv::ErrorStatus writeDouble(int code, double value) override;
  Kv::ErrorStatus writeAngle(int code, double radians) override;
  Kv::ErrorStatus writePoint2d(int code, const KvGePoint2d& value) override;
  Kv::ErrorStatus writePoint3d(int code, const KvGePoint3d& value) override;
  Kv::ErrorStatus writeVector3d(int code, const KvGeVector3d& value) override;
  Kv::ErrorStatus writeHandle(int code, KvDbHandle value) override;
  Kv::ErrorStatus writeObjectId(int code, KvDbObjectId value) override;
  Kv::ErrorStatus writeBinaryChunk(int code, const std::vector<std::uint8_t>& value) override;

  // The binary save data the entities hand over, for the data-storage
  // section written after the objects.
  void storeStream(dxfmodeler::StoredStream stream) { streams_.push_back(std::move(stream)); }
  const std::vector<dxfmodeler::StoredStream>& storedStreams() const { return streams_; }

 private:
  DxfGroupWriter& writer_;
  std::vector<dxfmodeler::StoredStream> streams_;
};
