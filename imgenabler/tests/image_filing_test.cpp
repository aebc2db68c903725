// Images and definitions in the binary filer: the values each filer kind
// and drawing version carries, in order and typed (the memory filer checks
// every read's type), values read back as they went out, what reading does
// beyond taking values, and damaged or hostile records refused cleanly.
#include <gtest/gtest.h>

#include <filesystem>

#include "cadhost/kv_db_filer.h"
#include "imaging/pixor_image.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imgenabler/kv_db_raster_variables.h"

namespace {

using namespace imgenabler_test;
namespace fs = std::filesystem;

// A drawing with a 100 x 50 PNG, its definition and one clipped image.
class FiledImage : public ::testing::Test {
 protected:
  // Each test starts from this drawing. The image takes the fixture's default vectors, 100 by 50
  // units for 100 by 50 pixels, so one pixel is one unit. Contrast is left alone, which lets the
  // tests tell a default from the brightness of 70 and the fade of 20 set here. The image closes
  // when SetUp returns, so a test can open it again in either mode.
  void SetUp() override {
    writePng(drawing_.folder() / "site.png", 100, 50);
    definition_ = drawing_.addDefinition((drawing_.folder() / "site.png").string());
    image_ = drawing_.addImage(definition_, KvGePoint3d(1, 2, 3));
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    KvGePoint2dArray triangle;
    // Four points make the triangle because a closed outline repeats its first point. The tests
    // below count on that: three points on the tape, four in memory.
    for (const KvGePoint2d& point : {KvGePoint2d(10, 10), KvGePoint2d(60, 10), KvGePoint2d(30, 40), KvGePoint2d(10, 10)}) {
      triangle.append(point);
    }
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, triangle), Kv::eOk);
    ASSERT_EQ(image->setBrightness(70), Kv::eOk);
    ASSERT_EQ(image->setFade(20), Kv::eOk);
    image->setDisplayOpt(KvImage::kTransparent, true);
    // The drawing's raster variables, which some filers name.
    KvDbRasterVariables* variables = pqvOpenRasterVariables(KvDb::kForRead, &drawing_.database());
    ASSERT_NE(variables, nullptr);
    variablesId_ = variables->objectId();
    // The variables come back open, so they are closed by hand here, and the id is kept for
    // comparing later.
    variables->close();
  }

  ImageDrawing drawing_;
  KvDbObjectId definition_;
  KvDbObjectId image_;
  KvDbObjectId variablesId_;
};

// One filer kind with one drawing version, and the two optional values expected on its tape. In
// the rows the variables id goes with the kind and the inverted flag with the version: block
// export names the variables under both 33 and 27, while the flag is present under 33 and absent
// under 27.
struct TapeCase {
  const char* name;
  KvDb::FilerType kind;
  int version;
  bool namesVariables;
  bool carriesInverted;
};

// GoogleTest finds this overload through the namespace of its argument and prints the row's name
// in a failure instead of the struct's raw bytes.
void PrintTo(const TapeCase& row, std::ostream* out) { *out << row.name; }

class ImageTapes : public FiledImage, public ::testing::WithParamInterface<TapeCase> {};

