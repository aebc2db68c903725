// Makes the benchmark drawing (bench_grid.h) as a binary drawing of the
// 2000 release: the template's objects, then the grid's entities in model
// space. `dxf_bench read` reads it back, as it reads the DXF form.
//
// Usage: dwg_bench write FILE ENTITIES TEMPLATE
// Prints one line (bench_phase.h), counting the entities written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_grid.h"
#include "bench_phase.h"
#include "dwg/dwg_drawing_writer.h"

namespace {

DwgPoint3 At(const bench::GridPoint& p) { return {p.x, p.y, p.z}; }

void Populate(dwgtest::DwgDrawingWriter& writer, std::size_t entities) {
  for (std::size_t i = 0; i < entities; ++i) {
    const bench::GridEntity entity = bench::GridEntityAt(i);
    const DwgPoint3 at = At(entity.at);
    switch (entity.kind) {
      case bench::GridKind::kLine:
        writer.line(at, {at.x + bench::kLineDelta.x, at.y + bench::kLineDelta.y, at.z});
        break;
      case bench::GridKind::kArc:
        writer.arc(at, bench::kArcRadius, bench::kArcStart, bench::kArcEnd);
        break;
      case bench::GridKind::kText:
        writer.text(at, bench::kTextHeight, bench::GridLabel(i));
        break;
      case bench::GridKind::kPolyline: {
        std::vector<DwgPoint3> points;
        for (const bench::GridPoint& p : bench::GridPolyline(entity.at)) points.push_back(At(p));
        writer.polyline3d(points);
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t entities = 0;
  if (argc != 5 || std::string_view(argv[1]) != "write" || !bench::ParseCount(argv[3], entities)) {
    std::fprintf(stderr, "usage: %s write FILE ENTITIES TEMPLATE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[4], std::ios::binary);
  const std::string templateBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bench::Phase phase("binary drawing write", "entities");
  dwgtest::DwgDrawingWriter writer;
  std::string message;
  if (!in || !writer.open(templateBytes, message)) {
    std::fprintf(stderr, "dwg_bench: the template %s does not open: %s\n", argv[4], message.c_str());
    return 1;
  }
  Populate(writer, entities);
  const std::string drawing = writer.finish(message);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (drawing.empty() || !out.write(drawing.data(), static_cast<std::streamsize>(drawing.size())) || !out.flush()) {
    std::fprintf(stderr, "dwg_bench: %s is not written: %s\n", argv[2], message.c_str());
    return 1;
  }
  phase.report(entities);
  return 0;
}
