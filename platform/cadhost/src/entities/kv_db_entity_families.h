// The entity families beyond the host's first classes, each in files of its
// own: how each registers its classes, and the classes the drawing reader
// cannot tell from a record's name alone (polylines by their flags, block
// references by their counts, dimensions by their type, followers by their
// owner). A maker answers null when the record is none of its classes; the
// reader then keeps the record as a generic entity.
#pragma once

#include <cstdint>
#include <memory>

#include "cadhost/kv_db_object.h"

// Registration, parents before children; each family's classes derive only
// from classes registered before it.
void kvdbRegisterPlanarClasses();      // faces, solids, traces, points, shapes, rays, xlines, splines, kept entities
void kvdbRegisterPolylineClasses();    // 2D polylines, polygon meshes and their vertices
void kvdbRegisterBlockClasses();       // block references, minserts, attributes, tables
void kvdbRegisterDimensionClasses();   // the dimension family, leaders, multilines, tolerances
void kvdbRegisterMTextClasses();       // multi-line text

// A POLYLINE record's class by its flags (group 70).
std::unique_ptr<KvDbObject> kvdbMakeHeavyPolyline(std::int64_t flags);
// A VERTEX record's class by its owner's class and its flags.
std::unique_ptr<KvDbObject> kvdbMakeVertex(const KvRxClass* ownerClass, std::int64_t flags);
// An INSERT record's class by its column and row counts (groups 70, 71).
std::unique_ptr<KvDbObject> kvdbMakeInsert(std::int64_t columns, std::int64_t rows);
// An ATTRIB record's class by its owner's class.
std::unique_ptr<KvDbObject> kvdbMakeAttribute(const KvRxClass* ownerClass);
// A DIMENSION record's class by its type (group 70).
std::unique_ptr<KvDbObject> kvdbMakeDimension(std::int64_t type);
