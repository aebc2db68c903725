// "data.initdata ARGUMENTS...": loads the bootstrap data beside the probe as
// the workflow does (base folder: the program's folder; ARGUMENTS: the run's
// command line) and answers the result code with every member.
#include <string>
#include <vector>

#include <json/value.h>

#include "core/bs_data.h"
#include "core/kwz_arguments.h"
#include "probe.h"
#include "win/known_folders.h"
#include "win/utf8.h"

namespace {

using probe::Narrow;

Json::Value InitData(const std::vector<std::string>& arguments) {
  std::vector<std::wstring> wide;
  for (const std::string& argument : arguments) wide.push_back(Norvane::Text::Utf8ToWide(argument).value_or(L""));
  KwzArguments kwzArguments;
  kwzArguments.Parse(wide);
  const std::wstring base = Norvane::Text::Utf8ToWide(Norvane::Win::ModuleDirectory().string()).value_or(L"");
  BSData data;
  data.setBasePath(base);
  Json::Value answer(Json::objectValue);
  answer["rc"] = data.initdata(kwzArguments, base);
  answer["environment"] = data._environment;
  answer["hideEula"] = data._hideEula;
  answer["prodLang"] = data._prodLang;
  answer["staticTarnVersion"] = data._staticTarnVersion;
  answer["tarnverFolder"] = data._tarnverFolder;
  answer["sessionId"] = data._sessionId;
  answer["signature"] = data._signature;
  answer["upi2"] = data._upi2;
  answer["url"] = data._url;
  answer["state"] = data._state;
  answer["runAsAdmin"] = data._runAsAdmin;
  answer["analyticsId"] = data._analyticsId;
  answer["downloadId"] = data._downloadId;
  answer["portalSessionId"] = data._portalSessionId;
  answer["installType"] = data._installType;
  answer["productDisplayName"] = Narrow(data._productDisplayName);
  answer["updates"] = data._updates;
  answer["bundleId"] = Narrow(data._bundleId);
  answer["tarnManifestRelPath"] = data._tarnManifestRelPath;
  answer["tarnManifestPath"] = Narrow(data._tarnManifestPath);
  answer["basePath"] = Narrow(data.getBasePath());
  answer["noUpdate"] = data._noUpdate;
  answer["allowUpdate"] = data._allowUpdate;
  return answer;
}

probe::Registration initData("data.initdata", &InitData);

}  // namespace
