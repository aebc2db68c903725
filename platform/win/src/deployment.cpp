#include "win/deployment.h"

#include <fcntl.h>
#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "win/bounded_read.h"
#include "win/unique_fd.h"

namespace Norvane::Win {
namespace {

// Deployment files are small; anything larger is not one.
constexpr std::size_t kMaxDeploymentSize = 1024 * 1024;

Json::Value ParseDeployment(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return {};
  return root;
}

const char* DeploymentFileName() {
  const char* name = std::getenv("NORVANE_DEPLOYMENT");
  return name == nullptr || *name == '\0' ? nullptr : name;
}

}  // namespace

Json::Value ReadDeployment() {
  const char* name = DeploymentFileName();
  if (name == nullptr) return {};
  std::string text;
  std::string reason;
  if (ReadLimitedFile(name, kMaxDeploymentSize, text, reason) != LimitedRead::kRead) return {};
  return ParseDeployment(text);
}

// The environment names the file, so the file itself must vouch for the
// allowance: owned by root or by this process's own user, and not writable
// by every user. A file whoever sets the environment could have written (a
// root process pointed at another user's file, or one anyone may write)
// allows nothing. Its bytes are read from the descriptor that was judged.
bool DeploymentAllowsTestIdentity() {
  const char* name = DeploymentFileName();
  if (name == nullptr) return false;
  const UniqueFd fd(::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) return false;
  if ((status.st_uid != 0 && status.st_uid != ::geteuid()) || (status.st_mode & S_IWOTH) != 0) return false;
  std::string text;
  std::string reason;
  if (ReadLimitedFrom(fd.get(), kMaxDeploymentSize, text, reason) != LimitedRead::kRead) return false;
  const Json::Value allowed = ParseDeployment(text)["testing"]["identityOverride"];
  return allowed.isBool() && allowed.asBool();
}

}  // namespace Norvane::Win
