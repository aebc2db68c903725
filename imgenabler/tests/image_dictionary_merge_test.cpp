// Image dictionaries when the host copies between drawings: inserted and
// bound drawings bring their definitions into the destination's one image
// dictionary, matched by name or under the reference's prefix; what the
// module remembers of a copy is not used once the host has let it go.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "cadhost/kv_db_clone.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_rx_event_reactor.h"
#include "cadhost/kv_rx_resource.h"
#include "cadhost/kv_ut_print.h"
#include "image_fixture.h"

namespace {

using namespace imgenabler_test;

std::string utf8(const KvString& text) { return kvStringToUtf8(text); }

// The image dictionary of the drawing: each entry's name and the file its
// definition names. Empty without a dictionary.
std::map<std::string, std::string> imageEntries(KvDbDatabase& database) {
  std::map<std::string, std::string> entries;
  const KvDbObjectId dictionaryId = KvDbRasterImageDef::imageDictionary(&database);
  if (dictionaryId.isNull()) return entries;
  Opened<KvDbDictionary> dictionary(dictionaryId, KvDb::kForRead);
  std::unique_ptr<KvDbDictionaryIterator> iterator(dictionary->newIterator());
  for (; !iterator->done(); iterator->next()) {
    Opened<KvDbRasterImageDef> definition(iterator->objectId(), KvDb::kForRead);
    entries[utf8(KvString(iterator->name()))] =
        definition.get() != nullptr ? utf8(definition->sourceFileName()) : "<not a definition>";
  }
  return entries;
}

KvDbObjectId imageEntry(KvDbDatabase& database, const KvChar* name) {
  Opened<KvDbDictionary> dictionary(KvDbRasterImageDef::imageDictionary(&database), KvDb::kForRead);
  KvDbObjectId id;
  if (dictionary.get() != nullptr) dictionary->getAt(name, id);
  return id;
}

// The definitions the images of a block point at, in block order.
std::vector<KvDbObjectId> definitionsOfImages(KvDbObjectId block) {
  std::vector<KvDbObjectId> definitions;
  Opened<KvDbBlockTableRecord> record(block, KvDb::kForRead);
  for (KvDbObjectId id : record->entityIds()) {
    Opened<KvDbRasterImage> image(id, KvDb::kForRead);
    if (image.get() != nullptr) definitions.push_back(image->imageDefId());
  }
  return definitions;
}

// A drawing file with one empty block of the name, made by ezdxf.
std::filesystem::path blockDrawing(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path path = folder / "block.dxf";
  imageDrawings({"block", path.string(), name});
  return path;
}

KvDbObjectId blockNamed(KvDbDatabase& database, const KvChar* name) {
  Opened<KvDbBlockTable> table(database.blockTableId(), KvDb::kForRead);
  KvDbObjectId id;
  table->getIdAt(name, id);
  return id;
}

// Hears each copy after the module does, and acts then as the host would
// in the middle of the copy.
class DuringCopy : public KvRxEventReactor {
 public:
  DuringCopy() { kvrxEvent()->addReactor(this); }
  ~DuringCopy() override { kvrxEvent()->removeReactor(this); }
  void endDeepCloneXlation(KvDbIdMapping&) override {
    if (atTranslated) atTranslated();
  }
  std::function<void()> atTranslated;
};

class ImageMerge : public ::testing::Test {
 protected:
  // A definition of a new PNG in the drawing's folder; the path's text.
  std::string addPicture(ImageDrawing& drawing, const std::string& file, const std::string& key = {}) {
    const std::string path = writePng(drawing.folder() / file, 8, 4).string();
    drawing.addDefinition(path, key);
    return path;
  }
  KvDbObjectId imageOf(ImageDrawing& drawing, const KvChar* entry) {
    return drawing.addImage(imageEntry(drawing.database(), entry));
  }

  ImageDrawing host_;
  ImageDrawing other_;
};

TEST_F(ImageMerge, InsertMatchesSameNamedDefinitionsAndPlacesTheOthers) {
  const std::string hostSite = addPicture(host_, "site.png");
  addPicture(other_, "site.png");
  const std::string otherPlan = addPicture(other_, "plan.png");
  imageOf(other_, u"site");
  imageOf(other_, u"plan");

  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_.database(), u"PART", &other_.database(), block), Kv::eOk);

  EXPECT_EQ(imageEntries(host_.database()),
            (std::map<std::string, std::string>{{"site", hostSite}, {"plan", otherPlan}}));
  EXPECT_EQ(definitionsOfImages(block), (std::vector<KvDbObjectId>{imageEntry(host_.database(), u"site"),
                                                                   imageEntry(host_.database(), u"plan")}));
}

