/*
 * Both walks go depth first from a node and act only where kChanged is set, yet still descend
 * below unchanged nodes; a null node ends them at once.
 */
#include "xref_walks.h"

#include "cadhost/kv_db_block.h"
#include "module_services.h"

namespace imgenabler {

void touchXrefReferences(const KvDbXrefGraphNode* node) {
  if (node == nullptr) return;
  if ((node->flags & KvDbXrefGraphNode::kChanged) != 0) touchBlockReferences(node->blockTableRecord);
  for (const KvDbXrefGraphNode& child : node->children) touchXrefReferences(&child);
}

bool requestXrefReferenceRegens(KvAdInternalServices& services, const KvDbXrefGraphNode* node) {
  if (node == nullptr) return false;
  bool asked = false;
  if ((node->flags & KvDbXrefGraphNode::kChanged) != 0) {
    KvDbObjectIdArray references;
    if (kvdbBlockReferenceIds(node->blockTableRecord, references) == Kv::eOk) {
      for (KvDbObjectId reference : references) {
        services.requestEntityRegen(reference, true);
        asked = true;
      }
    }
  }
  // The recursive call stands left of ||, so a child is still walked after an earlier one has
  // asked.
  for (const KvDbXrefGraphNode& child : node->children) asked = requestXrefReferenceRegens(services, &child) || asked;
  return asked;
}

}  // namespace imgenabler
