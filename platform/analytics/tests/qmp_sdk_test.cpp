/*
 * Checks the handles, the facets and the session calls through their public interface, then reads
 * the results back from the record in memory or from its file. Calls and requested failures live
 * in one state for the whole process, so a test that counts calls or relies on default answers
 * starts with Record::Clear. Most session tests build a Core, give its Product an id through
 * FillProduct, and pass that child to Initialize.
 */
#include "analytics/qmp_sdk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "analytics/recorder.h"
#include "testkit/temp_dir.h"

namespace {

using namespace QMPDesktopSDK;

// Shows a null text as "<null>", so a comparison with a missing text fails readably instead of
// reading a null pointer.
std::string Text(const QMPString& text) { return text.c_str() ? text.c_str() : "<null>"; }

TEST(QmpString, EmptyTextIsNoTextAndCopiesAreIndependent) {
  QMPString empty;
  EXPECT_EQ(empty.c_str(), nullptr);
  QMPString cleared("x");
  cleared.SetString("");
  EXPECT_EQ(cleared.c_str(), nullptr);
  EXPECT_EQ(cleared.size(), 0u);

  QMPString a("alpha");
  QMPString b = a;
  a.SetString("changed");
  EXPECT_EQ(Text(b), "alpha");
  QMPString moved = std::move(b);
  EXPECT_EQ(Text(moved), "alpha");
  EXPECT_TRUE(QMPString("a") < QMPString("b"));
  // No text compares like "", which sorts before "a".
  EXPECT_TRUE(QMPString() < QMPString("a"));
  EXPECT_EQ(Text(QMPString("ab") + QMPString("cd")), "abcd");
  EXPECT_TRUE(QMPString() == QMPString(""));
}

TEST(JsonValueHandles, SubscriptsWriteIntoTheParentAndMinusOneAppends) {
  JsonValue root;
  EXPECT_TRUE(root.IsNull());
  JsonValue text;
  text.SetString("E");
  root[QMPString("operation_status")] = text;
  JsonValue code;
  code.SetString("BS_ERROR_308");
  // The name creates the member as null and -1 turns it into an array with one element. The
  // assignment copies code, so the same variable can be reused for the second error.
  root[QMPString("operation_errors")][-1] = code;
  code.SetString("BS_ERROR_703");
  root[QMPString("operation_errors")][-1] = code;
  root[QMPString("operation_meta")][QMPString("k")] = text;

  Json::Value expected;
  std::istringstream(R"({"operation_status":"E","operation_errors":["BS_ERROR_308","BS_ERROR_703"],
                         "operation_meta":{"k":"E"}})") >> expected;
  EXPECT_EQ(root.ToJson(), expected);
  // Counts the members of the root only: status, errors and meta make 3, whatever the array holds.
  EXPECT_EQ(root.GetCount(), 3);

  // The const reference selects the lookup that does not create members; root[...] itself would
  // add "missing" and raise the count to 4.
  const JsonValue& read_only = root;
  EXPECT_TRUE(read_only[QMPString("missing")].IsNull());
  EXPECT_EQ(root.GetCount(), 3) << "a read-only lookup adds nothing";
  EXPECT_EQ(Text(static_cast<QMPString>(read_only[QMPString("operation_status")])), "E");

  root.RemoveKey(QMPString("operation_meta"));
  EXPECT_EQ(root.GetCount(), 2);

  // The copy is made while two members are left, so it still has both after the root drops to one.
  JsonValue copy = root;
  root.RemoveKey(QMPString("operation_status"));
  EXPECT_EQ(copy.GetCount(), 2) << "a copy is deep";

  JsonValue from_empty;
  from_empty.SetString("");
  EXPECT_TRUE(from_empty.IsNull());
}

