#include "cadhost/kv_db_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_internal.h"
#include "support/kv_db_test_support.h"

namespace {

using kvdbtest::CountedObject;

// One resident object, closed, in an otherwise empty database.
class ResidentObject : public ::testing::Test {
 protected:
  ResidentObject() {
    object_ = new KvDbPlaceHolder();
    EXPECT_EQ(database_.addKvDbObject(id_, object_), Kv::eOk);
    object_->close();
  }

  KvDbDatabase database_{false};
  KvDbObjectId id_;
  KvDbPlaceHolder* object_ = nullptr;
};

TEST(ObjectIds, TheNullIdNamesNothing) {
  const KvDbObjectId ids[] = {KvDbObjectId::kNull, KvDbObjectId()};
  for (const KvDbObjectId& id : ids) {
    EXPECT_TRUE(id.isNull());
    EXPECT_FALSE(id.isValid());
    EXPECT_FALSE(id.isErased());
    EXPECT_TRUE(id.handle().isNull());
    EXPECT_EQ(id.database(), nullptr);
    EXPECT_EQ(id.objectClass(), nullptr);
    KvDbPlaceHolder stale;
    KvDbObject* object = &stale;
    EXPECT_EQ(kvdbOpenObject(object, id, KvDb::kForRead), Kv::eNullObjectId);
    EXPECT_EQ(object, nullptr);
  }
}

TEST(ObjectIds, AStubWithoutItsObjectCannotBeOpened) {
  KvDbDatabase database(false);
  KvDbObjectId forward;
  ASSERT_EQ(database.getKvDbObjectId(forward, true, KvDbHandle(0x33)), Kv::eOk);
  KvDbObject* object = nullptr;
  EXPECT_EQ(kvdbOpenObject(object, forward, KvDb::kForRead), Kv::eUnknownHandle);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ResidentObject, OpeningsFollowOneWriterOrManyReaders) {
  struct Case {
    const char* name;
    KvDb::OpenMode first;
    KvDb::OpenMode second;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"read then read", KvDb::kForRead, KvDb::kForRead, Kv::eOk},
      {"read then write", KvDb::kForRead, KvDb::kForWrite, Kv::eWasOpenForRead},
      {"write then read", KvDb::kForWrite, KvDb::kForRead, Kv::eWasOpenForWrite},
      {"write then write", KvDb::kForWrite, KvDb::kForWrite, Kv::eWasOpenForWrite},
      {"read then notify", KvDb::kForRead, KvDb::kForNotify, Kv::eOk},
      {"write then notify", KvDb::kForWrite, KvDb::kForNotify, Kv::eOk},
      {"notify then read", KvDb::kForNotify, KvDb::kForRead, Kv::eWasOpenForNotify},
      {"notify then write", KvDb::kForNotify, KvDb::kForWrite, Kv::eWasOpenForNotify},
      {"notify then notify", KvDb::kForNotify, KvDb::kForNotify, Kv::eWasOpenForNotify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbObject* first = nullptr;
    ASSERT_EQ(kvdbOpenObject(first, id_, c.first), Kv::eOk);
    EXPECT_EQ(first, object_);
    KvDbObject* second = nullptr;
    EXPECT_EQ(kvdbOpenObject(second, id_, c.second), c.expected);
    EXPECT_EQ(second, c.expected == Kv::eOk ? object_ : nullptr);
    if (second != nullptr) {
      EXPECT_EQ(second->close(), Kv::eOk);
    }
    EXPECT_EQ(first->close(), Kv::eOk);
    // Every opening ended: the object is closed again and a writer may come.
    EXPECT_EQ(object_->close(), Kv::eNotOpenForRead);
    KvDbObject* writer = nullptr;
    ASSERT_EQ(kvdbOpenObject(writer, id_, KvDb::kForWrite), Kv::eOk);
    writer->close();
  }
}

TEST_F(ResidentObject, OpenModesShowInTheEnabledQueries) {
  struct Case {
    KvDb::OpenMode mode;
    bool read;
    bool write;
    bool notify;
  };
  const Case cases[] = {{KvDb::kForRead, true, false, false},
                        {KvDb::kForWrite, true, true, false},
                        {KvDb::kForNotify, true, false, true}};
  EXPECT_FALSE(object_->isReadEnabled());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    KvDbObject* object = nullptr;
    ASSERT_EQ(kvdbOpenObject(object, id_, c.mode), Kv::eOk);
    EXPECT_EQ(object->isReadEnabled(), c.read);
    EXPECT_EQ(object->isWriteEnabled(), c.write);
    EXPECT_EQ(object->isNotifyEnabled(), c.notify);
    object->close();
    EXPECT_FALSE(object->isReadEnabled());
  }
  KvDbObject* unknownMode = nullptr;
  EXPECT_EQ(kvdbOpenObject(unknownMode, id_, static_cast<KvDb::OpenMode>(7)), Kv::eInvalidInput);
  EXPECT_EQ(unknownMode, nullptr);
}

