/*
 * Reports the machine's logon sessions from logind's records or, when their folder cannot be
 * opened, from utmp. Both readers pass what they find to AddSession, which adds a session and a
 * logon with the same id to the snapshot. Callers reach a source through CurrentSessionSource, and
 * a ScopedSessionSource puts another one in its place for as long as it lives.
 */
#include "win/logon_sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <string.h>
#include <utmp.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "win/unique_fd.h"

namespace Norvane::Win {
namespace {

constexpr const char* kLogindSessions = "/run/systemd/sessions";
constexpr const char* kConsoleSeat = "/run/systemd/seats/seat0";
constexpr const char* kUtmp = "/var/run/utmp";
// A machine with more sessions than this is not one the utilities serve.
constexpr std::size_t kMaxSessions = 4096;
constexpr std::size_t kMaxRecordBytes = 16 * 1024;
// A multiple of the record size, so reading up to the bound does not cut a record in two.
constexpr std::size_t kMaxUtmpBytes = kMaxSessions * sizeof(utmp);

// Up to `limit` bytes of a small system file; a /proc or /run file reports no
// size, so it is read up to the bound. False when it cannot be opened.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& text) {
  // O_NOFOLLOW refuses a path whose last part is a symbolic link, and O_NONBLOCK keeps the open
  // from waiting on a pipe without a writer.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return false;
  text.assign(limit, '\0');
  std::size_t have = 0;
  while (have < limit) {
    const ssize_t got = ::read(file.get(), text.data() + have, limit - have);
    if (got < 0 && errno == EINTR) continue;
    // The end of the file and a read error both stop here; what was read so far is kept and the
    // result is still true.
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  text.resize(have);
  return true;
}

// The whole text must be the number: "12" passes, while "12x", " 12" and an empty text fail. For
// "12x" the value has already been set to 12, so callers must not use it after false.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// KEY=VALUE lines, as logind writes them.
std::map<std::string, std::string, std::less<>> ParseRecord(const std::string& text) {
  std::map<std::string, std::string, std::less<>> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      // emplace keeps the first of two lines with the same key. Only the first equals sign splits,
      // so a value may contain more.
      fields.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    start = end + 1;
  }
  return fields;
}

ConnectState StateOf(std::string_view logindState) {
  if (logindState == "active") return ConnectState::kActive;
  if (logindState == "online") return ConnectState::kConnected;
  if (logindState == "closing") return ConnectState::kDisconnected;
  return ConnectState::kInit;
}

void AddSession(SessionSnapshot& snapshot, std::uint32_t id, ConnectState state, const std::string& user, uid_t uid,
                bool userClass, const std::string& remoteHost, const std::string& machine) {
  snapshot.sessions.push_back({id, state, user, machine, uid});
  const bool remote = !remoteHost.empty();
  // The class is tested first, so a session not of the user class is a service logon even if it
  // came from a remote host.
  const std::uint32_t type = !userClass ? kLogonService : remote ? kLogonRemoteInteractive : kLogonInteractive;
  snapshot.logons.push_back({id, type, user, machine, remote ? remoteHost : machine, uid, ERROR_SUCCESS});
}

bool ReadLogind(SessionSnapshot& snapshot) {
  DIR* listing = ::opendir(kLogindSessions);
  // Only a folder that cannot be opened sends Read to utmp; an empty one counts as a valid answer
  // with no sessions.
  if (listing == nullptr) return false;
  const std::string machine = LocalDomainName();
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.' || names.size() >= kMaxSessions) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  // readdir promises no order, so sorting makes snapshots repeatable. The order is that of text:
  // "10" comes before "2".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::uint32_t id = 0;
    std::string text;
    // Sessions logind names with letters (c1, ...) belong to no terminal.
    if (!ParseNumber(std::string_view(name), id) ||
        !ReadSmallFile(std::string(kLogindSessions) + "/" + name, kMaxRecordBytes, text)) {
      continue;
    }
    auto fields = ParseRecord(text);
    uid_t uid = 0;
    // A missing field reads as an empty text, so a record without a UID fails here and is skipped.
    if (!ParseNumber(std::string_view(fields["UID"]), uid)) continue;
    // AddSession takes an empty host as local, so a remote session that names no host is passed on
    // below as "remote".
    const std::string host = fields["REMOTE"] == "1" ? fields["REMOTE_HOST"] : "";
    AddSession(snapshot, id, StateOf(fields["STATE"]), fields["USER"], uid, fields["CLASS"] == "user",
               host.empty() && fields["REMOTE"] == "1" ? "remote" : host, machine);
  }
  std::string seat;
  if (ReadSmallFile(kConsoleSeat, kMaxRecordBytes, seat)) {
    std::uint32_t active = 0;
    // Without a readable seat file or a numeric ACTIVE field, consoleSession keeps its initial
    // value.
    if (ParseNumber(std::string_view(ParseRecord(seat)["ACTIVE"]), active)) snapshot.consoleSession = active;
  }
  return true;
}

