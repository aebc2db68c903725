/*
 * Evaluates an arithmetic expression by recursive descent, computing while it reads and building
 * no tree. value() resets the shared cursor, depth and error, then calls sum(), which works down
 * through product(), power() and unary() to primary(); primary() goes back to sum() for a
 * parenthesis. Failure travels in error_, not in the returned number, so a 0 means nothing until
 * error_ has been tested.
 */
#include "estimating/calc_text.h"

#include <charconv>
#include <cmath>
#include <cwctype>

namespace Norvane::Estimating {
namespace {

struct ErrorText {
  int error;
  const wchar_t* text;
};
constexpr ErrorText kErrorTexts[] = {
    {CalcText::kNone, L"No error"},
    {CalcText::kSyntax, L"Syntax error"},
    {CalcText::kUnbalanced, L"Unbalanced parentheses"},
    {CalcText::kDivisionByZero, L"Division by zero"},
    {CalcText::kUnknownVariable, L"Unknown variable"},
    {CalcText::kTooLong, L"Expression too long"},
    {CalcText::kTooDeep, L"Expression nested too deeply"},
    {CalcText::kNotFinite, L"Result out of range"},
    {CalcText::kEmpty, L"Empty expression"},
};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Keeps the nesting depth for the lifetime of one recursive step.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

std::wstring CalcText::errorDescription(int error) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.error == error) return entry.text;
  return L"Unknown error";
}

double CalcText::value(std::wstring_view expression, const std::vector<double>& variables) {
  text_ = expression;
  at_ = 0;
  depth_ = 0;
  variables_ = &variables;
  error_ = kNone;
  if (expression.size() > kMaxLength) return fail(kTooLong);
  skipBlanks();
  if (at_ == text_.size()) return fail(kEmpty);
  const double result = sum();
  if (error_ != kNone) return 0;
  skipBlanks();
  // sum() stops at the first character it cannot use, so leftover text is an error: "2)" stops at
  // the parenthesis and gives kUnbalanced, "2 3" stops at the 3 and gives kSyntax.
  if (at_ != text_.size()) return fail(text_[at_] == L')' ? kUnbalanced : kSyntax);
  // Sums and products are not checked as they go; an overflow such as 1e308*10 becomes infinity
  // and is caught here.
  if (!std::isfinite(result)) return fail(kNotFinite);
  return result;
}

double CalcText::fail(Error error) {
  // The first failure is the one reported.
  if (error_ == kNone) error_ = error;
  return 0;
}

void CalcText::skipBlanks() {
  while (at_ < text_.size() && std::iswspace(text_[at_])) ++at_;
}

bool CalcText::take(wchar_t c) {
  skipBlanks();
  if (at_ < text_.size() && text_[at_] == c) {
    ++at_;
    return true;
  }
  return false;
}

double CalcText::sum() {
  // Looping instead of recursing groups from the left: "8-3-2" goes 8, 5, 3.
  double result = product();
  while (error_ == kNone) {
    if (take(L'+')) {
      result += product();
    } else if (take(L'-')) {
      result -= product();
    } else {
      break;
    }
  }
  return result;
}

double CalcText::product() {
  double result = power();
  while (error_ == kNone) {
    if (take(L'*')) {
      result *= power();
    } else if (take(L'/')) {
      const double divisor = power();
      if (error_ != kNone) break;
      if (divisor == 0) return fail(kDivisionByZero);
      result /= divisor;
    } else {
      break;
    }
  }
  return result;
}

double CalcText::power() {
  // The base comes from unary(), so a sign binds tighter than the power: "-2^2" is 4.
  const double base = unary();
  if (error_ != kNone || !take(L'^')) return base;
  const DepthGuard guard(depth_);
  if (depth_ > kMaxDepth) return fail(kTooDeep);
  // Recursing for the exponent groups from the right: "2^3^2" computes 3^2 = 9 first, then 2^9 =
  // 512. The guard above is still alive here, so a long chain of powers counts towards kMaxDepth.
  const double exponent = power();
  if (error_ != kNone) return 0;
  const double result = std::pow(base, exponent);
  // 0^-1 is reported as a division by zero, while (-8)^0.5, which is not a number, gives
  // kNotFinite.
  if (!std::isfinite(result)) return fail(base == 0 && exponent < 0 ? kDivisionByZero : kNotFinite);
  return result;
}

double CalcText::unary() {
  // Each sign and each parenthesis passes through here again, which bounds the recursion: "((1))"
  // reaches depth 3.
  const DepthGuard guard(depth_);
  if (depth_ > kMaxDepth) return fail(kTooDeep);
  if (take(L'-')) return -unary();
  if (take(L'+')) return unary();
  return primary();
}

double CalcText::primary() {
  skipBlanks();
  if (at_ == text_.size()) return fail(kSyntax);
  if (take(L'(')) {
    const double inner = sum();
    if (error_ != kNone) return 0;
    if (!take(L')')) return fail(kUnbalanced);
    return inner;
  }
  // Variables count from 1, so "%2" reads element 1 of the vector. Reading at most six digits
  // keeps the number from overflowing.
  if (take(L'%')) {
    std::size_t number = 0;
    const std::size_t first = at_;
    while (at_ < text_.size() && IsDigit(text_[at_]) && at_ - first < 6) number = number * 10 + (text_[at_++] - L'0');
    if (at_ == first) return fail(kSyntax);
    if (number == 0 || number > variables_->size()) return fail(kUnknownVariable);
    return (*variables_)[number - 1];
  }
  const std::size_t first = at_;
  while (at_ < text_.size() && (IsDigit(text_[at_]) || text_[at_] == L'.')) ++at_;
  // The exponent is taken only when a digit follows it; in "2e" the letter stays unread and
  // value() reports kSyntax.
  if (at_ < text_.size() && (text_[at_] == L'e' || text_[at_] == L'E')) {
    std::size_t next = at_ + 1;
    if (next < text_.size() && (text_[next] == L'+' || text_[next] == L'-')) ++next;
    if (next < text_.size() && IsDigit(text_[next])) {
      at_ = next;
      while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
    }
  }
  if (at_ == first) return fail(text_[at_] == L')' ? kUnbalanced : kSyntax);
  // The characters are ASCII digits, points and an exponent, so a narrow
  // copy reads the same.
  const std::string digits(text_.begin() + static_cast<std::ptrdiff_t>(first),
                           text_.begin() + static_cast<std::ptrdiff_t>(at_));
  double result = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (status == std::errc::result_out_of_range) return fail(kNotFinite);
  // The scan above accepts several points, so "1.2.3" arrives whole; from_chars stops at the
  // second point and the end test refuses it.
  if (status != std::errc() || end != digits.data() + digits.size()) return fail(kSyntax);
  return result;
}

}  // namespace Norvane::Estimating
