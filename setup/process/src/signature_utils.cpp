/*
 * Decides whether a file carries an acceptable signature and answers with a KWZ status code.
 * Callers with a path go through shortcut resolution into CheckPath, which opens the file once and
 * hands the descriptor to Decide; callers that already hold a descriptor enter at Decide through
 * IsProgramSignatureValid. Decide verifies trust first and compares the signer with the configured
 * subjects afterwards. VerifyCertificate and IsSignedBySubjectName each answer one half of that
 * question for a path.
 */
#include "process/signature_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cwctype>
#include <locale>
#include <optional>
#include <set>
#include <utility>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/code_signature.h"
#include "win/unique_fd.h"

namespace Norvane::KWZUtils {
namespace {

namespace W = Norvane::Win;


// Windows leaves this in the last error when no certificate has the subject.
constexpr std::uint32_t kCryptNotFound = 0x80092004;

// Entries must be lower case and start with the dot, because IsExempt lowers the extension before
// the lookup and std::filesystem keeps the dot in it.
const std::set<std::wstring>& ExemptExtensions() {
  static const std::set<std::wstring> extensions{L".zip", L".nvix", L".7z"};
  return extensions;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
  return text;
}

// Judges by the last extension alone: "a.tar.ZIP" gives ".ZIP", which becomes ".zip" and is
// exempt, while a name without an extension gives an empty text that is not in the set.
bool IsExempt(const std::wstring& path, const std::string& context) {
  const std::string extension = FileSystemUtil::ToPath(path, context).extension().string();
  std::wstring wide = StringUtils::StringToWString(extension, context);
  const std::locale locale;
  for (wchar_t& c : wide) c = std::tolower(c, locale);
  return ExemptExtensions().contains(wide);
}

// Wall-clock time in whole seconds since the epoch, the moment at which Decide has the signature
// judged.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The line of a failed trust verification, with the code as a signed number as the log readers expect.
bool Accepted(const W::SignatureCheck& check, const std::string& context) {
  if (check.result == W::S_OK) return true;
  // The cast turns a code with the top bit set into a negative number: 0x800B0100 is logged as
  // -2146762496.
  WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::SignatureUtils::VerifyCertificate"), context,
                 "WinVerifyTrust returns error code:", static_cast<std::int32_t>(check.result));
  return false;
}

// A match means that the signer's subject contains the wanted text, letter case ignored: "example"
// is found in "CN=EXAMPLE Ltd".
bool SubjectMatches(const std::wstring& path, const std::string& signerSubject, const std::wstring& subject,
                    const std::string& context) {
  const std::string tag = MakeLogTag("Norvane::KWZUtils::SignatureUtils::IsSignedBySubjectName");
  const std::wstring signer = Lower(StringUtils::StringToWString(signerSubject, context));
  if (signer.find(Lower(subject)) != std::wstring::npos) {
    WriteJoinedLog(kLogWarning, tag, context, "CertQuery::File Name:[", path, "] Subject:[", subject, "] Success");
    return true;
  }
  // No certificate store is searched here, so a mismatch logs this constant instead of a last
  // error.
  WriteJoinedLog(kLogWarning, tag, context, "CertQuery::File Name:[", path, "] Subject:[", subject,
                 "] Error occurred in CertFindCertificateInStore. Error code:", kCryptNotFound);
  return false;
}

// Steps from the trust verification on, on an open regular file.
int Decide(int fd, const std::wstring& path, bool skipSignerCheck, const std::string& context) {
  // Loaded once per decision, so the verification and the subject list below work from the same
  // settings.
  const W::SigningSettings settings = W::LoadSigningSettings();
  const W::SignatureCheck check = W::VerifyFileSignature(fd, settings, Now());
  if (!Accepted(check, context)) return KWZ_STATUS_INVALID_DIGITAL_SIGNATURE;
  // Skipping waives the question of who signed, not the trust verification, which has already
  // passed here.
  if (skipSignerCheck) return KWZ_STATUS_SUCCESS;
  // One matching subject is enough. Mismatches before it still log their warnings, and an empty
  // list falls through to the refusal.
  for (const std::string& required : settings.signerSubjects) {
    if (SubjectMatches(path, check.signerSubject, StringUtils::StringToWString(required, context), context)) {
      return KWZ_STATUS_SUCCESS;
    }
  }
  return KWZ_STATUS_INVALID_DIGITAL_SIGNATURE;
}


// Existence first, then (for files that are not about to run) the exemption,
// then the folder test, then the signature of the file opened once.
int CheckPath(const std::wstring& path, bool allowExemption, bool skipSignerCheck, const std::string& context) {
  if (!FileSystemUtil::IsFileExists(path, context)) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::SignatureUtils::IsSignatureValid"), context, "File:",
                   path, "doesn't exist");
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
  // An exempt name succeeds here without the file being opened, so programs about to run must come
  // in with allowExemption false.
  if (allowExemption && IsExempt(path, context)) return KWZ_STATUS_SUCCESS;
  if (FileSystemUtil::IsDirectory(path, context)) return KWZ_STATUS_PATH_IS_DIRECTORY;
  Win::UniqueFd file = Win::OpenRegularFileForReading(FileSystemUtil::ToPath(path, context).c_str());
  // The path passed the existence test, so a failed open counts as an invalid signature and not as
  // a missing file.
  if (!file) return KWZ_STATUS_INVALID_DIGITAL_SIGNATURE;
  return Decide(file.get(), path, skipSignerCheck, context);
}

}  // namespace

