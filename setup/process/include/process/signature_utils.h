// SignatureUtils: whether a file carries a valid signature of the maker, in the
// signature-block form of win/code_signature.h, verified against the roots and
// revocation list of the deployment file. The two required signer subjects are
// the deployment's "signing"/"signerSubjects" (tried in order; none configured
// means no signer is accepted).
//
// Status codes: 0 valid, 5 the file does not exist, 15 the signature or its
// signer is not accepted, 23 the path is a folder. Lines go to the log sink at
// warning level, tagged "Norvane::KWZUtils::SignatureUtils::<function>" (or
// "ProcessUtils" for VerifyProcessSignature).
//
// Shortcuts are not resolved: a ".lnk" file is verified as a file in its own
// right, so an unsigned shortcut fails closed.
#pragma once

#include <string>

namespace Norvane::KWZUtils::SignatureUtils {

// The decision for a file that is not about to run: ".zip", ".nvix" and ".7z"
// files (and folders so named) count as valid without a check.
int IsSignatureValid(const std::wstring& path, bool skipSignerCheck, const std::string& context);
// The decision for a program about to run or a library about to load: no
// extension is exempt, and the open descriptor `fd` is what gets verified, so
// the caller runs or loads exactly the verified file. `path` names it in the log.
int IsProgramSignatureValid(int fd, const std::wstring& path, bool skipSignerCheck, const std::string& context);
// The signature and its chain are intact, trusted, current and unrevoked.
bool VerifyCertificate(const std::wstring& path, const std::string& context);
// The file's signer certificate has `subject` in its subject, regardless of
// letter case. Only the signer counts, not other certificates in the block.
bool IsSignedBySubjectName(const std::wstring& path, const std::wstring& subject, const std::string& context);

}  // namespace Norvane::KWZUtils::SignatureUtils

namespace Norvane::KWZUtils::ProcessUtils {

// The check before a launch: 5 with its line when the path does not exist,
// else the launch form above with the signer check on.
int VerifyProcessSignature(std::wstring& path, const std::string& context);

}  // namespace Norvane::KWZUtils::ProcessUtils
