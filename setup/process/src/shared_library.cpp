#include "process/shared_library.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>
#include <utility>

#include "logging/log_sink.h"
#include "process/signature_utils.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/error_message.h"
#include "win/sealed_copy.h"
#include "win/unique_fd.h"
#include "win/utf8.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::ProcessUtils {
namespace {

namespace fs = std::filesystem;

const std::string& LoadTag() {
  static const std::string tag = MakeLogTag("Norvane::KWZUtils::ProcessUtils::LoadSharedLibrary_Detailed");
  return tag;
}

// The loader's reason for refusing, or the system message of an open failure.
std::string LoadFailureText(Win::ErrorCode code) {
  if (const char* reason = ::dlerror()) return reason;
  std::string text = Text::WideToUtf8Lossy(Win::SystemErrorMessage(code).value_or(L""));
  while (text.ends_with('\n') || text.ends_with('\r')) text.pop_back();
  return text;
}

}  // namespace

SharedLibraryHandle& SharedLibraryHandle::operator=(SharedLibraryHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    module_ = other.Release();
  }
  return *this;
}

void* SharedLibraryHandle::Release() { return std::exchange(module_, nullptr); }

void SharedLibraryHandle::Reset() {
  if (void* module = Release()) ::dlclose(module);
}

namespace {

std::string DescriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The loader knows objects by the name they were opened under before it looks
// at the file: a descriptor number through which an earlier library was loaded
// (and that is free again) would hand back that library instead of this file.
// Answers a copy of `file` under a number no loaded object is named after.
Win::UniqueFd UnclaimedDescriptor(const Win::UniqueFd& file) {
  constexpr int kAttempts = 64;
  std::vector<Win::UniqueFd> claimed;  // held so the next copy gets another number
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Win::UniqueFd copy(::fcntl(file.get(), F_DUPFD_CLOEXEC, 3));
    if (!copy) return Win::UniqueFd();
    void* earlier = ::dlopen(DescriptorName(copy.get()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (earlier == nullptr) return copy;
    ::dlclose(earlier);
    claimed.push_back(std::move(copy));
  }
  return Win::UniqueFd();
}

}  // namespace

SharedLibraryHandle LoadSharedLibrary_Detailed(const fs::path& libraryPath, bool& fileExists, bool& signatureValid,
                                               int& errorCode, std::string& errorMessage, const std::string& context) {
  fileExists = true;
  signatureValid = true;
  errorCode = 0;
  errorMessage.clear();
  const std::string& tag = LoadTag();
  try {
    if (!FileSystemUtil::IsFileExists(libraryPath, context)) {
      WriteJoinedLog(kLogWarning, tag, context, "File doesn't exist:", libraryPath.string());
      fileExists = false;
      errorCode = 2;
      errorMessage = "file does not exist: " + libraryPath.string();
      return {};
    }
    const fs::path absolute = fs::absolute(libraryPath);
    // The library is verified and loaded from one sealed copy, so a rewrite of
    // the file in place after the check cannot reach the loader.
    const Win::UniqueFd file = Win::OpenSealedCopy(absolute.c_str());
    if (file) {
      const int status =
          SignatureUtils::IsProgramSignatureValid(file.get(), StringUtils::StringToWString(absolute.string(), context),
                                                  false, context);
      if (status != 0) {
        WriteJoinedLog(kLogWarning, tag, context, "Error occurred while loading library:", libraryPath.string(),
                       ".Error code:", StringUtils::GetStatusName(status));
        signatureValid = false;
        errorCode = status;
        errorMessage = "cannot verify the digital signature for this file: " + libraryPath.string();
        return {};
      }
      ::dlerror();
      const Win::UniqueFd loadable = UnclaimedDescriptor(file);
      if (!loadable) throw std::runtime_error("no descriptor free of an earlier library's name");
      if (void* module = ::dlopen(DescriptorName(loadable.get()).c_str(), RTLD_NOW | RTLD_LOCAL))
        return SharedLibraryHandle(module);
    }
    const Win::ErrorCode code = file ? Win::ERROR_BAD_EXE_FORMAT : Win::ErrorFromErrno(errno);
    errorCode = static_cast<int>(code);
    errorMessage = LoadFailureText(code) + " :: " + libraryPath.string();
    WriteJoinedLog(kLogError, tag, context, "Error code: ", errorCode, " (", errorMessage, ") ",
                   "occurred while loading shared library:", libraryPath.string());
    return {};
  } catch (const std::exception& exception) {
    WriteJoinedLog(kLogError, tag, context, "Exception: ", exception.what(),
                   "occurred while loading shared library:", libraryPath.string());
    errorCode = errorCode != 0 ? errorCode : kStatusLoadException;
    errorMessage = std::string(exception.what()) + " :: " + libraryPath.string();
    return {};
  }
}

SharedLibraryHandle LoadSharedLibrary(const fs::path& libraryPath, const std::string& context) {
  bool fileExists = false;
  bool signatureValid = false;
  int errorCode = 0;
  std::string errorMessage;
  return LoadSharedLibrary_Detailed(libraryPath, fileExists, signatureValid, errorCode, errorMessage, context);
}

void UnloadSharedLibrary(SharedLibraryHandle& handle, const std::string&) { handle.Reset(); }

}  // namespace Norvane::KWZUtils::ProcessUtils
