#include "win/deployment.h"

#include <json/reader.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace Norvane::Win {
namespace {

// Deployment files are small; anything larger is not one.
constexpr std::streamsize kMaxDeploymentSize = 1024 * 1024;

}  // namespace

Json::Value ReadDeployment() {
  const char* name = std::getenv("NORVANE_DEPLOYMENT");
  if (name == nullptr || *name == '\0') return {};
  std::ifstream in(name, std::ios::binary);
  std::string text(static_cast<std::size_t>(kMaxDeploymentSize) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.gcount() > kMaxDeploymentSize) return {};
  text.resize(static_cast<std::size_t>(in.gcount()));
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return {};
  return root;
}

}  // namespace Norvane::Win
