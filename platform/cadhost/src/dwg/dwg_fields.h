// The decoders of the binary drawing's object kinds, one per kind, by
// family. Each reads one record through the decoder it is given and adds
// the groups a DXF file holds for the same object.
#pragma once

class DwgObjectDecoder;

using DwgKindDecode = void (*)(DwgObjectDecoder&);

namespace dwgfields {

// Curves and planar entities.
void line(DwgObjectDecoder& decoder);
void circle(DwgObjectDecoder& decoder);
void arc(DwgObjectDecoder& decoder);
void point(DwgObjectDecoder& decoder);
void ellipse(DwgObjectDecoder& decoder);
void spline(DwgObjectDecoder& decoder);
void face3d(DwgObjectDecoder& decoder);
void solid(DwgObjectDecoder& decoder);
void trace(DwgObjectDecoder& decoder);

// Texts.
void text(DwgObjectDecoder& decoder);
void attribute(DwgObjectDecoder& decoder);
void attributeDefinition(DwgObjectDecoder& decoder);
void mtext(DwgObjectDecoder& decoder);

// Blocks, references and the entities with followers.
void block(DwgObjectDecoder& decoder);
void blockEnd(DwgObjectDecoder& decoder);
void sequenceEnd(DwgObjectDecoder& decoder);
void insert(DwgObjectDecoder& decoder);
void polyline2d(DwgObjectDecoder& decoder);
void polyline3d(DwgObjectDecoder& decoder);
void polyfaceMesh(DwgObjectDecoder& decoder);
void vertex2d(DwgObjectDecoder& decoder);
void vertex3d(DwgObjectDecoder& decoder);
// A vertex of a polygon mesh or of a polyface mesh, told apart by its flags.
void meshVertex(DwgObjectDecoder& decoder);
void polyfaceFace(DwgObjectDecoder& decoder);
void lightweightPolyline(DwgObjectDecoder& decoder);

// Tables and their records.
// The object that owns a table's records, filed as the TABLE that opens it.
void tableControl(DwgObjectDecoder& decoder, const char* tableName);
void layer(DwgObjectDecoder& decoder);
void linetype(DwgObjectDecoder& decoder);
void textStyle(DwgObjectDecoder& decoder);
void blockRecord(DwgObjectDecoder& decoder);
void dimensionStyle(DwgObjectDecoder& decoder);
void application(DwgObjectDecoder& decoder);
void viewport(DwgObjectDecoder& decoder);

// Objects.
void dictionary(DwgObjectDecoder& decoder);
void dictionaryWithDefault(DwgObjectDecoder& decoder);
void dictionaryVariable(DwgObjectDecoder& decoder);
void placeholder(DwgObjectDecoder& decoder);
void xrecord(DwgObjectDecoder& decoder);
void layout(DwgObjectDecoder& decoder);
void multilineStyle(DwgObjectDecoder& decoder);

}  // namespace dwgfields