TEST_F(ImageMerge, ADestinationWithoutImagesGetsACopyOfTheWholeDictionary) {
  const std::string otherSite = addPicture(other_, "site.png");
  imageOf(other_, u"site");
  ASSERT_TRUE(KvDbRasterImageDef::imageDictionary(&host_.database()).isNull());

  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_.database(), u"PART", &other_.database(), block), Kv::eOk);

  EXPECT_EQ(imageEntries(host_.database()), (std::map<std::string, std::string>{{"site", otherSite}}));
  const KvDbObjectId copied = imageEntry(host_.database(), u"site");
  EXPECT_EQ(copied.database(), &host_.database());
  EXPECT_EQ(definitionsOfImages(block), (std::vector<KvDbObjectId>{copied}));
  // The definition came over through its image before its dictionary did;
  // the dictionary's copy must still own it, or it is filed with no owner.
  EXPECT_EQ(Opened<KvDbRasterImageDef>(copied, KvDb::kForRead)->ownerId(),
            KvDbRasterImageDef::imageDictionary(&host_.database()));
}

// A drawing's image dictionary that cannot be opened while the merge runs
// is kept with what it holds, and the merge reports its failure.
TEST_F(ImageMerge, ADestinationDictionaryThatDoesNotOpenIsKeptAndTheFailureReported) {
  const std::string plan = addPicture(host_, "plan.png");
  addPicture(other_, "site.png");
  imageOf(other_, u"site");
  const KvDbObjectId hostImages = KvDbRasterImageDef::imageDictionary(&host_.database());
  DuringCopy during;
  during.atTranslated = [&] { KvDbFaults::failOpenOnce(hostImages, Kv::eWasOpenForWrite); };
  kvutClearPrintedText();
  KvDbObjectId block;
  EXPECT_EQ(kvdbInsertDrawing(&host_.database(), u"PART", &other_.database(), block), Kv::eOk);
  KvDbFaults::reset();
  EXPECT_EQ(KvDbRasterImageDef::imageDictionary(&host_.database()), hostImages);
  EXPECT_EQ(imageEntries(host_.database()), (std::map<std::string, std::string>{{"plan", plan}}));
  KvString text;
  ASSERT_TRUE(kvdbResourceInstance().tryLoadString(text, 2128));
  EXPECT_EQ(kvutPrintedText(), "\n" + utf8(text) + "\n");
}

struct BindRow {
  const char* name;
  bool insertStyle;
  std::vector<std::string> afterFirst;  // the entries, each naming the reference's file
  std::vector<std::string> afterSecond;
};

class BindingTwice : public ImageMerge, public ::testing::WithParamInterface<BindRow> {};

