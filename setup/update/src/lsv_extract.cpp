// Archive extraction through the 7-Zip console program of the resource
// folder: 7z and tar in one run, xz (a tar inside) in two.
#include <array>
#include <filesystem>
#include <locale>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "lsv_log.h"
#include "process/process_utils.h"
#include "update/lsv_utils.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"

namespace LSVUtils {
namespace {

namespace fs = std::filesystem;
namespace FSU = Norvane::KWZUtils::FileSystemUtil;
namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace SU = Norvane::KWZUtils::StringUtils;
using Norvane::kLogDebug;
using Norvane::kLogError;
using Norvane::Update::LsvLog;

constexpr const char* kGetCompressionType = "LSVUtils::GetCompressionType";
constexpr const char* kExtractCompressedFile = "LSVUtils::ExtractCompressedFile";
constexpr const char* kExtractCompressedFileHandler = "LSVUtils::ExtractCompressedFileHandler";
constexpr const char* kSevenZip = "7za.exe";
constexpr int kSuccess = 0;
constexpr int kFailed = 2;
constexpr int kBadArguments = 4;
constexpr int kFileNotFound = 5;

constexpr std::array<std::pair<const wchar_t*, CompressionType>, 3> kArchiveExtensions{{
    {L".7z", kCompression7z},
    {L".tar", kCompressionTar},
    {L".xz", kCompressionXz},
}};

std::wstring Wide(const fs::path& path) { return SU::StringToWString(path.string(), ""); }

// The last element's text from its last '.', the dot included; empty without one.
std::wstring Extension(const std::wstring& path) {
  const std::size_t nameStart = path.find_last_of(L'/');
  const std::wstring name = nameStart == std::wstring::npos ? path : path.substr(nameStart + 1);
  const std::size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

// 7-Zip's arguments for one run. The folder follows "-o" as it is: the items
// reach 7-Zip as they are, so quotes around it would become part of the name.
std::vector<std::wstring> SevenZipArguments(CompressionType type, const std::wstring& source,
                                            const std::wstring& outputFolder) {
  const std::wstring output = L"-o" + outputFolder;
  switch (type) {
    case kCompression7z:
      return {L"x", source, L"-y", output};
    case kCompressionTar:
      return {L"x", L"-ttar", source, L"-aoa", L"-bsp2", output};
    case kCompressionXz:
      return {L"x", L"-aoa", L"-txz", source, L"-bsp2", output};
    case kCompressionNone:
      break;
  }
  return {};
}

}  // namespace

CompressionType GetCompressionType(const std::wstring& path) {
  std::wstring extension = Extension(path);
  const std::locale global;
  for (wchar_t& c : extension) c = std::tolower(c, global);
  LsvLog(kLogDebug, kGetCompressionType, "Compression Type is: ", extension);
  for (const auto& [known, type] : kArchiveExtensions)
    if (extension == known) return type;
  return kCompressionNone;
}

int ExtractCompressedFile(const std::wstring& source, const std::wstring& destination, std::uint32_t* exitCode) {
  if (!FSU::IsFileExists(source, "")) {
    LsvLog(kLogError, kExtractCompressedFile, source, ": doesn't exist");
    return kFileNotFound;
  }
  if (!FSU::CreateCompletePath(destination, "")) {
    LsvLog(kLogError, kExtractCompressedFile, "Unable to create path:", destination);
    return kFailed;
  }
  CompressionType type = GetCompressionType(source);
  if (type == kCompressionNone) {
    LsvLog(kLogDebug, kExtractCompressedFile, "No compression is required");
    return kSuccess;
  }
  return ExtractCompressedFileHandler(source, destination, &type, exitCode);
}

int ExtractCompressedFileHandler(const std::wstring& source, const std::wstring& destination, CompressionType* type,
                                 std::uint32_t* exitCode) {
  const std::wstring resources = GetResourcePath();
  if (resources.empty()) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "Resource path is not provided");
    return kFailed;
  }
  if (exitCode == nullptr) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "no exit code destination given");
    return kFailed;
  }
  const std::wstring program = Wide(FSU::ToPath(resources, "") / kSevenZip);
  const fs::path sourcePath = FSU::ToPath(source, "");
  // An xz archive unpacks beside itself; its tar then goes to the destination.
  const bool isXz = type != nullptr && *type == kCompressionXz;
  const std::wstring outputFolder = isXz ? Wide(sourcePath.parent_path()) : destination;
  const std::vector<std::wstring> arguments =
      type == nullptr ? std::vector<std::wstring>() : SevenZipArguments(*type, source, outputFolder);
  if (arguments.empty()) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "Unsupported compression type!");
    return kBadArguments;
  }
  int launched = kFailed;
  try {
    launched = PU::LaunchProcessWithSamePrivilege(program, arguments, true, exitCode, false, "");
  } catch (const std::system_error& error) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "waiting for 7-Zip failed:", error.what());
    return kFailed;
  }
  // Without a start there is no exit code: a value the caller left in place says nothing.
  if (launched != kSuccess) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "7-Zip", program, "could not be started. Status",
           SU::GetStatusNameOrCode(launched));
    return kFailed;
  }
  if (*exitCode != 0) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "Extraction failed. Exit code", *exitCode);
    return kFailed;
  }
  if (!isXz) return kSuccess;
  CompressionType inner = kCompressionTar;
  return ExtractCompressedFileHandler(Wide(sourcePath.parent_path() / sourcePath.stem()), destination, &inner,
                                      exitCode);
}

}  // namespace LSVUtils
