// Commands for temporary folders, downloads and the manifest fetch.
//
//   create-temp-folder BASE NAME...        one call per name, in order;
//                                          answers the folders given back
//   download-file-to-temp URL FILE_NAME BASE TIMEOUT
//                                          answers {"code", "path", "workingFolder"}
//   download-file URL TARGET TIMEOUT       answers {"code", "workingFolder"}
//   download-manifest UPI2 ENV STATE FLAG REQUEST_PATH UPDATES LANGUAGE
//                                          answers {"code", "folder"}
// BASE may be empty (the system temporary folder); FLAG is "1" or "0".
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bs_setup.h"
#include "probe.h"
#include "utils/string_utils.h"

namespace {

namespace StringUtils = Norvane::KWZUtils::StringUtils;

std::wstring Wide(const std::string& text) { return StringUtils::StringToWString(text, {}); }
using probe::Narrow;

std::uint32_t Seconds(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text)); }

Json::Value CreateTempFolders(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "usage: BASE NAME...";
  Json::Value folders(Json::arrayValue);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::wstring folder = L"untouched";
    BS_Setup::createTempFolder(Wide(arguments[i]), folder, Wide(arguments[0]));
    folders.append(Narrow(folder));
  }
  return folders;
}

Json::Value DownloadFileToTemp(const std::vector<std::string>& arguments) {
  if (arguments.size() != 4) return "usage: URL FILE_NAME BASE TIMEOUT";
  std::wstring path;
  Json::Value answer;
  answer["code"] = BS_Setup::downloadFileToTemp(Wide(arguments[0]), Wide(arguments[1]), path, Wide(arguments[2]),
                                                Seconds(arguments[3]));
  answer["path"] = Narrow(path);
  answer["workingFolder"] = std::filesystem::current_path().string();
  return answer;
}

Json::Value DownloadFile(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3) return "usage: URL TARGET TIMEOUT";
  Json::Value answer;
  answer["code"] = BS_Setup::downloadFile(Wide(arguments[0]), Wide(arguments[1]), Seconds(arguments[2]));
  answer["workingFolder"] = std::filesystem::current_path().string();
  return answer;
}

Json::Value DownloadManifest(const std::vector<std::string>& arguments) {
  if (arguments.size() != 7) return "usage: UPI2 ENV STATE FLAG REQUEST_PATH UPDATES LANGUAGE";
  std::wstring folder = L"untouched";
  Json::Value answer;
  answer["code"] = BS_Setup::downloadAndUnzipManifest(arguments[0], arguments[1], arguments[2], arguments[3] == "1",
                                                      folder, arguments[4], arguments[5], arguments[6]);
  answer["folder"] = Narrow(folder);
  return answer;
}

const probe::Registration createTempFolder("create-temp-folder", &CreateTempFolders);
const probe::Registration downloadFileToTemp("download-file-to-temp", &DownloadFileToTemp);
const probe::Registration downloadFile("download-file", &DownloadFile);
const probe::Registration downloadManifest("download-manifest", &DownloadManifest);

}  // namespace
