// Decoding on worker threads: the pool's size, which definitions may load
// in the background, one task per definition, the idle hook's order and
// what it asks the host to redraw, and definitions that are unloaded,
// erased or gone while their load is queued or running.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_object_reactor.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_rx_variables.h"
#include "image_async_loader.h"
#include "image_fixture.h"
#include "imaging/pixor_image.h"
#include "imp_raster_image_def.h"

namespace {

using namespace imgenabler_test;
using imgenabler::ImageAsyncLoader;
using imgenabler::ImageLoadPool;

// Runs decodes of small PNG files on worker threads and checks what the idle hook then reports and
// asks of the host. A load goes through three steps: submitIfNotPending queues a task, a worker
// finishes it and finishedLoads rises, and onIdle, called on the test's thread, takes it off the
// pending list and may request a redraw. Tests wait with waitForFinished before they call onIdle,
// so its answer does not hang on timing. IMAGEASYNC, the installed internal services and the
// process loader outlive a single test, so fixtures and tests put them back. The later tests ask
// for scan lines, most with IMAGEASYNC at 0 so that the decode happens inside the call.
void setImageAsync(std::int16_t value) { setSystemVariable(u"IMAGEASYNC", value); }

// Waits (briefly, on the test's thread) until the loader has `count`
// finished loads; the loader itself never waits.
bool waitForFinished(const ImageAsyncLoader& loader, std::size_t count) {
  // Up to 2000 sleeps of at least 1 ms give a slow machine two seconds or more, while a load that
  // is already done costs no wait.
  for (int i = 0; i < 2000 && loader.finishedLoads() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The count is read once more, so a load that finishes during the last sleep still counts. A
  // timeout gives false, and callers wrap the call in ASSERT_TRUE to end the test there.
  return loader.finishedLoads() >= count;
}

TEST(ImageLoadPool, UsesThreeQuartersOfTheHardwareThreadsBetweenOneAndThirtyTwo) {
  // The product is rounded down and then held to the range: 2 threads give 1.5 and so 1, 42 give
  // 31.5 and so 31, and 43 give 32.25, the first listed count to reach the limit of 32. A hardware
  // count of 0, which the standard library reports when it cannot tell, still gets one worker.
  const struct {
    unsigned hardware;
    unsigned workers;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {4, 3}, {8, 6}, {42, 31}, {43, 32}, {64, 32}, {256, 32}};
  for (const auto& c : cases) EXPECT_EQ(ImageLoadPool::poolSize(c.hardware), c.workers) << c.hardware;
}

// With one worker, the first task blocks on a promise and the second has to stay in the queue
// behind it. The test then holds that state while the stop begins, which makes the outcome the
// same on each run.
TEST(ImageLoadPool, StoppingDropsQueuedTasksUnrunAndLetsARunningOneFinish) {
  ImageLoadPool pool;
  pool.startWorkers(1);
  std::promise<void> started;
  std::promise<void> release;
  // A shared_future can be copied into the task, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  std::future<Kv::ErrorStatus> running = pool.submitTask([&started, released] {
    started.set_value();
    released.wait();
    return Kv::eOk;
  });
  // Atomic because a worker would write it while the test's thread reads it.
  std::atomic<bool> ran{false};
  std::future<Kv::ErrorStatus> queued = pool.submitTask([&ran] {
    ran = true;
    return Kv::eOk;
  });
  // The stop may begin only once the worker has taken the first task; otherwise that task could
  // itself still be queued and be dropped.
  started.get_future().wait();
  // The stop runs on its own thread because the running task ends only after release is set
  // further down. A stop that waits for that task would never return if it were called here.
  std::thread stopper([&pool] { pool.stopWorkers(); });
  while (!pool.stopping()) std::this_thread::yield();
  // Released only after stopping() is true, so the freed worker finds the stop already under way
  // and does not go on to the queued task.
  release.set_value();
  stopper.join();
  EXPECT_EQ(running.get(), Kv::eOk);
  // A task destroyed without being run breaks its promise, so get() throws instead of blocking for
  // good.
  EXPECT_THROW(queued.get(), std::future_error);
  EXPECT_FALSE(ran);
}

