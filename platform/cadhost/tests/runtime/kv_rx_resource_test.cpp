#include "cadhost/kv_rx_resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/temp_dir.h"

namespace {

std::string utf8(const KvString& text) { return kvStringToUtf8(text); }

class ResourceFile : public ::testing::Test {
 protected:
  KvString write(const std::string& content) {
    const std::filesystem::path path = folder_.path() / "texts.res";
    std::ofstream(path, std::ios::binary) << content;
    return kvStringFromUtf8(path.string());
  }

  testkit::TempDir folder_;
};

TEST_F(ResourceFile, LoadsNumberedTextsWithTheirEscapes) {
  const KvString name = write(
      "# list formats\r\n"
      "13\tBoundary vertices: %d\r\n"
      "\n"
      "14\t\\tX=%g\\nY=%g \\\\ Z=%g\n"
      "437\tWipeout \xc3\xa9\n");
  KvRxResourceInstance resources(name.text());
  ASSERT_TRUE(resources.isLoaded()) << utf8(resources.loadMessage());
  KvString text;
  ASSERT_TRUE(resources.tryLoadString(text, 13));
  EXPECT_EQ(utf8(text), "Boundary vertices: %d");
  ASSERT_TRUE(resources.tryLoadString(text, 14));
  EXPECT_EQ(utf8(text), "\tX=%g\nY=%g \\ Z=%g");
  ASSERT_TRUE(resources.tryLoadString(text, 437));
  EXPECT_EQ(utf8(text), "Wipeout \xc3\xa9");
  EXPECT_FALSE(resources.tryLoadString(text, 15));
  EXPECT_TRUE(text.isEmpty());
}

struct BrokenCase {
  const char* name;
  std::string content;
  Kv::ErrorStatus status;
  const char* reason;
};

const BrokenCase kBroken[] = {
    {.name = "no tab", .content = "13 text\n", .status = Kv::eInvalidInput, .reason = "line 1: no tab"},
    {.name = "a word for a number",
     .content = "1\tok\nabc\ttext\n",
     .status = Kv::eInvalidInput,
     .reason = "line 2: the number is not a decimal"},
    {.name = "a signed number", .content = "-1\ttext\n", .status = Kv::eInvalidInput, .reason = "line 1: the number"},
    {.name = "a number above the bound",
     .content = "65536\ttext\n",
     .status = Kv::eInvalidInput,
     .reason = "above 65535"},
    {.name = "a number beyond 32 bits",
     .content = "99999999999\ttext\n",
     .status = Kv::eInvalidInput,
     .reason = "not a decimal"},
    {.name = "an unknown escape", .content = "1\ta\\qb\n", .status = Kv::eInvalidInput, .reason = "unknown escape"},
    {.name = "a backslash at the end", .content = "1\tab\\", .status = Kv::eInvalidInput, .reason = "unknown escape"},
    {.name = "a number given twice",
     .content = "1\ta\n# again\n1\tb\n",
     .status = Kv::eInvalidInput,
     .reason = "line 3: the number is given twice"},
    {.name = "text that is not UTF-8", .content = "1\t\xff\xfe\n", .status = Kv::eInvalidInput, .reason = "not UTF-8"},
    {.name = "a file above the size bound",
     .content = "1\t" + std::string(KvRxResourceInstance::kMaxFileBytes, 'x') + "\n",
     .status = Kv::eDwgFileTooLarge,
     .reason = "larger than 1 MiB"},
};

TEST_F(ResourceFile, ABrokenFileLoadsNothingAndSaysWhere) {
  for (const BrokenCase& row : kBroken) {
    SCOPED_TRACE(row.name);
    const KvString name = write(row.content);
    KvRxResourceInstance resources({{1, u"held before"}});
    EXPECT_EQ(resources.load(name.text()), row.status);
    EXPECT_EQ(resources.loadStatus(), row.status);
    EXPECT_FALSE(resources.isLoaded());
    const std::string message = utf8(resources.loadMessage());
    EXPECT_NE(message.find(utf8(name)), std::string::npos) << message;
    EXPECT_NE(message.find(row.reason), std::string::npos) << message;
    KvString text;
    EXPECT_FALSE(resources.tryLoadString(text, 1));
  }
}

TEST_F(ResourceFile, AMissingFileIsNotFound) {
  const KvString name = kvStringFromUtf8((folder_.path() / "absent.res").string());
  KvRxResourceInstance resources(name.text());
  EXPECT_FALSE(resources.isLoaded());
  EXPECT_EQ(resources.loadStatus(), Kv::eFileNotFound);
  EXPECT_EQ(KvRxResourceInstance().isLoaded(), false);
  EXPECT_EQ(KvRxResourceInstance(nullptr).loadStatus(), Kv::eInvalidInput);
}

// The image modules load these numbers from the host: unit names by image
// unit (10001 to 10021), listing labels and their words, messages.
TEST(HostTexts, HoldEveryNumberTheImageModulesLoad) {
  const KvRxResourceInstance& host = kvdbResourceInstance();
  ASSERT_TRUE(host.isLoaded());
  std::vector<unsigned> ids = {2128, 10000, 15622};
  for (unsigned id = 10001; id <= 10021; ++id) ids.push_back(id);
  for (unsigned id = 10024; id <= 10044; ++id) ids.push_back(id);
  for (unsigned id : ids) {
    SCOPED_TRACE(id);
    KvString text;
    EXPECT_TRUE(host.tryLoadString(text, id));
    EXPECT_FALSE(text.isEmpty());
  }
  KvString unit;
  ASSERT_TRUE(host.tryLoadString(unit, 10001));  // image unit 1 is the millimetre
  EXPECT_EQ(utf8(unit), "Millimeter");
  ASSERT_TRUE(host.tryLoadString(unit, 10005));  // image unit 5 is the inch
  EXPECT_EQ(utf8(unit), "Inch");
}

}  // namespace
