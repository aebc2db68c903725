// Drawings with images made by another program (ezdxf): read into
// definitions, images and raster variables with the right values, saved
// and read back by ezdxf unchanged with a clean audit, and kept as they
// were read when the module is not loaded.
#include <gtest/gtest.h>

#include <json/json.h>

#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_rx_module.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_raster_variables.h"

namespace {

using namespace imgenabler_test;

// Ids come back in the order the block iterator gives them, and the tests index into the result by
// that order. The class has to match exactly, so an entity of a class derived from the image is
// left out.
std::vector<KvDbObjectId> modelSpaceImages(KvDbDatabase& database) {
  std::vector<KvDbObjectId> images;
  Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForRead);
  KvDbBlockTableRecordIterator* iterator = nullptr;
  EXPECT_EQ(model->newIterator(iterator), Kv::eOk);
  for (; !iterator->done(); iterator->step()) {
    KvDbObjectId id;
    iterator->getEntityId(id);
    // desc() is tested first because two null pointers compare equal: with no image class
    // registered, an entity whose class is null too would otherwise be taken for an image.
    if (KvDbRasterImage::desc() != nullptr && id.objectClass() == KvDbRasterImage::desc()) images.push_back(id);
  }
  delete iterator;
  return images;
}

// One file format under test. ezdxf is the spelling handed to the script that makes the drawing
// and version the value handed to saveAs, so the two must mean the same release. name becomes part
// of the test's name, where GoogleTest accepts only letters, digits and underscores.
struct Release {
  const char* name;
  const char* ezdxf;
  KvDb::KvDbDwgVersion version;
};

void PrintTo(const Release& release, std::ostream* out) { *out << release.name; }

class ImageDrawings : public ::testing::TestWithParam<Release> {
 protected:
  // The picture has the same 40 by 20 pixels that the script is told, so the size stored in the
  // drawing agrees with the file. The script gets the bare name site.png, not a path; the tests
  // rely on the picture lying beside the drawing for it to be found.
  void SetUp() override {
    writePng(drawing_.folder() / "site.png", 40, 20);
    made_ = drawing_.folder() / "made.dxf";
    imageDrawings({"make", GetParam().ezdxf, made_.string(), "site.png", "40", "20"});
  }
  ImageDrawing drawing_;
  std::filesystem::path made_;
};

INSTANTIATE_TEST_SUITE_P(Releases, ImageDrawings,
                         ::testing::Values(Release{"R2000", "R2000", KvDb::kDwg2000},
                                           Release{"R2010", "R2010", KvDb::kDwg2010},
                                           Release{"R2018", "R2018", KvDb::kDwg2018}),
                         [](const auto& info) { return std::string(info.param.name); });

