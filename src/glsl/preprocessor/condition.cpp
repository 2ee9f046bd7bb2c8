/*
 * Computes the value of a preprocessor condition while reading it, by precedence climbing and
 * without a tree. The evaluator stays one token ahead: expression() handles binary operators and
 * calls itself for right operands, primary() handles single operands, and on success both leave
 * token_ at the first token they did not use. A failure anywhere sets one shared flag, which stops
 * the operator loops and makes the result empty.
 */
#include "glsl/preprocessor/condition.h"

#include <algorithm>

#include "base/scope.h"

namespace vek::glsl {
namespace {

// Higher than any entry in the table, so a unary operand ends before the next binary operator: "-2
// + 3" is (-2) + 3 = 1.
constexpr int kUnaryPrecedence = 12;
// Bounds the recursion. The whole expression is level 1 and each open parenthesis adds one, so 199
// nested pairs pass and 200 fail.
constexpr int kDeepestNesting = 200;

/// Wide enough for every operation on 32-bit operands; results are cut back to 32 bits.
using Wide = int64_t;

struct BinaryOperator {
  std::string_view spelling;
  int precedence;
  Wide (*apply)(Wide, Wide);
};

template <template <class> class Function>
Wide Apply(Wide a, Wide b) {
  return Function<Wide>()(a, b);
}

// Shift counts use their low five bits only, so 1 << 35 is 1 << 3 = 8.
constexpr BinaryOperator kBinaryOperators[] = {
    {"||", 2, Apply<std::logical_or>},
    {"&&", 3, Apply<std::logical_and>},
    {"|", 4, Apply<std::bit_or>},
    {"^", 5, Apply<std::bit_xor>},
    {"&", 6, Apply<std::bit_and>},
    {"==", 7, Apply<std::equal_to>},
    {"!=", 7, Apply<std::not_equal_to>},
    {">", 8, Apply<std::greater>},
    {">=", 8, Apply<std::greater_equal>},
    {"<", 8, Apply<std::less>},
    {"<=", 8, Apply<std::less_equal>},
    {"<<", 9, [](Wide a, Wide b) { return a << (b & 31); }},
    {">>", 9, [](Wide a, Wide b) { return a >> (b & 31); }},
    {"+", 10, Apply<std::plus>},
    {"-", 10, Apply<std::minus>},
    {"*", 11, Apply<std::multiplies>},
    {"/", 11, Apply<std::divides>},
    {"%", 11, Apply<std::modulus>},
};

class Evaluator {
 public:
  explicit Evaluator(MacroExpander& input) : input_(input) {}

  std::optional<int32_t> run() {
    advance();
    const int32_t value = expression(0);
    input_.pushBack(token_);
    return failed_ ? std::nullopt : std::optional(value);
  }

 private:
  void advance() {
    // Reads on until a token is not replaced by an expansion. "defined" is kept out of expansion
    // so that primary() can see it.
    do token_ = input_.read();
    while (!token_.is("defined") && input_.expand(token_, true));
  }

  int32_t fail() {
    failed_ = true;
    return 0;
  }

  int32_t expression(int lowestPrecedence) {
    const ScopedValue nested(nesting_, nesting_ + 1);
    int32_t left = nesting_ > kDeepestNesting ? fail() : primary();
    while (!failed_) {
      const BinaryOperator* op = std::ranges::find(kBinaryOperators, token_.text, &BinaryOperator::spelling);
      // Stopping at equal precedence groups from the left: in "8 - 3 - 2" the right operand of the
      // first minus is just 3, which gives 5 and then 3.
      if (op == std::end(kBinaryOperators) || op->precedence <= lowestPrecedence) break;
      // A decided right side is still parsed, to find where it ends, but errors of value in it are
      // ignored.
      const bool decided = (token_.is("||") && left != 0) || (token_.is("&&") && left == 0);
      const bool divides = token_.is("/") || token_.is("%");
      const ScopedValue counts(counts_, counts_ && !decided);
      advance();
      const int32_t right = expression(op->precedence);
      // The zero test has to come before apply, which would divide. In "0 && 1 / 0" the quotient
      // does not count and becomes 0, while a plain "1 / 0" fails.
      left = divides && right == 0 ? (counts_ ? fail() : 0) : static_cast<int32_t>(op->apply(left, right));
    }
    return left;
  }

  int32_t primary() {
    const PpToken first = token_;
    if (first.is("defined")) return defined();
    // The token that ends the line is not passed over, so run() can push it back for the caller.
    if (first.endsLine() || (first.kind == PpKind::Identifier && counts_)) return fail();
    advance();
    // The step through 64 bits lets 4294967295 wrap to -1.
    if (first.isInteger() || first.kind == PpKind::Identifier)
      return static_cast<int32_t>(static_cast<Wide>(first.value));
    if (first.is("(")) return closeParenthesis(expression(0));
    if (!first.is("+") && !first.is("-") && !first.is("~") && !first.is("!")) return fail();

    const Wide operand = expression(kUnaryPrecedence);
    return static_cast<int32_t>(first.is("+")   ? operand
                                : first.is("-") ? -operand
                                : first.is("~") ? ~operand
                                                : !operand);
  }

  int32_t defined() {
    // Read without expansion, as the name itself is wanted and not the macro's body.
    token_ = input_.read();
    const bool parenthesised = token_.is("(");
    if (parenthesised) token_ = input_.read();
    if (token_.kind != PpKind::Identifier) return fail();
    const bool value = input_.isDefined(token_.text);
    advance();
    return parenthesised ? closeParenthesis(value) : value;
  }

  int32_t closeParenthesis(int32_t value) {
    if (failed_ || !token_.is(")")) return fail();
    advance();
    return value;
  }

  MacroExpander& input_;
  PpToken token_;
  int nesting_ = 0;
  // False inside a right operand that "||" or "&&" has already decided, including all that is
  // nested in it.
  bool counts_ = true;
  bool failed_ = false;
};

}  // namespace

std::optional<int32_t> EvaluateCondition(MacroExpander& input) { return Evaluator(input).run(); }

}  // namespace vek::glsl
