// Host application services: the object a program installs to give the
// host its file search, folders, fonts and working database. One is
// installed per process at a time.
#pragma once

#include <utility>
#include <vector>

#include "cadhost/kv_pal.h"
#include "cadhost/kv_rx.h"
#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

class KvDbDatabase;

namespace KvDbHost {
// Hints of a file search.
enum FindFileHint : int {
  kDefault = 0,
  kFontFile = 1,
  kShapeFile = 2,
  kTrueTypeFile = 3,
  kImageFile = 4,
  kReferencedDrawing = 5,
  kPatternFile = 6,
  kModuleApplication = 7,
  kFontMapFile = 8,
};
}  // namespace KvDbHost

// What getRemoteFile answers: the file is available locally (downloaded
// now, from the cache, or local already), the name is not a remote file,
// or the transfer failed.
enum KvRemoteFileStatus : int {
  kKvRemoteFileDownloaded = 20000,
  kKvRemoteFileCached = 20001,
  kKvRemoteFileFailed = 20002,
  kKvRemoteFileLocal = 20012,
  kKvNotRemoteFile = 20013,
};

class KvDbHostApplicationServices : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbHostApplicationServices);
  // `createGlobals` is kept for the host's signature.
  explicit KvDbHostApplicationServices(int createGlobals = 1);
  ~KvDbHostApplicationServices() override;

  // Writes the full path of a file into `fileOut` (bufferLength units with
  // the terminator); by default the name itself when it names an existing
  // file, else the drawing's folder is tried. eFileNotFound otherwise.
  virtual Kv::ErrorStatus findFile(KvChar* fileOut, int bufferLength, const KvChar* fileName,
                                   KvDbDatabase* database = nullptr, KvDbHost::FindFileHint hint = KvDbHost::kDefault);
  // Folders for per-user and all-user data.
  virtual Kv::ErrorStatus getRoamableRootFolder(const KvChar*& folder);
  virtual Kv::ErrorStatus getLocalRootFolder(const KvChar*& folder);
  virtual Kv::ErrorStatus getAllUsersRootFolder(const KvChar*& folder);
  // The value the services keep for the host (see setStoredValue).
  virtual void* storedValue() const;
  // A substitute for a font that is missing; by default the alternate font.
  virtual Kv::ErrorStatus getSubstituteFont(KvString& fileName, const KvChar* fontName, int fontType, int altType);
  virtual const KvChar* getAlternateFontName() const;
  virtual const KvChar* getFontMapFileName() const;
  virtual bool isURL(const KvChar* text) const;
  // True, with its URL, for a local file that stands for a remote one
  // (see setRemoteFile).
  virtual bool isRemoteFile(const KvChar* localName, KvString& url) const;
  // The local file of a URL. The host transfers nothing itself: a program
  // (or a test) tells it which local file stands for which URL
  // (setRemoteFile); any other URL fails, and a name that is no URL
  // answers kKvNotRemoteFile.
  virtual int getRemoteFile(const KvChar* url, KvString& localFile, bool ignoreCache) const;
  void setRemoteFile(const KvString& url, const KvString& localFile);
  // 0 unless a program says otherwise.
  virtual int prodcode() const;
  // Whether messages printed now reach the user (kvutPrintf); true unless
  // a program says otherwise.
  virtual bool readyToDisplayMessages() const;
  void setReadyToDisplayMessages(bool ready) { readyToDisplayMessages_ = ready; }

  KvDbDatabase* workingDatabase() const { return workingDatabase_; }
  void setWorkingDatabase(KvDbDatabase* database) { workingDatabase_ = database; }
  void setStoredValue(void* value) { storedValue_ = value; }

 private:
  KvDbDatabase* workingDatabase_ = nullptr;
  void* storedValue_ = nullptr;
  bool readyToDisplayMessages_ = true;
  std::vector<std::pair<KvString, KvString>> remoteFiles_;
  KvString roamableFolder_;
  KvString localFolder_;
  KvString allUsersFolder_;
};

KvDbHostApplicationServices* kvdbHostApplicationServices();
// Installs the services (null uninstalls); the caller keeps ownership.
Kv::ErrorStatus kvdbSetHostApplicationServices(KvDbHostApplicationServices* services);
// Checks that the host can run for the locale: services installed
// (eHostNotInstalled) and a locale the host has texts for (eLanguageNotSupported;
// 1033 and 0 are supported).
Kv::ErrorStatus kvdbValidateSetup(const KvLocale& locale);
// The host's record of file searches: each search's name and what it
// found (empty when nothing), the latest few hundred kept.
void kvdbLogFindFileResult(const KvChar* sourceName, const KvChar* foundPath);
std::vector<std::pair<KvString, KvString>> kvdbFindFileLog();

// While set, drawings are read with their external references unresolved:
// objects that name outside files keep the names and open nothing.
bool kvdbIsXrefResolutionSuppressedDuringOpen();
void kvdbSetXrefResolutionSuppressedDuringOpen(bool suppressed);

// The folder where the host keeps local copies of the files drawings
// reference from elsewhere (the xref load path): empty, the default, leaves
// each module to choose, as a rule the temporary folder. Any thread.
KvString kvdbGetXloadPath();
// Sets that folder; null or empty clears it.
void kvdbSetXloadPath(const KvChar* path);

// Releases what the host keeps for the process (the working database link).
void kvdbCleanUp();