INSTANTIATE_TEST_SUITE_P(
    Filers, ImageTapes,
    ::testing::Values(TapeCase{"File32", KvDb::kFileFiler, 33, false, true},
                      TapeCase{"File27", KvDb::kFileFiler, 27, false, false},
                      TapeCase{"Undo32", KvDb::kUndoFiler, 33, false, true},
                      TapeCase{"IdTranslate32", KvDb::kIdTranslateFiler, 33, false, true},
                      TapeCase{"BlockExport32", KvDb::kBlockExportCloneFiler, 33, true, true},
                      TapeCase{"BlockExport27", KvDb::kBlockExportCloneFiler, 27, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes the tape apart value by value instead of using the image's own reader, so a mistake made
// alike in writing and reading still shows. The order of the reads below is the layout of the
// record.
TEST_P(ImageTapes, CarryTheFieldsInOrderForTheFilerKindAndVersion) {
  KvDbMemoryDwgFiler filer(GetParam().kind, &drawing_.database());
  filer.setDwgVersion(static_cast<KvDb::KvDbDwgVersion>(GetParam().version));
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    ASSERT_EQ(image->dwgOutFields(&filer), Kv::eOk);
  }
  filer.rewind();
  KvDbRasterImage scratch;
  // The qualified call runs the base class's reader alone. It takes the entity part off the tape
  // and leaves the filer at the first value of the image part.
  ASSERT_EQ(scratch.KvDbEntity::dwgInFields(&filer), Kv::eOk);
  // Starts at -1 because the expected value is 0: a read that stored nothing could not pass for a
  // good one.
  std::int32_t version = -1;
  KvGePoint3d origin;
  KvGeVector3d u, v;
  KvGeVector2d size;
  KvDbObjectId definition, reactor, variables;
  std::int16_t options = 0;
  bool clipping = false;
  std::int8_t brightness = 0, contrast = 0, fade = 0;
  EXPECT_EQ(filer.readInt32(&version), Kv::eOk);
  filer.readPoint3d(&origin);
  filer.readVector3d(&u);
  filer.readVector3d(&v);
  filer.readVector2d(&size);
  filer.readHardPointerId(&definition);
  filer.readInt16(&options);
  filer.readBool(&clipping);
  filer.readInt8(&brightness);
  filer.readInt8(&contrast);
  filer.readInt8(&fade);
  filer.readHardOwnershipId(&reactor);
  if (GetParam().namesVariables) filer.readHardPointerId(&variables);
  // Starts as true because false is expected, so the check below holds only if the flag was really
  // read.
  bool inverted = true;
  if (GetParam().carriesInverted) filer.readBool(&inverted);
  std::int16_t boundaryType = 0;
  filer.readInt16(&boundaryType);
  std::int32_t count = 0;
  filer.readInt32(&count);
  // Apart from the first, the reads above drop their own status, so the filer's status speaks for
  // them before any value is judged.
  ASSERT_EQ(filer.filerStatus(), Kv::eOk);
  EXPECT_EQ(version, 0);
  EXPECT_TRUE(origin.isEqualTo(KvGePoint3d(1, 2, 3)));
  // The record holds the vectors of one pixel, not of the whole image: 100 units over 100 pixels
  // gives 1, and 50 over 50 gives 1 for v.
  EXPECT_DOUBLE_EQ(u.x, 1.0) << "one pixel along a row";
  EXPECT_DOUBLE_EQ(v.y, 1.0);
  EXPECT_DOUBLE_EQ(size.x, 100.0);
  EXPECT_EQ(definition, definition_);
  EXPECT_EQ(options, KvImage::kShow | KvImage::kShowUnAligned | KvImage::kClip | KvImage::kTransparent);
  EXPECT_TRUE(clipping);
  EXPECT_EQ(brightness, 70);
  EXPECT_EQ(contrast, 50);
  EXPECT_EQ(fade, 20);
  EXPECT_FALSE(reactor.isNull());
  if (GetParam().namesVariables) {
    EXPECT_EQ(variables, variablesId_);
  }
  if (GetParam().carriesInverted) {
    EXPECT_FALSE(inverted);
  }
  EXPECT_EQ(boundaryType, ClipBndy::kPoly);
  EXPECT_EQ(count, 3) << "the closing point is not written";
  KvGePoint2d point;
  // The points must be used up before the last check. A point left on the tape would also make the
  // typed readBool fail, and the end of the record would not be proved.
  for (int i = 0; i < count; ++i) filer.readPoint2d(&point);
  EXPECT_EQ(filer.filerStatus(), Kv::eOk);
  EXPECT_EQ(filer.readBool(&clipping), Kv::eFilerError) << "nothing follows the boundary";
}

TEST_P(ImageTapes, ReadBackGiveTheImageAsItWent) {
  KvDbMemoryDwgFiler filer(GetParam().kind, &drawing_.database());
  filer.setDwgVersion(static_cast<KvDb::KvDbDwgVersion>(GetParam().version));
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  ASSERT_EQ(image->dwgOutFields(&filer), Kv::eOk);
  filer.rewind();
  auto* copy = new KvDbRasterImage();
  ASSERT_EQ(copy->dwgInFields(&filer), Kv::eOk);
  KvGePoint3d origin, copyOrigin;
  KvGeVector3d u, v, copyU, copyV;
  image->getOrientation(origin, u, v);
  copy->getOrientation(copyOrigin, copyU, copyV);
  EXPECT_TRUE(copyOrigin.isEqualTo(origin));
  EXPECT_TRUE(copyU.isEqualTo(u));
  EXPECT_TRUE(copyV.isEqualTo(v));
  EXPECT_EQ(copy->imageDefId(), image->imageDefId());
  EXPECT_EQ(copy->reactorId(), image->reactorId());
  EXPECT_EQ(copy->brightness(), 70);
  EXPECT_EQ(copy->fade(), 20);
  EXPECT_TRUE(copy->isClipped());
  EXPECT_EQ(copy->clipBoundaryType(), ClipBndy::kPoly);
  // Three points went out and four are expected back, so the reader has to close the outline
  // again.
  ASSERT_EQ(copy->clipBoundary().length(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(copy->clipBoundary()[i].isEqualTo(image->clipBoundary()[i])) << i;
  // Out, in, out: the second tape reads as the first.
  KvDbMemoryDwgFiler again(GetParam().kind, &drawing_.database());
  again.setDwgVersion(static_cast<KvDb::KvDbDwgVersion>(GetParam().version));
  ASSERT_EQ(copy->dwgOutFields(&again), Kv::eOk);
  // Compares how many values the two tapes hold, so a value that the copy drops or adds shows up
  // here.
  EXPECT_EQ(again.valueCount(), filer.valueCount());
  delete copy;
}

// The tie is cut on the definition's side first, so finding the reactor there at the end proves
// that the read restored it. The inner blocks matter: the image must be closed before it is
// reopened for write, and the definition must be closed before the read, which has to change its
// reactor list.
TEST_F(FiledImage, AnIdTranslatingReadTiesTheReactorToTheDefinitionWithoutWakingReactors) {
  KvDbObjectId reactor;
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    reactor = image->reactorId();
  }
  {
    Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForWrite);
    ASSERT_EQ(definition->removePersistentReactor(reactor), Kv::eOk);
  }
  KvDbMemoryDwgFiler filer(KvDb::kIdTranslateFiler, &drawing_.database());
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  ASSERT_EQ(image->dwgOutFields(&filer), Kv::eOk);
  filer.rewind();
  ASSERT_EQ(image->dwgInFields(&filer), Kv::eOk);
  // The switch is static and so shared by all reactors. A read that turned it off and did not turn
  // it on again would affect later tests too.
  EXPECT_TRUE(KvDbRasterImageDefReactor::isEnabled());
  Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForRead);
  const KvDbObjectIdArray& reactors = definition->persistentReactors();
  EXPECT_NE(std::find(reactors.begin(), reactors.end(), reactor), reactors.end());
}

// Writes the image part of a record by hand, after a real entity part.
void writeImageTape(KvDbMemoryDwgFiler& filer, const KvDbRasterImage& entityPart, std::int32_t version,
                    std::int8_t brightness, std::int32_t polygonCount) {
  // A failed ASSERT leaves this helper but not the calling test, which then goes on with an
  // incomplete tape.
  ASSERT_EQ(entityPart.KvDbEntity::dwgOutFields(&filer), Kv::eOk);
  filer.writeInt32(version);
  filer.writePoint3d(KvGePoint3d(0, 0, 0));
  filer.writeVector3d(KvGeVector3d(1, 0, 0));
  filer.writeVector3d(KvGeVector3d(0, 1, 0));
  filer.writeVector2d(KvGeVector2d(10, 10));
  filer.writeHardPointerId(KvDbObjectId::kNull);
  filer.writeInt16(7);
  filer.writeBool(true);
  filer.writeInt8(brightness);
  filer.writeInt8(50);
  filer.writeInt8(0);
  filer.writeHardOwnershipId(KvDbObjectId::kNull);
  // The inverted flag, with no variables id before it: this is the layout for a default filer, and
  // a filer of the block export kind would expect one more id here.
  filer.writeBool(false);
  filer.writeInt16(ClipBndy::kPoly);
  filer.writeInt32(polygonCount);
  // Three points are written whatever polygonCount says, which is how a row makes the count
  // disagree with the tape. Squaring i gives (0,0), (1,1) and (2,4), which do not lie on one line.
  for (int i = 0; i < 3; ++i) filer.writePoint2d(KvGePoint2d(i, i * i));
}

// As a signed byte 150 becomes -106, so the value is out of range whichever way the reader takes
// it. The bad byte must not stop the read: brightness keeps its initial 50, and the boundary after
// it still arrives, three points plus the closing one.
TEST(ImageRecords, ABrightnessAboveAHundredIsDroppedAndTheEarlierValueStays) {
  KvDbRasterImage image;
  KvDbMemoryDwgFiler filer;
  writeImageTape(filer, image, 0, static_cast<std::int8_t>(150), 3);
  filer.rewind();
  ASSERT_EQ(image.dwgInFields(&filer), Kv::eOk);
  EXPECT_EQ(image.brightness(), 50);
  EXPECT_EQ(image.clipBoundaryType(), ClipBndy::kPoly);
  EXPECT_EQ(image.clipBoundary().length(), 4);
}

struct HostileCase {
  const char* name;
  std::int32_t version;
  std::int32_t count;
  Kv::ErrorStatus status;
};

void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

class HostileImageRecords : public ::testing::TestWithParam<HostileCase> {};

// Each row has one thing wrong. The huge count, 2147483647, has to be refused without room being
// made for that many points, and a count of 4 is just one more than the three points on the tape,
// so the fault appears at the last read.
INSTANTIATE_TEST_SUITE_P(Records, HostileImageRecords,
                         ::testing::Values(HostileCase{"NewerVersion", 1, 3, Kv::eMakeMeProxy},
                                           HostileCase{"NegativeCount", 0, -5, Kv::eFilerError},
                                           HostileCase{"HugeCount", 0, 0x7fffffff, Kv::eFilerError},
                                           HostileCase{"CountPastTheEnd", 0, 4, Kv::eFilerError}),
                         [](const auto& info) { return std::string(info.param.name); });

// The brightness of 60 is valid, so a failure can come from nothing but the row's version or
// count.
TEST_P(HostileImageRecords, FailCleanlyWithoutAHalfReadBoundary) {
  KvDbRasterImage image;
  KvDbMemoryDwgFiler filer;
  writeImageTape(filer, image, GetParam().version, 60, GetParam().count);
  filer.rewind();
  EXPECT_EQ(image.dwgInFields(&filer), GetParam().status);
  // The boundary type stands before the count on the tape, so the reader must not apply it until
  // the points have been read as well.
  EXPECT_NE(image.clipBoundaryType(), ClipBndy::kPoly);
}

// Each kind is first read back into a new definition, to show that both tapes are complete. The
// value counts are then compared on tapes written from the same unchanged definition, so the
// difference comes from the filer kind alone.
TEST_F(FiledImage, DefinitionsCarryTheActiveNameOnlyForUndo) {
  Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForWrite);
  for (KvDb::FilerType kind : {KvDb::kFileFiler, KvDb::kUndoFiler}) {
    SCOPED_TRACE(kind);
    KvDbMemoryDwgFiler filer(kind, &drawing_.database());
    ASSERT_EQ(definition->dwgOutFields(&filer), Kv::eOk);
    filer.rewind();
    auto* copy = new KvDbRasterImageDef();
    ASSERT_EQ(copy->dwgInFields(&filer), Kv::eOk);
    EXPECT_EQ(kvStringToUtf8(copy->sourceFileName()), kvStringToUtf8(definition->sourceFileName()));
    EXPECT_DOUBLE_EQ(copy->size().x, 100.0);
    EXPECT_TRUE(copy->shouldLoad());
    delete copy;
  }
  KvDbMemoryDwgFiler file(KvDb::kFileFiler, &drawing_.database());
  KvDbMemoryDwgFiler undo(KvDb::kUndoFiler, &drawing_.database());
  ASSERT_EQ(definition->dwgOutFields(&file), Kv::eOk);
  ASSERT_EQ(definition->dwgOutFields(&undo), Kv::eOk);
  EXPECT_GT(undo.valueCount(), file.valueCount()) << "the undo tape adds the wrapper state and the active name";
}

