// The drawing's raster variables: their settings and bounds, the units
// shown, the object found or made under its key, IMAGEFRAME kept in step
// when they are read, and the units tables of old files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_rx_variables.h"
#include "image_fixture.h"
#include "image_units.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "imgenabler/kv_pqv_module.h"
#include "raster_variables_shared.h"

namespace {

using namespace imgenabler_test;

// Exercises the raster variables object from three sides: alone on the stack, opened through a
// drawing under its key, and written to and read back from in-memory filers. The drawing tests
// open the object, note its id, close it, and then open it again or compare ids, because an object
// still held open changes what the next open gives. The IMAGEFRAME system variable and the
// module's settingImageFrame flag are shared by the whole process, so a test that changes one puts
// it back. The last test covers the plain tables that translate between image units and insertion
// units.
std::int16_t imageFrameVariable() { return KvRxVariablesDictionary::get()->getInt16(u"IMAGEFRAME", -99); }

void setImageFrameVariable(std::int16_t value) { setSystemVariable(u"IMAGEFRAME", value); }

TEST(RasterVariables, ANewObjectHasTheDefaultsAndRefusesValuesOutOfRange) {
  KvDbRasterVariables variables;
  EXPECT_EQ(variables.imageFrame(), KvDbRasterVariables::kImageFrameAbove);
  EXPECT_EQ(variables.imageQuality(), KvDbRasterVariables::kImageQualityHigh);
  EXPECT_EQ(variables.userScale(), KvDbRasterImageDef::kNone);
  // Frame settings run from 0 to 3, so 4 is the first value past the end; the Invalid enumerator
  // has to be refused as well.
  EXPECT_EQ(variables.setImageFrame(static_cast<KvDbRasterVariables::FrameSettings>(4)), Kv::eInvalidInput);
  EXPECT_EQ(variables.setImageFrame(KvDbRasterVariables::kImageFrameInvalid), Kv::eInvalidInput);
  EXPECT_EQ(variables.setImageQuality(static_cast<KvDbRasterVariables::ImageQuality>(2)), Kv::eInvalidInput);
  EXPECT_EQ(variables.setImageQuality(KvDbRasterVariables::kImageQualityInvalid), Kv::eInvalidInput);
  // Read again after the four refused calls: a setter that reports eInvalidInput must leave the
  // earlier value in place, not store it first and complain afterwards.
  EXPECT_EQ(variables.imageFrame(), KvDbRasterVariables::kImageFrameAbove);
  EXPECT_EQ(variables.imageQuality(), KvDbRasterVariables::kImageQualityHigh);
  EXPECT_EQ(variables.setImageFrame(KvDbRasterVariables::kImageFrameOnNoPlot), Kv::eOk);
  EXPECT_EQ(variables.imageFrame(), KvDbRasterVariables::kImageFrameOnNoPlot);
}

TEST(RasterVariables, AreFoundUnderTheirKeyOrMadeThere) {
  ImageDrawing drawing;
  KvDbRasterVariables* made = pqvOpenRasterVariables(KvDb::kForRead, &drawing.database());
  ASSERT_NE(made, nullptr);
  // Read access was asked for, but nothing lay under the key yet. The caller therefore has to be
  // ready for a write-enabled object whatever mode it passed.
  EXPECT_TRUE(made->isWriteEnabled()) << "a new object comes open for write";
  const KvDbObjectId id = made->objectId();
  made->close();
  // A null database stands for the working drawing, and the fixture's drawing is expected to be
  // just that; the matching id proves it.
  KvDbRasterVariables* found = KvDbRasterVariables::openRasterVariables(KvDb::kForRead, nullptr);
  ASSERT_NE(found, nullptr) << "the working drawing's";
  EXPECT_EQ(found->objectId(), id);
  found->close();
  // The third way in: the service is looked up by name in the system registry's service dictionary
  // and must lead to the same object as the free function and the static method.
  auto* service = PQVVlmServices::cast(
      KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxServiceDictionary))->at(PQVVlmServices::serviceName()));
  ASSERT_NE(service, nullptr);
  KvDbRasterVariables* throughService = service->openRasterVariables(KvDb::kForRead, &drawing.database());
  ASSERT_NE(throughService, nullptr);
  EXPECT_EQ(throughService->objectId(), id);
  throughService->close();
}

TEST(RasterVariables, VariablesHeldOpenAreNeitherReplacedNorErased) {
  ImageDrawing drawing;
  KvDbRasterVariables* held = pqvOpenRasterVariables(KvDb::kForWrite, &drawing.database());
  ASSERT_NE(held, nullptr);
  const KvDbObjectId id = held->objectId();
  // The object is there but cannot be opened a second time while held for write. That failure must
  // not be mistaken for a foreign object under the key, which would be replaced.
  EXPECT_EQ(pqvOpenRasterVariables(KvDb::kForRead, &drawing.database()), nullptr);
  EXPECT_FALSE(id.isErased());
  held->close();
  KvDbRasterVariables* again = pqvOpenRasterVariables(KvDb::kForRead, &drawing.database());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->objectId(), id);
  again->close();
}

