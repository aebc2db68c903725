// For tests of single records: the groups a file would give, read into an
// object as the drawing reader hands them over, and the groups an object
// files, as the lines a drawing would hold.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_resbuf.h"
#include "dxf/dxf_filers.h"
#include "dxf/dxf_group_writer.h"
#include "dxf/dxf_text_codec.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace kvdbtest {

inline KvResBuf group(int code, const KvChar* text) {
  KvResBuf item;
  item.restype = code;
  item.text = text;
  return item;
}

inline KvResBuf group(int code, std::int64_t value) {
  KvResBuf item;
  item.restype = code;
  item.integer = value;
  return item;
}

inline KvResBuf realGroup(int code, double value) {
  KvResBuf item;
  item.restype = code;
  item.real = value;
  return item;
}

inline KvResBuf handleGroup(int code, std::uint64_t handle) {
  KvResBuf item;
  item.restype = code;
  item.handle = KvDbHandle(handle);
  return item;
}

inline KvResBuf pointGroup(int code, const KvGePoint3d& p) {
  KvResBuf item;
  item.restype = code;
  item.point = p;
  item.integer = 3;
  return item;
}

// Reads `items` into `object`, which joins `database` first as the reader
// makes it join; answers its id (the object is closed again).
template <class T>
KvDbObjectId readRecord(KvDbDatabase& database, T* object, const std::vector<KvResBuf>& items) {
  KvDbObjectId id;
  EXPECT_EQ(database.addKvDbObject(id, object), Kv::eOk);
  DxfRecordInFiler filer(database, KvDb::kDwgNewest, items);
  EXPECT_EQ(object->dxfInFields(&filer), Kv::eOk);
  EXPECT_TRUE(filer.atEndOfObject()) << "every group of the record is read";
  object->close();
  return id;
}

// The groups the object of `id` files, as "code value" lines.
inline std::vector<std::string> writtenGroups(KvDbDatabase& database, KvDbObjectId id) {
  testkit::TempDir folder;
  const std::filesystem::path path = folder.path() / "record.txt";
  std::vector<std::string> lines;
  {
    Norvane::Win::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_TRUE(fd);
    DxfGroupWriter writer(fd.get(), DxfTextCodec());
    DxfGroupOutFiler filer(database, KvDb::kDwgNewest, writer);
    KvDbObject* object = nullptr;
    EXPECT_EQ(kvdbOpenObject(object, id, KvDb::kForRead), Kv::eOk);
    if (object == nullptr) return lines;
    EXPECT_EQ(object->dxfOutFields(&filer), Kv::eOk);
    object->close();
    EXPECT_EQ(writer.finish(), Kv::eOk);
  }
  std::istringstream in(testkit::ReadFile(path));
  std::string code;
  std::string value;
  while (std::getline(in, code) && std::getline(in, value)) {
    if (!value.empty() && value.back() == '\r') value.pop_back();
    lines.push_back(std::to_string(std::stoi(code)) + " " + value);
  }
  return lines;
}

// The lines from the first one equal to `from` on.
inline std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& from) {
  auto start = std::find(lines.begin(), lines.end(), from);
  EXPECT_NE(start, lines.end()) << from;
  return std::vector<std::string>(start, lines.end());
}

}  // namespace kvdbtest
