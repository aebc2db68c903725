// Runs tools/loopback_server in the background for one test: started with a
// record file and a config file, it answers on 127.0.0.1 until the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <json/value.h>

namespace testkit {

class LoopbackServer {
 public:
  // Throws std::runtime_error when the server does not start or name its port.
  LoopbackServer(const std::filesystem::path& record, const std::filesystem::path& config);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string Url(const std::string& path) const;
  // Every request recorded so far, oldest first.
  std::vector<Json::Value> Requests() const;

 private:
  void Stop();

  std::filesystem::path record_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testkit
