// The shell's analytics client over the SDK: what one session records.
#include <gtest/gtest.h>

#include <json/json.h>

#include "analytics/recorder.h"
#include "estimating/analytics_client.h"

namespace Norvane::Estimating {
namespace {

namespace Record = QMPDesktopSDK::Record;

// Reduces the recorder's shared call log to operation names, so a test can compare the whole
// sequence and catch extra calls as well as missing ones.
std::vector<std::string> operations() {
  std::vector<std::string> names;
  for (const Record::Call& call : Record::Calls()) names.push_back(call.operation);
  return names;
}

// `at` throws when fewer calls were recorded, so a short log fails the test instead of reading
// past the end.
std::string argumentsOf(std::size_t index) { return Record::Calls().at(index).arguments.toStyledString(); }

TEST(AnalyticsClient, OneSessionCarriesTheProductAndTheOperations) {
  // The log belongs to the recorder and not to a client, so calls left by another test would
  // otherwise be counted here.
  Record::Clear();
  auto client = makeQmpWrapper();

  // Nothing is recorded before the session starts.
  client->showOptions(nullptr, true);
  EXPECT_TRUE(Record::Calls().empty());

  ASSERT_TRUE(client->start("Costra", "COSTRA", L"1.0.0", 10, true, 0));
  client->showOptions(nullptr, true);
  client->finish();
  client->stop();

  // Of the two showOptions calls only the one made after start is recorded; finish gives the
  // second TrackEvent.
  EXPECT_EQ(operations(), (std::vector<std::string>{"Initialize", "TrackEvent", "TrackEvent", "UnInitialize"}));
  const std::string product = argumentsOf(0);
  for (const char* expected : {"\"Costra\"", "\"COSTRA\"", "\"1.0.0\"", "\"10\"", "\"true\""}) {
    EXPECT_NE(product.find(expected), std::string::npos) << expected << " in " << product;
  }
  EXPECT_NE(argumentsOf(1).find("ShowOptions"), std::string::npos);
  EXPECT_NE(argumentsOf(2).find("Finish"), std::string::npos);
  EXPECT_FALSE(client->started());
}

TEST(AnalyticsClient, AFailedStartLeavesNoSession) {
  Record::Clear();
  // The failure stays set for later clients too, which is why the test puts it back to 0 at its
  // end.
  Record::SetFailure("Initialize", Record::kInvalidProduct);
  auto client = makeQmpWrapper();

  EXPECT_FALSE(client->start("Costra", "COSTRA", L"1.0.0", 10, false, 0));
  client->finish();
  client->stop();

  // The refused attempt is itself recorded, but finish and stop add nothing after it.
  EXPECT_EQ(operations(), (std::vector<std::string>{"Initialize"}));
  Record::SetFailure("Initialize", 0);
}

TEST(AnalyticsClient, TheRegisteredClientIsTheOneTheProgramSet) {
  auto client = makeQmpWrapper();
  // Only a plain pointer is registered, so it is cleared before `client` goes out of scope.
  setQmp(client.get());
  EXPECT_EQ(qmpWrapper(), client.get());
  setQmp(nullptr);
  EXPECT_EQ(qmpWrapper(), nullptr);
}

}  // namespace
}  // namespace Norvane::Estimating
