// What the DXF tests read from the outside reader (which no one here wrote):
// its JSON answers, and its audit of a drawing file. A test target that
// includes this defines NORVANE_DXF_AUDIT as the audit script's path.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testkit/program_run.h"

namespace kvdbtest {

// `text` as JSON; text that is not JSON fails the test and gives null.
inline Json::Value parsedJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << text;
  return value;
}

// What the outside reader finds in a drawing file, and what it finds wrong.
inline Json::Value audit(const std::filesystem::path& drawing) {
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/python3", {"python3", NORVANE_DXF_AUDIT, drawing.string()});
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  return parsedJson(run.out);
}

}  // namespace kvdbtest
