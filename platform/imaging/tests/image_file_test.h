// A folder of image files per test, written by FreeImage, for the imaging
// layer's tests.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace imaging_test {

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeImage_Initialise(FALSE);
    dir_ = std::filesystem::temp_directory_path() /
           ("imaging-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes a bitmap FreeImage made, then frees it.
  std::string save(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& name, int flags = 0) {
    const std::string file = path(name);
    EXPECT_TRUE(FreeImage_Save(format, bitmap, file.c_str(), flags));
    FreeImage_Unload(bitmap);
    return file;
  }

  std::filesystem::path dir_;
};

}  // namespace imaging_test
