// What the readers of package manifests share (the update manager and the two
// walks of a manifest tree): reading members of a manifest that came from the
// network without the JSON library's type errors,
// the paths manifests give to each other, and the guard that keeps a walk
// from running around a cycle, down an endless chain of manifests or through
// an exponential number of repeats.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace Norvane::Update {

// The value at `path` below `value`; null when a step is missing or is no
// object, so a manifest of another shape reads as incomplete.
const Json::Value& ManifestMember(const Json::Value& value, std::initializer_list<const char*> path);

// The text of an element: of an object its "#value", or its "#text" when that
// is empty; of anything else the value as text.
std::string ElementText(const Json::Value& value);

// A path that a manifest names relative to a folder, as a native relative
// path: '/' and '\' both separate, empty and "." parts drop out. Nothing when
// it is absolute (a leading separator or a drive) or has a ".." part, or is
// not valid text: a manifest must not reach outside the folder it lives in.
std::optional<std::filesystem::path> ManifestRelativePath(const std::wstring& text);

// The "path" of each dependency package of a package manifest, in document
// order; empty when the manifest lists none.
std::vector<std::wstring> DependencyPaths(const Json::Value& manifest);


// The manifests from the start of a walk down to the one in hand, by their
// relative paths, and how many manifests the walk has entered in all: a tree
// that lists the same manifests over and over is no cycle, yet its walk
// grows exponentially with depth, so each walk gets a budget.
class ManifestDescent {
 public:
  static constexpr std::size_t kMaxDepth = 64;
  static constexpr std::size_t kMaxManifests = 10000;
  enum class Step { kEnter, kCycle, kTooDeep, kOverBudget };

  // Whether the walk may go into `next`: not when it is already on the way
  // down (a cycle), the descent is kMaxDepth deep, or kMaxManifests have been
  // entered. Says why not at level 4 under `logName`; a spent budget is said
  // once and then refuses every manifest without a word, so the walk stops.
  Step Check(const std::filesystem::path& next, const char* logName);

  bool IsOnTheWayDown(const std::filesystem::path& manifest) const;

  // Every manifest the walk reads counts against the budget; one whose read
  // fails counts too when the walk goes on past it.
  void Enter(const std::filesystem::path& manifest) {
    manifests_.push_back(manifest);
    ++entered_;
  }
  void Leave() { manifests_.pop_back(); }

 private:
  std::vector<std::filesystem::path> manifests_;
  std::size_t entered_ = 0;
  bool overBudget_ = false;
};

}  // namespace Norvane::Update
