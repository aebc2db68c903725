// The add-in library (Plugdock): the assembly resolver's state, the shell's
// interface object handed to add-ins, and the add-ins loaded from the
// program's add-in folder. Add-ins may call the interface from their own
// threads; the library serialises what it keeps.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Norvane::Estimating {

// What add-ins may ask of the shell (AddInThreadHelperAppInterface).
class AddInThreadHelperAppInterface {
 public:
  virtual ~AddInThreadHelperAppInterface() = default;
};

namespace Plugdock {
// AssemblyResolver::InitTLS / Initialise / initialised.
void initResolverThreadState();
void initialiseResolver(const std::filesystem::path& folder);
bool resolverInitialised();
// A copy, since another thread may set the folder while the caller uses it.
std::filesystem::path resolverFolder();
// SetAppInterface: the interface add-ins get; null withdraws it.
void setAppInterface(AddInThreadHelperAppInterface* app);
AddInThreadHelperAppInterface* appInterface();
// What an add-in does when its menu command is chosen.
using AddinCommand = std::function<void()>;
// The add-in loader's record of an add-in it loaded, by name, with its
// command; add-ins are numbered in the order they were loaded.
void registerLoadedAddin(std::wstring name, AddinCommand command = {});
// Execute: runs the command of the add-in numbered `index`, on the calling
// thread and outside the library's lock, so the add-in may call back into
// the library; false when there is no such add-in or it has no command.
bool execute(std::size_t index);
// UnloadAllAddins: forgets every loaded add-in.
void unloadAllAddins();
std::size_t loadedAddinCount();
}  // namespace Plugdock

}  // namespace Norvane::Estimating