TEST(RasterVariables, AnotherObjectUnderTheKeyMakesWayForThem) {
  ImageDrawing drawing;
  {
    KvDbDictionary* named = nullptr;
    ASSERT_EQ(drawing.database().getNamedObjectsDictionary(named, KvDb::kForWrite), Kv::eOk);
    auto* stranger = new KvDbXrecord();
    KvDbObjectId id;
    ASSERT_EQ(named->setAt(u"KVAD_IMAGE_VARS", stranger, id), Kv::eOk);
    stranger->close();
    named->close();
  }
  KvDbObjectId strangerId;
  {
    KvDbDictionary* named = nullptr;
    ASSERT_EQ(drawing.database().getNamedObjectsDictionary(named, KvDb::kForRead), Kv::eOk);
    ASSERT_EQ(named->getAt(u"KVAD_IMAGE_VARS", strangerId), Kv::eOk);
    named->close();
  }
  KvDbRasterVariables* variables = pqvOpenRasterVariables(KvDb::kForWrite, &drawing.database());
  ASSERT_NE(variables, nullptr);
  // A different id shows that a new object was made and the record was not reused.
  EXPECT_NE(variables->objectId(), strangerId);
  variables->close();
  EXPECT_TRUE(strangerId.isErased()) << "the stranger does not linger without an owner";
}

TEST(RasterVariables, NothingIsOpenedWhileTheModuleSetsImageFrame) {
  ImageDrawing drawing;
  imgenabler::settingImageFrame().store(true);
  EXPECT_EQ(pqvOpenRasterVariables(KvDb::kForRead, &drawing.database()), nullptr);
  // Lowered before the remaining checks, so that an ASSERT that ends the test early cannot leave
  // the flag raised for later tests.
  imgenabler::settingImageFrame().store(false);
  EXPECT_TRUE(KvDbRasterImageDef::imageDictionary(&drawing.database()).isNull());
  KvDbDictionary* named = nullptr;
  ASSERT_EQ(drawing.database().getNamedObjectsDictionary(named, KvDb::kForRead), Kv::eOk);
  EXPECT_FALSE(named->has(u"KVAD_IMAGE_VARS")) << "the drawing was not touched";
  named->close();
}

TEST(RasterVariables, UserScaleIsInchesForArchitecturalAndEngineeringDrawings) {
  ImageDrawing drawing;
  KvDbRasterVariables* variables = pqvOpenRasterVariables(KvDb::kForWrite, &drawing.database());
  ASSERT_NE(variables, nullptr);
  ASSERT_EQ(variables->setUserScale(KvDbRasterImageDef::kCentimeter), Kv::eOk);
  EXPECT_EQ(variables->userScale(), KvDbRasterImageDef::kCentimeter) << "decimal units by default";
  variables->close();
  // The drawing's linear units come from its file; the units filed are
  // the drawing's insertion units (millimetres).
  drawing.database().setInsunits(static_cast<KvDb::UnitsValue>(4));
  const std::filesystem::path path = drawing.folder() / "engineering.dxf";
  const KvString name = kvStringFromUtf8(path.string());
  ASSERT_EQ(drawing.database().saveAs(name.text()), Kv::eOk);
  std::string text;
  {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // Finds the start of the header variable that follows $ACADVER, recognised by its group code 9
  // on a line of its own. If $ACADVER is missing, the search starts at npos and fails too, which
  // the next check catches.
  const std::size_t next = text.find(eol + "  9" + eol, text.find("$ACADVER"));
  ASSERT_NE(next, std::string::npos);
  // Skipping the line end that was matched puts the new variable in front of the next group 9
  // line, so the code and value pairs of the header stay in step.
  text.insert(next + eol.size(), "  9" + eol + "$LUNITS" + eol + " 70" + eol + "     4" + eol);
  { std::ofstream(path) << text; }
  ASSERT_EQ(drawing.read(path), Kv::eOk);
  KvDbRasterVariables* read = pqvOpenRasterVariables(KvDb::kForRead, &drawing.database());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->userScale(), KvDbRasterImageDef::kInch);
  read->close();
}

// One setting of the object and the IMAGEFRAME value that reading it must produce. Four settings
// map to three values: 1 and 2 both give 1, and 3 gives 2.
struct FrameCase {
  const char* name;
  std::int16_t frame;
  std::int16_t variable;
};

void PrintTo(const FrameCase& row, std::ostream* out) { *out << row.name; }

class FramesFiledIn : public ::testing::TestWithParam<FrameCase> {};

