/*
 * Gives a test a throwaway installation under one temporary folder and reads back what the
 * application left in it. SetUp redirects the environment and writes the program and configuration
 * folders before anything starts. startApp then creates the application object from a script of
 * user actions, and buildFrame puts a frame on it; loaded runs both and then loads the
 * configuration. Most of the reading helpers go back to files or the registry store, so they also
 * work after the application has closed, while backendFailures needs it alive.
 */
#include "shell_fixture.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "estimating/addins.h"
#include "estimating/application.h"
#include "estimating/job.h"
#include "estimating/registry_key.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "testkit/json_text.h"
#include "testkit/temp_dir.h"

namespace costra::testing {
namespace fs = std::filesystem;

// The script's reply to a dialog of this kind: result is the button that ends it and fields holds
// the text entered by field name, as in a "job-browser" reply that sets "file" to a job's path.
est::ScriptStep dialogAnswer(const std::string& kind, int result, std::map<std::string, std::wstring> fields) {
  est::ScriptStep step;
  step.type = "dialog";
  step.dialog_kind = kind;
  step.result = result;
  step.fields = std::move(fields);
  return step;
}

est::ScriptStep messageAnswer(int result) {
  est::ScriptStep step;
  step.type = "message";
  step.result = result;
  return step;
}

est::ScriptStep commandAction(int command) {
  est::ScriptStep step;
  step.type = "command";
  step.number = command;
  return step;
}

// The key code travels in number, the field commandAction uses for its command, so type is what
// tells the two steps apart.
est::ScriptStep keyAction(int key, int modifiers) {
  est::ScriptStep step;
  step.type = "key";
  step.number = key;
  step.modifiers = modifiers;
  return step;
}

est::ScriptStep closeAction() {
  est::ScriptStep step;
  step.type = "close";
  return step;
}

namespace {

// The shipped dictionary's numbers, each with the text "Tn".
std::string fixtureDictionary() {
  // Keeps the number and replaces the text: a line "805", tab, "Open" becomes "805", tab, "T805".
  // Lines that do not start with digits and a tab are dropped, so a test can recognise a text by
  // its number whatever the wording.
  std::ifstream shipped(COSTRA_DICTIONARY);
  std::ostringstream out;
  std::string line;
  const std::regex entry(R"(^(\d+)\t)");
  std::smatch match;
  while (std::getline(shipped, line)) {
    if (std::regex_search(line, match, entry)) out << match[1] << "\tT" << match[1] << "\n";
  }
  return out.str();
}

}  // namespace

void ShellFixture::SetUp() {
  const fs::path root = temp_.path();
  // The settings are held in env_ for the fixture's lifetime, so they are still in force while
  // TearDown closes the application.
  auto set = [this](const char* name, const std::string& value) {
    env_.push_back(std::make_unique<testkit::ScopedEnv>(name, value));
  };
  set("NORVANE_REGISTRY", (root / "registry.sqlite").string());
  set("XDG_DATA_HOME", (root / "data").string());
  set("XDG_CONFIG_HOME", (root / "config-home").string());
  set("NORVANE_DIALOG_RECORD", (root / "dialogs.jsonl").string());
  set("NORVANE_UI", "headless");
  // The desktop's opener records what it is handed instead of opening it.
  set("NORVANE_DESKTOP_OPENER", NVCHILD);
  set("NVCHILD_RECORD", (root / "opened.json").string());
  program_ = root / "program";
  config_ = root / "configurations" / "Plant";
  jobs_ = config_ / "JOBS";
  settings_ = config_ / "ZQW.INI";
  // The projects folder is the one that PROJECT DIR in kFixtureSettings names. No database is
  // written here; tests that need one open it through config_.
  for (const fs::path& folder : {program_, jobs_, jobs_ / "projects", config_ / "DATA", config_ / "ITEMS" / "Ducts",
                                 config_ / "ITEMS" / "Pipes"}) {
    fs::create_directories(folder);
  }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anything can read it. The writes below rely on the same.
  std::ofstream(program_ / "costra.dic") << fixtureDictionary();
  // The add-in installation the program ships: one that lists no add-in.
  fs::create_directories(program_ / "AddIns");
  std::ofstream(program_ / "AddIns" / "addins.json") << R"({"addins": []})";
  std::ofstream(settings_) << kFixtureSettings;
  std::ofstream(config_ / "PRINT96.INI") << "[JOBTYPE 8]\nPRINTER=Plotter\nCOPIES=2\n";
}

void ShellFixture::TearDown() {
  // The frame goes first because it was built on the application object, which must outlive it.
  // After a test that called RunApplication, frame_ is empty and the application is already gone,
  // and this sequence still runs.
  frame_.reset();
  est::Plugdock::unloadAllAddins();
  est::closeApp();
}

// ASSERT_TRUE needs a void function and returns from this one alone, so the caller carries on
// after a failed start.
void ShellFixture::startApp(std::vector<est::ScriptStep> steps, bool with_linkwell, std::wstring command_line) {
  if (with_linkwell) std::ofstream(program_ / "Linkwell.exe") << "helper";
  est::AppOptions options;
  options.command_line = std::move(command_line);
  options.program_name = L"Costra";
  options.program_folder = program_;
  options.backend = est::makeHeadlessBackend(est::UiScript(std::move(steps)));
  std::string error;
  ASSERT_TRUE(est::initialiseAppUI(std::move(options), error)) << error;
}

KqtDuctFrame& ShellFixture::buildFrame(bool batch_mode) {
  // A second call destroys the earlier frame, so a reference returned before is valid only until
  // the next call or TearDown.
  frame_ = std::make_unique<KqtDuctFrame>(L"Costra");
  BuildFrame(*frame_, batch_mode);
  return *frame_;
}

KqtDuctFrame& ShellFixture::loaded(std::vector<est::ScriptStep> steps, bool with_linkwell) {
  startApp(std::move(steps), with_linkwell);
  KqtDuctFrame& frame = buildFrame();
  // A result of 1 means loaded. EXPECT is used because a function that returns a reference cannot
  // contain ASSERT.
  EXPECT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  return frame;
}

fs::path ShellFixture::makeJob(const std::string& name, const std::wstring& description1,
                               const std::wstring& description2) {
  est::MerrowJob job;
  job.createNew(est::JobInfo{description1, description2});
  // The single item matters to tests that close the job, since a job with items asks to be saved.
  job.addItem(est::ItemStruct{0, L"D100", L"Duct 100", 12.5});
  const fs::path file = jobs_ / name;
  EXPECT_EQ(job.save(file), est::JobStatus::kOk) << job.errorText();
  job.closeJob();
  return file;
}

void ShellFixture::addUser(const std::wstring& name, const std::wstring& password, std::uint32_t flags) {
  // Opens the configuration's database by itself, so a user can be added before the application
  // starts.
  est::ZqwDatabase database;
  std::string error;
  ASSERT_TRUE(database.initialise(config_, error)) << error;
  est::UserInfoDatabase users(database);
  ASSERT_TRUE(users.addUser(name, password, 0xFFFF, flags, 100000));
}

void ShellFixture::setRegistryText(const std::wstring& name, const std::wstring& value) {
  est::RegistryKey key(est::appRegKey(L"Costra"), est::kRegistryWrite);
  ASSERT_TRUE(key.writeText(name, value));
}

void ShellFixture::setRegistryNumber(const std::wstring& name, std::uint32_t value) {
  est::RegistryKey key(est::appRegKey(L"Costra"), est::kRegistryWrite);
  ASSERT_TRUE(key.writeNumber(name, value));
}

// A value that was never written gives nullopt, while one written empty gives an empty string; the
// placement tests depend on the difference.
std::optional<std::wstring> ShellFixture::registryText(const std::wstring& name) const {
  est::RegistryKey key(est::appRegKey(L"Costra"), est::kRegistryRead);
  return key.readText(name);
}

std::string ShellFixture::everyFileText() const {
  std::string text;
  // Files are joined without separators and in no fixed order, so the result suits searching for a
  // text and not comparing as a whole.
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
    if (entry.is_regular_file()) text += testkit::ReadFile(entry.path());
  }
  return text;
}

