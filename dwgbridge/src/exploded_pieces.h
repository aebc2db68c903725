// The pieces one explosion gives, held in the import context's explode
// array while they are converted, so an explosion inside the conversion of
// a piece stacks its own pieces after them.
#pragma once

#include "cadhost/kv_types.h"
#include "import_context.h"

class KvDbEntity;

namespace dwgbridge {

// Explodes an entity into the context's explode array, after what the
// array already holds; deletes those pieces and sets the array back to its
// former length when it goes, however the conversion of them ends.
class ExplodedPieces {
 public:
  ExplodedPieces(ImportContext& context, const KvDbEntity& entity);
  ~ExplodedPieces();
  ExplodedPieces(const ExplodedPieces&) = delete;
  ExplodedPieces& operator=(const ExplodedPieces&) = delete;

  // False when the host could not explode the entity: the pieces it made
  // before failing are held (and deleted) all the same.
  bool exploded() const { return status_ == Kv::eOk; }
  int count() const { return count_; }
  // Looked up anew at each call: converting a piece may explode it in turn
  // and move the array. May be null.
  KvDbEntity* at(int index) const { return context_.explodeResults[base_ + index]; }

 private:
  ImportContext& context_;
  int base_;
  int count_ = 0;
  Kv::ErrorStatus status_;
};

}  // namespace dwgbridge