void ReadUtmp(SessionSnapshot& snapshot) {
  std::string bytes;
  if (!ReadSmallFile(kUtmp, kMaxUtmpBytes, bytes)) {
    snapshot.sessionsError = ERROR_FILE_NOT_FOUND;
    return;
  }
  const std::string machine = LocalDomainName();
  // The condition leaves out an incomplete record at the end of the file.
  for (std::size_t at = 0; at + sizeof(utmp) <= bytes.size(); at += sizeof(utmp)) {
    utmp entry;
    // The record is copied out because the byte buffer need not be aligned for a utmp.
    std::copy_n(bytes.data() + at, sizeof entry, reinterpret_cast<char*>(&entry));
    if (entry.ut_type != USER_PROCESS) continue;
    // A name that fills its whole field has no terminating zero, so the length is bounded by the
    // field.
    const std::string user(entry.ut_user, ::strnlen(entry.ut_user, sizeof entry.ut_user));
    std::string host(entry.ut_host, ::strnlen(entry.ut_host, sizeof entry.ut_host));
    // A local X display (":0") is the machine's own screen.
    if (!host.empty() && host.front() == ':') host.clear();
    // getpwnam returns shared storage that a later call may overwrite, so the uid is used before
    // the next lookup.
    const passwd* account = ::getpwnam(user.c_str());
    if (account == nullptr) continue;
    // Entries with no session number use the process id, so they do not all share the id 0.
    const auto id = static_cast<std::uint32_t>(entry.ut_session != 0 ? entry.ut_session : entry.ut_pid);
    AddSession(snapshot, id, ConnectState::kActive, user, account->pw_uid, true, host, machine);
  }
}

class SystemSessionSource : public SessionSource {
 public:
  SessionSnapshot Read() const override {
    SessionSnapshot snapshot;
    if (!ReadLogind(snapshot)) ReadUtmp(snapshot);
    return snapshot;
  }
  bool SessionOfProcess(pid_t pid, std::uint32_t& sessionId) const override {
    std::string text;
    // The kernel's session id is preferred. If it is unreadable or equals kNoConsoleSession, the
    // process id of the session leader is used below.
    if (ReadSmallFile("/proc/" + std::to_string(pid) + "/sessionid", 32, text) &&
        ParseNumber(std::string_view(text), sessionId) && sessionId != kNoConsoleSession) {
      return true;
    }
    const pid_t leader = ::getsid(pid);
    if (leader <= 0) return false;
    sessionId = static_cast<std::uint32_t>(leader);
    return true;
  }
};

// Null means that no replacement is active and the system source answers.
const SessionSource* installed = nullptr;

}  // namespace

std::string LocalDomainName() {
  // The last byte is kept out of the call, so even a name cut short ends in a zero.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool SeededSessionSource::SessionOfProcess(pid_t pid, std::uint32_t& sessionId) const {
  for (const auto& [process, session] : processSessions_) {
    if (process != pid) continue;
    sessionId = session;
    return true;
  }
  return false;
}

const SessionSource& CurrentSessionSource() {
  static const SystemSessionSource system;
  return installed ? *installed : system;
}

// The old pointer must be saved before the body overwrites it. This object owns the new source;
// installed merely points to it.
ScopedSessionSource::ScopedSessionSource(std::unique_ptr<SessionSource> source)
    : source_(std::move(source)), previous_(installed) {
  installed = source_.get();
}

// Nested scopes must end in reverse order, or installed would point to a source that is already
// destroyed.
ScopedSessionSource::~ScopedSessionSource() { installed = previous_; }

}  // namespace Norvane::Win
