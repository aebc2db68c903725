/*
 * Checks which logged-on users the process code finds, how it orders them and whose token it hands
 * out. Each test seeds a made-up snapshot of sessions and logons, which then answers in place of
 * the real system, and calls the functions under test against it. Users are keyed as domain, dash,
 * user name. The tests cover the unsorted maps, the sorted list, the tokens built from its first
 * entry, and the error codes when reading fails. Process lookups use the test's own process id.
 */
#include "process/logon_users.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "win/logon_sessions.h"

namespace {

namespace W = Norvane::Win;
namespace PU = Norvane::KWZUtils::ProcessUtils;
using W::ConnectState;

// This uid comes back as the last part of the SID the first test expects.
constexpr uid_t kNobody = 65534;

W::TerminalSession Session(std::uint32_t id, ConnectState state, std::string user = "nobody") {
  return {.id = id, .state = state, .userName = user, .domain = "HOST", .uid = kNobody};
}
// The defaults describe an interactive logon with a logon server, the kind that is listed first;
// rows override the server or the type to test the other cases.
W::LogonSession Logon(std::uint32_t session, std::string domain, std::string user, std::string server = "DC",
                      std::uint32_t type = W::kLogonInteractive) {
  return {.sessionId = session, .logonType = type, .userName = user, .domain = domain, .logonServer = server,
          .uid = kNobody};
}

class LogonUsers : public ::testing::Test {
 protected:
  void Seed(W::SessionSnapshot snapshot, std::vector<std::pair<pid_t, std::uint32_t>> processes = {}) {
    // The old source has to go first. In a plain assignment the new one would be built while the
    // old was still in place, and the old one's destructor would run after it.
    source_.reset();
    source_ = std::make_unique<W::ScopedSessionSource>(
        std::make_unique<W::SeededSessionSource>(std::move(snapshot), std::move(processes)));
  }
  std::unique_ptr<W::ScopedSessionSource> source_;
};

TEST_F(LogonUsers, MapsAndSortedListFollowTheSessionsAndLogonsTheSystemReports) {
  // The sorted list puts the console session's user first, then active users, then the rest: in
  // the last row session 5 is disconnected but is the console, so D-a comes before the active D-b,
  // and D-c, merely connected, is last.
  const struct {
    const char* name;
    W::SessionSnapshot snapshot;
    PU::LogonUserSessionMap map;
    std::vector<PU::SortedLogonUser> sorted;
    // True where the log must say that logons without a server were used.
    bool withoutServerLine;
  } rows[] = {
      {.name = "disconnected users are listed; a down session and non-interactive logons are not",
       .snapshot = {.sessions = {Session(1, ConnectState::kDisconnected), Session(2, ConnectState::kActive),
                                 Session(3, ConnectState::kDown)},
                    .logons = {Logon(1, "D", "a"), Logon(2, "D", "net", "DC", W::kLogonNetwork),
                               Logon(2, "D", "batch", "DC", W::kLogonBatch),
                               Logon(2, "D", "svc", "DC", W::kLogonService),
                               Logon(2, "D", "rdp", "DC", W::kLogonRemoteInteractive), Logon(3, "D", "down")}},
       .map = {{"D-a", 1}, {"D-rdp", 2}},
       .sorted = {{L"D-rdp", 2}, {L"D-a", 1}},
       .withoutServerLine = false},
      {.name = "one user in sessions 1 and 2: the map keeps the later, the list the first",
       .snapshot = {.sessions = {Session(1, ConnectState::kActive), Session(2, ConnectState::kActive)},
                    .logons = {Logon(1, "D", "u"), Logon(2, "D", "u")}},
       .map = {{"D-u", 2}},
       .sorted = {{L"D-u", 1}},
       .withoutServerLine = false},
      {.name = "logons without a logon server are used only when no other is there",
       .snapshot = {.sessions = {Session(1, ConnectState::kActive)},
                    .logons = {Logon(1, "D", "local", ""), Logon(1, "D", "other", "")}},
       .map = {{"D-local", 1}, {"D-other", 1}},
       .sorted = {{L"D-local", 1}, {L"D-other", 1}},
       .withoutServerLine = true},
      {.name = "the console's disconnected user comes before an active user elsewhere",
       .snapshot = {.sessions = {Session(1, ConnectState::kActive), Session(5, ConnectState::kDisconnected),
                                 Session(6, ConnectState::kConnected)},
                    .logons = {Logon(6, "D", "c"), Logon(1, "D", "b"), Logon(5, "D", "a")},
                    .consoleSession = 5},
       .map = {{"D-a", 5}, {"D-b", 1}, {"D-c", 6}},
       .sorted = {{L"D-a", 5}, {L"D-b", 1}, {L"D-c", 6}},
       .withoutServerLine = false},
  };
  for (const auto& row : rows) {
    Seed(row.snapshot);
    LogCapture log;
    PU::LogonUserSessionMap map;
    EXPECT_EQ(PU::GetActiveLogonUser(map, "ctx"), 0u) << row.name;
    EXPECT_EQ(map, row.map) << row.name;
    // The entry already in the list must survive, since the function appends; it is taken out
    // again before the comparison.
    std::vector<PU::SortedLogonUser> sorted{{L"kept", 9}};
    EXPECT_EQ(PU::GetSortedActiveLogonUser(sorted, "ctx"), 0u) << row.name;
    sorted.erase(sorted.begin());
    EXPECT_EQ(sorted, row.sorted) << row.name;
    const LoggedLine withoutServer{2, "[ Norvane::KWZUtils::ProcessUtils::GetActiveLogonUser ]  "
                                      "Returning logonUsers without logonServer. "};
    // The count covers both calls above, so the line must appear once in total and not once for
    // each.
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), withoutServer), row.withoutServerLine ? 1 : 0)
        << row.name;
    PU::LogonUserSidMap sids;
    EXPECT_EQ(PU::GetActiveLogonUser(sids, ""), 0u) << row.name;
    // A missing key would be added here with an empty SID and so fail the comparison.
    for (const auto& [key, session] : row.map) EXPECT_EQ(sids[key], L"S-1-22-1-65534") << row.name;
  }
}

