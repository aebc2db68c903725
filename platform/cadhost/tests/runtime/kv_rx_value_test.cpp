/*
 * Checks that a KvRxValue keeps a value together with its type, and that it takes and gives back
 * storage correctly as both change. Three local types, registered through KvRxValueTypeOf, stand
 * for a short counted value, a long one copied as bytes and a long one whose copy can throw. The
 * assignment and failure tests compare the host-heap block count before and after, so their values
 * must be destroyed before the second reading. The other tests cover type descriptions, typed
 * access and equality.
 */
#include "cadhost/kv_rx_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cadhost/kv_pal.h"

namespace {

// A short value with operations that counts its live instances, so a
// missing or doubled destruction shows.
struct Tracked {
  static int live;
  int id = 0;
  Tracked() { ++live; }
  explicit Tracked(int value) : id(value) { ++live; }
  Tracked(const Tracked& other) : id(other.id) { ++live; }
  // Assignment creates no instance, so it leaves the count alone; the constructors and the
  // destructor are what move it.
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
  bool operator==(const Tracked& other) const { return id == other.id; }
};
int Tracked::live = 0;

// A long value copied as bytes.
struct Matrix {
  double entries[16];
  bool operator==(const Matrix&) const = default;
};

// A long value whose copy may fail.
struct Fragile {
  static bool failCopies;
  std::string text;
  Fragile() = default;
  explicit Fragile(std::string value) : text(std::move(value)) {}
  // The text is already built when this throws, so unwinding frees it. Declaring this constructor
  // also suppresses the implicit move, so moving a Fragile copies it and can throw too.
  Fragile(const Fragile& other) : text(other.text) {
    if (failCopies) throw std::runtime_error("copy failed");
  }
  Fragile& operator=(const Fragile&) = default;
  bool operator==(const Fragile&) const = default;
  char padding[24] = {};
};
bool Fragile::failCopies = false;

}  // namespace

// The specializations sit outside the unnamed namespace because they must belong to the namespace
// of the primary template, and they come before the first use that would instantiate it.
template <>
struct KvRxValueTypeOf<Tracked> {
  static const KvRxValueType& type() {
    // A function-local static gives one descriptor per type at a fixed address, which lets type()
    // results be compared as pointers.
    static const KvRxValueType type(u"Tracked", sizeof(Tracked), kvrxValueOperations<Tracked>());
    return type;
  }
};

template <>
struct KvRxValueTypeOf<Matrix> {
  static const KvRxValueType& type() {
    static const KvRxValueType type(u"Matrix", sizeof(Matrix), kvrxValueOperations<Matrix>());
    return type;
  }
};

template <>
struct KvRxValueTypeOf<Fragile> {
  static const KvRxValueType& type() {
    static const KvRxValueType type(u"Fragile", sizeof(Fragile), kvrxValueOperations<Fragile>());
    return type;
  }
};