TEST(Facets, CoreCreatesAndRemovesItsChildrenByName) {
  Facet::Core core;
  Facet::Base* product = core.GetFacetByName(Facet::Product::Name(), Facet::kCreateIfMissing);
  ASSERT_NE(product, nullptr);
  // The same pointer shows that a second request returns the existing child instead of replacing
  // it and losing its data.
  EXPECT_EQ(core.GetFacetByName(Facet::Product::Name(), Facet::kCreateIfMissing), product) << "found again";
  JsonValue id;
  id.SetString("P&2024");
  product->Data()[QMPString("product_id")] = id;
  EXPECT_EQ(core.GetFacetByName(QMPString("Nonsense"), Facet::kCreateIfMissing), nullptr);

  // The clone is taken before the removal below, so finding the id in it proves that it owns its
  // own child and data.
  auto clone = core.Clone();
  EXPECT_EQ(core.GetFacetByName(Facet::Product::Name(), Facet::kRemove), nullptr);
  EXPECT_EQ(core.ToJson().isMember("Product"), false);
  EXPECT_EQ(clone->ToJson()["Product"]["product_id"].asString(), "P&2024");
}

// A product facet ready for Initialize.
void FillProduct(Facet::Core& core) {
  JsonValue id;
  id.SetString("NORVANEINSTALLSERVICE&2024&{0}&2.12.0");
  core.GetFacetByName(Facet::Product::Name(), Facet::kCreateIfMissing)->Data()[QMPString("product_id")] = id;
}

TEST(Sessions, RecordEveryCallWithWhatWasPassed) {
  // Drops calls and failures left by earlier tests in the process; the count of 6 below depends on
  // it.
  Record::Clear();
  Facet::Core core;
  FillProduct(core);
  QMPString session;
  ASSERT_EQ(SetInstallerMode(), 0);
  // The cast is valid because the child kept under the Product name is created as a Product.
  ASSERT_EQ(Initialize(*static_cast<Facet::Product*>(core.GetFacetByName(Facet::Product::Name(), 1)), session), 0);
  ASSERT_NE(session.c_str(), nullptr);
  EXPECT_TRUE(SetHostProduct(session));
  JsonValue stage;
  stage.SetString("BOOTSTRAP");
  core.GetFacetByName(Facet::Operation::Name(), 1)->Data()[QMPString("operation_stage")] = stage;
  EXPECT_EQ(TrackEvent(session, core, nullptr), 0);
  // Changes the facet after the call, so a record that only referred to it would show this text
  // instead of "BOOTSTRAP".
  stage.SetString("CHANGED AFTER THE CALL");
  core.GetFacetByName(Facet::Operation::Name(), 1)->Data()[QMPString("operation_stage")] = stage;
  EXPECT_EQ(UnInitialize(session), 0);
  // UnInitialize has erased the id, so the same session text now gives kNoSession; the refused
  // call is recorded too, as the sixth.
  EXPECT_EQ(TrackEvent(session, core, nullptr), Record::kNoSession) << "the session is closed";

  auto calls = Record::Calls();
  ASSERT_EQ(calls.size(), 6u);
  std::vector<std::string> operations;
  for (const auto& call : calls) operations.push_back(call.operation);
  EXPECT_EQ(operations, (std::vector<std::string>{"SetInstallerMode", "Initialize", "SetHostProduct", "TrackEvent",
                                                  "UnInitialize", "TrackEvent"}));
  // Index 3 is the first TrackEvent, after SetInstallerMode, Initialize and SetHostProduct.
  EXPECT_EQ(calls[3].arguments["core"]["Operation"]["operation_stage"].asString(), "BOOTSTRAP")
      << "the record is a copy taken at the call";
  EXPECT_EQ(calls[3].arguments["session"].asString(), session.c_str());
  EXPECT_TRUE(calls[3].arguments["payload"].isNull());
}

