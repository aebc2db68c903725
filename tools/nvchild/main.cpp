// A child program for launch tests: records what it received and then does
// what the environment tells it, so the argument vector stays pure data.
//
//   NVCHILD_RECORD  file to write {"argv", "cwd", "marker", "fds", "uid",
//                   "gid", "groups", "stdout", "stderr"} to (JSON); the ids
//                   are the real ones, "stdout" and "stderr" what descriptors
//                   1 and 2 are open on
//   NVCHILD_MARKER  copied into "marker" (null when unset): shows the
//                   environment was passed on
//   NVCHILD_STDOUT  text written to standard output, NVCHILD_STDERR likewise
//   NVCHILD_STDOUT_LINES  that many numbered lines (empty ones between) written
//                   to standard output, for readers that must keep up
//   NVCHILD_WAIT    a FIFO read to its end before exiting, so a test decides
//                   when the child ends without guessing at times
//   NVCHILD_EXIT    the exit status (0 when unset)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <json/json.h>

namespace {

Json::Value OpenDescriptors() {
  Json::Value fds(Json::arrayValue);
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return fds;
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) fds.append(fd);
  }
  ::closedir(listing);
  return fds;
}

// What descriptor `fd` is open on ("/dev/null", "pipe:[1234]"); empty when closed.
std::string OpenOn(int fd) {
  char target[4096];
  const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

bool Record(const char* file, int argc, char** argv) {
  Json::Value record;
  record["argv"] = Json::arrayValue;
  for (int i = 0; i < argc; ++i) record["argv"].append(argv[i]);
  char cwd[4096];
  record["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  const char* marker = std::getenv("NVCHILD_MARKER");
  record["marker"] = marker ? Json::Value(marker) : Json::Value();
  record["fds"] = OpenDescriptors();
  record["stdout"] = OpenOn(1);
  record["stderr"] = OpenOn(2);
  record["uid"] = static_cast<Json::UInt>(::getuid());
  record["gid"] = static_cast<Json::UInt>(::getgid());
  record["groups"] = Json::arrayValue;
  gid_t groups[1024];
  const int count = ::getgroups(1024, groups);
  for (int i = 0; i < count; ++i) record["groups"].append(static_cast<Json::UInt>(groups[i]));
  // Written beside and renamed, so a reader never sees half a record.
  const std::string partial = std::string(file) + ".partial";
  std::ofstream out(partial, std::ios::trunc);
  out << Json::writeString(Json::StreamWriterBuilder(), record);
  out.close();
  return out && std::rename(partial.c_str(), file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = std::getenv("NVCHILD_RECORD"); file && !Record(file, argc, argv)) return 90;
  if (const char* text = std::getenv("NVCHILD_STDOUT")) std::fputs(text, stdout);
  if (const char* lines = std::getenv("NVCHILD_STDOUT_LINES")) {
    for (long i = 0, n = std::atol(lines); i < n; ++i) std::printf(i % 2 ? "\n" : "line %ld\n", i);
  }
  std::fflush(stdout);
  if (const char* text = std::getenv("NVCHILD_STDERR")) std::fputs(text, stderr);
  if (const char* fifo = std::getenv("NVCHILD_WAIT")) {
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    char buffer[64];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  const char* status = std::getenv("NVCHILD_EXIT");
  return status ? std::atoi(status) : 0;
}
