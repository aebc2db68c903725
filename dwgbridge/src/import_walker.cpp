#include "import_walker.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "bridge_state.h"
#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_dimension.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_mtext.h"
#include "cadhost/kv_db_planar.h"
#include "cadhost/kv_db_polyline2d.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_spline.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_string.h"
#include "dwgbridge/exchange_file_name.h"
#include "exploded_pieces.h"
#include "host_scopes.h"
#include "import_blocks.h"
#include "import_geometry.h"
#include "import_solids.h"
#include "import_text.h"
#include "mesh_settings.h"
#include "record_stream.h"
#include "records.h"
#include "table_records.h"
#include "host_failure.h"

namespace dwgbridge {
namespace {

constexpr double kStartPercent = 0.0;
constexpr double kLayersPercent = 5.0;
constexpr double kDictionaryPercent = 10.0;
constexpr double kEntryPercent = 50.0;
constexpr double kLayoutsPercent = 75.0;
constexpr double kDonePercent = 100.0;

// Dictionaries nest only a few levels in real drawings; the bound keeps a
// long chain of distinct dictionaries from exhausting the stack.
constexpr int kMaxDictionaryDepth = 64;

// True when the caller asked the import to stop.
bool stopAsked(const ImportContext& context, double percent) {
  return context.progress != nullptr && context.progress(percent, context.userValue) != 0;
}

// 0xRRGGBB00 of a layer colour, a palette index taken through the palette.
std::uint32_t trueColourOf(const KvCmColor& colour) {
  const std::uint32_t rgb = colour.isByColor() ? colour.rgb() : kvcmLookupRGB(colour.colorIndex());
  return (rgb & 0xFFFFFFu) << 8;
}

// The exchange file's drive, folder and base name with ".tmp": the file the
// records go to, whichever extension the reported name carries.
std::filesystem::path streamFileName() {
  std::filesystem::path name(kvStringToUtf8(exchangeFileName()));
  name.replace_extension(".tmp");
  return name;
}

void writeUcs(KvDbDatabase& database) {
  const KvGeVector3d xAxis = database.ucsxdir();
  const KvGeVector3d yAxis = database.ucsydir();
  KvGeMatrix3d matrix;
  matrix.setCoordSystem(database.ucsorg(), xAxis, yAxis, xAxis.crossProduct(yAxis));
  matrix.transposeIt();
  Entity_UCS record;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) record.matrix[row][column] = matrix.entry[row][column];
  record.write(recordStream());
}

// Entries may refer back to a dictionary already being walked or walked
// before; each dictionary's entries are walked once, so such references
// count as entries without starting the walk again.
void walkDictionaryAt(ImportContext& context, KvDbObjectId id, int depth, std::set<KvDbObjectId>& walked) {
  if (depth > kMaxDictionaryDepth || !walked.insert(id).second) return;
  KvDbDictionary* opened = nullptr;
  if (kvdbOpenObject(opened, id, KvDb::kForRead) != Kv::eOk) return;
  const OpenObject<KvDbDictionary> dictionary(opened);
  const std::unique_ptr<KvDbDictionaryIterator> entries(dictionary->newIterator());
  if (!entries) return;
  for (; !entries->done(); entries->next()) {
    walkDictionaryAt(context, entries->objectId(), depth + 1, walked);
    if (stopAsked(context, kEntryPercent)) return;
  }
}

void walkLayout(ImportContext& context, KvDbBlockTableRecord& layout) {
  Entity_Page page;
  page.pageIndex = context.layoutCounter;
  page.name = recordName(layout);
  page.write(recordStream());

  KvDbBlockTableRecordIterator* walker = nullptr;
  if (layout.newIterator(walker, true, true) != Kv::eOk) return;
  const std::unique_ptr<KvDbBlockTableRecordIterator> entities(walker);
  for (; !entities->done(); entities->step()) {
    KvDbObjectId id;
    KvDbEntity* opened = nullptr;
    if (entities->getEntityId(id) != Kv::eOk || kvdbOpenObject(opened, id, KvDb::kForRead) != Kv::eOk) continue;
    const OpenObject<KvDbEntity> entity(opened);
    dispatchEntity(context, entity.get());
  }
}

// Whether the entity's layer hides it; a layer that does not open hides
// nothing.
bool onHiddenLayer(const KvDbEntity& entity) {
  const KvDbObjectId layerId = entity.layerId();
  if (layerId.isNull()) return false;
  KvDbLayerTableRecord* opened = nullptr;
  if (kvdbOpenObject(opened, layerId, KvDb::kForRead) != Kv::eOk) return false;
  const OpenObject<KvDbLayerTableRecord> layer(opened);
  return layer->isFrozen() || layer->isOff();
}

enum class Handling {
  kConvert,               // the converter's non-zero answer ends the dispatch
  kConvertThenAnswerOne,  // the converter runs and the dispatch ends with 1
  kExplode,               // the dispatch ends with the explode's answer
  kAnswerOne,             // left out of the import
};

using Converter = std::int32_t (*)(ImportContext&, KvDbEntity*);

struct DispatchRow {
  KvRxClass* (*desc)();
  Handling handling;
  Converter convert = nullptr;
};

// Tested in this order, each row for its class and every class derived
// from it. Classes that only go on to the final explode need no row.
const DispatchRow kDispatchRows[] = {
    {&KvDbBody::desc, Handling::kConvert, &meshSolid},
    {&KvDbRegion::desc, Handling::kConvert, &meshSolid},
    {&KvDb3dSolid::desc, Handling::kConvert, &meshSolid},
    {&KvDbSurface::desc, Handling::kConvert, &meshSolid},
    {&KvDb3dPolyline::desc, Handling::kExplode},
    {&KvDb2LineAngularDimension::desc, Handling::kExplode},
    {&KvDb2dPolyline::desc, Handling::kExplode},
    {&KvDb3PointAngularDimension::desc, Handling::kExplode},
    {&KvDbAlignedDimension::desc, Handling::kExplode},
    {&KvDbArcDimension::desc, Handling::kExplode},
    {&KvDbArc::desc, Handling::kConvert, &convertArc},
    {&KvDbBlockReference::desc, Handling::kConvert, &convertBlockReference},
    {&KvDbCircle::desc, Handling::kConvert, &convertCircle},
    {&KvDbDiametricDimension::desc, Handling::kExplode},
    {&KvDbEllipse::desc, Handling::kConvert, &convertEllipse},
    {&KvDbFace::desc, Handling::kConvert, &convertFace},
    {&KvDbHatch::desc, Handling::kAnswerOne},
    {&KvDbLeader::desc, Handling::kExplode},
    {&KvDbLine::desc, Handling::kConvert, &convertLine},
    {&KvDbMInsertBlock::desc, Handling::kExplode},
    {&KvDbMText::desc, Handling::kConvertThenAnswerOne, &convertMText},
    {&KvDbMline::desc, Handling::kExplode},
    {&KvDbOrdinateDimension::desc, Handling::kExplode},
    {&KvDbPoint::desc, Handling::kExplode},
    {&KvDbPolyFaceMesh::desc, Handling::kConvert, &convertPolyFaceMesh},
    {&KvDbPolygonMesh::desc, Handling::kConvert, &convertPolygonMesh},
    {&KvDbPolyline::desc, Handling::kConvert, &convertLightweightPolyline},
    {&KvDbProxyEntity::desc, Handling::kExplode},
    {&KvDbRadialDimension::desc, Handling::kExplode},
    {&KvDbRotatedDimension::desc, Handling::kExplode},
    {&KvDbSolid::desc, Handling::kConvert, &convertSolid2d},
    {&KvDbSpline::desc, Handling::kConvert, &convertSpline},
    {&KvDbTable::desc, Handling::kExplode},
    {&KvDbText::desc, Handling::kConvertThenAnswerOne, &convertText},
    {&KvDbTrace::desc, Handling::kConvert, &convertTrace},
    {&KvDbSubDMesh::desc, Handling::kExplode},
};

// Said once per import, when the first piece is left out.
void reportExplodeBudgetSpent(const ImportContext& context) {
  const std::string text = "The drawing's blocks explode into more than " + std::to_string(context.explodeBudget) +
                           " pieces; the rest was left out";
  LastErrorText() = kvStringFromUtf8(text);
}

// The exchange file could not be written whole: say so, answer failure.
std::int32_t refuseExchangeFile() {
  KvString text(u"Cannot write the exchange file ");
  text.append(kvStringFromUtf8(streamFileName().string()));
  LastErrorText() = text;
  return 0;
}

}  // namespace