TEST(ImageRecords, ADefinitionOrReactorOfANewerVersionIsLeftForTheHostToKeep) {
  KvDbRasterImageDef definition;
  KvDbMemoryDwgFiler filer(KvDb::kFileFiler);
  ASSERT_EQ(definition.KvDbObject::dwgOutFields(&filer), Kv::eOk);
  // The tape ends right after the version, so the reader has to decide on the version before
  // asking for anything else.
  filer.writeInt32(1);
  filer.rewind();
  EXPECT_EQ(definition.dwgInFields(&filer), Kv::eMakeMeProxy);

  KvDbRasterImageDefReactor reactor;
  KvDbMemoryDwgFiler tape;
  ASSERT_EQ(reactor.KvDbObject::dwgOutFields(&tape), Kv::eOk);
  tape.writeInt32(3);
  tape.rewind();
  EXPECT_EQ(reactor.dwgInFields(&tape), Kv::eMakeMeProxy);
  // The reactor writes its own current version here, which shows that the refusal above was due to
  // the 3 and not to reactors in general.
  KvDbMemoryDwgFiler current;
  ASSERT_EQ(reactor.dwgOutFields(&current), Kv::eOk);
  current.rewind();
  EXPECT_EQ(reactor.dwgInFields(&current), Kv::eOk);
}

