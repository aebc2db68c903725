// Image definitions as data and as files: defaults, resolution, names in
// the image dictionary, a real file found beside the drawing and opened,
// and the reactors that refuse, redirect and follow.
#include <gtest/gtest.h>

#include <cstring>

#include "cadhost/kv_db_symtab.h"
#include "image_fixture.h"
#include "imp_raster_image_def.h"
#include "imaging/pixor_image.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"

namespace {

using namespace imgenabler_test;

std::string utf8(const KvString& text) { return kvStringToUtf8(text); }

TEST(ImageDefinition, ANewDefinitionHasTheDefaults) {
  KvDbRasterImageDef definition;
  EXPECT_DOUBLE_EQ(definition.size().x, 1.0);
  EXPECT_DOUBLE_EQ(definition.size().y, 1.0);
  EXPECT_EQ(definition.resolutionUnits(), KvDbRasterImageDef::kNone);
  EXPECT_DOUBLE_EQ(definition.resolutionMMPerPixel().x, 0.0);
  EXPECT_EQ(definition.organization(), kKvGiUnknownOrg);
  EXPECT_EQ(definition.colorDepth(), 32);
  EXPECT_EQ(utf8(definition.fileType()), "");
  EXPECT_FALSE(definition.isEmbedded());
  EXPECT_EQ(definition.embed(), Kv::eNotImplementedYet);
  EXPECT_FALSE(definition.isLoaded());
  EXPECT_FALSE(definition.shouldLoad());
  // Closing is paired with openImage, so with no image handed out it reports an error and not a
  // silent success.
  EXPECT_EQ(definition.closeImage(), Kv::eNotOpenForEdit);
}

// The first call stores 0.25 x 0.5. The refused calls must then leave both components as they
// were, which is why the old pair is read back at the end.
TEST(ImageDefinition, AResolutionWithAComponentNotAboveZeroIsRefused) {
  KvDbRasterImageDef definition;
  ASSERT_EQ(definition.setResolutionMMPerPixel(KvGeVector2d(0.25, 0.5)), Kv::eOk);
  // One bad component refuses the whole vector: x is a valid 0.5 here, yet it must not replace the
  // stored 0.25. Zero is refused like a negative value, although a new definition reports 0.0.
  EXPECT_EQ(definition.setResolutionMMPerPixel(KvGeVector2d(0.5, 0.0)), Kv::eInvalidInput);
  EXPECT_EQ(definition.setResolutionMMPerPixel(KvGeVector2d(-1.0, 0.5)), Kv::eInvalidInput);
  EXPECT_DOUBLE_EQ(definition.resolutionMMPerPixel().x, 0.25);
  EXPECT_DOUBLE_EQ(definition.resolutionMMPerPixel().y, 0.5);
}

TEST(ImageDictionary, IsMadeOnceAndFoundByItsKey) {
  EXPECT_EQ(KvDbRasterImageDef::imageDictionary(nullptr), KvDbObjectId::kNull);
  KvDbObjectId id;
  EXPECT_EQ(KvDbRasterImageDef::createImageDictionary(nullptr, id), Kv::eInvalidInput);
  ImageDrawing drawing;
  // Asking for the dictionary must not make it: the id stays null until createImageDictionary has
  // run.
  EXPECT_TRUE(KvDbRasterImageDef::imageDictionary(&drawing.database()).isNull());
  ASSERT_EQ(KvDbRasterImageDef::createImageDictionary(&drawing.database(), id), Kv::eOk);
  EXPECT_EQ(KvDbRasterImageDef::imageDictionary(&drawing.database()), id);
}

struct NameCase {
  // Becomes the last part of the test's name, so it has to be unique among the rows and hold
  // nothing but letters, digits and underscores.
  const char* name;
  const char16_t* file;
  // Keys put in the dictionary before a name is asked for.
  std::vector<const char16_t*> taken;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// row would be shown as raw bytes.
void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class SuggestedNames : public ::testing::TestWithParam<NameCase> {};

// TakenTwice covers two rules at once: backslashes split folders as slashes do, and keys are
// compared without regard to case. "site" is taken, "SITE_1" blocks "site_1", so the answer is
// "site_2". In Repaired, "<" and ">" each turn into an underscore. A name that is nothing but an
// extension is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Dictionaries, SuggestedNames,
    ::testing::Values(NameCase{"Free", u"/plans/site.png", {}, "site"},
                      NameCase{"Taken", u"/plans/site.png", {u"site"}, "site_1"},
                      NameCase{"TakenTwice", u"C:\\plans\\site.tif", {u"site", u"SITE_1"}, "site_2"},
                      NameCase{"Repaired", u"/plans/a<b>c.jpg", {}, "a_b_c"},
                      NameCase{"NoBaseName", u"/plans/.png", {}, ".png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SuggestedNames, AreTheFileNameWithTheFirstFreeNumber) {
  ImageDrawing drawing;
  KvDbObjectId id;
  ASSERT_EQ(KvDbRasterImageDef::createImageDictionary(&drawing.database(), id), Kv::eOk);
  Opened<KvDbDictionary> dictionary(id, KvDb::kForWrite);
  for (const char16_t* key : GetParam().taken) {
    // The dictionary takes the new definition over in setAt, so it is not deleted here. It is
    // still open after that call and has to be closed by hand.
    auto* taken = new KvDbRasterImageDef();
    KvDbObjectId added;
    ASSERT_EQ(dictionary->setAt(key, taken, added), Kv::eOk);
    taken->close();
  }
  KvChar buffer[64];
  ASSERT_EQ(KvDbRasterImageDef::suggestName(dictionary.get(), GetParam().file, buffer, 64), Kv::eOk);
  EXPECT_EQ(kvStringToUtf8(buffer), GetParam().expected);
}

TEST(SuggestedName, ANullDictionaryLeavesTheBufferEmptyAndAShortBufferIsNeverOverrun) {
  KvChar buffer[8];
  // Filled with a visible character first, so that a zero in front proves the call wrote it even
  // though it failed.
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  EXPECT_EQ(KvDbRasterImageDef::suggestName(nullptr, u"site.png", buffer, 8), Kv::eNullPtr);
  EXPECT_EQ(buffer[0], 0);
  KvDbDictionary dictionary;
  // One element longer than the length passed on: the sixth holds a mark that an overrun would
  // destroy. With a length of 5, "longer_name" is cut to four characters, "long", and the fifth
  // element takes the terminator.
  KvChar small[6];
  small[5] = u'!';
  ASSERT_EQ(KvDbRasterImageDef::suggestName(&dictionary, u"/a/longer_name.png", small, 5), Kv::eOk);
  EXPECT_EQ(kvStringToUtf8(small), "long");
  EXPECT_EQ(small[5], u'!');
}

// A drawing saved in a folder with a 100 x 50 PNG beside it.
class FileBesideDrawing : public ::testing::Test {
 protected:
  // Saving gives the drawing a path, and its folder is where a relative image name is then looked
  // for. The picture lies in that same folder.
  void SetUp() override {
    writePng(drawing_.folder() / "site.png", 100, 50);
    const KvString path = kvStringFromUtf8((drawing_.folder() / "plan.dxf").string());
    ASSERT_EQ(drawing_.database().saveAs(path.text()), Kv::eOk);
  }
  ImageDrawing drawing_;
};

TEST_F(FileBesideDrawing, ARelativeNameIsFoundBesideTheDrawingAndItsPropertiesRead) {
  const KvDbObjectId id = drawing_.addDefinition("site.png");
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForRead);
  EXPECT_EQ(utf8(definition->sourceFileName()), "site.png");
  EXPECT_EQ(utf8(definition->activeFileName()), (drawing_.folder() / "site.png").string());
  EXPECT_DOUBLE_EQ(definition->size().x, 100.0);
  EXPECT_DOUBLE_EQ(definition->size().y, 50.0);
  EXPECT_EQ(utf8(definition->fileType()), "PNG");
  EXPECT_TRUE(definition->isLoaded());
  EXPECT_TRUE(definition->shouldLoad());
  // FreeImage gives its PNG files 2835 pixels a metre, per centimetre.
  EXPECT_EQ(definition->resolutionUnits(), KvDbRasterImageDef::kCentimeter);
  // 2835 pixels a metre are 28.35 a centimetre, and a centimetre has 10 mm, so one pixel is 10 /
  // 28.35, or about 0.353 mm.
  EXPECT_NEAR(definition->resolutionMMPerPixel().x, 10.0 / 28.35, 1e-9);
}

TEST_F(FileBesideDrawing, UnloadingLetsTheFileGoAndLoadingOpensItAgain) {
  const KvDbObjectId id = drawing_.addDefinition("site.png");
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  // Unloading also clears shouldLoad, so the definition does not ask for its file again until load
  // is called.
  ASSERT_EQ(definition->unload(), Kv::eOk);
  EXPECT_FALSE(definition->isLoaded());
  EXPECT_FALSE(definition->shouldLoad());
  EXPECT_DOUBLE_EQ(definition->size().x, 100.0) << "the size read stays";
  ASSERT_EQ(definition->load(), Kv::eOk);
  EXPECT_TRUE(definition->isLoaded());
  // The copy belongs to the caller, hence the unique_ptr. Its size shows that real image data is
  // there again after the reload, and not merely the stored size.
  std::unique_ptr<Pixor::Image> copy(definition->imageCopy(true));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width(), 100u);
  EXPECT_EQ(copy->height(), 50u);
}

TEST_F(FileBesideDrawing, AMissingFileKeepsItsNameAndOpensNothing) {
  // Built by hand, since the status of setSourceFileName is what is tested. It goes into the
  // dictionary before it gets its name, so that the search for "gone.png" runs for a definition
  // that belongs to the saved drawing.
  auto* definition = new KvDbRasterImageDef();
  KvDbObjectId dictionaryId;
  ASSERT_EQ(KvDbRasterImageDef::createImageDictionary(&drawing_.database(), dictionaryId), Kv::eOk);
  Opened<KvDbDictionary> dictionary(dictionaryId, KvDb::kForWrite);
  KvDbObjectId id;
  ASSERT_EQ(dictionary->setAt(u"gone", definition, id), Kv::eOk);
  // An error status does not mean that nothing was stored: the source name is kept, and just the
  // active name stays empty.
  EXPECT_EQ(definition->setSourceFileName(u"gone.png"), Kv::eFileNotUsable);
  EXPECT_EQ(utf8(definition->sourceFileName()), "gone.png");
  EXPECT_EQ(utf8(definition->activeFileName()), "");
  EXPECT_EQ(definition->load(), Kv::eFileNotUsable);
  EXPECT_FALSE(definition->isLoaded());
  // A path given directly with no file behind it is invalid input, while a failed search reports
  // eFileNotUsable.
  EXPECT_EQ(definition->setActiveFileName(u"/nowhere/gone.png"), Kv::eInvalidInput);
  definition->close();
}

// A file reactor on the image dictionary that refuses or redirects.
class FileReactor : public KvDbRasterImageDefFileAccessReactor {
 public:
  // Handed back by resolveActivePath, where true means that the file may not be used.
  bool refuse = false;
  // UTF-8 path to use in place of the one found; when empty, the path argument is left untouched.
  std::string redirect;
  // Calls in the order they came, as "attached", "detached" or "closed" followed by the name
  // received, so tests can check the order too.
  std::vector<std::string> events;