// The same reference bound twice: a prefixed bind numbers its entries to
// the first free name; an insert-style bind matches the names it has.
TEST_P(BindingTwice, NamesTheEntriesAsTheBindAsks) {
  const BindRow& row = GetParam();
  const std::string site = addPicture(other_, "site.png");
  imageOf(other_, u"site");
  auto expected = [&](const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) files[name] = site;
    return files;
  };
  int binds = 0;
  auto bind = [&] {
    KvDbObjectId block;
    ASSERT_EQ(kvdbAttachXref(&host_.database(), u"XREF", &other_.database(), block), Kv::eOk);
    ASSERT_EQ(kvdbBindXref(block, row.insertStyle), Kv::eOk);
    // The bound block keeps its content under another name, so the
    // reference can be attached again under its own.
    Opened<KvDbBlockTableRecord> bound(block, KvDb::kForWrite);
    ASSERT_EQ(bound->setName(kvStringFromUtf8("BOUND" + std::to_string(++binds)).text()), Kv::eOk);
  };
  bind();
  EXPECT_EQ(imageEntries(host_.database()), expected(row.afterFirst));
  bind();
  EXPECT_EQ(imageEntries(host_.database()), expected(row.afterSecond));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BindingTwice,
                         ::testing::Values(BindRow{.name = "Prefixed",
                                                   .insertStyle = false,
                                                   .afterFirst = {"XREF$0$site"},
                                                   .afterSecond = {"XREF$0$site", "XREF$1$site"}},
                                           BindRow{.name = "InsertStyleKeepsNames",
                                                   .insertStyle = true,
                                                   .afterFirst = {"site"},
                                                   .afterSecond = {"site"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dependent block "A|B" of a drawing is announced in the middle of an
// insert: its drawing's definitions come in under "A$0$", and a name the
// destination has is matched, never numbered on.
TEST_F(ImageMerge, ADependentBlockMergesUnderItsReferencePrefixTryingOnlyTheFirstNumber) {
  ImageDrawing dependent;
  ASSERT_EQ(dependent.read(blockDrawing(dependent.folder(), "A|B")), Kv::eOk);
  addPicture(dependent, "site.png");
  const std::string dependentPlan = addPicture(dependent, "plan.png");
  const std::string hostSite = addPicture(host_, "site.png", "A$0$site");
  DuringCopy during;
  during.atTranslated = [&] {
    kvrxEvent()->sendXrefSubCommand(&host_.database(), KvDb::kXrefBindDependentBlock,
                                    blockNamed(dependent.database(), u"A|B"));
  };
  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_.database(), u"PART", &other_.database(), block), Kv::eOk);
  EXPECT_EQ(imageEntries(host_.database()),
            (std::map<std::string, std::string>{{"A$0$site", hostSite}, {"A$0$plan", dependentPlan}}));
}

TEST_F(ImageMerge, ADependentBlockOfTheDestinationItselfChangesNothing) {
  ASSERT_EQ(host_.read(blockDrawing(host_.folder(), "A|B")), Kv::eOk);
  const std::string hostSite = addPicture(host_, "site.png");
  DuringCopy during;
  during.atTranslated = [&] {
    kvrxEvent()->sendXrefSubCommand(&host_.database(), KvDb::kXrefBindDependentBlock,
                                    blockNamed(host_.database(), u"A|B"));
  };
  kvutClearPrintedText();
  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_.database(), u"PART", &other_.database(), block), Kv::eOk);
  EXPECT_EQ(imageEntries(host_.database()), (std::map<std::string, std::string>{{"site", hostSite}}));
  EXPECT_EQ(kvutPrintedText(), "");
}

// Once the insert is over, the host has let go of its mapping: a reference
// notification then finds nothing remembered and merges nothing.
TEST_F(ImageMerge, NothingOfAFinishedCopyIsUsedByALaterReferenceNotification) {
  ImageDrawing reference;
  addPicture(reference, "site.png");
  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_.database(), u"PART", &other_.database(), block), Kv::eOk);
  KvDbObjectId xref;
  ASSERT_EQ(kvdbAttachXref(&host_.database(), u"LATER", &reference.database(), xref), Kv::eOk);
  kvrxEvent()->sendXrefSubCommand(&host_.database(), KvDb::kXrefBind, xref);
  EXPECT_TRUE(imageEntries(host_.database()).empty());
}

struct FailureRow {
  const char* name;
  bool readyToDisplay;
  bool printed;
};

class MergeFailure : public ImageMerge, public ::testing::WithParamInterface<FailureRow> {};

// The destination's named objects cannot be opened when the insert is
// merged: the copy goes on, and the host's text is printed when it can be
// shown.
TEST_P(MergeFailure, PrintsTheHostsTextWhenMessagesCanBeShown) {
  addPicture(other_, "site.png");
  kvdbHostApplicationServices()->setReadyToDisplayMessages(GetParam().readyToDisplay);
  DuringCopy during;
  during.atTranslated = [&] {
    KvDbFaults::failOpenOnce(host_.database().namedObjectsDictionaryId(), Kv::eFileAccessErr);
  };
  kvutClearPrintedText();
  KvDbObjectId block;
  EXPECT_EQ(kvdbInsertDrawing(&host_.database(), u"PART", &other_.database(), block), Kv::eOk);
  KvString text;
  ASSERT_TRUE(kvdbResourceInstance().tryLoadString(text, 2128));
  EXPECT_EQ(kvutPrintedText(), GetParam().printed ? "\n" + utf8(text) + "\n" : "");
  EXPECT_TRUE(imageEntries(host_.database()).empty());
  KvDbFaults::reset();
}

INSTANTIATE_TEST_SUITE_P(Display, MergeFailure,
                         ::testing::Values(FailureRow{.name = "Ready", .readyToDisplay = true, .printed = true},
                                           FailureRow{.name = "NotReady", .readyToDisplay = false, .printed = false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
