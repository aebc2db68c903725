// Times the CAD host's drawing files: `write` builds the benchmark drawing's
// model space (bench_grid.h) and saves it as AC1027 DXF; `read` reads a
// drawing file back, DXF or binary. Each runs in its own process,
// so the peak memory it reports is that phase's own.
//
// Usage: dxf_bench write FILE ENTITIES
//        dxf_bench read FILE
// Prints one line per phase (bench_phase.h), counting model-space entities.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "bench_grid.h"
#include "bench_phase.h"
#include "cadhost/cadhost.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_text.h"

namespace {

using bench::Phase;

// Any failure ends the run: a benchmark of a broken path measures nothing.
class Failure {
 public:
  explicit Failure(std::string what) : what_(std::move(what)) {}
  const std::string& what() const { return what_; }

 private:
  std::string what_;
};

// Turns a failed status into a Failure reading "step: status text". When a database is given and
// its last file message is not empty, that message follows in parentheses, as the save and read
// steps use it.
void Check(Kv::ErrorStatus status, const char* step, const KvDbDatabase* database = nullptr) {
  if (status == Kv::eOk) return;
  std::string what = std::string(step) + ": " + kvStringToUtf8(Kv::errorStatusText(status));
  if (database != nullptr && !database->lastFileMessage().isEmpty())
    what += " (" + kvStringToUtf8(database->lastFileMessage()) + ")";
  throw Failure(what);
}

// Hands back the record still open in the given mode, so the caller must close it.
KvDbBlockTableRecord* OpenModelSpace(KvDbDatabase& database, KvDb::OpenMode mode) {
  KvDbBlockTable* table = nullptr;
  Check(database.getBlockTable(table, KvDb::kForRead), "open the block table");
  KvDbObjectId modelSpaceId;
  const Kv::ErrorStatus found = table->getAt(u"*Model_Space", modelSpaceId);
  // The lookup's status is held until the table is closed, since Check may throw and would leave
  // the table open.
  table->close();
  Check(found, "find the model space");
  KvDbBlockTableRecord* modelSpace = nullptr;
  Check(kvdbOpenObject(modelSpace, modelSpaceId, mode), "open the model space");
  return modelSpace;
}

void Append(KvDbBlockTableRecord* modelSpace, KvDbEntity* entity) {
  Check(modelSpace->appendKvDbEntity(entity), "append an entity");
  entity->close();
}

// For the entity at index 3, at is (30, 0, 0) and the vertices are (30, 0, 0), (31, 1, 0.5), (32,
// 0, 1) and (33, 1, 1.5). The polyline stays open until the last of them is appended.
void AppendPolyline(KvDbBlockTableRecord* modelSpace, const bench::GridPoint& at) {
  auto* polyline = new KvDb3dPolyline;
  Check(modelSpace->appendKvDbEntity(polyline), "append a 3D polyline");
  for (const bench::GridPoint& p : bench::GridPolyline(at)) {
    auto* point = new KvDb3dPolylineVertex(KvGePoint3d(p.x, p.y, p.z));
    Check(polyline->appendVertex(point), "append a vertex");
    point->close();
  }
  polyline->close();
}

// The kind follows i % 4, so 10 entities make 3 lines, 3 arcs, 2 texts and 2 polylines. A polyline
// counts as one entity whatever its vertices.
void Populate(KvDbBlockTableRecord* modelSpace, std::size_t entities) {
  for (std::size_t i = 0; i < entities; ++i) {
    const bench::GridEntity entity = bench::GridEntityAt(i);
    const KvGePoint3d at(entity.at.x, entity.at.y, entity.at.z);
    switch (entity.kind) {
      case bench::GridKind::kLine:
        // Entity 1004 starts at (40, 10, 0) and so ends at (47.5, 12.25, 0).
        Append(modelSpace, new KvDbLine(at, at + KvGeVector3d(bench::kLineDelta.x, bench::kLineDelta.y, 0)));
        break;
      case bench::GridKind::kArc:
        Append(modelSpace, new KvDbArc(at, bench::kArcRadius, bench::kArcStart, bench::kArcEnd));
        break;
      case bench::GridKind::kText: {
        auto* text = new KvDbText;
        Check(text->setTextString(kvStringFromUtf8(bench::GridLabel(i)).text()), "set a text");
        Check(text->setPosition(at), "place a text");
        Check(text->setHeight(bench::kTextHeight), "size a text");
        Append(modelSpace, text);
        break;
      }
      case bench::GridKind::kPolyline:
        AppendPolyline(modelSpace, entity.at);
        break;
    }
  }
}

// Both phases share one process, and peak resident memory never falls, so the save's starting
// figure is at least the build's ending one. The rise between the save's own two figures is what
// it added to the peak.
void Write(const KvString& file, std::size_t entities) {
  KvDbDatabase database;
  {
    Phase phase("cadhost build", "entities");
    KvDbBlockTableRecord* modelSpace = OpenModelSpace(database, KvDb::kForWrite);
    Populate(modelSpace, entities);
    // Closed before report stops the clock, so closing counts as build time, and before saveAs
    // runs on the database.
    modelSpace->close();
    phase.report(entities);
  }
  Phase phase("cadhost saveAs", "entities");
  Check(database.saveAs(file.text(), false, KvDb::kDwg2013), "save", &database);
  phase.report(entities);
}

// The clock starts before the database is constructed, unlike in Write, so construction is part of
// the reading time.
void Read(const KvString& file) {
  Phase phase("cadhost readDwgFile", "entities");
  KvDbDatabase database(false);
  Check(database.readDwgFile(file.text()), "read", &database);
  KvDbBlockTableRecord* modelSpace = OpenModelSpace(database, KvDb::kForRead);
  // Counted from the ids without opening the entities, and still on the clock, which report stops.
  const std::size_t entities = modelSpace->entityIds().size();
  modelSpace->close();
  phase.report(entities);
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s write FILE ENTITIES\n       %s read FILE\n", program, program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  const std::string_view mode = argv[1];
  std::size_t entities = 0;
  // The argument count is tested before argv[3] is parsed. A count of "0" or "12x" is refused and
  // ends in the usage text with exit code 2.
  if (!((mode == "write" && argc == 4 && bench::ParseCount(argv[3], entities)) || (mode == "read" && argc == 3)))
    return Usage(argv[0]);

  // Declared outside the try block so that it is still alive when the host's pointer to it is
  // cleared below.
  KvDbHostApplicationServices services;
  int status = 0;
  try {
    Check(kvdbSetHostApplicationServices(&services), "install the host services");
    const KvString file = kvStringFromUtf8(argv[2]);
    if (mode == "write")
      Write(file, entities);
    else
      Read(file);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "dxf_bench: %s\n", failure.what().c_str());
    status = 1;
  } catch (const KvError& error) {
    std::fprintf(stderr, "dxf_bench: the host raised %s\n",
                 kvStringToUtf8(Kv::errorStatusText(error.status())).c_str());
    status = 1;
  }
  // Reached after success and after either caught failure. By then the database local to Write or
  // Read is already destroyed.
  kvdbSetHostApplicationServices(nullptr);
  return status;
}
