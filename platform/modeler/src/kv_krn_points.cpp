// Positions of vertices and their parameters on faces, measured by OCCT.
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <gp_Pnt.hxx>

#include "modeler/kv_krn_topo.h"
#include "topology_graph.h"

namespace KvModeler::Topo {

Position3d KvKrnVertex::getPoint(bool) const {
  if (isNull()) return {};
  try {
    const gp_Pnt point = BRep_Tool::Pnt(static_cast<const Graph::Vertex*>(entity())->shape);
    return {point.X(), point.Y(), point.Z()};
  } catch (const Standard_Failure&) {
    return {};
  }
}

bool KvKrnFace::paramOf(const Position3d& point, Param2d& param) const {
  if (isNull()) return false;
  try {
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(static_cast<const Graph::Face*>(entity())->shape);
    if (surface.IsNull()) return false;
    GeomAPI_ProjectPointOnSurf projection(gp_Pnt(point.x, point.y, point.z), surface);
    if (!projection.IsDone() || projection.NbPoints() == 0) return false;
    projection.LowerDistanceParameters(param.u, param.v);
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace KvModeler::Topo
