// The core's expression evaluator (CalcText): numbers, the variables %1..%n
// of a caller's list, + - * / ^ (power, right-associative), unary minus and
// plus, and parentheses. Typed text reaches it, so it bounds what it reads:
// expressions longer than kMaxLength characters or nested deeper than
// kMaxDepth are refused, and a result that is not a finite number (division
// by zero, an overflow) is an error, never an infinity. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Norvane::Estimating {

class CalcText {
 public:
  // Error numbers; kNone while the last evaluation succeeded.
  enum Error : int {
    kNone = 0,
    kSyntax = 1,            // a character or token where it cannot stand
    kUnbalanced = 2,        // a parenthesis without its partner
    kDivisionByZero = 3,
    kUnknownVariable = 4,   // %n outside the list
    kTooLong = 5,
    kTooDeep = 6,
    kNotFinite = 7,         // an overflow, or a power without a real value
    kEmpty = 8,
  };
  static constexpr std::size_t kMaxLength = 1024;
  static constexpr int kMaxDepth = 64;

  // The value of `expression`, where %1 is variables[0]; 0 with error()
  // set when it cannot be evaluated.
  double value(std::wstring_view expression, const std::vector<double>& variables);
  int error() const { return error_; }
  // CalcText::ErrorDescription: the text of an error number.
  static std::wstring errorDescription(int error);

 private:
  double sum();
  double product();
  double power();
  double unary();
  double primary();
  double fail(Error error);
  void skipBlanks();
  bool take(wchar_t c);

  std::wstring_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
  const std::vector<double>* variables_ = nullptr;
  int error_ = kNone;
};

}  // namespace Norvane::Estimating
