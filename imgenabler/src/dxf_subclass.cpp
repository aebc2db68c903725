/*
 * Compares a filer's drawing version with a given number and steps through DXF records. Each
 * version test first settles what an unknown version means, then makes one integer comparison.
 */
#include "dxf_subclass.h"

namespace imgenabler {
namespace {

constexpr int kInvertedClipVersion = 28;

}  // namespace

KvString dxfSubclassMarker(const KvRxObject* object) {
  return kvdbDxfClassName(object != nullptr ? object->isA() : nullptr);
}

// An unknown version gives false here but true in isFilerOlderThan for the same DWG filer, so
// neither test can be written through the other.
bool filerVersionAtMost(const KvDbDwgFiler* filer, int version) {
  KvDb::KvDbDwgVersion dwgVersion = KvDb::kDwgUnknown;
  KvDb::MaintenanceReleaseVersion maintenance = KvDb::kMaintenanceCurrent;
  if (filer->dwgVersion(dwgVersion, maintenance) != Kv::eOk || dwgVersion == KvDb::kDwgUnknown) return false;
  return dwgVersion <= version;
}

bool filerVersionAtMost(const KvDbDxfFiler* filer, int version) {
  const KvDb::KvDbDwgVersion dwgVersion = filer->dwgVersion();
  return dwgVersion != KvDb::kDwgUnknown && dwgVersion <= version;
}

bool isFilerOlderThan(const KvDbDwgFiler* filer, int version) {
  KvDb::KvDbDwgVersion dwgVersion = KvDb::kDwgUnknown;
  KvDb::MaintenanceReleaseVersion maintenance = KvDb::kMaintenanceCurrent;
  if (filer->dwgVersion(dwgVersion, maintenance) != Kv::eOk || dwgVersion == KvDb::kDwgUnknown) return true;
  return dwgVersion < version;
}

// Versions are whole numbers, so older than 28 is the same as at most 27.
bool isFilerOlderThan(const KvDbDxfFiler* filer, int version) { return filerVersionAtMost(filer, version - 1); }

bool isPre28Filer(const KvDbDwgFiler* filer) { return isFilerOlderThan(filer, kInvertedClipVersion); }

bool isPre28Filer(const KvDbDxfFiler* filer) { return isFilerOlderThan(filer, kInvertedClipVersion); }

bool nextItem(KvDbDxfFiler* filer, KvResBuf& item, Kv::ErrorStatus& status) {
  const Kv::ErrorStatus read = filer->readItem(&item);
  if (read == Kv::eOk) return true;
  // The normal end of a record is replaced by the filer's own status, so callers see eEndOfObject
  // as no failure of its own.
  status = read == Kv::eEndOfObject ? filer->filerStatus() : read;
  return false;
}

}  // namespace imgenabler
