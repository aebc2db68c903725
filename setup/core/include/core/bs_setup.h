// The bootstrapper's setup services: file detection and the XML readers,
// command execution with signature checks, the four-part version number,
// numbered temporary folders, downloads through the download tool and the
// fetch of an engine-package manifest.
//
// Log lines are "[ BS_Setup::<name> ]" and the parts, through WriteLog;
// failures are recorded for analytics where they are found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;
struct EnvironmentKey;

namespace BS_Setup {

// --- Files and XML -----------------------------------------------------------

bool DetectFile(const std::wstring& path);
// The same for a path object; a path whose bytes are no UTF-8 text is
// reported missing, as no wide text could name it.
bool DetectFile(const std::filesystem::path& path);
// 0, or 2 when the file cannot be opened or is not well-formed XML.
int OpenXmlFile(const std::wstring& path, TiXmlDocument& document);
// The element's text when its only child is text; else throws
// std::runtime_error "ERROR! Bad <name> element".
std::string GetElementText(const TiXmlElement* element);
// Reads "tarnver.xml"; 0, or 2 (never throws). Null outputs are not asked for.
int ReadKwzverXmlFile(const std::wstring& path, std::string* version, std::string* location);
// UTF-8 to wide text, invalid sequences skipped.
std::wstring Utf8ToWide(const std::string& text);
// Wide text to UTF-8; a surrogate pair becomes its one character, elements
// that are no character (an unpaired surrogate, a value above U+10FFFF) are skipped.
std::string WideToUtf8(const std::wstring& text);

// Reads an "update.xml" (root "installerInformation"): the "windows" entry's
// file name and time-out, then the "url" and "version" texts; 0, or 2 (never
// throws). Outputs stored before a failure keep their values; the time-out
// keeps its value when the entry has none.
int ReadUpdateXmlFile(const std::wstring& path, std::string& fileName, std::string& url, std::string& version,
                      std::string& timeoutInterval);
// The "filename" and "platform" texts (required, in that order) and the
// optional "TimeoutInterval" text of one "platformFile" element; throws
// std::runtime_error for a wrong or empty required element.
void GetPlatformFileElementNodeValues(const TiXmlElement* platformFile, std::string& fileName, std::string& platform,
                                      std::string& timeoutInterval);

// Compares dotted versions part by part as decimal numbers of any length (a
// missing part is 0; a character that is no digit ends its part's number);
// -1, 0 or 1.
int CompareVersionTexts(const std::string& a, const std::string& b);
// The UTF-8 text, trimmed of blanks and tabs at both ends, in double quotes
// when it holds a blank and is not quoted yet; for showing a value, not for
// building a command (quotes inside are not escaped).
std::string QuoteArgument(const std::wstring& text);

// --- Command execution -------------------------------------------------------

// A program and its argument vector; the command text exists for the log only.
struct CommandLine {
  std::wstring program;
  std::vector<std::wstring> arguments;
  // Positions of the arguments that the command text shows in double quotes
  // whatever they hold, as the download tool's URL and target are shown.
  std::set<std::size_t> quotedArguments{};
  // The Windows command text: the program in double quotes, then each
  // argument quoted as needed (or as asked), separated by blanks.
  std::wstring Text() const;
};

// Starts the command as a child process and waits; 0 when it was started
// (whatever its exit code), the signature status (exit code 703) when the
// check fails, 2 when it could not be started.
int ExecuteCommand(const CommandLine& command, bool checkSignature, std::int32_t& exitCode);
// The program from its own folder (the working folder is restored after),
// elevated or as a child process. The working folder does not move when the
// current one cannot be read, as nothing could lead back to it.
int ExecuteCommand(const std::wstring& program, const std::vector<std::wstring>& arguments, bool checkSignature,
                   bool elevated, std::int32_t& exitCode);

// The errno class of a Windows error number (2 ENOENT, 12 ENOMEM, 1 EPERM,
// 8 ENOEXEC, 14 EFAULT), -1 for a number without one.
int SystemErrorToErrno(int systemError);

struct VersionNumber {
  std::array<std::int32_t, 4> parts{};
  bool operator==(const VersionNumber&) const = default;
};
bool ParseVersionNumber(const std::string& text, VersionNumber& version);
std::string VersionNumberToString(const VersionNumber& version);
int CompareVersionNumbers(const VersionNumber& a, const VersionNumber& b);

// --- Temporary folders, downloads, manifest ----------------------------------

// FNV-1a (64-bit) over the name's UTF-16LE bytes.
std::uint64_t TempFolderNameHash(const std::wstring& name);
// Makes sure base/"tarn_download_dest"/<hash + running count> exists (private,
// checked on reuse) and stores its absolute path; the destination is left
// empty when a folder there is not a private folder of this user. An empty
// base is the system's temporary folder. `created`, when given, tells whether
// this call made the numbered folder (rather than reusing one): only such a
// folder is the run's to remove.
void createTempFolder(const std::wstring& name, std::wstring& folder, const std::wstring& baseFolder,
                      bool* created = nullptr);
// 2 without a download when no private folder can be had or the file name is
// not one plain name; otherwise the result of downloadFile.
int downloadFileToTemp(const std::wstring& url, const std::wstring& fileName, std::wstring& filePath,
                       const std::wstring& baseFolder, std::uint32_t timeoutSeconds);
// Runs "TARN/DownloadManager.exe" beside the program; 0 when it ended and the
// target exists, 26 for the network exit codes, else the failure's code. A
// relative target is taken from the caller's working folder. Only a file or
// link at the target is removed beforehand; anything else there gives 2.
int downloadFile(const std::wstring& url, const std::wstring& targetFile, std::uint32_t timeoutSeconds);
// Fetches the manifest archive of upi2 (a braced GUID) from the manifest
// service and unpacks it into the private folder <system root>/Norvane/WI/<upi2>;
// 0, 2 on failure, 26 when the trust level forbids the internet.
int downloadAndUnzipManifest(const std::string& upi2, const std::string& environment, const std::string& state,
                             bool flag, std::wstring& manifestFolder, const std::string& requestPath,
                             const std::string& updates, const std::string& productLanguage);

// The build map's address: the deployment's file service followed by
// "/utility/tarn/buildmap.xml"; empty when the deployment names no file service.
std::wstring BuildMapAddress();

// --- Descriptor signature digest ------------------------------------------------

// The Base64 HMAC-SHA256 of text under key (44 characters); false when the
// cryptographic library fails.
bool GetSignatureFilterAndBase64Encode(const std::string& text, const unsigned char* key, std::size_t keyLength,
                                       std::string& output);
// The same under a composed environment key; a count beyond the key's buffer
// is taken as the whole buffer, so a damaged record never reads past it.
bool GetSignatureFilterAndBase64Encode(const std::string& text, const EnvironmentKey& key, std::string& output);
// The same with the key's bytes held in a text.
bool GetSignatureFilterAndBase64Encode(const std::string& text, const std::string& key, std::string& output);

// The bootstrapper's own version, given to the download tool.
inline constexpr char kBootstrapperVersion[] = "2.12.0.3";

}  // namespace BS_Setup
