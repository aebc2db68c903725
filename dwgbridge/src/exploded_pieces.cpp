#include "exploded_pieces.h"

#include "cadhost/kv_db_entity.h"

namespace dwgbridge {

ExplodedPieces::ExplodedPieces(ImportContext& context, const KvDbEntity& entity)
    : context_(context), base_(context.explodeResults.length()) {
  KvDbVoidPtrArray pieces;
  status_ = entity.explode(pieces);
  // The host hands over every piece it made, also after a failure.
  for (void* piece : pieces) context_.explodeResults.append(static_cast<KvDbEntity*>(piece));
  count_ = context_.explodeResults.length() - base_;
}

ExplodedPieces::~ExplodedPieces() {
  for (int i = base_; i < context_.explodeResults.length(); ++i) delete context_.explodeResults[i];
  context_.explodeResults.setLogicalLength(base_);
}

}  // namespace dwgbridge