// A drawing with two image definitions of real files, their images, and
// the host's internal services installed.
class BackgroundLoads : public ::testing::Test {
 protected:
  // The services and IMAGEASYNC are in place before the definitions are made. The two files differ
  // in size, 64 x 32 and 16 x 16, and the scan line tests rely on the first one's measures.
  void SetUp() override {
    kvadSetInternalServices(&services_);
    setImageAsync(1);
    writePng(drawing_.folder() / "a.png", 64, 32);
    writePng(drawing_.folder() / "b.png", 16, 16);
    first_ = drawing_.addDefinition((drawing_.folder() / "a.png").string());
    second_ = drawing_.addDefinition((drawing_.folder() / "b.png").string());
    firstImage_ = drawing_.addImage(first_);
    secondImage_ = drawing_.addImage(second_);
  }
  // The host keeps a pointer to services_, so it is cleared before the fixture's members are
  // destroyed. The drawing is therefore taken down with no services installed.
  void TearDown() override {
    setImageAsync(0);
    kvadSetInternalServices(nullptr);
  }

  // The pointer outlives the opened object, which closes on return, so it may be used only while
  // the drawing still holds the definition. The result is null if the implementation is of another
  // type.
  KvDbImpRasterImageDef* implementation(KvDbObjectId definition) {
    Opened<KvDbRasterImageDef> opened(definition, KvDb::kForRead);
    return dynamic_cast<KvDbImpRasterImageDef*>(opened->ptrImp());
  }
  bool submit(ImageAsyncLoader& loader, KvDbObjectId definition) {
    // The task captures the shared state and not the definition, so a worker touches no database
    // object and the state lives as long as the task does.
    std::shared_ptr<DefinitionImageState> state = implementation(definition)->imageState();
    return loader.submitIfNotPending(definition, [state] { return imgenabler::runAsyncLoad(state); });
  }
  bool decoded(KvDbObjectId definition) {
    std::shared_ptr<DefinitionImageState> state = implementation(definition)->imageState();
    // A worker may be filling in the wrapper at this moment, so it is read under the state's own
    // mutex.
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->wrapper != nullptr && state->wrapper->isLoaded();
  }

  KvAdInternalServices services_;
  ImageDrawing drawing_;
  KvDbObjectId first_, second_, firstImage_, secondImage_;
};

// Each condition is switched off alone and put back before the next, so each false answer has one
// cause. Of the values tried for IMAGEASYNC, only 1 allows background loads; 0 and 2 do not.
TEST_F(BackgroundLoads, AreOnlyForThisModulesDefinitionsWhenTheHostAllowsThem) {
  KvDbImpRasterImageDef* ours = implementation(first_);
  EXPECT_TRUE(imgenabler::isAsyncLoadEnabled(ours));
  for (std::int16_t value : {0, 2}) {
    setImageAsync(value);
    EXPECT_FALSE(imgenabler::isAsyncLoadEnabled(ours)) << value;
  }
  setImageAsync(1);
  services_.setSupportsAsyncImageLoad(false);
  EXPECT_FALSE(imgenabler::isAsyncLoadEnabled(ours));
  services_.setSupportsAsyncImageLoad(true);
  kvadSetInternalServices(nullptr);
  EXPECT_FALSE(imgenabler::isAsyncLoadEnabled(ours)) << "without the host's internal services";
  kvadSetInternalServices(&services_);
  EXPECT_FALSE(imgenabler::isAsyncLoadEnabled(nullptr));
}

TEST_F(BackgroundLoads, LoadingOpensTheFileAndTheBackgroundDecodesIt) {
  // Two kinds of loaded are told apart here: the definition reports isLoaded as soon as its file
  // is open, while the wrapper in the shared state does so only after the decode.
  EXPECT_FALSE(decoded(first_)) << "a load opens the file only";
  {
    Opened<KvDbRasterImageDef> definition(first_, KvDb::kForRead);
    EXPECT_TRUE(definition->isLoaded());
  }
  ImageAsyncLoader loader(2);
  EXPECT_TRUE(submit(loader, first_));
  EXPECT_FALSE(submit(loader, first_)) << "one task per definition";
  EXPECT_TRUE(loader.isPending(first_));
  loader.registerWaitingImage(firstImage_, first_);
  ASSERT_TRUE(waitForFinished(loader, 1));
  // A finished task still blocks a second submission for the same definition, since only onIdle
  // clears the entry.
  EXPECT_TRUE(loader.isPending(first_)) << "pending until the idle hook handles it";
  EXPECT_TRUE(loader.onIdle());
  EXPECT_FALSE(loader.isPending(first_));
  EXPECT_TRUE(decoded(first_));
  // The redraw goes to the image registered as waiting, not to the definition, and one flush
  // follows it.
  ASSERT_EQ(services_.regenRequests().size(), 1u);
  EXPECT_EQ(services_.regenRequests()[0], firstImage_);
  EXPECT_EQ(services_.flushes(), 1);
  EXPECT_FALSE(loader.onIdle()) << "nothing pending";
}