INSTANTIATE_TEST_SUITE_P(Settings, FramesFiledIn,
                         ::testing::Values(FrameCase{"Off", 0, 0}, FrameCase{"Above", 1, 1}, FrameCase{"Below", 2, 1},
                                           FrameCase{"OnNoPlot", 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FramesFiledIn, SetImageFrameInTheDrawingBeingWorkedOn) {
  ImageDrawing drawing;
  // Starts from a value other than the expected one, so a pass needs a real change: the rows
  // expecting 1 start at 0, those expecting 0 or 2 start at 1.
  setImageFrameVariable(GetParam().variable == 1 ? 0 : 1);
  KvDbRasterVariables* variables = pqvOpenRasterVariables(KvDb::kForWrite, &drawing.database());
  ASSERT_NE(variables, nullptr);
  ASSERT_EQ(variables->setImageFrame(static_cast<KvDbRasterVariables::FrameSettings>(GetParam().frame)), Kv::eOk);
  EXPECT_NE(imageFrameVariable(), GetParam().variable) << "setting the object leaves the variable";
  KvDbMemoryDwgFiler filer(KvDb::kCopyFiler, &drawing.database());
  ASSERT_EQ(variables->dwgOutFields(&filer), Kv::eOk);
  filer.rewind();
  // Reading the fields is the step that carries the setting over to the system variable; the
  // setter before it does not.
  ASSERT_EQ(variables->dwgInFields(&filer), Kv::eOk);
  EXPECT_EQ(imageFrameVariable(), GetParam().variable);
  // The flag has to be down again after the read, or later opens of the raster variables would
  // return null.
  EXPECT_FALSE(imgenabler::settingImageFrame().load());
  variables->close();
  setImageFrameVariable(1);
}

TEST(RasterVariables, TheUnitsFiledAreTheDrawingsAndOldFilesSetTheDrawingsUnits) {
  ImageDrawing drawing;
  drawing.database().setInsunits(static_cast<KvDb::UnitsValue>(4));  // millimetres
  KvDbRasterVariables* variables = pqvOpenRasterVariables(KvDb::kForWrite, &drawing.database());
  ASSERT_NE(variables, nullptr);
  ASSERT_EQ(variables->setUserScale(KvDbRasterImageDef::kFoot), Kv::eOk);
  KvDbMemoryDwgFiler filer(KvDb::kCopyFiler, &drawing.database());
  ASSERT_EQ(variables->dwgOutFields(&filer), Kv::eOk);
  filer.rewind();
  ASSERT_EQ(variables->dwgInFields(&filer), Kv::eOk);
  EXPECT_EQ(variables->userScale(), KvDbRasterImageDef::kMillimeter) << "the drawing's units, not the stored ones";

  // A file of an old release stored the drawing's units here.
  KvDbMemoryDwgFiler old(KvDb::kFileFiler, &drawing.database());
  old.setDwgVersion(static_cast<KvDb::KvDbDwgVersion>(21));
  // The qualified call files the base class part alone, so the fields of this class can be written
  // by hand in the old layout: the class version, two 16-bit settings, then the units.
  ASSERT_EQ(variables->KvDbObject::dwgOutFields(&old), Kv::eOk);
  old.writeInt32(0);
  old.writeInt16(1);
  old.writeInt16(1);
  old.writeInt16(KvDbRasterImageDef::kInch);
  old.rewind();
  ASSERT_EQ(variables->dwgInFields(&old), Kv::eOk);
  // Insertion units were 4 before the read and are 1, inches, after it: with the older file
  // version, the units travel from the object to the drawing.
  EXPECT_EQ(static_cast<int>(drawing.database().insunits()), 1);
  variables->close();
}

TEST(RasterVariables, ANewerClassVersionIsLeftForTheHostToKeep) {
  KvDbRasterVariables variables;
  KvDbMemoryDwgFiler filer;
  ASSERT_EQ(variables.KvDbObject::dwgOutFields(&filer), Kv::eOk);
  // Version 0 is read normally in the test above. Nothing follows the 1 here, so the reader has to
  // give up on the version number itself.
  filer.writeInt32(1);
  filer.rewind();
  EXPECT_EQ(variables.dwgInFields(&filer), Kv::eMakeMeProxy);
}

TEST(ImageUnits, TheInsertionUnitsTablesAreInverseAndBounded) {
  for (int insunits = 0; insunits <= 20; ++insunits) {
    SCOPED_TRACE(insunits);
    EXPECT_EQ(imgenabler::insunitsFromImageUnits(imgenabler::imageUnitsFromInsunits(insunits)), insunits);
  }
  // The round trip alone would also pass if both tables returned their input unchanged; these
  // fixed pairs pin the actual mapping, 4 to 1 and 1 to 5.
  EXPECT_EQ(imgenabler::imageUnitsFromInsunits(4), 1);
  EXPECT_EQ(imgenabler::imageUnitsFromInsunits(1), 5);
  EXPECT_EQ(imgenabler::insunitsFromImageUnits(5), 1);
  // Just below, just above and far above the range 0 to 20: values outside the tables give 0 and
  // must not be used as an index.
  for (int outside : {-1, 21, 1000}) {
    EXPECT_EQ(imgenabler::imageUnitsFromInsunits(outside), 0);
    EXPECT_EQ(imgenabler::insunitsFromImageUnits(outside), 0);
  }
}

}  // namespace
