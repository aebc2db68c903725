// The import of a raster image or a wipeout, which have no record of their
// own: they end in the final explode, and what the image module explodes
// them into (the lines of the outline) is written. ezdxf makes the drawing and says where the
// image's corners lie.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>

#include "cadhost/kv_rx_module.h"
#include "import_fixture.h"

namespace {

using namespace dwgbridge_test;

// argv[1]: the drawing to write. Prints the outline's edges as line leaves.
constexpr char kImageScript[] = R"py(
from ezdxf.math import Vec3

doc = ezdxf.new("R2010")
definition = doc.add_image_def(filename="missing.png", size_in_pixel=(200, 100))
image = doc.modelspace().add_image(definition, insert=(10, 20), size_in_units=(64, 32), rotation=30)
doc.saveas(sys.argv[1])

insert, u, v = Vec3(image.dxf.insert), Vec3(image.dxf.u_pixel), Vec3(image.dxf.v_pixel)
width, height = Vec3(image.dxf.image_size).x, Vec3(image.dxf.image_size).y
corners = [insert, insert + v * height, insert + u * width + v * height, insert + u * width]
print(json.dumps([{"kind": "line", "points": [listed(corners[i]), listed(corners[(i + 1) % 4])]}
                  for i in range(4)]))
)py";

// argv[1]: the drawing to write. Prints the edges of the wipeout's
// boundary, as given, as line leaves.
constexpr char kWipeoutScript[] = R"py(
corners = [(5, 5, 0), (45, 5, 0), (45, 25, 0), (5, 25, 0)]
doc = ezdxf.new("R2010")
doc.modelspace().add_wipeout([c[:2] for c in corners])
doc.saveas(sys.argv[1])

print(json.dumps([{"kind": "line", "points": [listed(corners[i]), listed(corners[(i + 1) % 4])]}
                  for i in range(4)]))
)py";

// The image module, loaded as a program that shows images loads it; the
// bridge itself does not load it.
class ImageImport : public ImportFixture {
 protected:
  void SetUp() override {
    std::string reason;
    module_ = kvrxLoadExtensionModule(IMGENABLER_MODULE_PATH, &reason);
    ASSERT_NE(module_, nullptr) << reason;
  }
  void TearDown() override {
    if (module_ != nullptr) kvrxUnloadExtensionModule(module_);
  }

  void* module_ = nullptr;
};

TEST_F(ImageImport, AnImageIsWrittenAsTheLinesOfItsOutline) {
  const std::filesystem::path drawing = temp_.path() / "image.dxf";
  const Json::Value leaves = runScript("image.py", kImageScript, {drawing.string()});
  ASSERT_EQ(leaves.size(), 4u);
  expectWrittenFor(importRecords(drawing, 1), leaves, 0);
}

// A wipeout explodes as the image it is built on: into its boundary's edges.
TEST_F(ImageImport, AWipeoutIsWrittenAsTheLinesOfItsBoundary) {
  const std::filesystem::path drawing = temp_.path() / "wipeout.dxf";
  const Json::Value leaves = runScript("wipeout.py", kWipeoutScript, {drawing.string()});
  ASSERT_EQ(leaves.size(), 4u);
  expectWrittenFor(importRecords(drawing, 1), leaves, 0);
}

}  // namespace