TEST_F(BackgroundLoads, TheIdleHookHandlesOneFinishedLoadACallSmallestIdFirst) {
  ImageAsyncLoader loader(2);
  // Submitted with the second definition first, and with two workers that may finish in either
  // order, so neither submission nor completion order can pass for the order by id.
  ASSERT_TRUE(submit(loader, second_));
  ASSERT_TRUE(submit(loader, first_));
  loader.registerWaitingImage(secondImage_, second_);
  loader.registerWaitingImage(firstImage_, first_);
  // Both must be done before the first idle call. With only one finished, the hook would have no
  // choice to make.
  ASSERT_TRUE(waitForFinished(loader, 2));
  ASSERT_TRUE(loader.onIdle());
  // The order is worked out from the handles, so the test does not depend on which definition was
  // given the lower one.
  const KvDbObjectId smaller = first_.handle().value() < second_.handle().value() ? first_ : second_;
  const KvDbObjectId larger = smaller == first_ ? second_ : first_;
  EXPECT_FALSE(loader.isPending(smaller));
  EXPECT_TRUE(loader.isPending(larger));
  ASSERT_TRUE(loader.onIdle());
  EXPECT_FALSE(loader.isPending(larger));
  ASSERT_EQ(services_.regenRequests().size(), 2u);
  EXPECT_EQ(services_.regenRequests()[0], smaller == first_ ? firstImage_ : secondImage_);
}

// The two cases fail at different moments: the second definition is unloaded before its task runs,
// so there is nothing to decode, while the first is erased after its decode but before the idle
// hook sees it. Both calls to onIdle still return true, because each takes a finished entry off
// the list, yet without a redraw request there is no flush either.
TEST_F(BackgroundLoads, ADefinitionErasedOrUnloadedMeanwhileAsksForNoRedraw) {
  {
    Opened<KvDbRasterImageDef> definition(second_, KvDb::kForWrite);
    ASSERT_EQ(definition->unload(), Kv::eOk);
  }
  ImageAsyncLoader loader(1);
  ASSERT_TRUE(submit(loader, first_));
  ASSERT_TRUE(submit(loader, second_));
  loader.registerWaitingImage(firstImage_, first_);
  loader.registerWaitingImage(secondImage_, second_);
  ASSERT_TRUE(waitForFinished(loader, 2));
  {
    Opened<KvDbRasterImageDef> definition(first_, KvDb::kForWrite);
    ASSERT_EQ(definition->erase(), Kv::eOk);
  }
  EXPECT_TRUE(loader.onIdle());
  EXPECT_TRUE(loader.onIdle());
  EXPECT_TRUE(services_.regenRequests().empty());
  EXPECT_EQ(services_.flushes(), 0);
  EXPECT_FALSE(decoded(second_)) << "an unloaded definition decodes nothing";
}

