// Wiping text that held a secret, for the layer's sources.
#pragma once

#include <cryptopp/misc.h>

#include <string>

namespace Norvane::Estimating {

// Overwrites the text's whole buffer, not only its current length, then
// empties it: a secret that was longer before the text shrank still sits
// past size(), and an erase or clear alone leaves it there. The buffer keeps
// its place, so the next use of the string reuses the wiped memory.
template <typename Char>
void wipe(std::basic_string<Char>& text) {
  text.resize(text.capacity());
  CryptoPP::SecureWipeArray(text.data(), text.size());
  text.clear();
}

}  // namespace Norvane::Estimating
