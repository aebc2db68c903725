// SignatureUtils: whether a file carries a valid signature of the maker, in the
// signature-block form of win/code_signature.h, verified against the roots and
// revocation list of the deployment file. The two required signer subjects are
// the deployment's "signing"/"signerSubjects" (tried in order; none configured
// means no signer is accepted).
//
// Status codes: 0 valid, 5 the file does not exist, 15 the signature or its
// signer is not accepted, 23 the path is a folder, 650 a shortcut whose target
// cannot be read (only VerifyProcessSignature). Lines go to the log sink at
// warning level, tagged "Norvane::KWZUtils::SignatureUtils::<function>" (or
// "ProcessUtils" for the functions of that unit).
//
// A path whose extension is exactly ".lnk" is a shortcut in the format of
// win/shell_link.h and stands for its target: the target is what gets
// verified, and what a launch starts. Any other path, "tool.LNK" included, is
// verified as a file in its own right.
#pragma once

#include <string>

namespace Norvane::KWZUtils {

// The target of the shortcut at `path`, `path` itself when it is no shortcut,
// or the empty text when the shortcut cannot be read.
std::wstring GetShortcutTargetPath(const std::wstring& path, const std::string& context);

}  // namespace Norvane::KWZUtils

namespace Norvane::KWZUtils::SignatureUtils {

// The decision for a file that is not about to run, made on the target of a
// shortcut (an unreadable shortcut is a missing file, 5): ".zip", ".nvix" and ".7z"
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
// 650 with its line for a shortcut whose target cannot be read; otherwise
// `path` becomes the shortcut's target and is checked as a program about to
// run (no extension exempt) with the signer check on.
int VerifyProcessSignature(std::wstring& path, const std::string& context);
// The first two steps of VerifyProcessSignature alone (0, 5 or 650, `path`
// replaced by the target), for launchers that verify an open descriptor.
int ResolveProgramPath(std::wstring& path, const std::string& context);

// The target and arguments of the shortcut at `path` (both empty when it cannot
// be read); for a path that is no shortcut, `target` is the path and
// `arguments` is left as it was. The working folder is read but not returned.
void GetTargetPathFromShortcut(const std::wstring& path, std::wstring& target, std::wstring& arguments,
                               const std::string& context);

}  // namespace Norvane::KWZUtils::ProcessUtils
