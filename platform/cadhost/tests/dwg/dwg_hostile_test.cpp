// Binary drawings that are damaged, hostile or of a release not read yet:
// each is refused with its reason or read with notes, never past its bytes.
#include <gtest/gtest.h>

#include <string>

#include "cadhost/kv_db_database.h"
#include "dwg/dwg_bit_reader.h"
#include "dwg/dwg_drawing_reader.h"
#include "dwg/dwg_file.h"
#include "testkit/temp_dir.h"

namespace {

std::string fixture(const std::string& name) {
  return testkit::ReadFile(std::string(NORVANE_DXF_FIXTURES) + "/dwg/" + name);
}

std::string utf8(const KvString& text) { return kvStringToUtf8(text.text()); }

// Opens the bytes and reads every object the map lists; what matters is
// that nothing reads outside the bytes (the sanitizer builds see that) and
// that a refusal says why.
void openAndWalk(const std::string& bytes) {
  // Neither a refusal nor a damaged record fails the test here. It fails only when one of them
  // comes without a reason, so the same walk serves for bytes damaged in any way.
  DwgFile file;
  std::string message;
  if (file.open(bytes, message) != Kv::eOk) {
    EXPECT_FALSE(message.empty());
    return;
  }
  for (const auto& entry : file.objectMap()) {
    DwgObjectRecord record;
    std::string reason;
    if (!file.readObject(entry.first, record, reason)) {
      EXPECT_FALSE(reason.empty());
      continue;
    }
    // The bits are read as reals whatever the kind of object, since only the bounds are under
    // test. The loop ends when the bits run out or a read fails, so a read that did neither would
    // hang here.
    DwgBitReader data = record.data();
    while (!data.failed() && data.remaining() > 0) data.readBD();
    // The handles are a stream of their own, walked separately so that damage to where it starts
    // or ends is met as well.
    DwgBitReader refs = record.handles();
    while (!refs.failed() && refs.remaining() > 0) refs.readH();
  }
}

TEST(DwgHostile, LaterReleasesAreRefusedByNameThroughTheDatabase) {
  struct Row {
    const char* code;
    const char* message;
  };
  const Row rows[] = {
      {"AC1018", "AC1018 (2004) drawings are not read yet"}, {"AC1021", "AC1021 (2007) drawings are not read yet"},
      {"AC1024", "AC1024 (2010) drawings are not read yet"}, {"AC1027", "AC1027 (2013) drawings are not read yet"},
      {"AC1032", "AC1032 (2018) drawings are not read yet"},
      {"AC1099", "the binary drawing's release AC1099 is not one this host knows"},
  };
  const testkit::TempDir folder;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    std::string bytes = fixture("basic.r2000.dwg");
    // Only the six characters of the release code change. The rest stays a sound drawing of 2000,
    // so the refusal has to come from the code alone.
    bytes.replace(0, 6, row.code);
    const auto path = folder.WriteFile(std::string(row.code) + ".dwg", bytes);
    KvDbDatabase database(false);
    // The host reads by path here, so each changed drawing is first written to the temporary
    // folder. The path is also part of the message compared below.
    EXPECT_EQ(database.readDwgFile(kvStringFromUtf8(path.string()).text()), Kv::eInvalidDwgVersion);
    EXPECT_EQ(utf8(database.lastFileMessage()), "cannot open drawing " + path.string() + ": " + row.message);
  }
}

