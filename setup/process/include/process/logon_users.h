// ProcessUtils: who is logged on and in which session, the token of a
// logged-on user, and the user who owns a running program when several users
// work on one machine.
//
// A user is known by the key "<logon domain>-<user name>". Sessions and
// logons come from Win::CurrentSessionSource() (win/logon_sessions.h); a
// token is the account's identity record (win/user_token.h), owned by the
// caller like any value. Results: 0 success, 2 failed, 3080 no logged-on
// user or no token, 3081 more than one matching program; the map and list
// functions answer Windows error codes. Nothing raises.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win/logon_sessions.h"
#include "win/user_token.h"

namespace Norvane::KWZUtils::ProcessUtils {

inline constexpr int kStatusNoUserToken = 3080;
inline constexpr int kStatusSeveralProcesses = 3081;

// Session id to state, for the Active, Connected and Disconnected sessions only.
using SessionStateMap = std::map<std::uint32_t, Norvane::Win::ConnectState>;
using LogonUserSessionMap = std::map<std::string, std::uint32_t>;
using LogonUserSidMap = std::map<std::string, std::wstring>;
struct SortedLogonUser {
  std::wstring userKey;
  std::uint32_t sessionId;
  bool operator==(const SortedLogonUser&) const = default;
};
// The logons a reading found, in the order the system listed them.
using LogonSessionList = std::vector<Norvane::Win::LogonSession>;

std::uint32_t GetActiveLogonUserHelper(SessionStateMap& sessions, std::uint32_t& count, LogonSessionList& list);
// Users with a logon server win; when there are none, those without one.
std::uint32_t GetActiveLogonUser(LogonUserSessionMap& users, const std::string& context);
std::uint32_t GetActiveLogonUser(LogonUserSidMap& users, const std::string& context);
// Appends the users: the console session's first, then by state (Active, Connected, Disconnected).
std::uint32_t GetSortedActiveLogonUser(std::vector<SortedLogonUser>& users, const std::string& context);

// The token of process `processId`, or with 0 that of the first logged-on user (smallest key).
int CreateActiveUserToken(std::uint32_t& processId, std::optional<Norvane::Win::UserToken>& token,
                          const std::string& context);
// The token of the first user logged on in an Active session.
int CreateCurrentActiveUserToken(std::optional<Norvane::Win::UserToken>& token, const std::string& context);

// The key of the user whose session runs the program `programFileName` that
// lies beside this one (running as LocalSystem: of the first sorted user).
int GetRDSUsernameFromProcess(const std::string& programFileName, std::wstring& userKey, const std::string& context);
int GetRDSUsernameFromCurrentProcess(std::wstring& userKey, const std::string& context);
bool GetDomainAndUserFromRDSSessionHelper(std::uint32_t sessionId, std::wstring& domain, std::wstring& userName,
                                          const std::string& context);
bool GetProcessUserDetails(std::uint32_t& processId, std::wstring& sid, std::wstring& userName, std::wstring& domain);
// False for no token; the name and domain are the account's and the machine's.
bool GetTokenUserDetails(const std::optional<Norvane::Win::UserToken>& token, std::wstring& userName,
                         std::wstring& domain, std::wstring& sid);

}  // namespace Norvane::KWZUtils::ProcessUtils
