// The real program on a display: it shows its frame with menu 800, toolbar
// and take-off window, Ctrl+S reaches the save command, and closing the
// frame saves the placement. A screenshot of the main frame is left in the
// build tree for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "estimating/job.h"
#include "estimating/registry_key.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
namespace est = Norvane::Estimating;

TEST(CostraOnADisplay, ShowsTheFrameSavesByKeyAndKeepsThePlacement) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  testkit::TempDir temp;
  const fs::path config = temp.path() / "Plant";
  fs::create_directories(config / "JOBS");
  fs::create_directories(config / "ITEMS" / "Ducts");
  std::ofstream(config / "ZQW.INI") << "[GENERAL]\nSUPPORT=support@example.test\n";
  testkit::ScopedEnv registry("NORVANE_REGISTRY", (temp.path() / "registry.sqlite").string());
  const fs::path job = config / "JOBS" / "plant.zqj";
  {
    est::MerrowJob made;
    made.createNew(est::JobInfo{L"Plant room", L"Level 2"});
    made.addItem(est::ItemStruct{0, L"D100", L"Duct 100", 12.5});
    made.addItem(est::ItemStruct{0, L"P200", L"Pipe 200", 4});
    ASSERT_EQ(made.save(job), est::JobStatus::kOk);
  }
  fs::create_directories(COSTRA_SCREENSHOT_DIR);
  const fs::path screenshot = fs::path(COSTRA_SCREENSHOT_DIR) / "costra-main-frame.png";
  fs::remove(screenshot);
  const fs::path script = temp.path() / "script.jsonl";
  std::ofstream(script) << "{\"wait\": 500}\n"
                        << "{\"key\": 83, \"modifiers\": 2}\n"
                        << "{\"wait\": 300}\n"
                        << "{\"screenshot\": \"" << screenshot.string() << "\"}\n"
                        << "{\"close\": true}\n"
                        // Closing a job with items asks to save it; saved already, no.
                        << "{\"message\": 7}\n";
  const fs::path record = temp.path() / "ui.jsonl";
  testkit::ScopedEnv ui("NORVANE_UI", std::string("wx"));
  testkit::ScopedEnv script_env("NORVANE_UI_SCRIPT", script.string());
  testkit::ScopedEnv record_env("NORVANE_UI_RECORD", record.string());
  testkit::ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
  testkit::ScopedEnv config_home("XDG_CONFIG_HOME", (temp.path() / "config-home").string());

  const testkit::ProgramRun run =
      testkit::RunProgram(COSTRA_PROGRAM, {"Costra", "/config=" + (config / "ZQW.INI").string(), job.string()});

  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::string commands = fs::exists(record) ? testkit::ReadFile(record) : std::string();
  EXPECT_NE(commands.find("\"command\":805"), std::string::npos) << commands;
  EXPECT_NE(commands.find("\"via\":\"key\""), std::string::npos) << commands;
  // The save ran: the job was written and its previous version kept.
  EXPECT_TRUE(fs::exists(fs::path(job.string() + ".bak")));
  EXPECT_TRUE(fs::exists(screenshot));
  EXPECT_GT(fs::file_size(screenshot), 1000u);
  est::RegistryKey key(est::appRegKey(L"Costra"), est::kRegistryRead);
  EXPECT_EQ(key.readText(L"AppStartSize"), L"MAXIMIZE");
  EXPECT_FALSE(key.readText(L"AppStartPos").value_or(L"").empty());
}

}  // namespace
