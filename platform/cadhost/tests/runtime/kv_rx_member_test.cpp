// The property system: members built when first asked for and found on a
// class or its parents, overrules asked before the property, enumeration
// types with their tags, attribute collections, and the entity properties
// every module may overrule.
#include "cadhost/kv_rx_member.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_rx_enum_type.h"
#include "cadhost/kv_rx_value_types.h"

namespace {

// The object the test properties are read from: its class is TestBase or
// TestDerived, given at construction.
class Holder : public KvRxObject {
 public:
  explicit Holder(KvRxClass* cls, std::int32_t number = 0) : cls_(cls), number_(number) {}
  KvRxClass* isA() const override { return cls_; }
  std::int32_t number() const { return number_; }
  void setNumber(std::int32_t number) { number_ = number; }

 private:
  KvRxClass* cls_;
  std::int32_t number_;
};

class NumberProperty : public KvRxProperty {
 public:
  explicit NumberProperty(const KvChar* name) : KvRxProperty(name, &KvRxValueTypeOf<std::int32_t>::type()) {}

 protected:
  Kv::ErrorStatus subGetValue(const KvRxObject* object, KvRxValue& value) const override {
    value.set(static_cast<const Holder*>(object)->number());
    return Kv::eOk;
  }
  Kv::ErrorStatus subSetValue(KvRxObject* object, const KvRxValue& value) const override {
    const std::int32_t* number = value.as<std::int32_t>();
    if (number == nullptr) return Kv::eInvalidInput;
    static_cast<Holder*>(object)->setNumber(*number);
    return Kv::eOk;
  }
};

struct BuilderCalls {
  int count = 0;
  const KvRxClass* owner = nullptr;
};

void buildBase(KvRxMemberCollectionBuilder& builder, void* userData) {
  auto* calls = static_cast<BuilderCalls*>(userData);
  ++calls->count;
  calls->owner = builder.owner();
  builder.add(new NumberProperty(u"Number"));
  builder.add(new NumberProperty(u"Shared"));
}

void buildDerived(KvRxMemberCollectionBuilder& builder, void* /*userData*/) {
  builder.add(new NumberProperty(u"Shared"));
}

// Registered for one test and removed after it: a class left registered
// would keep its members and a builder pointing at the test's gone counts.
struct TestClasses {
  TestClasses() = default;
  TestClasses(const TestClasses&) = delete;
  TestClasses& operator=(const TestClasses&) = delete;
  ~TestClasses() {
    deleteKvRxClass(derived);
    deleteKvRxClass(base);
  }
  BuilderCalls baseCalls;
  KvRxClass* base = newKvRxClass(u"TestMemberBase", u"KvRxObject", 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                 &buildBase, &baseCalls);
  KvRxClass* derived = newKvRxClass(u"TestMemberDerived", u"TestMemberBase", 0, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr, &buildDerived, nullptr);
};

const KvRxProperty* findProperty(const KvRxClass* cls, const KvChar* name) {
  return KvRxProperty::cast(KvRxMemberQueryEngine::theEngine()->find(cls, name));
}

TEST(KvRxMembers, AreBuiltOnceWhenFirstAskedForAndOwnedByTheirClass) {
  TestClasses classes;
  EXPECT_EQ(classes.baseCalls.count, 0);
  const KvRxMemberCollection* members = KvRxMemberQueryEngine::theEngine()->members(classes.base);
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(members->count(), 2);
  EXPECT_EQ(KvRxMemberQueryEngine::theEngine()->members(classes.base), members);
  EXPECT_EQ(classes.baseCalls.count, 1);
  EXPECT_EQ(classes.baseCalls.owner, classes.base);
  EXPECT_EQ(members->getAt(0)->owner(), classes.base);
  EXPECT_EQ(members->getAt(2), nullptr);
}

TEST(KvRxMembers, AreFoundOnTheClassBeforeItsParents) {
  TestClasses classes;
  const KvRxMemberQueryEngine* engine = KvRxMemberQueryEngine::theEngine();
  EXPECT_EQ(engine->find(classes.derived, u"Shared")->owner(), classes.derived);
  EXPECT_EQ(engine->find(classes.derived, u"Number")->owner(), classes.base);
  EXPECT_EQ(engine->find(classes.base, u"Missing"), nullptr);
  EXPECT_EQ(engine->find(nullptr, u"Number"), nullptr);
}

// Answers `answer` for objects whose number is negative and hands the
// others on; counts its calls.
class NegativeOverrule : public KvRxPropertyOverrule {
 public:
  explicit NegativeOverrule(Kv::ErrorStatus answer) : answer_(answer) {}
  Kv::ErrorStatus getValue(const KvRxProperty* property, const KvRxObject* object, KvRxValue& value) const override {
    ++calls;
    if (static_cast<const Holder*>(object)->number() < 0) return answer_;
    return KvRxPropertyOverrule::getValue(property, object, value);
  }
  mutable int calls = 0;

