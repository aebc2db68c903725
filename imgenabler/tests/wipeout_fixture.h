// What the wipeout tests stand on: a working drawing with the host's
// internal services, wipeouts laid 10 by 10 at the origin with a boundary
// given in their unit picture's pixel space, and the drawing's frame
// setting.
#pragma once

#include <vector>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_gi_recording.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_wipeout.h"
#include "imgenabler/kv_db_wipeout_variables.h"

namespace imgenabler_test {

// The corners of the unit picture, closed.
KvGePoint2dArray squareBoundary();
// A closed boundary of `points` points (the last the first again) on the
// circle inside the unit picture.
KvGePoint2dArray circleBoundary(int points);
// Two edges that cross: a bow tie.
KvGePoint2dArray bowTieBoundary();

void setWipeoutFrameSetting(KvDbWipeoutVariables::FrameSettings setting);

class WipeoutDrawing : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A wipeout of the boundary in model space, its picture along u and v.
  KvDbObjectId addWipeout(const KvGePoint2dArray& boundary, const KvGeVector3d& u = KvGeVector3d(10, 0, 0),
                          const KvGeVector3d& v = KvGeVector3d(0, 10, 0));
  KvGiRecordingSettings settings();

  KvAdInternalServices services_;
  ImageDrawing drawing_;
};

// Takes the image module's service away while it lives.
class WithoutImageService {
 public:
  WithoutImageService();
  ~WithoutImageService();
  WithoutImageService(const WithoutImageService&) = delete;
  WithoutImageService& operator=(const WithoutImageService&) = delete;

 private:
  KvRxObject* service_;
};

}  // namespace imgenabler_test
