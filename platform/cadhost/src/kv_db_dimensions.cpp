/*
 * Registers nothing, and its factory returns null whatever the argument.
 */
#include "kv_db_entity_families.h"

void kvdbRegisterDimensionClasses() {}

std::unique_ptr<KvDbObject> kvdbMakeDimension(std::int64_t) { return nullptr; }