// The script lays three images on one definition: a plain one, one turned and clipped by a
// polygon, and one clipped by a rectangle. The indices below follow that order.
TEST_P(ImageDrawings, AreReadIntoDefinitionsImagesAndRasterVariables) {
  ASSERT_EQ(drawing_.read(made_), Kv::eOk) << kvStringToUtf8(drawing_.database().lastFileMessage());
  const Json::Value made = imageDrawings({"show", made_.string()});
  const std::vector<KvDbObjectId> images = modelSpaceImages(drawing_.database());
  ASSERT_EQ(images.size(), 3u);
  ASSERT_EQ(made["images"].size(), 3u);

  KvDbObjectId definitionId;
  {
    Opened<KvDbRasterImage> plain(images[0], KvDb::kForRead);
    ASSERT_EQ(plain.status(), Kv::eOk);
    definitionId = plain->imageDefId();
    EXPECT_DOUBLE_EQ(plain->imageSize(false).x, 40.0);
    EXPECT_DOUBLE_EQ(plain->imageSize(false).y, 20.0);
    KvGePoint3d origin;
    KvGeVector3d u, v;
    plain->getOrientation(origin, u, v);
    EXPECT_TRUE(origin.isEqualTo(KvGePoint3d(10, 20, 0)));
    // The vectors span the whole picture: 64 units over 40 pixels and 32 units over 20 pixels are
    // both 1.6 units per pixel.
    EXPECT_NEAR(u.x, 64.0, 1e-9);
    EXPECT_NEAR(v.y, 32.0, 1e-9);
    EXPECT_EQ(plain->brightness(), 70);
    EXPECT_EQ(plain->contrast(), 40);
    EXPECT_EQ(plain->fade(), 10);
    EXPECT_FALSE(plain->isClipped());
  }
  {
    Opened<KvDbRasterImage> turned(images[1], KvDb::kForRead);
    EXPECT_TRUE(turned->isClipped());
    EXPECT_EQ(turned->clipBoundaryType(), ClipBndy::kPoly);
    ASSERT_EQ(turned->clipBoundary().length(), 4);
    EXPECT_TRUE(turned->clipBoundary()[1].isEqualTo(KvGePoint2d(30, 2)));
    EXPECT_NEAR(turned->rotation(), 30.0 * 3.14159265358979323846 / 180.0, 1e-9);
  }
  {
    Opened<KvDbRasterImage> boxed(images[2], KvDb::kForRead);
    EXPECT_EQ(boxed->clipBoundaryType(), ClipBndy::kRect);
    // A rectangle is held as five points, the first repeated to close it, so index 2 is the corner
    // diagonally opposite the first.
    ASSERT_EQ(boxed->clipBoundary().length(), 5);
    EXPECT_TRUE(boxed->clipBoundary()[2].isEqualTo(KvGePoint2d(20, 12)));
    EXPECT_FALSE(boxed->isSetDisplayOpt(KvImage::kShowUnAligned));
  }
  Opened<KvDbRasterImageDef> definition(definitionId, KvDb::kForRead);
  ASSERT_EQ(definition.status(), Kv::eOk);
  EXPECT_EQ(kvStringToUtf8(definition->sourceFileName()), "site.png");
  // The source name stays as the drawing spells it, while the active name is the full path it was
  // resolved to in the drawing's folder.
  EXPECT_EQ(kvStringToUtf8(definition->activeFileName()), (drawing_.folder() / "site.png").string());
  EXPECT_TRUE(definition->isLoaded());
  EXPECT_EQ(definition->entityCount(), 3);
  EXPECT_EQ(KvDbRasterImageDef::imageDictionary(&drawing_.database()), definition->ownerId());

  // Opened by a free function and not through Opened, so it has to be closed by hand; the null
  // check is fatal since the pointer is used straight after.
  KvDbRasterVariables* variables = pqvOpenRasterVariables(KvDb::kForRead, &drawing_.database());
  ASSERT_NE(variables, nullptr);
  EXPECT_EQ(variables->imageFrame(), KvDbRasterVariables::kImageFrameOff);
  EXPECT_EQ(variables->imageQuality(), KvDbRasterVariables::kImageQualityDraft);
  EXPECT_EQ(variables->userScale(), KvDbRasterImageDef::kMillimeter);
  variables->close();
}

// Both sides of the comparison come from the same script, run on the file ezdxf made and on the
// one the host saved. What is lost or altered on the way through the host shows up as a difference
// in the JSON.
TEST_P(ImageDrawings, SavedByTheHostReadBackByEzdxfUnchangedWithACleanAudit) {
  ASSERT_EQ(drawing_.read(made_), Kv::eOk) << kvStringToUtf8(drawing_.database().lastFileMessage());
  const std::filesystem::path saved = drawing_.folder() / "saved.dxf";
  const KvString name = kvStringFromUtf8(saved.string());
  ASSERT_EQ(drawing_.database().saveAs(name.text(), false, GetParam().version), Kv::eOk);
  Json::Value before = imageDrawings({"show", made_.string()});
  Json::Value after = imageDrawings({"show", saved.string()});
  EXPECT_EQ(after["audit_errors"], Json::Value(Json::arrayValue)) << after["audit_errors"];
  EXPECT_EQ(after["audit_fixes"], Json::Value(Json::arrayValue)) << after["audit_fixes"];
  // Definitions are listed with their handles, so equality here also means that the handles
  // survive the round trip.
  for (const char* part : {"definitions", "images", "raster_variables", "classes"}) {
    EXPECT_EQ(after[part], before[part]) << part;
  }
}

TEST_P(ImageDrawings, ADrawingMadeByTheHostIsReadByEzdxf) {
  const std::string file = (drawing_.folder() / "site.png").string();
  const KvDbObjectId definition = drawing_.addDefinition(file);
  const KvDbObjectId image = drawing_.addImage(definition, KvGePoint3d(5, 5, 0), KvGeVector3d(80, 0, 0),
                                               KvGeVector3d(0, 40, 0));
  {
    Opened<KvDbRasterImage> opened(image, KvDb::kForWrite);
    ASSERT_EQ(opened->setBrightness(60), Kv::eOk);
  }
  const std::filesystem::path saved = drawing_.folder() / "ours.dxf";
  const KvString name = kvStringFromUtf8(saved.string());
  ASSERT_EQ(drawing_.database().saveAs(name.text(), false, GetParam().version), Kv::eOk);
  const Json::Value shown = imageDrawings({"show", saved.string()});
  EXPECT_EQ(shown["audit_errors"], Json::Value(Json::arrayValue)) << shown["audit_errors"];
  ASSERT_EQ(shown["definitions"].size(), 1u);
  EXPECT_EQ(shown["definitions"][0]["filename"].asString(), file);
  EXPECT_EQ(shown["definitions"][0]["size"][0].asDouble(), 40.0);
  ASSERT_EQ(shown["images"].size(), 1u);
  // The script reports u for one pixel: 80 units over 40 pixels is 2.0.
  EXPECT_EQ(shown["images"][0]["u"][0].asDouble(), 2.0);
  EXPECT_EQ(shown["images"][0]["brightness"].asInt(), 60);
  EXPECT_EQ(shown["images"][0]["image_def"], shown["definitions"][0]["handle"]);
  for (const char* name : {"IMAGE", "IMAGEDEF", "IMAGEDEF_REACTOR"}) {
    bool listed = false;
    for (const Json::Value& entry : shown["classes"]) listed = listed || entry.asString() == name;
    EXPECT_TRUE(listed) << name;
  }
}

