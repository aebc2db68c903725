// The modeller entities' bodies, the subentity ids of their faces, edges
// and vertices, and the save data they keep and carry through the DWG filer.
#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_kept_entities.h"
#include "dxf/dxf_modeler_data.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

using KvModeler::ENTITY;
using KvModeler::ENTITY_LIST;
using KvModeler::EntityType;

// The body's faces, edges and vertices in order, by kind; an id's index is
// its place from 1.
struct KvDbModelerEntity::Subentities {
  std::array<std::vector<ENTITY*>, 3> byKind;  // faces, edges, vertices
  std::unordered_map<const ENTITY*, KvDbSubentId> ids;

  explicit Subentities(ENTITY* of) {
    ENTITY_LIST faces;
    KvModeler::Topo::KvKrnBody(of).getFaces(faces);
    ENTITY_LIST edges;
    ENTITY_LIST vertices;
    for (int i = 0; i < faces.count(); ++i) {
      const KvModeler::Topo::KvKrnFace face(faces[i]);
      ENTITY_LIST faceEdges;
      face.getEdges(faceEdges, true);
      for (int e = 0; e < faceEdges.count(); ++e) {
        const KvModeler::Topo::KvKrnEdge edge(faceEdges[e]);
        edges.add(edge.entity());
        vertices.add(edge.getStartVertex().entity());
        vertices.add(edge.getEndVertex().entity());
      }
    }
    add(faces, KvDb::kFaceSubentType);
    add(edges, KvDb::kEdgeSubentType);
    add(vertices, KvDb::kVertexSubentType);
  }

  void add(const ENTITY_LIST& list, KvDb::SubentType type) {
    std::vector<ENTITY*>& slot = byKind[static_cast<std::size_t>(type) - 1];
    for (int i = 0; i < list.count(); ++i) {
      slot.push_back(list[i]);
      ids.emplace(list[i], KvDbSubentId(type, i + 1));
    }
  }
};

KvDbModelerEntity::KvDbModelerEntity() : retired_(std::make_unique<KvModeler::RetiredBodies>()) {}

KvDbModelerEntity::~KvDbModelerEntity() { KvModeler::Base::deleteEntity(body_); }

ENTITY* KvDbModelerEntity::body() const {
  assertReadEnabled();
  return body_;
}

Kv::ErrorStatus KvDbModelerEntity::setBody(ENTITY* body) {
  assertWriteEnabled();
  if (body != nullptr && body->type() != EntityType::kBody) return Kv::eInvalidInput;
  if (body == body_) return Kv::eOk;
  // A retired body is kept for handles still naming it and freed with the
  // drawing; taking it back would free it twice.
  if (KvModeler::isRetired(body)) return Kv::eInvalidInput;
  retired_->retire(body_);
  body_ = body;
  subentities_.reset();
  ++changes_;
  return Kv::eOk;
}

std::uint32_t KvDbModelerEntity::changeCount() const {
  assertReadEnabled();
  return changes_;
}

const KvDbModelerEntity::Subentities& KvDbModelerEntity::subentities() const {
  // setBody drops the subentities of the body it replaces.
  if (!subentities_) subentities_ = std::make_unique<Subentities>(body_);
  return *subentities_;
}

ENTITY* KvDbModelerEntity::subentEntity(const KvDbSubentId& id) const {
  assertReadEnabled();
  if (body_ == nullptr || id.type() < KvDb::kFaceSubentType || id.type() > KvDb::kVertexSubentType) return nullptr;
  const std::vector<ENTITY*>& slot = subentities().byKind[static_cast<std::size_t>(id.type()) - 1];
  return id.index() >= 1 && id.index() <= static_cast<std::int64_t>(slot.size())
             ? slot[static_cast<std::size_t>(id.index() - 1)]
             : nullptr;
}

Kv::ErrorStatus KvDbModelerEntity::subentIdOf(const ENTITY* entity, KvDbSubentId& id) const {
  assertReadEnabled();
  id = KvDbSubentId();
  if (body_ == nullptr || entity == nullptr) return Kv::eInvalidInput;
  const auto& ids = subentities().ids;
  const auto found = ids.find(entity);
  if (found == ids.end()) return Kv::eInvalidInput;
  id = found->second;
  return Kv::eOk;
}

// ---- Save data

bool KvDbModelerEntity::bodyIsFromData() const { return dataChanges_.has_value() && *dataChanges_ == changes_; }

const std::vector<std::uint8_t>& KvDbModelerEntity::modelerData() const {
  assertReadEnabled();
  return data_;
}

KvDbModelerEntity::DataForm KvDbModelerEntity::modelerDataForm() const {
  assertReadEnabled();
  return dataForm_;
}

