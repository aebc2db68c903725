// Profiles of a configuration (ProfileManager): named sets of working
// options kept in the profiles table of "ZQW.DB"; one is active at a time,
// or none, when the configuration's default settings are used, and the last
// choice is remembered per user.
#pragma once

#include <string>
#include <vector>

namespace Norvane::Estimating {

class Window;
class ZqwDatabase;

class ProfileManager {
 public:
  // StorableContainer::Load: reads the profiles, none of them active; false
  // when the table cannot be read. A database without profiles gets the
  // profile "Default".
  bool load(ZqwDatabase& database, Window* owner, bool interactive);
  // LoadLastActiveProfile: activates the profile last active for `user`, or
  // the default settings when those were last chosen (or else the first
  // profile); false when there is none or the remembered one cannot be read.
  bool loadLastActive(ZqwDatabase& database, const std::wstring& user, Window* owner);
  // Makes `name` active and remembers it for `user`.
  bool activate(ZqwDatabase& database, const std::wstring& user, const std::wstring& name);
  // SetCurrentProfile: makes the profile at `index` of names() active, or
  // with kDefaultProfile the default settings, and remembers the choice for
  // `user`; false (nothing changed) for another index or when the choice
  // cannot be remembered.
  static constexpr int kDefaultProfile = -1;
  bool setCurrentProfile(ZqwDatabase& database, const std::wstring& user, int index);
  // ActiveProfile: the active profile's index in names(); kDefaultProfile
  // while the default settings are used or nothing is active.
  int activeProfile() const;
  // The active profile's name; empty when none.
  const std::wstring& activeProfileName() const { return active_; }
  const std::vector<std::wstring>& names() const { return names_; }
  // Whether the profiles must be read (load) before they are listed: never
  // read, or emptied since.
  bool mustRead() const { return !loaded_; }
  void empty();

 private:
  // Remembers `stored` ("" for the default settings) as `user`'s choice.
  bool remember(ZqwDatabase& database, const std::wstring& user, const std::wstring& stored);

  std::vector<std::wstring> names_;
  std::wstring active_;
  bool loaded_ = false;
};

ProfileManager& profiles();

}  // namespace Norvane::Estimating
