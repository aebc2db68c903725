/*
 * Checks how an AnalyticsEvent takes in values and what comes out on its two ways out: the text
 * form from the cast to std::string, and the Operation facet filled by FillOperationFacet. Values
 * go in through event[key], the setters or the error appends; operation fields, metadata and error
 * codes are kept apart. The two outputs differ: a status is OP_STARTED in the text but S in the
 * facet, and empty error codes appear only in the text. The last tests cover the facet helpers by
 * themselves. Tests build their own events, but the locale and the environment that two of them
 * change belong to the whole process.
 */
#include "logging/analytics_event.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

#include <json/value.h>

#include "testkit/temp_dir.h"

namespace {

using namespace Norvane::Bootstrap;
namespace SDK = QMPDesktopSDK;

// Starts from an empty facet on each call, so the JSON holds nothing but what FillOperationFacet
// wrote for this event.
Json::Value OperationFacetOf(const AnalyticsEvent& event) {
  SDK::Facet::Operation facet;
  FillOperationFacet(facet, event);
  return facet.Data().ToJson();
}

TEST(AnalyticsEvents, StatusTextsBecomeTheirLetters) {
  // A null letter means that the facet must have no entry. OP_ERROR becomes R because E already
  // stands for OP_ENDED.
  const std::pair<const char*, const char*> cases[] = {
      {"OP_STARTED", "S"}, {"OP_ABORTED", "A"}, {"OP_ENDED", "E"}, {"OP_ERROR", "R"}, {"OP_UNKNOWN", nullptr}};
  for (const auto& [status, letter] : cases) {
    AnalyticsEvent event;
    event["operationStatus"] = status;
    Json::Value facet = OperationFacetOf(event);
    if (letter) {
      EXPECT_EQ(facet["operation_status"].asString(), letter) << status;
    } else {
      // An unknown status drops the key altogether; an entry with empty text would fail here.
      EXPECT_FALSE(facet.isMember("operation_status")) << status;
    }
    // Stage and type were never set, so these are the defaults of a new event, and they hold for
    // an unknown status too.
    EXPECT_EQ(facet["operation_stage"].asString(), "BOOTSTRAP");
    EXPECT_EQ(facet["operation_type"].asString(), "install");
  }
}

TEST(AnalyticsEvents, NumbersHaveSixDecimalsWhateverTheLocale) {
  try {
    // Constructing the named locale throws before anything global changes, so the skip leaves the
    // process as it was. The C++ and the C locale are both set, since number formatting may go
    // through either one; German would print 2,500000.
    std::locale::global(std::locale("de_DE.UTF-8"));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
  AnalyticsEvent event;
  event["bootstrap_execution_time"] = 2.5;
  // A number given to a field key is turned into text the same way as one in the metadata.
  event["operationType"] = 12.0;
  Json::Value facet = OperationFacetOf(event);
  EXPECT_EQ(facet["operation_meta"]["bootstrap_execution_time"].asString(), "2.500000");
  EXPECT_EQ(facet["operation_type"].asString(), "12.000000");
  // Locales are process-wide, so later tests would inherit the decimal comma. The checks above are
  // EXPECT and not ASSERT, so a failed one still reaches these two lines.
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

TEST(AnalyticsEvents, ListsAppendErrorCodesAndEmptyCodesAreLeftOutOfTheFacet) {
  AnalyticsEvent event;
  // Lists are appended whatever their key is: two entries here and one from the next line give
  // three in the text form. The facet skips the empty one and so holds two.
  event["operation_errors"] = std::vector<std::string>{"BS_ERROR_308", ""};
  event["any key"] = std::vector<std::string>{"BS_ERROR_703"};
  Json::Value facet = OperationFacetOf(event);
  ASSERT_EQ(facet["operation_errors"].size(), 2u);
  EXPECT_EQ(facet["operation_errors"][0].asString(), "BS_ERROR_308");
  EXPECT_EQ(facet["operation_errors"][1].asString(), "BS_ERROR_703");
  EXPECT_FALSE(facet.isMember("operation_meta")) << "the key of a list is not metadata";
  // The text form writes the list in braces, not brackets, so it is compared as plain text and
  // cannot be parsed as JSON.
  const std::string text = static_cast<std::string>(event);
  EXPECT_NE(text.find(R"("operation_errors":{"BS_ERROR_308","","BS_ERROR_703"})"), std::string::npos) << text;
}

TEST(AnalyticsEvents, TextsAreStoredAsGivenWhileMaskedSettersHideTheHomeFolder) {
  testkit::TempDir home;
  std::filesystem::create_directory(home.path() / "tmp");
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("TMPDIR", (home.path() / "tmp").c_str(), 1);
  // The file lies in the home folder but outside its tmp folder, so the home part is what gets
  // replaced. HOME has to be set before the masked setter runs.
  const std::string path = home.path().string() + "/job.cost";
  AnalyticsEvent event;
  event["plain"] = path;
  event.SetMaskedMeta("masked", path);
  Json::Value meta = OperationFacetOf(event)["operation_meta"];
  EXPECT_EQ(meta["plain"].asString(), path);
  EXPECT_EQ(meta["masked"].asString(), "%HOME%/job.cost");
}

TEST(AnalyticsEvents, TextFormListsMetadataInKeyOrder) {
  AnalyticsEvent event;
  event.SetOperationId("session-1");
  // Added in reverse order, so an output in insertion order would put zeta first and fail.
  event["zeta"] = "last";
  event["alpha"] = "first";
  event["operationStatus"] = "OP_STARTED";
  // The fixed fields come first, and stage and type appear with their defaults although the test
  // never sets them.
  EXPECT_EQ(static_cast<std::string>(event),
            R"({"operationId":"session-1","operationStage":"BOOTSTRAP","operationStatus":"OP_STARTED",)"
            R"("operationType":"install","operation_meta":{"alpha":"first","zeta":"last"}})");
  EXPECT_EQ(OperationFacetOf(event)["operation_meta"].getMemberNames(), (std::vector<std::string>{"alpha", "zeta"}));
}

TEST(AnalyticsEvents, OnlyAnEventWithoutAnyFieldIsEmpty) {
  AnalyticsEvent event;
  EXPECT_FALSE(event.IsEmpty());
  // A new event already carries default fields, so all four have to be blanked before it counts as
  // empty. One metadata entry is then enough to make it non-empty again.
  for (const char* field : {"operationId", "operationStage", "operationStatus", "operationType"}) event[field] = "";
  EXPECT_TRUE(event.IsEmpty());
  event["k"] = "v";
  EXPECT_FALSE(event.IsEmpty());
}

// Setters and error appends that the run itself never uses, seen where an
// event ends up: its text form and the Operation facet.
TEST(AnalyticsEvents, EverySetterReachesTheTextFormAndTheFacet) {
  struct Row {
    const char* name;
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    void (*apply)(AnalyticsEvent&);
    const char* in_text;     // a piece of the text form
    const char* facet_key;   // an entry of the Operation facet
    const char* facet_value;
  };
  // Rows with a null facet_key add error codes, which the facet holds as a list and not as one
  // text; the block after the loop checks that list. The lowest int is written as a subtraction
  // because 2147483648 does not fit an int literal.
  const Row rows[] = {
      {"status", [](AnalyticsEvent& e) { e.SetOperationStatus("OP_ABORTED"); }, R"("operationStatus":"OP_ABORTED")",
       "operation_status", "A"},
      {"stage", [](AnalyticsEvent& e) { e.SetOperationStage("UNPACK"); }, R"("operationStage":"UNPACK")",
       "operation_stage", "UNPACK"},
      {"type", [](AnalyticsEvent& e) { e.SetOperationType("repair"); }, R"("operationType":"repair")",
       "operation_type", "repair"},
      {"numeric code", [](AnalyticsEvent& e) { e.AddError(-2147483647 - 1, "lowest"); },
       R"("operation_errors":{"-2147483648","lowest"})", nullptr, nullptr},
      {"text code", [](AnalyticsEvent& e) { e.AddError("BS_ERROR_308", "t1"); },
       R"("operation_errors":{"BS_ERROR_308","t1"})", nullptr, nullptr},
      {"list", [](AnalyticsEvent& e) { e.AddErrors({"a", "", "b"}); }, R"("operation_errors":{"a","","b"})",
       nullptr, nullptr},
  };
  for (const Row& row : rows) {
    // A fresh event for each row keeps one setter's result from satisfying the next row's check.
    AnalyticsEvent event;
    row.apply(event);
    const std::string text = static_cast<std::string>(event);
    EXPECT_NE(text.find(row.in_text), std::string::npos) << row.name << ": " << text;
    const Json::Value facet = OperationFacetOf(event);
    if (row.facet_key) {
      EXPECT_EQ(facet[row.facet_key].asString(), row.facet_value) << row.name;
    }
  }
  AnalyticsEvent listed;
  listed.AddErrors({"a", "", "b"});
  const Json::Value errors = OperationFacetOf(listed)["operation_errors"];
  ASSERT_EQ(errors.size(), 2u) << "the empty code stays out of the facet";
  EXPECT_EQ(errors[1].asString(), "b");
}

TEST(AnalyticsEvents, PropertyReadsAnswerFieldsMetadataAndCopies) {
  AnalyticsEvent event;
  event["size"] = "12";
  event.AddError("BS_ERROR_703", "t");
  const std::pair<const char*, const char*> reads[] = {
      {"operationType", "install"}, {"operationStage", "BOOTSTRAP"}, {"size", "12"}, {"missing", ""}};
  for (const auto& [key, value] : reads) EXPECT_EQ(event[key].Value(), value) << key;
  // The null pointer tells a missing entry from an empty one, whereas Value() above returns an
  // empty text for it.
  EXPECT_EQ(event.GetMeta("missing").c_str(), nullptr) << "a read adds no entry";
  EXPECT_EQ(OperationFacetOf(event)["operation_meta"].getMemberNames(), std::vector<std::string>{"size"});

  AnalyticsEventProperty by_string_key(event, QMPString("size"));
  EXPECT_EQ(by_string_key.Value(), "12");
  // Held by value, so the changes made to event further down must not show in copy.
  AnalyticsEvent copy = by_string_key.Event();
  EXPECT_EQ(static_cast<std::string>(copy), static_cast<std::string>(event));
  // One AddError call stores two entries, the code and its text.
  ASSERT_EQ(by_string_key.Errors().size(), 2u);

  // Unlike a list of std::string, which is appended, this type replaces the whole list: two
  // entries become one. Reading it back through operationId shows that the errors belong to the
  // event and not to a key.
  event["any key"] = std::vector<QMPString>{QMPString("BS_ERROR_102")};
  const auto errors = event["operationId"].Errors();
  ASSERT_EQ(errors.size(), 1u) << "a list of the SDK's strings replaces the codes";
  EXPECT_EQ(ToNarrowText(errors[0]), "BS_ERROR_102");
  EXPECT_EQ(copy["operationStatus"].Value(), "OP_ENDED");
  EXPECT_EQ(ToNarrowText(copy.GetMeta("size")), "12");
}

TEST(FacetRules, MapEntriesWithoutTextAreRemovedAndAnEmptiedMapGoes) {
  SDK::Facet::Product facet;
  SetFacetMapEntry(facet, "product_meta", QMPString("a"), QMPString("1"));
  SetFacetMapEntry(facet, "product_meta", QMPString("b"), QMPString("2"));
  // A QMPString without text means removal: a goes and b stays. Removing b as well leaves the map
  // empty, and then product_meta itself must disappear.
  SetFacetMapEntry(facet, "product_meta", QMPString("a"), QMPString());
  EXPECT_EQ(facet.Data().ToJson()["product_meta"].getMemberNames(), std::vector<std::string>{"b"});
  // With std::string on one side the comparison is by content; two char pointers would be compared
  // by address.
  EXPECT_EQ(GetProductMetaValue(facet, QMPString("b")).c_str(), std::string("2"));
  SetFacetMapEntry(facet, "product_meta", QMPString("b"), QMPString());
  EXPECT_FALSE(facet.Data().ToJson().isMember("product_meta"));
  SetFacetEntry(facet, "product_id", QMPString("x"));
  SetFacetEntry(facet, "product_id", QMPString());
  EXPECT_FALSE(facet.Data().ToJson().isMember("product_id"));
}

TEST(FacetRules, ScopeLettersCoverOneToThirtyNine) {
  // 1 and 39 are the ends of the valid range; 0 and 40 lie just outside it and must write no
  // entry.
  const std::pair<int, const char*> cases[] = {{1, "S"}, {12, "X"}, {35, "C"}, {39, "J"}, {0, nullptr}, {40, nullptr}};
  for (const auto& [scope, letter] : cases) {
    SDK::Facet::Core core;
    SetScopeLetter(core, scope);
    Json::Value data = core.Data().ToJson();
    if (letter) {
      EXPECT_EQ(data["scope"].asString(), letter) << scope;
    } else {
      // Nothing else was put in this facet, so JSON that is not an object at all also counts as
      // having no scope.
      EXPECT_FALSE(data.isObject() && data.isMember("scope")) << scope;
    }
  }
}

}  // namespace
