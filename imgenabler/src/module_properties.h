// The member builders the module's classes are registered with, and what
// the image's builder leaves behind for the module to remove on unload.
#pragma once

#include "cadhost/kv_rx_member.h"

namespace imgenabler {

void buildRasterImageMembers(KvRxMemberCollectionBuilder& builder, void* userData);
void buildRasterImageDefMembers(KvRxMemberCollectionBuilder& builder, void* userData);
void buildRasterVariablesMembers(KvRxMemberCollectionBuilder& builder, void* userData);

// Takes the overrules the image's builder put on inherited members off
// again and deletes them.
void removeImageOverrules();

// Attaches the image's aspect-ratio keeper to the image class as its
// property-change protocol extension, and detaches it.
void attachImagePropagation();
void detachImagePropagation();

}  // namespace imgenabler
