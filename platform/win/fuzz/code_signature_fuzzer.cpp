// Feeds arbitrary bytes to the certificate decoder and, as a signed file, to
// the signature verification. A certificate that decodes must encode to the
// very bytes it came from ("exactly one well-formed certificate"); the
// content before a block can never be longer than the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "testkit/fuzz_target.h"
#include "win/code_signature.h"

namespace {

namespace W = Norvane::Win;

using testkit::Require;

// One fixed root, so chains that name it get as far as the signature checks.
const W::SigningSettings& Settings() {
  static const W::SigningSettings settings = [] {
    W::SigningSettings value;
    W::PrivateKey key{};
    key.fill(7);
    value.trustedRoots.push_back(W::PublicKeyOf(key));
    value.revokedKeyHashes.push_back(W::KeyHash(value.trustedRoots.front()));
    value.signerSubjects.push_back("Norvane Test Signer");
    return value;
  }();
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
  W::VerifyFileSignature(fd, Settings(), 1700000000);
  W::VerifyFileSignature(fd, W::SigningSettings{}, 1700000000);
  if (const std::optional<std::uint64_t> content = W::ContentSizeBeforeSignature(fd)) {
    Require(*content <= size, "the content before the block is longer than the file");
  }
  Require(::lseek(fd, 0, SEEK_CUR) == 0, "the verification moved the descriptor's offset");
  return 0;
}