  void fileAttached(const KvDbRasterImageDef*, const KvChar* name) override {
    events.push_back("attached " + kvStringToUtf8(name));
  }
  void fileDetached(const KvDbRasterImageDef*, const KvChar* name) override {
    events.push_back("detached " + kvStringToUtf8(name));
  }
  bool resolveActivePath(const KvDbRasterImageDef*, const KvChar*, const KvChar*, bool&, KvChar*& path) override {
    if (!redirect.empty()) path = copy(redirect);
    return refuse;
  }
  // False lets the source path through unchanged; these tests steer the active path alone.
  bool resolveSourcePath(const KvDbRasterImageDef*, const KvChar*, const KvChar*, bool&, KvChar*&) override {
    return false;
  }
  void fileClosed(const KvDbRasterImageDef*, const KvChar* name) override {
    events.push_back("closed " + kvStringToUtf8(name));
  }
  void reserved(const KvDbRasterImageDef*) override {}

 private:
  // The text has to outlive the call, so it goes into an array of its own that is given away
  // through the path argument. The extra element carries the terminator: a path of 20 characters
  // takes 21.
  static KvChar* copy(const std::string& text) {
    const KvString wide = kvStringFromUtf8(text);
    auto* buffer = new KvChar[wide.length() + 1];
    std::memcpy(buffer, wide.text(), (wide.length() + 1) * sizeof(KvChar));
    return buffer;
  }
};

class ReactorsOnTheDictionary : public FileBesideDrawing {
 protected:
  // The reactor is attached before a test adds a definition, so it already takes part when the
  // first file name is resolved and attached. The dictionary is closed again at the end of the
  // scope, which lets the tests open it.
  void SetUp() override {
    FileBesideDrawing::SetUp();
    KvDbObjectId id;
    ASSERT_EQ(KvDbRasterImageDef::createImageDictionary(&drawing_.database(), id), Kv::eOk);
    Opened<KvDbDictionary> dictionary(id, KvDb::kForWrite);
    dictionary->addReactor(&reactor_);
    dictionaryId_ = id;
  }
  // The reactor is a member of this class and so is destroyed before the drawing in the base
  // class. Left attached, the dictionary would hold a pointer to a dead object while the drawing
  // is torn down.
  void TearDown() override {
    Opened<KvDbDictionary> dictionary(dictionaryId_, KvDb::kForWrite);
    dictionary->removeReactor(&reactor_);
  }
  FileReactor reactor_;
  KvDbObjectId dictionaryId_;
};

TEST_F(ReactorsOnTheDictionary, ARefusalLeavesNoActivePathAndRefusesTheActiveName) {
  reactor_.refuse = true;
  const KvDbObjectId id = drawing_.addDefinition("site.png");
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  EXPECT_EQ(utf8(definition->searchForActivePath()), "");
  EXPECT_EQ(utf8(definition->activeFileName()), "");
  const KvString real = kvStringFromUtf8((drawing_.folder() / "site.png").string());
  // The file exists, so the refusal comes from the reactor. It gives eFileNotUsable, unlike a path
  // without a file, which gives eInvalidInput.
  EXPECT_EQ(definition->setActiveFileName(real.text()), Kv::eFileNotUsable);
  EXPECT_FALSE(definition->isLoaded());
}

TEST_F(ReactorsOnTheDictionary, ARedirectGivesThePathToUseAndTheReactorsHearOfTheFile) {
  writePng(drawing_.folder() / "elsewhere.png", 30, 20);
  reactor_.redirect = (drawing_.folder() / "elsewhere.png").string();
  const KvDbObjectId id = drawing_.addDefinition("site.png");
  {
    Opened<KvDbRasterImageDef> definition(id, KvDb::kForRead);
    EXPECT_EQ(utf8(definition->activeFileName()), reactor_.redirect);
    // A width of 30 proves that the other file was opened; the picture beside the drawing is 100
    // wide.
    EXPECT_DOUBLE_EQ(definition->size().x, 30.0);
  }
  // The events carry the source name, not the path the reactor redirected to.
  EXPECT_NE(std::find(reactor_.events.begin(), reactor_.events.end(), "attached site.png"), reactor_.events.end());
  EXPECT_NE(std::find(reactor_.events.begin(), reactor_.events.end(), "closed site.png"), reactor_.events.end());
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  ASSERT_EQ(definition->erase(), Kv::eOk);
  // Guards the index below: with fewer than two events, size() - 2 would wrap round to a huge
  // number.
  ASSERT_GE(reactor_.events.size(), 2u);
  // Told the definition goes, then that its file was let go.
  EXPECT_EQ(reactor_.events[reactor_.events.size() - 2], "detached site.png");
  EXPECT_EQ(reactor_.events.back(), "closed site.png");
}

// A module that keeps image data while it works with it.
class Keeper : public KvDbRasterImageDefTransReactor {
 public:
  // Returning true is the veto. The event is noted first, so a test can tell which operation
  // asked.
  bool onDeleteImage(const KvDbRasterImageDef*, const Pixor::Image*, KvDbRasterImageDefReactor::DeleteImageEvent event,
                     bool) override {
    events.push_back(event);
    return true;
  }
  std::vector<int> events;
};

TEST_F(FileBesideDrawing, AReactorThatKeepsTheDataVetoesUnloadAndErase) {
  const KvDbObjectId id = drawing_.addDefinition("site.png");
  Keeper keeper;
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  // The keeper lives on the stack, so it must be removed again before the test ends. It is
  // declared before the opened definition and therefore outlives it.
  definition->addReactor(&keeper);
  EXPECT_EQ(definition->unload(), Kv::eVetoed);
  EXPECT_TRUE(definition->isLoaded());
  EXPECT_EQ(definition->erase(), Kv::eVetoed);
  EXPECT_FALSE(definition->isErased());
  // Exactly two entries: each refused call asked the reactor once, and in the order the calls were
  // made.
  EXPECT_EQ(keeper.events, (std::vector<int>{KvDbRasterImageDefReactor::kUnload, KvDbRasterImageDefReactor::kErase}));
  definition->removeReactor(&keeper);
}

TEST_F(FileBesideDrawing, ErasingADefinitionErasesItsImagesUnlessTheReactorsArePaused) {
  const KvDbObjectId id = drawing_.addDefinition("site.png");
  const KvDbObjectId first = drawing_.addImage(id);
  const KvDbObjectId second = drawing_.addImage(id);
  {
    // Declared before the definition, so it is destroyed after it: the definition is also closed
    // while the reactors are still paused.
    const KvDbRasterImageDefReactorPause pause;
    Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
    ASSERT_EQ(definition->erase(), Kv::eOk);
  }
  EXPECT_TRUE(KvDbRasterImageDefReactor::isEnabled()) << "the pause ends with its scope";
  EXPECT_FALSE(first.isErased());
  {
    // The last argument allows an erased object to be opened; erase(false) then brings it back, so
    // that it can be erased a second time with the reactors running.
    Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite, true);
    ASSERT_EQ(definition.status(), Kv::eOk);
    ASSERT_EQ(definition->erase(false), Kv::eOk);
  }
  {
    Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
    ASSERT_EQ(definition->erase(), Kv::eOk);
  }
  EXPECT_TRUE(first.isErased());
  EXPECT_TRUE(second.isErased());
}

