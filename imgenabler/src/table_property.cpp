/*
 * Turns the filled-in fields of a property row into host attribute objects; TableProperty's
 * constructor calls it to fill the new property's own collection.
 */
#include "table_property.h"

#include "cadhost/kv_rx_attribute.h"

namespace imgenabler {

void addAttributes(KvRxAttributeCollection& attributes, const PropertyAttributes& wanted) {
  // Zero counts as a unit type here: only a negative value, such as the default -1, leaves the
  // attribute out.
  if (wanted.unitType >= 0) attributes.add(new KvRxUnitTypeAttribute(wanted.unitType));
  if (wanted.nameId != 0) attributes.add(new KvRxLocalizedNameAttribute(wanted.nameId, kResourceSource));
  if (wanted.descriptionId != 0) attributes.add(new KvRxDescriptionAttribute(wanted.descriptionId, kResourceSource));
  // A weight given without a category is dropped.
  if (wanted.category != nullptr) attributes.add(new KvRxUiPlacementAttribute(wanted.category, wanted.weight));
  if (wanted.automationName != nullptr) attributes.add(new KvRxCOMAttribute(wanted.automationName));
  if (wanted.lightViewer) attributes.add(new KvRxLMVAttribute());
  if (wanted.filePath) attributes.add(new KvRxFilePathAttribute());
  if (wanted.refersTo != nullptr) attributes.add(new KvRxRefersToAttribute(wanted.refersTo));
  if (wanted.displayAs != nullptr) attributes.add(new KvRxDisplayAsAttribute(wanted.displayAs));
}

}  // namespace imgenabler
