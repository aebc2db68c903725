// The explosion of blocks: copies of a block's entities moved by a
// transform, with entities that cannot take the transform as their own
// kind exploded and their pieces moved instead. Every explosion is bounded
// by the chain of blocks that led to it and by the number of pieces it may
// make, so a hostile drawing cannot make it run without end.
#include "blocks/kv_db_block_explode.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_model_support.h"

namespace {

// Pieces one explosion may make, however its blocks nest.
constexpr std::size_t kMaxPieces = 1'000'000;
constexpr long long kMaxGridCells = 100'000;

// Pieces made so far, owned until handed to the caller.
class Pieces {
 public:
  Pieces() = default;
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;
  void add(KvDbEntity* piece) { pieces_.emplace_back(piece); }
  // Takes over what an entity's explode appended.
  void adopt(KvDbVoidPtrArray& raw) {
    for (void* piece : raw) pieces_.emplace_back(static_cast<KvDbEntity*>(piece));
    raw.removeAll();
  }
  const std::vector<std::unique_ptr<KvDbEntity>>& all() const { return pieces_; }
  void handOver(KvDbVoidPtrArray& entitySet) {
    for (std::unique_ptr<KvDbEntity>& piece : pieces_) entitySet.append(piece.release());
    pieces_.clear();
  }

