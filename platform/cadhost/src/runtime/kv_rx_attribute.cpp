#include "cadhost/kv_rx_attribute.h"

#include <typeinfo>

KvRxAttribute::~KvRxAttribute() = default;

KvRxAttributeCollection::KvRxAttributeCollection() = default;
KvRxAttributeCollection::~KvRxAttributeCollection() = default;

void KvRxAttributeCollection::add(KvRxAttribute* attribute) {
  if (attribute != nullptr) attributes_.emplace_back(attribute);
}

void KvRxAttributeCollection::override(KvRxAttribute* attribute) {
  if (attribute == nullptr) return;
  // Same kind means the same most-derived class: a description does not
  // replace a localized name although both are resource attributes.
  for (auto& kept : attributes_) {
    if (typeid(*kept) == typeid(*attribute)) {
      kept.reset(attribute);
      return;
    }
  }
  attributes_.emplace_back(attribute);
}

const KvRxAttribute* KvRxAttributeCollection::getAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return attributes_[static_cast<std::size_t>(index)].get();
}
