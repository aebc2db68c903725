// The identity a test process answers with (NORVANE_TEST_IDENTITY: "user",
// "elevated" or "localsystem"). The program honours that variable only under
// a deployment that allows it, so when no deployment is named these helpers
// name one that allows nothing else; a test that names its own deployment
// writes the allowance into it (test_signing::Deployment does).
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace testkit {

inline constexpr const char* kIdentityOverrideMember = R"("testing": {"identityOverride": true})";

// Names a deployment that only allows the override, for the rest of the
// process, unless a deployment is named already. Each test case runs in its
// own process, so this outlives nothing but the case.
inline void AllowTestIdentity() {
  const char* named = std::getenv("NORVANE_DEPLOYMENT");
  if (named != nullptr && *named != '\0') return;
  static const TempDir dir;
  const auto file = dir.WriteFile("deployment.json", std::string("{") + kIdentityOverrideMember + "}");
  ::setenv("NORVANE_DEPLOYMENT", file.c_str(), 1);
}

// Answers as `identity` for the rest of the process (nothing: the real one).
inline void SetTestIdentity(const char* identity) {
  AllowTestIdentity();
  ::setenv("NORVANE_TEST_IDENTITY", identity, 1);
}

// Answers as `identity` for the object's lifetime (nothing: the real one).
class ScopedTestIdentity {
 public:
  explicit ScopedTestIdentity(const std::optional<std::string>& identity) {
    const char* named = std::getenv("NORVANE_DEPLOYMENT");
    if (identity && (named == nullptr || *named == '\0')) {
      dir_ = std::make_unique<TempDir>();
      const auto file = dir_->WriteFile("deployment.json", std::string("{") + kIdentityOverrideMember + "}");
      deployment_.emplace("NORVANE_DEPLOYMENT", file.string());
    }
    identity_.emplace("NORVANE_TEST_IDENTITY", identity);
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::optional<ScopedEnv> deployment_;
  std::optional<ScopedEnv> identity_;
};

}  // namespace testkit
