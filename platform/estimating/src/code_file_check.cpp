/*
 * Judges whether a code file is signed acceptably and words the reason when it is not. The path
 * overload opens the file and hands its descriptor to the other overload, which loads the signing
 * settings, verifies the signature against the current time and then compares the signer with the
 * configured subjects.
 */
#include "code_file_check.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

#include "win/code_signature.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace W = Norvane::Win;

struct Refusal {
  W::HRESULT result;
  const wchar_t* text;
};

constexpr Refusal kRefusals[] = {
    {W::TRUST_E_NOSIGNATURE, L"is not signed"},
    {W::TRUST_E_BAD_DIGEST, L"was changed after it was signed"},
    {W::CERT_E_UNTRUSTEDROOT, L"is signed by a signer this deployment does not trust"},
    {W::CERT_E_CHAINING, L"carries a signer certificate that does not lead to a trusted root"},
    {W::CERT_E_EXPIRED, L"is signed with a certificate that is expired or not yet valid"},
    {W::CERT_E_WRONG_USAGE, L"is signed with a certificate that may not sign code"},
    {W::CRYPT_E_REVOKED, L"is signed with a revoked certificate"},
    {W::TRUST_E_CERT_SIGNATURE, L"carries a certificate whose own signature is wrong"},
    {W::TRUST_E_BASIC_CONSTRAINTS, L"carries a certificate that may not issue others"},
    {W::CERT_E_MALFORMED, L"carries a malformed signature"},
    {W::E_FILE_UNREADABLE, L"cannot be read"},
};

std::wstring RefusalText(W::HRESULT result) {
  const auto* found = std::find_if(std::begin(kRefusals), std::end(kRefusals),
                                   [result](const Refusal& refusal) { return refusal.result == result; });
  // A result without an entry in the table still gets a general text, so a refusal on this path
  // has a reason.
  return found != std::end(kRefusals) ? found->text : L"is not signed acceptably";
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool VerifyCodeFile(int fd, std::wstring& reason) {
  const W::SigningSettings settings = W::LoadSigningSettings();
  const W::SignatureCheck check = W::VerifyFileSignature(fd, settings, Now());
  if (check.result != W::S_OK) {
    reason = RefusalText(check.result);
    return false;
  }
  const auto& subjects = settings.signerSubjects;
  // An empty list accepts the signer of any file that passed the check above; otherwise the
  // subject must match one entry exactly.
  if (!subjects.empty() && std::find(subjects.begin(), subjects.end(), check.signerSubject) == subjects.end()) {
    reason = L"is signed by \"" + Text::Utf8ToWideLossy(check.signerSubject) +
             L"\", a signer this deployment does not name";
    return false;
  }
  return true;
}

bool VerifyCodeFile(const std::filesystem::path& path, std::wstring& reason) {
  const W::UniqueFd file = W::OpenRegularFileForReading(path.c_str());
  if (!file) {
    // errno still belongs to the failed open, so no call that may change it can go in between.
    reason = L"cannot be opened: " + Text::Utf8ToWideLossy(std::strerror(errno));
    return false;
  }
  // `file` keeps the descriptor open until the check has returned.
  return VerifyCodeFile(file.get(), reason);
}

}  // namespace Norvane::Estimating
