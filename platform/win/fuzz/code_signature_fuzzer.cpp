// Feeds arbitrary bytes to the certificate decoder and, as a signed file, to
// the signature verification. A certificate that decodes must encode to the
// very bytes it came from ("exactly one well-formed certificate"); the
// content before a block can never be longer than the file. The verification
// runs three times: with the test root trusted (the seed signed file passes),
// with that root also revoked, which must refuse whatever the first accepted,
// and with no settings, which trust nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testkit/fuzz_target.h"
#include "win/code_signature.h"

namespace {

namespace W = Norvane::Win;

using testkit::Require;

// The root of the seed signed_file.bin, which nvsign made ("Norvane Root"
// issuing "Norvane Test Signer", both valid from mid 2021 to late 2036, over
// the content "program bytes\n"); its private keys were not kept.
constexpr char kTestRoot[] = "468e07e895240047df6c169484301e1c141c3d34eca2585e29b76aebc512069f";
// Inside the validity of the seed's certificates, and fixed, so an input
// verifies the same on every run.
constexpr std::int64_t kNow = 1700000000;

W::SigningSettings SettingsTrustingTheRoot(bool revoked) {
  const std::optional<std::vector<std::uint8_t>> bytes = W::FromHex(kTestRoot);
  Require(bytes && bytes->size() == W::kPublicKeySize, "the test root is no public key");
  W::SigningSettings value;
  W::PublicKey& root = value.trustedRoots.emplace_back();
  std::copy(bytes->begin(), bytes->end(), root.begin());
  if (revoked) value.revokedKeyHashes.push_back(W::KeyHash(root));
  value.signerSubjects.push_back("Norvane Test Signer");
  return value;
}

const W::SigningSettings& Trusting() {
  static const W::SigningSettings settings = SettingsTrustingTheRoot(false);
  return settings;
}

const W::SigningSettings& Revoking() {
  static const W::SigningSettings settings = SettingsTrustingTheRoot(true);
  return settings;
}

// A file descriptor for the bytes, as the verification reads files.
int BytesFile() {
  static const int fd = ::memfd_create("code_signature_fuzzer", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const std::optional<W::Certificate> certificate = W::DecodeCertificate(bytes)) {
    const std::string encoded = W::EncodeCertificate(*certificate);
    Require(encoded == std::string(reinterpret_cast<const char*>(data), size),
            "a decoded certificate does not encode to its own bytes");
  }

  const int fd = BytesFile();
  Require(fd >= 0, "no memory file");
  Require(::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
          "the memory file cannot hold the input");
  const W::HRESULT trusted = W::VerifyFileSignature(fd, Trusting(), kNow).result;
  const W::HRESULT revoked = W::VerifyFileSignature(fd, Revoking(), kNow).result;
  Require(revoked != W::S_OK, "a file signed under a revoked root verified");
  Require(trusted != W::S_OK || revoked == W::CRYPT_E_REVOKED,
          "a file that verified under the root is not refused as revoked once the root is");
  Require(W::VerifyFileSignature(fd, W::SigningSettings{}, kNow).result != W::S_OK,
          "a file verified with no trusted roots");
  if (const std::optional<std::uint64_t> content = W::ContentSizeBeforeSignature(fd)) {
    Require(*content <= size, "the content before the block is longer than the file");
  }
  Require(::lseek(fd, 0, SEEK_CUR) == 0, "the verification moved the descriptor's offset");
  return 0;
}
