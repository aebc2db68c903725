// ProcessUtils: loading shared libraries only after their signature was
// checked, with a report of why a load failed, and their release.
//
// The file is opened once; the signature is verified from that descriptor and
// the very same descriptor is loaded, so the file cannot be swapped between
// check and load. No file name is exempt from the check.
#pragma once

#include <filesystem>
#include <string>

namespace Norvane::KWZUtils::ProcessUtils {

inline constexpr int kStatusLoadException = 99001;

// Owns one loaded library; destroying a non-empty handle releases it.
class SharedLibraryHandle {
 public:
  SharedLibraryHandle() = default;
  explicit SharedLibraryHandle(void* module) : module_(module) {}
  ~SharedLibraryHandle() { Reset(); }
  SharedLibraryHandle(SharedLibraryHandle&& other) noexcept : module_(other.Release()) {}
  SharedLibraryHandle& operator=(SharedLibraryHandle&& other) noexcept;
  SharedLibraryHandle(const SharedLibraryHandle&) = delete;
  SharedLibraryHandle& operator=(const SharedLibraryHandle&) = delete;

  explicit operator bool() const { return module_ != nullptr; }
  // The module as dlsym takes it; null when nothing is loaded.
  void* get() const { return module_; }
  void* Release();
  void Reset();

 private:
  void* module_ = nullptr;
};

// Fills the report: errorCode 2 and fileExists false for a missing file; the
// signature check's status and signatureValid false for a refused signature;
// the Windows error of a failed load, or 99001 after an exception.
SharedLibraryHandle LoadSharedLibrary_Detailed(const std::filesystem::path& libraryPath, bool& fileExists,
                                               bool& signatureValid, int& errorCode, std::string& errorMessage,
                                               const std::string& context);
SharedLibraryHandle LoadSharedLibrary(const std::filesystem::path& libraryPath, const std::string& context);
// Releases a non-empty handle and leaves it empty.
void UnloadSharedLibrary(SharedLibraryHandle& handle, const std::string& context);

}  // namespace Norvane::KWZUtils::ProcessUtils