// The image is read back over itself while its flag is already set, so the flag alone proves
// little. The next test reads a changed record into an image in the same state and expects false,
// which shows that reading does decide the flag.
TEST_F(FiledImage, AnInvertedClipTravelsThroughAnOlderFormatAndComesBack) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  image->setClipInverted(true);
  KvDbMemoryDwgFiler old(KvDb::kFileFiler, &drawing_.database());
  old.setDwgVersion(KvDb::kDwg2007);
  ASSERT_EQ(image->dwgOutFields(&old), Kv::eOk);
  old.rewind();
  ASSERT_EQ(image->dwgInFields(&old), Kv::eOk);
  EXPECT_TRUE(image->isClipInverted());
  EXPECT_EQ(image->clipBoundaryType(), ClipBndy::kPoly);
  ASSERT_EQ(image->clipBoundary().length(), 4);
  // The third corner is checked to show that the outline set in SetUp returns, and not some other
  // outline of the same length.
  EXPECT_TRUE(image->clipBoundary()[2].isEqualTo(KvGePoint2d(30, 40)));
}

TEST_F(FiledImage, AnInvertedClipAnOlderProgramChangedOpensAsThatProgramLeftIt) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  image->setClipInverted(true);
  // What an older program writes back after moving one corner of the
  // outline it was given.
  KvDbMemoryDwgFiler written(KvDb::kFileFiler, &drawing_.database());
  written.setDwgVersion(KvDb::kDwg2007);
  ASSERT_EQ(image->dwgOutFields(&written), Kv::eOk);
  written.rewind();
  // This object plays the older program: it reads the record, alters the outline its own getter
  // gives, and writes the record again in the same format.
  KvDbRasterImage older;
  ASSERT_EQ(older.dwgInFields(&written), Kv::eOk);
  KvGePoint2dArray moved = older.clipBoundary();
  ASSERT_GE(moved.length(), 4);
  moved[1].x += 3.0;
  ASSERT_EQ(older.setClipBoundary(ClipBndy::kPoly, moved), Kv::eOk);
  KvDbMemoryDwgFiler changed(KvDb::kFileFiler, &drawing_.database());
  changed.setDwgVersion(KvDb::kDwg2007);
  ASSERT_EQ(older.dwgOutFields(&changed), Kv::eOk);
  changed.rewind();
  // The image still has its flag set when this read starts, so the false expected below must come
  // from the changed record.
  ASSERT_EQ(image->dwgInFields(&changed), Kv::eOk);
  EXPECT_FALSE(image->isClipInverted());
  ASSERT_EQ(image->clipBoundary().length(), moved.length());
  EXPECT_TRUE(image->clipBoundary()[1].isEqualTo(moved[1]));
}

}  // namespace

