// Profiles of a configuration (ProfileManager): named sets of working
// options kept in the profiles table of "ZQW.DB"; one is active at a time,
// and the last active one is remembered per user.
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
  // LoadLastActiveProfile: activates the profile last active for `user`
  // (or the first one); false when there is none or the remembered one
  // cannot be read.
  bool loadLastActive(ZqwDatabase& database, const std::wstring& user, Window* owner);
  // Makes `name` active and remembers it for `user`.
  bool activate(ZqwDatabase& database, const std::wstring& user, const std::wstring& name);
  // The active profile's name; empty when none.
  const std::wstring& activeProfileName() const { return active_; }
  const std::vector<std::wstring>& names() const { return names_; }
  void empty();

 private:
  std::vector<std::wstring> names_;
  std::wstring active_;
};

ProfileManager& profiles();

}  // namespace Norvane::Estimating
