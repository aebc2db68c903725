/*
 * Keeps single items in JSON files of their own, each holding a format name, a version and the
 * item. Loading checks the extension and the file before it reads and parses; saving replaces a
 * given file, while creating derives a free name from the item's code and does not overwrite. The
 * batch functions differ on failure: adding skips a bad file and goes on, creating stops. Failures
 * show as null, false or an empty name, with a message that names the file.
 */
#include "estimating/item_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <json/value.h>

#include "decimal_text.h"
#include "estimating/job_files.h"
#include "job_document.h"
#include "win/replace_file.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using Win::UniqueFd;

constexpr char kItemFormat[] = "costra-item";
constexpr int kItemVersion = 1;
// 1,048,576 bytes, handed to both the reader and the writer, so that saving does not produce a
// file too large to load.
constexpr std::size_t kMaxItemFileBytes = std::size_t{1} << 20;
// A new item file's name: its code up to this many characters, then "_2"
// to "_999" while the name is taken.
constexpr std::size_t kMaxNameLength = 100;
constexpr int kMaxNameNumber = 999;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Returns false in every case, so that a bool function can set the message and fail in one
// statement.
bool Fail(std::string& error, const fs::path& file, const std::string& reason) {
  error = "item file " + file.string() + ": " + reason;
  return false;
}

bool IsItemFileName(const fs::path& file, std::string& error) {
  if (matchFileExt(file, kItemFileExt)) return true;
  return Fail(error, file, "not an item file (\"" + Text::WideToUtf8Lossy(kItemFileExt) + "\")");
}

bool ReadItemDocument(const Json::Value& root, ItemStruct& item, std::string& reason) {
  // Format, version and member names are checked before the item is touched, so a foreign file is
  // refused and not partly read.
  if (!CheckFormat(root, kItemFormat, kItemVersion, reason) ||
      !OnlyKnownMembers(root, "", {"format", "version", "item"}, reason))
    return false;
  const Json::Value* value = FindMember(root, "item");
  if (value == nullptr) {
    reason = MemberText("", "item") + " is missing";
    return false;
  }
  std::size_t budget = kMaxItems;
  return ReadItemObject(*value, "item.", ItemPlace::kItemFile, budget, item, reason);
}

std::optional<std::string> ItemFileBytes(const ItemStruct& item, std::string& reason) {
  std::size_t budget = kMaxItems;
  std::optional<Json::Value> value = WriteItemObject(item, "item.", ItemPlace::kItemFile, budget, reason);
  if (!value) return std::nullopt;
  Json::Value root(Json::objectValue);
  root["format"] = kItemFormat;
  root["version"] = kItemVersion;
  root["item"] = std::move(*value);
  return DocumentBytes(root, kMaxItemFileBytes, reason);
}

// The part of a new item file's name that comes from the item's code.
std::wstring NameFromCode(const std::wstring& code) {
  std::wstring name;
  for (const wchar_t c : code) {
    // Counts wide characters of the code, before the trimming below and without number or
    // extension.
    if (name.size() == kMaxNameLength) break;
    // Control characters, path separators and characters that Windows forbids in names become
    // underscores, as does a character with no UTF-8 form of its own: "A/B:1" becomes "A_B_1".
    const bool refused = c < 0x20 || c == 0x7F || std::wstring_view(L"/\\:*?\"<>|").find(c) != std::wstring_view::npos ||
                         !Text::WideToUtf8(std::wstring_view(&c, 1));
    name.push_back(refused ? L'_' : c);
  }
  // Leading dots would hide the file, trailing dots and blanks are lost on
  // other systems.
  const std::size_t first = name.find_first_not_of(L". ");
  const std::size_t last = name.find_last_not_of(L". ");
  // "..A1. " becomes "A1"; an empty code, or one of dots and blanks only, has nothing left and is
  // named ITEM.
  return first == std::wstring::npos ? L"ITEM" : name.substr(first, last - first + 1);
}

// A taken name is kept apart from a failure because the caller answers it with the next number,
// while a failure ends the search.
enum class Created { kCreated, kTaken, kFailed };

// Puts `bytes` at `target` only when nothing is there: written and synced
// beside it first, then moved in by a rename that refuses to replace.
Created CreateExclusively(const fs::path& target, std::string_view bytes, std::string& reason) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    reason = "cannot name a temporary file: " + ErrnoText(errno);
    return Created::kFailed;
  }
  // The scratch file lies in the target's folder because a rename cannot cross file systems; the
  // random part keeps writers working at the same time apart.
  const fs::path scratch = target.parent_path() / ("." + target.filename().string() + ".tmp-" + decimalText(random));
  // O_EXCL makes this fail if the name exists, so the unlink calls below remove only a file
  // created here.
  UniqueFd fd(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd) {
    reason = "cannot create a file in " + target.parent_path().string() + ": " + ErrnoText(errno);
    return Created::kFailed;
  }
  // Synced before the rename, so that after a crash the final name does not stand for data that
  // never reached the disk. Close is checked too, since a write error may show only there.
  if (!Win::WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.Close()) {
    reason = "cannot write: " + ErrnoText(errno);
    ::unlink(scratch.c_str());
    return Created::kFailed;
  }
  // The kernel tests for an existing target and moves the file in one step; a separate test would
  // leave a gap in which another process could create the target.
  if (::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Created::kCreated;
  // Saved at once, because unlink may change errno.
  const int error = errno;
  ::unlink(scratch.c_str());
  if (error == EEXIST) return Created::kTaken;
  reason = "cannot put the file in place: " + ErrnoText(error);
  return Created::kFailed;
}

}  // namespace

