/*
 * Checks KvString through its text and also through its storage: where the text lies, its
 * capacity, the raw length word and the number of host-heap blocks taken. Texts come from a
 * generator of cycling letters, with lengths chosen on both sides of the points where storage
 * changes. Where blocks are counted, the counter is built before the strings, and an inner scope
 * often destroys them so that a second check can expect zero. The later tests cover searching,
 * cutting, comparing and UTF-8 conversion.
 */
#include "cadhost/kv_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "cadhost/kv_pal.h"

namespace {

// The letters cycle through 26, so units(28) ends in "zab" and a shifted or dropped unit shows in
// a comparison.
std::u16string units(std::size_t n, char16_t first = u'a') {
  std::u16string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char16_t>(first + i % 26);
  return text;
}

KvString made(const std::u16string& text) { return KvString(text.c_str()); }

// Counts host-heap blocks taken between construction and check().
class HeapBlocks {
 public:
  // The difference is unsigned: giving back a block taken before construction would wrap to a huge
  // number, so build this before the strings it watches.
  std::size_t taken() const { return kvHeapBlocksInUse() - before_; }

 private:
  std::size_t before_ = kvHeapBlocksInUse();
};

// The length word as the storage holds it (second 32-bit word).
std::uint32_t lengthWordOf(const KvString& s) {
  std::uint32_t word;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&s) + 4, sizeof word);
  return word;
}

// Changes only the word and leaves the text as it is, which lets a test put a string into a state
// where count and text disagree.
void setLengthWord(KvString& s, std::uint32_t word) {
  std::memcpy(reinterpret_cast<unsigned char*>(&s) + 4, &word, sizeof word);
}

TEST(KvStringStorage, DefaultStringIsAllZero) {
  KvString s;
  unsigned char zero[sizeof(KvString)] = {};
  EXPECT_EQ(std::memcmp(&s, zero, sizeof zero), 0);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(s.text()[0], 0);
  EXPECT_TRUE(s.isInline());
}

// Capacity includes the terminator: 19 units need 20 and fit inline, 20 need 21 and take 32, 32
// need 33 and take 64.
TEST(KvStringStorage, ShortTextsStayInlineAndLongerOnesTakeMultiplesOf32) {
  struct Case {
    std::size_t length;
    bool inlineText;
    std::uint32_t capacity;
  } const cases[] = {
      {0, true, 20},    {1, true, 20},    {19, true, 20},   {20, false, 32},  {31, false, 32},
      {32, false, 64},  {63, false, 64},  {64, false, 96},  {1000, false, 1024},
  };
  for (const Case& c : cases) {
    const std::u16string text = units(c.length);
    HeapBlocks blocks;
    {
      const KvString fromText(text.c_str());
      const KvString copy(fromText);
      KvString assigned;
      assigned.assign(text.c_str(), static_cast<std::uint32_t>(text.size()));
      for (const KvString* s : std::initializer_list<const KvString*>{&fromText, &copy, &assigned}) {
        EXPECT_EQ(s->view(), text) << c.length;
        EXPECT_EQ(s->length(), c.length) << c.length;
        EXPECT_EQ(s->isInline(), c.inlineText) << c.length;
        EXPECT_EQ(s->capacity(), c.capacity) << c.length;
        EXPECT_EQ(s->text()[c.length], 0) << c.length;
        // The word carries the heap flag beside the length, so a raw comparison has to add the
        // flag for texts in a block.
        EXPECT_EQ(lengthWordOf(*s), c.length | (c.inlineText ? 0 : KvString::kHeapBit)) << c.length;
      }
      EXPECT_EQ(blocks.taken(), c.inlineText ? 0u : 3u) << c.length;
    }
    EXPECT_EQ(blocks.taken(), 0u) << c.length;
  }
}

