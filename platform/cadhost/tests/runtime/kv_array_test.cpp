/*
 * Exercises the growable array template through its public calls, with element types of chosen
 * size, and pins down when its block is replaced and what its elements hold afterwards. Two
 * lengths run through the cases: the physical length, which is the room in the block, and the
 * logical length, which is the elements in use. Calls that need more room add a computed step,
 * while setPhysicalLength sets the room directly. String cases also watch a heap block counter, so
 * a leaked or doubly released element shows as a wrong count.
 */
#include "cadhost/kv_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/kv_ge.h"
#include "cadhost/kv_pal.h"
#include "cadhost/kv_string.h"

// The failed-allocation case asks for more than any allocator gives; under
// the address sanitizer that must answer null as it does in a plain build.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// An array of bytes needs no padding, so the size is exactly 56 and the capped step is 1048576 /
// 56 = 18724, rounded down.
struct Record56 {
  unsigned char bytes[56];
};

// One element fills a whole mebibyte, so a modest element count already asks for an enormous
// block.
struct Huge {
  unsigned char bytes[1 << 20];
};

// Physical length gained by the first append to a full array.
template <class T>
int growthOfFullArray(int physicalLength, int growLength) {
  KvArray<T> array(physicalLength, growLength);
  // Using all the room forces the following append to grow; with a spare slot the answer would be
  // 0. For length 0 the array is full from the start.
  array.setLogicalLength(physicalLength);
  array.append(T{});
  return array.physicalLength() - physicalLength;
}

