// A lump's faces joined into what they bound: sewn into shells, each
// closed shell made a solid (several closed shells: one solid with voids),
// open shells and loose faces kept as they are (regions, surfaces).
// Private to the body reader.
#pragma once

#include <string>
#include <vector>

class TopoDS_Compound;
class TopoDS_Face;

namespace KvModeler::SaveFile {

// Adds what the faces make to `parts`; false, with OCCT's reason, when the
// kernel fails on them. Never throws.
bool joinFaces(const std::vector<TopoDS_Face>& faces, double tolerance, TopoDS_Compound& parts, std::string& reason);

}  // namespace KvModeler::SaveFile