// The larger of the needed length and 1.5 times the old capacity, plus one for the terminator, is
// rounded up to a multiple of 32. A full 64 gives 96, then 97, so 128; 31 + 40 gives 71, which
// beats 48, then 72, so 96.
TEST(KvStringAppend, GrowsByHalfTheCapacityAndAtLeastToTheNeededLength) {
  struct Case {
    const char* name;
    std::size_t initial;
    std::size_t added;
    std::uint32_t capacity;
  } const cases[] = {
      {"inline stays inline up to 19", 10, 9, 20},
      {"inline reaching 20 moves to the heap", 19, 1, 32},
      {"inline to a long text takes the needed size", 5, 60, 96},
      {"room left appends in place", 20, 5, 32},
      {"full 32 grows to 1.5 times", 31, 1, 64},
      {"full 64 grows to 1.5 times", 63, 1, 128},
      {"needed above 1.5 times wins", 31, 40, 96},
  };
  for (const Case& c : cases) {
    const std::u16string first = units(c.initial);
    const std::u16string second = units(c.added, u'A');
    HeapBlocks blocks;
    {
      KvString s = made(first);
      s.append(second.c_str(), static_cast<std::uint32_t>(second.size()));
      EXPECT_EQ(s.view(), first + second) << c.name;
      EXPECT_EQ(s.capacity(), c.capacity) << c.name;
      EXPECT_EQ(s.text()[s.length()], 0) << c.name;
      // The old block is given back when the text moves.
      EXPECT_EQ(blocks.taken(), s.isInline() ? 0u : 1u) << c.name;
    }
    EXPECT_EQ(blocks.taken(), 0u) << c.name;
  }
}

TEST(KvStringAppend, CharacterTextAndStringFormsAppendTheWholeText) {
  KvString s(u"ab");
  s.append(u'c');
  // A zero character, a null pointer and a count of 0 each add nothing, which leaves the seven
  // letters. The cast on the null pointer picks the pointer overload.
  s.append(KvChar{0});
  s.append(u"de");
  s.append(static_cast<const KvChar*>(nullptr));
  s.append(KvString(u"fg"));
  s.append(u"xyz", 0);
  EXPECT_EQ(s, u"abcdefg");
  EXPECT_EQ(s.length(), 7u);
}

// The lengths cover both ways of growing. Doubling 3 stays inline, where source and target share
// one buffer; doubling 10, 19, 25 or 32 moves the text, so the old storage must stay readable
// until it has been copied.
TEST(KvStringAppend, AppendingItsOwnTextUsesACopy) {
  for (std::size_t n : {3, 10, 19, 25, 32}) {
    const std::u16string text = units(n);
    HeapBlocks blocks;
    {
      KvString whole = made(text);
      whole.append(whole);
      EXPECT_EQ(whole.view(), text + text) << n;

      KvString viaPointer = made(text);
      viaPointer.append(viaPointer.text());
      EXPECT_EQ(viaPointer.view(), text + text) << n;

      KvString part = made(text);
      // With 25 units the two added ones still fit the block of 32, so this case appends in place
      // from the middle of the same buffer.
      part.append(part.text() + 1, 2);
      EXPECT_EQ(part.view(), text + text.substr(1, 2)) << n;
    }
    EXPECT_EQ(blocks.taken(), 0u) << n;
  }
}

TEST(KvStringAssign, OwnTextWithOwnLengthChangesNothingAndATailIsCopiedFirst) {
  for (std::size_t n : {12, 40}) {
    const std::u16string text = units(n);
    KvString same = made(text);
    const KvChar* before = same.text();
    same = same.text();
    EXPECT_EQ(same.view(), text) << n;
    EXPECT_EQ(same.text(), before) << n;

    KvString tail = made(text);
    // The source starts five units into the buffer being overwritten; for 12 units the result is
    // the last seven.
    tail = tail.text() + 5;
    EXPECT_EQ(tail.view(), text.substr(5)) << n;

    KvString self = made(text);
    const KvString& alias = self;
    self = alias;
    EXPECT_EQ(self.view(), text) << n;
  }
}

