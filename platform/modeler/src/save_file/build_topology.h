// The topology records of a save stream (body, lump, shell, subshell,
// face, loop, coedge, edge, vertex and their tolerant kinds) made into one
// OCCT shape. Private to the body reader.
#pragma once

#include <string>

#include "save_file/save_records.h"

class TopoDS_Shape;

namespace KvModeler::SaveFile {

// The shape of every body record of the document: closed shells become
// solids, open ones and loose faces stay as they are. False, with the
// reason naming the record, for a document no shape can be made of;
// `note` gets one sentence for each thing passed over or mended. Never
// throws; every walk is bounded by the record count.
bool buildShape(const Document& document, TopoDS_Shape& shape, std::string& reason, std::string& note);

}  // namespace KvModeler::SaveFile
