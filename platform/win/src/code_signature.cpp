#include "win/code_signature.h"
#include "win/unique_fd.h"

#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace Norvane::Win {
namespace {

constexpr std::string_view kCertificateMagic = "NVC1";
constexpr std::string_view kBlockMagic = "NVSB";
constexpr std::string_view kFooterMagic = "NVSIGEND";
constexpr std::size_t kFooterSize = 4 + kFooterMagic.size();
constexpr std::uint8_t kUsageCodeSigning = 1;
constexpr std::uint8_t kUsageMayIssue = 2;
constexpr std::size_t kMaxCertificateSize = 4 + 8 + 2 + kMaxSubjectSize + kPublicKeySize + 8 + 8 + 1 + 2 +
                                            kMaxSubjectSize + kSignatureSize;
constexpr std::size_t kHashChunk = 64 * 1024;

using Bytes = std::span<const std::uint8_t>;

Bytes AsBytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

class Writer {
 public:
  void Raw(Bytes bytes) { out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
  void Raw(std::string_view text) { out_.append(text); }
  void Integer(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  // A u16-prefixed text or byte run; longer ones are refused so a reader never sees them.
  void Sized(std::string_view text, std::size_t limit) {
    if (text.size() > limit) throw std::invalid_argument("field longer than " + std::to_string(limit) + " bytes");
    Integer(text.size(), 2);
    Raw(text);
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

// Every read is checked against the end; a short or oversized field fails the whole parse.
class Reader {
 public:
  explicit Reader(Bytes bytes) : bytes_(bytes) {}
  bool Raw(std::size_t size, Bytes& out) {
    if (size > bytes_.size() - at_) return false;
    out = bytes_.subspan(at_, size);
    at_ += size;
    return true;
  }
  template <std::size_t N>
  bool Array(std::array<std::uint8_t, N>& out) {
    Bytes raw;
    if (!Raw(N, raw)) return false;
    std::copy(raw.begin(), raw.end(), out.begin());
    return true;
  }
  bool Integer(int size, std::uint64_t& value) {
    Bytes raw;
    if (!Raw(static_cast<std::size_t>(size), raw)) return false;
    value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | raw[static_cast<std::size_t>(i)];
    return true;
  }
  bool Sized(std::size_t limit, Bytes& out) {
    std::uint64_t size = 0;
    return Integer(2, size) && size <= limit && Raw(size, out);
  }
  bool Text(std::size_t limit, std::string& out) {
    Bytes raw;
    if (!Sized(limit, raw)) return false;
    out.assign(raw.begin(), raw.end());
    return true;
  }
  bool Magic(std::string_view magic) {
    Bytes raw;
    return Raw(magic.size(), raw) && std::equal(raw.begin(), raw.end(), AsBytes(magic).begin());
  }
  std::size_t offset() const { return at_; }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

std::string ToBeSigned(const Certificate& c) {
  Writer w;
  w.Raw(kCertificateMagic);
  w.Integer(c.serial, 8);
  w.Sized(c.subject, kMaxSubjectSize);
  w.Raw(c.publicKey);
  w.Integer(static_cast<std::uint64_t>(c.notBefore), 8);
  w.Integer(static_cast<std::uint64_t>(c.notAfter), 8);
  w.Integer((c.codeSigning ? kUsageCodeSigning : 0) | (c.mayIssue ? kUsageMayIssue : 0), 1);
  w.Sized(c.issuer, kMaxSubjectSize);
  return w.bytes();
}

SignatureBytes Sign(const PrivateKey& key, Bytes message) {
  CryptoPP::ed25519Signer signer(key.data());
  CryptoPP::AutoSeededRandomPool rng;
  SignatureBytes signature{};
  signer.SignMessage(rng, message.data(), message.size(), signature.data());
  return signature;
}

// Any failure of the library on hostile keys counts as a signature that does not verify.
bool Verifies(const PublicKey& key, Bytes message, const SignatureBytes& signature) {
  try {
    CryptoPP::ed25519Verifier verifier(key.data());
    return verifier.VerifyMessage(message.data(), message.size(), signature.data(), signature.size());
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

// What the file's signature covers: SHA-256 of the content, then its length.
std::string SignedMessage(const std::array<std::uint8_t, CryptoPP::SHA256::DIGESTSIZE>& digest, std::uint64_t size) {
  Writer w;
  w.Raw(digest);
  w.Integer(size, 8);
  return w.bytes();
}

bool ReadAt(int fd, std::uint8_t* out, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t got = ::pread(fd, out, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

struct Block {
  std::vector<Certificate> certificates;
  std::size_t signerIndex = 0;
  SignatureBytes signature{};
  std::uint64_t contentSize = 0;
};

bool ParseBlock(Bytes bytes, Block& block) {
  Reader r(bytes);
  std::uint64_t count = 0;
  if (!r.Magic(kBlockMagic) || !r.Integer(1, count) || count == 0 || count > kMaxChainLength) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    Bytes raw;
    if (!r.Sized(kMaxCertificateSize, raw)) return false;
    std::optional<Certificate> certificate = DecodeCertificate(raw);
    if (!certificate) return false;
    block.certificates.push_back(std::move(*certificate));
  }
  std::uint64_t signer = 0;
  if (!r.Integer(1, signer) || signer >= count || !r.Array(block.signature)) return false;
  block.signerIndex = signer;
  return r.AtEnd();
}

// TRUST_E_NOSIGNATURE without a footer, CERT_E_MALFORMED for a block that does not parse.
HRESULT ReadBlock(int fd, Block& block) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return E_FILE_UNREADABLE;
  auto size = static_cast<std::uint64_t>(status.st_size);
  std::array<std::uint8_t, kFooterSize> footer{};
  if (size < kFooterSize) return TRUST_E_NOSIGNATURE;
  if (!ReadAt(fd, footer.data(), footer.size(), static_cast<off_t>(size - kFooterSize))) return E_FILE_UNREADABLE;
  Reader r(footer);
  std::uint64_t blockSize = 0;
  r.Integer(4, blockSize);
  if (!r.Magic(kFooterMagic) || blockSize > kMaxBlockSize || blockSize > size - kFooterSize) {
    return TRUST_E_NOSIGNATURE;
  }
  std::vector<std::uint8_t> bytes(blockSize);
  block.contentSize = size - kFooterSize - blockSize;
  if (!ReadAt(fd, bytes.data(), bytes.size(), static_cast<off_t>(block.contentSize))) return E_FILE_UNREADABLE;
  return ParseBlock(bytes, block) ? S_OK : CERT_E_MALFORMED;
}

bool HashContent(int fd, std::uint64_t size, std::array<std::uint8_t, CryptoPP::SHA256::DIGESTSIZE>& digest) {
  CryptoPP::SHA256 hash;
  std::vector<std::uint8_t> chunk(kHashChunk);
  for (std::uint64_t at = 0; at < size;) {
    std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    if (!ReadAt(fd, chunk.data(), part, static_cast<off_t>(at))) return false;
    hash.Update(chunk.data(), part);
    at += part;
  }
  hash.Final(digest.data());
  return true;
}

bool Issued(const Certificate& certificate, const Certificate& issuer) {
  return Verifies(issuer.publicKey, AsBytes(ToBeSigned(certificate)), certificate.signature);
}

HRESULT CheckChain(const Block& block, const SigningSettings& settings, std::int64_t now) {
  const std::vector<Certificate>& chain = block.certificates;
  if (!chain[block.signerIndex].codeSigning) return CERT_E_WRONG_USAGE;
  for (std::size_t i = block.signerIndex; i + 1 < chain.size(); ++i) {
    const Certificate& issuer = chain[i + 1];
    if (chain[i].issuer != issuer.subject) return CERT_E_CHAINING;
    if (!issuer.mayIssue) return TRUST_E_BASIC_CONSTRAINTS;
    if (!Issued(chain[i], issuer)) return TRUST_E_CERT_SIGNATURE;
  }
  const Certificate& root = chain.back();
  if (root.issuer != root.subject || !Issued(root, root)) return CERT_E_UNTRUSTEDROOT;
  if (std::find(settings.trustedRoots.begin(), settings.trustedRoots.end(), root.publicKey) ==
      settings.trustedRoots.end()) {
    return CERT_E_UNTRUSTEDROOT;
  }
  for (std::size_t i = block.signerIndex; i < chain.size(); ++i) {
    if (now < chain[i].notBefore || now > chain[i].notAfter) return CERT_E_EXPIRED;
    const std::string hash = KeyHash(chain[i].publicKey);
    if (std::find(settings.revokedKeyHashes.begin(), settings.revokedKeyHashes.end(), hash) !=
        settings.revokedKeyHashes.end()) {
      return CRYPT_E_REVOKED;
    }
  }
  return S_OK;
}


}  // namespace

std::string EncodeCertificate(const Certificate& certificate) {
  Writer w;
  w.Raw(ToBeSigned(certificate));
  w.Raw(certificate.signature);
  return w.bytes();
}

std::optional<Certificate> DecodeCertificate(Bytes bytes) {
  Reader r(bytes);
  Certificate c;
  std::uint64_t notBefore = 0;
  std::uint64_t notAfter = 0;
  std::uint64_t usage = 0;
  if (!r.Magic(kCertificateMagic) || !r.Integer(8, c.serial) || !r.Text(kMaxSubjectSize, c.subject) ||
      !r.Array(c.publicKey) || !r.Integer(8, notBefore) || !r.Integer(8, notAfter) || !r.Integer(1, usage) ||
      !r.Text(kMaxSubjectSize, c.issuer) || !r.Array(c.signature) || !r.AtEnd()) {
    return std::nullopt;
  }
  if (usage & ~std::uint64_t{kUsageCodeSigning | kUsageMayIssue}) return std::nullopt;
  c.notBefore = static_cast<std::int64_t>(notBefore);
  c.notAfter = static_cast<std::int64_t>(notAfter);
  c.codeSigning = usage & kUsageCodeSigning;
  c.mayIssue = usage & kUsageMayIssue;
  return c;
}

PrivateKey GeneratePrivateKey() {
  PrivateKey key{};
  CryptoPP::AutoSeededRandomPool rng;
  rng.GenerateBlock(key.data(), key.size());
  return key;
}

PublicKey PublicKeyOf(const PrivateKey& key) {
  CryptoPP::ed25519Signer signer(key.data());
  const auto& privateKey = static_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
  PublicKey result{};
  std::copy_n(privateKey.GetPublicKeyBytePtr(), result.size(), result.begin());
  return result;
}

std::string KeyHash(const PublicKey& key) {
  std::array<std::uint8_t, CryptoPP::SHA256::DIGESTSIZE> digest{};
  CryptoPP::SHA256().CalculateDigest(digest.data(), key.data(), key.size());
  return ToHex(digest);
}

std::string ToHex(Bytes bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> FromHex(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]);
    int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

void SignCertificate(Certificate& certificate, const Certificate& issuer, const PrivateKey& issuerKey) {
  certificate.issuer = issuer.subject;
  certificate.signature = Sign(issuerKey, AsBytes(ToBeSigned(certificate)));
}

std::string MakeSignatureBlock(Bytes content, const std::vector<Certificate>& certificates, std::size_t signerIndex,
                               const PrivateKey& signerKey) {
  if (certificates.empty() || certificates.size() > kMaxChainLength || signerIndex >= certificates.size()) {
    throw std::invalid_argument("a signature block holds 1 to 8 certificates and names one of them as signer");
  }
  std::array<std::uint8_t, CryptoPP::SHA256::DIGESTSIZE> digest{};
  CryptoPP::SHA256().CalculateDigest(digest.data(), content.data(), content.size());
  Writer block;
  block.Raw(kBlockMagic);
  block.Integer(certificates.size(), 1);
  for (const Certificate& certificate : certificates) block.Sized(EncodeCertificate(certificate), kMaxCertificateSize);
  block.Integer(signerIndex, 1);
  block.Raw(Sign(signerKey, AsBytes(SignedMessage(digest, content.size()))));
  if (block.bytes().size() > kMaxBlockSize) throw std::invalid_argument("signature block too large");
  Writer out;
  out.Raw(block.bytes());
  out.Integer(block.bytes().size(), 4);
  out.Raw(kFooterMagic);
  return out.bytes();
}

SignatureCheck VerifyFileSignature(int fd, const SigningSettings& settings, std::int64_t now) {
  SignatureCheck check;
  Block block;
  check.result = ReadBlock(fd, block);
  if (check.result != S_OK) return check;
  const Certificate& signer = block.certificates[block.signerIndex];
  check.signerSubject = signer.subject;
  std::array<std::uint8_t, CryptoPP::SHA256::DIGESTSIZE> digest{};
  if (!HashContent(fd, block.contentSize, digest)) {
    check.result = E_FILE_UNREADABLE;
    return check;
  }
  if (!Verifies(signer.publicKey, AsBytes(SignedMessage(digest, block.contentSize)), block.signature)) {
    check.result = TRUST_E_BAD_DIGEST;
    return check;
  }
  check.result = CheckChain(block, settings, now);
  return check;
}

SignatureCheck VerifyFileSignature(const std::filesystem::path& path, const SigningSettings& settings) {
  UniqueFd file = OpenRegularFileForReading(path.c_str());
  if (file.get() < 0) return {E_FILE_UNREADABLE, {}};
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return VerifyFileSignature(file.get(), settings, now.count());
}

std::optional<std::string> ReadSignerSubject(const std::filesystem::path& path) {
  UniqueFd file = OpenRegularFileForReading(path.c_str());
  Block block;
  if (file.get() < 0 || ReadBlock(file.get(), block) != S_OK) return std::nullopt;
  return block.certificates[block.signerIndex].subject;
}

std::optional<std::uint64_t> ContentSizeBeforeSignature(int fd) {
  Block block;
  const HRESULT read = ReadBlock(fd, block);
  if (read == S_OK) return block.contentSize;
  struct stat status {};
  if (read != TRUST_E_NOSIGNATURE || ::fstat(fd, &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace Norvane::Win
