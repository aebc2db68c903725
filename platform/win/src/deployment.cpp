#include "win/deployment.h"

#include <json/reader.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "win/bounded_read.h"

namespace Norvane::Win {
namespace {

// Deployment files are small; anything larger is not one.
constexpr std::size_t kMaxDeploymentSize = 1024 * 1024;

}  // namespace

Json::Value ReadDeployment() {
  const char* name = std::getenv("NORVANE_DEPLOYMENT");
  if (name == nullptr || *name == '\0') return {};
  std::string text;
  std::string reason;
  if (ReadLimitedFile(name, kMaxDeploymentSize, text, reason) != LimitedRead::kRead) return {};
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return {};
  return root;
}

bool DeploymentAllowsTestIdentity() {
  const Json::Value allowed = ReadDeployment()["testing"]["identityOverride"];
  return allowed.isBool() && allowed.asBool();
}

}  // namespace Norvane::Win