TEST(DwgHostile, DamagedContainersAreRefusedWithTheirReason) {
  const std::string whole = fixture("basic.r2000.dwg");
  // Replaces as many bytes as it is given, so everything after them keeps its offset and only the
  // patched value is wrong.
  const auto patched = [&](std::size_t at, std::string_view with) {
    std::string bytes = whole;
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  // XOR with 0x21 turns two bits over, so the byte differs from what it was whatever its value.
  const auto flipped = [&](std::size_t at) {
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
    return bytes;
  };
  struct Row {
    const char* name;
    std::string bytes;
    Kv::ErrorStatus status;
    std::string reasonStart;
  };
  // The offsets belong to basic.r2000.dwg as it is stored; another drawing under that name needs
  // new ones. The locator count is little-endian, so FF FF FF 7F reads as 2147483647, while the
  // size of an object map part is big-endian, so 7F FF reads as 32767.
  const Row rows[] = {
      {"cut inside the head", whole.substr(0, 20), Kv::eDwgCorrupt, "the file ends inside its head"},
      {"a huge locator count", patched(0x15, std::string("\xFF\xFF\xFF\x7F", 4)), Kv::eDwgCorrupt,
       "the head names 2147483647 section locators"},
      {"a flipped locator byte", flipped(0x1B), Kv::eDwgCorrupt, "the check of the file head does not match"},
      {"cut before the object map", whole.substr(0, 0x4E93), Kv::eDwgCorrupt, "section 2 ("},
      {"a broken header check", flipped(0x61 + 40), Kv::eDwgCorrupt,
       "the check of the header variables section does not match"},
      {"a broken class check", flipped(0x29E + 30), Kv::eDwgCorrupt,
       "the check of the classes section does not match"},
      {"a broken object map check", flipped(0x4E93 + 10), Kv::eDwgCorrupt,
       "the check of part 1 of the object map does not match"},
      {"an object map part too large", patched(0x4E93, "\x7F\xFF"), Kv::eDwgCorrupt,
       "part 1 of the object map claims 32767 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DwgFile file;
    std::string message;
    EXPECT_EQ(file.open(row.bytes, message), row.status);
    // Only the start is compared, because some reasons go on with numbers. A message shorter than
    // the expected start is taken whole and simply fails to match.
    EXPECT_EQ(message.substr(0, row.reasonStart.size()), row.reasonStart) << message;
  }
}

TEST(DwgHostile, ADamagedObjectIsRefusedAloneAndTheRestStillRead) {
  std::string bytes = fixture("basic.r2000.dwg");
  DwgFile whole;
  std::string message;
  ASSERT_EQ(whole.open(bytes, message), Kv::eOk);
  // The sixth object of the map, copied out of it, so the fixture must hold at least six. Flipping
  // one bit four bytes past its offset damages that record and leaves the map as it was.
  const auto [victim, offset] = *std::next(whole.objectMap().begin(), 5);
  bytes[offset + 4] = static_cast<char>(bytes[offset + 4] ^ 0x10);
  DwgFile damaged;
  // Opening must still succeed: an object's check is tested when that object is read, not when the
  // file is opened.
  ASSERT_EQ(damaged.open(bytes, message), Kv::eOk);
  std::size_t read = 0;
  for (const auto& entry : damaged.objectMap()) {
    DwgObjectRecord record;
    std::string reason;
    if (damaged.readObject(entry.first, record, reason)) {
      ++read;
    } else {
      EXPECT_EQ(entry.first, victim) << reason;
      EXPECT_NE(reason.find("does not match"), std::string::npos) << reason;
    }
  }
  // Exactly one object is lost. This also fails if the damage went unnoticed, which the checks in
  // the loop alone would not show.
  EXPECT_EQ(read, damaged.objectMap().size() - 1);
}

TEST(DwgHostile, CutAndFlippedFilesNeverReadPastTheirBytes) {
  for (const char* name : {"basic.r2000.dwg", "basic.r14.dwg", "polylines.r2000.dwg"}) {
    SCOPED_TRACE(name);
    const std::string whole = fixture(name);
    // The cuts start at zero bytes, so the empty file is tried too.
    for (std::size_t cut = 0; cut < whole.size(); cut += 61) openAndWalk(whole.substr(0, cut));
    for (std::size_t at = 0; at < whole.size(); at += 7) {
      std::string flipped = whole;
      // Seven and eight share no factor, so the flipped bit moves through all eight positions as
      // the offset grows: bit 0 at 0, bit 7 at 7, bit 6 at 14.
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
      openAndWalk(flipped);
    }
  }
}

// The whole read, from the bytes to the database: a damaged drawing reads
// with notes or is refused with a reason, and never reads past its bytes
// (the sanitizer builds run this too).
TEST(DwgHostile, DamagedDrawingsReadWithNotesOrAreRefusedWithAReason) {
  for (const char* name : {"blocks.r2000.dwg", "polylines.r2000.dwg", "layouts.r14.dwg"}) {
    SCOPED_TRACE(name);
    const std::string whole = fixture(name);
    const auto readBack = [](const std::string& bytes, const std::string& what) {
      // A new database for each damaged copy, so that what one read left behind cannot change the
      // outcome of the next.
      KvDbDatabase database(false, true);
      std::string message;
      const Kv::ErrorStatus status = dwgReadBinaryDrawing(database, bytes, message);
      // Success may come with a message, which holds the notes; a refusal without one is the
      // failure.
      EXPECT_TRUE(status == Kv::eOk || !message.empty()) << what << ": refused without a reason";
    };
    for (std::size_t cut = 0; cut < whole.size(); cut += 397) readBack(whole.substr(0, cut), "cut at " + std::to_string(cut));
    for (std::size_t at = 0; at < whole.size(); at += 41) {
      std::string flipped = whole;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
      readBack(flipped, "flipped at " + std::to_string(at));
    }
  }
}

}  // namespace
