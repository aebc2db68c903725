/*
 * Supplies the planar registration function, whose empty body registers nothing.
 */
#include "kv_db_entity_families.h"

void kvdbRegisterPlanarClasses() {}
