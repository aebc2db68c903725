// An elevation helper for tests, used as pkexec is: `nvelevate PROGRAM ARGS...`.
//
//   NVELEVATE_RECORD   file to write {"argv"} to (JSON) before anything else
//   NVELEVATE_DECLINE  when set, exit 126 as a user's refusal does, running nothing
//
// Otherwise it runs PROGRAM with ARGS in its place (exit 127 when it cannot),
// after marking every descriptor from 3 on close-on-exec as the real helper
// does, so the program sees only what it would see there.
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <json/json.h>

int main(int argc, char** argv) {
  if (const char* file = std::getenv("NVELEVATE_RECORD")) {
    Json::Value record;
    record["argv"] = Json::arrayValue;
    for (int i = 0; i < argc; ++i) record["argv"].append(argv[i]);
    std::ofstream(file, std::ios::trunc) << Json::writeString(Json::StreamWriterBuilder(), record);
  }
  if (std::getenv("NVELEVATE_DECLINE") != nullptr || argc < 2) return 126;
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(argv[1], argv + 1);
  return 127;
}
