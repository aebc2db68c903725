#include "cadhost/kv_db_object_reactor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"

namespace {

using Log = std::vector<std::string>;

std::string erasedNotice(bool erasing) { return erasing ? "erased" : "unerased"; }

// Writes down every notification, with whether the object could be read
// and whether it was still open for write when told.
class RecordingReactor : public KvDbObjectReactor {
 public:
  explicit RecordingReactor(Log& log) : log_(log) {}
  void copied(const KvDbObject*, const KvDbObject* newObject) override {
    log_.push_back(newObject != nullptr ? "copied" : "copied-null");
  }
  void erased(const KvDbObject*, bool erasing) override { log_.push_back(erasedNotice(erasing)); }
  void goodbye(const KvDbObject*) override { log_.push_back("goodbye"); }
  void openedForModify(const KvDbObject* object) override {
    log_.push_back(object->isWriteEnabled() ? "openedForModify" : "openedForModify-not-writable");
  }
  void modified(const KvDbObject* object) override {
    log_.push_back(object->isNotifyEnabled() ? "modified" : "modified-not-notifying");
  }

 private:
  Log& log_;
};

// A database object that is the persistent reactor of another.
class RecordingObject : public KvDbPlaceHolder {
 public:
  Log* log = nullptr;
  void erased(const KvDbObject*, bool erasing) override { log->push_back(erasedNotice(erasing)); }
  void openedForModify(const KvDbObject*) override { log->push_back("openedForModify"); }
  void modified(const KvDbObject*) override {
    log->push_back(isNotifyEnabled() ? "modified" : "modified-reactor-not-open");
  }
  void copied(const KvDbObject*, const KvDbObject*) override { log->push_back("copied"); }
};

// One watched object in a database without a default drawing.
class WatchedObject : public ::testing::Test {
 protected:
  WatchedObject() {
    auto* object = new KvDbPlaceHolder();
    EXPECT_EQ(database_->addKvDbObject(id_, object), Kv::eOk);
    object->close();
  }

  KvDbObject* open(KvDb::OpenMode mode) {
    KvDbObject* object = nullptr;
    EXPECT_EQ(kvdbOpenObject(object, id_, mode, true), Kv::eOk);
    return object;
  }

  void attach(KvDbObjectReactor* reactor) {
    KvDbObject* object = open(KvDb::kForRead);
    object->addReactor(reactor);
    object->close();
  }