TEST(KvStringAssign, HeapStringKeepsItsBlockWhileTheTextFits) {
  KvString s = made(units(40));
  const KvChar* block = s.text();
  // Five units would fit inline, yet the string stays in its block of 64.
  s.assign(u"short", 5);
  EXPECT_EQ(s, u"short");
  EXPECT_FALSE(s.isInline());
  EXPECT_EQ(s.text(), block);
  EXPECT_EQ(s.capacity(), 64u);

  const std::u16string longer = units(64);
  // 64 units and the terminator need 65, so a new block of 96 is taken. Assigning takes the needed
  // size without the extra room append would add.
  s.assign(longer.c_str(), 64);
  EXPECT_EQ(s.view(), longer);
  EXPECT_EQ(s.capacity(), 96u);

  // Unlike a short text, a null pointer sends the string back to inline storage.
  s = static_cast<const KvChar*>(nullptr);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_TRUE(s.isInline());
}

TEST(KvStringMove, TakesTheBlockOrCopiesInlineTextAndEmptiesTheSource) {
  HeapBlocks blocks;
  {
    KvString heap = made(units(30));
    const KvChar* block = heap.text();
    KvString moved(std::move(heap));
    EXPECT_EQ(moved.text(), block);
    EXPECT_EQ(moved.view(), units(30));
    EXPECT_TRUE(heap.isEmpty());  // NOLINT(bugprone-use-after-move): the contract says empty
    EXPECT_TRUE(heap.isInline());

    KvString small(u"tiny");
    KvString target = made(units(50));
    // The target gives up its own block here, since inline text has no block to hand over.
    target = std::move(small);
    EXPECT_EQ(target, u"tiny");
    EXPECT_TRUE(target.isInline());
    EXPECT_TRUE(small.isEmpty());  // NOLINT(bugprone-use-after-move)

    KvString& alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved.view(), units(30));
    // Only the block that began in heap is left, now held by moved; the other strings are inline.
    EXPECT_EQ(blocks.taken(), 1u);
  }
  EXPECT_EQ(blocks.taken(), 0u);
}

TEST(KvStringStaleCount, ReadersCountToTheTerminatorAndAMoveKeepsTheRealLength) {
  for (std::size_t n : {11, 45}) {
    const std::u16string text = units(n);
    KvString s = made(text);
    // The heap flag is kept because it tells where the text lies. The count is set to a wrong 3,
    // so a right answer of 11 or 45 can only come from looking for the terminator.
    setLengthWord(s, (lengthWordOf(s) & KvString::kHeapBit) | KvString::kStaleCountBit | 3);
    EXPECT_EQ(s.length(), n);
    EXPECT_EQ(s.view(), text);

    KvString moved(std::move(s));
    EXPECT_EQ(lengthWordOf(moved) & KvString::kStaleCountBit, 0u);
    EXPECT_EQ(moved.length(), n);
    EXPECT_EQ(moved.view(), text);

    KvString appended = made(text);
    setLengthWord(appended, (lengthWordOf(appended) & KvString::kHeapBit) | KvString::kStaleCountBit);
    // The stored count is 0 here; trusting it would write the new character over the start of the
    // text.
    appended.append(u'!');
    EXPECT_EQ(appended.view(), text + u"!");
  }
}

TEST(KvStringOperations, LeftAndFindLast) {
  const KvString s(u"a/b/c");
  EXPECT_EQ(s.left(-1), u"a/b/c");
  EXPECT_EQ(s.left(0), u"");
  EXPECT_EQ(s.left(3), u"a/b");
  EXPECT_EQ(s.left(99), u"a/b/c");
  // Searching for 0 finds the terminator, so the answer is the length.
  EXPECT_EQ(s.findLast(0), 5);
  EXPECT_EQ(s.findLast(u'/'), 3);
  EXPECT_EQ(s.findLast(u'a'), 0);
  EXPECT_EQ(s.findLast(u'x'), -1);
  EXPECT_EQ(KvString().findLast(u'x'), -1);
}

