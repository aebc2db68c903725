// Entities the host knows by their record name but does not model: their
// own data is kept whole as read and written back as it came, so that a
// drawing read and saved keeps them. They neither explode nor move
// (eNotApplicable); a subdivision mesh alone also reads its vertices and
// faces, explodes into faces and moves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_subent.h"
#include "cadhost/kv_resbuf.h"
#include "modeler/kv_krn_save_file.h"

namespace KvModeler {
class ENTITY;
class RetiredBodies;
}  // namespace KvModeler

// Holds the groups after the common entity data. Not a run-time class of
// its own: each kept entity derives from the entity class as drawing files
// define it.
class KvDbKeptEntity : public KvDbEntity {
 public:
  // The groups after the common entity data, subclass markers included.
  const std::vector<KvResBuf>& keptGroups() const;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 protected:
  KvDbKeptEntity() = default;
  // Called once the groups have been read or copied in.
  virtual void keptGroupsChanged() {}
  // Replaces the kept groups (then calls keptGroupsChanged).
  void setKeptGroups(std::vector<KvResBuf> groups);

 private:
  std::vector<KvResBuf> groups_;
};

// The entities whose shape is the solid modeller's: they hold a kernel
// body (none until one is set) besides their groups as read, count the
// changes of their body, and name its faces, edges and vertices by
// subentity ids (kind and index from 1, in the body's order: faces, then
// their edges and vertices as the faces meet them). A replaced body is
// retired, not freed, until the entity goes: a handle that skips
// validation may still point into it.
//
// They also keep the modeller's save data they were read with, as it came,
// so that a drawing saved without an edit of the body writes the same
// bytes again.
class KvDbModelerEntity : public KvDbKeptEntity {
 public:
  using DataForm = KvModeler::SaveFile::Form;

  ~KvDbModelerEntity() override;

  // The save data as read (the text form with the drawing's substitution
  // undone and its lines joined with '\n'); empty for none.
  const std::vector<std::uint8_t>& modelerData() const;
  DataForm modelerDataForm() const;
  // Keeps `bytes` (of `form`) as the entity's save data, as read, and takes
  // the body the modeller reads from them (the one held is retired). Data
  // that gives no body leaves the entity without one, still keeping the
  // data to write back: eInvalidInput with the modeller's reason.
  Kv::ErrorStatus setModelerData(DataForm form, std::vector<std::uint8_t> bytes, std::string* reason);
  // The save data a drawing of `release` ("AC1015" ... "AC1032") keeps for
  // the entity: the data as read while the body is unchanged since and the
  // release keeps data of the same form, else the body written for the
  // release. eOk with empty bytes for an entity without either;
  // eInvalidInput, with the modeller's reason, for a body it cannot write;
  // eNotApplicable for data that gave no body and is of the other form.
  Kv::ErrorStatus modelerDataFor(std::string_view release, std::vector<std::uint8_t>& bytes,
                                 std::string* reason) const;

  // The groups of the modeller-geometry part that are neither the data nor
  // kept as read: the format version (70, text-form releases), and in the
  // later releases a flag (290) and an id text (2).
  std::int16_t modelerFormatVersion() const;
  bool revisionFlag() const;
  // The id read, or one made from the handle for an entity read without one.
  KvString revisionId() const;

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

  // Null without one.
  KvModeler::ENTITY* body() const;
  // Takes the body (a modeller body, or null for none); the one it held
  // is retired. Counts as a change. eInvalidInput for an entity that is no
  // body, or a body retired (here or by another entity).
  Kv::ErrorStatus setBody(KvModeler::ENTITY* body);
  std::uint32_t changeCount() const;

  // The face, edge or vertex a subentity id names; null for none.
  KvModeler::ENTITY* subentEntity(const KvDbSubentId& id) const;
  // The subentity id of a face, edge or vertex of the body; eInvalidInput
  // for anything else.
  Kv::ErrorStatus subentIdOf(const KvModeler::ENTITY* entity, KvDbSubentId& id) const;

 protected:
  KvDbModelerEntity();

 private:
  struct Subentities;
  const Subentities& subentities() const;

  // Whether the body is still the one the data was read with.
  bool bodyIsFromData() const;
  // Takes the body the bytes give, or none (with the reason).
  bool takeBodyFrom(const std::vector<std::uint8_t>& bytes, std::string* reason);

  KvModeler::ENTITY* body_ = nullptr;
  std::uint32_t changes_ = 0;
  std::vector<std::uint8_t> data_;
  DataForm dataForm_ = DataForm::kText;
  // changes_ when the data was taken; none without data.
  std::optional<std::uint32_t> dataChanges_;
  std::int16_t formatVersion_ = 1;
  bool revisionFlag_ = true;
  KvString revisionId_;
  std::unique_ptr<KvModeler::RetiredBodies> retired_;
  mutable std::unique_ptr<Subentities> subentities_;  // built on first need, for the body held
};

#define KVDB_DECLARE_KEPT_ENTITY(CLASS_NAME, PARENT_NAME) \
  class CLASS_NAME : public PARENT_NAME {                 \
   public:                                                \
    KVRX_DECLARE_MEMBERS(CLASS_NAME);                     \
  }

KVDB_DECLARE_KEPT_ENTITY(KvDbHatch, KvDbKeptEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDbViewport, KvDbKeptEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDbOle2Frame, KvDbKeptEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDbProxyEntity, KvDbKeptEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDbFcf, KvDbKeptEntity);  // a feature control frame (geometric tolerance)
KVDB_DECLARE_KEPT_ENTITY(KvDbBody, KvDbModelerEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDbRegion, KvDbModelerEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDb3dSolid, KvDbModelerEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDbSurface, KvDbModelerEntity);
KVDB_DECLARE_KEPT_ENTITY(KvDbExtrudedSurface, KvDbSurface);
KVDB_DECLARE_KEPT_ENTITY(KvDbLoftedSurface, KvDbSurface);
KVDB_DECLARE_KEPT_ENTITY(KvDbRevolvedSurface, KvDbSurface);
KVDB_DECLARE_KEPT_ENTITY(KvDbSweptSurface, KvDbSurface);
KVDB_DECLARE_KEPT_ENTITY(KvDbPlaneSurface, KvDbSurface);
KVDB_DECLARE_KEPT_ENTITY(KvDbNurbSurface, KvDbSurface);

#undef KVDB_DECLARE_KEPT_ENTITY

// A subdivision mesh: world vertices and faces of any number of corners,
// read from the kept groups (bounded by what the record holds). Explodes
// into one face per face of three or four corners and a fan of triangular
// faces for more, each with the mesh's properties. A transform moves the
// vertices and the vertex groups written back alike.
class KvDbSubDMesh : public KvDbKeptEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSubDMesh);
  const std::vector<KvGePoint3d>& vertices() const;
  // Each face as indices into vertices(); every index is valid.
  const std::vector<std::vector<std::int32_t>>& faces() const;
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  // eInvalidInput, with nothing moved, for a transform that is not finite
  // or takes a vertex past what a double holds.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

 private:
  void keptGroupsChanged() override;
  std::vector<KvGePoint3d> vertices_;
  std::vector<std::vector<std::int32_t>> faces_;
};