TEST(Sessions, InitializeRefusesAProductWithoutIdentifier) {
  Facet::Product product;
  QMPString session;
  // The new product has a null data handle, so the lookup of its id gives no text and the call
  // answers 2.
  EXPECT_EQ(Initialize(product, session), Record::kInvalidProduct);
  EXPECT_EQ(session.c_str(), nullptr);
  // The session still has no text and matches no open session.
  EXPECT_FALSE(SetHostProduct(session));
}

TEST(Sessions, AskedFailuresAnswerWithoutEffect) {
  Record::Clear();
  Facet::Core core;
  FillProduct(core);
  QMPString session;
  const struct {
    const char* operation;
    int result;
  } failures[] = {{"SetInstallerMode", 7}, {"Initialize", 9}};
  for (const auto& failure : failures) Record::SetFailure(failure.operation, failure.result);
  EXPECT_EQ(SetInstallerMode(), 7);
  // The product has an id, so 9 can only come from the requested failure, which is looked up
  // before the product is checked.
  EXPECT_EQ(Initialize(*static_cast<Facet::Product*>(core.GetFacetByName(Facet::Product::Name(), 1)), session), 9);
  EXPECT_EQ(session.c_str(), nullptr) << "a failed Initialize opens no session";
  // A result of 0 removes the failure, so the next Initialize runs normally and opens the session
  // used below.
  Record::SetFailure("Initialize", 0);
  EXPECT_EQ(Initialize(*static_cast<Facet::Product*>(core.GetFacetByName(Facet::Product::Name(), 1)), session), 0);
  Record::SetFailure("SetHostProduct", 4);
  EXPECT_FALSE(SetHostProduct(session));
  // SetHostProduct answers just false; the requested number 4 is visible only in the record.
  EXPECT_EQ(Record::Calls().back().result, 4);
}

TEST(Sessions, EachCallIsOneJsonLineInTheRecordFile) {
  testkit::TempDir dir;
  // The path is set before the first call of this test, since a call made without it writes no
  // line.
  const auto record = dir.path() / "analytics.jsonl";
  ::setenv("NORVANE_ANALYTICS_RECORD", record.c_str(), 1);
  Facet::Core core;
  FillProduct(core);
  QMPString session;
  SetInstallerMode();
  Initialize(*static_cast<Facet::Product*>(core.GetFacetByName(Facet::Product::Name(), 1)), session);
  UnInitialize(session);

  std::istringstream lines(testkit::ReadFile(record));
  std::vector<Json::Value> parsed;
  // Parsing line by line shows that each call stands alone as a complete JSON value.
  for (std::string line; std::getline(lines, line);) {
    Json::Value value;
    std::istringstream(line) >> value;
    parsed.push_back(value);
  }
  // SetInstallerMode, Initialize and UnInitialize give one line each, so index 1 is Initialize and
  // index 2 is UnInitialize.
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[1]["operation"].asString(), "Initialize");
  EXPECT_EQ(parsed[1]["arguments"]["product"]["product_id"].asString(), "NORVANEINSTALLSERVICE&2024&{0}&2.12.0");
  EXPECT_EQ(parsed[2]["result"].asInt(), 0);
}

}  // namespace

namespace {

// Of the three items only SetInstallerMode=5 takes effect: "malformed" has no equals sign and "x"
// is not a number. The state reads the variable once, when it is built, so this case needs a
// process in which no call came before.
TEST(SessionsInAProgram, FailuresCanBeAskedThroughTheEnvironment) {
  // Read on the first call of the process, which this case is.
  ::setenv("NORVANE_ANALYTICS_FAIL", "SetInstallerMode=5,malformed,UnInitialize=x", 1);
  EXPECT_EQ(QMPDesktopSDK::SetInstallerMode(), 5);
  QMPDesktopSDK::QMPString none;
  // Without a requested failure the normal check runs, and a session without text gives 3.
  EXPECT_EQ(QMPDesktopSDK::UnInitialize(none), QMPDesktopSDK::Record::kNoSession) << "a malformed item asks nothing";
}

}  // namespace
