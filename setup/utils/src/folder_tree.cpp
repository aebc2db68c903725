// FileSystemUtil: copying, merging, emptying and listing folder trees.
#include "utils/file_system_util.h"

#include "core/bs_constants.h"
#include "exception_line.h"
#include "logging/log_sink.h"
#include "win/file_faults.h"

namespace Norvane::KWZUtils::FileSystemUtil {

namespace fs = std::filesystem;

namespace {

constexpr char kCopyFolder[] = "Norvane::KWZUtils::FileSystemUtil::CopyFolder";
constexpr char kMergeFolder[] = "Norvane::KWZUtils::FileSystemUtil::MergeFolder";
constexpr char kDeleteContentsOfDirectory[] = "Norvane::KWZUtils::FileSystemUtil::DeleteContentsOfDirectory";
constexpr char kGetFilesInFolder[] = "Norvane::KWZUtils::FileSystemUtil::GetFilesInFolder";

// One copy or merge of a tree: a merge has a skip list and keeps what the
// destination holds; a copy replaces an existing destination only when asked.
struct TreeCopy {
  const char* function;
  const std::vector<fs::path>* skip_list;  // set for a merge
  bool overwrite;
  const std::string& context;

  bool merge() const { return skip_list != nullptr; }
};

// True when `inner` lies at or below `outer`, once links and ".." are resolved.
bool LiesWithin(const fs::path& inner, const fs::path& outer) {
  return IsSameOrSubPath(fs::weakly_canonical(inner), fs::weakly_canonical(outer), {});
}

// Copies `source` to `destination`. The folder the caller named may be a link;
// below it, a link to a folder is neither a folder nor a file and is left out,
// so a link to an ancestor cannot make the copy run away.
int CopyTree(const fs::path& source, const fs::path& destination, bool named_by_caller, const TreeCopy& copy) {
  const std::string tag = MakeLogTag(copy.function);
  if (copy.merge() && IsPathInSkipList(destination, *copy.skip_list)) {
    SendToLogSink(kLogDebug, JoinLogArgs(tag, "Skipping", destination, "as it is in the skip path list"));
    return KWZ_STATUS_SUCCESS;
  }
  if (!IsFileExists(source, copy.context)) {
    WriteJoinedLog(kLogWarning, tag, copy.context, "Source path:", source, "doesn't exist");
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
  if (IsEquivalent(source, destination, copy.context)) {
    WriteJoinedLog(kLogDebug, tag, copy.context,
                   "Ignoring copy operation as both source and destination paths are same:", source);
    return KWZ_STATUS_SUCCESS;
  }
  try {
    const bool folder = fs::is_directory(named_by_caller ? fs::status(source) : fs::symlink_status(source));
    if (folder) {
      // A destination inside the source grows while it is listed; a copy onto
      // a folder holding the source would remove the source first.
      if (named_by_caller &&
          (LiesWithin(destination, source) || (!copy.merge() && LiesWithin(source, destination)))) {
        WriteJoinedLog(kLogWarning, tag, copy.context, "Can't perform copy as destination path:", destination,
                       "lies inside the source or holds it:", source);
        return KWZ_STATUS_BAD_ARGS;
      }
      if (!copy.merge() && IsFileExists(destination, copy.context)) {
        if (!copy.overwrite) {
          WriteJoinedLog(kLogWarning, tag, copy.context, "Can't perform copy as destination path:", destination,
                         "already exists");
          return KWZ_STATUS_PATH_ALREADY_EXISTS;
        }
        RemoveAll(destination, copy.context);
      }
      if (!CreateCompletePath(destination, copy.context)) {
        WriteJoinedLog(kLogWarning, tag, copy.context, "Unable to copy at path:", destination);
        return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
      }
      for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        CopyTree(entry.path(), destination / entry.path().filename(), false, copy);
      }
      return KWZ_STATUS_SUCCESS;
    }
    if (!fs::is_regular_file(source)) return KWZ_STATUS_SUCCESS;
    const fs::path parent = destination.parent_path();
    if (!IsFileExists(parent, copy.context) && !CreateCompletePath(parent, copy.context)) {
      return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
    }
    return CopyFileToPath(source, destination, true, copy.context) == KWZ_STATUS_SUCCESS
               ? KWZ_STATUS_SUCCESS
               : KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
  } catch (const fs::filesystem_error& error) {
    WriteJoinedLog(kLogWarning, tag, copy.context, "Error occurred:", error.what());
    return KWZ_STATUS_FAILED;
  }
}

}  // namespace

int CopyFolder(const fs::path& source, const fs::path& destination, const bool& overwrite,
               const std::string& context) {
  return CopyTree(source, destination, true, TreeCopy{kCopyFolder, nullptr, overwrite, context});
}

int MergeFolder(const fs::path& source, const fs::path& destination, const std::vector<fs::path>& skipList,
                const std::string& context) {
  return CopyTree(source, destination, true, TreeCopy{kMergeFolder, &skipList, false, context});
}

void DeleteContentsOfDirectory(const fs::path& folder, const std::string& context) {
  const std::string tag = MakeLogTag(kDeleteContentsOfDirectory);
  if (!IsFileExists(folder, {}) || !IsDirectory(folder, {})) {
    SendToLogSink(kLogDebug, JoinLogArgs(tag, "Invalid directory:", folder));
    return;
  }
  std::error_code resolve_error;
  const fs::path resolved = fs::canonical(folder, resolve_error);
  if (!resolve_error && resolved == resolved.root_path()) {
    WriteJoinedLog(kLogWarning, tag, context, "Refusing to empty a root folder:", folder);
    return;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    try {
      Win::RaiseFileFault(Win::FileOperation::kRemove, entry.path(), "cannot remove");
      // A link goes, never what it points at.
      if (entry.is_symlink() || entry.is_regular_file()) {
        fs::remove(entry.path());
      } else if (entry.is_directory()) {
        fs::remove_all(entry.path());
      }
    } catch (const fs::filesystem_error& error) {
      WriteJoinedLog(kLogWarning, tag, context, "Exception occurred:", error.what());
    }
  }
}

int GetFilesInFolder(const fs::path& folder, std::vector<fs::path>& files, const std::string& context) {
  try {
    for (fs::recursive_directory_iterator walk(folder); walk != fs::recursive_directory_iterator();) {
      if (IsRegularFile(walk->path(), context)) files.push_back(walk->path());
      std::error_code error;
      walk.increment(error);
      if (error) return KWZ_STATUS_FAILED;
    }
    return KWZ_STATUS_SUCCESS;
  } catch (const fs::filesystem_error& error) {
    LogException(kGetFilesInFolder, context, error);
    return KWZ_STATUS_FAILED;
  }
}

}  // namespace Norvane::KWZUtils::FileSystemUtil
