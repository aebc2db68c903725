// The drawing program's internal services: what it offers its modules
// beyond the database — the drawing's search folders and base folder, file
// lookup by kind, system variable reads, the graph of the drawing's
// external references, and redraw requests for entities. A program installs
// one object; without it, modules fall back to what the database offers.
// The default object records the redraw requests, so tests can read them.
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"
#include "geometry/kv_ge.h"

class KvDbDatabase;

// The result code of a variable read that succeeded.
inline constexpr int kKvAdNormal = 5100;

// One drawing of the reference graph: the database, the block that
// references it in its parent's drawing (null for the root) and its flags.
struct KvDbXrefGraphNode {
  // Set on a node whose drawing changed, so the references to it redraw.
  static constexpr int kChanged = 0x10;
  KvDbDatabase* database = nullptr;
  KvDbObjectId blockTableRecord;
  int flags = 0;
  std::vector<KvDbXrefGraphNode> children;
};

class KvDbXrefGraph {
 public:
  KvDbXrefGraphNode& root() { return root_; }
  const KvDbXrefGraphNode& root() const { return root_; }
  // The node of the database, anywhere in the graph, or null.
  const KvDbXrefGraphNode* xrefNode(const KvDbDatabase* database) const;

 private:
  KvDbXrefGraphNode root_;
};

class KvAdInternalServices {
 public:
  virtual ~KvAdInternalServices();

  // Whether images may be decoded on worker threads.
  virtual bool supportsAsyncImageLoad() const;
  // Non-zero while the user moves the view in real time (asked with 1);
  // drawings then show images by RTDISPLAY.
  virtual int navigating(int query) const;
  // The folder drawings' relative names are resolved against last.
  virtual KvString baseFolder() const;
  // The folders searched for a drawing's files, in order.
  virtual std::vector<KvString> searchFolders(const KvDbDatabase* database) const;
  // A file by name (and kind, an extension without dot, or empty), in the
  // search folders; eOk with its full path, eFileNotFound otherwise.
  virtual Kv::ErrorStatus findFile(KvString& found, const KvChar* name, const KvChar* kind,
                                   const KvDbDatabase* database) const;
  // A system variable's value: kKvAdNormal when it was read.
  virtual int getVariable(const KvChar* name, KvResBuf& value) const;
  // The reference graph of the working drawing: eOk, or eNoDatabase without one.
  virtual Kv::ErrorStatus getCurrentXrefGraph(KvDbXrefGraph& graph) const;
  // Asks for an entity to be drawn again; `flush` runs the requests made.
  virtual void requestEntityRegen(KvDbObjectId id, bool update);
  virtual void flushEntityRegens();
  // Told that an image definition lets its image go.
  virtual void definitionUnloading(KvDbObjectId definition, const KvDbDatabase* database);
  // The current viewport's view direction (towards the viewer, in user
  // coordinates); false when no viewport is current, as in a batch run.
  virtual bool kvGetCurVP(KvGeVector3d& viewDirection) const;
  // The number of the current viewport and the number the program gives the
  // paper-space viewport: equal while the user works in paper space. By
  // default a model viewport (2) is current and paper space is 1.
  virtual int currentViewportNumber() const;
  virtual int paperSpaceViewportNumber() const;
  // The name of the device the current plot goes to (as the plot
  // configuration names it); empty when none is chosen.
  virtual KvString currentPlotDeviceName() const;
  // The program's block of 16-bit preferences (colours of its glyphs and
  // the like, by element number), or null when it has none.
  virtual const std::vector<std::int16_t>* preferences() const;

  // Set-up, for programs and tests.
  void setSupportsAsyncImageLoad(bool supports) { asyncImageLoad_ = supports; }
  void setNavigating(bool navigating) { navigating_ = navigating; }
  void setBaseFolder(const KvString& folder) { baseFolder_ = folder; }
  void setSearchFolders(std::vector<KvString> folders) { searchFolders_ = std::move(folders); }
  // A drawing referenced by the working drawing through the block.
  void addXref(KvDbDatabase* database, KvDbObjectId block, int flags);
  // A current viewport looking along the direction (user coordinates).
  void setCurrentViewDirection(const KvGeVector3d& direction) {
    viewDirection_ = direction;
    hasViewport_ = true;
  }
  void clearCurrentViewport() { hasViewport_ = false; }
  void setCurrentViewportNumber(int number) { currentViewportNumber_ = number; }
  void setPreferences(std::vector<std::int16_t> preferences) { preferences_ = std::move(preferences); }
  void setPlotDeviceName(const KvString& name) { plotDeviceName_ = name; }
  const std::vector<KvDbObjectId>& regenRequests() const { return regenRequests_; }
  const std::vector<KvDbObjectId>& unloadedDefinitions() const { return unloaded_; }
  int flushes() const { return flushes_; }

 private:
  bool asyncImageLoad_ = true;
  bool navigating_ = false;
  KvString baseFolder_;
  std::vector<KvString> searchFolders_;
  std::vector<KvDbXrefGraphNode> xrefs_;
  std::vector<KvDbObjectId> regenRequests_;
  std::vector<KvDbObjectId> unloaded_;
  int flushes_ = 0;
  KvGeVector3d viewDirection_ = KvGeVector3d::kZAxis;
  bool hasViewport_ = false;
  int currentViewportNumber_ = 2;
  std::vector<std::int16_t> preferences_;
  KvString plotDeviceName_;
};

// The installed services, or null (none by default).
KvAdInternalServices* kvadInternalServices();
// Installs the services (null uninstalls); the caller keeps ownership.
void kvadSetInternalServices(KvAdInternalServices* services);