namespace {

TEST_F(FiledImage, ADefinitionThatGaveUpItsFileStillCopies) {
  // A file that opens but cannot be decoded: the definition gives up its
  // wrapper for good at the first decode.
  const fs::path broken = drawing_.folder() / "broken.png";
  writePng(broken, 40, 40);
  const KvDbObjectId id = drawing_.addDefinition(broken.string());
  // The cut comes after addDefinition has loaded the file. A PNG's signature and header chunk take
  // 33 bytes, so 64 bytes keep the size and lose nearly all the pixels.
  fs::resize_file(broken, 64);
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  // Asking for the pixels forces the decode that fails. The unique_ptr takes ownership, so an
  // image returned by mistake would still be freed.
  EXPECT_EQ(std::unique_ptr<Pixor::Image>(definition->imageCopy(true)), nullptr);
  for (KvDb::FilerType kind : {KvDb::kCopyFiler, KvDb::kUndoFiler}) {
    SCOPED_TRACE(kind);
    KvDbMemoryDwgFiler filer(kind, &drawing_.database());
    ASSERT_EQ(definition->dwgOutFields(&filer), Kv::eOk);
    filer.rewind();
    auto* copy = new KvDbRasterImageDef();
    // Writing and reading must both work without the wrapper, and the file name has to survive
    // because it belongs to the definition.
    EXPECT_EQ(copy->dwgInFields(&filer), Kv::eOk);
    EXPECT_EQ(kvStringToUtf8(copy->sourceFileName()), broken.string());
    delete copy;
  }
}

}  // namespace
