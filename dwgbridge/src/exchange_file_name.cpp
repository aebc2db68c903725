#include "dwgbridge/exchange_file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "bridge_state.h"
#include "cadhost/kv_string.h"
#include "private_folder.h"

namespace dwgbridge {
namespace {

std::string temporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

std::string privateFolderName() {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, ::geteuid()).ptr;
  std::string folder = temporaryFolder();
  if (folder.back() != '/') folder += '/';
  return folder + "dwgbridge-" + std::string(digits, end);
}

std::string errnoText(int error) { return std::generic_category().message(error); }

// Why the open folder is not one to trust, or an empty text.
std::string distrust(int folderFd, const std::string& folder) {
  struct stat status;
  if (::fstat(folderFd, &status) != 0) return "cannot inspect the folder " + folder + ": " + errnoText(errno);
  if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
  if (status.st_uid != ::geteuid()) return "the folder " + folder + " belongs to another user";
  if ((status.st_mode & 077) != 0) return "the folder " + folder + " is open to other users";
  return {};
}

// The drawing's file name without folder and extension; both separators
// count, so a drawing named the Windows way keeps its base name.
std::u16string_view baseName(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  if (slash != std::u16string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.rfind(u'.');
  return dot == std::u16string_view::npos ? path : path.substr(0, dot);
}

std::int32_t refuse(const KvChar* drawingPath, const std::string& reason) {
  clearExchangeFileName();
  KvString text(u"Cannot derive the exchange file name for ");
  text.append(drawingPath);
  text.append(u": ");
  text.append(kvStringFromUtf8(reason));
  LastErrorText() = text;
  return 0;
}

}  // namespace

Norvane::Win::UniqueFd openPrivateFolder(const std::string& folder, bool createWhenMissing, std::string& reason) {
  using Norvane::Win::UniqueFd;
  if (createWhenMissing && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = "cannot create the folder " + folder + ": " + errnoText(errno);
    return UniqueFd();
  }
  UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) {
    // O_NOFOLLOW refuses a link with ELOOP; O_DIRECTORY refuses anything
    // else but a folder with ENOTDIR.
    const int error = errno;
    reason = error == ELOOP || error == ENOTDIR ? folder + " is not a folder"
                                                : "cannot open the folder " + folder + ": " + errnoText(error);
    return UniqueFd();
  }
  reason = distrust(opened.get(), folder);
  if (!reason.empty()) opened.Reset();
  return opened;
}

std::u16string exchangeFilePath(std::u16string_view drawingPath, bool pictureOnly, std::string& reason) {
  const std::string folder = privateFolderName();
  // The name is kept as UTF-16; a folder that does not survive the round
  // trip would name another place than the one checked.
  const KvString folderText = kvStringFromUtf8(folder);
  if (kvStringToUtf8(folderText) != folder) {
    reason = "the temporary folder's name is not UTF-8";
    return {};
  }
  // Only checked here: the record stream opens the folder again by
  // descriptor and checks it anew before it touches the file.
  if (!openPrivateFolder(folder, true, reason)) return {};

  std::u16string name(folderText.view());
  name += u'/';
  name += baseName(drawingPath);
  name += pictureOnly ? u".png" : u".tmp";
  return name;
}

std::int32_t makeExchangeFileName(const KvChar* drawingPath) {
  if (drawingPath == nullptr) return 0;
  std::string reason;
  const std::u16string name =
      exchangeFilePath(drawingPath, SupportedEntitiesMask == kPictureOnlyMask, reason);
  if (name.empty()) return refuse(drawingPath, reason);
  if (!setExchangeFileName(name)) return refuse(drawingPath, "the name is longer than 259 characters");
  return 1;
}

}  // namespace dwgbridge
