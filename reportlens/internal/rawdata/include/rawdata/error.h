// An error as text. Wrapping puts a message in front of a cause, so the text
// reads "<message>: <cause's text>" and every layer adds what it knows.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace reportlens {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  static Error Wrap(const Error& cause, std::string_view message);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace reportlens