TEST_F(LogonUsers, ReadingFailuresAreReturnedAsTheirCodes) {
  // The session list itself cannot be read: the error code, 5 in the log line, is returned
  // unchanged by the helper.
  Seed({.sessionsError = W::ERROR_ACCESS_DENIED, .sessions = {}, .logons = {}});
  PU::SessionStateMap sessions;
  std::uint32_t count = 7;
  PU::LogonSessionList list;
  LogCapture log;
  EXPECT_EQ(PU::GetActiveLogonUserHelper(sessions, count, list), W::ERROR_ACCESS_DENIED);
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{4, "[ Norvane::KWZUtils::ProcessUtils::GetActiveLogonUserHelper ]  "
                                                     "Failed to retrieve sessions with error: 5 "}}));
  std::optional<W::UserToken> token;
  // The token function does not pass the reading error on; it answers 2 here and again for the
  // broken logon below.
  EXPECT_EQ(PU::CreateCurrentActiveUserToken(token, ""), 2);

  // The broken logon comes after a good one, so the failure strikes when D-a has already been
  // read.
  W::LogonSession broken = Logon(1, "D", "b");
  broken.dataError = W::ERROR_INVALID_HANDLE;
  Seed({.sessions = {Session(1, ConnectState::kActive)}, .logons = {Logon(1, "D", "a"), broken}});
  PU::LogonUserSessionMap map;
  EXPECT_EQ(PU::GetActiveLogonUser(map, "ctx"), W::ERROR_INVALID_HANDLE);
  EXPECT_EQ(map, (PU::LogonUserSessionMap{{"D-a", 1}})) << "entries read before the failure stay";
  std::vector<PU::SortedLogonUser> sorted;
  EXPECT_EQ(PU::GetSortedActiveLogonUser(sorted, ""), W::ERROR_INVALID_HANDLE);
  // Unlike the map, the sorted list gets nothing when reading fails part way.
  EXPECT_TRUE(sorted.empty());
  EXPECT_EQ(PU::CreateCurrentActiveUserToken(token, ""), 2);
}