TEST_F(BackgroundLoads, ALoadQueuedWhenItsDrawingGoesWorksOnStateThatLives) {
  std::shared_ptr<DefinitionImageState> state = implementation(first_)->imageState();
  // A weak pointer watches the state without keeping it alive, so expired() tells whether anything
  // else still holds it.
  std::weak_ptr<DefinitionImageState> watched = state;
  auto loader = std::make_unique<ImageAsyncLoader>(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The first task holds the only worker until the drawing has gone.
  ASSERT_TRUE(loader->submitIfNotPending(second_, [released] {
    released.wait();
    return Kv::eOk;
  }));
  // This task waits behind the blocked one, so its captured copy of the state is still held when
  // the drawing is replaced.
  ASSERT_TRUE(loader->submitIfNotPending(first_, [state] { return imgenabler::runAsyncLoad(state); }));
  loader->registerWaitingImage(firstImage_, first_);
  // The test gives up its own reference first; otherwise the check after the drawing has gone
  // would pass because of this variable and not because of the queued task.
  state.reset();
  drawing_.read(drawing_.folder() / "missing.dxf");  // the drawing and its definitions go
  EXPECT_FALSE(watched.expired()) << "the queued load keeps the state";
  release.set_value();
  // Both tasks still run to their end and count as finished, although their definitions no longer
  // exist.
  ASSERT_TRUE(waitForFinished(*loader, 2));
  EXPECT_FALSE(loader->onIdle()) << "the loads of a drawing that went are forgotten, nothing redrawn";
  EXPECT_TRUE(services_.regenRequests().empty());
  // Destroying the loader ends its worker and the tasks it held, so no reference to the state
  // remains.
  loader.reset();
  EXPECT_TRUE(watched.expired()) << "and the state goes with the finished task";
}

TEST_F(BackgroundLoads, AFailedOrThrowingTaskNeverLeavesTheIdleHook) {
  ImageAsyncLoader loader(1);
  // The return type is written out because a lambda that only throws would be deduced to return
  // void. The exception is raised on the worker, still counts as a finished load, and must not
  // surface in onIdle, which clears the entry as usual.
  ASSERT_TRUE(loader.submitIfNotPending(first_, []() -> Kv::ErrorStatus { throw std::runtime_error("decoder"); }));
  loader.registerWaitingImage(firstImage_, first_);
  ASSERT_TRUE(waitForFinished(loader, 1));
  EXPECT_NO_THROW(EXPECT_TRUE(loader.onIdle()));
  EXPECT_TRUE(services_.regenRequests().empty());
  EXPECT_FALSE(loader.isPending(first_));
}

TEST_F(BackgroundLoads, TheExportsUseTheProcessLoaderAndNeverMakeOne) {
  KvDbImpRasterImageDef* ours = implementation(first_);
  // An earlier test may have left a process loader behind, so it is stopped first; only then does
  // the null check below show that the two queries made none.
  imgenabler::stopImageAsyncLoader();
  EXPECT_FALSE(kvdbRasterImageIsLoadingAsync(first_));
  EXPECT_FALSE(kvdbRasterImageAsyncTaskOnIdle());
  EXPECT_EQ(imgenabler::madeImageAsyncLoader(), nullptr) << "asking starts no workers";
  ASSERT_TRUE(imgenabler::submitBackgroundLoad(*ours));
  EXPECT_TRUE(kvdbRasterImageIsLoadingAsync(first_));
  // This call may be made only after the check for a null loader, and it reaches the same loader
  // that submitBackgroundLoad used.
  ASSERT_TRUE(waitForFinished(imgenabler::imageAsyncLoader(), 1));
  EXPECT_TRUE(kvdbRasterImageAsyncTaskOnIdle());
  EXPECT_FALSE(kvdbRasterImageIsLoadingAsync(first_));
  EXPECT_FALSE(kvdbRasterImageAsyncTaskOnIdle());
  EXPECT_TRUE(decoded(first_));
  imgenabler::stopImageAsyncLoader();
}

}  // namespace

