/*
 * Turns the signing section of the deployment settings into a SigningSettings: trusted root keys
 * from hex, revoked hashes in lower case, and signer subjects as written. A missing or misshapen
 * section gives the defaults, and unusable entries are dropped without an error.
 */
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "win/code_signature.h"
#include "win/deployment.h"

namespace Norvane::Win {
namespace {

std::vector<std::string> Texts(const Json::Value& signing, const char* name) {
  std::vector<std::string> texts;
  const Json::Value& list = signing[name];
  // A missing name reads as null, which is not an array, so it gives an empty list.
  if (!list.isArray()) return texts;
  for (const Json::Value& item : list) {
    if (item.isString()) texts.push_back(item.asString());
  }
  return texts;
}

}  // namespace

SigningSettings LoadSigningSettings() {
  SigningSettings settings;
  const Json::Value deployment = ReadDeployment();
  if (!deployment.isObject() || !deployment["signing"].isObject()) return settings;
  const Json::Value& signing = deployment["signing"];
  for (const std::string& text : Texts(signing, "trustedRoots")) {
    std::optional<std::vector<std::uint8_t>> bytes = FromHex(text);
    // The size check also guards the copy below, which writes as many bytes as the text held.
    if (!bytes || bytes->size() != kPublicKeySize) continue;
    PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    settings.trustedRoots.push_back(key);
  }
  for (std::string hash : Texts(signing, "revoked")) {
    std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
    settings.revokedKeyHashes.push_back(hash);
  }
  settings.signerSubjects = Texts(signing, "signerSubjects");
  return settings;
}

}  // namespace Norvane::Win
