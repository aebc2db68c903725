#include "update/service_settings.h"

#include <json/value.h>

#include <cctype>
#include <locale>
#include <string_view>

#include "win/deployment.h"

namespace Norvane::Update {
namespace {

// The fixed request members used when the deployment names none.
constexpr char kDefaultCnonce[] = "kqzmv";
constexpr char kDefaultTimestamp[] = "508317";

// The member naming an environment in every per-environment table.
const char* MemberName(ServiceEnvironment environment) {
  switch (environment) {
    case ServiceEnvironment::Production:
      return "prd";
    case ServiceEnvironment::Staging:
      return "stg";
    case ServiceEnvironment::Development:
      break;
  }
  return "dev";
}

// A member of an object, null for anything else, so a malformed deployment
// reads as a missing setting instead of raising the JSON library's type error.
Json::Value MemberOf(const Json::Value& value, const std::string& name) {
  return value.isObject() ? value[name] : Json::Value();
}

Json::Value Services() { return MemberOf(Win::ReadDeployment(), "services"); }

std::string TextOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

std::string ServiceBase(const char* service, ServiceEnvironment environment) {
  return TextOf(MemberOf(MemberOf(Services(), service), MemberName(environment)));
}

std::string FixedMember(const char* name, const char* fallback) {
  const Json::Value value = MemberOf(Services(), name);
  return value.isString() ? value.asString() : fallback;
}

bool EqualsUpperCased(std::string_view name, std::string_view expected) {
  if (name.size() != expected.size()) return false;
  const std::locale locale;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(name[i], locale) != std::toupper(expected[i], locale)) return false;
  }
  return true;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

ServiceEnvironment SelectServiceEnvironment(const std::string& name) {
  if (EqualsUpperCased(name, "prd")) return ServiceEnvironment::Production;
  if (EqualsUpperCased(name, "stg")) return ServiceEnvironment::Staging;
  return ServiceEnvironment::Development;
}

std::string ComponentServiceBase(ServiceEnvironment environment) { return ServiceBase("component", environment); }

std::string ManifestServiceBase(ServiceEnvironment environment) { return ServiceBase("manifest", environment); }

std::string DownloadServiceBase() { return TextOf(MemberOf(Services(), "download")); }

std::string FileServiceBase() { return TextOf(MemberOf(Services(), "file")); }

std::string ServiceCredentialText(ServiceEnvironment environment) {
  const Json::Value pair = MemberOf(MemberOf(Services(), "credentials"), MemberName(environment));
  const Json::Value user = MemberOf(pair, "user");
  const Json::Value password = MemberOf(pair, "password");
  if (!user.isString() || !password.isString()) return {};
  return user.asString() + ":" + password.asString();
}

std::string ServiceCnonce() { return FixedMember("cnonce", kDefaultCnonce); }

std::string ServiceTimestamp() { return FixedMember("timestamp", kDefaultTimestamp); }

std::string DeployedUpgradeCode(PackageType type, const std::string& platform) {
  const Json::Value codes = MemberOf(MemberOf(Services(), "upgradeCodes"), std::to_string(type));
  return TextOf(MemberOf(codes, platform));
}

bool IsValidUpi2(const std::string& upi2) {
  constexpr std::string_view kShape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (upi2.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'x' ? !IsHexDigit(upi2[i]) : upi2[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace Norvane::Update
