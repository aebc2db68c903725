/*
 * Answers a host's questions about folders, variables, viewports and external references from
 * values stored in the object, and records requests such as regenerations instead of carrying them
 * out. One instance at a time is installed for the whole process through an atomic pointer, which
 * callers must expect to be null until it is set. File searches build on the folder list, and the
 * reference graph is put together on request from the working database and the references added so
 * far.
 */
#include "cadhost/kv_ad_internal_services.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_rx_variables.h"

namespace {

// A function-local static is created on first use, so the pointer is ready even for code that runs
// during static initialization.
std::atomic<KvAdInternalServices*>& installed() {
  static std::atomic<KvAdInternalServices*> services{nullptr};
  return services;
}

// Searches depth first and tests a node before its children. The result points into the graph and
// lasts only as long as the graph is unchanged.
const KvDbXrefGraphNode* findNode(const KvDbXrefGraphNode& node, const KvDbDatabase* database) {
  if (node.database == database) return &node;
  for (const KvDbXrefGraphNode& child : node.children) {
    if (const KvDbXrefGraphNode* found = findNode(child, database)) return found;
  }
  return nullptr;
}

}  // namespace

const KvDbXrefGraphNode* KvDbXrefGraph::xrefNode(const KvDbDatabase* database) const {
  // A null database is turned away here because it would match any node that was added without
  // one.
  return database != nullptr ? findNode(root_, database) : nullptr;
}

KvAdInternalServices::~KvAdInternalServices() = default;

bool KvAdInternalServices::supportsAsyncImageLoad() const { return asyncImageLoad_; }

int KvAdInternalServices::navigating(int) const { return navigating_ ? 1 : 0; }

KvString KvAdInternalServices::baseFolder() const { return baseFolder_; }

KvString KvAdInternalServices::currentPlotDeviceName() const { return plotDeviceName_; }

std::vector<KvString> KvAdInternalServices::searchFolders(const KvDbDatabase* database) const {
  std::vector<KvString> folders = searchFolders_;
  // The drawing's own folder is searched after the set ones.
  if (database != nullptr && !database->filename().isEmpty()) {
    // A drawing name without a folder adds an empty entry, and findFile then looks relative to the
    // current directory.
    const std::filesystem::path drawing(kvStringToUtf8(database->filename()));
    folders.push_back(kvStringFromUtf8(drawing.parent_path().string()));
  }
  return folders;
}

Kv::ErrorStatus KvAdInternalServices::findFile(KvString& found, const KvChar* name, const KvChar* kind,
                                               const KvDbDatabase* database) const {
  if (name == nullptr || name[0] == 0) return Kv::eInvalidInput;
  std::string file = kvStringToUtf8(name);
  const std::string extension = kind != nullptr ? kvStringToUtf8(kind) : std::string();
  // The extension is added, not exchanged: "plan.v2" with kind "dwg" becomes "plan.v2.dwg". The
  // kind is given without its dot.
  if (!extension.empty() && std::filesystem::path(file).extension().string() != "." + extension) {
    file += "." + extension;
  }
  // With an error code, a folder that cannot be read counts as a miss and does not throw.
  std::error_code error;
  const std::filesystem::path given(file);
  // An absolute name is tested as it stands and never looked up in the search folders.
  if (given.is_absolute()) {
    if (!std::filesystem::is_regular_file(given, error)) return Kv::eFileNotFound;
    found = kvStringFromUtf8(given.string());
    return Kv::eOk;
  }
  for (const KvString& folder : searchFolders(database)) {
    const std::filesystem::path candidate = std::filesystem::path(kvStringToUtf8(folder)) / given;
    if (std::filesystem::is_regular_file(candidate, error)) {
      found = kvStringFromUtf8(candidate.lexically_normal().string());
      return Kv::eOk;
    }
  }
  return Kv::eFileNotFound;
}

int KvAdInternalServices::getVariable(const KvChar* name, KvResBuf& value) const {
  const KvRxVariable* variable = KvRxVariablesDictionary::get()->getVariable(name);
  if (variable == nullptr || variable->getValue(value) != Kv::eOk) return -5001;
  return kKvAdNormal;
}

Kv::ErrorStatus KvAdInternalServices::getCurrentXrefGraph(KvDbXrefGraph& graph) const {
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  KvDbDatabase* working = services != nullptr ? services->workingDatabase() : nullptr;
  if (working == nullptr) return Kv::eNoDatabase;
  // The references are copied in as direct children of the working database. One added later does
  // not appear in a graph already handed out.
  graph.root() = KvDbXrefGraphNode{working, KvDbObjectId::kNull, 0, xrefs_};
  return Kv::eOk;
}

void KvAdInternalServices::requestEntityRegen(KvDbObjectId id, bool) { regenRequests_.push_back(id); }

void KvAdInternalServices::flushEntityRegens() { ++flushes_; }

void KvAdInternalServices::definitionUnloading(KvDbObjectId definition, const KvDbDatabase*) {
  unloaded_.push_back(definition);
}

bool KvAdInternalServices::kvGetCurVP(KvGeVector3d& viewDirection) const {
  // Without a viewport the caller's vector is left untouched.
  if (!hasViewport_) return false;
  viewDirection = viewDirection_;
  return true;
}

int KvAdInternalServices::currentViewportNumber() const { return currentViewportNumber_; }

// The paper-space viewport is always the first of a layout.
int KvAdInternalServices::paperSpaceViewportNumber() const { return 1; }

const std::vector<std::int16_t>* KvAdInternalServices::preferences() const {
  // Null stands for no preferences. Otherwise the pointer refers to the member itself, so it must
  // not outlive this object.
  return preferences_.empty() ? nullptr : &preferences_;
}

void KvAdInternalServices::addXref(KvDbDatabase* database, KvDbObjectId block, int flags) {
  xrefs_.push_back(KvDbXrefGraphNode{database, block, flags, {}});
}

KvAdInternalServices* kvadInternalServices() { return installed().load(); }

// Only the pointer is exchanged. The services installed before are not deleted, and null removes
// them.
void kvadSetInternalServices(KvAdInternalServices* services) { installed().store(services); }
