#include "estimating/secret_protection.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>
#include <cryptopp/osrng.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "win/folder_levels.h"
#include "win/identity.h"
#include "win/known_folders.h"
#include "win/unique_fd.h"
#include "win/user_files.h"
#include "win/utf8.h"
#include "wipe.h"

namespace Norvane::Estimating {
namespace {

using Win::UniqueFd;

constexpr std::wstring_view kPrefix = L"nvprot1:";
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr const char* kKeyFileName = "secret.key";

// Wipes text that held a secret when it goes.
class WipedString {
 public:
  WipedString() = default;
  ~WipedString() { wipe(text); }
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  std::string text;
};

// A folder entry that is ours alone: a real folder or file (not a link), of
// `owner`, with no access for group or others (`private_mode`) or at least
// no write for them.
bool IsTrusted(int fd, uid_t owner, bool private_mode) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_uid != owner) return false;
  return (status.st_mode & (private_mode ? 077 : 022)) == 0;
}

// Opens (making it when missing, 0700) the folder `name` inside `parent`
// without following a link, and keeps it only when it is trusted.
UniqueFd OpenFolder(int parent, const char* name, uid_t owner, bool private_mode) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
  UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder || !IsTrusted(folder.get(), owner, private_mode)) return UniqueFd();
  return folder;
}

// Makes the key file with fresh random bytes. The key is written under a
// name of its own and then linked into place, so a reader never meets a key
// cut short and, when two processes race, the first link wins for both.
void CreateKeyFile(int keys) {
  CryptoPP::AutoSeededRandomPool random;
  CryptoPP::SecByteBlock key(kKeyBytes);
  random.GenerateBlock(key, key.size());
  CryptoPP::byte suffix[8];
  random.GenerateBlock(suffix, sizeof suffix);
  std::string temporary = std::string(".") + kKeyFileName + ".";
  for (const CryptoPP::byte b : suffix) temporary.push_back("0123456789abcdef"[b % 16]);

  UniqueFd file(::openat(keys, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return;
  const bool written = ::fchmod(file.get(), 0600) == 0 &&
                       Win::WriteAll(file.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) &&
                       ::fsync(file.get()) == 0 && file.Close();
  if (written) ::linkat(keys, temporary.c_str(), keys, kKeyFileName, 0);
  ::unlinkat(keys, temporary.c_str(), 0);
}

std::optional<CryptoPP::SecByteBlock> ReadKeyFile(int keys, uid_t owner) {
  UniqueFd file(::openat(keys, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != static_cast<off_t>(kKeyBytes) || !IsTrusted(file.get(), owner, true))
    return std::nullopt;
  CryptoPP::SecByteBlock key(kKeyBytes);
  std::size_t total = 0;
  while (total < key.size()) {
    const ssize_t got = ::read(file.get(), key.data() + total, key.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    total += static_cast<std::size_t>(got);
  }
  return key;
}

// The user's key, made on first use.
std::optional<CryptoPP::SecByteBlock> UserKey() {
  const std::optional<Win::DesktopUser> user = Win::GetDesktopUser();
  const std::filesystem::path data = Win::LocalAppDataFolder();
  if (!user || data.empty()) return std::nullopt;
  // An elevated process works in the desktop user's folder as that user, so
  // the key stays the user's and no link there can steer it.
  const Win::DesktopUserFileAccess access;
  std::error_code error;
  Win::CreateFolderLevels(data, 0700, error);
  if (error) return std::nullopt;
  const UniqueFd data_folder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data_folder) return std::nullopt;
  // The keys folder's parent is shared with other stores: it need only be
  // closed to others' writes, so no one can swap the keys folder.
  const UniqueFd norvane = OpenFolder(data_folder.get(), "Norvane", user->uid, false);
  if (!norvane) return std::nullopt;
  const UniqueFd keys = OpenFolder(norvane.get(), "keys", user->uid, true);
  if (!keys) return std::nullopt;
  if (::faccessat(keys.get(), kKeyFileName, F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) CreateKeyFile(keys.get());
  return ReadKeyFile(keys.get(), user->uid);
}

std::string Base64(const std::string& bytes) {
  std::string text;
  CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

// The bytes of canonical base64 text; nothing for any other text, since the
// decoder itself skips characters it does not know.
std::optional<std::string> FromBase64(const std::string& text) {
  std::string bytes;
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  if (Base64(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace

SecretStatus protectSecret(std::wstring_view secret, std::wstring& stored) {
  stored.clear();
  std::optional<std::string> utf8 = Text::WideToUtf8(secret);
  if (!utf8) return SecretStatus::kInvalid;
  WipedString plain;
  plain.text.swap(*utf8);
  const std::optional<CryptoPP::SecByteBlock> key = UserKey();
  if (!key) return SecretStatus::kNoKey;
  try {
    CryptoPP::AutoSeededRandomPool random;
    std::string sealed(kNonceBytes, '\0');
    random.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(sealed.data()), kNonceBytes);
    CryptoPP::GCM<CryptoPP::AES>::Encryption cipher;
    cipher.SetKeyWithIV(*key, key->size(), reinterpret_cast<const CryptoPP::byte*>(sealed.data()), kNonceBytes);
    CryptoPP::StringSource(plain.text, true,
                           new CryptoPP::AuthenticatedEncryptionFilter(cipher, new CryptoPP::StringSink(sealed), false,
                                                                       kTagBytes));
    const std::string text = Base64(sealed);
    stored.assign(kPrefix);
    stored.append(text.begin(), text.end());
    return SecretStatus::kOk;
  } catch (const CryptoPP::Exception&) {
    return SecretStatus::kNoKey;
  }
}

UnprotectedSecret unprotectSecret(std::wstring_view stored) {
  if (!stored.starts_with(kPrefix)) return {SecretStatus::kPlain, std::wstring(stored)};
  std::string text;
  for (const wchar_t c : stored.substr(kPrefix.size())) {
    if (c > 0x7F) return {SecretStatus::kUnreadable, {}};
    text.push_back(static_cast<char>(c));
  }
  const std::optional<std::string> sealed = FromBase64(text);
  if (!sealed || sealed->size() < kNonceBytes + kTagBytes) return {SecretStatus::kUnreadable, {}};
  const std::optional<CryptoPP::SecByteBlock> key = UserKey();
  if (!key) return {SecretStatus::kNoKey, {}};
  WipedString plain;
  try {
    CryptoPP::GCM<CryptoPP::AES>::Decryption cipher;
    cipher.SetKeyWithIV(*key, key->size(), reinterpret_cast<const CryptoPP::byte*>(sealed->data()), kNonceBytes);
    CryptoPP::StringSource(sealed->substr(kNonceBytes), true,
                           new CryptoPP::AuthenticatedDecryptionFilter(
                               cipher, new CryptoPP::StringSink(plain.text),
                               CryptoPP::AuthenticatedDecryptionFilter::DEFAULT_FLAGS, kTagBytes));
  } catch (const CryptoPP::Exception&) {
    return {SecretStatus::kUnreadable, {}};
  }
  std::optional<std::wstring> secret = Text::Utf8ToWide(plain.text);
  if (!secret) return {SecretStatus::kUnreadable, {}};
  return {SecretStatus::kOk, *std::move(secret)};
}

}  // namespace Norvane::Estimating
