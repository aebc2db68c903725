#include "cadhost/kv_xrec_roundtrip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_symtab.h"
#include "testkit/temp_dir.h"

namespace {

KvResBuf pointItem(double x, double y) {
  KvResBuf item;
  item.restype = 10;
  item.point = KvGePoint3d(x, y, 0.0);
  return item;
}

KvResBuf integerItem(int code, std::int64_t value) {
  KvResBuf item;
  item.restype = code;
  item.integer = value;
  return item;
}

KvResBuf textItem(int code, const KvChar* text) {
  KvResBuf item;
  item.restype = code;
  item.text = text;
  return item;
}

std::vector<KvGePoint3d> points(const std::vector<KvResBuf>& items) {
  std::vector<KvGePoint3d> out;
  for (const KvResBuf& item : items) out.push_back(item.point);
  return out;
}

const std::vector<KvResBuf> kOutline = {pointItem(0, 0), pointItem(4, 0), pointItem(4, 3)};
const std::vector<KvResBuf> kCompare = {pointItem(1, 1), pointItem(2, 2)};

// A line in model space of a default drawing; the test opens it as it needs.
class RoundTripOwner : public ::testing::Test {
 protected:
  RoundTripOwner() {
    KvDbBlockTableRecord* model = nullptr;
    EXPECT_EQ(kvdbOpenObject(model, database_.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    auto* line = new KvDbLine({0, 0, 0}, {10, 0, 0});
    EXPECT_EQ(model->appendKvDbEntity(id_, line), Kv::eOk);
    line->close();
    model->close();
  }

  KvDbObject* open(KvDb::OpenMode mode) {
    KvDbObject* object = nullptr;
    EXPECT_EQ(kvdbOpenObject(object, id_, mode), Kv::eOk);
    return object;
  }

  std::uint32_t extensionEntries() {
    KvDbObject* object = open(KvDb::kForRead);
    const KvDbObjectId dictionaryId = object->extensionDictionary();
    object->close();
    KvDbDictionary* dictionary = nullptr;
    if (kvdbOpenObject(dictionary, dictionaryId, KvDb::kForRead) != Kv::eOk) return 0;
    const std::uint32_t count = dictionary->numEntries();
    dictionary->close();
    return count;
  }

  KvDbDatabase database_;
  KvDbObjectId id_;
};

TEST_F(RoundTripOwner, SectionsAreKeptApartReplacedAndYanked) {
  KvDbObject* object = open(KvDb::kForWrite);
  ASSERT_EQ(KvXrecRoundTrip::putSection(object, u"OUTLINE", {pointItem(9, 9)}), Kv::eOk);
  ASSERT_EQ(KvXrecRoundTrip::putSection(object, u"COMPARE", kCompare), Kv::eOk);
  ASSERT_EQ(KvXrecRoundTrip::putSection(object, u"OUTLINE", kOutline), Kv::eOk);  // replaces
  object->close();
  EXPECT_EQ(extensionEntries(), 1u);

  object = open(KvDb::kForRead);
  std::vector<KvResBuf> read;
  ASSERT_EQ(KvXrecRoundTrip::getSection(object, u"OUTLINE", read), Kv::eOk);
  EXPECT_EQ(points(read), points(kOutline));
  ASSERT_EQ(KvXrecRoundTrip::yankSection(object, u"COMPARE", read), Kv::eOk);
  EXPECT_EQ(points(read), points(kCompare));
  EXPECT_EQ(KvXrecRoundTrip::getSection(object, u"COMPARE", read), Kv::eKeyNotFound);
  ASSERT_EQ(KvXrecRoundTrip::getSection(object, u"OUTLINE", read), Kv::eOk);
  EXPECT_EQ(points(read), points(kOutline));
  object->close();
  EXPECT_EQ(extensionEntries(), 1u);

  // Yanking the last section takes the xrecord; the empty dictionary can go.
  object = open(KvDb::kForWrite);
  ASSERT_EQ(KvXrecRoundTrip::yankSection(object, u"OUTLINE", read), Kv::eOk);
  const KvDbObjectId dictionaryId = object->extensionDictionary();
  object->close();
  EXPECT_EQ(extensionEntries(), 0u);
  object = open(KvDb::kForWrite);
  EXPECT_EQ(object->releaseExtensionDictionary(), Kv::eOk);
  EXPECT_TRUE(object->extensionDictionary().isNull());
  object->close();
  EXPECT_TRUE(dictionaryId.isErased());
}

TEST_F(RoundTripOwner, SectionsTravelThroughADrawingFile) {
  KvDbObject* object = open(KvDb::kForWrite);
  ASSERT_EQ(KvXrecRoundTrip::putSection(object, u"OUTLINE", kOutline), Kv::eOk);
  const KvDbHandle handle = object->getKvDbHandle();
  object->close();
  testkit::TempDir folder;
  const std::string path = (folder.path() / "roundtrip.dxf").string();
  ASSERT_EQ(database_.saveAs(kvStringFromUtf8(path).text(), false, KvDb::kDwg2007), Kv::eOk);

  KvDbDatabase readBack(false);
  ASSERT_EQ(readBack.readDwgFile(kvStringFromUtf8(path).text()), Kv::eOk) << kvStringToUtf8(readBack.lastFileMessage());
  KvDbObjectId readId;
  ASSERT_EQ(readBack.getKvDbObjectId(readId, false, handle), Kv::eOk);
  KvDbObject* read = nullptr;
  ASSERT_EQ(kvdbOpenObject(read, readId, KvDb::kForRead), Kv::eOk);
  std::vector<KvResBuf> items;
  EXPECT_EQ(KvXrecRoundTrip::getSection(read, u"OUTLINE", items), Kv::eOk);
  EXPECT_EQ(points(items), points(kOutline));
  read->close();
}

struct BrokenXrecordCase {
  const char* name;
  std::vector<KvResBuf> data;
};

// What a file may hold under the key; none of it may be read past its end.
const BrokenXrecordCase kBrokenXrecords[] = {
    {.name = "a count beyond the items", .data = {textItem(102, u"OUTLINE"), integerItem(90, 3), pointItem(0, 0)}},
    {.name = "a negative count", .data = {textItem(102, u"OUTLINE"), integerItem(90, -1)}},
    {.name = "a name without a count", .data = {textItem(102, u"OUTLINE")}},
    {.name = "items before any name", .data = {pointItem(0, 0), integerItem(90, 0)}},
};

TEST_F(RoundTripOwner, MalformedXrecordsAreReportedNotRead) {
  for (const BrokenXrecordCase& row : kBrokenXrecords) {
    SCOPED_TRACE(row.name);
    KvDbObject* object = open(KvDb::kForWrite);
    ASSERT_EQ(KvXrecRoundTrip::putSection(object, u"OUTLINE", kOutline), Kv::eOk);
    KvDbDictionary* dictionary = nullptr;
    ASSERT_EQ(kvdbOpenObject(dictionary, object->extensionDictionary(), KvDb::kForRead), Kv::eOk);
    KvDbObject* entry = nullptr;
    ASSERT_EQ(dictionary->getAt(KvXrecRoundTrip::kXrecordName, entry, KvDb::kForWrite), Kv::eOk);
    dictionary->close();
    ASSERT_EQ(KvDbXrecord::cast(entry)->setData(row.data), Kv::eOk);
    entry->close();

    std::vector<KvResBuf> items = {pointItem(7, 7)};
    EXPECT_EQ(KvXrecRoundTrip::getSection(object, u"OUTLINE", items), Kv::eDwgCorrupt);
    EXPECT_EQ(KvXrecRoundTrip::yankSection(object, u"OUTLINE", items), Kv::eDwgCorrupt);
    EXPECT_EQ(KvXrecRoundTrip::putSection(object, u"OUTLINE", kOutline), Kv::eDwgCorrupt);
    EXPECT_EQ(points(items), (std::vector<KvGePoint3d>{KvGePoint3d(7, 7, 0)}));
    // Clear the way for the next row.
    KvDbObject* xrecord = nullptr;
    ASSERT_EQ(kvdbOpenObject(dictionary, object->extensionDictionary(), KvDb::kForWrite), Kv::eOk);
    ASSERT_EQ(dictionary->getAt(KvXrecRoundTrip::kXrecordName, xrecord, KvDb::kForWrite), Kv::eOk);
    ASSERT_EQ(KvDbXrecord::cast(xrecord)->setData({}), Kv::eOk);
    xrecord->close();
    dictionary->close();
    object->close();
  }
}

TEST_F(RoundTripOwner, RefusesWhatItCannotStoreOrFind) {
  KvDbObject* object = open(KvDb::kForWrite);
  std::vector<KvResBuf> items;
  EXPECT_EQ(KvXrecRoundTrip::getSection(object, u"OUTLINE", items), Kv::eKeyNotFound);
  EXPECT_EQ(KvXrecRoundTrip::yankSection(object, u"OUTLINE", items), Kv::eKeyNotFound);
  EXPECT_EQ(KvXrecRoundTrip::putSection(object, u"", kOutline), Kv::eInvalidKey);
  EXPECT_EQ(KvXrecRoundTrip::putSection(nullptr, u"OUTLINE", kOutline), Kv::eNullPtr);
  EXPECT_TRUE(object->extensionDictionary().isNull());
  object->close();

  KvDbLine loose({0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(KvXrecRoundTrip::putSection(&loose, u"OUTLINE", kOutline), Kv::eNotInDatabase);
}

TEST_F(RoundTripOwner, AnExtensionDictionaryWithEntriesIsNotReleased) {
  KvDbObject* object = open(KvDb::kForWrite);
  EXPECT_EQ(object->releaseExtensionDictionary(), Kv::eOk);  // none to release
  ASSERT_EQ(KvXrecRoundTrip::putSection(object, u"OUTLINE", kOutline), Kv::eOk);
  const KvDbObjectId dictionaryId = object->extensionDictionary();
  EXPECT_EQ(object->releaseExtensionDictionary(), Kv::eContainerNotEmpty);
  EXPECT_EQ(object->extensionDictionary(), dictionaryId);
  EXPECT_FALSE(dictionaryId.isErased());
  std::vector<KvResBuf> items;
  EXPECT_EQ(KvXrecRoundTrip::getSection(object, u"OUTLINE", items), Kv::eOk);
  ASSERT_EQ(object->downgradeOpen(), Kv::eOk);
  EXPECT_THROW(object->releaseExtensionDictionary(), KvError);
  object->close();
}

}  // namespace
