// Evaluation of arithmetic typed by users (lengths, sizes), standing in for a
// script engine's Eval. Only arithmetic is understood: it never runs code.
//
// Accepted: decimal numbers ("12", "1.5", ".5", "2E3"), parentheses, unary
// minus and plus, and the binary operators by falling precedence
//   ^          power (left to right; its right operand may carry a sign)
//   - (unary)
//   * /
//   \          integer division: both operands rounded to 32-bit integers, quotient truncated
//   Mod        remainder of the rounded operands, with the sign of the left one
//   + -
// Anything else (names, calls, commas, comparison or string operators) is
// an error.
#pragma once

#include <string_view>

#include "platform/Exceptions.h"

namespace korvo {

KORVO_DECLARE_EXCEPTION(EExpressionError, Exception);

// The value of expression; raises EExpressionError with a user-readable text
// for bad syntax, names, division by zero and results out of range.
double EvaluateArithmetic(std::string_view expression);

} // namespace korvo