TEST(KvArrayGrowth, GrowsByItsOwnLengthCappedAtOneMebibyteAndAtLeastTheGrowLength) {
  // The step is the current length, limited to 1048576 / element size, then raised to the grow
  // length and to at least 1. For 24-byte points at length 100000 the limit gives 43690; at length
  // 3 with grow length 8 the step is 8. Each case is a callable because the element type is a
  // template argument and can't be stored as data.
  struct Case {
    const char* name;
    std::function<int()> growth;
    int expected;
  } const cases[] = {
      {"3D points above the cap", [] { return growthOfFullArray<KvGePoint3d>(100000, 8); }, 43690},
      {"3D points below the cap", [] { return growthOfFullArray<KvGePoint3d>(1000, 8); }, 1000},
      {"2D points above the cap", [] { return growthOfFullArray<KvGePoint2d>(100000, 8); }, 65536},
      {"pointers, length 10", [] { return growthOfFullArray<void*>(10, 8); }, 10},
      {"pointers above the cap", [] { return growthOfFullArray<void*>(200000, 8); }, 131072},
      {"56-byte records above the cap", [] { return growthOfFullArray<Record56>(20000, 8); }, 18724},
      {"32-bit integers above the cap", [] { return growthOfFullArray<std::int32_t>(300000, 8); }, 262144},
      {"empty array takes the grow length", [] { return growthOfFullArray<int>(0, 8); }, 8},
      {"grow length above the own length", [] { return growthOfFullArray<int>(3, 8); }, 8},
      {"grow length 0 still takes one", [] { return growthOfFullArray<int>(0, 0); }, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.growth(), c.expected) << c.name;
}

TEST(KvArrayGrowth, SetLogicalLengthGrowsAtLeastToTheNeededLength) {
  KvArray<int> array(10, 8);
  // One step would only reach 10 + max(8, 10) = 20, so the requested 100 decides the new length.
  array.setLogicalLength(100);
  EXPECT_EQ(array.physicalLength(), 100);
  EXPECT_EQ(array.logicalLength(), 100);
  // A negative length counts as 0 and keeps the room.
  array.setLogicalLength(-5);
  EXPECT_EQ(array.logicalLength(), 0);
  EXPECT_EQ(array.physicalLength(), 100);
}

TEST(KvArrayStorage, SetPhysicalLengthToTheSameLengthDoesNothingAndToZeroFreesTheBlock) {
  KvArray<int> array(16, 8);
  for (int i = 0; i < 10; ++i) array.append(i);
  // The address is kept to show that an equal or negative physical length leaves the block alone,
  // elements included.
  const int* block = array.asArrayPtr();
  array.setPhysicalLength(16);
  EXPECT_EQ(array.asArrayPtr(), block);
  array.setPhysicalLength(-1);
  EXPECT_EQ(array.asArrayPtr(), block);
  EXPECT_EQ(array.length(), 10);

  // Shrinking below the elements in use cuts the logical length too, from 10 to 4; growing again
  // later doesn't bring the lost elements back.
  array.setPhysicalLength(4);
  EXPECT_EQ(array.length(), 4);
  EXPECT_EQ(array[3], 3);
  array.setPhysicalLength(40);
  EXPECT_EQ(array.length(), 4);
  EXPECT_EQ(array[0], 0);
  EXPECT_EQ(array[3], 3);

  array.setPhysicalLength(0);
  EXPECT_EQ(array.physicalLength(), 0);
  EXPECT_EQ(array.logicalLength(), 0);
  EXPECT_EQ(array.asArrayPtr(), nullptr);
}

TEST(KvArrayStorage, ElementsBroughtIntoUseAreValueInitialised) {
  KvArray<int*> pointers;
  // Goes past the elements ever appended, so each slot must be set by the array itself and not
  // hold leftover memory.
  pointers.setLogicalLength(20);
  for (int* p : pointers) EXPECT_EQ(p, nullptr);
  KvArray<KvGePoint3d> points(0, 4);
  points.setLogicalLength(5);
  for (const KvGePoint3d& p : points) EXPECT_TRUE(p.isEqualTo(KvGePoint3d::kOrigin));
}

TEST(KvArrayStorage, FailedAllocationLeavesTheArrayEmpty) {
  KvArray<Huge> array(2, 1);
  array.setLogicalLength(2);
  // 2^30 elements of 2^20 bytes ask for 2^50 bytes. The failure gives up the old elements as well,
  // so callers can't count on the former contents after it.
  array.setPhysicalLength(1 << 30);
  EXPECT_EQ(array.physicalLength(), 0);
  EXPECT_EQ(array.logicalLength(), 0);
  EXPECT_EQ(array.asArrayPtr(), nullptr);
  array.setLogicalLength(1);  // an emptied array can grow again
  EXPECT_EQ(array.physicalLength(), 1);
}

TEST(KvArrayElements, StringElementsMoveBetweenBlocksAndAreGivenBack) {
  // Taken before the inner scope, so the final comparison runs after both arrays are destroyed.
  const std::size_t before = kvHeapBlocksInUse();
  {
    KvArray<KvString> strings(0, 2);
    for (int i = 0; i < 100; ++i) {
      strings.append(kvStringFromUtf8("a text long enough for a heap block, number " + std::to_string(i)));
    }
    // Exactly one block per string: growing from a grow length of 2 moves the elements many times
    // without leaving extra copies, and the array's own storage isn't in this count.
    EXPECT_EQ(kvHeapBlocksInUse() - before, 100u);
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(kvStringToUtf8(strings[i]), "a text long enough for a heap block, number " + std::to_string(i));
    }
    KvArray<KvString> copy(strings);
    // Copying the array duplicates each string's block, so the two arrays own their texts
    // separately.
    EXPECT_EQ(kvHeapBlocksInUse() - before, 200u);
    copy.removeAt(0);
    EXPECT_EQ(copy.length(), 99);
    EXPECT_EQ(copy[0], strings[1]);
  }
  EXPECT_EQ(kvHeapBlocksInUse(), before);
}