  // The reactors outlive the drawing, which tells them goodbye as it goes.
  Log log_;
  RecordingReactor reactor_{log_};
  std::unique_ptr<KvDbDatabase> database_ = std::make_unique<KvDbDatabase>(false);
  KvDbObjectId id_;
};

struct OpeningCase {
  const char* name;
  void (*act)(KvDbObjectId id);
  Log expected;
};

KvDbObject* openOrNull(KvDbObjectId id, KvDb::OpenMode mode) {
  KvDbObject* object = nullptr;
  return kvdbOpenObject(object, id, mode, true) == Kv::eOk ? object : nullptr;
}

const OpeningCase kOpeningCases[] = {
    {.name = "a read opening tells nothing",
     .act = [](KvDbObjectId id) { openOrNull(id, KvDb::kForRead)->close(); },
     .expected = {}},
    {.name = "a write opening tells the opening and the change on close",
     .act = [](KvDbObjectId id) { openOrNull(id, KvDb::kForWrite)->close(); },
     .expected = {"openedForModify", "modified"}},
    {.name = "an upgraded read opening is a write opening",
     .act =
         [](KvDbObjectId id) {
           KvDbObject* object = openOrNull(id, KvDb::kForRead);
           ASSERT_EQ(object->upgradeOpen(), Kv::eOk);
           object->close();
         },
     .expected = {"openedForModify", "modified"}},
    {.name = "erasing is told on close, before the change",
     .act =
         [](KvDbObjectId id) {
           KvDbObject* object = openOrNull(id, KvDb::kForWrite);
           ASSERT_EQ(object->erase(), Kv::eOk);
           object->close();
         },
     .expected = {"openedForModify", "erased", "modified"}},
    {.name = "erasing and unerasing in one opening tells the last state",
     .act =
         [](KvDbObjectId id) {
           KvDbObject* object = openOrNull(id, KvDb::kForWrite);
           ASSERT_EQ(object->erase(true), Kv::eOk);
           ASSERT_EQ(object->erase(false), Kv::eOk);
           object->close();
         },
     .expected = {"openedForModify", "unerased", "modified"}},
    {.name = "unerasing an object that is not erased tells no erasing",
     .act =
         [](KvDbObjectId id) {
           KvDbObject* object = openOrNull(id, KvDb::kForWrite);
           ASSERT_EQ(object->erase(false), Kv::eOk);  // not erased: nothing changes
           object->close();
         },
     .expected = {"openedForModify", "modified"}},
    {.name = "a downgraded opening ends without the change being told",
     .act =
         [](KvDbObjectId id) {
           KvDbObject* object = openOrNull(id, KvDb::kForWrite);
           ASSERT_EQ(object->downgradeOpen(), Kv::eOk);
           object->close();
         },
     .expected = {"openedForModify"}},
};

TEST_F(WatchedObject, TransientReactorsHearOpeningsChangesAndErasing) {
  for (const OpeningCase& row : kOpeningCases) {
    SCOPED_TRACE(row.name);
    log_.clear();
    attach(&reactor_);
    row.act(id_);
    EXPECT_EQ(log_, row.expected);
    // Each row starts from a live object without reactors.
    KvDbObject* object = open(KvDb::kForWrite);
    EXPECT_EQ(object->removeReactor(&reactor_), Kv::eOk);
    EXPECT_EQ(object->erase(false), Kv::eOk);
    object->close();
  }
}

TEST_F(WatchedObject, PersistentReactorsHearTheSameOpenedForNotify) {
  auto* watcher = new RecordingObject();
  watcher->log = &log_;
  KvDbObjectId watcherId;
  ASSERT_EQ(database_->addKvDbObject(watcherId, watcher), Kv::eOk);
  watcher->close();

  KvDbObject* object = open(KvDb::kForWrite);
  object->addPersistentReactor(watcherId);
  ASSERT_EQ(object->erase(), Kv::eOk);
  object->close();
  EXPECT_EQ(log_, (Log{"erased", "modified"}));

  // A persistent reactor that cannot be opened is passed over.
  log_.clear();
  object = open(KvDb::kForWrite);
  KvDbObjectId missing;
  ASSERT_EQ(database_->getKvDbObjectId(missing, true, KvDbHandle(0x7777)), Kv::eOk);
  object->addPersistentReactor(missing);
  object->close();
  EXPECT_EQ(log_, (Log{"openedForModify", "modified"}));
}

TEST_F(WatchedObject, TheObjectCannotBeOpenedForWriteWhileItsChangeIsTold) {
  struct Reopener : KvDbObjectReactor {
    KvDbObjectId id;
    Kv::ErrorStatus writeStatus = Kv::eOk;
    Kv::ErrorStatus readStatus = Kv::eOk;
    void modified(const KvDbObject*) override {
      KvDbObject* object = nullptr;
      writeStatus = kvdbOpenObject(object, id, KvDb::kForWrite);
      readStatus = kvdbOpenObject(object, id, KvDb::kForRead);
      if (readStatus == Kv::eOk) object->close();
    }
  } reopener;
  reopener.id = id_;
  attach(&reopener);
  open(KvDb::kForWrite)->close();
  EXPECT_EQ(reopener.writeStatus, Kv::eWasOpenForNotify);
  EXPECT_EQ(reopener.readStatus, Kv::eWasOpenForNotify);
  // Afterwards the object opens again as usual.
  KvDbObject* object = open(KvDb::kForWrite);
  object->removeReactor(&reopener);
  object->close();
}

TEST_F(WatchedObject, ReactorListsKeepEachReactorOnceInKindOrder) {
  Log other;
  RecordingReactor second(other);
  KvDbObjectId persistentId;
  ASSERT_EQ(database_->getKvDbObjectId(persistentId, true, KvDbHandle(0x500)), Kv::eOk);
  KvDbObject* object = open(KvDb::kForWrite);
  object->addReactor(&reactor_);
  object->addReactor(&second);
  object->addReactor(&reactor_);
  object->addReactor(nullptr);
  object->addPersistentReactor(persistentId);
  const std::vector<KvDbReactorEntry> entries = object->reactors();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(kvdbIsPersistentReactor(entries[0]));
  EXPECT_EQ(kvdbPersistentReactorObjectId(entries[0]), persistentId);
  EXPECT_EQ(entries[1].transient, &reactor_);
  EXPECT_EQ(entries[2].transient, &second);
  EXPECT_FALSE(kvdbIsPersistentReactor(entries[2]));
  EXPECT_TRUE(kvdbPersistentReactorObjectId(entries[2]).isNull());
  EXPECT_EQ(object->removeReactor(&second), Kv::eOk);
  EXPECT_EQ(object->removeReactor(&second), Kv::eKeyNotFound);
  object->close();
  EXPECT_EQ(log_, (Log{"modified"}));
  EXPECT_TRUE(other.empty());
}

TEST_F(WatchedObject, AReactorThatRemovesAnotherWhileToldKeepsItFromHearing) {
  Log secondLog;
  RecordingReactor second(secondLog);
  struct Remover : KvDbObjectReactor {
    KvDbObjectReactor* victim = nullptr;
    void modified(const KvDbObject* object) override { const_cast<KvDbObject*>(object)->removeReactor(victim); }
  } remover;
  remover.victim = &second;
  attach(&remover);
  attach(&second);
  open(KvDb::kForWrite)->close();
  EXPECT_EQ(secondLog, (Log{"openedForModify"}));
  database_.reset();  // while the reactors of this test still live
}

TEST_F(WatchedObject, CopiesAndTheEndOfTheObjectAreTold) {
  attach(&reactor_);
  KvDbObject* object = open(KvDb::kForRead);
  std::unique_ptr<KvRxObject> copy(object->clone());
  object->close();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(log_, (Log{"copied"}));
  database_.reset();
  EXPECT_EQ(log_, (Log{"copied", "goodbye"}));
}

TEST(ObjectReactorClass, IsRegisteredForModulesToDeriveFrom) {
  KvDbDatabase database(false);  // sets up the host's classes
  KvRxClass* cls = kvrxFindKvRxClass(u"KvDbObjectReactor");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(KvDbObjectReactor::desc(), cls);
  Log log;
  RecordingReactor reactor(log);
  EXPECT_TRUE(reactor.isKindOf(cls));
  EXPECT_EQ(cls->create(), nullptr);
}

}  // namespace
