// What the bridge's fuzz targets set up once, as the library's load entry
// and a calling program would: the library's own host services and a
// private temporary folder of the process, which also holds the exchange
// files (TMPDIR points there) and goes with them when the process exits.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge_state.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_pal.h"
#include "cadhost/kv_string.h"
#include "host_app.h"
#include "testkit/fuzz_target.h"

namespace dwgbridge_fuzz {

// Installs the host services and makes the folder; aborts when either fails,
// since no input could then be tried.
inline std::filesystem::path setUpBridge() {
  constexpr std::uint32_t kEnglishLocale = 1033;
  static dwgbridge::HostApp services;
  if (kvdbSetHostApplicationServices(&services) != Kv::eOk || kvdbValidateSetup(KvLocale(kEnglishLocale)) != Kv::eOk) {
    testkit::FuzzFailure("the host services cannot be installed");
  }
  const std::filesystem::path& folder = testkit::FuzzFolder();
  ::setenv("TMPDIR", folder.c_str(), 1);
  return folder;
}

// The bridge's last error text as UTF-8, then cleared, so the next call's
// refusal shows whether it gave a reason.
inline std::string takeLastError() {
  std::string text = kvStringToUtf8(dwgbridge::LastErrorText());
  dwgbridge::LastErrorText() = KvString();
  return text;
}

}  // namespace dwgbridge_fuzz