namespace {

// Counts the changes a block reference is told of.
class ChangeCounter : public KvDbObjectReactor {
 public:
  // Counts without looking at the object, so one counter can serve both references and the tests
  // compare totals.
  void modified(const KvDbObject*) override { ++changes; }
  int changes = 0;
};

// The working drawing references a second drawing, which holds an image
// definition, through a block with two references.
class ReferencedDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    kvadSetInternalServices(&services_);
    writePng(host_.folder() / "site.png", 8, 8);
    {
      KvDbBlockTable* table = nullptr;
      ASSERT_EQ(host_.database().getBlockTable(table, KvDb::kForWrite), Kv::eOk);
      auto* record = new KvDbBlockTableRecord();
      ASSERT_EQ(record->setName(u"xref"), Kv::eOk);
      ASSERT_EQ(table->add(block_, record), Kv::eOk);
      // The record and the table are closed before the loop below opens model space and makes
      // references to the block.
      record->close();
      table->close();
    }
    for (int i = 0; i < 2; ++i) {
      Opened<KvDbBlockTableRecord> model(host_.database().modelSpaceId(), KvDb::kForWrite);
      KvDbObjectId id;
      auto* reference = new KvDbBlockReference(KvGePoint3d(i, 0, 0), block_);
      ASSERT_EQ(model->appendKvDbEntity(id, reference), Kv::eOk);
      reference->addReactor(&counter_);
      reference->close();
      references_.push_back(id);
    }
    // Ties the second database to the block in the first. Through this link a change or a finished
    // load in referenced_ reaches the block's references in host_.
    services_.addXref(&referenced_, block_, KvDbXrefGraphNode::kChanged);
    KvDbObjectId dictionaryId;
    ASSERT_EQ(KvDbRasterImageDef::createImageDictionary(&referenced_, dictionaryId), Kv::eOk);
    Opened<KvDbDictionary> dictionary(dictionaryId, KvDb::kForWrite);
    auto* definition = new KvDbRasterImageDef();
    ASSERT_EQ(dictionary->setAt(u"site", definition, definition_), Kv::eOk);
    definition->close();
  }
  // The reactors must come off here. counter_ is declared last and so destroyed first, while the
  // references in host_ would still hold its address.
  void TearDown() override {
    for (KvDbObjectId id : references_) {
      Opened<KvDbBlockReference> reference(id, KvDb::kForWrite);
      reference->removeReactor(&counter_);
    }
    kvadSetInternalServices(nullptr);
  }

  KvAdInternalServices services_;
  ImageDrawing host_;
  KvDbDatabase referenced_;
  KvDbObjectId block_;
  KvDbObjectId definition_;
  std::vector<KvDbObjectId> references_;
  ChangeCounter counter_;
};

TEST_F(ReferencedDrawing, ChangingADefinitionThereMarksTheReferencesHere) {
  // Setting up the fixture may already have raised the count, so only the difference is compared.
  // Opening the definition for write and closing it is enough to count as a change; nothing in it
  // is altered.
  const int before = counter_.changes;
  {
    Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForWrite);
    ASSERT_EQ(definition.status(), Kv::eOk);
  }
  EXPECT_EQ(counter_.changes, before + 2) << "each reference heard of the change once";
}

TEST_F(ReferencedDrawing, ALoadFinishedThereAsksForTheReferencesHereToBeDrawnAgain) {
  ImageAsyncLoader loader(1);
  // The task decodes nothing and no waiting image is registered, so the requests checked below can
  // come only from the link between the drawings.
  ASSERT_TRUE(loader.submitIfNotPending(definition_, [] { return Kv::eOk; }));
  ASSERT_TRUE(waitForFinished(loader, 1));
  ASSERT_TRUE(loader.onIdle());
  // The whole lists are compared, so both references must be asked for once, in the order they
  // were created.
  EXPECT_EQ(services_.regenRequests(), references_);
  EXPECT_EQ(services_.flushes(), 1);
}

TEST_F(ReferencedDrawing, UnloadingADefinitionTellsTheHostsMonitor) {
  Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForWrite);
  ASSERT_EQ(definition->unload(), Kv::eOk);
  ASSERT_EQ(services_.unloadedDefinitions().size(), 1u);
  EXPECT_EQ(services_.unloadedDefinitions()[0], definition_);
}

}  // namespace

