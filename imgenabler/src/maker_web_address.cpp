#include "maker_web_address.h"

#include "win/deployment.h"

namespace imgenabler {
namespace {

// A deployment of another shape has no such member rather than failing.
Json::Value memberOf(const Json::Value& value, const char* key) {
  return value.isObject() ? value.get(key, Json::Value()) : Json::Value();
}

}  // namespace

std::string makerWebAddress() {
  const Json::Value address = memberOf(memberOf(Norvane::Win::ReadDeployment(), "maker"), "webAddress");
  return address.isString() ? address.asString() : std::string();
}

}  // namespace imgenabler
