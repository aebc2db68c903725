#include "dxf/dxf_filers.h"

#include <algorithm>
#include <numbers>

#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/dxf_values.h"

namespace {


}  // namespace

void DxfFilerBase::setError(Kv::ErrorStatus status, const KvChar* message) {
  if (status_ != Kv::eOk) return;
  status_ = status;
  message_ = message != nullptr ? kvStringToUtf8(message) : std::string();
}

Kv::ErrorStatus DxfFilerBase::refuse() { return Kv::eNotApplicable; }

Kv::ErrorStatus DxfFilerBase::readItem(KvResBuf*) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::pushBackItem() { return refuse(); }
bool DxfFilerBase::atSubclassData(const KvChar*) { return false; }
bool DxfFilerBase::atEndOfObject() { return true; }
bool DxfFilerBase::atExtendedData() { return false; }
KvDbObjectId DxfFilerBase::idForHandle(KvDbHandle) { return KvDbObjectId::kNull; }

Kv::ErrorStatus DxfFilerBase::writeItem(const KvResBuf&) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeString(int, const KvChar*) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeString(int, const KvString&) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeBool(int, bool) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeInt16(int, std::int16_t) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeInt32(int, std::int32_t) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeInt64(int, std::int64_t) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeUInt8(int, std::uint8_t) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeDouble(int, double) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeAngle(int, double) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writePoint2d(int, const KvGePoint2d&) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writePoint3d(int, const KvGePoint3d&) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeVector3d(int, const KvGeVector3d&) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeHandle(int, KvDbHandle) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeObjectId(int, KvDbObjectId) { return refuse(); }
Kv::ErrorStatus DxfFilerBase::writeBinaryChunk(int, const std::vector<std::uint8_t>&) { return refuse(); }

Kv::ErrorStatus DxfRecordInFiler::readItem(KvResBuf* item) {
  if (item == nullptr) return Kv::eNullPtr;
  if (position_ >= items_.size()) return Kv::eEndOfObject;
  *item = items_[position_++];
  return Kv::eOk;
}

Kv::ErrorStatus DxfRecordInFiler::pushBackItem() {
  if (position_ == 0) return Kv::eInvalidInput;
  --position_;
  return Kv::eOk;
}

DxfRecordInFiler::DxfRecordInFiler(KvDbDatabase& database, KvDb::KvDbDwgVersion version,
                                   const std::vector<KvResBuf>& items)
    : DxfFilerBase(&database, version), items_(items) {
  markerless_ = std::none_of(items_.begin(), items_.end(),
                             [](const KvResBuf& item) { return item.restype == dxfcode::kSubclassMarker; });
}

bool DxfRecordInFiler::atSubclassData(const KvChar* subclassName) {
  if (markerless_) {
    if (subclassesStart_) {
      position_ = *subclassesStart_;
    } else {
      subclassesStart_ = position_;
    }
    return false;
  }
  if (position_ >= items_.size() || subclassName == nullptr) return false;
  const KvResBuf& item = items_[position_];
  if (item.restype != dxfcode::kSubclassMarker || !(item.text == subclassName)) return false;
  ++position_;
  return true;
}

bool DxfRecordInFiler::atEndOfObject() { return position_ >= items_.size(); }

bool DxfRecordInFiler::atExtendedData() {
  return position_ < items_.size() && items_[position_].restype == dxfcode::kXDataApplication;
}

KvDbObjectId DxfRecordInFiler::idForHandle(KvDbHandle handle) {
  if (handle.isNull()) return KvDbObjectId::kNull;
  return KvDbHostAccess::idOf(KvDbHostAccess::data(*database()).stubFor(handle, true));
}

Kv::ErrorStatus DxfGroupOutFiler::filerStatus() const {
  const Kv::ErrorStatus own = DxfFilerBase::filerStatus();
  return own != Kv::eOk ? own : writer_.status();
}

// A pointer kept as read among an object's groups is written as none when
// its object is not in the drawing: a reference to nothing makes a file
// other programs refuse.
Kv::ErrorStatus DxfGroupOutFiler::writeItem(const KvResBuf& item) {
  if (dxfIsPointerCode(item.restype) && !item.handle.isNull() && !dxfIsNotAHandle(item)) {
    const KvDbStub* stub = KvDbHostAccess::data(*database()).stubFor(item.handle, false);
    if (stub == nullptr || stub->object == nullptr || stub->erased) {
      writer_.handle(item.restype, KvDbHandle());
      return filerStatus();
    }
  }
  writer_.item(item);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeString(int code, const KvChar* value) {
  writer_.text(code, value != nullptr ? std::u16string_view(value) : std::u16string_view());
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeString(int code, const KvString& value) {
  writer_.text(code, value.view());
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeBool(int code, bool value) {
  writer_.integer(code, value ? 1 : 0);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeInt16(int code, std::int16_t value) {
  writer_.integer(code, value);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeInt32(int code, std::int32_t value) {
  writer_.integer(code, value);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeInt64(int code, std::int64_t value) {
  writer_.integer(code, value);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeUInt8(int code, std::uint8_t value) {
  writer_.integer(code, value);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeDouble(int code, double value) {
  writer_.real(code, value);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeAngle(int code, double radians) {
  writer_.real(code, radians * 180.0 / std::numbers::pi);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writePoint2d(int code, const KvGePoint2d& value) {
  writer_.point(code, KvGePoint3d(value.x, value.y, 0.0), 2);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writePoint3d(int code, const KvGePoint3d& value) {
  writer_.point(code, value);
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeVector3d(int code, const KvGeVector3d& value) {
  writer_.point(code, KvGePoint3d(value.x, value.y, value.z));
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeHandle(int code, KvDbHandle value) {
  writer_.handle(code, value);
  return filerStatus();
}

// An erased object is not written, so a reference to it would dangle in
// the file: it is written as no reference. A handle the drawing referred
// to without ever giving its object stays as it was read.
Kv::ErrorStatus DxfGroupOutFiler::writeObjectId(int code, KvDbObjectId value) {
  writer_.handle(code, value.isNull() || value.isErased() ? KvDbHandle() : value.handle());
  return filerStatus();
}

Kv::ErrorStatus DxfGroupOutFiler::writeBinaryChunk(int code, const std::vector<std::uint8_t>& value) {
  writer_.binary(code, value);
  return filerStatus();
}

KvString kvdbDxfClassName(const KvRxClass* cls) {
  if (cls == nullptr) return KvString();
  const std::u16string_view name(cls->name());
  if (name.size() <= 2 || name.substr(0, 2) != u"Kv") return KvString(cls->name());
  KvString fileName(u"Ac");
  fileName.append(name.data() + 2, static_cast<std::uint32_t>(name.size() - 2));
  return fileName;
}