TEST_F(FileBesideDrawing, TheEntityCountLeavesOutErasedImagesAndTellsOfLockedLayers) {
  const KvDbObjectId id = drawing_.addDefinition("site.png");
  const KvDbObjectId first = drawing_.addImage(id);
  const KvDbObjectId second = drawing_.addImage(id);
  {
    Opened<KvDbRasterImageDef> definition(id, KvDb::kForRead);
    // Starts as the opposite of the expected answer, here and in the second count, so a flag that
    // was not written would fail the test.
    bool locked = true;
    EXPECT_EQ(definition->entityCount(&locked), 2);
    EXPECT_FALSE(locked);
  }
  {
    Opened<KvDbRasterImage> image(second, KvDb::kForWrite);
    ASSERT_EQ(image->erase(), Kv::eOk);
  }
  {
    // Locking the layer does not take an image out of the count. The erased one does drop out,
    // which brings 2 down to 1.
    Opened<KvDbLayerTableRecord> layer(drawing_.database().layerZero(), KvDb::kForWrite);
    layer->setIsLocked(true);
  }
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForRead);
  bool locked = false;
  EXPECT_EQ(definition->entityCount(&locked), 1);
  EXPECT_TRUE(locked);
  EXPECT_EQ(definition->entityCount(), 1);
  (void)first;
}

