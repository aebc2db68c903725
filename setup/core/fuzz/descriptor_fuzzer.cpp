// Reads arbitrary text as the descriptor "bootstrap.json" and runs its
// signature check, then signs the text with the deployment's key and checks
// what bootstrap_signature.h promises: a text the signer accepts verifies,
// and a check never passes for a text nobody signed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <json/value.h>

#include "core/bootstrap_signature.h"
#include "testkit/fuzz_target.h"

namespace {

// Three columns: keys for "dev", "stg" and every other environment.
constexpr char kKeyTable[] =
    "[[439041101, 16, 3735928559], [0, 2748, 0], [4294967295, 0, 49374],"
    " [7, 74565, 0], [51966, 0, 0], [1, 61453, 9]]";

using testkit::Require;

const std::filesystem::path& DeploymentPath() {
  static const std::filesystem::path path = testkit::FuzzFolder() / "deployment.json";
  return path;
}

const Json::Value& KeyTable() {
  static const Json::Value table = [] {
    Json::Value value;
    std::string errors;
    Require(ParseDescriptorText(kKeyTable, value, errors), "the key table does not parse");
    return value;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ofstream(DeploymentPath()) << R"({"signing": {}, "bootstrap": {"descriptorKeys": )" << kKeyTable << "}}";
  ::setenv("NORVANE_DEPLOYMENT", DeploymentPath().c_str(), 1);
  KeyTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value descriptor;
  std::string errors;
  const bool parsed = ParseDescriptorText(text, descriptor, errors);
  CanonicalDescriptorText(text);
  if (!parsed) return 0;
  UnsignableDescriptorReason(text, descriptor);
  const bool verified = BootstrapSignatureCheck(descriptor, text);
  // Nothing signed carries a signature member before signing.
  if (!descriptor.isObject() || descriptor.isMember("signature")) return 0;
  Require(!verified, "a descriptor without a signature verified");

  // The check keys by the "env" member; anything but a text is no environment the signer can name.
  const Json::Value& environment = static_cast<const Json::Value&>(descriptor)["env"];
  if (!environment.isNull() && !environment.isString()) return 0;
  std::string signedText;
  std::string error;
  if (!SignDescriptorText(text, KeyTable(), environment.asString(), signedText, error)) return 0;
  Json::Value signedDescriptor;
  Require(ParseDescriptorText(signedText, signedDescriptor, errors), "the signed text does not parse");
  Require(BootstrapSignatureCheck(signedDescriptor, signedText), "a text the signer accepted does not verify");
  return 0;
}
