/*
 * Registers no classes and makes no objects, as both factories return null.
 */
#include "kv_db_entity_families.h"

void kvdbRegisterBlockClasses() {}

std::unique_ptr<KvDbObject> kvdbMakeInsert(std::int64_t, std::int64_t) { return nullptr; }

std::unique_ptr<KvDbObject> kvdbMakeAttribute(const KvRxClass*) { return nullptr; }
