/*
 * Tests the translation of errno values and standard error codes into Windows-style codes, and the
 * stored last error that each thread has for itself.
 */
#include "win/win_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

namespace {

namespace W = Norvane::Win;

TEST(WinErrors, ErrnoValuesMapToTheCodesCallersCompareAgainst) {
  // EHOSTDOWN stands for values without a closer match, which become ERROR_GEN_FAILURE.
  const std::pair<int, W::ErrorCode> cases[] = {
      {0, W::ERROR_SUCCESS},          {ENOENT, W::ERROR_FILE_NOT_FOUND}, {EACCES, W::ERROR_ACCESS_DENIED},
      {EBUSY, W::ERROR_SHARING_VIOLATION}, {EXDEV, W::ERROR_NOT_SAME_DEVICE}, {ENOTEMPTY, W::ERROR_DIR_NOT_EMPTY},
      {EHOSTDOWN, W::ERROR_GEN_FAILURE},
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(W::ErrorFromErrno(error), code) << error;
    EXPECT_EQ(W::ErrorFromErrorCode(std::error_code(error, std::generic_category())), code) << error;
  }
  // A code from another category is no errno value, so its number must not be looked up as one.
  EXPECT_EQ(W::ErrorFromErrorCode(std::make_error_code(std::future_errc::broken_promise)), W::ERROR_GEN_FAILURE);
}

TEST(WinErrors, LastErrorBelongsToEachThread) {
  W::SetLastError(W::ERROR_ACCESS_DENIED);
  // 99 differs from ERROR_SUCCESS, so the check proves that the new thread really stored its own
  // initial value.
  W::ErrorCode seen_elsewhere = 99;
  std::thread([&] { seen_elsewhere = W::GetLastError(); }).join();
  EXPECT_EQ(seen_elsewhere, W::ERROR_SUCCESS);
  EXPECT_EQ(W::GetLastError(), W::ERROR_ACCESS_DENIED);
}

}  // namespace
