#pragma once
// The Cypher grammar: one function per rule, in grammar order. Each runs one
// attempt of its rule at the state's position (the silent WHITESPACE and
// COMMENT run their bodies alone).
#include <array>
#include <string_view>

#include "parser/engine.hpp"
#include "parser/peg.hpp"
#include "parser/rule.hpp"

namespace torvane::parser::grammar {

#define TORVANE_RULE_FUNCTION(r) bool r(ParserState& s);
TORVANE_RULES(TORVANE_RULE_FUNCTION)
#undef TORVANE_RULE_FUNCTION

// Whether `word` as a whole is one of the reserved words, in any case.
bool is_reserved_word(std::string_view word);

// The rule functions by `Rule` value.
extern const std::array<RuleFn, rule_count> rule_functions;

}  // namespace torvane::parser::grammar