TEST(ImageDefinition, AnOpenImageCannotBeOpenedTwiceNorClosedTwice) {
  ImageDrawing drawing;
  writePng(drawing.folder() / "site.png", 8, 4);
  // This drawing is not saved by the test, so the file is given by its full path and not by a name
  // to be found beside it.
  const KvDbObjectId id = drawing.addDefinition((drawing.folder() / "site.png").string());
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  Pixor::Image* image = nullptr;
  ASSERT_EQ(definition->openImage(image), Kv::eOk);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 8u);
  Pixor::Image* again = nullptr;
  // While one image is out for editing, a second request is refused, as are closing the file,
  // unloading and erasing. Once closeImage has run, unload succeeds.
  EXPECT_EQ(definition->openImage(again), Kv::eAlreadyOpenForEdit);
  EXPECT_TRUE(definition->imageModified());
  EXPECT_EQ(definition->forceImageFileClosed(true), Kv::eAlreadyOpenForEdit);
  // The image handed out stays until its editor closes it.
  EXPECT_EQ(definition->unload(), Kv::eAlreadyOpenForEdit);
  EXPECT_EQ(definition->erase(), Kv::eAlreadyOpenForEdit);
  EXPECT_EQ(image->width(), 8u);
  EXPECT_EQ(definition->closeImage(), Kv::eOk);
  EXPECT_EQ(definition->closeImage(), Kv::eNotOpenForEdit);
  EXPECT_EQ(definition->unload(), Kv::eOk);
}

}  // namespace

