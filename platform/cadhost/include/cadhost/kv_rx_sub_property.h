// Sub-properties: a property shown beneath an id property that stands for
// a property of the object the id names (the file name of the definition an
// image refers to, say). The host makes them for a parent's children query.
#pragma once

#include "cadhost/kv_rx_member.h"

class KvDbObject;

// Answers the object whose property the sub-property shows, given the
// object the parent property was read from; null hands the choice to the
// host, which opens the object the parent's id names.
using KvRxSubPropertyObjectFunc = KvRxObject* (*)(const KvRxObject* object, const KvRxProperty* parent);
// Whether the sub-property applies to the object the parent was read
// from; null means always.
using KvRxSubPropertyFilterFunc = bool (*)(const KvRxObject* object, const KvRxProperty* parent);

// A new sub-property `name` of `parent`, showing the property of that name
// of class `className` (found with the query engine, so an inherited one
// does too). The caller owns it until a member takes it as a child. Null
// when the parent is null or the class or its property is unknown.
//
// Its getter: eNotApplicable when the filter says no; otherwise the
// parent's value, which must be a KvDbObjectId (eInvalidInput otherwise);
// the object it names opened for read (the opening's status on failure)
// and of the class (eInvalidOwnerObject otherwise), its property's value,
// and the object closed again. The setter works alike with a write opening.
KvRxProperty* makeSubProperty(const KvChar* name, const KvChar* className, const KvRxProperty* parent,
                              KvRxSubPropertyObjectFunc objectFunc, KvRxSubPropertyFilterFunc filterFunc);
