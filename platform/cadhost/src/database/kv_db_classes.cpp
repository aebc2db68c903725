// The run-time classes of the database, its objects, filers and host
// services. Drawing records are found by their DXF names here; tables,
// heavy polylines, vertices and unmodelled records have none because the
// reader resolves them from their groups and their owner.
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_db_object_reactor.h"
#include "cadhost/kv_rx_variables.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "entities/kv_db_entity_families.h"

// The arguments are the class, its parent, its maker and its DXF name. A null maker marks a class
// that is not made through its description, such as the common bases KvDbObject and KvDbCurve. A
// class may have a maker and no DXF name, as KvDb3dPolyline does, but no class here has a name
// without a maker. KvDbEntity alone uses the BUILT form, which also hands over the function that
// builds its members. Every class defined here also needs its rxInit call in
// kvdbRegisterHostClasses below.
KVRX_DEFINE_MEMBERS(KvDbObject, KvRxObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbObjectReactor, KvRxObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvRxVariableReactor, KvRxObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbDwgFiler, KvRxObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbMemoryDwgFiler, KvDbDwgFiler, KVDB_MAKE(KvDbMemoryDwgFiler), nullptr)
KVRX_DEFINE_MEMBERS(KvDbDxfFiler, KvRxObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbDatabase, KvRxObject, KVDB_MAKE(KvDbDatabase), nullptr)
KVRX_DEFINE_MEMBERS(KvDbHostApplicationServices, KvRxObject, KVDB_MAKE(KvDbHostApplicationServices), nullptr)

KVRX_DEFINE_MEMBERS_BUILT(KvDbEntity, KvDbObject, nullptr, nullptr, &kvdbBuildEntityMembers)
KVRX_DEFINE_MEMBERS(KvDbCurve, KvDbEntity, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbLine, KvDbCurve, KVDB_MAKE(KvDbLine), u"LINE")
KVRX_DEFINE_MEMBERS(KvDbCircle, KvDbCurve, KVDB_MAKE(KvDbCircle), u"CIRCLE")
KVRX_DEFINE_MEMBERS(KvDbArc, KvDbCurve, KVDB_MAKE(KvDbArc), u"ARC")
KVRX_DEFINE_MEMBERS(KvDbEllipse, KvDbCurve, KVDB_MAKE(KvDbEllipse), u"ELLIPSE")
KVRX_DEFINE_MEMBERS(KvDbText, KvDbEntity, KVDB_MAKE(KvDbText), u"TEXT")
KVRX_DEFINE_MEMBERS(KvDbImage, KvDbEntity, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbSequenceEnd, KvDbEntity, KVDB_MAKE(KvDbSequenceEnd), u"SEQEND")
KVRX_DEFINE_MEMBERS(KvDbVertex, KvDbEntity, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDb3dPolylineVertex, KvDbVertex, KVDB_MAKE(KvDb3dPolylineVertex), nullptr)
KVRX_DEFINE_MEMBERS(KvDb3dPolyline, KvDbCurve, KVDB_MAKE(KvDb3dPolyline), nullptr)
KVRX_DEFINE_MEMBERS(KvDbPolyline, KvDbCurve, KVDB_MAKE(KvDbPolyline), u"LWPOLYLINE")
KVRX_DEFINE_MEMBERS(KvDbPolyFaceMeshVertex, KvDbVertex, KVDB_MAKE(KvDbPolyFaceMeshVertex), nullptr)
KVRX_DEFINE_MEMBERS(KvDbFaceRecord, KvDbVertex, KVDB_MAKE(KvDbFaceRecord), nullptr)
KVRX_DEFINE_MEMBERS(KvDbPolyFaceMesh, KvDbEntity, KVDB_MAKE(KvDbPolyFaceMesh), nullptr)
KVRX_DEFINE_MEMBERS(KvDbBlockBegin, KvDbEntity, KVDB_MAKE(KvDbBlockBegin), u"BLOCK")
KVRX_DEFINE_MEMBERS(KvDbBlockEnd, KvDbEntity, KVDB_MAKE(KvDbBlockEnd), u"ENDBLK")

