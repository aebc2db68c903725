/*
 * Checks an evaluator of arithmetic text through two tables, one of expressions with their values
 * and one of failures with their error codes. Each row gets a fresh CalcText, is evaluated once
 * with value(), and is then judged by error(), which describes the latest evaluation. The
 * remaining tests cover nesting that comes from operators instead of parentheses, and the reuse of
 * one object after a failure.
 */
#include "estimating/calc_text.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace {

using Norvane::Estimating::CalcText;

struct ValueCase {
  const char* name;
  std::wstring expression;
  double expected;
};

// The associativity rows use numbers that tell the two readings apart: 2^3^2 is 2^9 = 512, while
// grouping from the left would give 64, and 10-4-3 is 3, while grouping from the right would give
// 9.
const ValueCase kValueCases[] = {
    {"a number", L"42", 42},
    {"decimals", L"2.5", 2.5},
    {"an exponent", L"1e3", 1000},
    {"precedence of * over +", L"1+2*3", 7},
    {"left to right for -", L"10-4-3", 3},
    {"left to right for /", L"100/10/5", 2},
    {"power binds tighter than *", L"2*3^2", 18},
    {"power is right-associative", L"2^3^2", 512},
    {"parentheses", L"(1+2)*3", 9},
    {"unary minus", L"-3+5", 2},
    {"unary minus inside", L"2*-3", -6},
    {"double minus", L"--4", 4},
    {"blanks are passed over", L"  ( 1 + 2 ) * 2 ", 6},
    {"a variable", L"2*%1", 2 * std::numbers::pi},
    {"a variable first", L"%1*2", 2 * std::numbers::pi},
    {"the second variable", L"%2-1", 9},
};

TEST(CalcText, EvaluatesArithmetic) {
  // Variables are numbered from 1, so %1 is pi and %2 is 10, which makes "%2-1" equal 9.
  const std::vector<double> variables = {std::numbers::pi, 10};
  for (const ValueCase& row : kValueCases) {
    CalcText calc;
    EXPECT_DOUBLE_EQ(calc.value(row.expression, variables), row.expected) << row.name;
    EXPECT_EQ(calc.error(), CalcText::kNone) << row.name;
  }
}

struct ErrorCase {
  const char* name;
  std::wstring expression;
  int error;
};

// At 401 characters this must still be reported as too deep and not as too long.
const std::wstring kDeep = std::wstring(200, L'(') + L"1" + std::wstring(200, L')');

// The variable rows are evaluated with two variables, so %3 lies just past the end and %0 just
// before the first. 10^400 exceeds the largest double, about 1.8e308.
const ErrorCase kErrorCases[] = {
    {"division by zero", L"1/0", CalcText::kDivisionByZero},
    {"division by an expression that is zero", L"5/(2-2)", CalcText::kDivisionByZero},
    {"zero to a negative power", L"0^-1", CalcText::kDivisionByZero},
    {"an overflow", L"10^400", CalcText::kNotFinite},
    {"a number too large", L"1e999", CalcText::kNotFinite},
    {"no real power", L"(-8)^0.5", CalcText::kNotFinite},
    {"an unknown variable", L"%3", CalcText::kUnknownVariable},
    {"variable zero", L"%0", CalcText::kUnknownVariable},
    {"a missing closing parenthesis", L"(1+2", CalcText::kUnbalanced},
    {"a stray closing parenthesis", L"1+2)", CalcText::kUnbalanced},
    {"letters", L"2*Pi", CalcText::kSyntax},
    {"an operator without operand", L"2*", CalcText::kSyntax},
    {"two points", L"1.2.3", CalcText::kSyntax},
    {"nothing", L"   ", CalcText::kEmpty},
    {"nesting beyond the limit", kDeep, CalcText::kTooDeep},
    {"many unary minus signs", std::wstring(500, L'-') + L"1", CalcText::kTooDeep},
    {"longer than the limit", std::wstring(CalcText::kMaxLength + 1, L'1'), CalcText::kTooLong},
};

TEST(CalcText, ReportsErrorsWithANumberAndAText) {
  for (const ErrorCase& row : kErrorCases) {
    CalcText calc;
    const double value = calc.value(row.expression, {std::numbers::pi, 10});
    EXPECT_EQ(calc.error(), row.error) << row.name;
    // A failed evaluation returns exactly 0, so callers have to ask error() to tell it from a true
    // zero.
    EXPECT_EQ(value, 0) << row.name;
    // No row uses -99, so its text serves as the one for an unknown code, and each listed error
    // must have a different one.
    EXPECT_NE(CalcText::errorDescription(calc.error()), CalcText::errorDescription(-99)) << row.name;
  }
}

TEST(CalcText, ChainedPowersStopAtTheDepthLimit) {
  std::wstring chain = L"1";
  // Powers group from the right, so each further ^ nests one level deeper even though there are no
  // parentheses.
  for (int i = 0; i < 300; ++i) chain += L"^1";
  CalcText calc;
  calc.value(chain, {});
  EXPECT_EQ(calc.error(), CalcText::kTooDeep);
}

TEST(CalcText, AnEvaluationAfterAFailureStartsClean) {
  // The same object is used twice on purpose: the second evaluation must clear the division error
  // left by the first.
  CalcText calc;
  calc.value(L"1/0", {});
  EXPECT_EQ(calc.value(L"6/3", {}), 2);
  EXPECT_EQ(calc.error(), CalcText::kNone);
}

}  // namespace
