/*
 * Builds a backup's file name from the job's stem and a hash of its path, and recovers the stem
 * from such a name. The path's bytes are hashed as given, so two spellings of one path yield two
 * names.
 */
#include "backup_names.h"

#include <algorithm>
#include <cstdint>

#include "estimating/job_files.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::size_t kHashDigits = 16;

std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char byte : bytes) {
    // Where char is signed, a byte of 0x80 or above would otherwise sign-extend and change the
    // hash.
    hash ^= static_cast<unsigned char>(byte);
    hash *= kFnvPrime;
  }
  return hash;
}

std::string HexDigits(std::uint64_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(kHashDigits, '0');
  // Filled from the right, keeping leading zeros: 0x2f gives fourteen zeros, then "2f".
  for (std::size_t at = kHashDigits; at-- > 0; value >>= 4) text[at] = kDigits[value & 0xF];
  return text;
}

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

}  // namespace

fs::path BackupFileName(const fs::path& job) {
  // Appended rather than replaced: a stem may hold dots of its own.
  return fs::path(job.stem().native() + "-" + HexDigits(Fnv1a64(job.native())) + Text::WideToUtf8Lossy(kBackupJobExt));
}

fs::path UnhashedBackupFileName(const fs::path& job) { return replaceFileExt(job.filename(), kBackupJobExt); }

std::wstring_view JobStemOfBackup(std::wstring_view backup_stem) {
  // The suffix takes 17 characters, so a shorter or equal stem has nothing in front of it.
  if (backup_stem.size() <= kHashDigits + 1) return backup_stem;
  const std::size_t dash = backup_stem.size() - kHashDigits - 1;
  const std::wstring_view digits = backup_stem.substr(dash + 1);
  if (backup_stem[dash] != L'-' || !std::all_of(digits.begin(), digits.end(), IsHexDigit)) return backup_stem;
  return backup_stem.substr(0, dash);
}

}  // namespace Norvane::Estimating
