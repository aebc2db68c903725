#include "utils/folder_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Norvane::KWZUtils::FolderProvider;

// Answers the folders it was given and records every request.
class Folders : public FolderProvider {
 public:
  explicit Folders(std::map<int, std::wstring> folders) : folders_(std::move(folders)) {}
  std::wstring GetFolder(int selector, const std::string& context) const override {
    requests.push_back({selector, context});
    const auto found = folders_.find(selector);
    // An empty string means that there is no such folder, and GetPathInFolder then answers empty
    // as well.
    return found == folders_.end() ? std::wstring() : found->second;
  }
  // Mutable because GetFolder is const and still has to record.
  mutable std::vector<std::pair<int, std::string>> requests;

 private:
  std::map<int, std::wstring> folders_;
};

TEST(FolderProvider, AppendsTheRelativePathInsideTheProvidersFolder) {
  const Folders provider({{1, L"/srv/data"}, {2, L"/srv/data/"}});
  // What counts is the depth on the way: "a/../b" goes 1, 0, 1 and is kept as written, while
  // "a/../../etc" reaches -1 and is refused.
  const struct {
    int selector;
    const wchar_t* relative;
    const wchar_t* path;
  } rows[] = {
      {1, L"Norvane/TARN/file.txt", L"/srv/data/Norvane/TARN/file.txt"},
      {2, L"file.txt", L"/srv/data/file.txt"},
      {1, L"", L"/srv/data/"},
      {1, L"a/../b", L"/srv/data/a/../b"},
      {1, L"../etc/passwd", L""},
      {1, L"a/../../etc", L""},
      {1, L"/etc/passwd", L""},
      {3, L"file.txt", L""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(provider.GetPathInFolder(row.selector, row.relative, "ctx"), row.path)
        << row.selector << " " << std::filesystem::path(row.relative);
  }
  // The folder is asked for once per row, refused paths included.
  ASSERT_EQ(provider.requests.size(), std::size(rows));
  EXPECT_EQ(provider.requests.front(), (std::pair<int, std::string>{1, "ctx"}));
}

}  // namespace
