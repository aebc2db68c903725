// "NvTARN-installer.exe": stands in for an engine package's installer program.
// Run as the bootstrapper runs it, it unpacks the engine it carries inside
// its own file (embedded_payload.h):
//
//   NvTARN-installer.exe --mode unattended --prefix DIR --xmlFilePath DIR --useService 0
//       writes the engine as DIR/Installer.exe (0755, a new file renamed into
//       place, so no link there is followed and no half-written engine is
//       left) and exits 0. Exactly these eight arguments, the same non-empty
//       DIR twice; anything else exits 2 with the usage text.
//   NvTARN-installer.exe --pack ENGINE OUT
//       writes OUT (a new file, 0755): this program, without any payload it
//       carries, with ENGINE as its payload; unsigned, so sign OUT afterwards
//       (nvsign sign). An engine that was signed stays signed, its bytes being
//       copied unchanged.
//
// What a test can ask of an unpacking run, through the environment:
//   NVTARN_INSTALLER_RECORD  file to write {"argv", "cwd"} to (JSON) before
//                            anything else, also for arguments it refuses
//   NVTARN_INSTALLER_WAIT    a FIFO read to its end before unpacking, so a test
//                            decides when the extraction ends
//   NVTARN_INSTALLER_EXIT    the exit status, given without writing the engine
//
// Exit status: 0 done, 1 a failure (the reason on standard error), 2 wrong
// arguments, or NVTARN_INSTALLER_EXIT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "embedded_payload.h"
#include "win/unique_fd.h"

namespace {

using Norvane::Win::UniqueFd;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr char kEngineName[] = "Installer.exe";
constexpr char kPartialName[] = ".Installer.exe.partial";
constexpr mode_t kProgramMode = 0755;

int Usage() {
  std::fputs(
      "usage: NvTARN-installer.exe --mode unattended --prefix DIR --xmlFilePath DIR --useService 0\n"
      "       NvTARN-installer.exe --pack ENGINE OUT\n",
      stderr);
  return kUsage;
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "NvTARN-installer.exe: %s\n", reason.c_str());
  return kFailed;
}

std::string SystemReason() { return std::strerror(errno); }

// The bootstrapper's call, word for word; the folder twice, the same both times.
bool IsUnpackCall(const std::vector<std::string>& args) {
  return args.size() == 8 && args[0] == "--mode" && args[1] == "unattended" && args[2] == "--prefix" &&
         !args[3].empty() && args[4] == "--xmlFilePath" && args[5] == args[3] && args[6] == "--useService" &&
         args[7] == "0";
}

bool Record(const char* file, int argc, char** argv) {
  Json::Value record;
  record["argv"] = Json::arrayValue;
  for (int i = 0; i < argc; ++i) record["argv"].append(argv[i]);
  char cwd[4096];
  record["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  // Written beside and renamed, so a reader never sees half a record.
  const std::string partial = std::string(file) + ".partial";
  std::ofstream out(partial, std::ios::trunc);
  out << Json::writeString(Json::StreamWriterBuilder(), record);
  out.close();
  return out && std::rename(partial.c_str(), file) == 0;
}

bool ReadToEnd(const char* fifo) {
  const UniqueFd fd(::open(fifo, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
  }
}

std::optional<int> ParseStatus(const char* text) {
  int status = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, status);
  if (error != std::errc() || stop != end || text == end) return std::nullopt;
  return status;
}

// The running program, opened once, with where its payload lies.
struct Self {
  UniqueFd file;
  package_installer::PayloadLayout layout;
};

std::optional<Self> OpenSelf(std::string& error) {
  Self self{Norvane::Win::OpenRegularFileForReading("/proc/self/exe"), {}};
  if (!self.file) {
    error = "cannot open its own program: " + SystemReason();
    return std::nullopt;
  }
  auto layout = package_installer::ReadPayloadLayout(self.file.get(), error);
  if (!layout) return std::nullopt;
  self.layout = *layout;
  return self;
}

// The mode is set here, since the file-creation mask may have narrowed it.
bool SyncAndClose(UniqueFd& file) {
  return ::fchmod(file.get(), kProgramMode) == 0 && ::fsync(file.get()) == 0 && file.Close();
}

int Unpack(const std::string& prefix) {
  std::string error;
  const std::optional<Self> self = OpenSelf(error);
  if (!self) return Fail(error);
  if (!self->layout.hasPayload) return Fail("this program carries no engine (make one with --pack ENGINE OUT)");
  const UniqueFd folder(::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Fail("cannot open the folder " + prefix + ": " + SystemReason());
  // A stale partial file, or a link planted in its place, goes first: the
  // engine is only ever written into a file this run created.
  ::unlinkat(folder.get(), kPartialName, 0);
  UniqueFd out(::openat(folder.get(), kPartialName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out) return Fail("cannot create " + prefix + "/" + kPartialName + ": " + SystemReason());
  const bool written = package_installer::CopyRange(self->file.get(), self->layout.programSize,
                                                    self->layout.payloadSize, out.get()) &&
                       SyncAndClose(out);
  if (!written || ::renameat(folder.get(), kPartialName, folder.get(), kEngineName) != 0) {
    const std::string reason = SystemReason();
    ::unlinkat(folder.get(), kPartialName, 0);
    return Fail("cannot write " + prefix + "/" + kEngineName + ": " + reason);
  }
  return kDone;
}

int Pack(const std::string& engine, const std::string& target) {
  std::string error;
  const std::optional<Self> self = OpenSelf(error);
  if (!self) return Fail(error);
  const UniqueFd payload = Norvane::Win::OpenRegularFileForReading(engine.c_str());
  struct stat status {};
  if (!payload || ::fstat(payload.get(), &status) != 0) return Fail("cannot read the engine " + engine);
  const auto payloadSize = static_cast<std::uint64_t>(status.st_size);
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kProgramMode));
  if (!out) return Fail("cannot create " + target + " (it must not exist yet): " + SystemReason());
  const bool written = package_installer::CopyRange(self->file.get(), 0, self->layout.programSize, out.get()) &&
                       package_installer::CopyRange(payload.get(), 0, payloadSize, out.get()) &&
                       Norvane::Win::WriteAll(out.get(), package_installer::PayloadFooter(payloadSize)) &&
                       SyncAndClose(out);
  if (!written) {
    const std::string reason = SystemReason();
    ::unlink(target.c_str());
    return Fail("cannot write " + target + ": " + reason);
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--pack") return Pack(args[1], args[2]);
  if (const char* file = std::getenv("NVTARN_INSTALLER_RECORD"); file && !Record(file, argc, argv)) {
    return Fail(std::string("cannot write the record ") + file);
  }
  if (!IsUnpackCall(args)) return Usage();
  if (const char* fifo = std::getenv("NVTARN_INSTALLER_WAIT"); fifo && !ReadToEnd(fifo)) {
    return Fail(std::string("cannot read ") + fifo + ": " + SystemReason());
  }
  if (const char* text = std::getenv("NVTARN_INSTALLER_EXIT")) {
    const std::optional<int> status = ParseStatus(text);
    if (!status) return Fail(std::string("NVTARN_INSTALLER_EXIT is not a whole number: ") + text);
    return *status;
  }
  return Unpack(args[3]);
}