namespace {

// The maximum is the last pixel and not the count, so a 64 x 32 request ends at 63 and 31.
KvGiRequestScanLines rectangle(std::int32_t width, std::int32_t height, std::int16_t display) {
  KvGiRequestScanLines request;
  request.pixelMaxX = width - 1;
  request.pixelMaxY = height - 1;
  request.display = display;
  return request;
}

TEST_F(BackgroundLoads, ScanLinesAreMadeAtOnceWhenTheRequestCannotWait) {
  setImageAsync(0);
  Opened<KvDbRasterImageDef> definition(first_, KvDb::kForRead);
  KvGiSentScanLines* rows =
      definition->makeScanLines(rectangle(64, 32, 5), KvGeMatrix2d(), nullptr, true, false, 50, 50, 0);
  ASSERT_NE(rows, nullptr) << "without background loading the image is decoded for the request";
  EXPECT_EQ(rows->width, 64u);
  EXPECT_EQ(rows->height, 32u);
  ASSERT_NE(rows->pixels, nullptr);
  // The gradient's last column is full red; green runs from the file's
  // bottom row (none) to its top row (full), and rows run top down.
  EXPECT_EQ(rows->pixels[63 * 4], 255);
  EXPECT_EQ(rows->pixels[63 * 4 + 1], 255);
  EXPECT_EQ(rows->pixels[31 * rows->rowBytes + 1], 0);
  // Called on the definition directly, makeScanLines leaves both the pixel array and the record to
  // the caller. The array goes first because it is reached through the record.
  delete[] rows->pixels;
  delete rows;
  KvGeMatrix2d flat;
  // A zero here maps all rows onto one line, so device pixels cannot be traced back to image
  // pixels.
  flat.entry[1][1] = 0.0;
  EXPECT_EQ(definition->makeScanLines(rectangle(4, 4, 5), flat, nullptr, true, false, 50, 50, 0), nullptr)
      << "a transform that flattens the image gives no rows";
}

TEST_F(BackgroundLoads, AScanLineRequestThatCanWaitQueuesTheDecodeAndAnswersNothingYet) {
  Opened<KvDbRasterImageDef> definition(first_, KvDb::kForRead);
  // Null here means not yet, not failure: the same request succeeds once the load has finished and
  // the idle hook has run.
  EXPECT_EQ(definition->makeScanLines(rectangle(8, 8, 5), KvGeMatrix2d(), nullptr, true, false, 50, 50, 0), nullptr);
  EXPECT_TRUE(kvdbRasterImageIsLoadingAsync(first_));
  ASSERT_TRUE(waitForFinished(imgenabler::imageAsyncLoader(), 1));
  EXPECT_TRUE(kvdbRasterImageAsyncTaskOnIdle());
  KvGiSentScanLines* rows =
      definition->makeScanLines(rectangle(8, 8, 5), KvGeMatrix2d(), nullptr, true, false, 50, 50, 0);
  ASSERT_NE(rows, nullptr) << "the decoded image serves the next request at once";
  EXPECT_EQ(rows->width, 8u);
  delete[] rows->pixels;
  delete rows;
  // A request that must be answered now is, even with background loading.
  Opened<KvDbRasterImageDef> other(second_, KvDb::kForRead);
  // The second image has not been decoded and IMAGEASYNC is still 1. The display value of 0, where
  // the calls above pass 5, is what makes this request decode at once.
  rows = other->makeScanLines(rectangle(4, 4, 0), KvGeMatrix2d(), nullptr, true, false, 50, 50, 0);
  ASSERT_NE(rows, nullptr);
  delete[] rows->pixels;
  delete rows;
  // The process loader would otherwise carry its worker threads into the next test.
  imgenabler::stopImageAsyncLoader();
}

}  // namespace

namespace {

// A request for the whole 64 x 32 image drawn one device pixel a pixel,
// device y growing downward.
KvGiRequestScanLines wholeImage(std::int16_t display) {
  // Pixel centres lie on whole numbers, so the edges are half a pixel out: from -0.5 to 63.5 is 64
  // columns, and from -0.5 to 31.5 is 32 rows. The lower left corner has the larger y because
  // device y grows downward.
  KvGiRequestScanLines request = rectangle(64, 32, display);
  request.lowerLeft = KvGePoint2d(-0.5, 31.5);
  request.upperRight = KvGePoint2d(63.5, -0.5);
  return request;
}

TEST_F(BackgroundLoads, AnImageAnswersScanLinesFromItsDefinition) {
  setImageAsync(0);
  Opened<KvDbRasterImage> image(firstImage_, KvDb::kForRead);
  // The top bit is the transparency flag and the rest is display 5. The cast is needed because
  // 0x8005 is 32773, beyond the 32767 a signed 16-bit value can hold.
  KvGiRequestScanLines request = wholeImage(static_cast<std::int16_t>(0x8005));
  KvGiSentScanLines* rows = image->getScanLines(request);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->status, 0);
  EXPECT_EQ(rows->image, firstImage_);
  ASSERT_NE(rows->pixels, nullptr);
  EXPECT_EQ(rows->width, 64u);
  EXPECT_EQ(rows->height, 32u);
  EXPECT_EQ(rows->pixels[63 * 4], 255) << "the last column is full red";
  // getScanLines changes the request it is given, so a caller who wants transparency again must
  // set the bit again.
  EXPECT_EQ(request.display, 5) << "the transparency bit is taken from the caller's word";
  EXPECT_TRUE(image->freeScanLines(rows));
}

