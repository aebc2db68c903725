// The transient reactors an object or a system variable keeps: each listed
// once, in the order added, and told through a snapshot of the list, so a
// reactor may remove itself or another while it is told; one removed
// meanwhile hears nothing more.
#pragma once

#include <algorithm>
#include <vector>

#include "cadhost/kv_types.h"

namespace kvdbreactors {

// Null and reactors already listed are passed over.
template <class Reactor>
void add(std::vector<Reactor*>& list, Reactor* reactor) {
  if (reactor == nullptr || std::find(list.begin(), list.end(), reactor) != list.end()) return;
  list.push_back(reactor);
}

// eKeyNotFound for a reactor not listed.
template <class Reactor>
Kv::ErrorStatus remove(std::vector<Reactor*>& list, Reactor* reactor) {
  const auto found = std::find(list.begin(), list.end(), reactor);
  if (found == list.end()) return Kv::eKeyNotFound;
  list.erase(found);
  return Kv::eOk;
}

template <class Reactor, class Tell>
void tell(const std::vector<Reactor*>& list, Tell tellOne) {
  const std::vector<Reactor*> snapshot = list;
  for (Reactor* reactor : snapshot) {
    if (std::find(list.begin(), list.end(), reactor) != list.end()) tellOne(*reactor);
  }
}

}  // namespace kvdbreactors
