#include "mesh_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/temp_dir.h"

namespace dwgbridge {
namespace {

using Settings = SurfaceMeshSettings[kSurfaceKindCount];

// Makes a fresh folder the current one for the test's lifetime, as the
// settings file is looked for there.
class MeshSettingsFile : public ::testing::Test {
 protected:
  MeshSettingsFile() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~MeshSettingsFile() override { std::filesystem::current_path(previous_); }

  testkit::TempDir folder_;
  std::filesystem::path previous_;
};

void expectDefaults(Settings& expected) {
  for (SurfaceMeshSettings& kind : expected) kind = {1000000, 1000000.0, 0.0, 0.5, 1000000.0};
  expected[kPlane].AngTol = 90.0;
  expected[kNurbSurface].AngTol = 30.0;
}

struct SettingsCase {
  const char* name;
  const char* file;  // null: no file
  // Changes the expected values from the defaults.
  void (*adjust)(Settings& expected);
};

const SettingsCase kCases[] = {
    {"no file gives the defaults", nullptr, [](Settings&) {}},
    {"an empty file gives the defaults", "", [](Settings&) {}},
    {"AngTol of Common reaches every kind but Plane and NurbSurface", "[Common]\nAngTol=15\n",
     [](Settings& expected) {
       for (int kind = 0; kind < kSurfaceKindCount; ++kind)
         if (kind != kPlane && kind != kNurbSurface) expected[kind].AngTol = 15.0;
     }},
    {"MaxNodeSpacing of Common reaches every kind without its own",
     "[Common]\nMaxNodeSpacing=25\n[sphere]\nMaxNodeSpacing=3\n",
     [](Settings& expected) {
       for (SurfaceMeshSettings& kind : expected) kind.MaxNodeSpacing = 25.0;
       expected[kSphere].MaxNodeSpacing = 3.0;
     }},
    {"a kind's section overrides Common",
     "[Common]\nMaxSubDiv=7\nDistTol=0.25\nMaxAspectRatio=4\n"
     "[Cone]\nMaxSubDiv=9\nAngTol=12.5\n[Plane]\nAngTol=45\n[EllipCone]\nMaxAspectRatio=2\nDistTol=1e-3\n",
     [](Settings& expected) {
       for (SurfaceMeshSettings& kind : expected) {
         kind.MaxSubDiv = 7;
         kind.DistTol = 0.25;
         kind.MaxAspectRatio = 4.0;
       }
       expected[kCone].MaxSubDiv = 9;
       expected[kCone].AngTol = 12.5;
       expected[kPlane].AngTol = 45.0;
       expected[kEllipCone].MaxAspectRatio = 2.0;
       expected[kEllipCone].DistTol = 0.001;
     }},
    {"texts are cut after 19 characters",
     "[Torus]\nDistTol=0.000000000000000000125\nMaxNodeSpacing=1234567890123456789012\n",
     [](Settings& expected) {
       expected[kTorus].DistTol = 0.0;
       expected[kTorus].MaxNodeSpacing = 1234567890123456789.0;
     }},
    {"values that are no number give 0", "[Cylinder]\nMaxSubDiv=many\nDistTol=fine\nAngTol=\n",
     [](Settings& expected) {
       expected[kCylinder].MaxSubDiv = 0;
       expected[kCylinder].DistTol = 0.0;
       expected[kCylinder].AngTol = 0.0;
     }},
    {"a number leads its text", "[EllipCylinder]\nMaxSubDiv=12 steps\nDistTol=0.75mm\n",
     [](Settings& expected) {
       expected[kEllipCylinder].MaxSubDiv = 12;
       expected[kEllipCylinder].DistTol = 0.75;
     }},
};

TEST_F(MeshSettingsFile, TakesEachKindsValuesFromItsSectionThenCommonThenTheDefaults) {
  for (const SettingsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_.path() / "mesh.ini");
    if (c.file != nullptr) folder_.WriteFile("mesh.ini", c.file);
    Settings expected;
    expectDefaults(expected);
    c.adjust(expected);
    // What the import wrote before must not survive.
    Settings settings;
    for (SurfaceMeshSettings& kind : settings) kind = {-1, -1.0, -1.0, -1.0, -1.0};

    readMeshSettings(settings);

    for (int kind = 0; kind < kSurfaceKindCount; ++kind) {
      SCOPED_TRACE(kind);
      EXPECT_EQ(settings[kind].MaxSubDiv, expected[kind].MaxSubDiv);
      EXPECT_DOUBLE_EQ(settings[kind].MaxNodeSpacing, expected[kind].MaxNodeSpacing);
      EXPECT_DOUBLE_EQ(settings[kind].AngTol, expected[kind].AngTol);
      EXPECT_DOUBLE_EQ(settings[kind].DistTol, expected[kind].DistTol);
      EXPECT_DOUBLE_EQ(settings[kind].MaxAspectRatio, expected[kind].MaxAspectRatio);
    }
  }
}

}  // namespace
}  // namespace dwgbridge
