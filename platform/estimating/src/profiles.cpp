#include "estimating/profiles.h"

#include <algorithm>

#include "estimating/zqw_database.h"
#include "sqlite_statement.h"

namespace Norvane::Estimating {
namespace {

constexpr wchar_t kDefaultProfile[] = L"Default";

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
    if (!add.bind(1, std::wstring_view(kDefaultProfile)).run()) return false;
    names_.emplace_back(kDefaultProfile);
  }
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
  const std::wstring* remembered = found ? FindName(names_, last.text(0)) : nullptr;
  active_ = remembered != nullptr ? *remembered : names_.front();
  return true;
}

bool ProfileManager::activate(ZqwDatabase& database, const std::wstring& user, const std::wstring& name) {
  const std::wstring* known = FindName(names_, name);
  if (known == nullptr) return false;
  sql::Statement remember(database.connection(),
                          "INSERT INTO last_profile(user, profile) VALUES(?1, ?2) "
                          "ON CONFLICT(user) DO UPDATE SET profile = excluded.profile");
  if (!remember.bind(1, user).bind(2, *known).run()) return false;
  active_ = *known;
  return true;
}

void ProfileManager::empty() {
  names_.clear();
  active_.clear();
}

ProfileManager& profiles() {
  static ProfileManager instance;
  return instance;
}

}  // namespace Norvane::Estimating
