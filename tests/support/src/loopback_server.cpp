#include "testkit/loopback_server.h"

#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>

extern char** environ;

namespace testkit {
namespace {

// Reads up to the first newline; the server prints nothing before its port.
std::string ReadFirstLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace

LoopbackServer::LoopbackServer(const std::filesystem::path& record, const std::filesystem::path& config)
    : record_(record) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  Norvane::Win::UniqueFd read_end(fds[0]), write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  std::vector<std::string> argv{NORVANE_PYTHON, NORVANE_LOOPBACK_SERVER, record.string(), config.string()};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, NORVANE_PYTHON, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the loopback server");
  write_end.Reset();

  const std::string line = ReadFirstLine(read_end.get());
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("the loopback server named no port: " + line);
  }
}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Json::Value> LoopbackServer::Requests() const {
  std::vector<Json::Value> requests;
  std::istringstream lines(ReadFile(record_));
  Json::CharReaderBuilder builder;
  for (std::string line; std::getline(lines, line);) {
    Json::Value request;
    std::istringstream text(line);
    if (Json::parseFromStream(builder, text, &request, nullptr)) requests.push_back(request);
  }
  return requests;
}

}  // namespace testkit
