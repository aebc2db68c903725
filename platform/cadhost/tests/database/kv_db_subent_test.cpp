// Subentity ids and full subentity paths: what makes two of them equal,
// and the forms they start in.
#include <gtest/gtest.h>

#include "cadhost/cadhost.h"

namespace {

TEST(SubentId, StartsNullAndComparesKindAndIndex) {
  const KvDbSubentId null;
  EXPECT_TRUE(null.isNull());
  EXPECT_EQ(null.type(), KvDb::kNullSubentType);
  EXPECT_EQ(null.index(), 0);
  const struct {
    KvDbSubentId a;
    KvDbSubentId b;
    bool equal;
  } cases[] = {
      {KvDbSubentId(KvDb::kFaceSubentType, 3), KvDbSubentId(KvDb::kFaceSubentType, 3), true},
      {KvDbSubentId(KvDb::kFaceSubentType, 3), KvDbSubentId(KvDb::kEdgeSubentType, 3), false},
      {KvDbSubentId(KvDb::kVertexSubentType, 3), KvDbSubentId(KvDb::kVertexSubentType, 4), false},
      {KvDbSubentId(KvDb::kNullSubentType, 0), KvDbSubentId(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal) << "!= is the opposite of ==";
  }
  KvDbSubentId edited;
  edited.setType(KvDb::kEdgeSubentType);
  edited.setIndex(1LL << 40);
  EXPECT_FALSE(edited.isNull());
  EXPECT_EQ(edited, KvDbSubentId(KvDb::kEdgeSubentType, 1LL << 40));
}

TEST(FullSubentPath, StartsEmptyAndEqualsAPathOfTheSameIdsAndSubentity) {
  const KvDbFullSubentPath empty;
  EXPECT_EQ(empty.objectIds().length(), 0);
  EXPECT_EQ(empty.objectIds().growLength(), 8);
  EXPECT_TRUE(empty.subentId().isNull());

  KvDbDatabase database;
  const KvDbObjectId outer = database.modelSpaceId();
  const KvDbObjectId inner = database.layerZero();
  const KvDbSubentId face(KvDb::kFaceSubentType, 2);
  KvDbFullSubentPath nested;
  nested.objectIds().append(outer);
  nested.objectIds().append(inner);
  nested.subentId() = face;

  KvDbFullSubentPath::ObjectIds ids;
  ids.append(outer);
  ids.append(inner);
  EXPECT_EQ(nested, KvDbFullSubentPath(ids, face));
  const struct {
    const char* name;
    KvDbFullSubentPath other;
  } different[] = {
      {"another subentity", KvDbFullSubentPath(ids, KvDbSubentId(KvDb::kFaceSubentType, 3))},
      {"only the inner id", KvDbFullSubentPath(inner, face)},
      {"the ids the other way round", [&] {
         KvDbFullSubentPath reversed;
         reversed.objectIds().append(inner);
         reversed.objectIds().append(outer);
         reversed.subentId() = face;
         return reversed;
       }()},
      {"no ids", KvDbFullSubentPath()},
  };
  for (const auto& d : different) {
    EXPECT_FALSE(nested == d.other) << d.name;
    EXPECT_TRUE(nested != d.other) << d.name;
  }
  // A null id still counts as an element of the path.
  EXPECT_NE(KvDbFullSubentPath(KvDbObjectId::kNull, face), KvDbFullSubentPath(KvDbFullSubentPath::ObjectIds(), face));
}

}  // namespace
