// Protection of a stored secret (such as a content password kept in a
// settings file) for the current user, in place of the platform's per-user
// data protection.
//
// A protected value is "nvprot1:" followed by the base64 of a random 12-byte
// nonce, the AES-256-GCM ciphertext of the secret's UTF-8 and the 16-byte tag.
// The key is 32 random bytes in "secret.key" of the private folder
// Norvane/keys under the user's data folder (win/known_folders.h): made on
// first use, 0600 in a 0700 folder, and refused when the file or a folder is
// a link, is not the user's, or is open to others. No key is built in.
//
// Nothing here logs; secrets never appear in a status or an error text.
// Any thread may call; two processes making the key at once agree on one.
#pragma once

#include <string>
#include <string_view>

namespace Norvane::Estimating {

enum class SecretStatus {
  kOk,
  kPlain,       // the stored value is not in the protected form: it is the secret as it stands
  kUnreadable,  // protected, but tampered with or made under another key: no secret
  kNoKey,       // the key file could not be made, read or trusted
  kInvalid,     // the secret is not Unicode text
};

struct UnprotectedSecret {
  SecretStatus status = SecretStatus::kUnreadable;
  std::wstring secret;  // empty unless status is kOk or kPlain
};

// The protected form of `secret` in `stored` on kOk; `stored` is emptied
// otherwise.
SecretStatus protectSecret(std::wstring_view secret, std::wstring& stored);

// The secret of a stored value. A value without the protected prefix comes
// back unchanged as kPlain, for the caller to protect at its next save.
UnprotectedSecret unprotectSecret(std::wstring_view stored);

}  // namespace Norvane::Estimating
