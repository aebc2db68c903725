// The imaging toolkit reports every failure by throwing this exception;
// callers catch it where they call the toolkit, so none leaves them.
#pragma once

#include <stdexcept>
#include <string>

namespace Pixor {

class PIXORException : public std::runtime_error {
 public:
  explicit PIXORException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Pixor