TEST_F(ResidentObject, AssertsThrowWhenTheObjectIsNotOpenInTheMode) {
  struct Case {
    const char* name;
    int openMode;  // -1: not open
    Kv::ErrorStatus read;
    Kv::ErrorStatus write;
    Kv::ErrorStatus notify;
  };
  const Case cases[] = {
      {"closed", -1, Kv::eNotOpenForRead, Kv::eNotOpenForWrite, Kv::eNotOpenForWrite},
      {"open for read", KvDb::kForRead, Kv::eOk, Kv::eNotOpenForWrite, Kv::eNotOpenForWrite},
      {"open for write", KvDb::kForWrite, Kv::eOk, Kv::eOk, Kv::eOk},
      {"open for notify", KvDb::kForNotify, Kv::eOk, Kv::eNotOpenForWrite, Kv::eOk},
  };
  auto thrown = [](auto&& call) {
    try {
      call();
    } catch (const KvError& error) {
      return error.status();
    }
    return Kv::eOk;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbObject* object = nullptr;
    if (c.openMode >= 0) {
      ASSERT_EQ(kvdbOpenObject(object, id_, static_cast<KvDb::OpenMode>(c.openMode)), Kv::eOk);
    }
    EXPECT_EQ(thrown([&] { object_->assertReadEnabled(); }), c.read);
    EXPECT_EQ(thrown([&] { object_->assertWriteEnabled(); }), c.write);
    EXPECT_EQ(thrown([&] { object_->assertNotifyEnabled(); }), c.notify);
    EXPECT_EQ(thrown([&] { object_->setOwnerId(KvDbObjectId::kNull); }), c.write);
    if (object != nullptr) object->close();
  }
}

TEST(ObjectOpening, ObjectsOutsideADatabaseAreTheirMakersToChange) {
  KvDbPlaceHolder object;
  EXPECT_TRUE(object.isNewObject());
  EXPECT_TRUE(object.isReadEnabled());
  EXPECT_TRUE(object.isWriteEnabled());
  EXPECT_NO_THROW(object.assertReadEnabled());
  EXPECT_NO_THROW(object.assertWriteEnabled());
  EXPECT_NO_THROW(object.assertNotifyEnabled());
  EXPECT_EQ(object.upgradeOpen(), Kv::eOk);
  EXPECT_EQ(object.erase(), Kv::eNotInDatabase);
  EXPECT_EQ(object.createExtensionDictionary(), Kv::eNoDatabase);
  EXPECT_EQ(object.database(), nullptr);
}

TEST_F(ResidentObject, UpgradeAndDowngradeSwitchBetweenReaderAndWriter) {
  KvDbObject* object = nullptr;
  EXPECT_EQ(object_->upgradeOpen(), Kv::eNotOpenForRead);
  EXPECT_EQ(object_->downgradeOpen(), Kv::eWasNotOpenForWrite);

  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForRead), Kv::eOk);
  ASSERT_EQ(object->upgradeOpen(), Kv::eOk);
  EXPECT_TRUE(object->isWriteEnabled());
  EXPECT_EQ(object->upgradeOpen(), Kv::eWasOpenForWrite);
  KvDbObject* reader = nullptr;
  EXPECT_EQ(kvdbOpenObject(reader, id_, KvDb::kForRead), Kv::eWasOpenForWrite);
  ASSERT_EQ(object->downgradeOpen(), Kv::eOk);
  EXPECT_FALSE(object->isWriteEnabled());
  ASSERT_EQ(kvdbOpenObject(reader, id_, KvDb::kForRead), Kv::eOk);
  // With a second reader the object must not change under it.
  EXPECT_EQ(object->upgradeOpen(), Kv::eWasOpenForRead);
  reader->close();
  object->close();
  EXPECT_FALSE(object->isReadEnabled());
}

