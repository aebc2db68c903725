#include "import_solids.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "brep_module.h"
#include "brepwalk/kv_br_entity.h"
#include "brepwalk/kv_br_mesh.h"
#include "brepwalk/kv_br_traverser.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_symtab.h"
#include "geometry/kv_ge_entity_id.h"
#include "host_scopes.h"
#include "import_walker.h"
#include "record_stream.h"
#include "records.h"

namespace dwgbridge {
namespace {

// Made once when the library loads; every face's control starts from it.
const KvBrMesh2dControl kLoadedMeshControl;

constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;

struct KindSettings {
  KvGe::EntityId kind;
  SurfaceKind settings;
};

// Faces of kinds not listed are meshed with the control's zero values.
constexpr KindSettings kSettingsOfKind[] = {
    {KvGe::kPlane, kPlane},         {KvGe::kSphere, kSphere},
    {KvGe::kCylinder, kCylinder},   {KvGe::kTorus, kTorus},
    {KvGe::kCone, kCone},           {KvGe::kNurbSurface, kNurbSurface},
    {KvGe::kEllipCone, kEllipCone}, {KvGe::kEllipCylinder, kEllipCylinder},
};

std::optional<SurfaceKind> settingsFor(KvGe::EntityId kind) {
  for (const KindSettings& row : kSettingsOfKind) {
    if (row.kind == kind) return row.settings;
  }
  return std::nullopt;
}

// By layer: the layer's colour (0 when the layer does not open); by block: 7.
std::uint32_t recordColour(const KvDbEntity& entity) {
  const std::uint16_t index = entity.colorIndex();
  if (index == 0) return 7;
  if (index != 256) return index;
  KvDbLayerTableRecord* opened = nullptr;
  if (kvdbOpenObject(opened, entity.layerId(), KvDb::kForRead) != Kv::eOk) return 0;
  const OpenObject<KvDbLayerTableRecord> layer(opened);
  return layer->color().colorIndex();
}

// A setter refuses a negative value, and the control then keeps its zero.
KvBrMesh2dControl controlFor(const KvBrFace& face, const ImportContext& context) {
  KvBrMesh2dControl control(kLoadedMeshControl);
  control.setElementShape(KvBr::kAllTriangles);
  KvGe::EntityId kind{};
  if (face.getSurfaceType(kind) != KvBr::kOk) return control;
  const std::optional<SurfaceKind> settings = settingsFor(kind);
  if (!settings) return control;
  const SurfaceMeshSettings& values = context.meshSettings[*settings];
  control.setMaxSubdivisions(static_cast<unsigned>(values.MaxSubDiv));
  control.setMaxNodeSpacing(values.MaxNodeSpacing);
  control.setAngTol(values.AngTol * kRadiansPerDegree);
  control.setDistTol(values.DistTol);
  control.setMaxAspectRatio(values.MaxAspectRatio);
  return control;
}

// The mesh's elements are walked twice: once to count them, so the facets
// are allocated once at their size, and once to fill them.
std::size_t countElements(const KvBrMesh2d& mesh) {
  KvBrMesh2dElement2dTraverser elements;
  if (elements.setMesh(mesh) != KvBr::kOk) return 0;
  std::size_t count = 0;
  for (; !elements.done(); elements.next()) ++count;
  return count;
}

void fillFacets(const KvBrMesh2d& mesh, Entity_Shell& record) {
  KvBrMesh2dElement2dTraverser elements;
  if (elements.setMesh(mesh) != KvBr::kOk) return;
  for (Entity_Shell::Facet& facet : record.facets) {
    if (elements.done()) break;
    KvBrElement2dNodeTraverser nodes;
    std::uint32_t count = 0;
    if (nodes.setElement(elements) == KvBr::kOk) {
      for (; !nodes.done(); nodes.next()) {
        KvBrNode node;
        KvGePoint3d point;
        if (nodes.getNode(node) != KvBr::kOk || node.getPoint(point) != KvBr::kOk) continue;
        if (count < 4) facet.points[count] = point;
        ++count;
      }
    }
    facet.validPoints = static_cast<std::uint8_t>(std::min<std::uint32_t>(count, 255));
    elements.next();
  }
}

// Writes the face's shell record; false when its mesh cannot be made.
bool meshFace(ImportContext& context, const KvDbEntity& entity, std::uint32_t colour, const KvBrFace& face) {
  const KvBrMesh2dFilter filter(&face, controlFor(face, context));
  KvBrMesh2d mesh;
  if (mesh.generate(filter) != KvBr::kOk) return false;
  Entity_Shell record;
  fillEntityHeader(record, entity, context);
  record.colourIndex = colour;
  record.facets.resize(countElements(mesh));
  fillFacets(mesh, record);
  record.write(recordStream());
  return true;
}

}  // namespace

std::int32_t meshSolid(ImportContext& context, KvDbEntity* entity) {
  if (entity == nullptr || !ensureBrepModule()) return 0;
  const std::uint32_t colour = recordColour(*entity);
  KvBrBrep brep;
  if (brep.set(*entity) != KvBr::kOk) return 0;
  KvBrBrepFaceTraverser faces;
  if (faces.setBrep(brep) != KvBr::kOk) return 0;
  faces.restart();
  std::int32_t meshed = 0;
  for (; !faces.done(); faces.next()) {
    KvBrFace face;
    if (faces.getFace(face) != KvBr::kOk) continue;
    if (meshFace(context, *entity, colour, face)) meshed = 1;
  }
  return meshed;
}

}  // namespace dwgbridge
