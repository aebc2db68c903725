// The bootstrap data of one run: the signed descriptor "bootstrap.json", the
// engine package's version (manifest, "tarnver.xml", "product.dat"), the
// command line and the environment, loaded in a fixed order and validated.
#pragma once

#include <string>

class KwzArguments;

class BSData {
 public:
  // 0; 2 a source failed or validation failed; 26 the trust level forbids
  // fetching "product.dat"; else the download's failure code.
  int initdata(const KwzArguments& arguments, const std::wstring& baseFolder);
  void setBasePath(const std::wstring& path) { _basePath = path; }
  std::wstring getBasePath() const { return _basePath; }
  void setRunAsAdmin(bool runAsAdmin) { _runAsAdmin = runAsAdmin; }
  void UpdateManifestPath();

  bool initJson();
  bool initOVer(const std::wstring& baseFolder);
  bool initCmdL(const KwzArguments& arguments);
  bool initEnvV();
  int initDat_();
  bool validate();
  bool badData(const std::string& message);
  bool ReadTarnManifest();

  std::string _environment;
  std::string _hideEula;
  std::string _prodLang;
  std::string _staticTarnVersion;
  std::string _tarnverFolder;
  std::string _sessionId;
  std::string _signature;
  std::string _upi2;
  std::string _url;
  std::string _state;
  bool _runAsAdmin = false;
  std::string _analyticsId;
  std::string _downloadId;
  std::string _portalSessionId;
  std::string _installType;
  std::wstring _productDisplayName;
  std::string _updates;
  std::wstring _bundleId;
  std::string _tarnManifestRelPath;
  std::wstring _tarnManifestPath;
  std::wstring _basePath;
  bool _noUpdate = false;
  bool _allowUpdate = false;
};
