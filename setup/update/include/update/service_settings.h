// The deployment's settings of the component and manifest services: one base
// address per service and environment, one credential pair per environment,
// the two fixed request members, and the table of upgrade codes. They come
// from the deployment file (NORVANE_DEPLOYMENT), read at every call, never
// from the program: its member "services" is
//
//   {"component": {"prd": URL, "stg": URL, "dev": URL},
//    "manifest":  {"prd": URL, "stg": URL, "dev": URL},
//    "download": URL, "file": URL,
//    "credentials": {"prd": {"user": U, "password": P}, "stg": {...}, "dev": {...}},
//    "cnonce": "abcde", "timestamp": "123456",
//    "upgradeCodes": {"0": {"Windows": "{GUID}", "Mac": ..., "Linux": ...},
//                     "1": {"Windows": ...}, "3": {...}}}
//
// A missing member reads as the empty text. Credentials are secrets: they are
// never logged, shown or put in an error.
#pragma once

#include <string>

#include "update/update_types.h"

namespace Norvane::Update {

enum class ServiceEnvironment { Production, Staging, Development };

// The clients' rule: "prd", then "stg", compared after upper-casing each
// character with the global locale (same length required); anything else,
// "" and "dev" included, is development.
ServiceEnvironment SelectServiceEnvironment(const std::string& name);

std::string ComponentServiceBase(ServiceEnvironment environment);
std::string ManifestServiceBase(ServiceEnvironment environment);
// The maker's download web service, the base of relative payload addresses.
std::string DownloadServiceBase();
// The maker's file service, under which the build map lies.
std::string FileServiceBase();
// "user:password", byte for byte as stored; empty when the pair is missing.
std::string ServiceCredentialText(ServiceEnvironment environment);

// The fixed "cnonce" and "timestamp" request members (shipped defaults when
// the deployment has none).
std::string ServiceCnonce();
std::string ServiceTimestamp();

// The upgrade code of a package type on a platform ("Windows", "Mac",
// "Linux", compared exactly); empty when the table has none.
std::string DeployedUpgradeCode(PackageType type, const std::string& platform);

// A UPI2 as it may name a folder: a GUID in braces, 38 characters, hex digits
// of either case in groups of 8-4-4-4-12.
bool IsValidUpi2(const std::string& upi2);

}  // namespace Norvane::Update
