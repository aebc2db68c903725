// Code signing in place of the platform's trust verification: certificates of
// our own small format, the signature block appended to a signed file, its
// verification against the roots pinned in the deployment file, and the
// signing side that the test tool `nvsign` uses.
//
// All integers are little-endian.
//
// Certificate ("to-be-signed" part, then the issuer's signature):
//   "NVC1" | u64 serial | u16 n + n bytes subject (UTF-8) | 32 bytes Ed25519
//   public key | i64 notBefore | i64 notAfter (Unix seconds, both inclusive) |
//   u8 usage (bit 0 code signing, bit 1 may issue certificates) | u16 n + n
//   bytes issuer subject | 64 bytes Ed25519 signature of the issuer's key over
//   every byte before it. A root is issued by itself.
//
// Signed file: content | block | footer.
//   block:  "NVSB" | u8 count | count x (u16 n + n bytes certificate) |
//           u8 signer index | 64 bytes Ed25519 signature of the signer's key
//           over SHA-256(content) followed by u64 length of content.
//   footer: u32 length of block | "NVSIGEND".
// The certificates from the signer index to the last one form the chain, each
// issued by the next, the last a pinned root; those before the signer index are
// carried along but trusted for nothing.
//
// Deployment file (JSON, named by NORVANE_DEPLOYMENT), member "signing":
//   "trustedRoots":   [hex of a root's public key, ...]
//   "revoked":        [hex of SHA-256 of a revoked certificate's public key, ...]
//   "signerSubjects": [the required signer subject texts, tried in order]
// A missing or unreadable file, or missing roots, trusts nothing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Norvane::Win {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT TRUST_E_NOSIGNATURE = static_cast<HRESULT>(0x800B0100);
inline constexpr HRESULT CERT_E_EXPIRED = static_cast<HRESULT>(0x800B0101);
inline constexpr HRESULT CERT_E_MALFORMED = static_cast<HRESULT>(0x800B0108);
inline constexpr HRESULT CERT_E_UNTRUSTEDROOT = static_cast<HRESULT>(0x800B0109);
inline constexpr HRESULT CERT_E_CHAINING = static_cast<HRESULT>(0x800B010A);
inline constexpr HRESULT CERT_E_WRONG_USAGE = static_cast<HRESULT>(0x800B0110);
inline constexpr HRESULT TRUST_E_CERT_SIGNATURE = static_cast<HRESULT>(0x80096004);
inline constexpr HRESULT TRUST_E_BAD_DIGEST = static_cast<HRESULT>(0x80096010);
inline constexpr HRESULT TRUST_E_BASIC_CONSTRAINTS = static_cast<HRESULT>(0x80096019);
inline constexpr HRESULT CRYPT_E_REVOKED = static_cast<HRESULT>(0x80092010);
inline constexpr HRESULT CRYPT_E_NOT_FOUND = static_cast<HRESULT>(0x80092004);
// The HRESULT of a file that cannot be opened or read.
inline constexpr HRESULT E_FILE_UNREADABLE = static_cast<HRESULT>(0x8007001E);  // ERROR_READ_FAULT

inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kPrivateKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;
// Bounds that keep hostile blocks small.
inline constexpr std::size_t kMaxSubjectSize = 1024;
inline constexpr std::size_t kMaxChainLength = 8;
inline constexpr std::size_t kMaxBlockSize = 64 * 1024;

using PublicKey = std::array<std::uint8_t, kPublicKeySize>;
using PrivateKey = std::array<std::uint8_t, kPrivateKeySize>;
using SignatureBytes = std::array<std::uint8_t, kSignatureSize>;

struct Certificate {
  std::uint64_t serial = 0;
  std::string subject;
  PublicKey publicKey{};
  std::int64_t notBefore = 0;
  std::int64_t notAfter = 0;
  bool codeSigning = false;
  bool mayIssue = false;
  std::string issuer;
  SignatureBytes signature{};
};

// The certificate's bytes, signature included.
std::string EncodeCertificate(const Certificate& certificate);
// Nothing for bytes that are not exactly one well-formed certificate.
std::optional<Certificate> DecodeCertificate(std::span<const std::uint8_t> bytes);

// A fresh private key from the system's random source.
PrivateKey GeneratePrivateKey();
PublicKey PublicKeyOf(const PrivateKey& key);
// Lower-case hex of SHA-256 of the key: the form of a revocation entry.
std::string KeyHash(const PublicKey& key);
std::string ToHex(std::span<const std::uint8_t> bytes);
// Nothing for text that is not an even number of hex digits.
std::optional<std::vector<std::uint8_t>> FromHex(const std::string& text);

// Fills issuer and signature of `certificate`; a root passes itself as issuer
// and its own key.
void SignCertificate(Certificate& certificate, const Certificate& issuer, const PrivateKey& issuerKey);

// Block and footer for `content`, signed with `signerKey`, the key of
// certificates[signerIndex]. Throws std::invalid_argument beyond the bounds.
std::string MakeSignatureBlock(std::span<const std::uint8_t> content, const std::vector<Certificate>& certificates,
                               std::size_t signerIndex, const PrivateKey& signerKey);

struct SigningSettings {
  std::vector<PublicKey> trustedRoots;
  std::vector<std::string> revokedKeyHashes;
  std::vector<std::string> signerSubjects;
};
// Read from the deployment file at each call; empty when it is missing or not understood.
SigningSettings LoadSigningSettings();

struct SignatureCheck {
  HRESULT result = TRUST_E_NOSIGNATURE;
  // The signer certificate's subject, once the block could be read (also when
  // the verification then failed).
  std::string signerSubject;
};

// Verifies the file open at `fd` through positioned reads, so the descriptor's
// offset is left as it was and the caller can run or load the very file that
// was verified. Validity is judged at `now` (Unix seconds).
SignatureCheck VerifyFileSignature(int fd, const SigningSettings& settings, std::int64_t now);
// Opens `path` and verifies it as above, at the current time.
SignatureCheck VerifyFileSignature(const std::filesystem::path& path, const SigningSettings& settings);
// The signer subject of a well-formed block, without any verification; nothing
// when the file carries no readable block.
std::optional<std::string> ReadSignerSubject(const std::filesystem::path& path);

// How many bytes of the file open at `fd` come before its signature block:
// the whole file when it carries none. Nothing when the file cannot be read or
// its block is malformed. A program that keeps data after its own bytes finds
// the end of that data here, whether or not the program was signed since.
std::optional<std::uint64_t> ContentSizeBeforeSignature(int fd);

}  // namespace Norvane::Win
