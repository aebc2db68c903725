#include "save_file/join_faces.h"

#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <algorithm>
#include <cmath>

namespace KvModeler::SaveFile {
namespace {

double signedVolume(const TopoDS_Shell& shell) {
  BRep_Builder builder;
  TopoDS_Solid solid;
  builder.MakeSolid(solid);
  builder.Add(solid, shell);
  GProp_GProps props;
  BRepGProp::VolumeProperties(solid, props);
  return props.Mass();
}

}  // namespace

bool joinFaces(const std::vector<TopoDS_Face>& faces, double tolerance, TopoDS_Compound& parts, std::string& reason) {
  try {
    BRep_Builder builder;
    // Neighbours share their edges already; sewing joins the edges that
    // mending split or remade on one side only.
    BRepBuilderAPI_Sewing sewing(std::max(10.0 * tolerance, 1e-6));
    for (const TopoDS_Face& face : faces) sewing.Add(face);
    sewing.Perform();
    const TopoDS_Shape sewn = sewing.SewedShape();
    std::vector<TopoDS_Shell> closed;
    for (TopExp_Explorer shell(sewn, TopAbs_SHELL); shell.More(); shell.Next()) {
      const TopoDS_Shell& current = TopoDS::Shell(shell.Current());
      if (BRep_Tool::IsClosed(current)) {
        closed.push_back(current);
      } else {
        builder.Add(parts, current);
      }
    }
    // A face alone may close on itself (a sphere, a torus).
    for (TopExp_Explorer face(sewn, TopAbs_FACE, TopAbs_SHELL); face.More(); face.Next()) {
      TopoDS_Shell single;
      builder.MakeShell(single);
      builder.Add(single, face.Current());
      if (BRep_Tool::IsClosed(single)) {
        closed.push_back(single);
      } else {
        builder.Add(parts, face.Current());
      }
    }
    if (closed.empty()) return true;
    // Each shell is turned by the sign of the volume it bounds: the largest
    // outside out, the others (voids) inside out, whatever the faces'
    // senses said. OCCT's classifiers (ShapeFix_Solid, OrientClosedSolid)
    // can loop without end on damaged faces; the volume is bounded work.
    std::vector<double> volumes;
    std::size_t outer = 0;
    for (const TopoDS_Shell& shell : closed) {
      volumes.push_back(signedVolume(shell));
      if (std::fabs(volumes.back()) > std::fabs(volumes[outer])) outer = volumes.size() - 1;
    }
    TopoDS_Solid solid;
    builder.MakeSolid(solid);
    for (std::size_t i = 0; i < closed.size(); ++i) {
      const bool outward = volumes[i] > 0.0;
      builder.Add(solid, outward == (i == outer) ? closed[i] : TopoDS::Shell(closed[i].Reversed()));
    }
    builder.Add(parts, solid);
  } catch (const Standard_Failure& failure) {
    reason = std::string("shells the kernel cannot join: ") + failure.GetMessageString();
    return false;
  }
  return true;
}

}  // namespace KvModeler::SaveFile
