/*
 * Supplies the wipeout tests with closed pixel-space boundaries, a fixture that surrounds a test
 * with installed services, and a guard that takes the image module's service out of the registry
 * and puts it back. SetUp lends services_ to the host, and TearDown withdraws it while the member
 * is still alive. addWipeout lays a boundary's picture at the origin, hands the new object to
 * model space and returns the id by which tests open it. FRAMESELECTION is 0 while a test runs and
 * 1 afterwards, whatever it was before.
 */
#include "wipeout_fixture.h"

#include <cmath>

#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_gi_recording.h"
#include "cadhost/kv_rx.h"

namespace imgenabler_test {
namespace {

KvRxDictionary* serviceDictionary() {
  return KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxServiceDictionary));
}

}  // namespace

KvGePoint2dArray squareBoundary() {
  KvGePoint2dArray points;
  for (const KvGePoint2d& point : {KvGePoint2d(-0.5, -0.5), KvGePoint2d(0.5, -0.5), KvGePoint2d(0.5, 0.5),
                                   KvGePoint2d(-0.5, 0.5), KvGePoint2d(-0.5, -0.5)}) {
    points.append(point);
  }
  return points;
}

KvGePoint2dArray circleBoundary(int points) {
  KvGePoint2dArray boundary;
  // The closing point is taken off the count: 5 points give angles of 0, 90, 180 and 270 degrees
  // and then the first again. At least 2 are needed, since the first point is read back below.
  const int distinct = points - 1;
  for (int i = 0; i < distinct; ++i) {
    const double angle = 2.0 * std::acos(-1.0) * i / distinct;
    boundary.append(KvGePoint2d(0.5 * std::cos(angle), 0.5 * std::sin(angle)));
  }
  boundary.append(boundary[0]);
  return boundary;
}

KvGePoint2dArray bowTieBoundary() {
  KvGePoint2dArray points;
  for (const KvGePoint2d& point : {KvGePoint2d(-0.5, -0.5), KvGePoint2d(0.5, 0.5), KvGePoint2d(0.5, -0.5),
                                   KvGePoint2d(-0.5, 0.5), KvGePoint2d(-0.5, -0.5)}) {
    points.append(point);
  }
  return points;
}

void setWipeoutFrameSetting(KvDbWipeoutVariables::FrameSettings setting) {
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForWrite);
  // A failure here leaves just this helper; the calling test goes on.
  ASSERT_NE(variables, nullptr);
  variables->setDrawFrame(setting);
  variables->close();
}

void WipeoutDrawing::SetUp() {
  kvadSetInternalServices(&services_);
  setSystemVariable(u"FRAMESELECTION", 0);
}

void WipeoutDrawing::TearDown() {
  kvadSetInternalServices(nullptr);
  setSystemVariable(u"FRAMESELECTION", 1);
}

KvDbObjectId WipeoutDrawing::addWipeout(const KvGePoint2dArray& boundary, const KvGeVector3d& u,
                                        const KvGeVector3d& v) {
  auto* wipeout = new KvDbWipeout();
  EXPECT_TRUE(wipeout->setOrientation(KvGePoint3d(0, 0, 0), u, v));
  EXPECT_EQ(wipeout->setClipBoundary(ClipBndy::kPoly, boundary), Kv::eOk);
  Opened<KvDbBlockTableRecord> model(drawing_.database().modelSpaceId(), KvDb::kForWrite);
  KvDbObjectId id;
  EXPECT_EQ(model->appendKvDbEntity(id, wipeout), Kv::eOk);
  wipeout->close();
  return id;
}

KvGiRecordingSettings WipeoutDrawing::settings() {
  KvGiRecordingSettings chosen;
  chosen.database = &drawing_.database();
  return chosen;
}

WithoutImageService::WithoutImageService() : service_(serviceDictionary()->remove(u"PQV")) {}

WithoutImageService::~WithoutImageService() {
  // Null means that nothing was taken out, so there is nothing to put back.
  if (service_ != nullptr) serviceDictionary()->atPut(u"PQV", service_);
}

}  // namespace imgenabler_test