KVRX_DEFINE_MEMBERS(KvDbSymbolTableRecord, KvDbObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbSymbolTable, KvDbObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbBlockTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbBlockTableRecord), u"BLOCK_RECORD")
KVRX_DEFINE_MEMBERS(KvDbBlockTable, KvDbSymbolTable, KVDB_MAKE(KvDbBlockTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbLayerTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbLayerTableRecord), u"LAYER")
KVRX_DEFINE_MEMBERS(KvDbLayerTable, KvDbSymbolTable, KVDB_MAKE(KvDbLayerTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbLinetypeTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbLinetypeTableRecord), u"LTYPE")
KVRX_DEFINE_MEMBERS(KvDbLinetypeTable, KvDbSymbolTable, KVDB_MAKE(KvDbLinetypeTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbTextStyleTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbTextStyleTableRecord), u"STYLE")
KVRX_DEFINE_MEMBERS(KvDbTextStyleTable, KvDbSymbolTable, KVDB_MAKE(KvDbTextStyleTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbViewportTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbViewportTableRecord), u"VPORT")
KVRX_DEFINE_MEMBERS(KvDbViewportTable, KvDbSymbolTable, KVDB_MAKE(KvDbViewportTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbViewTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbViewTableRecord), u"VIEW")
KVRX_DEFINE_MEMBERS(KvDbViewTable, KvDbSymbolTable, KVDB_MAKE(KvDbViewTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbUCSTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbUCSTableRecord), u"UCS")
KVRX_DEFINE_MEMBERS(KvDbUCSTable, KvDbSymbolTable, KVDB_MAKE(KvDbUCSTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbRegAppTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbRegAppTableRecord), u"APPID")
KVRX_DEFINE_MEMBERS(KvDbRegAppTable, KvDbSymbolTable, KVDB_MAKE(KvDbRegAppTable), nullptr)
KVRX_DEFINE_MEMBERS(KvDbDimStyleTableRecord, KvDbSymbolTableRecord, KVDB_MAKE(KvDbDimStyleTableRecord), u"DIMSTYLE")
KVRX_DEFINE_MEMBERS(KvDbDimStyleTable, KvDbSymbolTable, KVDB_MAKE(KvDbDimStyleTable), nullptr)

KVRX_DEFINE_MEMBERS(KvDbDictionary, KvDbObject, KVDB_MAKE(KvDbDictionary), u"DICTIONARY")
KVRX_DEFINE_MEMBERS(KvDbDictionaryWithDefault, KvDbDictionary, KVDB_MAKE(KvDbDictionaryWithDefault),
                    u"ACDBDICTIONARYWDFLT")
KVRX_DEFINE_MEMBERS(KvDbPlaceHolder, KvDbObject, KVDB_MAKE(KvDbPlaceHolder), u"ACDBPLACEHOLDER")
KVRX_DEFINE_MEMBERS(KvDbXrecord, KvDbObject, KVDB_MAKE(KvDbXrecord), u"XRECORD")
KVRX_DEFINE_MEMBERS(KvDbLayout, KvDbObject, KVDB_MAKE(KvDbLayout), u"LAYOUT")
KVRX_DEFINE_MEMBERS(KvDbGenericObject, KvDbObject, KVDB_MAKE(KvDbGenericObject), nullptr)
KVRX_DEFINE_MEMBERS(KvDbGenericEntity, KvDbEntity, KVDB_MAKE(KvDbGenericEntity), nullptr)