std::unique_ptr<ItemStruct> loadItemFile(const fs::path& file, std::string& error) {
  error.clear();
  if (!IsItemFileName(file, error)) return nullptr;
  std::string reason;
  std::string bytes;
  if (ExamineJobFile(file, reason) != JobStatus::kOk ||
      ReadBoundedFile(file, kMaxItemFileBytes, bytes, reason) != JobStatus::kOk) {
    Fail(error, file, reason);
    return nullptr;
  }
  // The parser's callback fills this item directly; if parsing fails, the partly filled item is
  // dropped with the pointer.
  auto item = std::make_unique<ItemStruct>();
  if (ParseDocument(bytes, kMaxJobDepth, "item file", reason,
                    [&](const Json::Value& root) { return ReadItemDocument(root, *item, reason); }) != JobStatus::kOk) {
    Fail(error, file, reason);
    return nullptr;
  }
  return item;
}

bool saveItemFile(const ItemStruct& item, const fs::path& file, std::string& error) {
  error.clear();
  if (!IsItemFileName(file, error)) return false;
  std::string reason;
  const JobStatus examined = ExamineJobFile(file, reason);
  // A missing file is fine, since saving may create it; any other bad result means that what lies
  // there is not replaced.
  if (examined != JobStatus::kOk && examined != JobStatus::kNotFound) return Fail(error, file, reason);
  // The full text exists before the file is touched, so an item that cannot be written leaves the
  // old file alone.
  const std::optional<std::string> bytes = ItemFileBytes(item, reason);
  if (!bytes) return Fail(error, file, reason);
  if (const std::error_code written = Win::ReplaceFileContents(file, *bytes, 0644))
    return Fail(error, file, "cannot write: " + written.message());
  return true;
}

int MC_AddItemFiles(const std::vector<fs::path>& names, std::vector<std::unique_ptr<ItemStruct>>& items,
                    std::vector<std::string>* errors) {
  int loaded = 0;
  for (const fs::path& name : names) {
    std::string error;
    std::optional<fs::path> file = name;
    // A link file is swapped for the file it names, which then passes the same checks as a direct
    // name. If it cannot be resolved, the message in error is the one reported.
    if (matchFileExt(name, kLinkFileExt)) file = resolveLinkFile(name, error);
    std::unique_ptr<ItemStruct> item = file ? loadItemFile(*file, error) : nullptr;
    if (!item) {
      if (errors != nullptr) errors->push_back(std::move(error));
      continue;
    }
    items.push_back(std::move(item));
    ++loaded;
  }
  return loaded;
}

std::wstring MC_CreateItemFile(const ItemStruct& item, const fs::path& target_folder, std::string& error,
                               const MerrowJob* job) {
  error.clear();
  const std::wstring stem = NameFromCode(item.code);
  std::string reason;
  // Built once, since the contents do not depend on the name that is finally free. An item that
  // belongs to the job is written from a detached copy.
  const std::optional<std::string> bytes =
      ItemFileBytes(job != nullptr && job->contains(&item) ? job->detachedCopy(item) : item, reason);
  if (!bytes) {
    Fail(error, target_folder / Text::WideToUtf8Lossy(stem + std::wstring(kItemFileExt)), reason);
    return {};
  }
  // Number 1 is the bare name: the code PIPE tries PIPE, PIPE_2 and so on to PIPE_999, each with
  // the item extension, 999 names in all.
  for (int number = 1; number <= kMaxNameNumber; ++number) {
    std::wstring name = stem;
    if (number > 1) {
      const std::string digits = "_" + decimalText(number);
      name += std::wstring(digits.begin(), digits.end());
    }
    name += kItemFileExt;
    const fs::path target = target_folder / Text::WideToUtf8Lossy(name);
    switch (CreateExclusively(target, *bytes, reason)) {
      case Created::kCreated:
        // The file name alone, without the folder.
        return name;
      case Created::kTaken:
        continue;
      case Created::kFailed:
        Fail(error, target, reason);
        return {};
    }
  }
  Fail(error, target_folder / Text::WideToUtf8Lossy(stem + std::wstring(kItemFileExt)),
       "every name up to \"_" + decimalText(kMaxNameNumber) + "\" is taken");
  return {};
}

int MC_CreateItemFiles(const std::vector<const ItemStruct*>& items, const fs::path& target_folder, std::string& error,
                       const MerrowJob* job, std::vector<std::wstring>* names) {
  error.clear();
  int written = 0;
  for (const ItemStruct* item : items) {
    // Null entries are neither counted nor named, so names lines up with the files written and not
    // with items.
    if (item == nullptr) continue;
    std::wstring name = MC_CreateItemFile(*item, target_folder, error, job);
    // An empty name means failure, with the message already in error. Files written earlier stay
    // on disk, and the returned count says how many there are.
    if (name.empty()) break;
    if (names != nullptr) names->push_back(std::move(name));
    ++written;
  }
  return written;
}

}  // namespace Norvane::Estimating