namespace {

// Sixteen consecutive numbers: matrixOf(5.0) runs from 5.0 to 20.0, so checking entry 15 shows
// that the copy reached the end.
Matrix matrixOf(double first) {
  Matrix m{};
  for (int i = 0; i < 16; ++i) m.entries[i] = first + i;
  return m;
}

struct Sample {
  const char* name;
  std::function<KvRxValue()> make;
};

// Built before any test counts host-heap blocks.
const KvString& longText() {
  static const KvString text(u"a text long enough to need its own heap block");
  return text;
}
// Runs longText() during static initialization. Its text holds a block until the program ends, and
// if a test made the first call, that block would look like a leak.
const KvString& builtBeforeCounting = longText();

std::vector<Sample> samples() {
  return {
      {"void", [] { return KvRxValue(); }},
      {"int", [] { return KvRxValue(std::int32_t{42}); }},
      {"double", [] { return KvRxValue(2.5); }},
      {"short string", [] { return KvRxValue(KvString(u"abc")); }},
      {"long string", [] { return KvRxValue(longText()); }},
      {"short with operations", [] { return KvRxValue(Tracked(7)); }},
      {"long bytes", [] { return KvRxValue(matrixOf(1.0)); }},
  };
}

TEST(KvRxValueTypes, DescribeTheirValues) {
  struct Case {
    const KvRxValueType& type;
    const KvChar* name;
    std::uint32_t size;
    bool inlineValue;
  } const cases[] = {
      {KvRxValueTypeOf<std::int32_t>::type(), u"int", 4, true},
      {KvRxValueTypeOf<double>::type(), u"double", 8, true},
      {KvRxValueTypeOf<KvString>::type(), u"KvString", sizeof(KvString), false},
      {KvRxValueTypeOf<Matrix>::type(), u"Matrix", sizeof(Matrix), false},
  };
  for (const Case& c : cases) {
    // Wrapping the name in a KvString compares the characters; two bare pointers would compare
    // addresses.
    EXPECT_EQ(KvString(c.type.name()), c.name) << kvStringToUtf8(c.name);
    EXPECT_EQ(c.type.size(), c.size) << kvStringToUtf8(c.name);
    EXPECT_EQ(c.type.isInline(), c.inlineValue) << kvStringToUtf8(c.name);
  }
  // Values that copy as bytes have no copy operation, only their comparison.
  ASSERT_NE(KvRxValueTypeOf<Matrix>::type().operations(), nullptr);
  EXPECT_EQ(KvRxValueTypeOf<Matrix>::type().operations()->copyConstruct, nullptr);
  EXPECT_NE(KvRxValueTypeOf<Matrix>::type().operations()->isEqual, nullptr);
  ASSERT_NE(KvRxValueTypeOf<KvString>::type().operations(), nullptr);
  EXPECT_NE(KvRxValueTypeOf<KvString>::type().operations()->copyConstruct, nullptr);
}

TEST(KvRxValueAssignment, EveryTypeChangeKeepsTheValueAndGivesBackWhatItTook) {
  const std::size_t blocksBefore = kvHeapBlocksInUse();
  const int liveBefore = Tracked::live;
  for (const Sample& from : samples()) {
    // Seven samples against seven give 49 pairs, including each kind onto itself. Both values die
    // at the end of each pass, so the totals below must balance.
    for (const Sample& to : samples()) {
      KvRxValue target = from.make();
      const KvRxValue source = to.make();
      target = source;
      EXPECT_TRUE(target == source) << from.name << " -> " << to.name;
      EXPECT_EQ(target.type(), source.type()) << from.name << " -> " << to.name;
      // The void value has a null type, hence the first test. A long value must be copied into a
      // block of its own, since two owners of one block would both release it.
      if (source.type() != nullptr && !source.type()->isInline()) {
        EXPECT_NE(target.valuePtr(), source.valuePtr()) << from.name << " -> " << to.name;
      }
    }
  }
  EXPECT_EQ(kvHeapBlocksInUse(), blocksBefore);
  EXPECT_EQ(Tracked::live, liveBefore);
}

TEST(KvRxValueAssignment, SameLongTypeKeepsItsBlock) {
  KvRxValue value(matrixOf(1.0));
  const void* block = value.valuePtr();
  // The temporary has a block of its own, so an unchanged address shows that the value was copied
  // into the old block, not taken over with the temporary's.
  value = KvRxValue(matrixOf(5.0));
  EXPECT_EQ(value.valuePtr(), block);
  EXPECT_EQ(value.as<Matrix>()->entries[15], 20.0);

  KvRxValue text(longText());
  const void* textBlock = text.valuePtr();
  // The block belongs to the KvString object, so the length of its text plays no part in whether
  // it is reused.
  text = KvRxValue(KvString(u"other"));
  EXPECT_EQ(text.valuePtr(), textBlock);
  EXPECT_EQ(*text.as<KvString>(), u"other");

  const KvRxValue& alias = text;
  // Self-assignment: releasing the old value before copying would lose the text.
  text = alias;
  EXPECT_EQ(*text.as<KvString>(), u"other");
}

TEST(KvRxValueAccess, AnswersTheValueOnlyAsItsOwnType) {
  const KvRxValue number(std::int32_t{-3});
  ASSERT_NE(number.as<std::int32_t>(), nullptr);
  EXPECT_EQ(*number.as<std::int32_t>(), -3);
  // No conversion takes place: a stored int asked for as a double gives null.
  EXPECT_EQ(number.as<double>(), nullptr);
  EXPECT_EQ(number.as<KvString>(), nullptr);

  KvRxValue value;
  EXPECT_TRUE(value.isEmpty());
  EXPECT_EQ(value.valuePtr(), nullptr);
  value.set(longText());
  EXPECT_EQ(*value.as<KvString>(), longText());
  value.clear();
  EXPECT_TRUE(value.isEmpty());
}

TEST(KvRxValueCompare, ComparesByTheTypesEquality) {
  // The two zeros differ in their bits, so this holds only if doubles are compared as numbers and
  // not as bytes.
  EXPECT_TRUE(KvRxValue(0.0) == KvRxValue(-0.0));
  EXPECT_FALSE(KvRxValue(1.0) == KvRxValue(std::int32_t{1}));
  EXPECT_TRUE(KvRxValue(KvString(u"x")) == KvRxValue(KvString(u"x")));
  EXPECT_FALSE(KvRxValue(KvString(u"x")) == KvRxValue(KvString(u"y")));
  EXPECT_TRUE(KvRxValue() == KvRxValue());
  EXPECT_FALSE(KvRxValue() == KvRxValue(0.0));
}

TEST(KvRxValueCompare, VariesIsItsOwnKindOfValue) {
  const KvRxValue copy = KvRxValue::varies();
  EXPECT_TRUE(copy.isVaries());
  EXPECT_TRUE(copy == KvRxValue::varies());
  EXPECT_FALSE(KvRxValue().isVaries());
  EXPECT_FALSE(KvRxValue(1.0) == KvRxValue::varies());
}

TEST(KvRxValueFailure, ACopyThatThrowsLeavesTheVoidValueAndNoBlock) {
  const std::size_t blocksBefore = kvHeapBlocksInUse();
  {
    const Fragile fragile("payload");
    KvRxValue value(longText());
    Fragile::failCopies = true;
    // The long text held before is lost as well: a failed set leaves the void value, not the
    // earlier one. The flag is static, so it is lowered right after, and the same object then
    // accepts the value.
    EXPECT_THROW(value.set(fragile), std::runtime_error);
    Fragile::failCopies = false;
    EXPECT_TRUE(value.isEmpty());
    value.set(fragile);
    EXPECT_EQ(value.as<Fragile>()->text, "payload");
  }
  EXPECT_EQ(kvHeapBlocksInUse(), blocksBefore);
}

}  // namespace
