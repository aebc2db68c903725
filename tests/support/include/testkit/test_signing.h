// Test signing identities: a pinned root, leaves under it, files signed with
// them, and the deployment text that trusts the root and names the signers.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testkit/test_identity.h"
#include "win/code_signature.h"

namespace test_signing {

inline constexpr std::int64_t kDay = 86'400;

inline std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Identity {
  Norvane::Win::PrivateKey key;
  Norvane::Win::Certificate certificate;
};

// A root when `issuer` is null, else a code-signing leaf issued by it.
inline Identity Make(const std::string& subject, bool codeSigning, const Identity* issuer,
                     std::int64_t notAfter = Now() + kDay) {
  namespace W = Norvane::Win;
  Identity made{W::GeneratePrivateKey(), {}};
  made.certificate.subject = subject;
  made.certificate.publicKey = W::PublicKeyOf(made.key);
  made.certificate.notBefore = Now() - 2 * kDay;
  made.certificate.notAfter = notAfter;
  made.certificate.codeSigning = codeSigning;
  made.certificate.mayIssue = !codeSigning;
  W::SignCertificate(made.certificate, issuer ? issuer->certificate : made.certificate, issuer ? issuer->key : made.key);
  return made;
}

inline std::string Signed(const std::string& content, const Identity& signer, const Identity& root) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  return content + Norvane::Win::MakeSignatureBlock(bytes, {signer.certificate, root.certificate}, 0, signer.key);
}

// `more` holds further members of the deployment, e.g. R"("elevation": {...})".
// A test deployment lets NORVANE_TEST_IDENTITY stand in for the real identity.
inline std::string Deployment(const Identity& root, const std::vector<std::string>& subjects,
                              const std::string& revoked = "", const std::string& more = "") {
  std::string list;
  for (const std::string& s : subjects) list += (list.empty() ? "\"" : ", \"") + s + "\"";
  return R"({"signing": {"trustedRoots": [")" + Norvane::Win::ToHex(root.certificate.publicKey) +
         R"("], "revoked": [")" + revoked + R"("], "signerSubjects": [)" + list + "]}, " +
         testkit::kIdentityOverrideMember + (more.empty() ? "" : ", " + more) + "}";
}

}  // namespace test_signing
