// A small world for the shell's tests: a program folder whose dictionary
// gives text n as "Tn", a configuration folder with its settings file, job
// folder, item folders and database, a private registry store and user
// folders, and the application object on the headless back end.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "costra/frame.h"
#include "estimating/ui_backend.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace costra::testing {

namespace est = Norvane::Estimating;

// Script steps.
est::ScriptStep dialogAnswer(const std::string& kind, int result, std::map<std::string, std::wstring> fields = {});
est::ScriptStep messageAnswer(int result);
est::ScriptStep commandAction(int command);
est::ScriptStep keyAction(int key, int modifiers);
est::ScriptStep closeAction();

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The application object on the headless back end with `steps`; `with_linkwell`
  // puts the content helper program in the program folder first.
  void startApp(std::vector<est::ScriptStep> steps = {}, bool with_linkwell = false,
                std::wstring command_line = {});
  // A frame through both stages, as the run builds it.
  KqtDuctFrame& buildFrame(bool batch_mode = false);
  // The application with `steps`, a frame and the fixture's configuration
  // loaded into it.
  KqtDuctFrame& loaded(std::vector<est::ScriptStep> steps = {}, bool with_linkwell = false);

  // A job file in the configuration's job folder; its path.
  std::filesystem::path makeJob(const std::string& name, const std::wstring& description1,
                                const std::wstring& description2);
  void addUser(const std::wstring& name, const std::wstring& password, std::uint32_t flags = 0);
  void setRegistryText(const std::wstring& name, const std::wstring& value);
  void setRegistryNumber(const std::wstring& name, std::uint32_t value);
  std::optional<std::wstring> registryText(const std::wstring& name) const;
  // Every byte of every file below the test's folder, to look for secrets.
  std::string everyFileText() const;
  std::string dialogRecord() const;
  // The recorded dialogs and message boxes, one JSON object each, in order.
  std::vector<Json::Value> dialogs() const;
  // The recorded dialogs of one kind ("message" for message boxes).
  std::vector<Json::Value> dialogs(const std::string& kind) const;
  // The argument vector the stand-in desktop opener last received, without
  // the program's name; empty when it never ran.
  std::vector<std::string> openedByDesktop() const;
  std::string settingsText() const;
  // Headless failures of the back end (unscripted dialogs).
  std::vector<std::string> backendFailures() const;

  testkit::TempDir temp_;
  std::filesystem::path program_;
  std::filesystem::path config_;
  std::filesystem::path settings_;
  std::filesystem::path jobs_;
  std::unique_ptr<KqtDuctFrame> frame_;

 private:
  std::vector<std::unique_ptr<testkit::ScopedEnv>> env_;
};

// The settings file of the fixture's configuration.
inline constexpr char kFixtureSettings[] =
    "; the test configuration\n"
    "[GENERAL]\n"
    "OPEN JOB STYLE=DETAIL\n"
    "PROJECT DIR=projects/\n"
    "NUMPAD=OFF\n"
    "POPUPATNUMPAD=YES\n"
    "SUPPORT=support@example.test\n"
    "[CUSTOM]\n"
    "KEEP=me\n"
    "[RECENT FILES]\n"
    "plant.zqj\n"
    "/elsewhere/outside.zqj\n"
    "[CONTENT]\n"
    "INSTALLNOW=NO\n"
    "USER=ann\n";

}  // namespace costra::testing
