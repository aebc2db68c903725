// Extension modules: what the host sends a real shared library through its
// entry when it loads and unloads it and when a drawing goes, and which
// libraries it refuses and why.
#include "cadhost/kv_rx_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "runtime/recording_module.h"
#include "support/kv_db_test_support.h"

// Found by the test framework beside the type, to print a failed comparison.
void PrintTo(const RecordedModuleMessage& m, std::ostream* out) {
  *out << "{message " << m.message << ", appId " << m.appId << ", probed " << m.probed << "}";
}

namespace {

struct LibraryCloser {
  void operator()(void* library) const { ::dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// Objects of the test's database destroyed so far, for the module's probe.
int objectsDestroyed = 0;

// The test holds its own reference to the recording module, so its record
// outlives the host's closing of the library.
class ExtensionModules : public ::testing::Test {
 protected:
  ExtensionModules() : own_(::dlopen(NORVANE_RECORDING_MODULE, RTLD_NOW | RTLD_LOCAL)) {}

  void SetUp() override {
    ASSERT_TRUE(own_) << ::dlerror();
    log_ = reinterpret_cast<RecordingModuleLog>(::dlsym(own_.get(), "recordingModuleLog"));
    ASSERT_NE(log_, nullptr);
    setProbe_ = reinterpret_cast<RecordingModuleSetProbe>(::dlsym(own_.get(), "recordingModuleSetProbe"));
    ASSERT_NE(setProbe_, nullptr);
    seenBefore_ = all().size();
  }

  void TearDown() override {
    if (setProbe_ != nullptr) setProbe_(nullptr);
    kvrxUnloadExtensionModule(own_.get());
  }

  std::vector<RecordedModuleMessage> all() const {
    int count = 0;
    const RecordedModuleMessage* first = log_(&count);
    return {first, first + count};
  }

  // What the module received during this test.
  std::vector<RecordedModuleMessage> received() const {
    const std::vector<RecordedModuleMessage> messages = all();
    return {messages.begin() + static_cast<std::ptrdiff_t>(seenBefore_), messages.end()};
  }

  void* moduleHandle() const { return own_.get(); }

  Library own_;
  RecordingModuleLog log_ = nullptr;
  RecordingModuleSetProbe setProbe_ = nullptr;
  std::size_t seenBefore_ = 0;
};

TEST_F(ExtensionModules, LoadingSendsInitWithTheHandleOnce) {
  std::string reason;
  void* module = kvrxLoadExtensionModule(NORVANE_RECORDING_MODULE, &reason);
  ASSERT_NE(module, nullptr) << reason;
  EXPECT_EQ(module, moduleHandle()) << "the handle is the library's own";
  EXPECT_EQ(received(), (std::vector<RecordedModuleMessage>{{kKvInitModuleMsg, module, 0}}));

  EXPECT_EQ(kvrxLoadExtensionModule(NORVANE_RECORDING_MODULE, &reason), module);
  EXPECT_EQ(received().size(), 1u) << "a second load sends nothing";
}

TEST_F(ExtensionModules, UnloadingSendsUnloadAndForgetsTheModule) {
  void* module = kvrxLoadExtensionModule(NORVANE_RECORDING_MODULE);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(kvrxUnloadExtensionModule(module));
  EXPECT_FALSE(kvrxUnloadExtensionModule(module)) << "no longer loaded";
  kvrxSendModuleMessage(kKvRebuildDrawingCachesMsg);
  EXPECT_EQ(received(),
            (std::vector<RecordedModuleMessage>{{kKvInitModuleMsg, module, 0}, {kKvUnloadModuleMsg, module, 0}}));
}

TEST_F(ExtensionModules, ADrawingDestroyedSendsDropThenRebuildOnceItsObjectsAreGone) {
  void* module = kvrxLoadExtensionModule(NORVANE_RECORDING_MODULE);
  ASSERT_NE(module, nullptr);
  objectsDestroyed = 0;
  setProbe_([] { return objectsDestroyed; });
  {
    KvDbDatabase database(false);
    for (int i = 0; i < 2; ++i) {
      auto* object = new kvdbtest::CountedObject(objectsDestroyed);
      ASSERT_EQ(database.addKvDbObject(object), Kv::eOk);
      object->close();
    }
  }
  EXPECT_EQ(received(), (std::vector<RecordedModuleMessage>{{kKvInitModuleMsg, module, 0},
                                                            {kKvDropDrawingCachesMsg, module, 2},
                                                            {kKvRebuildDrawingCachesMsg, module, 2}}));
}

TEST_F(ExtensionModules, RefusesWhatIsNoModuleWithTheReason) {
  const std::string missing = std::string(NORVANE_RECORDING_MODULE) + ".missing";
  struct Case {
    const char* name;
    const char* path;
    std::string reasonStart;
    bool loaderText;  // the dynamic loader's own text follows
  } const cases[] = {
      {.name = "missing file",
       .path = missing.c_str(),
       .reasonStart = "cannot load module " + missing + ": ",
       .loaderText = true},
      {.name = "library without the entry",
       .path = NORVANE_ENTRYLESS_MODULE,
       .reasonStart = std::string("module ") + NORVANE_ENTRYLESS_MODULE + " has no kvrxEntryPoint",
       .loaderText = false},
      {.name = "null path", .path = nullptr, .reasonStart = "no module path given", .loaderText = false},
      {.name = "empty path", .path = "", .reasonStart = "no module path given", .loaderText = false},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(kvrxLoadExtensionModule(c.path, &reason), nullptr) << c.name;
    EXPECT_EQ(reason.substr(0, c.reasonStart.size()), c.reasonStart) << c.name;
    EXPECT_EQ(reason.size() > c.reasonStart.size(), c.loaderText) << c.name << ": " << reason;
    EXPECT_EQ(kvrxLoadExtensionModule(c.path), nullptr) << c.name << ", without a reason asked";
  }
  EXPECT_EQ(::dlopen(NORVANE_ENTRYLESS_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the refused library is closed";
  kvrxSendModuleMessage(kKvDropDrawingCachesMsg);
  EXPECT_TRUE(received().empty()) << "nothing refused was kept as a module";
}

TEST_F(ExtensionModules, UnloadingAHandleNotLoadedAnswersFalseAndSendsNothing) {
  int notAModule = 0;
  void* const handles[] = {nullptr, &notAModule, moduleHandle()};
  for (void* handle : handles) EXPECT_FALSE(kvrxUnloadExtensionModule(handle)) << handle;
  EXPECT_TRUE(received().empty());
}

}  // namespace
