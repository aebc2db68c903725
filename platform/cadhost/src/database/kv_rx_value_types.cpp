/*
 * Gives each of four drawing value types its runtime type descriptor, by passing the type and its
 * name as text to one shared template.
 */
#include "cadhost/kv_rx_value_types.h"

const KvRxValueType& KvRxValueTypeOf<KvDbObjectId>::type() { return kvrxValueTypeOf<KvDbObjectId>(u"KvDbObjectId"); }

const KvRxValueType& KvRxValueTypeOf<KvGePoint3d>::type() { return kvrxValueTypeOf<KvGePoint3d>(u"KvGePoint3d"); }

const KvRxValueType& KvRxValueTypeOf<KvGeVector2d>::type() { return kvrxValueTypeOf<KvGeVector2d>(u"KvGeVector2d"); }

const KvRxValueType& KvRxValueTypeOf<KvGeMatrix3d>::type() { return kvrxValueTypeOf<KvGeMatrix3d>(u"KvGeMatrix3d"); }