TEST(ObjectClosing, ClosingAnObjectOutsideADatabaseDeletesIt) {
  int destroyed = 0;
  auto* object = new CountedObject(destroyed);
  EXPECT_EQ(object->close(), Kv::eOk);
  EXPECT_EQ(destroyed, 1);
}

TEST(ObjectClosing, ClosingAResidentObjectKeepsIt) {
  int destroyed = 0;
  {
    KvDbDatabase database(false);
    auto* object = new CountedObject(destroyed);
    ASSERT_EQ(database.addKvDbObject(object), Kv::eOk);
    EXPECT_EQ(object->close(), Kv::eOk);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ResidentObject, ErasingMarksTheObjectAndUneraseRestoresIt) {
  KvDbObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForRead), Kv::eOk);
  EXPECT_THROW(object->erase(), KvError);
  object->close();

  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite), Kv::eOk);
  EXPECT_EQ(object->erase(false), Kv::eOk);
  EXPECT_EQ(object->erase(), Kv::eOk);
  EXPECT_TRUE(object->isErased());
  EXPECT_TRUE(id_.isErased());
  EXPECT_TRUE(id_.isValid());
  EXPECT_EQ(object->erase(), Kv::eWasErased);
  object->close();

  EXPECT_EQ(kvdbOpenObject(object, id_, KvDb::kForRead), Kv::eWasErased);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite, true), Kv::eOk);
  EXPECT_EQ(object->erase(false), Kv::eOk);
  EXPECT_FALSE(id_.isErased());
  object->close();
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForRead), Kv::eOk);
  object->close();
}

TEST(ObjectErasing, AnErasedEntityStaysInItsBlockInPlace) {
  KvDbDatabase database;
  KvDbBlockTableRecord* space = nullptr;
  ASSERT_EQ(kvdbOpenObject(space, database.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  KvDbObjectIdArray lines(3);
  for (KvDbObjectId& id : lines) {
    auto* line = new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 1, 0));
    ASSERT_EQ(space->appendKvDbEntity(id, line), Kv::eOk);
    line->close();
  }
  space->close();

  KvDbEntity* middle = nullptr;
  ASSERT_EQ(kvdbOpenObject(middle, lines[1], KvDb::kForWrite), Kv::eOk);
  ASSERT_EQ(middle->erase(), Kv::eOk);
  middle->close();

  ASSERT_EQ(kvdbOpenObject(space, database.modelSpaceId(), KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(space->entityIds(), lines);
  space->close();
  EXPECT_TRUE(lines[1].isErased());
  EXPECT_FALSE(lines[0].isErased());
}

TEST_F(ResidentObject, TheTypedOpenRefusesAnotherClassAndClosesAgain) {
  KvDbLine* line = nullptr;
  EXPECT_EQ(kvdbOpenObject(line, id_, KvDb::kForWrite), Kv::eNotThatKindOfClass);
  EXPECT_EQ(line, nullptr);
  KvDbObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite), Kv::eOk);
  object->close();
}

TEST_F(ResidentObject, AnExtensionDictionaryIsMadeOnceAndOwnedByTheObject) {
  KvDbObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForRead), Kv::eOk);
  EXPECT_THROW(object->createExtensionDictionary(), KvError);
  ASSERT_EQ(object->upgradeOpen(), Kv::eOk);
  ASSERT_EQ(object->createExtensionDictionary(), Kv::eOk);
  const KvDbObjectId dictionaryId = object->extensionDictionary();
  EXPECT_EQ(object->createExtensionDictionary(), Kv::eAlreadyInDb);
  EXPECT_EQ(object->extensionDictionary(), dictionaryId);
  object->close();

  EXPECT_EQ(dictionaryId.objectClass(), KvDbDictionary::desc());
  EXPECT_EQ(dictionaryId.database(), &database_);
  KvDbDictionary* dictionary = nullptr;
  ASSERT_EQ(kvdbOpenObject(dictionary, dictionaryId, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(dictionary->ownerId(), id_);
  EXPECT_EQ(dictionary->numEntries(), 0u);
  dictionary->close();
}

TEST_F(ResidentObject, PersistentReactorsAreKeptOnceEach) {
  KvDbObjectId reactorA;
  KvDbObjectId reactorB;
  ASSERT_EQ(database_.getKvDbObjectId(reactorA, true, KvDbHandle(0x100)), Kv::eOk);
  ASSERT_EQ(database_.getKvDbObjectId(reactorB, true, KvDbHandle(0x101)), Kv::eOk);
  KvDbObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite), Kv::eOk);
  object->addPersistentReactor(reactorA);
  object->addPersistentReactor(reactorB);
  object->addPersistentReactor(reactorA);
  object->addPersistentReactor(KvDbObjectId::kNull);
  EXPECT_EQ(object->persistentReactors(), (KvDbObjectIdArray{reactorA, reactorB}));
  EXPECT_EQ(object->removePersistentReactor(reactorA), Kv::eOk);
  EXPECT_EQ(object->removePersistentReactor(reactorA), Kv::eKeyNotFound);
  EXPECT_EQ(object->persistentReactors(), (KvDbObjectIdArray{reactorB}));
  ASSERT_EQ(object->downgradeOpen(), Kv::eOk);
  EXPECT_THROW(object->addPersistentReactor(reactorA), KvError);
  object->close();
}