TEST(ImageDrawingsReadUnresolved, KeepTheFileNamesAndOpenNothing) {
  ImageDrawing drawing;
  writePng(drawing.folder() / "site.png", 40, 20);
  const std::filesystem::path made = drawing.folder() / "made.dxf";
  imageDrawings({"make", "R2018", made.string(), "site.png", "40", "20"});
  // A process-wide switch, so it is put back before the result is looked at: a failing ASSERT
  // returns at once and would leave it set for the tests that follow.
  kvdbSetXrefResolutionSuppressedDuringOpen(true);
  const Kv::ErrorStatus read = drawing.read(made);
  kvdbSetXrefResolutionSuppressedDuringOpen(false);
  ASSERT_EQ(read, Kv::eOk);
  const std::vector<KvDbObjectId> images = modelSpaceImages(drawing.database());
  ASSERT_FALSE(images.empty());
  KvDbObjectId definitionId;
  {
    Opened<KvDbRasterImage> image(images[0], KvDb::kForRead);
    definitionId = image->imageDefId();
  }
  Opened<KvDbRasterImageDef> definition(definitionId, KvDb::kForRead);
  ASSERT_EQ(definition.status(), Kv::eOk);
  EXPECT_EQ(kvStringToUtf8(definition->sourceFileName()), "site.png");
  EXPECT_EQ(kvStringToUtf8(definition->activeFileName()), "");
  EXPECT_FALSE(definition->isLoaded());
  EXPECT_TRUE(definition->shouldLoad()) << "the wish to show it is kept";
}

// The image gets no definition, orientation or clip, so its boundary type is still kInvalid when
// it is written. Reading the file back must still yield an image.
TEST(ImageDrawingsOfTheHost, AnImageNeverClippedComesBackAsAnImage) {
  ImageDrawing drawing;
  KvDbObjectId image;
  {
    Opened<KvDbBlockTableRecord> model(drawing.database().modelSpaceId(), KvDb::kForWrite);
    auto* unclipped = new KvDbRasterImage();
    ASSERT_EQ(model->appendKvDbEntity(image, unclipped), Kv::eOk);
    EXPECT_EQ(unclipped->clipBoundaryType(), ClipBndy::kInvalid);
    // The drawing owns the entity once it is appended, so it is closed here and not deleted.
    unclipped->close();
  }
  const std::filesystem::path saved = drawing.folder() / "unclipped.dxf";
  const KvString name = kvStringFromUtf8(saved.string());
  ASSERT_EQ(drawing.database().saveAs(name.text()), Kv::eOk);
  ASSERT_EQ(drawing.read(saved), Kv::eOk);
  EXPECT_EQ(kvStringToUtf8(drawing.database().lastFileMessage()), "") << "nothing kept as read";
  // modelSpaceImages compares classes, so the count of one shows that the entity came back as a
  // KvDbRasterImage.
  ASSERT_EQ(modelSpaceImages(drawing.database()).size(), 1u);
}

TEST(ImageDrawingsWithoutTheModule, KeepTheirRecordsAsReadAndWriteThemBack) {
  ImageDrawing drawing;
  writePng(drawing.folder() / "site.png", 40, 20);
  const std::filesystem::path made = drawing.folder() / "made.dxf";
  imageDrawings({"make", "R2018", made.string(), "site.png", "40", "20"});
  // Unloaded before the drawing is read, so the records pass through reading and saving without
  // the image classes.
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  ASSERT_EQ(drawing.read(made), Kv::eOk) << kvStringToUtf8(drawing.database().lastFileMessage());
  const std::filesystem::path saved = drawing.folder() / "saved.dxf";
  const KvString name = kvStringFromUtf8(saved.string());
  ASSERT_EQ(drawing.database().saveAs(name.text(), false, KvDb::kDwg2018), Kv::eOk);
  ModuleEnvironment::reload();
  const Json::Value before = imageDrawings({"show", made.string()});
  const Json::Value after = imageDrawings({"show", saved.string()});
  for (const char* part : {"definitions", "images", "raster_variables"}) EXPECT_EQ(after[part], before[part]) << part;
}

}  // namespace
