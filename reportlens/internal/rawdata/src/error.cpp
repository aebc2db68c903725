/*
 * Builds the wrapped text in a fresh string, leaving the cause unchanged.
 */
#include "rawdata/error.h"

namespace reportlens {

Error Error::Wrap(const Error& cause, std::string_view message) {
  std::string text(message);
  text += ": ";
  text += cause.text();
  return Error(std::move(text));
}

}  // namespace reportlens
