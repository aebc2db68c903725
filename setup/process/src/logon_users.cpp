/*
 * Works out who is logged on at the machine and turns that into user keys, SIDs or tokens. A
 * snapshot supplies terminal sessions and logons; ReadKeptLogons joins the two by session id for
 * the GetActiveLogonUser and sorted variants, while CreateCurrentActiveUserToken makes a stricter
 * join on active sessions. Logons that name a logon server are preferred, except in the SID map,
 * and those without one serve as the fallback. A token is then looked up by session id in a fresh
 * snapshot, so the session may have ended in between.
 */
#include "process/logon_users.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "process/admin_rights.h"
#include "process/process_control.h"
#include "utils/string_utils.h"

namespace Norvane::KWZUtils::ProcessUtils {
namespace {

namespace W = Norvane::Win;

constexpr const char* kLogonUser = "Norvane::KWZUtils::ProcessUtils::GetActiveLogonUser";
constexpr const char* kSorted = "Norvane::KWZUtils::ProcessUtils::GetSortedActiveLogonUser";
constexpr const char* kHelper = "Norvane::KWZUtils::ProcessUtils::GetActiveLogonUserHelper";
constexpr const char* kActiveToken = "Norvane::KWZUtils::ProcessUtils::CreateActiveUserToken";
constexpr const char* kCurrentToken = "Norvane::KWZUtils::ProcessUtils::CreateCurrentActiveUserToken";
constexpr const char* kRdsProcess = "Norvane::KWZUtils::ProcessUtils::GetRDSUsernameFromProcess";
constexpr const char* kRdsCurrent = "Norvane::KWZUtils::ProcessUtils::GetRDSUsernameFromCurrentProcess";
constexpr const char* kRdsSession = "Norvane::KWZUtils::ProcessUtils::GetDomainAndUserFromRDSSessionHelper";
constexpr const char* kWithoutServer = "Returning logonUsers without logonServer.";
constexpr const char* kNoUser = "Process is not launched as no logged on user found";

// Keeps people at the console or on a remote desktop and leaves out other logon types, such as
// services and batch jobs.
bool Interactive(const W::LogonSession& logon) {
  return logon.logonType == W::kLogonInteractive || logon.logonType == W::kLogonRemoteInteractive;
}

// The key has the form domain-user, the same as SessionUserKey builds from a terminal session, so
// keys from logons and from sessions can be compared.
std::string KeyOf(const W::LogonSession& logon, const std::string& context) {
  return StringUtils::WStringToString(StringUtils::StringToWString(logon.domain + "-" + logon.userName, context),
                                      context);
}

// The token of a session's user, as the terminal service hands it out.
std::optional<W::UserToken> SessionUserToken(std::uint32_t sessionId) {
  for (const W::TerminalSession& session : W::CurrentSessionSource().Read().sessions) {
    // A session without a user name has nobody logged on, so it gives no token even when its id
    // matches.
    if (session.id == sessionId && !session.userName.empty()) return W::UserTokenOf(session.uid);
  }
  return std::nullopt;
}

// The interactive logons of the kept sessions, in the system's order, up to
// the first logon whose data cannot be read (its error is `error`).
struct KeptLogons {
  SessionStateMap sessions;
  std::vector<W::LogonSession> logons;
  std::uint32_t error = W::ERROR_SUCCESS;
};

KeptLogons ReadKeptLogons(const char* function, const std::string& context) {
  KeptLogons kept;
  std::uint32_t count = 0;
  LogonSessionList list;
  // Its failure leaves nothing to examine, which the callers report as no users.
  GetActiveLogonUserHelper(kept.sessions, count, list);
  for (const W::LogonSession& logon : list) {
    // This test comes before the session filter, so an unreadable logon ends the reading even if
    // its session would have been dropped. The logons gathered before it stay in the result, and
    // each caller decides whether to use them.
    if (logon.dataError != W::ERROR_SUCCESS) {
      WriteJoinedLog(kLogError, MakeLogTag(function), context, "GetActiveLogonUser: LsaGetLogonSessionData failed ",
                     logon.dataError);
      kept.error = logon.dataError;
      return kept;
    }
    // Needs the session map that GetActiveLogonUserHelper filled above. It also guarantees that
    // each kept logon has an entry in that map, which the sorting in GetSortedActiveLogonUser
    // relies on.
    if (kept.sessions.contains(logon.sessionId) && Interactive(logon)) kept.logons.push_back(logon);
  }
  return kept;
}

int TokenOfFirst(const LogonUserSessionMap& users, std::optional<W::UserToken>& token, const char* function,
                 const std::string& context) {
  const std::string tag = MakeLogTag(function);
  // The map must not be empty, because its first entry is read unchecked; both callers return
  // earlier when they found no user. Which user comes first is decided by the map's iteration
  // order, not by the order of the logons.
  const auto& [key, sessionId] = *users.begin();
  WriteJoinedLog(kLogError, tag, context, "Launching process as user : ", key);
  token = SessionUserToken(sessionId);
  // On failure the token is left empty, and the caller gets the same status as when nobody is
  // logged on.
  if (token) return KWZ_STATUS_SUCCESS;
  WriteJoinedLog(kLogError, tag, context, "WTSQueryUserToken failed: ", W::ERROR_NOT_FOUND);
  return kStatusNoUserToken;
}

// The key of the user of process `pid`'s session; false (logged) when it cannot be had.
bool SessionUserKey(pid_t pid, const std::string& tag, std::wstring& userKey, const std::string& context) {
  std::uint32_t sessionId = 0;
  if (!W::CurrentSessionSource().SessionOfProcess(pid, sessionId)) {
    WriteJoinedLog(kLogDebug, tag, context, "Unable to get session id from process id, Error code: ",
                   W::ERROR_NOT_FOUND);
    return false;
  }
  std::wstring domain;
  std::wstring userName;
  // The helper fails for a session without a domain, so a key built here has a domain part. On
  // failure userKey keeps the value it came with.
  if (!GetDomainAndUserFromRDSSessionHelper(sessionId, domain, userName, context)) return false;
  userKey = domain + L"-" + userName;
  return true;
}

}  // namespace

// Fills the session map before it looks at the logon error, so a failed logon listing still leaves
// the sessions behind. The map is added to, not cleared, while count and list are written on
// success alone.
std::uint32_t GetActiveLogonUserHelper(SessionStateMap& sessions, std::uint32_t& count, LogonSessionList& list) {
  const W::SessionSnapshot snapshot = W::CurrentSessionSource().Read();
  const std::string tag = MakeLogTag(kHelper);
  if (snapshot.sessionsError != W::ERROR_SUCCESS) {
    SendToLogSink(kLogError, JoinLogArgs(tag, "Failed to retrieve sessions with error:", snapshot.sessionsError));
    return snapshot.sessionsError;
  }
  for (const W::TerminalSession& session : snapshot.sessions) {
    // Disconnected sessions count too, since their user is still logged on with programs running;
    // sessions in other states, such as listeners, are dropped.
    if (session.state == W::ConnectState::kActive || session.state == W::ConnectState::kConnected ||
        session.state == W::ConnectState::kDisconnected) {
      sessions[session.id] = session.state;
    }
  }
  if (snapshot.logonsError != W::ERROR_SUCCESS) {
    SendToLogSink(kLogError, JoinLogArgs(tag, "Failed to enumerate log on sessions with error:", snapshot.logonsError));
    return snapshot.logonsError;
  }
  list = snapshot.logons;
  count = static_cast<std::uint32_t>(list.size());
  return W::ERROR_SUCCESS;
}

// Maps each user key to a session id. A user with several logons keeps the last one listed: logons
// in sessions 2 and 5 leave 5. GetSortedActiveLogonUser does the opposite and keeps the first.
std::uint32_t GetActiveLogonUser(LogonUserSessionMap& users, const std::string& context) {
  const KeptLogons kept = ReadKeptLogons(kLogonUser, context);
  LogonUserSessionMap withoutServer;
  for (const W::LogonSession& logon : kept.logons) {
    (logon.logonServer.empty() ? withoutServer : users)[KeyOf(logon, context)] = logon.sessionId;
  }
  // On an error the logons with a server that were read so far are already in users, but those
  // without a server are discarded.
  if (kept.error != W::ERROR_SUCCESS) return kept.error;
  // Entries the caller passed in count here as well, so the fallback takes effect only when the
  // map came in empty and no logon named a server.
  if (users.empty()) {
    SendToLogSink(kLogInfo, JoinLogArgs(MakeLogTag(kLogonUser), kWithoutServer));
    users = std::move(withoutServer);
  }
  return W::ERROR_SUCCESS;
}

// Maps each user key to the text of the user's SID. Logons with and without a logon server are
// treated alike here, and after an error the entries read before it remain in users.
std::uint32_t GetActiveLogonUser(LogonUserSidMap& users, const std::string& context) {
  const KeptLogons kept = ReadKeptLogons(kLogonUser, context);
  for (const W::LogonSession& logon : kept.logons) {
    users[KeyOf(logon, context)] = StringUtils::StringToWString(W::SidText(logon.uid), context);
  }
  return kept.error;
}

// Lists each user once, the most relevant first: the console session leads, then the others by
// connection state. Unlike the map variants, it adds nothing to users when a logon cannot be read.
std::uint32_t GetSortedActiveLogonUser(std::vector<SortedLogonUser>& users, const std::string& context) {
  const KeptLogons kept = ReadKeptLogons(kSorted, context);
  if (kept.error != W::ERROR_SUCCESS) return kept.error;
  const SessionStateMap& sessions = kept.sessions;
  std::vector<const W::LogonSession*> withServer;
  std::vector<const W::LogonSession*> withoutServer;
  for (const W::LogonSession& entry : kept.logons) {
    const W::LogonSession* logon = &entry;
    auto& into = logon->logonServer.empty() ? withoutServer : withServer;
    // Duplicates are judged within one list by domain and user name. A user who has logons of both
    // kinds may stand in both lists, but only one of the two is used in the end.
    const bool known = std::any_of(into.begin(), into.end(), [&](const W::LogonSession* other) {
      return other->domain == logon->domain && other->userName == logon->userName;
    });
    if (!known) into.push_back(logon);
  }
  if (withServer.empty()) {
    SendToLogSink(kLogInfo, JoinLogArgs(MakeLogTag(kSorted), kWithoutServer));
    withServer = std::move(withoutServer);
  }
  // Equal states keep the order the system listed them in.
  std::stable_sort(withServer.begin(), withServer.end(), [&](const W::LogonSession* a, const W::LogonSession* b) {
    // Sorts by the numeric order of the connection states. The lookup cannot throw, because
    // ReadKeptLogons kept only logons whose session is in this map.
    return sessions.at(a->sessionId) < sessions.at(b->sessionId);
  });
  const std::uint32_t console = W::CurrentSessionSource().Read().consoleSession;
  // Must follow the sort, which would otherwise move the console user back. Being stable, it keeps
  // the order of the rest: sessions 3, 1, 2 with console 1 become 1, 3, 2.
  std::stable_partition(withServer.begin(), withServer.end(),
                        [&](const W::LogonSession* logon) { return logon->sessionId == console; });
  for (const W::LogonSession* logon : withServer) {
    users.push_back({StringUtils::StringToWString(logon->domain + "-" + logon->userName, context), logon->sessionId});
  }
  return W::ERROR_SUCCESS;
}

// A process id other than 0 gives the token of that process's owner; 0 gives the token of a
// logged-on user found through GetActiveLogonUser.
int CreateActiveUserToken(std::uint32_t& processId, std::optional<W::UserToken>& token, const std::string& context) {
  const std::string tag = MakeLogTag(kActiveToken);
  if (processId != 0) {
    token = W::UserTokenOfProcess(static_cast<pid_t>(processId));
    if (!token) {
      WriteJoinedLog(kLogError, tag, context, "Unable to open process for processId: ", processId);
      return kStatusNoUserToken;
    }
    std::uint32_t sessionId = 0;
    std::string name;
    // The session is looked up for the log line alone. If it cannot be found the name stays empty,
    // and the call still succeeds with the token obtained above.
    if (W::CurrentSessionSource().SessionOfProcess(static_cast<pid_t>(processId), sessionId)) {
      for (const W::TerminalSession& session : W::CurrentSessionSource().Read().sessions) {
        if (session.id == sessionId) name = session.userName;
      }
    }
    WriteJoinedLog(kLogError, tag, context, "Launching process as user : ", name);
    return KWZ_STATUS_SUCCESS;
  }
  LogonUserSessionMap users;
  // The status is not examined: users read before a failure can still supply a token, and only an
  // empty map ends the call.
  GetActiveLogonUser(users, context);
  if (users.empty()) {
    WriteJoinedLog(kLogInfo, tag, context, kNoUser);
    return kStatusNoUserToken;
  }
  return TokenOfFirst(users, token, kActiveToken, context);
}

// Stricter than CreateActiveUserToken: the session must be active, not merely connected or
// disconnected, and an unreadable logon fails the whole call. Sessions and logons come from one
// snapshot, so their ids belong together.
int CreateCurrentActiveUserToken(std::optional<W::UserToken>& token, const std::string& context) {
  const std::string tag = MakeLogTag(kCurrentToken);
  const W::SessionSnapshot snapshot = W::CurrentSessionSource().Read();
  if (snapshot.sessionsError != W::ERROR_SUCCESS) {
    SendToLogSink(kLogError, JoinLogArgs(tag, "Failed to retrieve sessions with error:", snapshot.sessionsError));
    return KWZ_STATUS_FAILED;
  }
  std::unordered_set<std::uint32_t> active;
  for (const W::TerminalSession& session : snapshot.sessions) {
    SendToLogSink(kLogDebug, JoinLogArgs(tag, "Session is ", static_cast<std::uint32_t>(session.state), "id:",
                                         session.id));
    if (session.state == W::ConnectState::kActive) active.insert(session.id);
  }
  if (snapshot.logonsError != W::ERROR_SUCCESS) {
    SendToLogSink(kLogError, JoinLogArgs(tag, "Failed to enumerate log on sessions with error:", snapshot.logonsError));
    return KWZ_STATUS_FAILED;
  }
  SendToLogSink(kLogDebug, JoinLogArgs(tag, "Number of active sessions is ", active.size()));
  LogonUserSessionMap withServer;
  LogonUserSessionMap withoutServer;
  for (const W::LogonSession& logon : snapshot.logons) {
    if (logon.dataError != W::ERROR_SUCCESS) {
      WriteJoinedLog(kLogError, tag, context, "GetActiveLogonUser: LsaGetLogonSessionData failed ", logon.dataError);
      return KWZ_STATUS_FAILED;
    }
    if (!active.contains(logon.sessionId) || !Interactive(logon)) continue;
    (logon.logonServer.empty() ? withoutServer : withServer)[KeyOf(logon, context)] = logon.sessionId;
  }
  // The fallback is tried before giving up, so the status for no user is returned only when
  // neither map has an entry.
  if (withServer.empty()) {
    SendToLogSink(kLogInfo, JoinLogArgs(tag, kWithoutServer));
    if (withoutServer.empty()) {
      WriteJoinedLog(kLogInfo, tag, context, kNoUser);
      return kStatusNoUserToken;
    }
    withServer = std::move(withoutServer);
  }
  return TokenOfFirst(withServer, token, kCurrentToken, context);
}

// The outputs are filled step by step: an unknown session changes neither, while a session without
// a domain leaves userName set although the result is false.
bool GetDomainAndUserFromRDSSessionHelper(std::uint32_t sessionId, std::wstring& domain, std::wstring& userName,
                                          const std::string& context) {
  const std::string tag = MakeLogTag(kRdsSession);
  const W::SessionSnapshot snapshot = W::CurrentSessionSource().Read();
  const auto session = std::find_if(snapshot.sessions.begin(), snapshot.sessions.end(),
                                    [&](const W::TerminalSession& s) { return s.id == sessionId; });
  if (session == snapshot.sessions.end()) {
    WriteJoinedLog(kLogDebug, tag, context, "Unable to get user name from session id, Error code: ",
                   W::ERROR_NOT_FOUND);
    return false;
  }
  userName = StringUtils::StringToWString(session->userName, context);
  if (session->domain.empty()) {
    WriteJoinedLog(kLogDebug, tag, context, "Unable to get domain name from session id, Error code: ",
                   W::ERROR_NOT_FOUND);
    return false;
  }
  domain = StringUtils::StringToWString(session->domain, context);
  return true;
}

// The local system account has no desktop user of its own, so it takes the first user of the
// sorted list. Other accounts find the running program by its path and use the user of its
// session.
int GetRDSUsernameFromProcess(const std::string& programFileName, std::wstring& userKey, const std::string& context) {
  const std::string tag = MakeLogTag(kRdsProcess);
  std::uint32_t self = 0;
  if (IsCurrentProcessLocalSystem(self)) {
    std::vector<SortedLogonUser> users;
    if (GetSortedActiveLogonUser(users, context) != 0) return KWZ_STATUS_FAILED;
    // With nobody logged on, the call still succeeds and userKey stays as it came in.
    if (!users.empty()) {
      userKey = users.front().userKey;
      WriteJoinedLog(kLogDebug, tag, context, "Running in System context, user name: ", userKey);
    }
    return KWZ_STATUS_SUCCESS;
  }
  std::vector<std::uint32_t> pids;
  try {
    const std::filesystem::path program =
        std::filesystem::path(GetAppParentPath("")) / StringUtils::StringToWString(programFileName, context);
    GetRunningProcessPids({program.wstring()}, pids, "");
  } catch (const std::filesystem::filesystem_error& e) {
    WriteJoinedLog(kLogDebug, tag, context, "Exception occurred:", e.what());
    return KWZ_STATUS_FAILED;
  } catch (...) {
    WriteJoinedLog(kLogDebug, tag, context, "Unknown Exception occurred when getting process pid");
    return KWZ_STATUS_FAILED;
  }
  if (pids.empty()) return kStatusNoUserToken;
  // Several instances may run in different sessions, so no single user can be named, and a
  // separate status tells this apart from none running.
  if (pids.size() > 1) return kStatusSeveralProcesses;
  if (!SessionUserKey(static_cast<pid_t>(pids.front()), tag, userKey, context)) return KWZ_STATUS_FAILED;
  WriteJoinedLog(kLogDebug, tag, context, "Process name: ", programFileName, " User name for process owner: ",
                 userKey);
  return KWZ_STATUS_SUCCESS;
}

int GetRDSUsernameFromCurrentProcess(std::wstring& userKey, const std::string& context) {
  const std::string tag = MakeLogTag(kRdsCurrent);
  if (!SessionUserKey(::getpid(), tag, userKey, context)) return KWZ_STATUS_FAILED;
  WriteJoinedLog(kLogDebug, tag, context, "User name identified for current process: ", userKey);
  return KWZ_STATUS_SUCCESS;
}

bool GetTokenUserDetails(const std::optional<W::UserToken>& token, std::wstring& userName, std::wstring& domain,
                         std::wstring& sid) {
  // Clearing first means that a failed call cannot leave details of an earlier user in the
  // outputs.
  userName.clear();
  domain.clear();
  sid.clear();
  if (!token) return false;
  userName = StringUtils::StringToWString(token->name, "");
  // The domain is the local machine's and is not taken from the token, so it is the same for each
  // user.
  domain = StringUtils::StringToWString(W::LocalDomainName(), "");
  sid = StringUtils::StringToWString(W::SidText(token->uid), "");
  return !sid.empty();
}

bool GetProcessUserDetails(std::uint32_t& processId, std::wstring& sid, std::wstring& userName, std::wstring& domain) {
  // The outputs are passed in a different order from this function's own parameters. All three are
  // wide strings, so the compiler would not notice a mix-up.
  return GetTokenUserDetails(W::UserTokenOfProcess(static_cast<pid_t>(processId)), userName, domain, sid);
}

}  // namespace Norvane::KWZUtils::ProcessUtils
