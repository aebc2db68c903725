// Reads fuzzed bytes as a DXF drawing and, when they are accepted, writes
// the drawing back as DXF the way a save does and reads that again. A
// refusal must say why; a drawing the host accepts and writes must read
// again, so a second read that fails aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cadhost/kv_db_database.h"
#include "database/kv_db_internal.h"
#include "dxf/dxf_drawing_reader.h"
#include "win/unique_fd.h"

namespace {

// The whole content of a file open for reading and writing, from its start.
bool contentOf(int fd, std::string& content) {
  content.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

// The release the drawing is written back in: its own when the host writes it.
KvDb::KvDbDwgVersion releaseOf(const KvDbDatabase& database) {
  const KvDb::KvDbDwgVersion version = database.originalFileVersion();
  return KvDbDatabase::acadVer(version).empty() ? KvDb::kDwgNewest : version;
}

[[noreturn]] void fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "dxf_fuzzer: %s: %s\n", what, message.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KvDbDatabase database(false, true);
  std::string message;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (kvdbReadDxfBytes(database, bytes, message) != Kv::eOk) {
    if (message.empty()) fail("a refusal without a reason", "");
    return 0;
  }
  // A memory file keeps the written drawing off the disk.
  Norvane::Win::UniqueFd written(::memfd_create("dxf_fuzzer", MFD_CLOEXEC));
  if (!written) fail("no memory file", "");
  message.clear();
  if (kvdbWriteDxf(database, written.get(), releaseOf(database), message) != Kv::eOk) {
    // Whatever the host refuses to write must at least be named.
    if (message.empty()) fail("a refused write without a reason", "");
    return 0;
  }
  std::string again;
  if (!contentOf(written.get(), again)) fail("the memory file cannot be read", "");
  KvDbDatabase reread(false, true);
  message.clear();
  if (kvdbReadDxfBytes(reread, again, message) != Kv::eOk) fail("the written drawing does not read again", message);
  return 0;
}
