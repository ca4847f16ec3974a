#pragma once
// The grammar rules, in grammar order. Their values order the expected-rule
// lists of syntax errors; their names appear in error texts.
#include <array>
#include <cstdint>
#include <string_view>

namespace torvane::parser {

// X(rule) for each rule in grammar order: the one list that the enum, the
// names, the rule functions' declarations and their table are made from. A
// rule's name is its identifier without a trailing "_", which only keeps the
// identifier clear of a C++ keyword.
// clang-format off
#define TORVANE_RULES(X) \
  X(EOI) X(WHITESPACE) X(COMMENT) X(cypher) X(statement) X(regular_query) X(union_clause) \
  X(single_query) X(single_part_query) X(multi_part_query) X(reading_clause) X(match_clause) \
  X(unwind_clause) X(in_query_call) X(standalone_call) X(explicit_procedure_invocation) \
  X(procedure_name) X(yield_items) X(yield_item) X(procedure_result_field) X(updating_clause) \
  X(foreach_clause) X(create_clause) X(merge_clause) X(on_match_or_create) X(set_clause) \
  X(set_item) X(remove_clause) X(remove_item) X(delete_clause) X(with_clause) X(return_clause) \
  X(return_body) X(return_items) X(return_item) X(order_clause) X(sort_item) X(skip_clause) \
  X(limit_clause) X(where_clause) X(pattern) X(pattern_part) X(pattern_element) X(node_pattern) \
  X(node_labels) X(label_name) X(relationship_pattern) X(left_arrow) X(right_arrow) X(rel_types) \
  X(rel_type_name) X(range_literal) X(properties) X(expression) X(or_kw) X(xor_kw) X(and_kw) \
  X(not_kw) X(or_expr) X(xor_expr) X(and_expr) X(not_expr) X(comparison_expr) X(comparison_op) \
  X(add_sub_expr) X(mul_div_expr) X(mod_expr) X(power_expr) X(unary_expr) X(postfix_expr) \
  X(null_check_op) X(postfix_op) X(property_lookup) X(subscript_op) X(list_slice_op) X(atom) \
  X(parenthesized_expr) X(count_star) X(function_invocation) X(function_name) X(namespace_) \
  X(reduce_expression) X(shortest_path_call) X(case_expression) X(list_comprehension) \
  X(filter_expression) X(id_in_coll) X(quantifier_expression) X(exists_subquery) X(literal) \
  X(integer_literal) X(float_literal) X(string_literal) X(boolean_literal) X(null_literal) \
  X(list_literal) X(map_literal) X(property_key_value_pair) X(property_key_name) \
  X(property_expression) X(parameter) X(variable) X(identifier) X(backtick_identifier) X(keyword)

enum class Rule : std::uint8_t {
#define TORVANE_RULE_VALUE(r) r,
  TORVANE_RULES(TORVANE_RULE_VALUE)
#undef TORVANE_RULE_VALUE
  count
};
// clang-format on

inline constexpr std::size_t rule_count = static_cast<std::size_t>(Rule::count);

namespace detail {
constexpr std::string_view rule_name_of(std::string_view identifier) {
  if (identifier.ends_with('_')) identifier.remove_suffix(1);
  return identifier;
}
}  // namespace detail

inline constexpr std::array<std::string_view, rule_count> rule_names = {
#define TORVANE_RULE_NAME(r) detail::rule_name_of(#r),
    TORVANE_RULES(TORVANE_RULE_NAME)
#undef TORVANE_RULE_NAME
};
static_assert(rule_count == 105);
static_assert(rule_names[static_cast<std::size_t>(Rule::keyword)] == "keyword");
static_assert(rule_names[static_cast<std::size_t>(Rule::literal)] == "literal");
static_assert(rule_names[static_cast<std::size_t>(Rule::namespace_)] == "namespace");

constexpr std::string_view rule_name(Rule r) { return rule_names[static_cast<std::size_t>(r)]; }

// The operator levels of an expression, loosest first: each level's operands
// are pairs of the next, the last's a postfix_expr.
inline constexpr std::array<Rule, 10> kOperatorLevels = {
    Rule::or_expr,      Rule::xor_expr,     Rule::and_expr, Rule::not_expr,   Rule::comparison_expr,
    Rule::add_sub_expr, Rule::mul_div_expr, Rule::mod_expr, Rule::power_expr, Rule::unary_expr};

}  // namespace torvane::parser
