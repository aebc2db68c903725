// The default host application services and the process-wide slot that
// holds the installed ones. The services belong to the program that
// installs them; the host only points at them.
#include "cadhost/kv_db_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <deque>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "cadhost/kv_db_database.h"
#include "win/known_folders.h"

namespace {

// Answers questions about the environment a drawing is opened in: where a named file lies, which
// folders hold settings, which URLs have local copies. One atomic slot holds the installed
// services, and the free functions that need them load it at each call, so validation fails until
// a program has filled it. File searches go through locate, and the folder queries share
// answerFolder, which keeps the text in a member string. The xref flag, load path and find-file
// log are separate process-wide state with their own synchronisation.
std::atomic<KvDbHostApplicationServices*> installedServices{nullptr};

bool isRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts, while a folder or a missing
  // path does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The last component of a name, whichever separator the drawing's author used.
std::string baseName(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  // For "C:\refs\a.dwg" this gives "a.dwg"; a name ending in a separator gives an empty string,
  // which locate rejects.
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Where a file the drawing names may be: the name as given, then (for a
// relative name) below the drawing's folder, then its bare name there.
std::string locate(const std::string& name, const KvDbDatabase* database) {
  // A relative name is tried against the process's current folder here, so a file there wins over
  // one beside the drawing.
  if (isRegularFile(name)) return name;
  if (database == nullptr || database->filename().isEmpty()) return {};
  const std::filesystem::path folder = std::filesystem::path(kvStringToUtf8(database->filename())).parent_path();
  if (folder.empty()) return {};
  // Joining an absolute name would discard the folder and test the same path again, so such a name
  // goes straight to the bare-name search.
  if (std::filesystem::path(name).is_relative()) {
    const std::string below = (folder / name).string();
    if (isRegularFile(below)) return below;
  }
  const std::string bare = baseName(name);
  if (bare.empty()) return {};
  const std::string beside = (folder / bare).string();
  return isRegularFile(beside) ? beside : std::string();
}

// An XDG folder variable counts only when it holds an absolute path.
std::filesystem::path configHome() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') return config;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return std::filesystem::path(home) / ".config";
  return {};
}

// The pointer handed out refers to cache's text, so cache must outlive the call, and a later query
// for the same folder assigns it again. An empty path still sets folder but answers eFileNotFound.
Kv::ErrorStatus answerFolder(const std::filesystem::path& path, KvString& cache, const KvChar*& folder) {
  cache = kvStringFromUtf8(path.string());
  folder = cache.text();
  return path.empty() ? Kv::eFileNotFound : Kv::eOk;
}

bool startsWithNoCase(const KvChar* text, std::u16string_view prefix) {
  for (const KvChar expected : prefix) {
    KvChar actual = *text++;
    if (actual >= u'A' && actual <= u'Z') actual = static_cast<KvChar>(actual - u'A' + u'a');
    if (actual != expected) return false;  // also ends at the terminator
  }
  return true;
}

}  // namespace

KvDbHostApplicationServices::KvDbHostApplicationServices(int /*createGlobals*/) {}

// Services destroyed while still installed would leave the host pointing at
// freed memory; they uninstall themselves.
KvDbHostApplicationServices::~KvDbHostApplicationServices() {
  // The exchange needs a modifiable variable for the expected value. If other services are
  // installed by now, it fails and leaves them in place.
  KvDbHostApplicationServices* self = this;
  installedServices.compare_exchange_strong(self, nullptr);
}

Kv::ErrorStatus KvDbHostApplicationServices::findFile(KvChar* fileOut, int bufferLength, const KvChar* fileName,
                                                      KvDbDatabase* database, KvDbHost::FindFileHint /*hint*/) {
  if (fileOut == nullptr || bufferLength <= 0 || fileName == nullptr || *fileName == 0) return Kv::eInvalidInput;
  // A database passed by the caller takes precedence over the working one; with neither, only the
  // name as given is tried.
  const std::string found = locate(kvStringToUtf8(fileName), database != nullptr ? database : workingDatabase_);
  if (found.empty()) return Kv::eFileNotFound;
  const KvString path = kvStringFromUtf8(found);
  // The terminator needs room too: a path of 10 units needs a bufferLength of 11. A shorter buffer
  // is left unwritten.
  if (path.length() + 1 > static_cast<std::uint32_t>(bufferLength)) return Kv::eInvalidInput;
  std::copy(path.text(), path.text() + path.length() + 1, fileOut);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbHostApplicationServices::getRoamableRootFolder(const KvChar*& folder) {
  return answerFolder(configHome(), roamableFolder_, folder);
}

Kv::ErrorStatus KvDbHostApplicationServices::getLocalRootFolder(const KvChar*& folder) {
  return answerFolder(Norvane::Win::LocalAppDataFolder(), localFolder_, folder);
}

Kv::ErrorStatus KvDbHostApplicationServices::getAllUsersRootFolder(const KvChar*& folder) {
  return answerFolder(Norvane::Win::ProgramDataFolder(), allUsersFolder_, folder);
}

void* KvDbHostApplicationServices::storedValue() const { return storedValue_; }

Kv::ErrorStatus KvDbHostApplicationServices::getSubstituteFont(KvString& fileName, const KvChar* /*fontName*/,
                                                               int /*fontType*/, int /*altType*/) {
  // The requested font plays no part: every request gets the alternate font and succeeds.
  fileName = getAlternateFontName();
  return Kv::eOk;
}

const KvChar* KvDbHostApplicationServices::getAlternateFontName() const { return u"simplex.shx"; }
const KvChar* KvDbHostApplicationServices::getFontMapFileName() const { return u""; }

// Schemes are compared without regard to case, as URLs define them.
bool KvDbHostApplicationServices::isURL(const KvChar* text) const {
  if (text == nullptr) return false;
  for (const std::u16string_view scheme : {u"http://", u"https://", u"ftp://"})
    if (startsWithNoCase(text, scheme)) return true;
  return false;
}

bool KvDbHostApplicationServices::isRemoteFile(const KvChar* localName, KvString& url) const {
  if (localName == nullptr) return false;
  for (const auto& [known, local] : remoteFiles_) {
    if (local == localName) {
      url = known;
      return true;
    }
  }
  return false;
}

// Nothing is fetched here. Text that is no URL, null included, answers kKvNotRemoteFile; a URL
// without a recorded copy answers kKvRemoteFileFailed and leaves localFile untouched.
int KvDbHostApplicationServices::getRemoteFile(const KvChar* url, KvString& localFile, bool) const {
  if (!isURL(url)) return kKvNotRemoteFile;
  for (const auto& [known, local] : remoteFiles_) {
    if (known == url) {
      localFile = local;
      return kKvRemoteFileCached;
    }
  }
  return kKvRemoteFileFailed;
}

void KvDbHostApplicationServices::setRemoteFile(const KvString& url, const KvString& localFile) {
  // Replacing an existing entry keeps one entry per URL, so getRemoteFile cannot find an outdated
  // copy first.
  for (auto& [known, local] : remoteFiles_) {
    if (known == url) {
      local = localFile;
      return;
    }
  }
  remoteFiles_.emplace_back(url, localFile);
}

int KvDbHostApplicationServices::prodcode() const { return 0; }
bool KvDbHostApplicationServices::readyToDisplayMessages() const { return readyToDisplayMessages_; }

KvDbHostApplicationServices* kvdbHostApplicationServices() { return installedServices.load(); }

Kv::ErrorStatus kvdbSetHostApplicationServices(KvDbHostApplicationServices* services) {
  // The previous services are replaced without being deleted, and null empties the slot.
  installedServices.store(services);
  return Kv::eOk;
}

Kv::ErrorStatus kvdbValidateSetup(const KvLocale& locale) {
  if (installedServices.load() == nullptr) return Kv::eHostNotInstalled;
  constexpr std::uint32_t kNeutral = 0;
  constexpr std::uint32_t kEnglishUnitedStates = 1033;
  if (locale.id() != kNeutral && locale.id() != kEnglishUnitedStates) return Kv::eLanguageNotSupported;
  return Kv::eOk;
}

void kvdbCleanUp() {
  // The services stay installed; only their working database is reset.
  if (KvDbHostApplicationServices* services = installedServices.load()) services->setWorkingDatabase(nullptr);
}

namespace {
std::atomic<bool> xrefResolutionSuppressed{false};
}  // namespace

bool kvdbIsXrefResolutionSuppressedDuringOpen() { return xrefResolutionSuppressed.load(); }
void kvdbSetXrefResolutionSuppressedDuringOpen(bool suppressed) { xrefResolutionSuppressed.store(suppressed); }

namespace {
std::mutex xloadPathMutex;  // guards xloadPath
// Kept off the host heap, so setting it does not count as a string the
// host's callers have to give back.
std::u16string xloadPath;
}  // namespace

KvString kvdbGetXloadPath() {
  const std::lock_guard lock(xloadPathMutex);
  // The result is built under the lock because a concurrent setter could reallocate the buffer
  // behind c_str().
  return KvString(xloadPath.c_str());
}

void kvdbSetXloadPath(const KvChar* path) {
  const std::lock_guard lock(xloadPathMutex);
  // Null clears the path; assigning a null pointer to the string directly would be undefined.
  xloadPath = path != nullptr ? path : u"";
}

namespace {

constexpr std::size_t kFindFileLogLength = 256;

struct FindFileLog {
  std::mutex mutex;
  std::deque<std::pair<KvString, KvString>> entries;
};

FindFileLog& findFileLog() {
  // The log is never deleted, so calls made during static destruction still find it.
  static auto* log = new FindFileLog();
  return *log;
}

}  // namespace

void kvdbLogFindFileResult(const KvChar* sourceName, const KvChar* foundPath) {
  FindFileLog& log = findFileLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  // Null names are logged as empty strings. Once 256 entries are held, each new one pushes out the
  // oldest.
  log.entries.emplace_back(KvString(sourceName != nullptr ? sourceName : u""),
                           KvString(foundPath != nullptr ? foundPath : u""));
  while (log.entries.size() > kFindFileLogLength) log.entries.pop_front();
}

std::vector<std::pair<KvString, KvString>> kvdbFindFileLog() {
  FindFileLog& log = findFileLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  return {log.entries.begin(), log.entries.end()};
}
