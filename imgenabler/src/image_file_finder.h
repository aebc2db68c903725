// How a definition's file search looks for an image that is not where the
// drawing says: by name in the drawing's search folders, with the other
// image extensions, then in the base folder and the drawing's folder.
#pragma once

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

class IKvImageFileFinder {
 public:
  virtual ~IKvImageFileFinder();
  // eOk with the full path in `found`; eFileNotFound, or eNotApplicable
  // without the host's internal services.
  virtual Kv::ErrorStatus searchImageFile(KvString& found, const KvChar* sourcePath, const KvChar* baseName,
                                          KvDbDatabase* database) = 0;
  virtual bool resolveImagePath(bool isRelative, const KvChar* sourcePath, KvString& found) = 0;
};

class KvImageFileFinder : public IKvImageFileFinder {
 public:
  KvImageFileFinder();
  ~KvImageFileFinder() override;
  Kv::ErrorStatus searchImageFile(KvString& found, const KvChar* sourcePath, const KvChar* baseName,
                                  KvDbDatabase* database) override;
  // This module offers no such resolution: false.
  bool resolveImagePath(bool isRelative, const KvChar* sourcePath, KvString& found) override;
};

namespace imgenabler {

// The module's finder while its statics live; null otherwise.
IKvImageFileFinder* imageFileFinder();

// A file the imaging toolkit can open and accepts.
bool isReadableImageFile(const KvString& path);
// The files of a folder whose names match the name literally followed by
// anything ("photo" lists photo.*, "photo.jpg" lists photo.jpg*), in name
// order; a "*" or "?" in the name matches only itself.
std::vector<KvString> matchingFiles(const KvString& folder, const KvString& name);

}  // namespace imgenabler