void fillEntityHeader(Entity_Base& record, const KvDbEntity& entity, const ImportContext& context) {
  const KvString linetype = entity.linetype();
  if (linetype.view() == u"ByLayer")
    record.linetype.clear();
  else
    record.linetype = linetype.view();
  record.colourIndex = entity.colorIndex();
  record.lineWeight = entity.lineWeight();
  record.layerHandle = 0;
  KvDbLayerTableRecord* opened = nullptr;
  if (kvdbOpenObject(opened, entity.layerId(), KvDb::kForRead) == Kv::eOk) {
    const OpenObject<KvDbLayerTableRecord> layer(opened);
    record.layerHandle = static_cast<std::int32_t>(layer->getKvDbHandle().low());
  }
  record.pageIndex = context.layoutCounter;
}

std::int32_t explodeEntity(ImportContext& context, KvDbEntity* entity) {
  if (entity == nullptr) return 0;
  const ExplodedPieces pieces(context, *entity);
  if (!pieces.exploded()) return 0;
  const std::int64_t room = std::max<std::int64_t>(context.explodeBudget - context.explodedPieces, 0);
  // Pieces left out count too, so only the first overrun finds the count
  // still within the budget.
  const bool firstOverrun = context.explodedPieces <= context.explodeBudget && pieces.count() > room;
  context.explodedPieces += pieces.count();
  if (firstOverrun) reportExplodeBudgetSpent(context);
  const int kept = static_cast<int>(std::min<std::int64_t>(pieces.count(), room));
  for (int i = 0; i < kept; ++i) {
    if (KvDbEntity* piece = pieces.at(i)) dispatchEntity(context, piece);
  }
  return pieces.count() > 0 ? 1 : 0;
}

