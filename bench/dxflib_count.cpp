// Counts the entities of a DXF drawing's model space through dxflib's
// callback parser, the reading pass a program built on that library makes
// before it keeps anything: a peer for the CAD host's reader (bench/run.sh).
//
// Usage: dxflib_count FILE
// Prints one line (bench_phase.h) counting the entities outside blocks.
#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "bench_phase.h"

namespace {

// Every entity callback counts once; those inside a block definition are the
// block's, not model space's, so they are left out as ezdxf leaves them out.
class EntityCounter : public DL_CreationAdapter {
 public:
  std::size_t entities() const { return entities_; }

  void addBlock(const DL_BlockData&) override { ++blockDepth_; }
  void endBlock() override {
    if (blockDepth_ > 0) --blockDepth_;
  }

  void addPoint(const DL_PointData&) override { count(); }
  void addLine(const DL_LineData&) override { count(); }
  void addXLine(const DL_XLineData&) override { count(); }
  void addRay(const DL_RayData&) override { count(); }
  void addArc(const DL_ArcData&) override { count(); }
  void addCircle(const DL_CircleData&) override { count(); }
  void addEllipse(const DL_EllipseData&) override { count(); }
  void addPolyline(const DL_PolylineData&) override { count(); }
  void addSpline(const DL_SplineData&) override { count(); }
  void addInsert(const DL_InsertData&) override { count(); }
  void addTrace(const DL_TraceData&) override { count(); }
  void add3dFace(const DL_3dFaceData&) override { count(); }
  void addSolid(const DL_SolidData&) override { count(); }
  void addMText(const DL_MTextData&) override { count(); }
  void addText(const DL_TextData&) override { count(); }
  void addArcAlignedText(const DL_ArcAlignedTextData&) override { count(); }
  void addDimAlign(const DL_DimensionData&, const DL_DimAlignedData&) override { count(); }
  void addDimLinear(const DL_DimensionData&, const DL_DimLinearData&) override { count(); }
  void addDimRadial(const DL_DimensionData&, const DL_DimRadialData&) override { count(); }
  void addDimDiametric(const DL_DimensionData&, const DL_DimDiametricData&) override { count(); }
  void addDimAngular(const DL_DimensionData&, const DL_DimAngular2LData&) override { count(); }
  void addDimAngular3P(const DL_DimensionData&, const DL_DimAngular3PData&) override { count(); }
  void addDimOrdinate(const DL_DimensionData&, const DL_DimOrdinateData&) override { count(); }
  void addLeader(const DL_LeaderData&) override { count(); }
  void addHatch(const DL_HatchData&) override { count(); }
  void addImage(const DL_ImageData&) override { count(); }

 private:
  void count() {
    if (blockDepth_ == 0) ++entities_;
  }

  int blockDepth_ = 0;
  std::size_t entities_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  bench::Phase phase("dxflib in", "entities");
  EntityCounter counter;
  DL_Dxf dxf;
  if (!dxf.in(argv[1], &counter)) {
    std::fprintf(stderr, "dxflib_count: cannot read %s\n", argv[1]);
    return 1;
  }
  phase.report(counter.entities());
  return 0;
}
