/*
 * Sets up what the image tests share: the loaded module, PNG files, and drawings in which images
 * and definitions are tied together. A drawing installs its host services and working database
 * when built and takes them away in reverse when destroyed, so two drawings must not overlap. A
 * test normally writes a PNG, adds a definition for it and then adds images by the definition's
 * id. Objects are closed again before these calls return, so callers work with ids and open what
 * they need. Most failures are recorded with EXPECT and let the call go on.
 */
#include "image_fixture.h"

#include <FreeImage.h>

#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_rx_module.h"
#include "cadhost/kv_rx_variables.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "testkit/json_text.h"
#include "testkit/program_run.h"

namespace imgenabler_test {
namespace {

// Kept for the call in its initializer, which runs during static initialization, before main.
// Nothing reads the pointer.
[[maybe_unused]] ModuleEnvironment* const environment = ModuleEnvironment::add(IMGENABLER_MODULE_PATH);

}  // namespace

void setSystemVariable(const char16_t* name, std::int16_t value) {
  KvResBuf buffer;
  buffer.restype = kResShort;
  buffer.integer = value;
  KvRxVariable* variable = KvRxVariablesDictionary::get()->getVariable(name);
  // In a void helper a failed ASSERT ends this function only; the calling test carries on.
  ASSERT_NE(variable, nullptr);
  ASSERT_EQ(variable->setValue(buffer), Kv::eOk);
}

Json::Value imageDrawings(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", NORVANE_IMAGE_DRAWINGS};
  argv.insert(argv.end(), args.begin(), args.end());
  const testkit::ProgramRun run = testkit::RunProgram("/usr/bin/python3", argv);
  EXPECT_TRUE(run.exited && run.exit_status == 0) << run.err;
  // The arguments must not be empty, since the first one picks the command. Commands other than
  // "show" give a null JSON value.
  return args.front() == "show" ? testkit::ParseJson(run.out) : Json::Value();
}

std::filesystem::path writePng(const std::filesystem::path& path, unsigned width, unsigned height) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24);
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      // Spreads the column over 0 to 255: with a width of 100, x = 50 gives 50 * 255 / 99 = 128
      // and x = 99 gives 255. A width of 1 divides by 1 instead of 0.
      row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(x * 255 / (width > 1 ? width - 1 : 1));
      row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / (height > 1 ? height - 1 : 1));
      row[3 * x + FI_RGBA_BLUE] = 128;
    }
  }
  EXPECT_TRUE(FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0));
  FreeImage_Unload(bitmap);
  return path;
}

ImageDrawing::ImageDrawing() : database_(std::make_unique<KvDbDatabase>()) {
  kvdbSetHostApplicationServices(&services_);
  services_.setWorkingDatabase(database_.get());
}

ImageDrawing::~ImageDrawing() {
  // The working pointer is cleared before the database goes, and the services stay installed until
  // it is gone.
  services_.setWorkingDatabase(nullptr);
  database_.reset();
  kvdbSetHostApplicationServices(nullptr);
}

Kv::ErrorStatus ImageDrawing::read(const std::filesystem::path& path) {
  services_.setWorkingDatabase(nullptr);
  // Replacing the database destroys the old one, so ids taken from it are of no use afterwards.
  // The new one stays the working database even when the read fails.
  database_ = std::make_unique<KvDbDatabase>(false);
  services_.setWorkingDatabase(database_.get());
  const KvString name = kvStringFromUtf8(path.string());
  return database_->readDwgFile(name.text());
}

KvDbObjectId ImageDrawing::addDefinition(const std::string& fileName, const std::string& key) {
  KvDbObjectId dictionaryId = KvDbRasterImageDef::imageDictionary(database_.get());
  if (dictionaryId.isNull()) {
    EXPECT_EQ(KvDbRasterImageDef::createImageDictionary(database_.get(), dictionaryId), Kv::eOk);
  }
  const KvString name = kvStringFromUtf8(fileName);
  auto* definition = new KvDbRasterImageDef();
  KvDbObjectId id;
  {
    Opened<KvDbDictionary> dictionary(dictionaryId, KvDb::kForWrite);
    EXPECT_EQ(dictionary.status(), Kv::eOk);
    KvChar suggested[256];
    EXPECT_EQ(KvDbRasterImageDef::suggestName(dictionary.get(), name.text(), suggested, 256), Kv::eOk);
    const KvString given = kvStringFromUtf8(key);
    EXPECT_EQ(dictionary->setAt(key.empty() ? suggested : given.text(), definition, id), Kv::eOk);
  }
  // As a command does: the dictionary is closed before the file is named,
  // so the file reactors on it can be asked.
  definition->setSourceFileName(name.text());
  definition->load();
  definition->close();
  return id;
}

KvDbObjectId ImageDrawing::addImage(KvDbObjectId definition, const KvGePoint3d& origin, const KvGeVector3d& u,
                                    const KvGeVector3d& v) {
  auto* image = new KvDbRasterImage();
  EXPECT_EQ(image->setImageDefId(definition), Kv::eOk);
  EXPECT_TRUE(image->setOrientation(origin, u, v));
  Opened<KvDbBlockTableRecord> model(database_->modelSpaceId(), KvDb::kForWrite);
  KvDbObjectId imageId;
  EXPECT_EQ(model->appendKvDbEntity(imageId, image), Kv::eOk);
  KvDbRasterImageDefReactor* reactor = RasterImageDefImp::getCreateReactor()();
  EXPECT_NE(reactor, nullptr);
  KvDbObjectId reactorId;
  EXPECT_EQ(database_->addKvDbObject(reactorId, reactor), Kv::eOk);
  // The owner is the image's id, which exists only once the image has been appended to model
  // space.
  reactor->setOwnerId(imageId);
  reactor->close();
  image->setReactorId(reactorId);
  image->close();
  Opened<KvDbRasterImageDef> opened(definition, KvDb::kForWrite);
  // Completes the tie in both directions: the image knows its reactor's id, and the definition has
  // that reactor on its list.
  opened->addPersistentReactor(reactorId);
  return imageId;
}

}  // namespace imgenabler_test
