// The add-in installation's manifest and one add-in library opened from it:
// the library file is opened once and copied into a sealed memory file
// (win/sealed_copy.h), the signature is verified on that copy, and that same
// copy is loaded (through /proc/self/fd), so neither replacing the file nor
// rewriting it in place after the check changes what is loaded.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimating/addin_abi.h"
#include "win/unique_fd.h"

namespace Norvane::Estimating::Plugdock {

struct ManifestEntry {
  std::wstring name;
  std::wstring library;  // relative to the installation folder
};

// The entries of `folder`/addins.json in their order; false with `error`
// when the manifest cannot be read or breaks its form or bounds.
bool ReadManifest(const std::filesystem::path& folder, std::vector<ManifestEntry>& entries, std::wstring& error);

class AddinLibrary {
 public:
  // The library `relative` of the installation `folder`, verified and
  // loaded; null with `reason` when the path leaves the folder, the file is
  // no regular file, its signature is not accepted, or it lacks the execute
  // entry point, or the file is larger than kMaxLibraryBytes.
  static std::shared_ptr<AddinLibrary> open(const std::filesystem::path& folder, const std::wstring& relative,
                                            std::wstring& reason);
  // Closes the library (once nobody runs its code any more: holders share it).
  ~AddinLibrary();
  AddinLibrary(const AddinLibrary&) = delete;
  AddinLibrary& operator=(const AddinLibrary&) = delete;

  const std::filesystem::path& path() const { return path_; }
  NorvaneAddinExecute execute() const { return execute_; }
  // Calls the add-in's unload entry, when it has one, the first time only.
  void unload();

 private:
  AddinLibrary() = default;
  std::string loadedName() const;
  bool takeUnusedName(std::wstring& reason);

  std::filesystem::path path_;
  // The sealed copy, held open while loaded: the loader knows the library by
  // its /proc/self/fd name, which must not be reused for another file meanwhile.
  Win::UniqueFd fd_;
  void* handle_ = nullptr;
  NorvaneAddinExecute execute_ = nullptr;
  NorvaneAddinUnload unload_ = nullptr;
};

}  // namespace Norvane::Estimating::Plugdock