TEST(KvArrayElements, AppendAndInsertOfAnOwnElementSurviveGrowth) {
  const KvString first = kvStringFromUtf8("first of the elements, long enough for the heap");
  KvArray<KvString> strings(2, 1);
  strings.append(first);
  strings.append(KvString(u"second"));
  // Confirms the array is full, as otherwise the next append wouldn't change the block and the
  // case would prove nothing.
  ASSERT_EQ(strings.length(), strings.physicalLength());
  // The argument refers into the block being replaced, so its value has to outlive the old
  // storage.
  strings.append(strings[0]);
  strings.append(KvString(u"fourth"));
  ASSERT_EQ(strings.length(), strings.physicalLength());
  // Here the source also shifts: after making room at the front, slot 1 holds the former slot 0,
  // so reading the reference late would insert the wrong text.
  strings.insertAt(0, strings[1]);
  ASSERT_EQ(strings.length(), 5);
  EXPECT_EQ(strings[0], u"second");
  EXPECT_EQ(strings[1], first);
  EXPECT_EQ(strings[2], u"second");
  EXPECT_EQ(strings[3], first);
  EXPECT_EQ(strings[4], u"fourth");
}

TEST(KvArrayElements, InsertRemoveAndFind) {
  // Steps run in order on one array, so each expected list builds on the one before; inserting or
  // removing a step changes those after it.
  struct Step {
    const char* name;
    std::function<void(KvArray<int>&)> change;
    std::vector<int> expected;
  } const steps[] = {
      {"append", [](KvArray<int>& a) { a.append(1); a.append(3); }, {1, 3}},
      {"insert in the middle", [](KvArray<int>& a) { a.insertAt(1, 2); }, {1, 2, 3}},
      {"insert at the front", [](KvArray<int>& a) { a.insertAt(0, 0); }, {0, 1, 2, 3}},
      {"insert at the end", [](KvArray<int>& a) { a.insertAt(4, 4); }, {0, 1, 2, 3, 4}},
      {"insert past the end is refused", [](KvArray<int>& a) { a.insertAt(9, 9); }, {0, 1, 2, 3, 4}},
      {"insert before the start is refused", [](KvArray<int>& a) { a.insertAt(-1, 9); }, {0, 1, 2, 3, 4}},
      {"remove in the middle", [](KvArray<int>& a) { a.removeAt(2); }, {0, 1, 3, 4}},
      {"remove out of range is refused", [](KvArray<int>& a) { a.removeAt(4); }, {0, 1, 3, 4}},
      {"remove last", [](KvArray<int>& a) { a.removeLast(); }, {0, 1, 3}},
  };
  KvArray<int> array(0, 2);
  for (const Step& step : steps) {
    step.change(array);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), step.expected) << step.name;
  }
  EXPECT_EQ(array.find(3), 2);
  EXPECT_EQ(array.find(7), -1);
  EXPECT_TRUE(array.contains(0));
  array.removeAll();
  EXPECT_TRUE(array.isEmpty());
  // Removing the last element of an empty array must leave the length at 0, not take it to -1.
  array.removeLast();
  EXPECT_TRUE(array.isEmpty());
}

TEST(KvArrayAssignment, CopiesTheOthersElementsAndGrowsByTheRule) {
  KvArray<int> source(0, 8);
  for (int i = 0; i < 30; ++i) source.append(i * i);
  KvArray<int> target(10, 8);
  target.append(-1);
  target = source;
  EXPECT_EQ(target.physicalLength(), 30);  // 10 + max(8, 10) = 20, at least 30
  EXPECT_EQ(std::vector<int>(target.begin(), target.end()), std::vector<int>(source.begin(), source.end()));

  KvArray<int> roomy(64, 8);
  roomy = source;
  // Assignment keeps a block that is already large enough: 30 elements fit in 64.
  EXPECT_EQ(roomy.physicalLength(), 64);
  EXPECT_EQ(roomy.length(), 30);

  const KvArray<int>& alias = roomy;
  // Self-assignment goes through a reference; the elements must not be dropped before they are
  // read.
  roomy = alias;
  EXPECT_EQ(roomy.length(), 30);

  KvArray<int> moved(std::move(roomy));
  EXPECT_EQ(moved.length(), 30);
  EXPECT_EQ(roomy.length(), 0);  // NOLINT(bugprone-use-after-move): moved-from arrays are empty
  target = std::move(moved);
  EXPECT_EQ(target.length(), 30);
  EXPECT_EQ(target[29], 29 * 29);
}

}  // namespace
