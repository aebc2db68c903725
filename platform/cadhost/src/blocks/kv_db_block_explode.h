// Copies of a block's entities placed by a transform: what block
// references, tables and dimensions explode into.
#pragma once

#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_object.h"
#include "geometry/kv_ge.h"

// The blocks whose contents are being exploded, outermost first. A copy of
// a block reference made from a block's contents carries the chain that led
// to it, so a block reached again (however deep) is refused.
using KvDbExplodeChain = std::vector<KvDbObjectId>;

// Deep enough for any real drawing's nested blocks; a chain that reaches it
// is refused with eNestingTooDeep.
inline constexpr std::size_t kKvDbMaxBlockNesting = 64;

// Appends to `entitySet` a copy of every entity of the block (its attribute
// definitions and markers left out), each moved by `transform`; a piece
// that cannot take the transform as its own kind, or does not move at all,
// is exploded and its pieces moved instead. Entities that neither move nor
// explode (hatches, viewports, solids, surfaces and the other entities kept
// whole as read) are left out, and the explosion still succeeds. Copies of block references carry `chain` with
// `blockId` added. eSelfReference when `blockId` is on `chain`,
// eNestingTooDeep when the chain is full, eNotApplicable when the block
// does not open, eInvalidInput for a transform that is not finite or an
// explosion past a million pieces; nothing is appended then.
Kv::ErrorStatus kvdbExplodeBlockContents(KvDbObjectId blockId, const KvGeMatrix3d& transform,
                                         const KvDbExplodeChain& chain, KvDbVoidPtrArray& entitySet);

class KvDbBlockReference;

// What a block reference explodes into when the blocks on `chain` led to
// it: its block's contents placed by its block transform (once per grid
// cell for a multiple insert), then a text per visible attribute (moved
// with each cell). On a refusal nothing is appended.
Kv::ErrorStatus kvdbExplodeBlockReference(const KvDbBlockReference& reference, const KvDbExplodeChain& chain,
                                          KvDbVoidPtrArray& entitySet);
