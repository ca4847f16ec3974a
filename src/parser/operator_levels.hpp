#pragma once
// The ten operator levels from or_expr to unary_expr. An operand passes
// through all ten, and most pass without an operator; with the shortcuts on,
// `levels` runs them as one (see operator_levels.cpp).
#include <array>
#include <cstdint>

#include "parser/engine.hpp"
#include "parser/grammar.hpp"
#include "parser/peg.hpp"
#include "parser/rule.hpp"

namespace torvane::parser::grammar {

enum OperatorLevel : std::uint8_t {
  kOr,
  kXor,
  kAnd,
  kNot,
  kComparison,
  kAddSub,
  kMulDiv,
  kMod,
  kPower,
  kUnary,
  kLevels
};

static_assert(kOperatorLevels.size() == kLevels && kOperatorLevels[kNot] == Rule::not_expr &&
              kOperatorLevels[kComparison] == Rule::comparison_expr);

// Each binary level's operator loop, the part after its first element.
inline constexpr auto kOrTail = peg::star(peg::seq(or_kw, xor_expr));
inline constexpr auto kXorTail = peg::star(peg::seq(xor_kw, and_expr));
inline constexpr auto kAndTail = peg::star(peg::seq(and_kw, not_expr));
inline constexpr auto kComparisonTail = peg::star(peg::seq(comparison_op, add_sub_expr));
inline constexpr auto kAddSubTail =
    peg::star(peg::seq(peg::alt(peg::lit<"+">, peg::lit<"-">), mul_div_expr));
inline constexpr auto kMulDivTail =
    peg::star(peg::seq(peg::alt(peg::lit<"*">, peg::lit<"/">), mod_expr));
inline constexpr auto kModTail = peg::star(peg::seq(peg::lit<"%">, power_expr));
inline constexpr auto kPowerTail = peg::star(peg::seq(peg::lit<"^">, unary_expr));
inline constexpr auto kNotPrefix = peg::star(not_kw);

// The rule whose attempt each binary level's operator loop makes first, where
// its operator is a rule (Rule::count where it is a sign or the level has no
// loop). The grammar checks it against the tails at compile time.
inline constexpr std::array<Rule, kLevels> kProbes = {
    Rule::or_kw, Rule::xor_kw, Rule::and_kw, Rule::count, Rule::comparison_op,
    Rule::count, Rule::count,  Rule::count,  Rule::count, Rule::count};

// For each byte, the binary levels whose operator may begin with it (bit l
// for level l), and the bytes that may begin not_expr's NOTs: read off the
// rule bodies in grammar.cpp, where those are.
extern const std::array<std::uint16_t, 256> kOperatorBegins;
extern const CharSet kNotFirst;

// The levels from `from` to unary_expr, each an attempt of its rule.
bool levels(ParserState& s, OperatorLevel from);

}  // namespace torvane::parser::grammar