TEST_F(LogonUsers, TokensAreTheFirstUsersAndOnlyActiveSessionsCountForTheCurrentOne) {
  // Both users are active and neither is at a console, so the name decides: A-y comes before B-x
  // although its logon is listed second.
  Seed({.sessions = {Session(1, ConnectState::kActive), Session(2, ConnectState::kActive)},
        .logons = {Logon(1, "B", "x"), Logon(2, "A", "y")}});
  // Process id 0 means that no process is named, and the first user of the sorted list is taken.
  std::uint32_t none = 0;
  std::optional<W::UserToken> token;
  LogCapture log;
  EXPECT_EQ(PU::CreateActiveUserToken(none, token, ""), 0);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->uid, kNobody);
  EXPECT_EQ(log.Take().back().text,
            "[ Norvane::KWZUtils::ProcessUtils::CreateActiveUserToken ]   Launching process as user :  A-y ");

  // The two functions differ here: the current user's token needs an active session, while the
  // other accepts a disconnected one.
  Seed({.sessions = {Session(4, ConnectState::kDisconnected)}, .logons = {Logon(4, "D", "away")}});
  // Emptied before the call, so the later check shows that a failed call sets no token.
  token.reset();
  EXPECT_EQ(PU::CreateCurrentActiveUserToken(token, ""), PU::kStatusNoUserToken);
  EXPECT_FALSE(token);
  EXPECT_EQ(PU::CreateActiveUserToken(none, token, ""), 0) << "a disconnected user still has a token";

  Seed({});
  token.reset();
  EXPECT_EQ(PU::CreateActiveUserToken(none, token, ""), PU::kStatusNoUserToken);
  EXPECT_FALSE(token);
  // Far above the largest process id Linux hands out, so no process can have it.
  std::uint32_t missing = 0x7ffffff0;
  EXPECT_EQ(PU::CreateActiveUserToken(missing, token, ""), PU::kStatusNoUserToken);
  // With a process id the token comes from that process: the snapshot is empty, yet the test's own
  // uid is returned.
  std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  EXPECT_EQ(PU::CreateActiveUserToken(self, token, ""), 0);
  EXPECT_EQ(token->uid, ::getuid());
}

TEST_F(LogonUsers, SessionUserNamesAndProcessOwners) {
  // A session with a user name but no domain makes the lookup fail half way, after the user name
  // has been written.
  W::TerminalSession noDomain = Session(3, ConnectState::kActive, "half");
  noDomain.domain.clear();
  // The second argument places this process in session 1, which the lookup by current process
  // below relies on.
  Seed({.sessions = {Session(1, ConnectState::kActive, "ann"), noDomain}, .logons = {}}, {{::getpid(), 1}});
  std::wstring domain = L"old";
  std::wstring user = L"old";
  EXPECT_TRUE(PU::GetDomainAndUserFromRDSSessionHelper(1, domain, user, ""));
  EXPECT_EQ(domain + L"-" + user, L"HOST-ann");
  domain = L"old";
  EXPECT_FALSE(PU::GetDomainAndUserFromRDSSessionHelper(3, domain, user, ""));
  EXPECT_EQ(user, L"half") << "the user name stays set when the domain fails";
  EXPECT_EQ(domain, L"old");
  // Session 9 is not in the snapshot at all.
  EXPECT_FALSE(PU::GetDomainAndUserFromRDSSessionHelper(9, domain, user, ""));

  std::wstring key;
  EXPECT_EQ(PU::GetRDSUsernameFromCurrentProcess(key, ""), 0);
  EXPECT_EQ(key, L"HOST-ann");
  // The same session without the process entry: the session of this process is now unknown, and
  // the call answers 2.
  Seed({.sessions = {Session(1, ConnectState::kActive, "ann")}, .logons = {}});
  EXPECT_EQ(PU::GetRDSUsernameFromCurrentProcess(key, ""), 2);

  std::wstring sid, name, machine;
  std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  EXPECT_TRUE(PU::GetProcessUserDetails(self, sid, name, machine));
  EXPECT_EQ(sid, L"S-1-22-1-" + std::to_wstring(::getuid()));
  EXPECT_FALSE(name.empty());
  // The name and SID still hold the values from the call above, so this shows that a missing token
  // clears the outputs.
  EXPECT_FALSE(PU::GetTokenUserDetails(std::nullopt, name, machine, sid));
  EXPECT_TRUE(name.empty() && machine.empty() && sid.empty());
}

}  // namespace
