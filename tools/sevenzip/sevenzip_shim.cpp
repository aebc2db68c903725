// "7za.exe": stands in for the 7-Zip console program by running the system's
// one in its place with exactly the arguments it was given. No shell reads
// them, and nothing it writes is group- or world-writable whatever mask the
// caller left.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The program itself, fixed at build time: Debian's /usr/bin/7za is a shell
// script that would hand every argument to /bin/sh first.
constexpr const char* kSevenZip = SEVENZIP_PROGRAM;
constexpr int kCannotRun = 2;

}  // namespace

int main(int argc, char** argv) {
  ::umask(::umask(0) | 022);
  if (argc < 1) {
    std::fputs("7za.exe: no argument vector\n", stderr);
    return kCannotRun;
  }
  // The program sees its own name; every other item is passed on untouched.
  argv[0] = const_cast<char*>(kSevenZip);
  ::execv(kSevenZip, argv);
  std::fprintf(stderr, "7za.exe: cannot run %s: %s\n", kSevenZip, std::strerror(errno));
  return kCannotRun;
}