std::int32_t dispatchEntity(ImportContext& context, KvDbEntity* entity) {
  if (entity == nullptr || !entity->visible() || entity->isErased()) return 0;
  if (onHiddenLayer(*entity)) return 0;
  for (const DispatchRow& row : kDispatchRows) {
    if (!entity->isKindOf(row.desc())) continue;
    switch (row.handling) {
      case Handling::kConvert:
        if (const std::int32_t answer = row.convert(context, entity); answer != 0) return answer;
        break;
      case Handling::kConvertThenAnswerOne: row.convert(context, entity); return 1;
      case Handling::kExplode: return explodeEntity(context, entity);
      case Handling::kAnswerOne: return 1;
    }
  }
  return explodeEntity(context, entity);
}

void writeLayers(KvDbDatabase& database) {
  KvDbLayerTable* opened = nullptr;
  if (database.getLayerTable(opened, KvDb::kForRead) != Kv::eOk) return;
  const OpenObject<KvDbLayerTable> table(opened);
  forEachTableRecord(*table, [](KvDbSymbolTableRecord& entry) {
    const KvDbLayerTableRecord* layer = KvDbLayerTableRecord::cast(&entry);
    if (layer == nullptr) return;
    KvDbLinetypeTableRecord* openedLinetype = nullptr;
    if (kvdbOpenObject(openedLinetype, layer->linetypeObjectId(), KvDb::kForRead) != Kv::eOk) return;
    const OpenObject<KvDbLinetypeTableRecord> linetype(openedLinetype);

    Entity_Layer record;
    record.name = recordName(*layer);
    record.handle = layer->getKvDbHandle().low();
    record.linetype = recordName(*linetype);
    record.lineWeight = layer->lineWeight();
    record.colourIndex = 256;
    record.layerHandle = -1;
    record.pageIndex = 0;
    record.trueColour = trueColourOf(layer->color());
    record.write(recordStream());
  });
}

void walkDictionary(ImportContext& context, KvDbObjectId id, const KvChar*) {
  std::set<KvDbObjectId> walked;
  walkDictionaryAt(context, id, 0, walked);
}

void walkLayouts(ImportContext& context, KvDbDatabase& database) {
  context.layoutCounter = 0;
  // Every layout record is counted, also those not chosen, so page indexes
  // match the page list's numbering.
  forEachLayoutRecord(database, [&](KvDbBlockTableRecord& layout) {
    if (context.chosenLayout == -1 || context.chosenLayout == context.layoutCounter) walkLayout(context, layout);
    ++context.layoutCounter;
  });
}

std::int32_t runImport(ImportContext& context, const KvChar* drawingPath, std::int32_t layout,
                       ProgressCallback progress, std::intptr_t userValue) {
  context.progress = progress;
  context.userValue = userValue;
  context.chosenLayout = layout - 1;
  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  if (services == nullptr) return 0;
  readMeshSettings(context.meshSettings);
  if (drawingPath == nullptr) return 0;
  const std::u16string_view path(drawingPath);
  const std::size_t kept = std::min(path.size(), kDrawingPathUnits - 1);
  std::copy_n(path.begin(), kept, context.drawingPath);
  context.drawingPath[kept] = u'\0';
  if (makeExchangeFileName(drawingPath) == 0) return 0;

  RecordStream& stream = recordStream();
  bool streamClosed = false;
  try {
    KvDbDatabase database(false, true);
    const WorkingDatabaseScope working(*services, &database);
    if (!readDrawing(database, drawingPath)) return 0;
    // Records that cannot reach the exchange file are no import: the caller
    // would read an old file or none as this drawing.
    if (!stream.openForWriting(streamFileName())) return refuseExchangeFile();
    const bool cancelled = stopAsked(context, kStartPercent);
    writeUcs(database);
    if (!cancelled && !stopAsked(context, kLayersPercent)) {
      writeLayers(database);
      if (!stopAsked(context, kDictionaryPercent)) {
        KvDbDictionary* named = nullptr;
        if (database.getNamedObjectsDictionary(named, KvDb::kForRead) == Kv::eOk) {
          const KvDbObjectId namedId = named->objectId();
          named->close();
          walkDictionary(context, namedId, u"Named Objects Dictionary");
        }
        if (!stopAsked(context, kLayoutsPercent)) {
          walkLayouts(context, database);
          stopAsked(context, kDonePercent);
        }
      }
    }
    streamClosed = true;
    if (!stream.close()) return refuseExchangeFile();
    return 1;
  } catch (...) {
    LastErrorText() = u"\nUnknown Error";
    if (!streamClosed) stream.close();
    return streamClosed ? 1 : 0;
  }
}

}  // namespace dwgbridge