// An empty or null needle answers the length of the text, not 0: 3 for "abc" and 0 for an empty
// text.
TEST(KvStringOperations, FindAnswersTheFirstPosition) {
  struct Case {
    const KvChar* text;
    const KvChar* needle;
    int expected;
  } const cases[] = {
      {u"abcabc", u"bc", 1}, {u"abcabc", u"abc", 0}, {u"abcabc", u"cab", 2}, {u"abc", u"", 3},
      {u"abc", nullptr, 3},  {u"", u"a", -1},        {u"abc", u"x", -1},     {u"abc", u"abcd", -1},
      {u"", u"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KvString(c.text).find(c.needle), c.expected)
        << kvStringToUtf8(c.text) << " / " << kvStringToUtf8(c.needle);
  }
}

// A negative start counts as 0 without shortening the count, so (-4, 2) gives "he". A negative
// count gives an empty text, while left(-1) answers the whole.
TEST(KvStringOperations, SubstringCutsToWhatRemains) {
  struct Case {
    int start;
    int count;
    const KvChar* expected;
  } const cases[] = {
      {0, 3, u"hel"}, {-4, 2, u"he"}, {3, 99, u"lo"}, {5, 1, u""}, {9, 1, u""}, {1, 0, u""}, {1, -2, u""},
  };
  const KvString s(u"hello");
  for (const Case& c : cases) {
    EXPECT_EQ(s.substring(c.start, c.count), c.expected) << c.start << "," << c.count;
  }
}

TEST(KvStringOperations, EqualityComparesText) {
  EXPECT_EQ(KvString(u"abc"), KvString(u"abc"));
  EXPECT_FALSE(KvString(u"abc") == KvString(u"abd"));
  EXPECT_FALSE(KvString(u"abc") == KvString(u"ab"));
  EXPECT_TRUE(KvString() == static_cast<const KvChar*>(nullptr));
  // Each side has its own block, so equality has to come from the text and not the address.
  EXPECT_TRUE(made(units(40)) == made(units(40)));
}

TEST(KvStringStorage, ClearGivesBackTheBlock) {
  HeapBlocks blocks;
  KvString s = made(units(50));
  EXPECT_EQ(blocks.taken(), 1u);
  // The block goes back while the string is still alive, and a length word of 0 shows that the
  // heap flag went with it.
  s.clear();
  EXPECT_EQ(blocks.taken(), 0u);
  EXPECT_TRUE(s.isInline());
  EXPECT_EQ(lengthWordOf(s), 0u);
  EXPECT_EQ(s.text()[0], 0);
}

TEST(KvStringUtf8, ConvertsBothWaysAndReplacesWhatIsMalformed) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string text;
  } const cases[] = {
      {"ascii", "plain", u"plain"},
      {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
      {"three-byte", "\xE2\x82\xAC" "5", u"\u20AC5"},
      {"outside the basic plane is a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvStringFromUtf8(c.utf8).view(), c.text) << c.name;
    EXPECT_EQ(kvStringToUtf8(made(c.text)), c.utf8) << c.name;
    EXPECT_EQ(kvStringToUtf8(c.text.c_str()), c.utf8) << c.name;
  }
  // A bad byte becomes one U+FFFD and the next letter survives. The literal is split because a hex
  // escape would otherwise take the "b" as another digit.
  EXPECT_EQ(kvStringFromUtf8("a\xFF" "b").view(), u"a\uFFFDb");
  // The two bytes of the cut-off sequence together give a single replacement, not one each.
  EXPECT_EQ(kvStringFromUtf8("ab\xE2\x82").view(), u"ab\uFFFD");
  // A high surrogate followed by an ordinary letter has no partner, so it is written as the three
  // UTF-8 bytes of U+FFFD and the "y" is kept.
  const KvChar loneSurrogate[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(kvStringToUtf8(loneSurrogate), "x\xEF\xBF\xBDy");
  EXPECT_EQ(kvStringToUtf8(static_cast<const KvChar*>(nullptr)), "");
}

}  // namespace