KvResBuf xdataItem(int code, const KvChar* text, double real) {
  KvResBuf item;
  item.restype = code;
  item.text = text;
  item.real = real;
  return item;
}

TEST_F(ResidentObject, TheCommonPartTravelsThroughTheBinaryFiler) {
  KvDbObjectId owner;
  KvDbObjectId reactor;
  ASSERT_EQ(database_.getKvDbObjectId(owner, true, KvDbHandle(0x200)), Kv::eOk);
  ASSERT_EQ(database_.getKvDbObjectId(reactor, true, KvDbHandle(0x201)), Kv::eOk);
  KvDbObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite), Kv::eOk);
  object->setOwnerId(owner);
  object->addPersistentReactor(reactor);
  object->setXData({xdataItem(1001, u"NORVANE", 0.0), xdataItem(1040, u"", 2.5)});
  ASSERT_EQ(object->createExtensionDictionary(), Kv::eOk);

  KvDbMemoryDwgFiler filer(KvDb::kCopyFiler, &database_);
  ASSERT_EQ(object->dwgOut(&filer), Kv::eOk);
  filer.rewind();
  KvDbPlaceHolder copy;
  ASSERT_EQ(copy.dwgIn(&filer), Kv::eOk);
  EXPECT_EQ(copy.ownerId(), owner);
  EXPECT_EQ(copy.extensionDictionary(), object->extensionDictionary());
  EXPECT_EQ(copy.persistentReactors(), (KvDbObjectIdArray{reactor}));
  ASSERT_EQ(copy.xData().size(), 2u);
  EXPECT_EQ(copy.xData()[0].restype, 1001);
  EXPECT_EQ(kvStringToUtf8(copy.xData()[0].text), "NORVANE");
  EXPECT_DOUBLE_EQ(copy.xData()[1].real, 2.5);
  EXPECT_TRUE(copy.objectId().isNull());
  object->close();

  // Reading the object back from a filer that holds something else leaves it as it was.
  KvDbMemoryDwgFiler wrong;
  wrong.writeKvDbHandle(KvDbHandle(1));
  wrong.writeString(u"not an owner");
  KvDbPlaceHolder untouched;
  untouched.setXData({xdataItem(1000, u"kept", 0.0)});
  EXPECT_EQ(untouched.dwgIn(&wrong), Kv::eFilerError);
  ASSERT_EQ(untouched.xData().size(), 1u);
  EXPECT_EQ(kvStringToUtf8(untouched.xData()[0].text), "kept");
}

TEST_F(ResidentObject, ACloneIsAFreeCopyOfTheSameClass) {
  KvDbObjectId reactor;
  ASSERT_EQ(database_.getKvDbObjectId(reactor, true, KvDbHandle(0x300)), Kv::eOk);
  KvDbObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite), Kv::eOk);
  object->setOwnerId(database_.namedObjectsDictionaryId());
  object->addPersistentReactor(reactor);
  object->setXData({xdataItem(1000, u"copied", 0.0)});
  ASSERT_EQ(object->createExtensionDictionary(), Kv::eOk);
  ASSERT_EQ(object->downgradeOpen(), Kv::eOk);

  std::unique_ptr<KvRxObject> made(object->clone());
  object->close();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->isA(), KvDbPlaceHolder::desc());
  auto* copy = KvDbPlaceHolder::cast(made.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, object_);
  EXPECT_TRUE(copy->isNewObject());
  EXPECT_TRUE(copy->ownerId().isNull());
  EXPECT_TRUE(copy->extensionDictionary().isNull());
  EXPECT_EQ(copy->persistentReactors(), (KvDbObjectIdArray{reactor}));
  ASSERT_EQ(copy->xData().size(), 1u);
  EXPECT_EQ(kvStringToUtf8(copy->xData()[0].text), "copied");

  // Cloning reads the original, so it must be open.
  EXPECT_THROW(object_->clone(), KvError);
}

