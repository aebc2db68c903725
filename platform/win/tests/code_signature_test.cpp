#include "win/code_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace W = Norvane::Win;
using W::Certificate;
using W::PrivateKey;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86'400;

struct Identity {
  PrivateKey key;
  Certificate certificate;
};

Identity Make(const std::string& subject, bool codeSigning, bool mayIssue, const Identity* issuer,
              std::int64_t notBefore = kNow - kDay, std::int64_t notAfter = kNow + kDay) {
  Identity made{W::GeneratePrivateKey(), {}};
  made.certificate.serial = 7;
  made.certificate.subject = subject;
  made.certificate.publicKey = W::PublicKeyOf(made.key);
  made.certificate.notBefore = notBefore;
  made.certificate.notAfter = notAfter;
  made.certificate.codeSigning = codeSigning;
  made.certificate.mayIssue = mayIssue;
  W::SignCertificate(made.certificate, issuer ? issuer->certificate : made.certificate,
                     issuer ? issuer->key : made.key);
  return made;
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One root, one intermediate and a code-signing leaf, with the root pinned.
struct Pki {
  Identity root = Make("Test Root", false, true, nullptr);
  Identity intermediate = Make("Test Intermediate", false, true, &root);
  Identity leaf = Make("CN=Norvane Test Signer", true, false, &intermediate);
  W::SigningSettings settings{{root.certificate.publicKey}, {}, {}};

  std::string Sign(const std::string& content, const Identity& signer) const {
    return content + W::MakeSignatureBlock(Bytes(content), {signer.certificate, intermediate.certificate,
                                                            root.certificate}, 0, signer.key);
  }
};

W::SignatureCheck VerifyBytes(const std::string& bytes, const W::SigningSettings& settings) {
  testkit::TempDir dir;
  const auto path = dir.WriteFile("program", bytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  W::SignatureCheck check = W::VerifyFileSignature(fd, settings, kNow);
  ::close(fd);
  return check;
}

struct TamperCase {
  const char* name;
  std::function<std::string(Pki&)> file;
  W::HRESULT expected;
};

TEST(CodeSignature, AcceptsOnlyAnIntactFileSignedUnderAPinnedRoot) {
  const std::string program = "#!/bin/sh\necho hello\n";
  const TamperCase cases[] = {
      {"intact", [&](Pki& p) { return p.Sign(program, p.leaf); }, W::S_OK},
      {"flipped content byte",
       [&](Pki& p) {
         std::string f = p.Sign(program, p.leaf);
         f[3] ^= 1;
         return f;
       },
       W::TRUST_E_BAD_DIGEST},
      {"appended byte", [&](Pki& p) { return p.Sign(program, p.leaf) + "x"; }, W::TRUST_E_NOSIGNATURE},
      {"truncated byte",
       [&](Pki& p) {
         std::string f = p.Sign(program, p.leaf);
         f.pop_back();
         return f;
       },
       W::TRUST_E_NOSIGNATURE},
      {"block transplanted from another signed file",
       [&](Pki& p) {
         const std::string other = p.Sign("other program", p.leaf);
         return program + other.substr(std::string("other program").size());
       },
       W::TRUST_E_BAD_DIGEST},
      {"unsigned", [&](Pki&) { return program; }, W::TRUST_E_NOSIGNATURE},
      {"empty file", [&](Pki&) { return std::string(); }, W::TRUST_E_NOSIGNATURE},
      {"root not pinned",
       [&](Pki& p) {
         p.settings.trustedRoots = {Make("Other Root", false, true, nullptr).certificate.publicKey};
         return p.Sign(program, p.leaf);
       },
       W::CERT_E_UNTRUSTEDROOT},
      {"nothing pinned",
       [&](Pki& p) {
         p.settings.trustedRoots.clear();
         return p.Sign(program, p.leaf);
       },
       W::CERT_E_UNTRUSTEDROOT},
      {"expired leaf",
       [&](Pki& p) { return p.Sign(program, Make("Old", true, false, &p.intermediate, kNow - 2 * kDay, kNow - 1)); },
       W::CERT_E_EXPIRED},
      {"leaf not yet valid",
       [&](Pki& p) { return p.Sign(program, Make("New", true, false, &p.intermediate, kNow + 1, kNow + kDay)); },
       W::CERT_E_EXPIRED},
      {"revoked leaf",
       [&](Pki& p) {
         p.settings.revokedKeyHashes = {W::KeyHash(p.leaf.certificate.publicKey)};
         return p.Sign(program, p.leaf);
       },
       W::CRYPT_E_REVOKED},
      {"revoked intermediate",
       [&](Pki& p) {
         p.settings.revokedKeyHashes = {W::KeyHash(p.intermediate.certificate.publicKey)};
         return p.Sign(program, p.leaf);
       },
       W::CRYPT_E_REVOKED},
      {"leaf without code-signing usage",
       [&](Pki& p) { return p.Sign(program, Make("Server", false, false, &p.intermediate)); },
       W::CERT_E_WRONG_USAGE},
      {"issued by a certificate that may not issue",
       [&](Pki& p) {
         p.intermediate = Make("Test Intermediate", true, false, &p.root);
         return p.Sign(program, p.leaf);
       },
       W::TRUST_E_BASIC_CONSTRAINTS},
      {"leaf issued by a stranger under the intermediate's name",
       [&](Pki& p) {
         Identity stranger = Make("Test Intermediate", false, true, nullptr);
         return p.Sign(program, Make("Forged", true, false, &stranger));
       },
       W::TRUST_E_CERT_SIGNATURE},
      {"signed with a key other than the signer certificate's",
       [&](Pki& p) {
         Identity impostor = p.leaf;
         impostor.key = W::GeneratePrivateKey();
         return p.Sign(program, impostor);
       },
       W::TRUST_E_BAD_DIGEST},
  };
  for (const TamperCase& row : cases) {
    Pki pki;
    const std::string file = row.file(pki);
    EXPECT_EQ(VerifyBytes(file, pki.settings).result, row.expected) << row.name;
  }
}

TEST(CodeSignature, HostileBlocksFailWithoutCrashing) {
  Pki pki;
  const std::string content = "payload";
  const std::string signed_file = pki.Sign(content, pki.leaf);
  ASSERT_EQ(VerifyBytes(signed_file, pki.settings).result, W::S_OK);
  for (std::size_t i = content.size(); i < signed_file.size(); ++i) {
    std::string flipped = signed_file;
    flipped[i] ^= 0x80;
    EXPECT_NE(VerifyBytes(flipped, pki.settings).result, W::S_OK) << "flipped byte " << i;
  }
  // A footer that claims more than the file holds, or more than the bound.
  for (std::uint32_t claimed : {std::uint32_t{0xFFFFFFFF}, std::uint32_t(signed_file.size())}) {
    std::string lying = signed_file;
    const std::size_t at = lying.size() - 12;
    for (int b = 0; b < 4; ++b) lying[at + b] = static_cast<char>((claimed >> (8 * b)) & 0xFF);
    EXPECT_EQ(VerifyBytes(lying, pki.settings).result, W::TRUST_E_NOSIGNATURE) << claimed;
  }
}

TEST(CodeSignature, CertificatesBeforeTheSignerIndexAreCarriedButNotTheSigner) {
  Pki pki;
  const Identity bystander = Make("CN=Norvane Required", true, false, &pki.intermediate);
  const std::string content = "program";
  const std::string file =
      content + W::MakeSignatureBlock(Bytes(content),
                                      {bystander.certificate, pki.leaf.certificate, pki.intermediate.certificate,
                                       pki.root.certificate},
                                      1, pki.leaf.key);
  const W::SignatureCheck check = VerifyBytes(file, pki.settings);
  EXPECT_EQ(check.result, W::S_OK);
  EXPECT_EQ(check.signerSubject, "CN=Norvane Test Signer");
}

TEST(CodeSignature, VerificationLeavesTheDescriptorWhereItWas) {
  Pki pki;
  testkit::TempDir dir;
  const auto path = dir.WriteFile("program", pki.Sign("0123456789", pki.leaf));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
  EXPECT_EQ(W::VerifyFileSignature(fd, pki.settings, kNow).result, W::S_OK);
  char next = 0;
  EXPECT_EQ(::read(fd, &next, 1), 1);
  EXPECT_EQ(next, '4');
  ::close(fd);
}

TEST(CodeSignature, ContentBeforeTheBlockIsTheWholeFileWithoutOne) {
  Pki pki;
  const std::string content = "program bytes and what it carries";
  const std::string signedFile = pki.Sign(content, pki.leaf);
  std::string malformed = signedFile;
  malformed[content.size()] ^= 0x01;  // the block's magic, behind an intact footer
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::uint64_t> expected;
  };
  const Row rows[] = {
      {"signed", signedFile, content.size()},
      {"signed twice", pki.Sign(signedFile, pki.leaf), signedFile.size()},
      {"unsigned", content, content.size()},
      {"empty", "", 0},
      {"malformed block", malformed, std::nullopt},
  };
  for (const Row& row : rows) {
    testkit::TempDir dir;
    const auto path = dir.WriteFile("program", row.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(W::ContentSizeBeforeSignature(fd), row.expected) << row.name;
    ::close(fd);
  }
  EXPECT_EQ(W::ContentSizeBeforeSignature(-1), std::nullopt);
}

TEST(CodeSignature, CertificateEncodingRoundTripsAndRefusesAnyOtherLength) {
  const Pki pki;
  const std::string bytes = W::EncodeCertificate(pki.leaf.certificate);
  const std::optional<Certificate> decoded = W::DecodeCertificate(Bytes(bytes));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(W::EncodeCertificate(*decoded), bytes);
  EXPECT_EQ(decoded->subject, "CN=Norvane Test Signer");
  EXPECT_EQ(decoded->issuer, "Test Intermediate");
  EXPECT_TRUE(decoded->codeSigning);
  EXPECT_FALSE(decoded->mayIssue);
  EXPECT_FALSE(W::DecodeCertificate(Bytes(bytes + "x")));
  EXPECT_FALSE(W::DecodeCertificate(Bytes(bytes.substr(0, bytes.size() - 1))));
  EXPECT_THROW(W::MakeSignatureBlock(Bytes(bytes), {}, 0, pki.leaf.key), std::invalid_argument);
}

TEST(CodeSignature, PathFormVerifiesAtTheCurrentTimeAndFailsClosedOnMissingFiles) {
  Pki pki;
  testkit::TempDir dir;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  pki.root = Make("Test Root", false, true, nullptr, now - kDay, now + kDay);
  pki.intermediate = Make("Test Intermediate", false, true, &pki.root, now - kDay, now + kDay);
  pki.leaf = Make("Current", true, false, &pki.intermediate, now - kDay, now + kDay);
  pki.settings.trustedRoots = {pki.root.certificate.publicKey};
  const auto path = dir.WriteFile("program", pki.Sign("x", pki.leaf));
  const W::SignatureCheck check = W::VerifyFileSignature(path, pki.settings);
  EXPECT_EQ(check.result, W::S_OK);
  EXPECT_EQ(check.signerSubject, "Current");
  EXPECT_EQ(W::ReadSignerSubject(path), "Current");
  EXPECT_NE(W::VerifyFileSignature(dir.path() / "missing", pki.settings).result, W::S_OK);
  EXPECT_NE(W::VerifyFileSignature(dir.path(), pki.settings).result, W::S_OK);
  EXPECT_FALSE(W::ReadSignerSubject(dir.path() / "missing"));
}

TEST(SigningSettings, ReadsTheDeploymentAndTrustsNothingWithoutIt) {
  testkit::TempDir dir;
  const Pki pki;
  const std::string rootHex = W::ToHex(pki.root.certificate.publicKey);
  const auto deployment = dir.WriteFile(
      "deployment.json", R"({"signing": {"trustedRoots": [")" + rootHex + R"(", "zz", "00"],
                             "revoked": ["ABCDEF"], "signerSubjects": ["First", 3, "Second"]}})");
  {
    testkit::ScopedEnv env("NORVANE_DEPLOYMENT", deployment.string());
    const W::SigningSettings settings = W::LoadSigningSettings();
    EXPECT_EQ(settings.trustedRoots, std::vector<W::PublicKey>{pki.root.certificate.publicKey});
    EXPECT_EQ(settings.revokedKeyHashes, std::vector<std::string>{"abcdef"});
    EXPECT_EQ(settings.signerSubjects, (std::vector<std::string>{"First", "Second"}));
  }
  const std::optional<std::string> unusable[] = {std::nullopt, (dir.path() / "missing").string(),
                                                 dir.WriteFile("broken.json", "{\"signing\": [").string()};
  for (const auto& name : unusable) {
    testkit::ScopedEnv env("NORVANE_DEPLOYMENT", name);
    const W::SigningSettings settings = W::LoadSigningSettings();
    EXPECT_TRUE(settings.trustedRoots.empty()) << name.value_or("(unset)");
    EXPECT_TRUE(settings.signerSubjects.empty());
  }
}

}  // namespace
