// What the module's tests stand on: the module loaded into the host as a
// host loads it, image files written by FreeImage, and drawings holding
// image definitions and images tied together as the host's commands tie
// them.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "support/module_environment.h"
#include "testkit/temp_dir.h"

namespace imgenabler_test {

using kvdbtest::ModuleEnvironment;

// Sets a 16-bit system variable of the host, as a user's command does.
void setSystemVariable(const char16_t* name, std::int16_t value);

// Runs image_drawings.py (ezdxf, the outside judge) with the arguments;
// for "show", what it printed, read as JSON.
Json::Value imageDrawings(const std::vector<std::string>& args);

// A PNG of the size (a gradient, so pixels differ), written by FreeImage.
std::filesystem::path writePng(const std::filesystem::path& path, unsigned width, unsigned height);

// A drawing that is the host's working drawing while it lives, with a
// folder for its files.
class ImageDrawing {
 public:
  ImageDrawing();
  ~ImageDrawing();
  ImageDrawing(const ImageDrawing&) = delete;
  ImageDrawing& operator=(const ImageDrawing&) = delete;

  KvDbDatabase& database() { return *database_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  // A definition of the file (named as given) in the image dictionary,
  // under the key, or a name suggested from the file without one; its id.
  KvDbObjectId addDefinition(const std::string& fileName, const std::string& key = {});
  // An image of the definition in model space, tied to it by its reactor,
  // placed with the full image vectors; its id.
  KvDbObjectId addImage(KvDbObjectId definition, const KvGePoint3d& origin = KvGePoint3d(0, 0, 0),
                        const KvGeVector3d& u = KvGeVector3d(100, 0, 0), const KvGeVector3d& v = KvGeVector3d(0, 50, 0));
  // Reads a drawing file into a new database that becomes the working one.
  Kv::ErrorStatus read(const std::filesystem::path& path);

 private:
  testkit::TempDir folder_;
  KvDbHostApplicationServices services_;
  std::unique_ptr<KvDbDatabase> database_;
};

// A point as expected, to a nanometre of the drawing's units.
inline void expectPoint(const KvGePoint3d& actual, const KvGePoint3d& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

// The point a vector reaches from the origin.
inline KvGePoint3d tip(const KvGeVector3d& vector) { return {vector.x, vector.y, vector.z}; }

// Opens an object for the scope of a test step and closes it after.
template <class T>
class Opened {
 public:
  Opened(KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false) {
    status_ = kvdbOpenObject(object_, id, mode, openErased);
  }
  ~Opened() {
    if (object_ != nullptr) object_->close();
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  T* operator->() const { return object_; }
  T* get() const { return object_; }
  Kv::ErrorStatus status() const { return status_; }

 private:
  T* object_ = nullptr;
  Kv::ErrorStatus status_ = Kv::eOk;
};

}  // namespace imgenabler_test
