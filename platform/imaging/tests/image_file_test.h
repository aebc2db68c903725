// A folder of image files per test, written by FreeImage, for the imaging
// layer's tests.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <string>

#include "testkit/temp_dir.h"

namespace imaging_test {

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeImage_Initialise(FALSE); }

  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  // Writes a bitmap FreeImage made, then frees it.
  std::string save(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& name, int flags = 0) {
    const std::string file = path(name);
    EXPECT_TRUE(FreeImage_Save(format, bitmap, file.c_str(), flags));
    FreeImage_Unload(bitmap);
    return file;
  }

  testkit::TempDir folder_;
};

}  // namespace imaging_test