namespace {

// The prefix decides, and it is compared with regard to case: "HTTP:" is left alone just like a
// drive path. Each backslash gives one slash, so the three after "file:" stay three.
TEST(UrlSeparators, BecomeSlashesOnlyInUrls) {
  const struct {
    const char16_t* given;
    const char* expected;
  } cases[] = {
      {u"http:\\\\host\\plans\\a.png", "http://host/plans/a.png"},
      {u"https:\\\\host\\a.png", "https://host/a.png"},
      {u"ftp:\\\\host\\a.png", "ftp://host/a.png"},
      {u"file:\\\\\\c:\\a.png", "file:///c:/a.png"},
      {u"C:\\plans\\a.png", "C:\\plans\\a.png"},
      {u"HTTP:\\\\host\\a.png", "HTTP:\\\\host\\a.png"},
  };
  for (const auto& c : cases) {
    KvString text(c.given);
    normalizeUrlSeparators(text);
    EXPECT_EQ(kvStringToUtf8(text), c.expected) << kvStringToUtf8(c.given);
  }
}

}  // namespace

namespace {

TEST(ImageDefinition, AnImageGivenToADefinitionWithoutOneBecomesItsOwn) {
  ImageDrawing drawing;
  const std::filesystem::path file = writePng(drawing.folder() / "given.png", 10, 6);
  const Pixor::FileReadDescriptor descriptor(Pixor::FileSpecifier(file.string()), nullptr);
  const Pixor::Image image(descriptor, 5);
  KvDbObjectId dictionaryId;
  ASSERT_EQ(KvDbRasterImageDef::createImageDictionary(&drawing.database(), dictionaryId), Kv::eOk);
  // The pointer stays usable after the dictionary's scope ends, because the definition itself
  // remains open until the close at the end of the test.
  auto* definition = new KvDbRasterImageDef();
  {
    Opened<KvDbDictionary> dictionary(dictionaryId, KvDb::kForWrite);
    KvDbObjectId id;
    ASSERT_EQ(dictionary->setAt(u"given", definition, id), Kv::eOk);
  }
  ASSERT_EQ(definition->setImage(&image, &descriptor), Kv::eOk);
  EXPECT_TRUE(definition->isLoaded());
  EXPECT_DOUBLE_EQ(definition->size().x, 10.0);
  EXPECT_EQ(kvStringToUtf8(definition->sourceFileName()), file.string()) << "named after the descriptor's file";
  EXPECT_TRUE(definition->imageModified());
  EXPECT_EQ(definition->setImage(&image, &descriptor), Kv::eAlreadyOpenForEdit) << "an image it shows stays";
  // Passing null does not clear the image either: it meets the same refusal while the definition
  // has one.
  EXPECT_EQ(definition->setImage(nullptr, nullptr), Kv::eAlreadyOpenForEdit);
  definition->close();
}

}  // namespace
