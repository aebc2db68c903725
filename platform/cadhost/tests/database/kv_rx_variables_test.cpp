#include "cadhost/kv_rx_variables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"

namespace {

KvResBuf shortValue(std::int64_t value) {
  KvResBuf item;
  item.restype = kResShort;
  item.integer = value;
  return item;
}

std::int64_t valueOf(const KvChar* name) {
  KvResBuf value;
  EXPECT_EQ(KvRxVariablesDictionary::get()->getVariable(name)->getValue(value), Kv::eOk);
  EXPECT_EQ(value.restype, kResShort);
  return value.integer;
}

// Writes down each notice with the value the variable answers meanwhile.
class RecordingReactor : public KvRxVariableReactor {
 public:
  std::vector<std::string> notices;
  void changing(const KvRxVariable* variable, const KvRxVariableChangedEventArgs& args) override {
    record("changing", variable, args);
  }
  void changed(const KvRxVariable* variable, const KvRxVariableChangedEventArgs& args) override {
    record("changed", variable, args);
  }

 private:
  void record(const char* what, const KvRxVariable* variable, const KvRxVariableChangedEventArgs& args) {
    KvResBuf now;
    variable->getValue(now);
    notices.push_back(std::string(what) + " " + std::to_string(args.oldValue().integer) + "->" +
                      std::to_string(args.newValue().integer) + " now " + std::to_string(now.integer));
  }
};

// The session values are process-wide: every test puts back what it set.
class SessionVariables : public ::testing::Test {
 protected:
  ~SessionVariables() override {
    for (const auto& [name, value] : saved_) {
      KvRxVariablesDictionary::get()->getVariable(name)->setValue(shortValue(value));
    }
  }
  KvRxVariable* variable(const KvChar* name) {
    KvRxVariable* found = KvRxVariablesDictionary::get()->getVariable(name);
    if (found != nullptr) saved_.emplace_back(name, valueOf(name));
    return found;
  }

