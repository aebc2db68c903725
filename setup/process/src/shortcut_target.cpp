// Reading a shortcut for the signature checks: which program a ".lnk" file
// stands for, in the shortcut format of win/shell_link.h.
#include <optional>
#include <string>

#include "logging/log_sink.h"
#include "process/signature_utils.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/shell_link.h"

namespace Norvane::KWZUtils {

namespace ProcessUtils {

void GetTargetPathFromShortcut(const std::wstring& path, std::wstring& target, std::wstring& arguments,
                               const std::string& context) {
  // Case-sensitive on purpose: "tool.LNK" is an ordinary file, verified in its own right.
  if (FileSystemUtil::ToPath(path, context).extension() != ".lnk") {
    target = path;
    return;
  }
  std::string targetText;
  std::string argumentText;
  if (const std::optional<Win::ShellLink> link = Win::ReadShellLink(FileSystemUtil::ToPath(path, context))) {
    targetText = link->target.string();
    argumentText = link->arguments;
  }
  // A shortcut made by a 32-bit installer may name the 32-bit program folder
  // for a program that lives in the native one.
  if (targetText.find("Program Files (x86)") != std::string::npos &&
      !FileSystemUtil::IsFileExists(std::filesystem::path(targetText), context)) {
    StringUtils::ReplaceAll(targetText, "Program Files (x86)", "Program Files");
  }
  target = StringUtils::StringToWString(targetText, context);
  arguments = StringUtils::StringToWString(argumentText, context);
  WriteJoinedLog(kLogDebug, MakeLogTag("Norvane::KWZUtils::ProcessUtils::GetTargetPathFromShortcut"), context,
                 "Process path:", target, "arguments:", arguments);
}

}  // namespace ProcessUtils

std::wstring GetShortcutTargetPath(const std::wstring& path, const std::string& context) {
  std::wstring target;
  std::wstring scratch;
  ProcessUtils::GetTargetPathFromShortcut(path, target, scratch, context);
  return target;
}

}  // namespace Norvane::KWZUtils
