#include "cadhost/kv_ut_print.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// Bounds what a long session keeps: the oldest text goes first.
constexpr std::size_t kMaxKeptBytes = 1u << 20;

std::mutex& printedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& printed() {
  static std::string text;
  return text;
}

}  // namespace

int kvutPrintf(const char* format, ...) {
  if (format == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length < 0) {
    va_end(arguments);
    return length;
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  text.pop_back();
  const std::lock_guard lock(printedMutex());
  std::string& kept = printed();
  kept += text;
  if (kept.size() > kMaxKeptBytes) kept.erase(0, kept.size() - kMaxKeptBytes);
  return length;
}

std::string kvutPrintedText() {
  const std::lock_guard lock(printedMutex());
  return printed();
}

void kvutClearPrintedText() {
  const std::lock_guard lock(printedMutex());
  printed().clear();
}