 private:
  Kv::ErrorStatus answer_;
};

TEST(KvRxOverrules, AreAskedBeforeThePropertyAndHandOnToIt) {
  TestClasses classes;
  const KvRxProperty* number = findProperty(classes.base, u"Number");
  ASSERT_NE(number, nullptr);
  NegativeOverrule first(Kv::eNotApplicable);
  NegativeOverrule last(Kv::eInvalidInput);
  ASSERT_EQ(KvRxMemberOverrule::addOverrule(number, &last), Kv::eOk);
  ASSERT_EQ(KvRxMemberOverrule::addOverrule(number, &first), Kv::eOk);
  EXPECT_EQ(KvRxMemberOverrule::addOverrule(number, &first, true), Kv::eDuplicateKey);

  Holder negative(classes.base, -4);
  KvRxValue value;
  EXPECT_EQ(number->getValue(&negative, value), Kv::eNotApplicable);
  EXPECT_EQ(last.calls, 0);

  Holder positive(classes.base, 7);
  ASSERT_EQ(number->getValue(&positive, value), Kv::eOk);
  ASSERT_NE(value.as<std::int32_t>(), nullptr);
  EXPECT_EQ(*value.as<std::int32_t>(), 7);
  EXPECT_EQ(last.calls, 1);

  KvArray<KvRxMemberOverrule::Record> records;
  records.append({number, &first});
  records.append({number, &last});
  EXPECT_EQ(KvRxMemberOverrule::removeOverrules(records), Kv::eOk);
  EXPECT_EQ(KvRxMemberOverrule::removeOverrule(number, &first), Kv::eKeyNotFound);
  EXPECT_EQ(number->getValue(&negative, value), Kv::eOk);
  EXPECT_EQ(*value.as<std::int32_t>(), -4);
}

TEST(KvRxProperties, SetThroughTheSetterAndRefuseByDefault) {
  TestClasses classes;
  Holder holder(classes.base, 1);
  const KvRxProperty* number = findProperty(classes.base, u"Number");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->setValue(&holder, KvRxValue(std::int32_t{12})), Kv::eOk);
  EXPECT_EQ(holder.number(), 12);
  EXPECT_EQ(number->setValue(&holder, KvRxValue(2.5)), Kv::eInvalidInput);
  EXPECT_EQ(holder.number(), 12);

  class Bare : public KvRxProperty {
   public:
    Bare() : KvRxProperty(u"Bare", nullptr) {}
  } bare;
  KvRxValue value;
  EXPECT_EQ(bare.getValue(&holder, value), Kv::eNotImplementedYet);
  EXPECT_EQ(bare.setValue(&holder, value), Kv::eNotApplicable);
}

// A tag that records the order in which tags are destroyed.
std::vector<std::int32_t> destroyed;
class RecordedTag : public KvRxEnumTag {
 public:
  RecordedTag(const KvChar* name, std::int32_t value) : KvRxEnumTag(name, KvRxValue(value)) {}
  ~RecordedTag() override { destroyed.push_back(integer()); }
};

