// Records shared by the update manager, its service clients and its download
// utilities: package kinds and sources, the chosen packages, and the identity
// and settings the manager is configured with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "utils/file_utils.h"

// 0 the installation service ("tarn"), 1 the application-management product
// ("portico"), 2 known only to the name lookup, 3 upgrade codes only, 4 the
// name lookup's answer for an unknown name.
using PackageType = Norvane::KWZUtils::PackageType;

enum PackageSource : std::int32_t { MACHINE = 0, MEDIA = 1, SERVER = 2 };

// One candidate or chosen package. The empty record has source MACHINE and
// four empty texts.
struct PackageInfoData {
  PackageSource source = MACHINE;
  std::string upgradeCode;
  std::string upi2;
  std::string version;
  std::string sourceName;
  bool operator==(const PackageInfoData&) const = default;
};

using PackageMap = std::map<PackageType, PackageInfoData>;
// Package manifest paths relative to a manifest folder.
using ManifestPathMap = std::map<PackageType, std::string>;

// The identity handed to the download manager.
struct UpdateProductInfo {
  std::string productName;
  std::string productVersion;
};

struct UpdatePlatformInfo {
  std::string osVersion;
  std::string platform;
  std::string deviceId;  // sent as "deviceId" only when not empty
};

struct UpdateSettings {
  bool localMedia = false;
  std::string payloadUrlRoot;        // base of relative payload addresses
  std::wstring resourceFolder;       // holds "DownloadManager.exe" and "7za.exe"
  std::wstring temporaryRoot;
  bool updatesEnabled = true;        // false: the component service is not asked
  bool reserved = false;             // carried, never read
};

// One downloaded package; any field may be empty.
struct DownloadedPackage {
  std::wstring payloadPath;
  std::wstring manifestPath;
  std::string upgradeCode;
};

// What the name lookup knows of a package kind.
struct PackageDescription {
  std::filesystem::path relativeManifestPath;
  std::string upgradeCode;
};