std::string ShellFixture::dialogRecord() const {
  const fs::path record = temp_.path() / "dialogs.jsonl";
  // No file exists until a dialog has been recorded, so a missing one reads as no dialogs.
  return fs::exists(record) ? testkit::ReadFile(record) : std::string();
}

std::vector<Json::Value> ShellFixture::dialogs() const {
  std::vector<Json::Value> lines;
  std::istringstream text(dialogRecord());
  for (std::string line; std::getline(text, line);) lines.push_back(testkit::ParseJson(line));
  return lines;
}

std::vector<Json::Value> ShellFixture::dialogs(const std::string& kind) const {
  std::vector<Json::Value> of_kind;
  // The list is a temporary owned by this loop, so its entries can be moved out.
  for (Json::Value& line : dialogs())
    if (line["dialog"].asString() == kind) of_kind.push_back(std::move(line));
  return of_kind;
}

std::vector<std::string> ShellFixture::openedByDesktop() const {
  const fs::path record = temp_.path() / "opened.json";
  std::vector<std::string> arguments;
  if (!fs::exists(record)) return arguments;
  const Json::Value received = testkit::ParseJson(testkit::ReadFile(record));
  // Starts at 1 to skip the program's name: an argv of "opener", "a.pdf" gives just "a.pdf".
  for (Json::ArrayIndex i = 1; i < received["argv"].size(); ++i) arguments.push_back(received["argv"][i].asString());
  return arguments;
}

std::string ShellFixture::settingsText() const { return testkit::ReadFile(settings_); }

// An empty list also results when there is no application, so check this before it closes.
std::vector<std::string> ShellFixture::backendFailures() const {
  return est::appVar() != nullptr ? est::appVar()->ui().failures() : std::vector<std::string>{};
}

}  // namespace costra::testing