 private:
  std::vector<std::pair<const KvChar*, std::int64_t>> saved_;
};

struct InitialCase {
  const char* name;
  const KvChar* variable;
  std::int16_t initial;
};

const InitialCase kInitialValues[] = {
    {.name = "image frames shown", .variable = u"IMAGEFRAME", .initial = 1},
    {.name = "wipeout frames shown", .variable = u"WIPEOUTFRAME", .initial = 1},
    {.name = "network images copied before loading", .variable = u"XLOADCTL", .initial = 2},
    {.name = "images load synchronously", .variable = u"IMAGEASYNC", .initial = 0},
    {.name = "hidden frames stay selectable", .variable = u"FRAMESELECTION", .initial = 1},
    {.name = "no pixels while dragging", .variable = u"IMAGEDRAGPREVIEW", .initial = 0},
    {.name = "images shown while navigating", .variable = u"RTDISPLAY", .initial = 1},
};

TEST(SystemVariables, StartAtTheirSessionValuesAndAreFoundInAnyCase) {
  for (const InitialCase& row : kInitialValues) {
    SCOPED_TRACE(row.name);
    KvRxVariable* variable = KvRxVariablesDictionary::get()->getVariable(row.variable);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(valueOf(row.variable), row.initial);
    EXPECT_EQ(KvRxVariablesDictionary::get()->getInt16(row.variable, -7), row.initial);
    std::u16string lower(row.variable);
    for (char16_t& c : lower) c = static_cast<char16_t>(c - u'A' + u'a');
    EXPECT_EQ(KvRxVariablesDictionary::get()->getVariable(lower.c_str()), variable);
  }
  EXPECT_EQ(KvRxVariablesDictionary::get()->getVariable(u"IMAGEFRAMES"), nullptr);
  EXPECT_EQ(KvRxVariablesDictionary::get()->getVariable(nullptr), nullptr);
  EXPECT_EQ(KvRxVariablesDictionary::get()->getInt16(u"NOSUCHVARIABLE", -7), -7);
}

struct RefusedCase {
  const char* name;
  const KvChar* variable;
  KvResBuf value;
  Kv::ErrorStatus status;
};

KvResBuf textValue() {
  KvResBuf item;
  item.restype = kResString;
  item.text = u"1";
  item.integer = 0;
  return item;
}

const RefusedCase kRefused[] = {
    {.name = "above the range", .variable = u"IMAGEFRAME", .value = shortValue(3), .status = Kv::eOutOfRange},
    {.name = "below the range", .variable = u"XLOADCTL", .value = shortValue(-1), .status = Kv::eOutOfRange},
    {.name = "a boolean above one", .variable = u"RTDISPLAY", .value = shortValue(2), .status = Kv::eOutOfRange},
    {.name = "beyond 16 bits", .variable = u"IMAGEASYNC", .value = shortValue(65536), .status = Kv::eOutOfRange},
    {.name = "a text", .variable = u"FRAMESELECTION", .value = textValue(), .status = Kv::eInvalidInput},
};

TEST_F(SessionVariables, RefusedValuesChangeNothingAndTellNoOne) {
  for (const RefusedCase& row : kRefused) {
    SCOPED_TRACE(row.name);
    KvRxVariable* target = variable(row.variable);
    RecordingReactor reactor;
    target->addReactor(&reactor);
    const std::int64_t before = valueOf(row.variable);
    KvString reason;
    EXPECT_EQ(target->setValue(row.value, &reason), row.status);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(valueOf(row.variable), before);
    EXPECT_TRUE(reactor.notices.empty());
    EXPECT_EQ(target->removeReactor(&reactor), Kv::eOk);
  }
}

TEST_F(SessionVariables, ReactorsHearTheChangeBeforeAndAfter) {
  KvRxVariable* frame = variable(u"IMAGEFRAME");
  RecordingReactor reactor;
  frame->addReactor(&reactor);
  frame->addReactor(&reactor);
  ASSERT_EQ(frame->setValue(shortValue(2)), Kv::eOk);
  EXPECT_EQ(reactor.notices, (std::vector<std::string>{"changing 1->2 now 1", "changed 1->2 now 2"}));
  EXPECT_EQ(KvRxVariablesDictionary::get()->getInt16(u"imageframe", -1), 2);

  reactor.notices.clear();
  ASSERT_EQ(frame->setValue(shortValue(2)), Kv::eOk);  // the value it has
  EXPECT_TRUE(reactor.notices.empty());

  EXPECT_EQ(frame->removeReactor(&reactor), Kv::eOk);
  EXPECT_EQ(frame->removeReactor(&reactor), Kv::eKeyNotFound);
  ASSERT_EQ(frame->setValue(shortValue(0)), Kv::eOk);
  EXPECT_TRUE(reactor.notices.empty());
}

TEST_F(SessionVariables, AReactorThatLeavesWhileToldHearsNoMore) {
  struct Leaver : RecordingReactor {
    KvRxVariable* variable = nullptr;
    void changing(const KvRxVariable* v, const KvRxVariableChangedEventArgs& args) override {
      RecordingReactor::changing(v, args);
      variable->removeReactor(this);
    }
  } leaver;
  KvRxVariable* preview = variable(u"IMAGEDRAGPREVIEW");
  leaver.variable = preview;
  preview->addReactor(&leaver);
  ASSERT_EQ(preview->setValue(shortValue(1)), Kv::eOk);
  EXPECT_EQ(leaver.notices, (std::vector<std::string>{"changing 0->1 now 0"}));
  EXPECT_EQ(valueOf(u"IMAGEDRAGPREVIEW"), 1);
}

// INSUNITS is the working drawing's setting, not a session value.
TEST(DrawingUnitsVariable, FollowsTheWorkingDatabase) {
  KvRxVariable* units = KvRxVariablesDictionary::get()->getVariable(u"INSUNITS");
  ASSERT_NE(units, nullptr);
  KvResBuf value;
  KvDbHostApplicationServices services;
  ASSERT_EQ(kvdbSetHostApplicationServices(&services), Kv::eOk);
  EXPECT_EQ(units->getValue(value), Kv::eNoDatabase);
  EXPECT_EQ(units->setValue(shortValue(4)), Kv::eNoDatabase);
  EXPECT_EQ(KvRxVariablesDictionary::get()->getInt16(u"INSUNITS", -1), -1);

  KvDbDatabase first;
  KvDbDatabase second;
  ASSERT_EQ(first.setInsunits(KvDb::kUnitsMillimeters), Kv::eOk);
  services.setWorkingDatabase(&first);
  EXPECT_EQ(KvRxVariablesDictionary::get()->getInt16(u"INSUNITS", -1), 4);
  ASSERT_EQ(units->setValue(shortValue(6)), Kv::eOk);
  EXPECT_EQ(first.insunits(), KvDb::kUnitsMeters);
  EXPECT_EQ(units->setValue(shortValue(21)), Kv::eOutOfRange);
  EXPECT_EQ(first.insunits(), KvDb::kUnitsMeters);
  services.setWorkingDatabase(&second);
  EXPECT_EQ(KvRxVariablesDictionary::get()->getInt16(u"INSUNITS", -1), 0);
  services.setWorkingDatabase(nullptr);
  kvdbSetHostApplicationServices(nullptr);
}

TEST(VariableReactorClass, IsRegisteredForModulesToDeriveFrom) {
  KvRxClass* cls = kvrxFindKvRxClass(u"KvRxVariableReactor");
  ASSERT_NE(cls, nullptr);
  RecordingReactor reactor;
  EXPECT_TRUE(reactor.isKindOf(cls));
}

}  // namespace