namespace SignatureUtils {

// The exemption looks at the shortcut's target, not at the ".lnk" name itself.
int IsSignatureValid(const std::wstring& path, bool skipSignerCheck, const std::string& context) {
  return CheckPath(GetShortcutTargetPath(path, context), true, skipSignerCheck, context);
}

// Checks what the descriptor refers to; the path serves for log lines, so no shortcut is resolved
// and no extension is exempt. The descriptor stays the caller's to close.
int IsProgramSignatureValid(int fd, const std::wstring& path, bool skipSignerCheck, const std::string& context) {
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::SignatureUtils::IsSignatureValid"), context, "File:",
                   path, "doesn't exist");
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
  if (S_ISDIR(status.st_mode)) return KWZ_STATUS_PATH_IS_DIRECTORY;
  return Decide(fd, path, skipSignerCheck, context);
}

// Answers for trust alone and does not compare the signer with the configured subjects.
bool VerifyCertificate(const std::wstring& path, const std::string& context) {
  return Accepted(W::VerifyFileSignature(FileSystemUtil::ToPath(path, context), W::LoadSigningSettings()), context);
}

// Makes no trust verification call of its own; a caller that needs both answers must ask
// VerifyCertificate too.
bool IsSignedBySubjectName(const std::wstring& path, const std::wstring& subject, const std::string& context) {
  const std::optional<std::string> signer = W::ReadSignerSubject(FileSystemUtil::ToPath(path, context));
  if (!signer) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::SignatureUtils::IsSignedBySubjectName"), context,
                   "CryptQueryObject is not successful");
    return false;
  }
  return SubjectMatches(path, *signer, subject, context);
}

}  // namespace SignatureUtils

namespace ProcessUtils {

// Replaces path with the shortcut's target on success and leaves it as it was on failure. A path
// that is no shortcut resolves to itself.
int ResolveProgramPath(std::wstring& path, const std::string& context) {
  const std::string tag = MakeLogTag("Norvane::KWZUtils::ProcessUtils::VerifyProcessSignature");
  if (!FileSystemUtil::IsFileExists(path, context)) {
    WriteJoinedLog(kLogWarning, tag, context, "Path:", path, "doesn't exists");
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
  std::wstring target = GetShortcutTargetPath(path, context);
  // An ordinary path comes back unchanged, so an empty target means a shortcut that gave none.
  if (target.empty()) {
    WriteJoinedLog(kLogWarning, tag, context, "Unable to retrieve target path from shortcut:", path);
    return KWZ_STATUS_FAILED_TO_RETRIEVE_TARGET_PATH;
  }
  path = std::move(target);
  return KWZ_STATUS_SUCCESS;
}

// The caller's path already names the resolved target when the signature is then refused, so a
// failure code does not mean an unchanged path.
int VerifyProcessSignature(std::wstring& path, const std::string& context) {
  if (const int code = ResolveProgramPath(path, context)) return code;
  // The resolved target is checked as it is, not resolved again: one level of shortcut only.
  return CheckPath(path, false, false, context);
}

}  // namespace ProcessUtils
}  // namespace Norvane::KWZUtils
