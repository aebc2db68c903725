// The add-in library (Plugdock): the assembly resolver's state, the shell's
// interface object handed to add-ins, and the add-ins of the program's add-in
// installation.
//
// An installation is the folder "AddIns" of the program folder holding the
// manifest "addins.json":
//   {"addins": [{"name": "Pricing", "library": "pricing/libpricing.so"}, ...]}
// Each library path is relative to "AddIns" and stays inside it (no absolute
// path, no "..", no link as the library itself). A library is loaded only when
// it carries a signature the deployment trusts (win/code_signature.h: a
// code-signing certificate up to a pinned root and, when the deployment lists
// signer subjects, one of those subjects); the descriptor that was verified is
// the one loaded, so the file cannot be swapped between check and load. Its
// entry points are those of estimating/addin_abi.h.
//
// Add-ins may call the interface from their own threads; the library
// serialises what it keeps. Loading, executing and unloading belong to the UI
// thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Norvane::Estimating {

// What add-ins may ask of the shell (AddInThreadHelperAppInterface). Calls
// may come from add-in threads.
class AddInThreadHelperAppInterface {
 public:
  virtual ~AddInThreadHelperAppInterface() = default;
  // 1 when the main window exists and is enabled, else 0.
  virtual int IsAppEnabled() = 0;
  // Enables the main window when `flag` is non-zero, else disables it; 1, or
  // 0 without a window.
  virtual int EnableApp(int flag) = 0;
  // The application object's signature check of `path`.
  virtual int CheckSignature(const std::wstring& path) = 0;
  // Told by setAppInterface that it is no longer offered: calls waiting in it
  // must return now, since setAppInterface waits for them before it returns.
  virtual void withdrawn() {}
};

namespace Plugdock {
inline constexpr char kInstallationFolder[] = "AddIns";
inline constexpr char kManifestFile[] = "addins.json";
// Bounds on what the manifest may hold.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr std::size_t kMaxAddins = 64;
inline constexpr std::size_t kMaxNameLength = 256;
// The largest add-in library loaded: each is held in memory while loaded.
inline constexpr std::size_t kMaxLibraryBytes = std::size_t{64} << 20;

// AssemblyResolver::InitTLS / Initialise / initialised.
void initResolverThreadState();
void initialiseResolver(const std::filesystem::path& folder);
bool resolverInitialised();
// A copy, since another thread may set the folder while the caller uses it.
std::filesystem::path resolverFolder();

// SetAppInterface: the interface add-ins get; null withdraws it. The
// interface it replaces is told (withdrawn()) and no call is running in it
// when this returns, so the caller may then delete it. Not owned.
void setAppInterface(AddInThreadHelperAppInterface* app);
AddInThreadHelperAppInterface* appInterface();

// Exists: whether `program_folder` holds an add-in installation (its
// manifest is a file).
bool exists(const std::filesystem::path& program_folder);

struct LoadResult {
  bool ok = false;
  // Why the manifest could not be used, when not ok.
  std::wstring error;
  // One text per listed add-in that was not loaded: its name and the reason
  // ("Pricing: pricing.so is not signed by a trusted signer (...)").
  std::vector<std::wstring> refused;
};
// Load: the add-ins of the installation in `program_folder`, in the
// manifest's order, replacing those loaded before. A manifest that cannot
// be read or understood fails and leaves the loaded add-ins as they were; a
// listed add-in that cannot be loaded is left out and named in `refused`.
LoadResult load(const std::filesystem::path& program_folder);
// Enumerate / EnumerateAssembly: the names and the library paths of the
// loaded add-ins, in their numbering; an add-in registered in-process has an
// empty path.
std::vector<std::wstring> enumerate();
std::vector<std::wstring> enumerateAssembly();

// What an add-in does when its menu command is chosen.
using AddinCommand = std::function<void()>;
// An add-in made in-process (no library), with its command; numbered after
// those loaded before it.
void registerLoadedAddin(std::wstring name, AddinCommand command = {});
// Execute: runs the command of the add-in numbered `index`, on the calling
// thread and outside the library's lock, so the add-in may call back into
// the library; false when there is no such add-in or it has no command.
bool execute(std::size_t index);
// UnloadAllAddins: each library's unload entry is called (its threads end
// there), then the library is closed; every add-in is forgotten.
void unloadAllAddins();
std::size_t loadedAddinCount();
}  // namespace Plugdock

}  // namespace Norvane::Estimating
