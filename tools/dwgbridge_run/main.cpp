// Drives the drawing exchange library as a program outside the system does:
// loads it, puts an exchange record file where the library looks for it and
// exports it to a drawing, imports a drawing and takes the record file the
// library wrote, or lists a drawing's pages.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_string.h"
#include "dwgbridge/dwgbridge.h"
#include "dwgbridge/exchange_file_name.h"
#include "win/bounded_read.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;
// Record files of the largest drawings stay well below this.
constexpr std::size_t kMaxRecordFileBytes = std::size_t{1} << 30;

int usage() {
  std::cerr << "usage: dwgbridge-run export RECORDS DRAWING RELEASE\n"
               "       dwgbridge-run import DRAWING RECORDS [LAYOUT]\n"
               "       dwgbridge-run pages DRAWING\n";
  return kUsage;
}

// The library's exports, looked up by name in the loaded library.
struct Bridge {
  void* handle = nullptr;
  decltype(&::ExportDWG) exportDrawing = nullptr;
  decltype(&::ImportDWG) importDrawing = nullptr;
  decltype(&::GetPageNamesDWG) pageNames = nullptr;
  decltype(&::GetErrorDesc) errorDesc = nullptr;
  decltype(&::FreeBuffer) freeBuffer = nullptr;

  bool load() {
    handle = ::dlopen(NORVANE_DWGBRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::cerr << "dwgbridge-run: cannot load the library: " << ::dlerror() << '\n';
      return false;
    }
    exportDrawing = reinterpret_cast<decltype(exportDrawing)>(::dlsym(handle, "ExportDWG"));
    importDrawing = reinterpret_cast<decltype(importDrawing)>(::dlsym(handle, "ImportDWG"));
    pageNames = reinterpret_cast<decltype(pageNames)>(::dlsym(handle, "GetPageNamesDWG"));
    errorDesc = reinterpret_cast<decltype(errorDesc)>(::dlsym(handle, "GetErrorDesc"));
    freeBuffer = reinterpret_cast<decltype(freeBuffer)>(::dlsym(handle, "FreeBuffer"));
    if (exportDrawing && importDrawing && pageNames && errorDesc && freeBuffer) return true;
    std::cerr << "dwgbridge-run: the library lacks an export\n";
    return false;
  }

  std::string lastError() const {
    std::vector<char16_t> text(4096);
    if (errorDesc(text.data(), static_cast<std::uint32_t>(text.size())) != 0) return "(error text too long)";
    return kvStringToUtf8(text.data());
  }

  ~Bridge() {
    if (handle != nullptr) ::dlclose(handle);
  }
};

bool copyRecords(const std::string& from, const std::string& to) {
  std::string bytes;
  std::string reason;
  if (Norvane::Win::ReadLimitedFile(from, kMaxRecordFileBytes, bytes, reason) != Norvane::Win::LimitedRead::kRead) {
    std::cerr << "dwgbridge-run: cannot read " << from << ": " << reason << '\n';
    return false;
  }
  // The library's folder is private; still, never write through a link.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "dwgbridge-run: cannot write " << to << ": " << std::strerror(errno) << '\n';
    return false;
  }
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written;
}

template <class Number>
bool parseNumber(std::string_view text, Number& number) {
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

// The library derives the exchange file's name from the drawing's; ask the
// library's own rule where that is, as the estimating application does.
// Empty when the folder cannot be trusted (said on the error stream).
std::string exchangeFileOf(const KvString& drawingText) {
  std::string reason;
  const std::u16string exchangeName = dwgbridge::exchangeFilePath(drawingText.view(), false, reason);
  if (exchangeName.empty()) std::cerr << "dwgbridge-run: " << reason << '\n';
  return exchangeName.empty() ? std::string() : kvStringToUtf8(exchangeName.c_str());
}

int exportDrawing(const std::string& records, const std::string& drawing, std::string_view releaseText) {
  std::uint32_t release = 0;
  if (!parseNumber(releaseText, release)) return usage();
  const KvString drawingText = kvStringFromUtf8(drawing);
  const std::string exchangeFile = exchangeFileOf(drawingText);
  if (exchangeFile.empty() || !copyRecords(records, exchangeFile)) return kFailed;

  Bridge bridge;
  if (!bridge.load()) return kFailed;
  ::unlink(drawing.c_str());
  bridge.exportDrawing(drawingText.text(), release);
  ::unlink(exchangeFile.c_str());
  struct stat status;
  if (::stat(drawing.c_str(), &status) != 0) {
    std::cerr << "dwgbridge-run: no drawing was written: " << bridge.lastError() << '\n';
    return kFailed;
  }
  std::cout << "Exported " << records << " to " << drawing << " (release " << release << ", " << status.st_size
            << " bytes)\n";
  return 0;
}

// Layout 0 imports every layout, 1 the first, and so on.
int importDrawing(const std::string& drawing, const std::string& records, std::string_view layoutText) {
  std::int32_t layout = 0;
  if (!parseNumber(layoutText, layout) || layout < 0) return usage();
  const KvString drawingText = kvStringFromUtf8(drawing);
  const std::string exchangeFile = exchangeFileOf(drawingText);
  if (exchangeFile.empty()) return kFailed;

  Bridge bridge;
  if (!bridge.load()) return kFailed;
  ::unlink(exchangeFile.c_str());
  const std::int32_t answer = bridge.importDrawing(drawingText.text(), nullptr, layout, nullptr, nullptr, 0, 0);
  const bool taken = answer != 0 && copyRecords(exchangeFile, records);
  ::unlink(exchangeFile.c_str());
  if (!taken) {
    std::cerr << "dwgbridge-run: " << drawing << " was not imported: " << bridge.lastError() << '\n';
    return kFailed;
  }
  std::cout << "Imported " << drawing << " to " << records << '\n';
  return 0;
}

int listPages(const std::string& drawing) {
  Bridge bridge;
  if (!bridge.load()) return kFailed;
  const KvString drawingText = kvStringFromUtf8(drawing);
  char16_t* names = nullptr;
  const std::int32_t count = bridge.pageNames(drawingText.text(), nullptr, &names);
  if (count == 0) {
    std::cerr << "dwgbridge-run: no pages in " << drawing << bridge.lastError() << '\n';
    return kFailed;
  }
  std::cout << count << " pages: " << (names != nullptr ? kvStringToUtf8(names) : std::string()) << '\n';
  bridge.freeBuffer(names);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "export") return exportDrawing(args[1], args[2], args[3]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "import")
    return importDrawing(args[1], args[2], args.size() == 4 ? std::string_view(args[3]) : std::string_view("0"));
  if (args.size() == 2 && args[0] == "pages") return listPages(args[1]);
  return usage();
}
