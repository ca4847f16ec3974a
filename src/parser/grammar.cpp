// The Cypher grammar, one function per rule in grammar order, each under its
// one-line definition. Notation: ~ sequence, | ordered choice, ?, *, +,
// "x" exact literal, ^"x" ASCII case-insensitive literal, !x negative
// lookahead, WE word end. Alternatives stay in the order of their lines:
// ordered choice and the failure report depend on it.
//
// The bodies that a shortcut stands for are named constants, so that the
// end of this file can read off them the bytes each can begin with, which
// the shortcuts test, and check the costs the shortcuts count; the shortcuts
// themselves live in words.hpp, operator_levels.cpp and atom_choice.hpp.
#include "parser/grammar.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parser/atom_choice.hpp"
#include "parser/operator_levels.hpp"
#include "parser/words.hpp"

namespace torvane::parser::grammar {

using namespace peg;

namespace {

// The remembered rules: the clauses that a query part without WITH reads once
// as a multi-part and again as a single-part query, and expressions, which
// alternatives such as a list literal and a list comprehension read again.
constexpr std::size_t kReadingSlot = 0, kUpdatingSlot = 1, kExpressionSlot = 2;
static_assert(kExpressionSlot < kMemoSlots);

// Character classes shared by the leaves.
constexpr auto DIGIT = range<'0', '9'>;
constexpr auto HEXDIGIT = alt(DIGIT, range<'a', 'f'>, range<'A', 'F'>);
constexpr auto OCTDIGIT = range<'0', '7'>;
constexpr auto BLANK = alt(lit<" ">, lit<"\t">, lit<"\r">, lit<"\n">);

// DISTINCT, unlike the clause words, needs a word end: distinctIds is a name.
constexpr auto DISTINCT = seq(kw<"DISTINCT">, we);

// The bytes that can begin the text of the rules that are most often tried
// where they cannot match (see ParserState::rule_first), read off their
// bodies at the end of this file, and the attempts of their alternatives,
// one level inside their own, where none of them can begin; literal's count
// is beside atom's table, which shares it.
struct First {
  static const CharSet properties, comparison_op, postfix_op, literal;
};
constexpr std::uint32_t kPostfixInner = 4;
constexpr std::uint32_t kPropertiesInner = 2;

}  // namespace

// EOI = end of input (a normal rule: it makes an empty pair and is recorded)
bool EOI(ParserState& s) {
  return s.rule(Rule::EOI, [](ParserState& st) { return st.pos() == st.size(); });
}

// WHITESPACE (silent) = " " | "\t" | "\r" | "\n"
bool WHITESPACE(ParserState& s) { return atomic(BLANK)(s); }

// COMMENT (silent) = "//" ~ (!"\n" ~ ANY)* ~ "\n"? | "/*" ~ (!"*/" ~ ANY)* ~ "*/"
bool COMMENT(ParserState& s) {
  return atomic(alt(seq(lit<"//">, star(seq(neg(lit<"\n">), any)), opt(lit<"\n">)),
                    seq(lit<"/*">, star(seq(neg(lit<"*/">), any)), lit<"*/">)))(s);
}

// cypher = SOI ~ statement ~ ";"? ~ EOI
bool cypher(ParserState& s) {
  return s.rule(Rule::cypher, seq(soi, statement, opt(lit<";">), EOI));
}

// statement = regular_query | standalone_call
bool statement(ParserState& s) {
  return s.rule(Rule::statement, alt(regular_query, standalone_call));
}

// regular_query = single_query ~ union_clause*
bool regular_query(ParserState& s) {
  return s.rule(Rule::regular_query, seq(single_query, star(union_clause)));
}

// union_clause = ^"UNION" ~ ^"ALL"? ~ single_query
bool union_clause(ParserState& s) {
  return s.rule(Rule::union_clause, seq(kw<"UNION">, opt(kw<"ALL">), single_query));
}

// single_query = multi_part_query | single_part_query
bool single_query(ParserState& s) {
  return s.rule(Rule::single_query, alt(multi_part_query, single_part_query));
}

// single_part_query = reading_clause+ ~ updating_clause* ~ return_clause?
//                   | updating_clause+ ~ return_clause? | return_clause
bool single_part_query(ParserState& s) {
  return s.rule(Rule::single_part_query,
                alt(seq(plus(reading_clause), star(updating_clause), opt(return_clause)),
                    seq(plus(updating_clause), opt(return_clause)), return_clause));
}

// multi_part_query = (reading_clause* ~ updating_clause* ~ with_clause)+
//                    ~ reading_clause* ~ updating_clause* ~ return_clause?
bool multi_part_query(ParserState& s) {
  return s.rule(Rule::multi_part_query,
                seq(plus(seq(star(reading_clause), star(updating_clause), with_clause)),
                    star(reading_clause), star(updating_clause), opt(return_clause)));
}

// reading_clause = match_clause | unwind_clause | in_query_call
bool reading_clause(ParserState& s) {
  return s.memo_rule<kReadingSlot>(Rule::reading_clause,
                                   alt(match_clause, unwind_clause, in_query_call));
}

// match_clause = ^"OPTIONAL"? ~ ^"MATCH" ~ pattern ~ where_clause?
bool match_clause(ParserState& s) {
  return s.rule(Rule::match_clause,
                seq(opt(kw<"OPTIONAL">), kw<"MATCH">, pattern, opt(where_clause)));
}

// unwind_clause = ^"UNWIND" ~ expression ~ ^"AS" ~ variable
bool unwind_clause(ParserState& s) {
  return s.rule(Rule::unwind_clause, seq(kw<"UNWIND">, expression, kw<"AS">, variable));
}

// in_query_call = ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
bool in_query_call(ParserState& s) {
  return s.rule(Rule::in_query_call,
                seq(kw<"CALL">, explicit_procedure_invocation, opt(seq(kw<"YIELD">, yield_items))));
}

// standalone_call = ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
bool standalone_call(ParserState& s) {
  return s.rule(Rule::standalone_call,
                seq(kw<"CALL">, explicit_procedure_invocation, opt(seq(kw<"YIELD">, yield_items))));
}

// explicit_procedure_invocation = procedure_name ~ "(" ~ (expression ~ ("," ~ expression)*)? ~ ")"
bool explicit_procedure_invocation(ParserState& s) {
  return s.rule(Rule::explicit_procedure_invocation,
                seq(procedure_name, lit<"(">, opt(seq(expression, star(seq(lit<",">, expression)))),
                    lit<")">));
}

// procedure_name (atomic) = identifier ~ ("." ~ identifier)*
bool procedure_name(ParserState& s) {
  return s.rule(Rule::procedure_name, atomic(seq(Identifier{}, star(seq(lit<".">, Identifier{})))));
}

// yield_items = yield_item ~ ("," ~ yield_item)*
bool yield_items(ParserState& s) {
  return s.rule(Rule::yield_items, seq(yield_item, star(seq(lit<",">, yield_item))));
}

// yield_item = (procedure_result_field ~ ^"AS")? ~ variable
bool yield_item(ParserState& s) {
  return s.rule(Rule::yield_item, seq(opt(seq(procedure_result_field, kw<"AS">)), variable));
}

// procedure_result_field (atomic) = identifier
bool procedure_result_field(ParserState& s) {
  return s.rule(Rule::procedure_result_field, atomic(Identifier{}));
}

// updating_clause = create_clause | merge_clause | foreach_clause | set_clause
//                 | remove_clause | delete_clause
bool updating_clause(ParserState& s) {
  return s.memo_rule<kUpdatingSlot>(
      Rule::updating_clause,
      alt(create_clause, merge_clause, foreach_clause, set_clause, remove_clause, delete_clause));
}

// foreach_clause = ^"FOREACH" ~ "(" ~ variable ~ ^"IN" ~ expression ~ "|" ~ updating_clause+ ~ ")"
bool foreach_clause(ParserState& s) {
  return s.rule(Rule::foreach_clause, seq(kw<"FOREACH">, lit<"(">, variable, kw<"IN">, expression,
                                          lit<"|">, plus(updating_clause), lit<")">));
}

// create_clause = ^"CREATE" ~ pattern
bool create_clause(ParserState& s) {
  return s.rule(Rule::create_clause, seq(kw<"CREATE">, pattern));
}

// merge_clause = ^"MERGE" ~ pattern_part ~ on_match_or_create*
bool merge_clause(ParserState& s) {
  return s.rule(Rule::merge_clause, seq(kw<"MERGE">, pattern_part, star(on_match_or_create)));
}

// on_match_or_create = ^"ON" ~ (^"MATCH" ~ set_clause | ^"CREATE" ~ set_clause)
bool on_match_or_create(ParserState& s) {
  return s.rule(Rule::on_match_or_create,
                seq(kw<"ON">, alt(seq(kw<"MATCH">, set_clause), seq(kw<"CREATE">, set_clause))));
}

// set_clause = ^"SET" ~ set_item ~ ("," ~ set_item)*
bool set_clause(ParserState& s) {
  return s.rule(Rule::set_clause, seq(kw<"SET">, set_item, star(seq(lit<",">, set_item))));
}

// set_item = property_expression ~ "=" ~ expression | variable ~ "=" ~ expression
//          | variable ~ ("+=" ~ expression | node_labels | ":" ~ node_labels)
// A label item is written n:A; n::A is read as well, as queries written that
// way mean the same item.
bool set_item(ParserState& s) {
  return s.rule(
      Rule::set_item,
      alt(seq(property_expression, lit<"=">, expression), seq(variable, lit<"=">, expression),
          seq(variable, alt(seq(lit<"+=">, expression), node_labels, seq(lit<":">, node_labels)))));
}

// remove_clause = ^"REMOVE" ~ remove_item ~ ("," ~ remove_item)*
bool remove_clause(ParserState& s) {
  return s.rule(Rule::remove_clause,
                seq(kw<"REMOVE">, remove_item, star(seq(lit<",">, remove_item))));
}

// remove_item = variable ~ (node_labels | ":" ~ node_labels) | property_expression
// (n:A, and n::A as for set_item)
bool remove_item(ParserState& s) {
  return s.rule(Rule::remove_item, alt(seq(variable, alt(node_labels, seq(lit<":">, node_labels))),
                                       property_expression));
}

// delete_clause = ^"DETACH"? ~ ^"DELETE" ~ expression ~ ("," ~ expression)*
bool delete_clause(ParserState& s) {
  return s.rule(Rule::delete_clause,
                seq(opt(kw<"DETACH">), kw<"DELETE">, expression, star(seq(lit<",">, expression))));
}

// with_clause = ^"WITH" ~ (^"DISTINCT" ~ WE)? ~ return_body ~ where_clause?
bool with_clause(ParserState& s) {
  return s.rule(Rule::with_clause, seq(kw<"WITH">, opt(DISTINCT), return_body, opt(where_clause)));
}

// return_clause = ^"RETURN" ~ (^"DISTINCT" ~ WE)? ~ return_body
bool return_clause(ParserState& s) {
  return s.rule(Rule::return_clause, seq(kw<"RETURN">, opt(DISTINCT), return_body));
}

// return_body = return_items ~ order_clause? ~ skip_clause? ~ limit_clause?
bool return_body(ParserState& s) {
  return s.rule(Rule::return_body,
                seq(return_items, opt(order_clause), opt(skip_clause), opt(limit_clause)));
}

// return_items = "*" | return_item ~ ("," ~ return_item)*
bool return_items(ParserState& s) {
  return s.rule(Rule::return_items,
                alt(lit<"*">, seq(return_item, star(seq(lit<",">, return_item)))));
}

// return_item = expression ~ (^"AS" ~ variable)?
bool return_item(ParserState& s) {
  return s.rule(Rule::return_item, seq(expression, opt(seq(kw<"AS">, variable))));
}

// order_clause = ^"ORDER" ~ ^"BY" ~ sort_item ~ ("," ~ sort_item)*
bool order_clause(ParserState& s) {
  return s.rule(Rule::order_clause,
                seq(kw<"ORDER">, kw<"BY">, sort_item, star(seq(lit<",">, sort_item))));
}

// sort_item = expression ~ (^"ASCENDING" | ^"ASC" | ^"DESCENDING" | ^"DESC")?
bool sort_item(ParserState& s) {
  return s.rule(
      Rule::sort_item,
      seq(expression, opt(alt(kw<"ASCENDING">, kw<"ASC">, kw<"DESCENDING">, kw<"DESC">))));
}

// skip_clause = ^"SKIP" ~ expression
bool skip_clause(ParserState& s) { return s.rule(Rule::skip_clause, seq(kw<"SKIP">, expression)); }

// limit_clause = ^"LIMIT" ~ expression
bool limit_clause(ParserState& s) {
  return s.rule(Rule::limit_clause, seq(kw<"LIMIT">, expression));
}

// where_clause = ^"WHERE" ~ expression
bool where_clause(ParserState& s) {
  return s.rule(Rule::where_clause, seq(kw<"WHERE">, expression));
}

// pattern = pattern_part ~ ("," ~ pattern_part)*
bool pattern(ParserState& s) {
  return s.rule(Rule::pattern, seq(pattern_part, star(seq(lit<",">, pattern_part))));
}

// pattern_part = (variable ~ "=")? ~ pattern_element
bool pattern_part(ParserState& s) {
  return s.rule(Rule::pattern_part, seq(opt(seq(variable, lit<"=">)), pattern_element));
}

// pattern_element = shortest_path_call | node_pattern ~ (relationship_pattern ~ node_pattern)*
bool pattern_element(ParserState& s) {
  return s.rule(
      Rule::pattern_element,
      alt(shortest_path_call, seq(node_pattern, star(seq(relationship_pattern, node_pattern)))));
}

// node_pattern = "(" ~ variable? ~ node_labels? ~ properties? ~ ")"
bool node_pattern(ParserState& s) {
  return s.rule(Rule::node_pattern,
                seq(lit<"(">, opt(variable), opt(node_labels), opt(properties), lit<")">));
}

// node_labels = (":" ~ label_name)+
bool node_labels(ParserState& s) {
  return s.rule(Rule::node_labels, plus(seq(lit<":">, label_name)));
}

// label_name (atomic) = identifier
bool label_name(ParserState& s) { return s.rule(Rule::label_name, atomic(Identifier{})); }

// relationship_pattern = left_arrow? ~ ("-" ~ "[" ~ variable? ~ rel_types? ~ range_literal?
//                        ~ properties? ~ "]" ~ "-" ~ right_arrow? | "--" ~ right_arrow?)
bool relationship_pattern(ParserState& s) {
  return s.rule(Rule::relationship_pattern,
                seq(opt(left_arrow),
                    alt(seq(lit<"-">, lit<"[">, opt(variable), opt(rel_types), opt(range_literal),
                            opt(properties), lit<"]">, lit<"-">, opt(right_arrow)),
                        seq(lit<"--">, opt(right_arrow)))));
}

// left_arrow = "<"
bool left_arrow(ParserState& s) { return s.rule(Rule::left_arrow, lit<"<">); }

// right_arrow = ">"
bool right_arrow(ParserState& s) { return s.rule(Rule::right_arrow, lit<">">); }

// rel_types = ":" ~ rel_type_name ~ ("|" ~ ":"? ~ rel_type_name)*
bool rel_types(ParserState& s) {
  return s.rule(Rule::rel_types,
                seq(lit<":">, rel_type_name, star(seq(lit<"|">, opt(lit<":">), rel_type_name))));
}

// rel_type_name (atomic) = identifier
bool rel_type_name(ParserState& s) { return s.rule(Rule::rel_type_name, atomic(Identifier{})); }

// range_literal = "*" ~ (integer_literal ~ (".." ~ integer_literal?)?)?
bool range_literal(ParserState& s) {
  return s.rule(
      Rule::range_literal,
      seq(lit<"*">, opt(seq(integer_literal, opt(seq(lit<"..">, opt(integer_literal)))))));
}

// properties = map_literal | parameter
constexpr auto kPropertiesBody = alt(map_literal, parameter);
bool properties(ParserState& s) {
  return s.rule_first<First::properties, kPropertiesInner>(Rule::properties, kPropertiesBody);
}

// expression = or_expr
bool expression(ParserState& s) {
  return s.memo_rule<kExpressionSlot, true>(Rule::expression, or_expr);
}

// or_kw (atomic) = ^"OR" ~ WE
constexpr auto kOrKwBody = atomic(seq(kw<"OR">, we));
bool or_kw(ParserState& s) { return s.rule(Rule::or_kw, kOrKwBody); }

// xor_kw (atomic) = ^"XOR" ~ WE
constexpr auto kXorKwBody = atomic(seq(kw<"XOR">, we));
bool xor_kw(ParserState& s) { return s.rule(Rule::xor_kw, kXorKwBody); }

// and_kw (atomic) = ^"AND" ~ WE
constexpr auto kAndKwBody = atomic(seq(kw<"AND">, we));
bool and_kw(ParserState& s) { return s.rule(Rule::and_kw, kAndKwBody); }

// not_kw (atomic) = ^"NOT" ~ WE
constexpr auto kNotKwBody = atomic(seq(kw<"NOT">, we));
bool not_kw(ParserState& s) { return s.rule(Rule::not_kw, kNotKwBody); }

// The operator levels: their bodies are in operator_levels.cpp (level_rule),
// beside the shortcut that runs the ten as one.

// or_expr = xor_expr ~ (or_kw ~ xor_expr)*
bool or_expr(ParserState& s) { return levels(s, kOr); }

// xor_expr = and_expr ~ (xor_kw ~ and_expr)*
bool xor_expr(ParserState& s) { return levels(s, kXor); }

// and_expr = not_expr ~ (and_kw ~ not_expr)*
bool and_expr(ParserState& s) { return levels(s, kAnd); }

// not_expr = not_kw* ~ comparison_expr
bool not_expr(ParserState& s) { return levels(s, kNot); }

// comparison_expr = add_sub_expr ~ (comparison_op ~ add_sub_expr)*
bool comparison_expr(ParserState& s) { return levels(s, kComparison); }

// add_sub_expr = mul_div_expr ~ (("+" | "-") ~ mul_div_expr)*
bool add_sub_expr(ParserState& s) { return levels(s, kAddSub); }

// mul_div_expr = mod_expr ~ (("*" | "/") ~ mod_expr)*
bool mul_div_expr(ParserState& s) { return levels(s, kMulDiv); }

// mod_expr = power_expr ~ ("%" ~ power_expr)*
bool mod_expr(ParserState& s) { return levels(s, kMod); }

// power_expr = unary_expr ~ ("^" ~ unary_expr)*
bool power_expr(ParserState& s) { return levels(s, kPower); }

// unary_expr = "-"? ~ postfix_expr
bool unary_expr(ParserState& s) { return levels(s, kUnary); }

// comparison_op = "<=" | ">=" | "<>" | "<" | ">" | "=~" | "=" | ^"IN" ~ WE
//               | ^"STARTS" ~ ^"WITH" ~ WE | ^"ENDS" ~ ^"WITH" ~ WE | ^"CONTAINS" ~ WE
constexpr auto kComparisonOpBody = alt(
    lit<"<=">, lit<">=">, lit<"<>">, lit<"<">, lit<">">, lit<"=~">, lit<"=">, seq(kw<"IN">, we),
    seq(kw<"STARTS">, kw<"WITH">, we), seq(kw<"ENDS">, kw<"WITH">, we), seq(kw<"CONTAINS">, we));
bool comparison_op(ParserState& s) {
  return s.rule_first<First::comparison_op, 0>(Rule::comparison_op, kComparisonOpBody);
}

// postfix_expr = atom ~ postfix_op*
bool postfix_expr(ParserState& s) {
  return s.rule(Rule::postfix_expr, seq(atom, star(postfix_op)));
}

// null_check_op (atomic) = ^"IS" ~ BLANK+ ~ (^"NOT" ~ BLANK+ ~ ^"NULL" ~ WE | ^"NULL" ~ WE)
constexpr auto kNullCheckOpBody = atomic(seq(
    kw<"IS">, plus(BLANK), alt(seq(kw<"NOT">, plus(BLANK), kw<"NULL">, we), seq(kw<"NULL">, we))));
bool null_check_op(ParserState& s) { return s.rule(Rule::null_check_op, kNullCheckOpBody); }

// postfix_op = null_check_op | property_lookup | subscript_op | list_slice_op
constexpr auto kPostfixOpBody = alt(null_check_op, property_lookup, subscript_op, list_slice_op);
bool postfix_op(ParserState& s) {
  return s.rule_first<First::postfix_op, kPostfixInner>(Rule::postfix_op, kPostfixOpBody);
}

// property_lookup = "." ~ property_key_name
constexpr auto kPropertyLookupBody = seq(lit<".">, property_key_name);
bool property_lookup(ParserState& s) { return s.rule(Rule::property_lookup, kPropertyLookupBody); }

// subscript_op = "[" ~ expression ~ "]"
constexpr auto kSubscriptOpBody = seq(lit<"[">, expression, lit<"]">);
bool subscript_op(ParserState& s) { return s.rule(Rule::subscript_op, kSubscriptOpBody); }

// list_slice_op = "[" ~ expression? ~ ".." ~ expression? ~ "]"
constexpr auto kListSliceOpBody =
    seq(lit<"[">, opt(expression), lit<"..">, opt(expression), lit<"]">);
bool list_slice_op(ParserState& s) { return s.rule(Rule::list_slice_op, kListSliceOpBody); }

// atom = reduce_expression | shortest_path_call | literal | parameter | case_expression
//      | list_comprehension | quantifier_expression | exists_subquery | count_star
//      | function_invocation | variable | parenthesized_expr
constexpr auto kAtomBody =
    alt(reduce_expression, shortest_path_call, literal, parameter, case_expression,
        list_comprehension, quantifier_expression, exists_subquery, count_star, function_invocation,
        variable, parenthesized_expr);
bool atom(ParserState& s) {
  if (!s.shortcuts_on()) return s.rule(Rule::atom, kAtomBody);
  return s.rule(Rule::atom, AtomChoice{});
}

// parenthesized_expr = "(" ~ expression ~ ")"
constexpr auto kParenthesizedExprBody = seq(lit<"(">, expression, lit<")">);
bool parenthesized_expr(ParserState& s) {
  return s.rule(Rule::parenthesized_expr, kParenthesizedExprBody);
}

// count_star = ^"COUNT" ~ "(" ~ "*" ~ ")"
constexpr auto kCountStarBody = seq(kw<"COUNT">, lit<"(">, lit<"*">, lit<")">);
bool count_star(ParserState& s) { return s.rule(Rule::count_star, kCountStarBody); }

// function_invocation = function_name ~ "(" ~ (^"DISTINCT" ~ WE)? ~ (expression ~ ("," ~
// expression)*)? ~ ")"
constexpr auto kFunctionInvocationBody =
    seq(function_name, lit<"(">, opt(DISTINCT),
        opt(seq(expression, star(seq(lit<",">, expression)))), lit<")">);
bool function_invocation(ParserState& s) {
  return s.rule_unless<kCallFailBelow>(Rule::function_invocation, CallRuledOut{},
                                       kFunctionInvocationBody);
}

// function_name (atomic) = namespace? ~ (LETTER | "_") ~ WORDCHAR*
constexpr auto kFunctionNameBody = atomic(seq(opt(namespace_), Name{}));
bool function_name(ParserState& s) { return s.rule(Rule::function_name, kFunctionNameBody); }

// namespace (atomic) = (identifier ~ ".")+
constexpr auto kNamespaceBody = atomic(plus(seq(Identifier{}, lit<".">)));
bool namespace_(ParserState& s) { return s.rule(Rule::namespace_, kNamespaceBody); }

// reduce_expression = ^"REDUCE" ~ "(" ~ variable ~ "=" ~ expression ~ "," ~ variable ~ ^"IN"
//                     ~ expression ~ "|" ~ expression ~ ")"
constexpr auto kReduceExpressionBody =
    seq(kw<"REDUCE">, lit<"(">, variable, lit<"=">, expression, lit<",">, variable, kw<"IN">,
        expression, lit<"|">, expression, lit<")">);
bool reduce_expression(ParserState& s) {
  return s.rule(Rule::reduce_expression, kReduceExpressionBody);
}

// shortest_path_call = (^"allShortestPaths" | ^"shortestPath") ~ "(" ~ node_pattern
//                      ~ (relationship_pattern ~ node_pattern)* ~ ")"
constexpr auto kShortestPathCallBody =
    seq(alt(kw<"allShortestPaths">, kw<"shortestPath">), lit<"(">, node_pattern,
        star(seq(relationship_pattern, node_pattern)), lit<")">);
bool shortest_path_call(ParserState& s) {
  return s.rule(Rule::shortest_path_call, kShortestPathCallBody);
}

// case_expression = ^"CASE" ~ WE ~ (!(^"WHEN" ~ WE) ~ expression)?
//                   ~ (^"WHEN" ~ expression ~ ^"THEN" ~ expression)+
//                   ~ (^"ELSE" ~ expression)? ~ ^"END"
// The word end keeps caseTitle a name; the operand is not tried at WHEN, where
// WHEN (a > 1) would read as a call of a function named WHEN.
constexpr auto kCaseExpressionBody =
    seq(kw<"CASE">, we, opt(seq(neg(seq(kw<"WHEN">, we)), expression)),
        plus(seq(kw<"WHEN">, expression, kw<"THEN">, expression)), opt(seq(kw<"ELSE">, expression)),
        kw<"END">);
bool case_expression(ParserState& s) { return s.rule(Rule::case_expression, kCaseExpressionBody); }

// list_comprehension = "[" ~ filter_expression ~ ("|" ~ expression)? ~ "]"
constexpr auto kListComprehensionBody =
    seq(lit<"[">, filter_expression, opt(seq(lit<"|">, expression)), lit<"]">);
bool list_comprehension(ParserState& s) {
  return s.rule(Rule::list_comprehension, kListComprehensionBody);
}

// filter_expression = id_in_coll ~ (^"WHERE" ~ expression)?
bool filter_expression(ParserState& s) {
  return s.rule(Rule::filter_expression, seq(id_in_coll, opt(seq(kw<"WHERE">, expression))));
}

// id_in_coll = variable ~ ^"IN" ~ expression
bool id_in_coll(ParserState& s) {
  return s.rule(Rule::id_in_coll, seq(variable, kw<"IN">, expression));
}

// quantifier_expression = (^"ALL" | ^"ANY" | ^"NONE" | ^"SINGLE") ~ "(" ~ filter_expression ~ ")"
constexpr auto kQuantifierExpressionBody =
    seq(alt(kw<"ALL">, kw<"ANY">, kw<"NONE">, kw<"SINGLE">), lit<"(">, filter_expression, lit<")">);
bool quantifier_expression(ParserState& s) {
  return s.rule(Rule::quantifier_expression, kQuantifierExpressionBody);
}

// exists_subquery = ^"EXISTS" ~ "{" ~ pattern ~ "}"
constexpr auto kExistsSubqueryBody = seq(kw<"EXISTS">, lit<"{">, pattern, lit<"}">);
bool exists_subquery(ParserState& s) { return s.rule(Rule::exists_subquery, kExistsSubqueryBody); }

// literal = float_literal | integer_literal | string_literal | boolean_literal | null_literal
//         | list_literal | map_literal
constexpr auto kLiteralBody = alt(float_literal, integer_literal, string_literal, boolean_literal,
                                  null_literal, list_literal, map_literal);
bool literal(ParserState& s) {
  return s.rule_first<First::literal, kLiteralInner>(Rule::literal, kLiteralBody);
}

// integer_literal (atomic) = "0x" ~ HEXDIGIT+ | "0o" ~ OCTDIGIT+ | DIGIT+
constexpr auto kIntegerLiteralBody =
    atomic(alt(seq(lit<"0x">, plus(HEXDIGIT)), seq(lit<"0o">, plus(OCTDIGIT)), plus(DIGIT)));
bool integer_literal(ParserState& s) { return s.rule(Rule::integer_literal, kIntegerLiteralBody); }

// float_literal (atomic) = DIGIT+ ~ "." ~ DIGIT* ~ (("e" | "E") ~ ("+" | "-")? ~ DIGIT+)?
constexpr auto kFloatLiteralBody =
    atomic(seq(plus(DIGIT), lit<".">, star(DIGIT),
               opt(seq(alt(lit<"e">, lit<"E">), opt(alt(lit<"+">, lit<"-">)), plus(DIGIT)))));
bool float_literal(ParserState& s) { return s.rule(Rule::float_literal, kFloatLiteralBody); }

// string_literal (atomic) = "\"" ~ (!"\"" ~ ANY)* ~ "\"" | "'" ~ (!"'" ~ ANY)* ~ "'"
constexpr auto kStringLiteralBody =
    atomic(alt(seq(lit<"\"">, star(seq(neg(lit<"\"">), any)), lit<"\"">),
               seq(lit<"'">, star(seq(neg(lit<"'">), any)), lit<"'">)));
bool string_literal(ParserState& s) { return s.rule(Rule::string_literal, kStringLiteralBody); }

// boolean_literal = ^"TRUE" ~ WE | ^"FALSE" ~ WE
// (the word end keeps trueAge and nullable names)
constexpr auto kBooleanLiteralBody = alt(seq(kw<"TRUE">, we), seq(kw<"FALSE">, we));
bool boolean_literal(ParserState& s) { return s.rule(Rule::boolean_literal, kBooleanLiteralBody); }

// null_literal = ^"NULL" ~ WE
constexpr auto kNullLiteralBody = seq(kw<"NULL">, we);
bool null_literal(ParserState& s) { return s.rule(Rule::null_literal, kNullLiteralBody); }

// list_literal = "[" ~ (expression ~ ("," ~ expression)*)? ~ "]"
constexpr auto kListLiteralBody =
    seq(lit<"[">, opt(seq(expression, star(seq(lit<",">, expression)))), lit<"]">);
bool list_literal(ParserState& s) { return s.rule(Rule::list_literal, kListLiteralBody); }

// map_literal = "{" ~ (property_key_value_pair ~ ("," ~ property_key_value_pair)*)? ~ "}"
constexpr auto kMapLiteralBody =
    seq(lit<"{">, opt(seq(property_key_value_pair, star(seq(lit<",">, property_key_value_pair)))),
        lit<"}">);
bool map_literal(ParserState& s) { return s.rule(Rule::map_literal, kMapLiteralBody); }

// property_key_value_pair = property_key_name ~ ":" ~ expression
bool property_key_value_pair(ParserState& s) {
  return s.rule(Rule::property_key_value_pair, seq(property_key_name, lit<":">, expression));
}

// property_key_name (atomic) = identifier
bool property_key_name(ParserState& s) {
  return s.rule(Rule::property_key_name, atomic(Identifier{}));
}

// property_expression = variable ~ property_lookup+
bool property_expression(ParserState& s) {
  return s.rule(Rule::property_expression, seq(variable, plus(property_lookup)));
}

// parameter (atomic) = "$" ~ ((LETTER | "_") ~ WORDCHAR* | DIGIT+)
constexpr auto kParameterBody = atomic(seq(lit<"$">, alt(Name{}, plus(DIGIT))));
bool parameter(ParserState& s) { return s.rule(Rule::parameter, kParameterBody); }

// variable (atomic) = identifier
constexpr auto kVariableBody = atomic(Identifier{});
bool variable(ParserState& s) { return s.rule(Rule::variable, kVariableBody); }

// identifier (atomic) = !keyword ~ (LETTER | "_") ~ WORDCHAR* | backtick_identifier
constexpr auto kIdentifierBody = atomic(alt(seq(neg(keyword), Name{}), backtick_identifier));
bool identifier(ParserState& s) { return s.rule(Rule::identifier, kIdentifierBody); }

// backtick_identifier (atomic) = "`" ~ (!"`" ~ ANY | "``")* ~ "`"
// A doubled backtick inside stands for one, so that any name can be written.
constexpr auto kBacktickIdentifierBody =
    atomic(seq(lit<"`">, star(alt(seq(neg(lit<"`">), any), lit<"``">)), lit<"`">));
bool backtick_identifier(ParserState& s) {
  return s.rule(Rule::backtick_identifier, kBacktickIdentifierBody);
}

// keyword = (^"ALL" | ^"AND" | ... | ^"YIELD") ~ WE: a choice of the words of
// kReservedWords (words.hpp), each before those that are its prefixes, then WE;
// run as one look-up of the whole word in that table, which gives the same outcome
constexpr auto kKeywordBody = ReservedWord{};
bool keyword(ParserState& s) { return s.rule(Rule::keyword, kKeywordBody); }

namespace {
struct Entry {
  Rule rule;
  RuleFn fn;
};
constexpr Entry kTable[] = {
#define TORVANE_RULE_ENTRY(r) {Rule::r, r},
    TORVANE_RULES(TORVANE_RULE_ENTRY)
#undef TORVANE_RULE_ENTRY
};
static_assert(std::size(kTable) == rule_count);

constexpr bool table_in_rule_order() {
  for (std::size_t i = 0; i < std::size(kTable); ++i)
    if (static_cast<std::size_t>(kTable[i].rule) != i) return false;
  return true;
}
static_assert(table_in_rule_order());

// The rule of a rule function.
constexpr Rule rule_of(RuleFn f) {
  for (const Entry& e : kTable)
    if (e.fn == f) return e.rule;
  throw "not a rule function";  // stops the compilation
}

// ---- The shortcuts' bytes and numbers, read off the rules they stand for ----
//
// Each shortcut that fails a rule at once does so where the byte at the
// position cannot begin its text, and counts the attempts its body would
// make; here the bytes are read off the bodies (peg::first_bytes), and the
// counts checked against them (peg::fail_cost), so that a rule edit changes
// the bytes with it and fails the build at a number it breaks.

// The bodies the shortcuts reach, each handed to `read`; any other rule stops
// the compilation.
template <class Read>
constexpr auto read_body(RuleFn f, const Read& read) {
  if (f == literal) return read(kLiteralBody);
  if (f == float_literal) return read(kFloatLiteralBody);
  if (f == integer_literal) return read(kIntegerLiteralBody);
  if (f == string_literal) return read(kStringLiteralBody);
  if (f == boolean_literal) return read(kBooleanLiteralBody);
  if (f == null_literal) return read(kNullLiteralBody);
  if (f == list_literal) return read(kListLiteralBody);
  if (f == map_literal) return read(kMapLiteralBody);
  if (f == postfix_op) return read(kPostfixOpBody);
  if (f == null_check_op) return read(kNullCheckOpBody);
  if (f == property_lookup) return read(kPropertyLookupBody);
  if (f == subscript_op) return read(kSubscriptOpBody);
  if (f == list_slice_op) return read(kListSliceOpBody);
  if (f == properties) return read(kPropertiesBody);
  if (f == parameter) return read(kParameterBody);
  if (f == comparison_op) return read(kComparisonOpBody);
  if (f == identifier) return read(kIdentifierBody);
  if (f == backtick_identifier) return read(kBacktickIdentifierBody);
  if (f == keyword) return read(kKeywordBody);
  if (f == variable) return read(kVariableBody);
  if (f == function_invocation) return read(kFunctionInvocationBody);
  if (f == function_name) return read(kFunctionNameBody);
  if (f == namespace_) return read(kNamespaceBody);
  if (f == reduce_expression) return read(kReduceExpressionBody);
  if (f == shortest_path_call) return read(kShortestPathCallBody);
  if (f == case_expression) return read(kCaseExpressionBody);
  if (f == list_comprehension) return read(kListComprehensionBody);
  if (f == quantifier_expression) return read(kQuantifierExpressionBody);
  if (f == exists_subquery) return read(kExistsSubqueryBody);
  if (f == count_star) return read(kCountStarBody);
  if (f == parenthesized_expr) return read(kParenthesizedExprBody);
  if (f == or_kw) return read(kOrKwBody);
  if (f == xor_kw) return read(kXorKwBody);
  if (f == and_kw) return read(kAndKwBody);
  if (f == not_kw) return read(kNotKwBody);
  throw "a shortcut reaches a rule whose body is not listed in read_body";
}

constexpr FailCost body_cost(RuleFn f);
struct BodyCost {
  constexpr FailCost operator()(RuleFn f) const { return body_cost(f); }
};
constexpr FailCost body_cost(RuleFn f) {
  return read_body(f, [](const auto& body) { return peg::fail_cost(body, BodyCost{}); });
}

constexpr FirstBytes body_first(RuleFn f, bool atomic);
struct BodyFirst {
  constexpr FirstBytes operator()(RuleFn f, bool atomic) const { return body_first(f, atomic); }
};
// (The leaves of words.hpp declare theirs beside them, found by their type.)
constexpr FirstBytes body_first(RuleFn f, bool atomic) {
  return read_body(f, [atomic](const auto& body) {
    using peg::first_bytes;
    return first_bytes(body, BodyFirst{}, atomic);
  });
}

// The bytes that a shortcut which rules a rule, or an operator loop, out by
// the byte at its position tests; one that can match there without reading
// a byte cannot be ruled out so.
constexpr CharSet begins(const FirstBytes& first) {
  if (first.matches_empty) throw "a shortcut for a body that can match empty";  // stops it
  return first.bytes;
}
constexpr CharSet first_of(RuleFn f) { return begins(body_first(f, false)); }
template <class Loop>
constexpr CharSet loop_first(const Loop& loop) {
  using peg::first_bytes;
  return begins(first_bytes(loop.part, BodyFirst{}, false));
}

constexpr CharSet First::properties = first_of(grammar::properties);
constexpr CharSet First::comparison_op = first_of(grammar::comparison_op);
constexpr CharSet First::postfix_op = first_of(grammar::postfix_op);
constexpr CharSet First::literal = first_of(grammar::literal);

// rule_first: the attempts inside the rule, one level deeper.
constexpr bool fails_inside(RuleFn f, std::uint32_t inner) {
  return body_cost(f) == FailCost{inner, inner > 0 ? 1u : 0u, false};
}
static_assert(fails_inside(literal, kLiteralInner));
static_assert(fails_inside(postfix_op, kPostfixInner));
static_assert(fails_inside(properties, kPropertiesInner));
static_assert(fails_inside(comparison_op, 0));

// identifier's shortcut: failing where neither a name nor a backtick begins,
// which is all its text can begin with; reading a name, the attempts of its
// first alternative, which the name ends, as the shortcut's read of the word
// does; failing at a reserved word.
static_assert(std::is_same_v<std::remove_cvref_t<decltype(std::get<0>(kIdentifierBody.part.parts))>,
                             Seq<Not<RuleFn>, Name>>);
static_assert(body_cost(identifier) == FailCost{kIdentifierFailInner, kIdentifierFailBelow});
static_assert(kNameAttempts ==
              1 + peg::fail_cost(std::get<0>(kIdentifierBody.part.parts), BodyCost{}).attempts);
static_assert(kReservedWordAttempts == peg::fail_cost(identifier, BodyCost{}).attempts);
static_assert(first_of(identifier) == bytes_where([](unsigned char b) {
                return (kClasses[b] & kNameStart) != 0 || b == kQuotedNameFirst;
              }));

// The call pre-check: function_name and namespace open it, then identifier's
// attempts for a reserved first word, and its failure nests kCallFailBelow deep.
static_assert(body_cost(function_invocation) ==
              FailCost{kCallHeadAttempts + kReservedWordAttempts, kCallFailBelow});

// atom's table: its alternatives in the order of atom's line, each of those
// that a first byte can rule out failing with the attempts its row counts.
constexpr bool atom_table_fits() {
  bool fits = std::size(kAtomAlternatives) == std::tuple_size_v<decltype(kAtomBody.parts)>;
  std::size_t i = 0;
  std::apply(
      [&](const auto... fn) {
        ((fits = fits && kAtomAlternatives[i].fn == fn && kAtomAlternatives[i].rule == rule_of(fn),
          ++i),
         ...);
      },
      kAtomBody.parts);
  for (const AtomAlternative& a : kAtomAlternatives)
    if (a.by_first && body_cost(a.fn) != FailCost{a.inner, a.below, false}) fits = false;
  return fits;
}
static_assert(atom_table_fits());

// The operator levels: each level's probe is the rule its tail begins with,
// or none where a sign begins it, and fails at once without trying a rule.
template <class Tail>
constexpr Rule probe_of(const Tail& tail) {
  const auto& head = std::get<0>(tail.part.parts);
  constexpr bool is_rule = std::is_convertible_v<decltype(head), RuleFn>;
  if (peg::fail_cost(head, BodyCost{}) != FailCost{is_rule ? 1u : 0u, is_rule ? 1u : 0u, false})
    throw "an operator that does not fail at once where it cannot begin";  // stops the compilation
  if constexpr (is_rule) {
    return rule_of(head);
  } else {
    return Rule::count;
  }
}
static_assert(kProbes == std::array<Rule, kLevels>{probe_of(kOrTail), probe_of(kXorTail),
                                                   probe_of(kAndTail), Rule::count,
                                                   probe_of(kComparisonTail), probe_of(kAddSubTail),
                                                   probe_of(kMulDivTail), probe_of(kModTail),
                                                   probe_of(kPowerTail), Rule::count});
static_assert(kNotPrefix.part == not_kw && body_cost(not_kw) == FailCost{});

}  // namespace

// The tables that atom's choice (atom_choice.hpp) and the operator levels
// (operator_levels.cpp) test bytes by, read off the bodies here.
constexpr std::array<std::uint16_t, 257> kAtomMayBegin = atom_may_begin(first_of);

constexpr std::array<std::uint16_t, 256> kOperatorBegins = [] {
  std::array<std::uint16_t, 256> at{};
  const std::pair<OperatorLevel, CharSet> firsts[] = {
      {kOr, loop_first(kOrTail)},         {kXor, loop_first(kXorTail)},
      {kAnd, loop_first(kAndTail)},       {kComparison, loop_first(kComparisonTail)},
      {kAddSub, loop_first(kAddSubTail)}, {kMulDiv, loop_first(kMulDivTail)},
      {kMod, loop_first(kModTail)},       {kPower, loop_first(kPowerTail)}};
  for (int b = 0; b < 256; ++b)
    for (const auto& [level, first] : firsts)
      if (first.has(static_cast<unsigned char>(b)))
        at[b] |= static_cast<std::uint16_t>(1u << level);
  return at;
}();
constexpr CharSet kNotFirst = loop_first(kNotPrefix);

namespace {
constexpr std::array<RuleFn, rule_count> make_functions() {
  std::array<RuleFn, rule_count> fns{};
  for (std::size_t i = 0; i < rule_count; ++i) fns[i] = kTable[i].fn;
  return fns;
}
}  // namespace

const std::array<RuleFn, rule_count> rule_functions = make_functions();

}  // namespace torvane::parser::grammar