// Parents first, so each class finds its parent already registered.
void kvdbRegisterHostClasses() {
  // The classes in this group, apart from the memory filer, derive straight from KvRxObject. That
  // class is not registered here, so it has to be in place before this function runs.
  KvDbObject::rxInit();
  KvDbObjectReactor::rxInit();
  KvRxVariableReactor::rxInit();
  // Must stay ahead of KvDbMemoryDwgFiler, which derives from it. The DXF filer is a separate
  // branch and could stand anywhere in the group.
  KvDbDwgFiler::rxInit();
  KvDbMemoryDwgFiler::rxInit();
  KvDbDxfFiler::rxInit();
  KvDbDatabase::rxInit();
  KvDbHostApplicationServices::rxInit();

  // Needs KvDbObject from the group above. The rest of this group derives from KvDbEntity, either
  // directly or through KvDbCurve or KvDbVertex.
  KvDbEntity::rxInit();
  // Goes before the line, circle, arc, ellipse and both polyline classes below, which all name it
  // as their parent.
  KvDbCurve::rxInit();
  KvDbLine::rxInit();
  KvDbCircle::rxInit();
  KvDbArc::rxInit();
  KvDbEllipse::rxInit();
  // Also the parent of the attribute and attribute definition classes, which
  // kvdbRegisterBlockClasses registers further down.
  KvDbText::rxInit();
  KvDbImage::rxInit();
  KvDbSequenceEnd::rxInit();
  // Goes before the three classes built on it: the 3D polyline vertex, the polyface mesh vertex
  // and the face record. The polylines and the mesh that use them do not derive from it, so their
  // place does not depend on it.
  KvDbVertex::rxInit();
  KvDb3dPolylineVertex::rxInit();
  KvDb3dPolyline::rxInit();
  KvDbPolyline::rxInit();
  KvDbPolyFaceMeshVertex::rxInit();
  KvDbFaceRecord::rxInit();
  KvDbPolyFaceMesh::rxInit();
  KvDbBlockBegin::rxInit();
  KvDbBlockEnd::rxInit();

  // The two bases come first. After them each record class derives from KvDbSymbolTableRecord and
  // each table class from KvDbSymbolTable, so no pair depends on another, and a new pair can go
  // anywhere below these two lines.
  KvDbSymbolTableRecord::rxInit();
  KvDbSymbolTable::rxInit();
  KvDbBlockTableRecord::rxInit();
  KvDbBlockTable::rxInit();
  KvDbLayerTableRecord::rxInit();
  KvDbLayerTable::rxInit();
  KvDbLinetypeTableRecord::rxInit();
  KvDbLinetypeTable::rxInit();
  KvDbTextStyleTableRecord::rxInit();
  KvDbTextStyleTable::rxInit();
  KvDbViewportTableRecord::rxInit();
  KvDbViewportTable::rxInit();
  KvDbViewTableRecord::rxInit();
  KvDbViewTable::rxInit();
  KvDbUCSTableRecord::rxInit();
  KvDbUCSTable::rxInit();
  KvDbRegAppTableRecord::rxInit();
  KvDbRegAppTable::rxInit();
  KvDbDimStyleTableRecord::rxInit();
  KvDbDimStyleTable::rxInit();

  // Goes before KvDbDictionaryWithDefault, the only class in this group that derives from another
  // one in it.
  KvDbDictionary::rxInit();
  KvDbDictionaryWithDefault::rxInit();
  KvDbPlaceHolder::rxInit();
  KvDbXrecord::rxInit();
  KvDbLayout::rxInit();
  KvDbGenericObject::rxInit();
  // Derives from KvDbEntity and not from KvDbGenericObject, so unmodelled entities still pass as
  // entities. Neither generic class can be found by a DXF name.
  KvDbGenericEntity::rxInit();

  // The families follow the shared classes because they build on them. The block family, for one,
  // needs both KvDbEntity and KvDbText registered by now.
  kvdbRegisterPlanarClasses();
  kvdbRegisterPolylineClasses();
  kvdbRegisterBlockClasses();
  kvdbRegisterDimensionClasses();
  kvdbRegisterMTextClasses();

  // Runs once, after every rxInit call above, so that the hierarchy is built with all the classes
  // present. A new class or family has to be registered before this line to be part of it.
  kvrxBuildClassHierarchy();
}
