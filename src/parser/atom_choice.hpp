#pragma once
// atom's choice with the shortcuts on: a table of its alternatives by the
// bytes each can begin with, so that those the byte at the position rules out
// fail at once. The grammar reads the bytes off the rule bodies and checks
// each row's counts against its rule at compile time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "parser/engine.hpp"
#include "parser/grammar.hpp"
#include "parser/words.hpp"

namespace torvane::parser::grammar {

// The attempts of literal's alternatives, one level inside its own, where
// none of them can begin.
inline constexpr std::uint32_t kLiteralInner = 7;

// atom's choice, where most alternatives cannot begin with the byte at the
// position: each such one fails at once, with the attempts its body would make
// inside it counted (see ParserState::fail_at_once), instead of running. Most
// begin with a word or a sign, which tries no rule, and so fail recording only
// their own failure; literal and variable fail as their own shortcuts count.
// function_invocation decides for itself, by more than one byte.
struct AtomAlternative {
  RuleFn fn;
  Rule rule;
  bool by_first = true;                // whether the byte at the position can rule it out
  std::uint32_t inner = 0, below = 0;  // attempts inside its failure, levels below it
};

// Failing, variable tries identifier, and that keyword and
// backtick_identifier.
inline constexpr std::uint32_t kVariableFailInner = 1 + kIdentifierFailInner;
inline constexpr std::uint32_t kVariableFailBelow = 1 + kIdentifierFailBelow;

inline constexpr AtomAlternative kAtomAlternatives[] = {
    {reduce_expression, Rule::reduce_expression},
    {shortest_path_call, Rule::shortest_path_call},
    {literal, Rule::literal, true, kLiteralInner, 1},
    {parameter, Rule::parameter},
    {case_expression, Rule::case_expression},
    {list_comprehension, Rule::list_comprehension},
    {quantifier_expression, Rule::quantifier_expression},
    {exists_subquery, Rule::exists_subquery},
    {count_star, Rule::count_star},
    {function_invocation, Rule::function_invocation, false},
    {variable, Rule::variable, true, kVariableFailInner, kVariableFailBelow},
    {parenthesized_expr, Rule::parenthesized_expr},
};
static_assert(std::size(kAtomAlternatives) <= 16);

// For each byte, and last for the end of the text, the alternatives that may
// begin there (bit i for alternative i), from the bytes `first(fn)` gives
// for each alternative's rule, none of which can match empty.
template <class First>
constexpr std::array<std::uint16_t, 257> atom_may_begin(const First& first) {
  std::array<std::uint16_t, 257> at{};
  for (std::size_t i = 0; i < std::size(kAtomAlternatives); ++i) {
    const auto bit = static_cast<std::uint16_t>(1u << i);
    if (!kAtomAlternatives[i].by_first) {
      for (auto& m : at) m |= bit;
      continue;
    }
    const CharSet set = first(kAtomAlternatives[i].fn);
    for (int b = 0; b < 256; ++b)
      if (set.has(static_cast<unsigned char>(b))) at[b] |= bit;
  }
  return at;
}
// Made in grammar.cpp, where the bodies are.
extern const std::array<std::uint16_t, 257> kAtomMayBegin;

struct AtomChoice {
  bool operator()(ParserState& s) const {
    const std::uint16_t may =
        kAtomMayBegin[s.pos() < s.size() ? static_cast<unsigned char>(s.text()[s.pos()]) : 256];
    for (std::size_t i = 0; i < std::size(kAtomAlternatives); ++i) {
      const AtomAlternative& a = kAtomAlternatives[i];
      if (!((may >> i) & 1u) && s.fail_at_once(a.rule, a.inner, a.below)) continue;
      if (a.fn(s)) return true;
    }
    return false;
  }
};

}  // namespace torvane::parser::grammar
