// Who is logged on, in the shape the utilities ask about: terminal sessions
// with their connection state, and the logons inside them.
//
// On this platform a session is a login session: logind's records under
// /run/systemd/sessions when logind runs, else the login entries of utmp. A
// session's logon is its user; the logon domain and logon server are the
// machine's name for a local logon, and a logon from another machine
// (REMOTE=1, or a utmp entry with a remote host) is a remote interactive one
// whose logon server is that host. Greeter, background and other
// non-user sessions are service logons. The console session is the active
// session of seat0.
//
// Readers go through SessionSource so tests can seed what the system would
// report. Every count and length read from the system is bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/win_error.h"

namespace Norvane::Win {

// The connection states of a terminal session, numbered as on Windows.
enum class ConnectState : std::uint32_t {
  kActive = 0,
  kConnected = 1,
  kConnectQuery = 2,
  kShadow = 3,
  kDisconnected = 4,
  kIdle = 5,
  kListen = 6,
  kReset = 7,
  kDown = 8,
  kInit = 9,
};

inline constexpr std::uint32_t kLogonInteractive = 2;
inline constexpr std::uint32_t kLogonNetwork = 3;
inline constexpr std::uint32_t kLogonBatch = 4;
inline constexpr std::uint32_t kLogonService = 5;
inline constexpr std::uint32_t kLogonRemoteInteractive = 10;
// The console session id when no session holds the console.
inline constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFF;

struct TerminalSession {
  std::uint32_t id = 0;
  ConnectState state = ConnectState::kActive;
  std::string userName;  // empty for a session without a user
  std::string domain;
  uid_t uid = 0;
};

struct LogonSession {
  std::uint32_t sessionId = 0;
  std::uint32_t logonType = kLogonInteractive;
  std::string userName;
  std::string domain;
  std::string logonServer;
  uid_t uid = 0;
  // Not 0: the logon's data could not be read, with this error.
  ErrorCode dataError = ERROR_SUCCESS;
};

struct SessionSnapshot {
  ErrorCode sessionsError = ERROR_SUCCESS;  // the sessions could not be listed
  ErrorCode logonsError = ERROR_SUCCESS;    // the logons could not be listed
  std::vector<TerminalSession> sessions;
  std::vector<LogonSession> logons;
  std::uint32_t consoleSession = kNoConsoleSession;
};

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // One consistent reading of the sessions and their logons.
  virtual SessionSnapshot Read() const = 0;
  // The session of process `pid`; false when it cannot be told.
  virtual bool SessionOfProcess(pid_t pid, std::uint32_t& sessionId) const = 0;
};

// Reports exactly what it was seeded with; processes are mapped through `processSessions`.
class SeededSessionSource : public SessionSource {
 public:
  explicit SeededSessionSource(SessionSnapshot snapshot,
                               std::vector<std::pair<pid_t, std::uint32_t>> processSessions = {})
      : snapshot_(std::move(snapshot)), processSessions_(std::move(processSessions)) {}
  SessionSnapshot Read() const override { return snapshot_; }
  bool SessionOfProcess(pid_t pid, std::uint32_t& sessionId) const override;

 private:
  SessionSnapshot snapshot_;
  std::vector<std::pair<pid_t, std::uint32_t>> processSessions_;
};

// The logon domain of a local logon: the machine's name.
std::string LocalDomainName();

// The source the utilities read: the system's, unless one was installed.
const SessionSource& CurrentSessionSource();
// Installs `source` for its lifetime (tests); not for use while other threads read sessions.
class ScopedSessionSource {
 public:
  explicit ScopedSessionSource(std::unique_ptr<SessionSource> source);
  ~ScopedSessionSource();
  ScopedSessionSource(const ScopedSessionSource&) = delete;
  ScopedSessionSource& operator=(const ScopedSessionSource&) = delete;

 private:
  std::unique_ptr<SessionSource> source_;
  const SessionSource* previous_;
};

}  // namespace Norvane::Win
