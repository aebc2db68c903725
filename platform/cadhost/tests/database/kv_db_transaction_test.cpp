// Transactions: nesting, what ending closes, what aborting puts back, the
// object served again within a transaction, and an injected start failure.
#include <gtest/gtest.h>

#include "cadhost/cadhost.h"

namespace {

std::uint16_t colourOf(KvDbObjectId layerId) {
  KvDbLayerTableRecord* layer = nullptr;
  EXPECT_EQ(kvdbOpenObject(layer, layerId, KvDb::kForRead), Kv::eOk);
  if (layer == nullptr) return 0;
  const std::uint16_t colour = layer->color().colorIndex();
  layer->close();
  return colour;
}

void setColour(KvDbTransactionManager& transactions, KvDbObjectId layerId, std::uint16_t index) {
  KvDbObject* object = nullptr;
  ASSERT_EQ(transactions.getObject(object, layerId, KvDb::kForWrite), Kv::eOk);
  KvCmColor colour;
  colour.setColorIndex(index);
  static_cast<KvDbLayerTableRecord*>(object)->setColor(colour);
}

TEST(Transactions, NestAndEndInnermostFirst) {
  KvDbDatabase database;
  KvDbTransactionManager& transactions = *database.transactionManager();
  EXPECT_EQ(database.transactionManager(), &transactions) << "one manager per database";
  EXPECT_EQ(transactions.numActiveTransactions(), 0);
  KvDbObject* object = nullptr;
  EXPECT_EQ(transactions.getObject(object, database.layerZero(), KvDb::kForRead), Kv::eNoActiveTransactions);
  EXPECT_EQ(transactions.endTransaction(), Kv::eNoActiveTransactions);
  EXPECT_EQ(transactions.abortTransaction(), Kv::eNoActiveTransactions);
  ASSERT_NE(transactions.startTransaction(), nullptr);
  ASSERT_NE(transactions.startTransaction(), nullptr);
  EXPECT_EQ(transactions.numActiveTransactions(), 2);
  EXPECT_EQ(transactions.endTransaction(), Kv::eOk);
  EXPECT_EQ(transactions.numActiveTransactions(), 1);
  EXPECT_EQ(transactions.abortTransaction(), Kv::eOk);
  EXPECT_EQ(transactions.numActiveTransactions(), 0);
}

TEST(Transactions, EndingClosesWhatTheTransactionOpened) {
  KvDbDatabase database;
  KvDbTransactionManager& transactions = *database.transactionManager();
  transactions.startTransaction();
  KvDbObject* first = nullptr;
  KvDbObject* again = nullptr;
  ASSERT_EQ(transactions.getObject(first, database.layerZero(), KvDb::kForWrite), Kv::eOk);
  ASSERT_EQ(transactions.getObject(again, database.layerZero(), KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(again, first) << "served again, not opened twice";
  KvDbObject* elsewhere = nullptr;
  EXPECT_NE(kvdbOpenObject(elsewhere, database.layerZero(), KvDb::kForWrite), Kv::eOk) << "still open";
  EXPECT_EQ(transactions.endTransaction(), Kv::eOk);
  ASSERT_EQ(kvdbOpenObject(elsewhere, database.layerZero(), KvDb::kForWrite), Kv::eOk);
  elsewhere->close();
}

TEST(Transactions, AbortingPutsBackWhatWasChangedAndEndingKeepsIt) {
  KvDbDatabase database;
  KvDbTransactionManager& transactions = *database.transactionManager();
  const KvDbObjectId layer = database.layerZero();
  ASSERT_EQ(colourOf(layer), 7);

  transactions.startTransaction();
  setColour(transactions, layer, 3);
  setColour(transactions, layer, 4);  // the state put back is the one before the first change
  EXPECT_EQ(transactions.abortTransaction(), Kv::eOk);
  EXPECT_EQ(colourOf(layer), 7);

  transactions.startTransaction();
  setColour(transactions, layer, 5);
  transactions.startTransaction();
  setColour(transactions, layer, 6);  // served from the outer transaction: the inner one has nothing to put back
  EXPECT_EQ(transactions.abortTransaction(), Kv::eOk);
  EXPECT_EQ(transactions.endTransaction(), Kv::eOk);
  EXPECT_EQ(colourOf(layer), 6);
}

TEST(Transactions, AnInjectedFaultKeepsOneTransactionFromStarting) {
  KvDbDatabase database;
  KvDbTransactionManager& transactions = *database.transactionManager();
  KvDbFaults::failNextTransactionStart();
  EXPECT_EQ(transactions.startTransaction(), nullptr);
  EXPECT_EQ(transactions.numActiveTransactions(), 0);
  EXPECT_NE(transactions.startTransaction(), nullptr);
  EXPECT_EQ(transactions.endTransaction(), Kv::eOk);
}

// A database that goes with a transaction open closes what it opened
// before its objects go (the sanitizers see any use after free).
TEST(Transactions, ADatabaseGoingWithATransactionOpenClosesItFirst) {
  auto database = std::make_unique<KvDbDatabase>();
  KvDbTransactionManager& transactions = *database->transactionManager();
  transactions.startTransaction();
  KvDbObject* object = nullptr;
  ASSERT_EQ(transactions.getObject(object, database->layerZero(), KvDb::kForWrite), Kv::eOk);
  database.reset();
}

}  // namespace
