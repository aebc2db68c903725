/*
 * Exercises the in-memory filer, which stores each written value together with its kind and hands
 * the values back in writing order. The tests share one pattern: write a sequence, rewind, then
 * read it with the matching calls and compare. A read of the wrong kind, or one past the end, puts
 * the filer into an error state that lasts until resetFilerStatus. The later tests cover the count
 * of values left, null arguments, the drawing format reported through the base class, and lists of
 * result buffers filed as ordinary values.
 */
#include "cadhost/kv_db_filer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "database/kv_db_internal.h"

namespace {

// Writes one value through each call below, then reads them back in the same order. The order must
// match exactly, because a value is only given to a read of its own kind.
TEST(MemoryFiler, EveryKindOfValueComesBackAsWritten) {
  KvDbDatabase database(false);
  KvDbObjectId owner;
  KvDbObjectId pointer;
  ASSERT_EQ(database.getKvDbObjectId(owner, true, KvDbHandle(0x10)), Kv::eOk);
  ASSERT_EQ(database.getKvDbObjectId(pointer, true, KvDbHandle(0x11)), Kv::eOk);
  // The zero byte comes first, so a copy that stopped at a terminator would lose everything.
  const std::uint8_t bytes[] = {0, 1, 0xfe, 0xff};

  KvDbMemoryDwgFiler filer(KvDb::kUndoFiler, &database);
  filer.writeBool(true);
  filer.writeInt8(-8);
  // The unsigned values lie above the signed maximum of their width, for example 200 against 127
  // and 60000 against 32767, so a store that went through the signed type without restoring it
  // would be caught.
  filer.writeUInt8(200);
  filer.writeInt16(-30000);
  filer.writeUInt16(60000);
  filer.writeInt32(-2000000000);
  filer.writeUInt32(4000000000u);
  filer.writeInt64(INT64_MIN);
  filer.writeUInt64(UINT64_MAX);
  filer.writeDouble(-0.125);
  // The last character lies outside the 16-bit range and takes two UTF-16 units, so the text also
  // checks that surrogate pairs survive.
  filer.writeString(u"h\u00e9llo \U0001F600");
  filer.writeBytes(bytes, sizeof bytes);
  filer.writeBinaryChunk({9, 8, 7});
  filer.writeKvDbHandle(KvDbHandle(0xABCDEF));
  filer.writeHardOwnershipId(owner);
  // A null id is filed as a value like any other; leaving it out would shift every read after it.
  filer.writeSoftOwnershipId(KvDbObjectId::kNull);
  filer.writeHardPointerId(pointer);
  filer.writeSoftPointerId(owner);
  filer.writePoint2d(KvGePoint2d(1, 2));
  filer.writePoint3d(KvGePoint3d(3, 4, 5));
  filer.writeVector2d(KvGeVector2d(6, 7));
  filer.writeVector3d(KvGeVector3d(8, 9, 10));
  // One write call makes one value, whatever its size: ten for the bool and the numbers, four for
  // text, bytes, chunk and handle, four ids, and four points and vectors give 22.
  EXPECT_EQ(filer.valueCount(), 22u);
  EXPECT_EQ(filer.filerType(), KvDb::kUndoFiler);
  EXPECT_EQ(filer.database(), &database);

  filer.rewind();
  bool flag = false;
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  std::int16_t i16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  double real = 0;
  KvString text;
  std::uint8_t readBytes[4] = {};
  std::vector<std::uint8_t> chunk;
  KvDbHandle handle;
  // softOwner starts out non-null because a null id is expected back; otherwise the isNull check
  // could pass without the read storing anything.
  KvDbObjectId hardOwner, softOwner = owner, hardPointer, softPointer;
  KvGePoint2d p2;
  KvGePoint3d p3;
  KvGeVector2d v2;
  KvGeVector3d v3;
  EXPECT_EQ(filer.readBool(&flag), Kv::eOk);
  EXPECT_EQ(filer.readInt8(&i8), Kv::eOk);
  EXPECT_EQ(filer.readUInt8(&u8), Kv::eOk);
  EXPECT_EQ(filer.readInt16(&i16), Kv::eOk);
  EXPECT_EQ(filer.readUInt16(&u16), Kv::eOk);
  EXPECT_EQ(filer.readInt32(&i32), Kv::eOk);
  EXPECT_EQ(filer.readUInt32(&u32), Kv::eOk);
  EXPECT_EQ(filer.readInt64(&i64), Kv::eOk);
  EXPECT_EQ(filer.readUInt64(&u64), Kv::eOk);
  EXPECT_EQ(filer.readDouble(&real), Kv::eOk);
  EXPECT_EQ(filer.readString(&text), Kv::eOk);
  // The length has to equal the written one; asking for three bytes of a four-byte value is
  // refused as a mismatch.
  EXPECT_EQ(filer.readBytes(readBytes, sizeof readBytes), Kv::eOk);
  EXPECT_EQ(filer.readBinaryChunk(&chunk), Kv::eOk);
  EXPECT_EQ(filer.readKvDbHandle(&handle), Kv::eOk);
  EXPECT_EQ(filer.readHardOwnershipId(&hardOwner), Kv::eOk);
  EXPECT_EQ(filer.readSoftOwnershipId(&softOwner), Kv::eOk);
  EXPECT_EQ(filer.readHardPointerId(&hardPointer), Kv::eOk);
  EXPECT_EQ(filer.readSoftPointerId(&softPointer), Kv::eOk);
  EXPECT_EQ(filer.readPoint2d(&p2), Kv::eOk);
  EXPECT_EQ(filer.readPoint3d(&p3), Kv::eOk);
  EXPECT_EQ(filer.readVector2d(&v2), Kv::eOk);
  EXPECT_EQ(filer.readVector3d(&v3), Kv::eOk);

  EXPECT_TRUE(flag);
  EXPECT_EQ(i8, -8);
  EXPECT_EQ(u8, 200);
  EXPECT_EQ(i16, -30000);
  EXPECT_EQ(u16, 60000);
  EXPECT_EQ(i32, -2000000000);
  EXPECT_EQ(u32, 4000000000u);
  EXPECT_EQ(i64, INT64_MIN);
  EXPECT_EQ(u64, UINT64_MAX);
  // Exact comparison is fine here, since -0.125 is a power of two and has an exact binary form.
  EXPECT_EQ(real, -0.125);
  EXPECT_EQ(text, u"h\u00e9llo \U0001F600");
  EXPECT_EQ(std::vector<std::uint8_t>(readBytes, readBytes + 4), std::vector<std::uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(chunk, (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(handle.value(), 0xABCDEFu);
  EXPECT_EQ(hardOwner, owner);
  EXPECT_TRUE(softOwner.isNull());
  EXPECT_EQ(hardPointer, pointer);
  EXPECT_EQ(softPointer, owner);
  EXPECT_TRUE(p2.isEqualTo(KvGePoint2d(1, 2)));
  EXPECT_TRUE(p3.isEqualTo(KvGePoint3d(3, 4, 5)));
  EXPECT_EQ(v2.x, 6);
  EXPECT_EQ(v2.y, 7);
  EXPECT_TRUE(v3.isEqualTo(KvGeVector3d(8, 9, 10)));
  EXPECT_EQ(filer.filerStatus(), Kv::eOk);

  // Rewinding reads the same values again.
  filer.rewind();
  // Cleared first, so that only the second read can make it true again.
  flag = false;
  EXPECT_EQ(filer.readBool(&flag), Kv::eOk);
  EXPECT_TRUE(flag);
}

// A read that does not match what was written: the filer turns to error,
// the target keeps its value, and nothing more is read until the error is
// cleared.
TEST(MemoryFiler, AMismatchedReadFailsWithoutTouchingItsTarget) {
  // One mismatch: write prepares the filer, and readWrong makes the read that must fail and
  // returns its status.
  struct Case {
    const char* name;
    std::function<void(KvDbMemoryDwgFiler&)> write;
    std::function<Kv::ErrorStatus(KvDbMemoryDwgFiler&)> readWrong;
  };
  // The targets live outside the loop and hold recognisable values. The lambdas capture them by
  // reference, so they must outlive the cases.
  std::int32_t i32 = 77;
  std::int16_t i16 = 77;
  std::uint16_t u16 = 77;
  KvString text = u"kept";
  std::uint8_t bytes[3] = {7, 7, 7};
  KvDbObjectId id;
  KvDbDatabase database(false);
  KvDbObjectId kept;
  ASSERT_EQ(database.getKvDbObjectId(kept, true, KvDbHandle(5)), Kv::eOk);
  id = kept;
  const Case cases[] = {
      {"narrower integer read as wider", [](auto& f) { f.writeInt16(1); }, [&](auto& f) { return f.readInt32(&i32); }},
      {"signed read as unsigned", [](auto& f) { f.writeInt16(1); }, [&](auto& f) { return f.readUInt16(&u16); }},
      {"number read as text", [](auto& f) { f.writeDouble(1); }, [&](auto& f) { return f.readString(&text); }},
      {"fewer bytes than written", [](auto& f) { f.writeBytes("abcd", 4); },
       [&](auto& f) { return f.readBytes(bytes, 3); }},
      {"hard owner read as soft pointer", [&](auto& f) { f.writeHardOwnershipId(KvDbObjectId::kNull); },
       [&](auto& f) { return f.readSoftPointerId(&id); }},
      {"past the end", [](auto&) {},
       [&](auto& f) {
         // The write step of this case adds nothing, so the 42 appended by the loop is the only
         // value. This read takes it, and the next one runs off the end.
         std::int16_t last = 0;
         f.readInt16(&last);
         return f.readInt16(&i16);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbMemoryDwgFiler filer;
    c.write(filer);
    filer.writeInt16(42);
    filer.rewind();
    EXPECT_EQ(c.readWrong(filer), Kv::eFilerError);
    EXPECT_EQ(filer.filerStatus(), Kv::eFilerError);
    // Still in error: even a read of the right type is refused.
    std::int16_t next = 0;
    EXPECT_EQ(filer.readInt16(&next), Kv::eFilerError);
    EXPECT_EQ(next, 0);
    filer.resetFilerStatus();
    EXPECT_EQ(filer.filerStatus(), Kv::eOk);
  }
  // Checked once after the loop: a failed read in any case that stored something would still show
  // here.
  EXPECT_EQ(i32, 77);
  EXPECT_EQ(i16, 77);
  EXPECT_EQ(u16, 77);
  EXPECT_EQ(text, u"kept");
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(id, kept);
}

// The position moves only on success: the 42 refused as a 32-bit integer is still there for the
// 16-bit read once the error is cleared.
TEST(MemoryFiler, AFailedReadDoesNotConsumeTheValue) {
  KvDbMemoryDwgFiler filer;
  filer.writeInt16(42);
  filer.rewind();
  std::int32_t wrong = 0;
  EXPECT_EQ(filer.readInt32(&wrong), Kv::eFilerError);
  filer.resetFilerStatus();
  std::int16_t right = 0;
  EXPECT_EQ(filer.readInt16(&right), Kv::eOk);
  EXPECT_EQ(right, 42);
}

// Readers bound counts from a file by what is left, so the answer must
// follow every read, refuse nothing the reads did not take, and start
// again with rewind.
TEST(MemoryFiler, RemainingValuesFollowTheReads) {
  KvDbMemoryDwgFiler filer;
  EXPECT_EQ(filer.remainingValues(), 0u);
  filer.writeInt16(1);
  filer.writePoint2d({2, 3});
  filer.writeDouble(4.5);
  const KvDbDwgFiler& base = filer;
  // The point counts as one value, not two, so three writes leave three.
  EXPECT_EQ(base.remainingValues(), 3u);
  std::int16_t first = 0;
  ASSERT_EQ(filer.readInt16(&first), Kv::eOk);
  EXPECT_EQ(base.remainingValues(), 2u);
  double wrong = 0.0;
  EXPECT_EQ(filer.readDouble(&wrong), Kv::eFilerError);
  EXPECT_EQ(base.remainingValues(), 2u) << "a refused read takes nothing";
  filer.resetFilerStatus();
  KvGePoint2d point;
  ASSERT_EQ(filer.readPoint2d(&point), Kv::eOk);
  double last = 0.0;
  ASSERT_EQ(filer.readDouble(&last), Kv::eOk);
  EXPECT_EQ(base.remainingValues(), 0u);
  // At the end a further read fails and the unsigned count stays at 0 instead of wrapping round.
  EXPECT_EQ(filer.readDouble(&last), Kv::eFilerError);
  EXPECT_EQ(base.remainingValues(), 0u);
  // The filer is still in error from the read above, yet rewinding brings the count back to 3.
  filer.rewind();
  EXPECT_EQ(base.remainingValues(), 3u);
}

// A null pointer is reported by the return value alone. The good read at the end succeeds without
// a status reset and still finds the 1, so the refused calls neither set the error state nor used
// up or added a value.
TEST(MemoryFiler, NullTargetsAreRefused) {
  KvDbMemoryDwgFiler filer;
  filer.writeInt16(1);
  filer.rewind();
  EXPECT_EQ(filer.readInt16(nullptr), Kv::eNullPtr);
  EXPECT_EQ(filer.writeBytes(nullptr, 2), Kv::eNullPtr);
  EXPECT_EQ(filer.valueCount(), 1u);
  std::int16_t value = 0;
  EXPECT_EQ(filer.readInt16(&value), Kv::eOk);
  EXPECT_EQ(value, 1);
}

TEST(MemoryFiler, DefaultsOfTheFilerBase) {
  KvDbMemoryDwgFiler filer;
  EXPECT_EQ(filer.filerType(), KvDb::kCopyFiler);
  EXPECT_EQ(filer.database(), nullptr);
  // Both variables start with values other than the expected ones, so the checks prove that the
  // call filled them in.
  KvDb::KvDbDwgVersion version = KvDb::kDwgUnknown;
  KvDb::MaintenanceReleaseVersion maintenance = static_cast<KvDb::MaintenanceReleaseVersion>(9);
  EXPECT_EQ(filer.dwgVersion(version, maintenance), Kv::eOk);
  EXPECT_EQ(version, KvDb::kDwgNewest);
  EXPECT_EQ(maintenance, KvDb::kMaintenanceCurrent);
  EXPECT_EQ(filer.isA(), KvDbMemoryDwgFiler::desc());
  EXPECT_TRUE(filer.isKindOf(KvDbDwgFiler::desc()));
}

// The numbers are plain ints, so a row can hold a format that has no named constant; the test
// casts them to the enum types.
struct FormatCase {
  const char* name;
  int version;
  int maintenance;
};

// Objects ask the filer through its base which format they file for; format
// numbers between and below the saved releases must come back unchanged.
const FormatCase kFormats[] = {
    {.name = "a format older than any saved release", .version = 21, .maintenance = 0},
    {.name = "a saved release", .version = KvDb::kDwg2007, .maintenance = 0},
    {.name = "a format between two saved releases", .version = 28, .maintenance = 3},
};

TEST(MemoryFiler, AnswersTheFormatItWasToldThroughItsBase) {
  for (const FormatCase& row : kFormats) {
    SCOPED_TRACE(row.name);
    KvDbMemoryDwgFiler filer(KvDb::kFileFiler);
    filer.setDwgVersion(static_cast<KvDb::KvDbDwgVersion>(row.version),
                        static_cast<KvDb::MaintenanceReleaseVersion>(row.maintenance));
    const KvDbDwgFiler& base = filer;
    KvDb::KvDbDwgVersion version = KvDb::kDwgUnknown;
    KvDb::MaintenanceReleaseVersion maintenance = KvDb::kMaintenanceCurrent;
    EXPECT_EQ(base.dwgVersion(version, maintenance), Kv::eOk);
    EXPECT_EQ(version, row.version);
    EXPECT_EQ(maintenance, row.maintenance);
    EXPECT_EQ(base.filerType(), KvDb::kFileFiler);
  }
}

// Each item sets different members, and all members are compared for all items, so the ones left
// at their defaults must come back too.
TEST(MemoryFiler, ResultBuffersKeepEveryMember) {
  std::vector<KvResBuf> items(3);
  items[0].restype = 1000;
  items[0].text = u"text";
  items[1].restype = 1010;
  items[1].point = KvGePoint3d(1, 2, 3);
  items[1].real = 4.5;
  items[2].restype = 5003;
  items[2].integer = -7;
  items[2].handle = KvDbHandle(0x2A);
  items[2].binary = {1, 2};
  KvDbMemoryDwgFiler filer;
  ASSERT_EQ(kvdbDwgOutResBufs(&filer, items), Kv::eOk);
  filer.rewind();
  std::vector<KvResBuf> read;
  ASSERT_EQ(kvdbDwgInResBufs(&filer, read), Kv::eOk);
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].restype, items[i].restype);
    EXPECT_EQ(read[i].text, items[i].text);
    EXPECT_TRUE(read[i].point.isEqualTo(items[i].point));
    EXPECT_EQ(read[i].real, items[i].real);
    EXPECT_EQ(read[i].integer, items[i].integer);
    EXPECT_EQ(read[i].handle, items[i].handle);
    EXPECT_EQ(read[i].binary, items[i].binary);
  }

  // A list cut short is an error and leaves the target alone.
  KvDbMemoryDwgFiler cut;
  // Built by hand to look like the start of a list: the count promises two items, but a single
  // value follows it.
  cut.writeUInt32(2);
  cut.writeInt32(1000);
  cut.rewind();
  EXPECT_EQ(kvdbDwgInResBufs(&cut, read), Kv::eFilerError);
  // The three items from the round trip above are still in the vector, so a reader that cleared or
  // resized it before failing would be noticed.
  EXPECT_EQ(read.size(), 3u);
}

}  // namespace
