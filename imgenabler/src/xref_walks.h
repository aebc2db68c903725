// Walks over the reference graph of the working drawing: the references
// to a changed drawing are marked, or asked to be drawn again.
#pragma once

#include "cadhost/kv_ad_internal_services.h"

namespace imgenabler {

// Marks every reference of each changed node's block modified, down the
// graph from the node.
void touchXrefReferences(const KvDbXrefGraphNode* node);
// Asks the host to draw those references again; true when it asked.
bool requestXrefReferenceRegens(KvAdInternalServices& services, const KvDbXrefGraphNode* node);
// The node of a drawing in the working drawing's graph, walked by `walk`;
// nothing when the host has no internal services or no graph.
template <class Walk>
void walkXrefGraphFrom(const KvDbDatabase* database, Walk walk) {
  KvAdInternalServices* services = kvadInternalServices();
  if (services == nullptr) return;
  KvDbXrefGraph graph;
  if (services->getCurrentXrefGraph(graph) != Kv::eOk) return;
  walk(*services, graph.xrefNode(database));
}

}  // namespace imgenabler
