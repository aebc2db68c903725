#include "estimating/profiles.h"

#include <algorithm>

#include "estimating/zqw_database.h"
#include "sqlite_statement.h"

namespace Norvane::Estimating {
namespace {

// The profile a database without any gets.
constexpr wchar_t kFirstProfileName[] = L"Default";

// The stored spelling of `name` among `names`; nothing when it is not one.
const std::wstring* FindName(const std::vector<std::wstring>& names, const std::wstring& name) {
  const auto found =
      std::find_if(names.begin(), names.end(), [&name](const std::wstring& each) { return sql::sameNoCase(each, name); });
  return found == names.end() ? nullptr : &*found;
}

}  // namespace

// Nothing here asks the user, so the owner and the interactive flag do not
// change what happens.
bool ProfileManager::load(ZqwDatabase& database, Window* /*owner*/, bool /*interactive*/) {
  // The database may be another configuration's: a profile of the same name
  // there is another profile, so none stays active.
  empty();
  sql::Statement rows(database.connection(), "SELECT name FROM profiles ORDER BY position, name");
  while (rows.next()) names_.push_back(rows.text(0));
  if (!rows.ok()) {
    names_.clear();
    return false;
  }
  if (names_.empty()) {
    sql::Statement add(database.connection(), "INSERT OR IGNORE INTO profiles(name, position) VALUES(?1, 0)");
    if (!add.bind(1, std::wstring_view(kFirstProfileName)).run()) return false;
    names_.emplace_back(kFirstProfileName);
  }
  loaded_ = true;
  return true;
}

// Only a user without a remembered profile (or whose profile is gone) gets
// the first one; a database that cannot answer must not switch a user to a
// profile they did not choose.
bool ProfileManager::loadLastActive(ZqwDatabase& database, const std::wstring& user, Window* /*owner*/) {
  if (names_.empty()) return false;
  sql::Statement last(database.connection(), "SELECT profile FROM last_profile WHERE user = ?1");
  const bool found = last.bind(1, user).next();
  if (!last.ok()) return false;
  const std::wstring stored = found ? last.text(0) : std::wstring();
  if (found && stored.empty()) {
    active_.clear();
    return true;
  }
  const std::wstring* remembered = found ? FindName(names_, stored) : nullptr;
  active_ = remembered != nullptr ? *remembered : names_.front();
  return true;
}

bool ProfileManager::remember(ZqwDatabase& database, const std::wstring& user, const std::wstring& stored) {
  sql::Statement row(database.connection(),
                     "INSERT INTO last_profile(user, profile) VALUES(?1, ?2) "
                     "ON CONFLICT(user) DO UPDATE SET profile = excluded.profile");
  return row.bind(1, user).bind(2, stored).run();
}

bool ProfileManager::activate(ZqwDatabase& database, const std::wstring& user, const std::wstring& name) {
  const std::wstring* known = FindName(names_, name);
  if (known == nullptr || !remember(database, user, *known)) return false;
  active_ = *known;
  return true;
}

bool ProfileManager::setCurrentProfile(ZqwDatabase& database, const std::wstring& user, int index) {
  if (index == kDefaultProfile) {
    if (!remember(database, user, {})) return false;
    active_.clear();
    return true;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) return false;
  return activate(database, user, names_[static_cast<std::size_t>(index)]);
}

int ProfileManager::activeProfile() const {
  if (active_.empty()) return kDefaultProfile;
  const auto found = std::find(names_.begin(), names_.end(), active_);
  return found == names_.end() ? kDefaultProfile : static_cast<int>(found - names_.begin());
}

void ProfileManager::empty() {
  names_.clear();
  active_.clear();
  loaded_ = false;
}

ProfileManager& profiles() {
  static ProfileManager instance;
  return instance;
}

}  // namespace Norvane::Estimating