TEST(KvRxEnumTypes, ListTheirTagsInOrderPrintAsNumbersAndCompareByInteger) {
  destroyed.clear();
  {
    KvRxEnumType type(u"Test::Frame", 4);
    const std::int32_t values[] = {-1, 0, 3};
    for (std::int32_t value : values) {
      auto* tag = new RecordedTag(u"tag", value);
      type.append(tag);
      kvdbImpSetOwnerForEnumTag(tag, &type);
    }
    ASSERT_EQ(type.count(), 3);
    EXPECT_EQ(type.getAt(0)->integer(), -1);
    EXPECT_EQ(type.getAt(2)->integer(), 3);
    EXPECT_EQ(type.getAt(2)->owner(), &type);
    EXPECT_EQ(type.getAt(3), nullptr);
    EXPECT_EQ(KvRxEnumType::cast(&type), &type);

    const std::int32_t minusOne = -1;
    EXPECT_EQ(type.toString(&minusOne), KvString(u"-1"));
    const KvRxValue a(type, &minusOne);
    const KvRxValue b(type, &minusOne);
    const std::int32_t two = 2;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == KvRxValue(type, &two));
    EXPECT_FALSE(a == KvRxValue(minusOne));
  }
  EXPECT_EQ(destroyed, (std::vector<std::int32_t>{3, 0, -1}));
}

TEST(KvRxAttributes, OverrideReplacesOnlyTheSameKind) {
  KvRxAttributeCollection attributes;
  attributes.add(new KvRxLocalizedNameAttribute(344, 1));
  attributes.add(new KvRxDescriptionAttribute(918, 1));
  attributes.override(new KvRxLocalizedNameAttribute(1271));
  attributes.override(new KvRxUiPlacementAttribute(u"Misc", 1));
  ASSERT_EQ(attributes.count(), 3);
  EXPECT_EQ(attributes.get<KvRxLocalizedNameAttribute>()->id(), 1271u);
  EXPECT_EQ(attributes.get<KvRxDescriptionAttribute>()->id(), 918u);
  EXPECT_EQ(attributes.get<KvRxUiPlacementAttribute>()->category(), KvString(u"Misc"));
  EXPECT_EQ(attributes.get<KvRxCOMAttribute>(), nullptr);
}

// A property with one child, made when the children are first asked for.
class ParentProperty : public KvRxProperty {
 public:
  ParentProperty() : KvRxProperty(u"Parent", nullptr) {}
  mutable int queries = 0;

 protected:
  Kv::ErrorStatus subChildren(KvRxMemberArray& children) const override {
    ++queries;
    children.append(new NumberProperty(u"Child"));
    return Kv::eOk;
  }
};

TEST(KvRxMembers, MakeTheirChildrenOnceAndKeepThem) {
  ParentProperty parent;
  const KvRxMemberArray* children = parent.children();
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(children->length(), 1);
  EXPECT_EQ(std::u16string((*children)[0]->name()), u"Child");
  EXPECT_EQ(parent.children(), children);
  EXPECT_EQ(parent.queries, 1);
}

TEST(KvDbEntityProperties, MaterialAndShadowsAreInheritedByEveryEntity) {
  KvDbLine line;
  const KvRxProperty* material = findProperty(KvDbLine::desc(), u"MaterialId");
  const KvRxProperty* shadows = findProperty(KvDbLine::desc(), u"ShadowDisplay");
  ASSERT_NE(material, nullptr);
  ASSERT_NE(shadows, nullptr);
  EXPECT_EQ(material->owner(), KvDbEntity::desc());
  KvRxValue value;
  ASSERT_EQ(material->getValue(&line, value), Kv::eOk);
  ASSERT_NE(value.as<KvDbObjectId>(), nullptr);
  EXPECT_TRUE(value.as<KvDbObjectId>()->isNull());
  ASSERT_EQ(shadows->getValue(&line, value), Kv::eOk);
  EXPECT_EQ(*value.as<std::int32_t>(), 0);
  EXPECT_EQ(shadows->setValue(&line, value), Kv::eNotApplicable);
  KvRxDictionary notAnEntity;
  EXPECT_EQ(shadows->getValue(&notAnEntity, value), Kv::eInvalidOwnerObject);
}

}  // namespace