// A refusal is a record with status 1 and no pixels, never null in the cases here, and it has to
// be freed like a successful one. The three stages change one condition at a time: moving view
// with RTDISPLAY 1, moving view with RTDISPLAY 0, then a still view with the definition unloaded.
TEST_F(BackgroundLoads, AnImageWithoutAShownDefinitionOrWhileTheViewMovesAnswersTheFailedRecord) {
  setImageAsync(0);
  services_.setNavigating(true);
  setSystemVariable(u"RTDISPLAY", 1);
  {
    Opened<KvDbRasterImage> image(firstImage_, KvDb::kForRead);
    KvGiRequestScanLines request = wholeImage(5);
    KvGiSentScanLines* failed = image->getScanLines(request);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->status, 1);
    EXPECT_EQ(failed->secondFlag, 1);
    EXPECT_EQ(failed->pixels, nullptr);
    image->freeScanLines(failed);
  }
  setSystemVariable(u"RTDISPLAY", 0);
  {
    Opened<KvDbRasterImage> image(firstImage_, KvDb::kForRead);
    KvGiRequestScanLines request = wholeImage(5);
    KvGiSentScanLines* drafted = image->getScanLines(request);
    EXPECT_EQ(drafted->status, 0) << "with RTDISPLAY 0 the moving view gets a draft";
    image->freeScanLines(drafted);
  }
  // Navigation ends before the last stage, so the failure there can come only from the unloaded
  // definition.
  services_.setNavigating(false);
  setSystemVariable(u"RTDISPLAY", 1);
  {
    Opened<KvDbRasterImageDef> definition(first_, KvDb::kForWrite);
    ASSERT_EQ(definition->unload(), Kv::eOk);
  }
  Opened<KvDbRasterImage> image(firstImage_, KvDb::kForRead);
  KvGiRequestScanLines request = wholeImage(5);
  KvGiSentScanLines* failed = image->getScanLines(request);
  EXPECT_EQ(failed->status, 1) << "an unloaded definition shows nothing";
  image->freeScanLines(failed);
}

}  // namespace

namespace {

TEST_F(BackgroundLoads, AClippedImageShowsOnlyWhatItsBoundaryHolds) {
  setImageAsync(0);
  {
    Opened<KvDbRasterImage> image(firstImage_, KvDb::kForWrite);
    // The boundary is a closed polygon, with the first corner repeated as the fifth point. From
    // -0.5 to 31.5 it covers columns 0 to 31 over the full height, so it does not matter which way
    // the rows run.
    KvGePoint2dArray leftHalf;
    for (const KvGePoint2d& corner : {KvGePoint2d(-0.5, -0.5), KvGePoint2d(31.5, -0.5), KvGePoint2d(31.5, 31.5),
                                      KvGePoint2d(-0.5, 31.5), KvGePoint2d(-0.5, -0.5)}) {
      leftHalf.append(corner);
    }
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, leftHalf), Kv::eOk);
  }
  Opened<KvDbRasterImage> image(firstImage_, KvDb::kForRead);
  KvGiRequestScanLines request = wholeImage(static_cast<std::int16_t>(0x8005));
  KvGiSentScanLines* rows = image->getScanLines(request);
  ASSERT_NE(rows->pixels, nullptr);
  // Alpha is the fourth byte of a pixel: for (50, 5) that is byte 203 of the sixth row. The lambda
  // reads through rows, so it may be used only before freeScanLines.
  const auto alphaAt = [rows](int x, int y) { return rows->pixels[y * rows->rowBytes + x * 4 + 3]; };
  EXPECT_EQ(alphaAt(10, 5), 255) << "inside the boundary";
  EXPECT_EQ(alphaAt(50, 5), 0) << "outside it nothing shows";
  image->freeScanLines(rows);
}

}  // namespace

