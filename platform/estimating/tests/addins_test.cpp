// The add-in library's numbering of loaded add-ins and the running of their
// commands.
#include "estimating/addins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace Plugdock = Norvane::Estimating::Plugdock;

class AddinsTest : public ::testing::Test {
 protected:
  void SetUp() override { Plugdock::unloadAllAddins(); }
  void TearDown() override { Plugdock::unloadAllAddins(); }
};

TEST_F(AddinsTest, ExecuteRunsTheCommandOfTheAddinWithThatNumber) {
  std::vector<std::string> ran;
  Plugdock::registerLoadedAddin(L"Pricing", [&ran] { ran.push_back("pricing"); });
  Plugdock::registerLoadedAddin(L"No command");
  Plugdock::registerLoadedAddin(L"Export", [&ran] { ran.push_back("export"); });

  EXPECT_TRUE(Plugdock::execute(2));
  EXPECT_TRUE(Plugdock::execute(0));
  EXPECT_FALSE(Plugdock::execute(1));
  EXPECT_FALSE(Plugdock::execute(3));

  EXPECT_EQ(ran, (std::vector<std::string>{"export", "pricing"}));
  EXPECT_EQ(Plugdock::loadedAddinCount(), 3u);
}

// The command runs outside the library's lock: an add-in that asks the
// library something from its command must not wait on itself.
TEST_F(AddinsTest, ACommandMayCallBackIntoTheLibrary) {
  std::size_t seen = 0;
  Plugdock::registerLoadedAddin(L"Asks", [&seen] { seen = Plugdock::loadedAddinCount(); });

  EXPECT_TRUE(Plugdock::execute(0));

  EXPECT_EQ(seen, 1u);
}

TEST_F(AddinsTest, UnloadedAddinsRunNothing) {
  bool ran = false;
  Plugdock::registerLoadedAddin(L"Pricing", [&ran] { ran = true; });
  Plugdock::unloadAllAddins();

  EXPECT_FALSE(Plugdock::execute(0));
  EXPECT_FALSE(ran);
}

}  // namespace