 private:
  std::vector<std::unique_ptr<KvDbEntity>> pieces_;
};

// What one explosion has made so far, against its budget.
struct Explosion {
  std::size_t made = 0;
  bool overBudget = false;
};

// Counts `count` more pieces; false, with the explosion over budget, once
// they pass the budget.
bool spend(Explosion& explosion, std::size_t count) {
  explosion.made += count;
  if (explosion.made <= kMaxPieces) return true;
  explosion.overBudget = true;
  return false;
}

Kv::ErrorStatus explodeContents(Explosion& explosion, KvDbObjectId blockId, const KvGeMatrix3d& transform,
                                const KvDbExplodeChain& chain, Pieces& out);
Kv::ErrorStatus explodeReference(Explosion& explosion, const KvDbBlockReference& reference,
                                 const KvDbExplodeChain& chain, Pieces& out);

// The chain a reference explodes under: its own when it is a copy made by
// an explosion, else that of the block it stands in.
const KvDbExplodeChain& chainOf(const KvDbEntity& entity, const KvDbExplodeChain& enclosing) {
  const auto* reference = KvDbBlockReference::cast(&entity);
  return reference != nullptr && !reference->explodeChain().empty() ? reference->explodeChain() : enclosing;
}

// A copy of `entity` moved by `transform`; when its kind cannot take the
// transform (or does not move at all), its pieces moved instead, each by
// the same rule. Entities that neither move nor explode are left out.
void placeCopy(Explosion& explosion, const KvDbEntity& entity, const KvGeMatrix3d& transform,
               const KvDbExplodeChain& chain, Pieces& out, std::size_t depth) {
  if (!spend(explosion, 1)) return;
  const KvDbExplodeChain& ownChain = chainOf(entity, chain);
  KvDbEntity* made = nullptr;
  const Kv::ErrorStatus status = entity.getTransformedCopy(transform, made);
  std::unique_ptr<KvDbEntity> copy(made);
  if (status == Kv::eOk && copy != nullptr) {
    if (auto* reference = KvDbBlockReference::cast(copy.get())) reference->setExplodeChain(ownChain);
    out.add(copy.release());
    return;
  }
  const bool explodable = status == Kv::eCannotScaleNonUniformly || status == Kv::eNotApplicable;
  if (!explodable || depth >= kKvDbMaxBlockNesting) return;
  Pieces parts;
  if (const auto* reference = KvDbBlockReference::cast(&entity)) {
    if (explodeReference(explosion, *reference, ownChain, parts) != Kv::eOk) return;
  } else {
    KvDbVoidPtrArray raw;
    const Kv::ErrorStatus exploded = entity.explode(raw);
    parts.adopt(raw);
    if (exploded != Kv::eOk) return;
  }
  for (const std::unique_ptr<KvDbEntity>& part : parts.all()) {
    if (explosion.overBudget) return;
    placeCopy(explosion, *part, transform, chain, out, depth + 1);
  }
}

Kv::ErrorStatus explodeContents(Explosion& explosion, KvDbObjectId blockId, const KvGeMatrix3d& transform,
                                const KvDbExplodeChain& chain, Pieces& out) {
  if (std::find(chain.begin(), chain.end(), blockId) != chain.end()) return Kv::eSelfReference;
  if (chain.size() >= kKvDbMaxBlockNesting) return Kv::eNestingTooDeep;
  if (!transform.isFinite()) return Kv::eInvalidInput;
  KvDbObjectIdArray entities;
  {
    KvDbInternalAccess access(blockId, KvDb::kForRead);
    const auto* block = access.as<KvDbBlockTableRecord>();
    if (block == nullptr) return Kv::eNotApplicable;
    entities = block->entityIds();
  }
  KvDbExplodeChain inner = chain;
  inner.push_back(blockId);
  for (KvDbObjectId id : entities) {
    if (id.isErased()) continue;
    KvDbInternalAccess access(id, KvDb::kForRead);
    const auto* entity = access.as<KvDbEntity>();
    if (entity == nullptr || KvDbAttributeDefinition::cast(entity) != nullptr ||
        KvDbBlockBegin::cast(entity) != nullptr || KvDbBlockEnd::cast(entity) != nullptr)
      continue;
    placeCopy(explosion, *entity, transform, inner, out, 0);
    if (explosion.overBudget) return Kv::eInvalidInput;
  }
  return Kv::eOk;
}

// The world offsets of a reference's grid cells: one cell at no offset for
// a plain reference.
Kv::ErrorStatus gridOffsets(const KvDbBlockReference& reference, std::vector<KvGeVector3d>& offsets) {
  const auto* grid = KvDbMInsertBlock::cast(&reference);
  if (grid == nullptr) {
    offsets.assign(1, KvGeVector3d());
    return Kv::eOk;
  }
  const long long columns = std::max<long long>(grid->columns(), 1);
  const long long rows = std::max<long long>(grid->rows(), 1);
  if (columns * rows > kMaxGridCells) return Kv::eInvalidInput;
  const KvGeMatrix3d ownAxes = grid->rotatedAxes();
  offsets.clear();
  for (long long row = 0; row < rows; ++row) {
    for (long long column = 0; column < columns; ++column) {
      KvGeVector3d offset(static_cast<double>(column) * grid->columnSpacing(),
                          static_cast<double>(row) * grid->rowSpacing(), 0.0);
      offsets.push_back(offset.transformBy(ownAxes));
    }
  }
  return Kv::eOk;
}

Kv::ErrorStatus explodeReference(Explosion& explosion, const KvDbBlockReference& reference,
                                 const KvDbExplodeChain& chain, Pieces& out) {
  std::vector<KvGeVector3d> offsets;
  if (Kv::ErrorStatus status = gridOffsets(reference, offsets); status != Kv::eOk) return status;
  const KvGeMatrix3d placement = reference.blockTransform();
  const std::vector<std::unique_ptr<KvDbText>> texts = reference.visibleAttributeTexts();
  // Every cell repeats the attribute texts: all of them are counted before
  // any is made.
  if (!spend(explosion, texts.size() * offsets.size())) return Kv::eInvalidInput;
  for (const KvGeVector3d& offset : offsets) {
    KvGeMatrix3d shift;
    shift.setToTranslation(offset);
    const Kv::ErrorStatus status =
        explodeContents(explosion, reference.blockTableRecord(), shift * placement, chain, out);
    if (status != Kv::eOk) return status;
    // Attributes already stand where the reference shows them.
    for (const std::unique_ptr<KvDbText>& text : texts) {
      KvDbEntity* moved = nullptr;
      if (text->getTransformedCopy(shift, moved) == Kv::eOk) out.add(moved);
    }
  }
  return Kv::eOk;
}

}  // namespace

Kv::ErrorStatus kvdbExplodeBlockContents(KvDbObjectId blockId, const KvGeMatrix3d& transform,
                                         const KvDbExplodeChain& chain, KvDbVoidPtrArray& entitySet) {
  Explosion explosion;
  Pieces out;
  const Kv::ErrorStatus status = explodeContents(explosion, blockId, transform, chain, out);
  if (status != Kv::eOk) return status;
  out.handOver(entitySet);
  return Kv::eOk;
}

Kv::ErrorStatus kvdbExplodeBlockReference(const KvDbBlockReference& reference, const KvDbExplodeChain& chain,
                                          KvDbVoidPtrArray& entitySet) {
  Explosion explosion;
  Pieces out;
  const Kv::ErrorStatus status = explodeReference(explosion, reference, chain, out);
  if (status != Kv::eOk) return status;
  out.handOver(entitySet);
  return Kv::eOk;
}