namespace {

struct UnanswerableRequest {
  const char* name;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*spoil)(KvGiRequestScanLines& request);
};

// GoogleTest finds this by the argument's type and prints the row's name in place of its raw
// bytes.
void PrintTo(const UnanswerableRequest& row, std::ostream* out) { *out << row.name; }

// BackgroundLoads already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UnanswerableScanLines : public BackgroundLoads, public ::testing::WithParamInterface<UnanswerableRequest> {};

// Not-a-number has its own row because comparisons with it are false, so a test for ratio <= 0
// alone would let it through. For the ratio near zero, 64 pixels over 1e-12 would be 6.4e13, where
// an unsigned 32-bit field ends at 4294967295. The last argument turns each row's name into the
// test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Requests, UnanswerableScanLines,
    ::testing::Values(UnanswerableRequest{"RatioZero", [](KvGiRequestScanLines& r) { r.ratio = 0.0; }},
                      UnanswerableRequest{"RatioNegative", [](KvGiRequestScanLines& r) { r.ratio = -2.0; }},
                      UnanswerableRequest{"RatioNotANumber", [](KvGiRequestScanLines& r) { r.ratio = std::nan(""); }},
                      // So many device pixels that no 32-bit field holds them.
                      UnanswerableRequest{"RatioNearZero", [](KvGiRequestScanLines& r) { r.ratio = 1e-12; }},
                      UnanswerableRequest{"FlatTransform",
                                          [](KvGiRequestScanLines& r) { r.pixelToDevice.entry[1][1] = 0.0; }},
                      UnanswerableRequest{"NoTransform",
                                          [](KvGiRequestScanLines& r) {
                                            r.pixelToDevice.entry[0][0] = r.pixelToDevice.entry[1][1] = 0.0;
                                          }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(UnanswerableScanLines, AnswerTheFailedRecord) {
  setImageAsync(0);
  Opened<KvDbRasterImage> image(firstImage_, KvDb::kForRead);
  KvGiRequestScanLines request = wholeImage(5);
  GetParam().spoil(request);
  // The image answers with a failed record that still names it, where the definition's
  // makeScanLines gives null for a flattening transform.
  KvGiSentScanLines* failed = image->getScanLines(request);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->status, 1);
  EXPECT_EQ(failed->pixels, nullptr);
  EXPECT_EQ(failed->image, firstImage_);
  image->freeScanLines(failed);
}

TEST_F(BackgroundLoads, AnInvertedClipShowsThePictureAroundItsHole) {
  setImageAsync(0);
  {
    Opened<KvDbRasterImage> image(firstImage_, KvDb::kForWrite);
    // The hole covers columns 16 to 47 and rows 8 to 23, which leaves eight rows above and eight
    // below, so the result is the same whichever way rows are counted. The pixel at (30, 15) lies
    // inside it, while (5, 5) and (60, 28) lie outside on opposite sides.
    KvGePoint2dArray hole;
    for (const KvGePoint2d& corner : {KvGePoint2d(15.5, 7.5), KvGePoint2d(47.5, 7.5), KvGePoint2d(47.5, 23.5),
                                      KvGePoint2d(15.5, 23.5), KvGePoint2d(15.5, 7.5)}) {
      hole.append(corner);
    }
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, hole), Kv::eOk);
    image->setClipInverted(true);
  }
  Opened<KvDbRasterImage> image(firstImage_, KvDb::kForRead);
  KvGiRequestScanLines request = wholeImage(static_cast<std::int16_t>(0x8005));
  KvGiSentScanLines* rows = image->getScanLines(request);
  ASSERT_NE(rows->pixels, nullptr);
  const auto alphaAt = [rows](int x, int y) { return rows->pixels[y * rows->rowBytes + x * 4 + 3]; };
  EXPECT_EQ(alphaAt(30, 15), 0) << "the hole shows nothing";
  EXPECT_EQ(alphaAt(5, 5), 255) << "around it the picture shows";
  EXPECT_EQ(alphaAt(60, 28), 255);
  image->freeScanLines(rows);
}

}  // namespace