namespace {

// The release whose form the DWG filer carries a body in that its data no
// longer describes: the text form, whose numbers the modeller writes to
// read back bit for bit.
constexpr std::string_view kCarriedRelease = "AC1024";

}  // namespace

bool KvDbModelerEntity::takeBodyFrom(const std::vector<std::uint8_t>& bytes, std::string* reason) {
  KvModeler::SaveFile::ReadOutcome outcome = KvModeler::SaveFile::readBody(bytes);
  if (outcome.body == nullptr) {
    setBody(nullptr);
    if (reason != nullptr) *reason = outcome.note;
    return false;
  }
  if (setBody(outcome.body.get()) != Kv::eOk) return false;
  outcome.body.release();  // the entity holds it now
  return true;
}

Kv::ErrorStatus KvDbModelerEntity::setModelerData(DataForm form, std::vector<std::uint8_t> bytes,
                                                  std::string* reason) {
  assertWriteEnabled();
  data_ = std::move(bytes);
  dataForm_ = form;
  const bool read = takeBodyFrom(data_, reason);
  dataChanges_ = changes_;
  return read ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus KvDbModelerEntity::modelerDataFor(std::string_view release, std::vector<std::uint8_t>& bytes,
                                                  std::string* reason) const {
  assertReadEnabled();
  bytes.clear();
  if (!data_.empty() && bodyIsFromData() && dataForm_ == KvModeler::SaveFile::formForRelease(release)) {
    bytes = data_;
    return Kv::eOk;
  }
  if (body_ != nullptr) {
    return KvModeler::SaveFile::writeBody(body_, release, bytes, reason) ? Kv::eOk : Kv::eInvalidInput;
  }
  if (data_.empty()) return Kv::eOk;
  if (reason != nullptr) {
    *reason = "its modeller data gave no body and is not in the form release " + std::string(release) + " keeps";
  }
  return Kv::eNotApplicable;
}

std::int16_t KvDbModelerEntity::modelerFormatVersion() const {
  assertReadEnabled();
  return formatVersion_;
}

bool KvDbModelerEntity::revisionFlag() const {
  assertReadEnabled();
  return revisionFlag_;
}

KvString KvDbModelerEntity::revisionId() const {
  assertReadEnabled();
  if (!revisionId_.isEmpty()) return revisionId_;
  // Made from the handle, so that saving twice writes the same id.
  std::string digits = kvStringToUtf8(objectId().handle().text());
  if (digits.size() < 12) digits.insert(0, 12 - digits.size(), '0');
  return kvStringFromUtf8("{00000000-0000-4000-8000-" + digits.substr(digits.size() - 12) + "}");
}

// The data travels as read; a body it no longer describes travels as a
// stream of its own, so a copy or an undone state gets a body of its own.
// A body the stream cannot hold is not carried.
Kv::ErrorStatus KvDbModelerEntity::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbKeptEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(formatVersion_);
  filer->writeBool(revisionFlag_);
  filer->writeString(revisionId_);
  filer->writeUInt8(dataForm_ == DataForm::kBinary ? 1 : 0);
  filer->writeBinaryChunk(data_);
  const bool fromData = bodyIsFromData();
  filer->writeBool(fromData);
  std::vector<std::uint8_t> body;
  if (!fromData && body_ != nullptr) (void)KvModeler::SaveFile::writeBody(body_, kCarriedRelease, body, nullptr);
  filer->writeBinaryChunk(body);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbModelerEntity::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbKeptEntity::dwgInFields(filer); status != Kv::eOk) return status;
  std::int16_t version = 1;
  bool flag = true;
  KvString id;
  std::uint8_t form = 0;
  std::vector<std::uint8_t> data;
  bool fromData = false;
  std::vector<std::uint8_t> body;
  filer->readInt16(&version);
  filer->readBool(&flag);
  filer->readString(&id);
  filer->readUInt8(&form);
  filer->readBinaryChunk(&data);
  filer->readBool(&fromData);
  filer->readBinaryChunk(&body);
  if (Kv::ErrorStatus status = filer->filerStatus(); status != Kv::eOk) return status;
  formatVersion_ = version;
  revisionFlag_ = flag;
  revisionId_ = id;
  dataForm_ = form == 1 ? DataForm::kBinary : DataForm::kText;
  data_ = std::move(data);
  fromData = fromData && !data_.empty();
  if (fromData || !body.empty()) {
    takeBodyFrom(fromData ? data_ : body, nullptr);
  } else {
    setBody(nullptr);
  }
  dataChanges_ = fromData ? std::optional<std::uint32_t>(changes_) : std::nullopt;
  return Kv::eOk;
}
