// The deployment file: the settings a delivery brings that do not belong in
// the source tree (trusted signing roots, service hosts, the analytics
// product, ...). It is the JSON file named by NORVANE_DEPLOYMENT.
#pragma once

#include <json/value.h>

namespace Norvane::Win {

// The file's root value, read at every call; null when the variable is unset,
// or the file is missing, no regular file (never waited for), larger than
// 1 MiB or not JSON. Callers that find no
// setting use their shipped default, or trust nothing where trust is asked.
Json::Value ReadDeployment();

// Whether the deployment lets NORVANE_TEST_IDENTITY stand in for the
// process's real identity ("testing": {"identityOverride": true}). Test
// deployments say so; shipped ones leave the member out, so the environment
// of a shipped program can neither claim nor deny administrator rights. The
// file must be owned by root or the process's own user and not writable by
// every user, since the environment that sets the override also names it.
bool DeploymentAllowsTestIdentity();

}  // namespace Norvane::Win
