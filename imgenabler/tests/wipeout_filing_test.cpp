// Wipeouts in drawing files: one made by ezdxf (the outside judge) is read
// with its boundary, and one the host makes is written under the record's
// own subclass marker and read by ezdxf with its boundary and a clean audit.
#include <gtest/gtest.h>

#include <json/json.h>

#include <sstream>
#include <string>
#include <vector>

#include "cadhost/kv_db_symtab.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_wipeout.h"
#include "testkit/temp_dir.h"

namespace {

using namespace imgenabler_test;

std::vector<KvDbObjectId> modelSpaceWipeouts(KvDbDatabase& database) {
  std::vector<KvDbObjectId> wipeouts;
  Opened<KvDbBlockTableRecord> model(database.modelSpaceId(), KvDb::kForRead);
  for (const KvDbObjectId& id : model->entityIds()) {
    // The class is compared exactly, so entities of other classes are passed over. Ids are
    // returned, and the caller opens the wipeouts itself.
    if (id.objectClass() == KvDbWipeout::desc()) wipeouts.push_back(id);
  }
  return wipeouts;
}

// The subclass markers (group 100) of the first record of the type in the
// drawing's text.
std::vector<std::string> subclassMarkers(const std::string& text, const std::string& type) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // A file with CR LF line ends leaves the CR behind, and group codes may be padded with spaces;
    // both are cut so that a padded 0 still equals "0".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    // A blank line is kept as an empty string; dropping it would shift the pairs of code and value
    // after it.
    lines.push_back(first == std::string::npos ? std::string() : line.substr(first));
  }
  std::vector<std::string> markers;
  bool inside = false;
  // Lines go in pairs, a group code and its value. Group 0 opens a record, so 0/WIPEOUT,
  // 100/AcDbEntity, 100/AcDbWipeout, 0/ENDSEC yields two markers, and the second 0 ends the
  // search. The bound drops a last line without a partner.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    if (lines[i] == "0") {
      if (inside) break;
      inside = lines[i + 1] == type;
    } else if (inside && lines[i] == "100") {
      markers.push_back(lines[i + 1]);
    }
  }
  return markers;
}

// The parameter names the release: the first test passes it on for the drawing to be made, the
// second saves in it.
class WipeoutFiles : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Releases, WipeoutFiles, ::testing::Values("R2000", "R2010", "R2018"));

TEST_P(WipeoutFiles, AWipeoutOfAnotherProgramIsReadWithItsBoundary) {
  ImageDrawing drawing;
  const std::filesystem::path made = drawing.folder() / "made.dxf";
  imageDrawings({"wipeout", GetParam(), made.string(), "1"});
  ASSERT_EQ(drawing.read(made), Kv::eOk) << kvStringToUtf8(drawing.database().lastFileMessage());
  const std::vector<KvDbObjectId> wipeouts = modelSpaceWipeouts(drawing.database());
  ASSERT_EQ(wipeouts.size(), 1u);
  Opened<KvDbWipeout> wipeout(wipeouts[0], KvDb::kForRead);
  ASSERT_EQ(wipeout.status(), Kv::eOk);
  KvGePoint3dArray vertices;
  ASSERT_EQ(wipeout->getVertices(vertices), Kv::eOk);
  ASSERT_EQ(vertices.length(), 5);
  EXPECT_TRUE(vertices[0].isEqualTo(vertices[4]));
  // The corners ezdxf was given, in the order given.
  const KvGePoint3d corners[] = {{0, 0, 0}, {40, 0, 0}, {40, 20, 0}, {0, 20, 0}};
  // The vertices are worked out from the placement and the pixel boundary, so they are compared
  // within a tolerance instead of exactly.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(vertices[i].isEqualTo(corners[i], KvGeTol(1e-9, 1e-9))) << i;
}

TEST_P(WipeoutFiles, AWipeoutOfTheHostIsReadByEzdxfWithItsBoundary) {
  ImageDrawing drawing;
  auto* wipeout = new KvDbWipeout();
  ASSERT_TRUE(wipeout->setOrientation({10, 20, 0}, {40, 0, 0}, {0, 40, 0}));
  KvGePoint2dArray boundary;
  // A closed triangle with its tip at x = 0, so a boundary read back as the full square would be
  // noticed.
  for (const KvGePoint2d& point : {KvGePoint2d(-0.5, -0.5), KvGePoint2d(0.5, -0.5), KvGePoint2d(0, 0.5),
                                   KvGePoint2d(-0.5, -0.5)}) {
    boundary.append(point);
  }
  ASSERT_EQ(wipeout->setClipBoundary(ClipBndy::kPoly, boundary), Kv::eOk);
  KvDbObjectId id;
  ASSERT_EQ(wipeout->append(id), Kv::eOk);
  wipeout->close();

  const std::filesystem::path saved = drawing.folder() / "ours.dxf";
  const KvString name = kvStringFromUtf8(saved.string());
  const std::string release = GetParam();
  // Names other than the first two fall to kDwg2018, so a further release in the list above needs
  // its own branch.
  const KvDb::KvDbDwgVersion version = release == "R2000"   ? KvDb::kDwg2000
                                       : release == "R2010" ? KvDb::kDwg2010
                                                            : KvDb::kDwg2018;
  ASSERT_EQ(drawing.database().saveAs(name.text(), false, version), Kv::eOk);
  EXPECT_EQ(subclassMarkers(testkit::ReadFile(saved), "WIPEOUT"),
            (std::vector<std::string>{"AcDbEntity", "AcDbWipeout"}));
  const Json::Value shown = imageDrawings({"show", saved.string()});
  // A missing key reads as null, which differs from an empty array, so the check also fails when
  // no audit result was reported.
  EXPECT_EQ(shown["audit_errors"], Json::Value(Json::arrayValue)) << shown["audit_errors"];
  EXPECT_EQ(shown["audit_fixes"], Json::Value(Json::arrayValue)) << shown["audit_fixes"];
  ASSERT_EQ(shown["wipeouts"].size(), 1u) << shown;
  const Json::Value& read = shown["wipeouts"][0];
  // Four points: the three corners and the closing one. They are compared in pixel space, as they
  // were set, not in world coordinates.
  ASSERT_EQ(read.size(), 4u) << read;
  for (Json::ArrayIndex i = 0; i < read.size(); ++i) {
    EXPECT_NEAR(read[i][0].asDouble(), boundary[static_cast<int>(i)].x, 1e-9) << i;
    EXPECT_NEAR(read[i][1].asDouble(), boundary[static_cast<int>(i)].y, 1e-9) << i;
  }
}

}  // namespace