TEST(ObjectClone, AConcreteClassCopiesItsOwnFields) {
  KvDbLine line(KvGePoint3d(1, 2, 3), KvGePoint3d(4, 5, 6));
  std::unique_ptr<KvRxObject> made(line.clone());
  auto* copy = KvDbLine::cast(made.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->startPoint().isEqualTo(KvGePoint3d(1, 2, 3)));
  EXPECT_TRUE(copy->endPoint().isEqualTo(KvGePoint3d(4, 5, 6)));
}

TEST_F(ResidentObject, InjectedOpenFaultsStrikeOnceAndLeaveTheObjectClosed) {
  struct Case {
    const char* name;
    bool throws;
    Kv::ErrorStatus status;
  };
  const Case cases[] = {{"a status", false, Kv::eFileAccessErr}, {"an exception", true, Kv::eFaultInjected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.throws) {
      KvDbFaults::throwOnOpenOnce(id_.handle());
    } else {
      KvDbFaults::failOpenOnce(id_.handle(), c.status);
    }
    // A fault for another handle does not fire here.
    KvDbFaults::failOpenOnce(KvDbHandle(id_.handle().value() + 1), Kv::eOutOfMemory);
    KvDbObject* object = nullptr;
    if (c.throws) {
      try {
        kvdbOpenObject(object, id_, KvDb::kForWrite);
        ADD_FAILURE() << "the open did not throw";
      } catch (const KvError& error) {
        EXPECT_EQ(error.status(), c.status);
      }
    } else {
      EXPECT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite), c.status);
    }
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(kvdbOpenObject(object, id_, KvDb::kForWrite), Kv::eOk);
    object->close();
    KvDbFaults::reset();
  }
}

TEST_F(ResidentObject, InjectedFaultsComeBeforeTheObjectsOwnState) {
  KvDbObject* writer = nullptr;
  ASSERT_EQ(kvdbOpenObject(writer, id_, KvDb::kForWrite), Kv::eOk);
  KvDbFaults::failOpenOnce(id_.handle(), Kv::eOutOfMemory);
  KvDbObject* reader = nullptr;
  EXPECT_EQ(kvdbOpenObject(reader, id_, KvDb::kForRead), Kv::eOutOfMemory);
  EXPECT_EQ(kvdbOpenObject(reader, id_, KvDb::kForRead), Kv::eWasOpenForWrite);
  writer->close();
  KvDbFaults::failOpenOnce(id_.handle(), Kv::eOutOfMemory);
  KvDbFaults::reset();
  ASSERT_EQ(kvdbOpenObject(reader, id_, KvDb::kForRead), Kv::eOk);
  reader->close();
}

TEST(DatabaseFaults, ReadAndSaveFaultsAreTakenOnce) {
  EXPECT_FALSE(KvDbFaults::takeThrowOnRead());
  KvDbFaults::throwOnNextRead();
  EXPECT_TRUE(KvDbFaults::takeThrowOnRead());
  EXPECT_FALSE(KvDbFaults::takeThrowOnRead());

  EXPECT_EQ(KvDbFaults::takeSaveFailure(), Kv::eOk);
  KvDbFaults::failNextSave(Kv::eFileWriteError);
  EXPECT_EQ(KvDbFaults::takeSaveFailure(), Kv::eFileWriteError);
  EXPECT_EQ(KvDbFaults::takeSaveFailure(), Kv::eOk);

  KvDbFaults::throwOnNextRead();
  KvDbFaults::failNextSave(Kv::eFileWriteError);
  KvDbFaults::reset();
  EXPECT_FALSE(KvDbFaults::takeThrowOnRead());
  EXPECT_EQ(KvDbFaults::takeSaveFailure(), Kv::eOk);
}

}  // namespace
