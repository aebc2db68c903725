// The add-in library (Plugdock): the assembly resolver's state, the shell's
// interface object handed to add-ins, and the add-ins loaded from the
// program's add-in folder. Add-ins may call the interface from their own
// threads; the library serialises what it keeps.
#pragma once

#include <filesystem>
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
// The add-in loader's record of an add-in it loaded, by name.
void registerLoadedAddin(std::wstring name);
// UnloadAllAddins: forgets every loaded add-in.
void unloadAllAddins();
std::size_t loadedAddinCount();
}  // namespace Plugdock

}  // namespace Norvane::Estimating
