// Reads fuzzed bytes as a DXF drawing and, when they are accepted, writes
// the drawing back as DXF the way a save does and reads that again. A
// refusal must say why; a drawing the host accepts and writes must read
// again, so a second read that fails aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cadhost/kv_db_database.h"
#include "database/kv_db_internal.h"
#include "dxf/dxf_drawing_reader.h"
#include "testkit/fuzz_target.h"
#include "win/bounded_read.h"
#include "win/unique_fd.h"

namespace {

using testkit::Require;

// The release the drawing is written back in: its own when the host writes it.
KvDb::KvDbDwgVersion releaseOf(const KvDbDatabase& database) {
  const KvDb::KvDbDwgVersion version = database.originalFileVersion();
  return KvDbDatabase::acadVer(version).empty() ? KvDb::kDwgNewest : version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KvDbDatabase database(false, true);
  std::string message;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (kvdbReadDxfBytes(database, bytes, message) != Kv::eOk) {
    Require(!message.empty(), "a refusal without a reason");
    return 0;
  }
  // A memory file keeps the written drawing off the disk.
  Norvane::Win::UniqueFd written(::memfd_create("dxf_fuzzer", MFD_CLOEXEC));
  Require(static_cast<bool>(written), "no memory file");
  message.clear();
  if (kvdbWriteDxf(database, written.get(), releaseOf(database), message) != Kv::eOk) {
    // Whatever the host refuses to write must at least be named.
    Require(!message.empty(), "a refused write without a reason");
    return 0;
  }
  std::string again;
  std::string reason;
  Require(::lseek(written.get(), 0, SEEK_SET) == 0 &&
              Norvane::Win::ReadLimitedFrom(written.get(), DxfLimits().maxFileBytes, again, reason) ==
                  Norvane::Win::LimitedRead::kRead,
          "the memory file cannot be read");
  KvDbDatabase reread(false, true);
  message.clear();
  if (kvdbReadDxfBytes(reread, again, message) != Kv::eOk) {
    testkit::FuzzFailure("the written drawing does not read again: " + message);
  }
  return 0;
}
