// Archive extraction through the 7-Zip console program of the resource
// folder: 7z and tar in one run, xz (a tar inside) in two. An archive that
// holds a link is refused before anything is extracted.
#include <algorithm>
#include <array>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/bs_constants.h"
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

constexpr std::array<std::pair<const wchar_t*, CompressionType>, 3> kArchiveExtensions{{
    {L".7z", kCompression7z},
    {L".tar", kCompressionTar},
    {L".xz", kCompressionXz},
}};

// The last element's text from its last '.', the dot included; empty without one.
std::wstring Extension(const std::wstring& path) {
  const std::size_t nameStart = path.find_last_of(L"/\\");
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

// 7-Zip's technical listing of the same archive, one "Key = value" line per
// property and a blank line after each entry. An xz stream holds one file and
// never a link, so only its inner tar is listed.
std::vector<std::wstring> ListingArguments(CompressionType type, const std::wstring& source) {
  switch (type) {
    case kCompression7z:
      return {L"l", L"-slt", L"-ba", source};
    case kCompressionTar:
      return {L"l", L"-slt", L"-ba", L"-ttar", source};
    case kCompressionXz:
    case kCompressionNone:
      break;
  }
  return {};
}

constexpr std::array<std::string_view, 3> kLinkTargetKeys{"Symbolic Link", "Hard Link", "Link"};
constexpr std::array<std::string_view, 2> kModeKeys{"Mode", "Attributes"};

// A mode or attribute text marks a link by a Unix mode string that starts
// with 'l' ("lrwxrwxrwx", alone or after the Windows letters) or by the
// Windows reparse-point letter 'L', which no Unix mode string holds.
bool ModeShowsLink(std::string_view value) {
  if (value.find('L') != std::string_view::npos) return true;
  for (std::size_t start = 0; start < value.size();) {
    if (value[start] == 'l') return true;
    const std::size_t blank = value.find(' ', start);
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return false;
}

// The path of the first entry the listing shows to be a symbolic or hard
// link. Every line is read, so a name made to look like listing lines can
// only make the archive refused, never hide a link.
std::optional<std::string> FirstLinkEntry(std::string_view listing) {
  std::string_view path;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t separator = line.find(" = ");
    if (separator == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, separator);
    const std::string_view value = line.substr(separator + 3);
    if (key == "Path") path = value;
    const bool namesTarget = !value.empty() && std::find(kLinkTargetKeys.begin(), kLinkTargetKeys.end(), key) !=
                                                   kLinkTargetKeys.end();
    const bool modeOfLink =
        std::find(kModeKeys.begin(), kModeKeys.end(), key) != kModeKeys.end() && ModeShowsLink(value);
    if (namesTarget || modeOfLink) return std::string(path);
  }
  return std::nullopt;
}

// Links from archives are never made: 7-Zip would create them, so an archive
// that holds one is refused whole. 0, or 2 after one error line.
int RefuseArchiveWithLinks(const std::wstring& program, CompressionType type, const std::wstring& source,
                           std::uint32_t* exitCode) {
  std::string listing;
  std::int32_t listed = 0;
  const int run = PU::ExecuteProcessWithOutput(program, ListingArguments(type, source), listing, listed, "");
  if (run != KWZ_STATUS_SUCCESS) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "7-Zip", program, "could not list", source, ". Status",
           SU::GetStatusNameOrCode(run));
    return KWZ_STATUS_FAILED;
  }
  if (listed != 0) {
    *exitCode = static_cast<std::uint32_t>(listed);
    LsvLog(kLogError, kExtractCompressedFileHandler, "Listing failed. Exit code", *exitCode);
    return KWZ_STATUS_FAILED;
  }
  if (const std::optional<std::string> entry = FirstLinkEntry(listing)) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "Refused", source, ": its entry", *entry,
           "is a link; nothing is extracted");
    return KWZ_STATUS_FAILED;
  }
  return KWZ_STATUS_SUCCESS;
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
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
  if (!FSU::CreateCompletePath(destination, "")) {
    LsvLog(kLogError, kExtractCompressedFile, "Unable to create path:", destination);
    return KWZ_STATUS_FAILED;
  }
  CompressionType type = GetCompressionType(source);
  if (type == kCompressionNone) {
    LsvLog(kLogDebug, kExtractCompressedFile, "No compression is required");
    return KWZ_STATUS_SUCCESS;
  }
  return ExtractCompressedFileHandler(source, destination, &type, exitCode);
}

int ExtractCompressedFileHandler(const std::wstring& source, const std::wstring& destination, CompressionType* type,
                                 std::uint32_t* exitCode) {
  const std::wstring resources = GetResourcePath();
  if (resources.empty()) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "Resource path is not provided");
    return KWZ_STATUS_FAILED;
  }
  if (exitCode == nullptr) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "no exit code destination given");
    return KWZ_STATUS_FAILED;
  }
  const std::wstring program = FSU::ToWide(FSU::ToPath(resources, "") / kSevenZip, "");
  const fs::path sourcePath = FSU::ToPath(source, "");
  // An xz archive unpacks beside itself; its tar then goes to the destination.
  const bool isXz = type != nullptr && *type == kCompressionXz;
  const std::wstring outputFolder = isXz ? FSU::ToWide(sourcePath.parent_path(), "") : destination;
  const std::vector<std::wstring> arguments =
      type == nullptr ? std::vector<std::wstring>() : SevenZipArguments(*type, source, outputFolder);
  if (arguments.empty()) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "Unsupported compression type!");
    return KWZ_STATUS_BAD_ARGS;
  }
  if (!isXz) {
    if (const int refused = RefuseArchiveWithLinks(program, *type, source, exitCode)) return refused;
  }
  int launched = KWZ_STATUS_FAILED;
  // Errors leave this module as codes: a wait that failed is a failed extraction.
  try {
    launched = PU::LaunchProcessWithSamePrivilege(program, arguments, true, exitCode, false, "");
  } catch (const std::system_error& error) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "waiting for 7-Zip failed:", error.what());
    return KWZ_STATUS_FAILED;
  }
  // Without a start there is no exit code: a value the caller left in place says nothing.
  if (launched != KWZ_STATUS_SUCCESS) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "7-Zip", program, "could not be started. Status",
           SU::GetStatusNameOrCode(launched));
    return KWZ_STATUS_FAILED;
  }
  if (*exitCode != 0) {
    LsvLog(kLogError, kExtractCompressedFileHandler, "Extraction failed. Exit code", *exitCode);
    return KWZ_STATUS_FAILED;
  }
  if (!isXz) return KWZ_STATUS_SUCCESS;
  CompressionType inner = kCompressionTar;
  return ExtractCompressedFileHandler(FSU::ToWide(sourcePath.parent_path() / sourcePath.stem(), ""), destination, &inner,
                                      exitCode);
}

}  // namespace LSVUtils
