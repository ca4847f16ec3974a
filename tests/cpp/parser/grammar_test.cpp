// The grammar: accepted and rejected texts, failure positions and expected
// rules, the six-line error text, the shapes of parse trees, single rules and
// the reserved words, the nesting bound and a run over the corpus. The
// engine's memo and shortcuts are tested in memo_test.cpp and
// shortcuts_test.cpp.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/small_stack.hpp"
#include "corpus.hpp"
#include "parser/cypher_parser.hpp"
#include "parser/engine.hpp"
#include "parser/grammar.hpp"
#include "parser/words.hpp"

using namespace torvane::parser;

namespace {

// Every pair of the tree in token order, outermost first.
std::vector<Pair> all_pairs(const ParseTree& t) {
  // A token that is not closing can stand for a folded stack of nested pairs: its inner field
  // counts the extra levels, so depths 0 through inner each give one Pair on the same token.
  // Closing tokens add nothing. With inner 2, one token yields three pairs, outermost first.
  std::vector<Pair> out;
  for (std::uint32_t i = 0; i < t.tokens.size(); ++i)
    if (!t.tokens[i].closing)
      for (unsigned depth = 0; depth <= t.tokens[i].inner; ++depth)
        out.emplace_back(&t.tokens, t.text, i, static_cast<std::uint8_t>(depth));
  return out;
}

// Collects every pair of rule r in token order, outer before inner. The tests below read index 0
// as the first and outermost occurrence, and larger indexes by counting the occurrences in that
// order.
std::vector<Pair> find(const ParseTree& t, Rule r) {
  std::vector<Pair> out;
  for (const Pair& p : all_pairs(t))
    if (p.as_rule() == r) out.push_back(p);
  return out;
}

// Space-joined rule names of the direct children only, not of grandchildren. A pair with no
// children gives the empty string, which the tables below write as "".
std::string child_rules(const Pair& p) {
  std::string s;
  for (const Pair& c : p.into_inner()) {
    if (!s.empty()) s += ' ';
    s += rule_name(c.as_rule());
  }
  return s;
}

// Joins the texts of the direct children with '|'. Each text keeps any trailing blank its pair
// took, as in "a |b % c" for the operands of a * b % c.
std::string child_texts(const Pair& p) {
  std::string s;
  for (const Pair& c : p.into_inner()) {
    if (!s.empty()) s += '|';
    s += c.as_str();
  }
  return s;
}

// The whole tree as rule(children), for small shape checks.
std::string shape(const Pair& p) {
  // Recursive. A leaf prints its bare rule name with no parentheses, and siblings are separated by
  // one space, so a literal over an integer prints "literal(integer_literal)".
  std::string s(rule_name(p.as_rule()));
  const Pairs inner = p.into_inner();
  if (inner.empty()) return s;
  s += '(';
  bool first = true;
  for (const Pair& c : inner) {
    if (!first) s += ' ';
    first = false;
    s += shape(c);
  }
  return s + ')';
}

// Parses the whole text from the cypher rule and hands back its error. On an unexpected success it
// records a non-fatal failure and returns a default SyntaxError, so the test goes on and the
// caller's checks of line, column and message then fail as well.
SyntaxError reject(std::string_view q) {
  auto r = CypherParser::parse(Rule::cypher, q);
  if (r.ok()) {
    ADD_FAILURE() << "accepted: " << q;
    return {};
  }
  return r.error();
}

}  // namespace

// ---------------------------------------------------------------------------
// Accepted texts.

TEST(Grammar, Accepts) {
  // The run-together forms UNIONALL, OPTIONALMATCH, ORDERBY, DETACHDELETE and ONMATCH, and INlist
  // after the variable of FOREACH or a list, must all be accepted. INlist used as a comparison is
  // among the rejected texts. Names that only begin with a word, such as distinctName, allx,
  // trueNode and orders, must stay names.
  const char* const queries[] = {
      // blanks, comments and case
      "/* a */ RETURN /* b */ 1 /* c */ ;", "RETURN 1 // end", "RETURN 1//x", "RETURN /**/ 1",
      "RETURN 1 //x\r\n", "return 1", "ReTuRn 1", "RETURN 1;", " \t\r\nRETURN 1 ; \n",
      // query parts
      "MATCH (n)", "CREATE (n)", "MATCH (n) WITH n", "WITH 1 AS x RETURN x",
      "MATCH (n) RETURN n SKIP 5 LIMIT 10", "MATCH (n) WITH n LIMIT 1 WHERE n.x = 1 RETURN n",
      "MATCH (n) SET n::Label RETURN n", "MATCH (n) SET n: :Label", "MATCH (n) REMOVE n::Label",
      "MATCH (n) REMOVE n::A:B", "MATCH (n) SET n += {a: 1}", "MATCH (n) SET n.x.y = 1",
      "MATCH (n) REMOVE n.x.y", "CALL util.listAll()",
      "CALL util.listAll() YIELD label RETURN label", "CALL util.`create`.node()",
      "CALL db.labels() YIELD label AS l, x", "CALL f(1, 'a')", "RETURN 1 UNION ALL RETURN 2",
      "RETURN 1 UNIONALL RETURN 2", "RETURN 1 UNION RETURN 2 UNION RETURN 3", "RETURN a asc",
      "MATCH (n) RETURN n ORDER BY n.a asc", "MATCH (n) RETURN n ORDER BY n.a DESCENDING, n.b",
      "match (n) return n", "MaTcH (n) ReTuRn n", "OPTIONALMATCH (n) RETURN n",
      "MATCH (n) RETURN n ORDERBY n.x", "MATCH (n) DETACHDELETE n", "MERGE (n) ONMATCH SET n.x = 1",
      "FOREACH (x INlist | CREATE (n))", "RETURN distinctName", "RETURN n ASm",
      "MERGE (n:A {id: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 2 ON CREATE SET n.d = 3",
      "UNWIND [1, 2] AS x RETURN x", "MATCH (n) DETACH DELETE n, m",
      "FOREACH (x IN [1] | CREATE (n) SET n.x = x)",
      "OPTIONAL MATCH (n) WHERE n.x > 1 RETURN DISTINCT n",
      "MATCH (a) WITH a MATCH (b) CREATE (c) WITH c RETURN c", "WITH * RETURN *",
      // patterns
      "MATCH (a)<-[r:KNOWS|:LIKES*1..3 {x: 1}]->(b) RETURN a",
      "MATCH (a)-->(b)<--(c)--(d) RETURN a", "MATCH (a) < - [ r ] - > (b) RETURN a",
      "MATCH (a)<-->(b) RETURN a", "MATCH (a)-[*]->(b)", "MATCH (a)-[*3]->(b)",
      "MATCH (a)-[*2..]->(b)", "MATCH (a)-[r*1..2]-(b)", "MATCH (a)-[* 1 .. 3]->(b)",
      "MATCH ()-[r]-() RETURN r", "MATCH ({x: 1}) RETURN 1", "MATCH (n) , (m) RETURN n",
      "MATCH (n $props) RETURN n", "MATCH (a)-[r $p]->(b) RETURN a",
      "MATCH (n {name: 'x'}) RETURN n", "MATCH (a)-[:A|B]->(b)", "MATCH (a)-[:A|:B]->(b)",
      "MATCH (n :A :B) RETURN n", "MATCH (n: A) RETURN n", "MATCH (n:`Match`) RETURN n",
      "MATCH p = allShortestPaths((a)-[*]-(b)) RETURN p", "MATCH p = (a)-->(b) RETURN p",
      "MATCH p=(a) RETURN p", "MATCH (trueNode) RETURN 1",
      // expressions
      "RETURN a < b <= c", "RETURN NOT NOT a", "RETURN a * b % c", "RETURN -2 ^ 2",
      "RETURN a =~ 'A.*'", "RETURN x IN list", "RETURN s CONTAINS t", "RETURN s ENDS  WITH t",
      "RETURN x STARTSWITH y", "RETURN x IN[1, 2]", "RETURN a IS NOT NULL, b IS NULL",
      "RETURN a IS  NOT\tNULL", "RETURN x[1]", "RETURN x[1 .. 3]", "RETURN x[..]", "RETURN x[..3]",
      "RETURN x[1 ..]", "RETURN n.`end`", "RETURN [x IN list]",
      "RETURN [x IN list WHERE x > 1 | x * 2]", "RETURN [x INlist WHERE x > 0]",
      "RETURN [x IN list | x.name]", "RETURN count(*)", "RETURN COUNT ( * )", "RETURN count(x)",
      "RETURN count(DISTINCT n)", "RETURN count(distinctX)", "RETURN reduce(x)",
      "RETURN reduce(s = 0, x IN list | s + x)", "RETURN a.b.c(1)", "RETURN `my ns`.fn(1)",
      "RETURN a.b.fn", "RETURN CASE WHEN a > 1 THEN 'x' ELSE 'y' END",
      "RETURN CASE n.x WHEN 1 THEN 'a' END", "RETURN exists { (a)-->(b) }", "RETURN exists(n.p)",
      "RETURN f (x)", "RETURN NOT(x)",
      "RETURN all(x IN l WHERE x > 1), any(x IN l), none(x IN l WHERE x), "
      "single(x IN l WHERE x = 1)",
      "RETURN allx", "RETURN shortestPath((a)-->(b))", "RETURN n .name, n. name",
      "RETURN a XOR b OR c AND d", "RETURN 1 - -1", "RETURN end(x), exists(x)",
      "RETURN a <> b, a >= b, a > b, a < b, a = b",
      // literals and names
      "RETURN 15, 1.5, 1., 1.e5, 1.5E-3, 007", "RETURN 0x1F, 0o17", "RETURN 'say \"hi\"'",
      "RETURN 'line\nbreak'", "RETURN \"it's\"", "RETURN n.nullable", "RETURN `trueCount`",
      "RETURN [], {}", "RETURN {a: 1, a: 2}", "RETURN {`end`: 1}", "RETURN `order`",
      "RETURN orders, isActive, _x1", "RETURN `my var`", "RETURN ``", "RETURN $limit", "RETURN $_x",
      "RETURN $1", "RETURN `ñame`", "RETURN 'ñ'", "RETURN true, FALSE, null, NuLl",
  };
  // Each text is parsed alone and from the cypher rule. error() is only read, for the failure
  // message, when ok() is false.
  for (const char* q : queries) {
    auto r = CypherParser::parse(Rule::cypher, q);
    EXPECT_TRUE(r.ok()) << q << "\n" << (r.ok() ? "" : r.error().display());
  }
}

// SET and REMOVE label items: a variable, then its labels after one colon or
// two, which mean the same item. Either way the item's pair holds the
// variable and the node_labels pair, which begins at the colon before the
// first label.
TEST(Grammar, LabelItemsTakeOneColonOrTwo) {
  // item is the rule of the pair to look for, item_text that pair's expected text and labels_text
  // the text of the last node_labels pair. Both texts keep the blank or line feed that follows
  // them, as in "n:Label ".
  const struct {
    const char* query;
    Rule item;
    const char* item_text;
    const char* labels_text;
  } cases[] = {
      {"MATCH (n) SET n:Label RETURN n", Rule::set_item, "n:Label ", ":Label "},
      {"MATCH (n) SET n:A:B", Rule::set_item, "n:A:B", ":A:B"},
      {"MATCH (n) SET n :A :B", Rule::set_item, "n :A :B", ":A :B"},
      {"MATCH (n) SET n:`Odd name`", Rule::set_item, "n:`Odd name`", ":`Odd name`"},
      {"MATCH (n) SET n.x = 1, n:A", Rule::set_item, "n:A", ":A"},
      {"MERGE (a:TheLabel)\n  ON CREATE SET a:Foo\nRETURN labels(a)", Rule::set_item, "a:Foo\n",
       ":Foo\n"},
      {"MATCH (n) SET n::Label RETURN n", Rule::set_item, "n::Label ", ":Label "},
      {"MATCH (n) SET n: :Label", Rule::set_item, "n: :Label", ":Label"},
      {"MATCH (n) SET n::A:B", Rule::set_item, "n::A:B", ":A:B"},
      {"MATCH (n) REMOVE n:Label", Rule::remove_item, "n:Label", ":Label"},
      {"MATCH (n)\nREMOVE n:L1:L3\nRETURN labels(n)", Rule::remove_item, "n:L1:L3", ":L1:L3"},
      {"MATCH (n) REMOVE n:A, n.x", Rule::remove_item, "n:A", ":A"},
      {"MATCH (n) REMOVE n::Label", Rule::remove_item, "n::Label", ":Label"},
      {"MATCH (n) REMOVE n::A:B", Rule::remove_item, "n::A:B", ":A:B"},
  };
  // Every case must parse first; ASSERT stops the test at the first text that is rejected.
  for (const auto& c : cases) {
    auto r = CypherParser::parse(Rule::cypher, c.query);
    ASSERT_TRUE(r.ok()) << c.query << "\n" << r.error().display();
    std::vector<Pair> items;
    // Only items whose text holds a colon are kept, so in "SET n.x = 1, n:A" the property item
    // drops out and exactly the label item must remain.
    for (const Pair& p : find(*r, c.item))
      if (p.as_str().find(':') != std::string_view::npos) items.push_back(p);
    ASSERT_EQ(items.size(), 1u) << c.query;
    EXPECT_EQ(items[0].as_str(), c.item_text) << c.query;
    EXPECT_EQ(child_rules(items[0]), "variable node_labels") << c.query;
    // The first child is the variable. Every case uses a one-letter variable, so its text is the
    // first character of item_text.
    EXPECT_EQ(items[0].into_inner().next()->as_str(), std::string(1, c.item_text[0])) << c.query;
    // back() takes the last node_labels pair in token order. In the MERGE case the first one
    // belongs to the pattern (a:TheLabel), so only the last is the SET item's.
    const std::vector<Pair> labels = find(*r, Rule::node_labels);
    ASSERT_FALSE(labels.empty()) << c.query;
    EXPECT_EQ(labels.back().as_str(), c.labels_text) << c.query;
  }
}

// ---------------------------------------------------------------------------
// Rejected texts: line, column and the expected list ("" leaves it unchecked).

struct Rejected {
  // line and column are 1-based, as the empty text failing at 1:1 shows; an empty message leaves
  // the expected list's text unchecked.
  const char* query;
  std::uint32_t line, column;
  const char* message;
};

TEST(Grammar, Rejects) {
  const Rejected cases[] = {
      // blanks and comments
      {"RETURN /*/ 1", 1, 8, ""},
      {"RETURN 1 /* x", 1, 11, "expected atom"},
      {"RETURN 1 /* a /* b */ c */", 1, 23, ""},
      {"RETURN\f1", 1, 7, ""},
      {"", 1, 1, "expected statement"},
      {"   ", 1, 4, "expected statement"},
      {"// only a comment", 1, 18, "expected statement"},
      {";", 1, 1, "expected statement"},
      {"RETURN 1;;", 1, 10, "expected EOI"},
      {"RETURN 1 ; RETURN 2", 1, 12, "expected EOI"},
      {"\xC5\xBF" "ET", 1, 1, "expected statement"},  // a long s does not fold to S
      {"MATCH (n) \xE2\x84\xAA", 1, 11, ""},              // nor the Kelvin sign to K
      // the worked examples and the report's edge cases
      {"MATCH (n RETURN n", 1, 10, "expected node_labels or properties"},
      {"MATCH (n:Person)\nWHERE n.age > 30\nRETURN", 3, 7, "expected not_expr"},
      {"RETURN (1 + 2", 1, 14, "expected or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"MATCH (n)\r\nRETURN", 2, 7, "expected not_expr"},
      {"MATCH (n)\rRETURN", 1, 17, "expected not_expr"},
      {"RETURN\n", 2, 1, "expected not_expr"},
      {"RETURN\t1 +", 1, 11, "expected atom"},
      {"RETURN 'ñ' +", 1, 13, "expected atom"},
      {"MATCH (a)-[:KNOWS*..3]->(b) RETURN b", 1, 19, "expected properties or integer_literal"},
      // clauses
      {"CREATE (n) MATCH (m) RETURN m", 1, 12, ""},
      {"MATCH (n) RETURN n LIMIT 10 SKIP 5", 1, 29, ""},
      {"MATCH (n) WITH n WHERE n.x = 1 ORDER BY n.x RETURN n", 1, 32, ""},
      {"RETURN *, n", 1, 9, ""},
      {"MATCH (n) SET n RETURN n", 1, 17, "expected node_labels or property_lookup"},
      {"MATCH (n) SET n: RETURN n", 1, 18, "expected node_labels or label_name"},
      {"MATCH (n) SET n:::A", 1, 18, "expected label_name"},
      {"MATCH (n) SET n:A: RETURN n", 1, 20, "expected label_name"},
      {"MATCH (n) REMOVE n", 1, 19, "expected node_labels or property_lookup"},
      {"MATCH (n) REMOVE n:", 1, 20, "expected node_labels or label_name"},
      {"MATCH (n) REMOVE n:Match", 1, 20, "expected node_labels or label_name"},
      {"MERGE (a), (b)", 1, 10, ""},
      {"MATCH (n) SET n.x += 1", 1, 19, "expected property_lookup"},
      {"CALL util.listAll", 1, 6, "expected explicit_procedure_invocation"},
      {"CALL x() YIELD *", 1, 16, ""},
      {"CALL util.create.node()", 1, 6, "expected explicit_procedure_invocation"},
      {"RETURN 1 UNION", 1, 15, "expected single_query"},
      {"FOREACH (x IN [1] | MATCH (n))", 1, 21, "expected updating_clause"},
      // patterns
      {"MATCH (a)-(b) RETURN a", 1, 10, ""},
      {"MATCH (a)->(b) RETURN a", 1, 10, ""},
      {"MATCH (a)- -(b) RETURN a", 1, 10, ""},
      {"MATCH (a)<-(b) RETURN a", 1, 10, ""},
      {"MATCH (a)-[*..3]->(b) RETURN a", 1, 13, "expected properties or integer_literal"},
      {"MATCH (a)-[*1..3:KNOWS]->(b) RETURN a", 1, 17, "expected properties"},
      {"MATCH (n:) RETURN n", 1, 10, "expected label_name"},
      {"MATCH (a)-[:]->(b) RETURN a", 1, 13, "expected rel_type_name"},
      {"MATCH (a)-[:A||B]->(b) RETURN a", 1, 15, ""},
      {"MATCH (:Match) RETURN 1", 1, 9, "expected label_name"},
      {"MATCH (n:Match) RETURN n", 1, 10, "expected label_name"},
      {"MATCH (o:Order) RETURN o", 1, 10, "expected label_name"},
      {"MATCH (n {a:1} :A)", 1, 14, ""},
      {"MATCH (a)-[r {x: 1} :KNOWS]->(b)", 1, 19, ""},
      {"MATCH p = shortestPath((a)-[*]-(b))-->(c) RETURN p", 1, 36, ""},
      // expressions
      {"RETURN --1", 1, 9, "expected atom"},
      {"RETURN - -1", 1, 10, "expected atom"},
      {"RETURN +1", 1, 8, "expected not_expr"},
      {"RETURN x INlist", 1, 10, ""},
      {"RETURN a ORb", 1, 10, ""},
      {"RETURN a ISNULL", 1, 10, ""},
      {"RETURN a IS NULLABLE", 1, 10, ""},
      {"RETURN a IS /* c */ NULL", 1, 10, ""},
      {"RETURN x[1..3]", 1, 13, "expected property_key_name"},
      {"RETURN n.end", 1, 10, "expected property_key_name"},
      {"RETURN my.create.fn()", 1, 11, "expected property_key_name"},
      {"RETURN EXISTS { MATCH (n) }", 1, 17, "expected pattern_part"},
      {"MATCH (n) WHERE (n)-->() RETURN n", 1, 22, "expected atom"},
      {"MATCH (n) WHERE NOT (n)-[:X]->() RETURN n", 1, 26, "expected not_expr or variable"},
      {"MATCH (n) WHERE n:Person RETURN n", 1, 18, ""},
      {"RETURN n {.name}", 1, 10, ""},
      {"RETURN 1 +", 1, 11, "expected atom"},
      {"RETURN a AND", 1, 13, "expected not_expr"},
      {"RETURN NOT", 1, 11, "expected not_kw or atom"},
      {"RETURN [", 1, 9, "expected not_expr or variable"},
      // literals and names
      {"RETURN 0X1F", 1, 9, ""},
      {"RETURN 0x", 1, 9, ""},
      {"RETURN 0o8", 1, 9, ""},
      {"RETURN 1e5", 1, 9, ""},
      {"RETURN .5", 1, 8, "expected not_expr"},
      {"RETURN 'it\\'s'", 1, 13, ""},
      {"RETURN 'open", 1, 8, "expected not_expr"},
      {"RETURN [1, 2,]", 1, 14, "expected not_expr"},
      {"RETURN {end: 1}", 1, 9, "expected property_key_name"},
      {"RETURN order", 1, 8, "expected not_expr"},
      {"RETURN Order", 1, 8, "expected not_expr"},
      {"RETURN asc", 1, 8, "expected not_expr"},
      {"RETURN ends", 1, 8, "expected not_expr"},
      {"RETURN $", 1, 8, "expected not_expr"},
      {"RETURN $`x`", 1, 8, "expected not_expr"},
      {"RETURN $ x", 1, 8, "expected not_expr"},
      {"RETURN $1abc", 1, 10, ""},
      {"RETURN ñame", 1, 8, ""},
  };
  // Every case must also carry a non-empty expected list. The nesting error has an empty one, so
  // it would fail here.
  for (const Rejected& c : cases) {
    const SyntaxError e = reject(c.query);
    EXPECT_EQ(e.line, c.line) << c.query;
    EXPECT_EQ(e.column, c.column) << c.query << "\n" << e.display();
    if (*c.message) {
      EXPECT_EQ(e.message, c.message) << c.query;
    }
    EXPECT_FALSE(e.expected.empty()) << c.query;
  }
}

// ---------------------------------------------------------------------------
// The six-line text.

TEST(SyntaxErrorText, WholeText) {
  // The text puts " --> line:column" first, then an empty gutter line, then the line number and
  // that line's text, then a caret line, an empty gutter line and "= message". The gutter widens
  // with the digits of the line number, as at 10:7. The caret line copies a tab from the source so
  // that the caret stays aligned.
  const struct {
    const char* query;
    const char* text;
  } cases[] = {
      {"MATCH (n RETURN n",
       " --> 1:10\n  |\n1 | MATCH (n RETURN n\n  |          ^---\n  |\n"
       "  = expected node_labels or properties"},
      {"MATCH (n:Person)\nWHERE n.age > 30\nRETURN",
       " --> 3:7\n  |\n3 | RETURN\n  |       ^---\n  |\n  = expected not_expr"},
      {"RETURN (1 + 2",
       " --> 1:14\n  |\n1 | RETURN (1 + 2\n  |              ^---\n  |\n"
       "  = expected or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"", " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected statement"},
      {"   ", " --> 1:4\n  |\n1 |    \n  |    ^---\n  |\n  = expected statement"},
      {"MATCH (n)\n\n\n\n\n\n\n\n\nRETURN",
       "  --> 10:7\n   |\n10 | RETURN\n   |       ^---\n   |\n   = expected not_expr"},
      {"MATCH (n)\r\nRETURN",
       " --> 2:7\n  |\n2 | RETURN\n  |       ^---\n  |\n  = expected not_expr"},
      {"MATCH (n)\rRETURN",
       " --> 1:17\n  |\n1 | MATCH (n)RETURN\n  |                ^---\n  |\n  = expected not_expr"},
      {"RETURN\n", " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = expected not_expr"},
      {"RETURN\t1 +",
       " --> 1:11\n  |\n1 | RETURN\t1 +\n  |       \t   ^---\n  |\n  = expected atom"},
      {"RETURN 'ñ' +",
       " --> 1:13\n  |\n1 | RETURN 'ñ' +\n  |             ^---\n  |\n  = expected atom"},
      // the line text runs to the next line feed; the error line is the middle one
      {"MATCH (n)\nRETURN n +\nLIMIT 1",
       " --> 3:1\n  |\n3 | LIMIT 1\n  | ^---\n  |\n  = expected atom"},
  };
  // The whole display() text is compared character for character. After a lone carriage return the
  // shown line drops it, so the caret stands at the end of "MATCH (n)RETURN".
  for (const auto& c : cases) EXPECT_EQ(reject(c.query).display(), c.text) << c.query;
}

TEST(SyntaxErrorText, ExpectedListIsSortedWithoutRepeats) {
  // The MATCH clause is read twice (multi-part, then single-part), so both
  // rules are recorded twice at the furthest position.
  const SyntaxError e = reject("MATCH (n RETURN n");
  // position is a 0-based byte offset: 9 here, for column 10.
  EXPECT_EQ(e.position, 9u);
  // Although both rules are recorded twice, each appears once in the expected list.
  EXPECT_EQ(e.expected, (std::vector<Rule>{Rule::node_labels, Rule::properties}));
  // The text "RETURN 'ñ' +" is 13 bytes long, so the failure is at byte 13. Its column is also 13
  // because ñ takes two bytes but one column: 12 characters stand before the end.
  EXPECT_EQ(reject("RETURN 'ñ' +").position, 13u);
}

TEST(SyntaxErrorText, MessageJoins) {
  // One rule reads "expected X" and two read "X or Y". Three or more are joined with commas, with
  // ", or" before the last. A repeated rule is dropped, and the names follow the sorted list
  // rather than the order they were passed in.
  EXPECT_EQ(make_syntax_error("x", 0, {Rule::atom}).message, "expected atom");
  EXPECT_EQ(make_syntax_error("x", 0, {Rule::atom, Rule::EOI, Rule::atom}).message,
            "expected EOI or atom");
  EXPECT_EQ(make_syntax_error("x", 0, {Rule::keyword, Rule::atom, Rule::EOI}).message,
            "expected EOI, atom, or keyword");
}

// ---------------------------------------------------------------------------
// Tree shapes.

TEST(ParseTreeShape, TopLevel) {
  // The top level holds exactly one pair, cypher. Its children are statement and an EOI pair that
  // is empty and sits at the end of the text, offsets 8 to 8 for "RETURN 1". The shape shows that
  // a lone literal still gets a pair at every level of the expression chain.
  auto r = CypherParser::parse(Rule::cypher, "RETURN 1");
  ASSERT_TRUE(r.ok());
  const ParseTree& t = *r;
  Pairs top = t.pairs();
  auto cy = top.next();
  ASSERT_TRUE(cy);
  EXPECT_TRUE(top.empty());
  EXPECT_EQ(cy->as_rule(), Rule::cypher);
  EXPECT_EQ(cy->as_str(), "RETURN 1");
  EXPECT_EQ(child_rules(*cy), "statement EOI");
  Pairs kids = cy->into_inner();
  EXPECT_EQ(kids.next()->as_str(), "RETURN 1");
  auto eoi = kids.next();
  EXPECT_EQ(eoi->start(), 8u);
  EXPECT_EQ(eoi->end(), 8u);
  EXPECT_EQ(
      shape(*cy),
      "cypher(statement(regular_query(single_query(single_part_query(return_clause(return_body("
      "return_items(return_item(expression(or_expr(xor_expr(and_expr(not_expr(comparison_expr("
      "add_sub_expr(mul_div_expr(mod_expr(power_expr(unary_expr(postfix_expr(atom(literal("
      "integer_literal)))))))))))))))))))))) EOI)");
}

TEST(ParseTreeShape, TrailingBlanksStayInsideStatement) {
  const std::string q = "  RETURN 1 ;  ";
  // The length is checked so that the offsets below, 2 and 14, follow from the text as written.
  ASSERT_EQ(q.size(), 14u);
  auto r = CypherParser::parse(Rule::cypher, q);
  ASSERT_TRUE(r.ok());
  // cypher spans the whole text, blanks included. statement starts after the two leading blanks
  // and takes the blank before ';', but neither the ';' nor the blanks after it. EOI then sits at
  // 14, past those blanks.
  const Pair cy = *r->pairs().next();
  EXPECT_EQ(cy.start(), 0u);
  EXPECT_EQ(cy.end(), 14u);
  Pairs kids = cy.into_inner();
  const Pair st = *kids.next();
  EXPECT_EQ(st.start(), 2u);
  EXPECT_EQ(st.as_str(), "RETURN 1 ");
  EXPECT_EQ(kids.next()->start(), 14u);
}

TEST(ParseTreeShape, PairTexts) {
  // Worth noting from the table: a label_name or variable ends without a trailing blank while
  // node_labels, relationship_pattern and postfix_expr keep theirs. Keywords such as DISTINCT,
  // UNION ALL and the IS NOT NULL words make no child pairs. In "RETURN a asc" the return_item has
  // a variable child after its expression, while in ORDER BY the sort_item over "n.a asc" has the
  // expression alone.
  const struct {
    const char* query;
    Rule rule;
    const char* text;      // the text of the first pair of `rule`
    const char* children;  // its child rules
  } cases[] = {
      {"MATCH (n:Person ) RETURN n", Rule::node_labels, ":Person ", "label_name"},
      {"MATCH (n:Person ) RETURN n", Rule::label_name, "Person", ""},
      {"MATCH (a)-[r]- (b) RETURN a", Rule::relationship_pattern, "-[r]- ", "variable"},
      {"MATCH (a)-[r]->(b) RETURN a", Rule::relationship_pattern, "-[r]->", "variable right_arrow"},
      {"RETURN n // done", Rule::statement, "RETURN n // done", "regular_query"},
      {"MATCH (n:`My Label`) RETURN n", Rule::label_name, "`My Label`", ""},
      {"RETURN DISTINCT n", Rule::return_clause, "RETURN DISTINCT n", "return_body"},
      {"RETURN 1", Rule::return_clause, "RETURN 1", "return_body"},
      {"MATCH (n) SET n::Label RETURN n", Rule::set_item, "n::Label ", "variable node_labels"},
      {"MATCH (n) SET n += {a: 1}", Rule::set_item, "n += {a: 1}", "variable expression"},
      {"RETURN a asc", Rule::return_item, "a asc", "expression variable"},
      {"RETURN a asc", Rule::variable, "a", ""},
      {"MATCH (n) RETURN n ORDER BY n.a asc", Rule::sort_item, "n.a asc", "expression"},
      {"MATCH (a)<-[r:KNOWS|:LIKES*1..3 {x: 1}]->(b) RETURN a", Rule::relationship_pattern,
       "<-[r:KNOWS|:LIKES*1..3 {x: 1}]->",
       "left_arrow variable rel_types range_literal properties right_arrow"},
      {"MATCH (a)<-[r:KNOWS|:LIKES*1..3 {x: 1}]->(b) RETURN a", Rule::rel_types, ":KNOWS|:LIKES",
       "rel_type_name rel_type_name"},
      {"MATCH (a)<-[r:KNOWS|:LIKES*1..3 {x: 1}]->(b) RETURN a", Rule::range_literal, "*1..3",
       "integer_literal integer_literal"},
      {"MATCH (a)-[*2..]->(b)", Rule::range_literal, "*2..", "integer_literal"},
      {"MATCH (a) < - [ r ] - > (b) RETURN a", Rule::relationship_pattern, "< - [ r ] - >",
       "left_arrow variable right_arrow"},
      {"MATCH (a)-->(b)<--(c)--(d) RETURN a", Rule::pattern_element, "(a)-->(b)<--(c)--(d)",
       "node_pattern relationship_pattern node_pattern relationship_pattern node_pattern "
       "relationship_pattern node_pattern"},
      {"MATCH p = allShortestPaths((a)-[*]-(b)) RETURN p", Rule::pattern_part,
       "p = allShortestPaths((a)-[*]-(b))", "variable pattern_element"},
      {"MATCH p = allShortestPaths((a)-[*]-(b)) RETURN p", Rule::pattern_element,
       "allShortestPaths((a)-[*]-(b))", "shortest_path_call"},
      {"MATCH p = allShortestPaths((a)-[*]-(b)) RETURN p", Rule::shortest_path_call,
       "allShortestPaths((a)-[*]-(b))", "node_pattern relationship_pattern node_pattern"},
      {"RETURN a < b <= c", Rule::comparison_expr, "a < b <= c",
       "add_sub_expr comparison_op add_sub_expr comparison_op add_sub_expr"},
      {"RETURN NOT NOT a", Rule::not_expr, "NOT NOT a", "not_kw not_kw comparison_expr"},
      {"RETURN a =~ 'A.*'", Rule::comparison_op, "=~", ""},
      {"RETURN s ENDS  WITH t", Rule::comparison_op, "ENDS  WITH", ""},
      {"RETURN x STARTSWITH y", Rule::comparison_op, "STARTSWITH", ""},
      {"RETURN x IN[1, 2]", Rule::comparison_op, "IN", ""},
      {"RETURN s CONTAINS t", Rule::comparison_op, "CONTAINS", ""},
      {"RETURN a IS  NOT\tNULL", Rule::null_check_op, "IS  NOT\tNULL", ""},
      {"RETURN a + b", Rule::mul_div_expr, "a ", "mod_expr"},
      {"RETURN a + b", Rule::postfix_expr, "a ", "atom"},
      {"RETURN x[1]", Rule::postfix_op, "[1]", "subscript_op"},
      {"RETURN x[1 .. 3]", Rule::list_slice_op, "[1 .. 3]", "expression expression"},
      {"RETURN x[..3]", Rule::list_slice_op, "[..3]", "expression"},
      {"RETURN x[..]", Rule::list_slice_op, "[..]", ""},
      {"RETURN [x IN list]", Rule::atom, "[x IN list]", "literal"},
      {"RETURN [x IN list]", Rule::list_literal, "[x IN list]", "expression"},
      {"RETURN [x IN list WHERE x > 1 | x * 2]", Rule::list_comprehension,
       "[x IN list WHERE x > 1 | x * 2]", "filter_expression expression"},
      {"RETURN [x INlist WHERE x > 0]", Rule::id_in_coll, "x INlist ", "variable expression"},
      {"RETURN count(*)", Rule::atom, "count(*)", "count_star"},
      {"RETURN COUNT ( * )", Rule::count_star, "COUNT ( * )", ""},
      {"RETURN count(x)", Rule::function_invocation, "count(x)", "function_name expression"},
      {"RETURN count(DISTINCT n)", Rule::function_invocation, "count(DISTINCT n)",
       "function_name expression"},
      {"RETURN count(distinctX)", Rule::function_invocation, "count(distinctX)",
       "function_name expression"},
      {"RETURN reduce(x)", Rule::function_invocation, "reduce(x)", "function_name expression"},
      {"RETURN reduce(s = 0, x IN list | s + x)", Rule::reduce_expression,
       "reduce(s = 0, x IN list | s + x)", "variable expression variable expression expression"},
      {"RETURN a.b.c(1)", Rule::function_name, "a.b.c", ""},
      {"RETURN `my ns`.fn(1)", Rule::function_name, "`my ns`.fn", ""},
      {"RETURN a.b.fn", Rule::postfix_expr, "a.b.fn", "atom postfix_op postfix_op"},
      {"RETURN CASE n.x WHEN 1 THEN 'a' END", Rule::case_expression, "CASE n.x WHEN 1 THEN 'a' END",
       "expression expression expression"},
      {"RETURN CASE WHEN a > 1 THEN 'x' ELSE 'y' END", Rule::case_expression,
       "CASE WHEN a > 1 THEN 'x' ELSE 'y' END", "expression expression expression"},
      {"RETURN exists { (a)-->(b) }", Rule::atom, "exists { (a)-->(b) }", "exists_subquery"},
      {"RETURN exists(n.p)", Rule::atom, "exists(n.p)", "function_invocation"},
      {"RETURN f (x)", Rule::atom, "f (x)", "function_invocation"},
      {"RETURN all(x IN l WHERE x > 1)", Rule::quantifier_expression, "all(x IN l WHERE x > 1)",
       "filter_expression"},
      {"RETURN allx", Rule::atom, "allx", "variable"},
      {"RETURN 0x1F, 0o17", Rule::return_items, "0x1F, 0o17", "return_item return_item"},
      {"RETURN 0x1F", Rule::integer_literal, "0x1F", ""},
      {"RETURN 'say \"hi\"'", Rule::string_literal, "'say \"hi\"'", ""},
      {"RETURN `my var`", Rule::variable, "`my var`", ""},
      {"RETURN ``", Rule::variable, "``", ""},
      {"RETURN $limit", Rule::parameter, "$limit", ""},
      {"RETURN $1", Rule::parameter, "$1", ""},
      {"RETURN {a: 1, a: 2}", Rule::map_literal, "{a: 1, a: 2}",
       "property_key_value_pair property_key_value_pair"},
      {"RETURN {a: 1}", Rule::property_key_value_pair, "a: 1", "property_key_name expression"},
      {"MATCH (n) SET n.x.y = 1", Rule::property_expression, "n.x.y",
       "variable property_lookup property_lookup"},
      {"CALL db.labels() YIELD label AS l, x", Rule::yield_items, "label AS l, x",
       "yield_item yield_item"},
      {"CALL db.labels() YIELD label AS l, x", Rule::yield_item, "label AS l",
       "procedure_result_field variable"},
      {"CALL db.`a b`.labels(1, 2)", Rule::explicit_procedure_invocation, "db.`a b`.labels(1, 2)",
       "procedure_name expression expression"},
      {"CALL db.`a b`.labels(1, 2)", Rule::procedure_name, "db.`a b`.labels", ""},
      {"RETURN 1 UNION ALL RETURN 2", Rule::regular_query, "RETURN 1 UNION ALL RETURN 2",
       "single_query union_clause"},
      {"RETURN 1 UNION ALL RETURN 2", Rule::union_clause, "UNION ALL RETURN 2", "single_query"},
      {"MATCH (n) WITH n MATCH (m) RETURN m", Rule::multi_part_query,
       "MATCH (n) WITH n MATCH (m) RETURN m",
       "reading_clause with_clause reading_clause return_clause"},
      {"MERGE (n) ON CREATE SET n.x = 1", Rule::merge_clause, "MERGE (n) ON CREATE SET n.x = 1",
       "pattern_part on_match_or_create"},
      {"FOREACH (x IN [1] | CREATE (n) SET n.x = x)", Rule::foreach_clause,
       "FOREACH (x IN [1] | CREATE (n) SET n.x = x)",
       "variable expression updating_clause updating_clause"},
      {"MATCH (n) RETURN n ORDER BY n SKIP 1 LIMIT 2", Rule::return_body,
       "n ORDER BY n SKIP 1 LIMIT 2", "return_items order_clause skip_clause limit_clause"},
      {"RETURN *", Rule::return_items, "*", ""},
  };
  // found[0] is the first and outermost pair of the rule. In "RETURN a + b" that is the
  // mul_div_expr over "a ", not the one over "b".
  for (const auto& c : cases) {
    auto r = CypherParser::parse(Rule::cypher, c.query);
    ASSERT_TRUE(r.ok()) << c.query;
    const auto found = find(*r, c.rule);
    ASSERT_FALSE(found.empty()) << c.query << " has no " << rule_name(c.rule);
    EXPECT_EQ(found[0].as_str(), c.text) << c.query;
    EXPECT_EQ(child_rules(found[0]), c.children) << c.query;
  }
}

TEST(ParseTreeShape, OperandsOfOperatorLevels) {
  auto r = CypherParser::parse(Rule::cypher, "RETURN a * b % c");
  ASSERT_TRUE(r.ok());
  // The operands of * are "a " and "b % c", so % is read one level below * and binds tighter.
  EXPECT_EQ(child_texts(find(*r, Rule::mul_div_expr)[0]), "a |b % c");
  auto p = CypherParser::parse(Rule::cypher, "RETURN -2 ^ 2");
  ASSERT_TRUE(p.ok());
  // The power_expr operands are "-2 " and "2": the sign sits inside the left operand, so the text
  // reads as (-2) ^ 2.
  EXPECT_EQ(child_texts(find(*p, Rule::power_expr)[0]), "-2 |2");
}

// A stack of expression rules over one span is kept folded; every way of
// reading pairs sees it pair by pair, and a span that differs (a sign, a
// trailing blank) ends the stack where it differs.
TEST(ParseTreeShape, FoldedStacksReadPairByPair) {
  const std::string q = "RETURN [1, -2 , (3), n.k]";
  // A fold_from of 0 turns folding on from the start of the text. pairs_of below compares it with
  // UINT32_MAX as the unfolded reading.
  ParserState st;
  st.set_fold_from(0);
  ASSERT_TRUE(CypherParser::parse_into(st, Rule::cypher, q).ok());
  const auto tokens = st.tokens();
  // The tokens are copied out of the state into a ParseTree so that find, child_rules and shape,
  // which take a tree, can read them.
  const ParseTree tree{std::vector<Token>(tokens.begin(), tokens.end()), q};
  const ParseTree* r = &tree;
  const auto numbers = find(*r, Rule::integer_literal);
  // The integers are 1, 2 and 3; the element n.k has none.
  ASSERT_EQ(numbers.size(), 3u);
  const auto elements = child_rules(find(*r, Rule::list_literal)[0]);
  EXPECT_EQ(elements, "expression expression expression expression");
  const std::string stack =
      "expression(or_expr(xor_expr(and_expr(not_expr(comparison_expr(add_sub_expr(mul_div_expr("
      "mod_expr(power_expr(unary_expr(postfix_expr(atom(literal(integer_literal))))))))))))))";
  // The first element, 1, holds the full chain of 15 pairs from expression down to
  // integer_literal.
  const Pair first = *find(*r, Rule::list_literal)[0].into_inner().peek();
  EXPECT_EQ(shape(first), stack);
  // The sign stays outside postfix_expr, the trailing blank outside atom.
  EXPECT_EQ(child_texts(find(*r, Rule::power_expr)[2]), "-2 ");
  EXPECT_EQ(child_texts(find(*r, Rule::unary_expr)[2]), "2 ");
  EXPECT_EQ(child_texts(find(*r, Rule::postfix_expr)[2]), "2");
  // For every pair, first_child must agree with the first pair that into_inner yields, and it must
  // be absent exactly when there are no children.
  for (const Pair& p : all_pairs(*r)) {
    const auto inner = p.into_inner();
    const auto child = p.first_child();
    ASSERT_EQ(child.has_value(), !inner.empty());
    if (child) {
      EXPECT_EQ(child->as_rule(), inner.peek()->as_rule());
      EXPECT_EQ(child->as_str(), inner.peek()->as_str());
    }
    // Down through lone children, as the builder steps: the rules met are
    // those the nested pairs name.
    std::string walked;
    // The callback gets the current pair, its rule and the rule of its lone child. Returning true
    // always descends as far as lone children go, and walked records "rule(" for each step, so it
    // must be a prefix of shape(p).
    const Pair end = p.descend_while([&](Pair at, Rule rule, Rule below) {
      EXPECT_EQ(at.as_rule(), rule);
      EXPECT_EQ(at.first_child()->as_rule(), below);
      walked += rule_name(rule);
      walked += '(';
      return true;
    });
    std::string expected = shape(p);
    expected.resize(walked.size());
    EXPECT_EQ(walked, expected) << shape(p);
    // Each child whose end is not before its start is counted. The descent must stop where the
    // pair has no children or several, never exactly one.
    std::size_t below = 0;
    for (const Pair& c : end.into_inner()) below += c.end() >= c.start();
    EXPECT_NE(below, 1u) << shape(p);
  }
}

// Every pair as "rule start end", nested by indentation, read through
// into_inner, first_child, descend_while and descend_chain alike.
void walk(Pairs pairs, std::string& out, int depth = 0) {
  for (const Pair& p : pairs) {
    out.append(static_cast<std::size_t>(depth), ' ');
    out += rule_name(p.as_rule());
    out += ' ' + std::to_string(p.start()) + ' ' + std::to_string(p.end());
    if (const auto c = p.first_child()) out += std::string(" > ") += rule_name(c->as_rule());
    // An always-true descent stops at the deepest pair reached through lone children. Its rule is
    // written after ">>".
    const Pair lone = p.descend_while([](Pair, Rule, Rule) { return true; });
    out += std::string(" >> ") += rule_name(lone.as_rule());
    // descend_chain ends where stepping down through lone children of the
    // next rule of kChain, starting at the same place, ends.
    const Pair chain = p.descend_chain();
    // Steps only while the lone child has the rule chain_below names for the current rule and
    // starts where the current pair starts. descend_chain must end at the same rule and span, and
    // with the same presence of children.
    const Pair stepped = p.descend_while([](Pair at, Rule rule, Rule below) {
      return below == chain_below(rule) && at.first_child()->start() == at.start();
    });
    EXPECT_EQ(chain.as_rule(), stepped.as_rule()) << p.as_str();
    EXPECT_EQ(chain.start(), stepped.start()) << p.as_str();
    EXPECT_EQ(chain.end(), stepped.end()) << p.as_str();
    EXPECT_EQ(chain.into_inner().peek().has_value(), stepped.into_inner().peek().has_value());
    out += std::string(" >>> ") += rule_name(chain.as_rule());
    out += '\n';
    // Each level is indented one space deeper, so the output lists every pair once with its
    // nesting.
    walk(p.into_inner(), out, depth + 1);
  }
}

std::string pairs_of(std::string_view q, std::uint32_t fold_from) {
  ParserState st;
  st.set_fold_from(fold_from);
  // A rejected text gives "rejected" in both readings, so it compares equal and fails no check.
  if (!CypherParser::parse_into(st, Rule::cypher, q).ok()) return "rejected";
  std::string out;
  // The walk reads the state's tokens directly, without building a ParseTree.
  walk(Pairs(st.tokens(), q), out);
  return out;
}

// Folded or not, a text has the same pairs.
TEST(ParseTreeShape, FoldingKeepsEveryPair) {
  const auto files = torvane::testing::corpus_files(torvane::testing::corpus_dir());
  std::vector<std::string> texts = {"RETURN [1, -2 , (3), n.k, a + b * -c, [[1]], {a: [x]}]",
                                    "RETURN -1, NOT x, -(-a), x IS NULL , f(-(1))"};
  // The slice of real queries kept in the repository, then the corpus.
  for (std::string& q : torvane::testing::read_queries(TORVANE_QUERY_SLICE))
    texts.push_back(std::move(q));
  // The two built-in texts count toward the total, so the slice must supply at least 99 queries
  // for this check to pass.
  ASSERT_GT(texts.size(), 100u) << "the query slice " << TORVANE_QUERY_SLICE << " is missing";
  for (const auto& f : files)
    for (std::string& q : torvane::testing::read_queries(f)) texts.push_back(std::move(q));
  for (const std::string& q : texts)
    ASSERT_EQ(pairs_of(q, 0), pairs_of(q, UINT32_MAX)) << q;
  // The skip comes after the loop, so the built-in and slice texts are checked even when no corpus
  // is found; the test is then reported as skipped.
  if (files.empty()) GTEST_SKIP() << "no corpus at " << torvane::testing::corpus_dir();
}

TEST(ParseTreeShape, DistinctNeedsWordEnd) {
  // A name that begins with distinct is the argument, not DISTINCT and the rest.
  auto r = CypherParser::parse(Rule::cypher, "RETURN count(distinctX)");
  ASSERT_TRUE(r.ok());
  // distinctX is the single argument, and no DISTINCT is split off its front.
  EXPECT_EQ(child_texts(find(*r, Rule::function_invocation)[0]), "count|distinctX");
  auto d = CypherParser::parse(Rule::cypher, "RETURN count(DISTINCT(x))");
  ASSERT_TRUE(d.ok());
  // DISTINCT followed by a bracket is the keyword. It makes no pair, so the children are the
  // function name and the expression "(x)".
  EXPECT_EQ(child_texts(find(*d, Rule::function_invocation)[0]), "count|(x)");
  auto w = CypherParser::parse(Rule::cypher, "WITH distinctIds AS d RETURN DISTINCT d");
  ASSERT_TRUE(w.ok());
  // distinctIds is a name in WITH, while the later DISTINCT is read as the keyword.
  EXPECT_EQ(find(*w, Rule::return_item)[0].as_str(), "distinctIds AS d");
}

// Each atom of the tree in text order as its kind and text, a literal by the
// kind of literal it is.
std::string atoms_of(const ParseTree& t) {
  // find returns atoms nested inside others as well, such as list elements and CASE branches, in
  // token order with outer atoms first. A literal's level is skipped so that its kind shows, as in
  // list_literal or boolean_literal.
  std::string s;
  for (const Pair& a : find(t, Rule::atom)) {
    Pair c = *a.into_inner().peek();
    if (c.as_rule() == Rule::literal) c = *c.into_inner().peek();
    if (!s.empty()) s += '|';
    s += std::string(rule_name(c.as_rule())) + ' ' + std::string(c.as_str());
  }
  return s;
}

struct ReadAs {
  const char* query;
  const char* atoms;
};

// A failing ASSERT here returns from this helper only, and the caller goes on to its next case.
void expect_atoms(const ReadAs& c) {
  auto r = CypherParser::parse(Rule::cypher, c.query);
  ASSERT_TRUE(r.ok()) << c.query << "\n" << r.error().display();
  EXPECT_EQ(atoms_of(*r), c.atoms) << c.query;
}

// What may follow a RETURN item that ends in a name or literal.
constexpr const char* kAfterReturnItem =
    "expected EOI, union_clause, order_clause, skip_clause, limit_clause, or_kw, xor_kw, and_kw, "
    "comparison_op, or postfix_op";

// Unlike the loop in Rejects, the message is compared in every case and the expected list is not
// checked separately.
void expect_rejected(const Rejected& c) {
  const SyntaxError e = reject(c.query);
  EXPECT_EQ(e.line, c.line) << c.query;
  EXPECT_EQ(e.column, c.column) << c.query << "\n" << e.display();
  EXPECT_EQ(e.message, c.message) << c.query;
}

// TRUE, FALSE and NULL are words: a name that only begins with one of them
// is a name, while the words themselves read as before, whatever follows.
TEST(ParseTreeShape, TrueFalseAndNullEndAtAWordEnd) {
  // In "RETURN true.x" only true is an atom; x is a property key. The expected texts list the WITH
  // atoms before those of RETURN, following token order.
  const ReadAs cases[] = {
      {"RETURN nullable", "variable nullable"},
      {"MATCH (nullable:Person) RETURN nullable.name", "variable nullable"},
      {"MATCH (p:Person) WITH p.age > 30 AS trueAge RETURN trueAge",
       "variable p|integer_literal 30|variable trueAge"},
      {"MATCH (p:Person) RETURN p.name AS falsePositive ORDER BY falsePositive",
       "variable p|variable falsePositive"},
      {"WITH 1 AS nullable, 2 AS True_, 3 AS FALSE1 RETURN nullable + True_ + FALSE1",
       "integer_literal 1|integer_literal 2|integer_literal 3|variable nullable|variable True_"
       "|variable FALSE1"},
      {"RETURN true.x", "boolean_literal true"},
      {"RETURN null[0]", "null_literal null|integer_literal 0"},
      {"RETURN TRUE, Null, fAlSe", "boolean_literal TRUE|null_literal Null|boolean_literal fAlSe"},
      {"RETURN [true,null], {a:false}",
       "list_literal [true,null]|boolean_literal true|null_literal null|map_literal {a:false}"
       "|boolean_literal false"},
      {"RETURN NOT true/* c */AND x IS NULL", "boolean_literal true|variable x"},
  };
  for (const ReadAs& c : cases) expect_atoms(c);
  const Rejected rejected[] = {
      {"RETURN null x", 1, 13, kAfterReturnItem},
      {"RETURN nullable +", 1, 18, "expected atom"},
      {"RETURN a IS NULLABLE", 1, 10, kAfterReturnItem},
  };
  for (const Rejected& c : rejected) expect_rejected(c);
}

// The CASE operand is not tried where WHEN stands, so WHEN and a bracket
// begin the first condition rather than a call of a function named WHEN; a
// name that only begins with when is still an operand.
TEST(ParseTreeShape, CaseOperandNotTriedAtWhen) {
  const struct {
    const char* query;
    const char* children;
  } cases[] = {
      {"RETURN CASE WHEN (p.age > 30) THEN 'old' ELSE 'young' END",
       "(p.age > 30) |'old' |'young' "},
      {"RETURN CASE WHEN(a > 0) THEN 1 END", "(a > 0) |1 "},
      {"RETURN CASE when/* c */(a = 1) THEN 1 END", "(a = 1) |1 "},
      {"RETURN CASE\nWHEN (n.age + 1) IS NULL THEN 1 END", "(n.age + 1) IS NULL |1 "},
      {"RETURN CASE whenX WHEN 1 THEN 2 END", "whenX |1 |2 "},
      {"RETURN CASE WHEN_1 WHEN 1 THEN 2 END", "WHEN_1 |1 |2 "},
      {"RETURN CASE(1) WHEN 1 THEN 2 END", "(1) |1 |2 "},
      {"RETURN CASE n WHEN 1 THEN 2 END", "n |1 |2 "},
      {"RETURN CASE WHEN a > 1 THEN 'x' ELSE 'y' END", "a > 1 |'x' |'y' "},
  };
  for (const auto& c : cases) {
    auto r = CypherParser::parse(Rule::cypher, c.query);
    ASSERT_TRUE(r.ok()) << c.query << "\n" << r.error().display();
    const std::vector<Pair> found = find(*r, Rule::case_expression);
    ASSERT_EQ(found.size(), 1u) << c.query;
    // The child texts are the operand, if any, then each condition and result, then the ELSE
    // value, each with its trailing blank.
    EXPECT_EQ(child_texts(found[0]), c.children) << c.query;
  }
  // Without END the failure is at the end of the text, column 26 for a 25-character query. THEN at
  // column 18 and END at column 13 are not read as a condition or as an operand, so not_expr is
  // expected there.
  const Rejected rejected[] = {
      {"RETURN CASE WHEN a THEN b", 1, 26,
       "expected or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"RETURN CASE WHEN (a) THEN b", 1, 28,
       "expected or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"RETURN CASE WHEN (a > 1) THEN 'x'", 1, 34,
       "expected or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"RETURN CASE WHEN THEN 1 END", 1, 18, "expected not_expr"},
      {"RETURN CASE END", 1, 13, "expected not_expr"},
  };
  for (const Rejected& c : rejected) expect_rejected(c);
}

// CASE is a word too: a name that begins with case is a name, also as the
// result of a branch that another WHEN follows.
TEST(ParseTreeShape, CaseEndsAtAWordEnd) {
  // CASE directly followed by a bracket is still the keyword, with [1] as its operand. caseTitle
  // stays a variable even as a branch result that another WHEN follows.
  const ReadAs cases[] = {
      {"WITH m.title AS caseTitle RETURN CASE WHEN true THEN caseTitle WHEN false THEN 'x' "
       "ELSE 'y' END AS t",
       "variable m|case_expression CASE WHEN true THEN caseTitle WHEN false THEN 'x' ELSE 'y' END"
       "|boolean_literal true|variable caseTitle|boolean_literal false|string_literal 'x'"
       "|string_literal 'y'"},
      {"RETURN casex", "variable casex"},
      {"RETURN case_1, CASEY", "variable case_1|variable CASEY"},
      {"RETURN CASE[1] WHEN [1] THEN 2 END",
       "case_expression CASE[1] WHEN [1] THEN 2 END|list_literal [1]|integer_literal 1"
       "|list_literal [1]|integer_literal 1|integer_literal 2"},
  };
  for (const ReadAs& c : cases) expect_atoms(c);
  const Rejected rejected[] = {
      {"RETURN CASEx WHEN 1 THEN 2 END", 1, 14, kAfterReturnItem},
  };
  for (const Rejected& c : rejected) expect_rejected(c);
}

TEST(ParseTreeShape, LiteralKinds) {
  auto r = CypherParser::parse(Rule::cypher, "RETURN 15, 1.5, 1., 1.e5, 1.5E-3, 007");
  ASSERT_TRUE(r.ok());
  std::string kinds;
  for (const Pair& lit : find(*r, Rule::literal))
    kinds += std::string(rule_name(lit.into_inner().peek()->as_rule())) + ' ';
  // "1." and "1.e5" are floats and "007" is an integer. "1e5" is rejected elsewhere, since the
  // float_literal tests show that an exponent needs a dot.
  EXPECT_EQ(
      kinds,
      "integer_literal float_literal float_literal float_literal float_literal integer_literal ");
}

TEST(ParseTreeShape, NeverInTree) {
  // Leaves of atomic rules have no children, and the rules that run only
  // inside atomic rules (or never win) make no pairs.
  auto r = CypherParser::parse(Rule::cypher,
                               "CALL util.listAll() YIELD x MATCH (`a b`:L)-[:T]->() "
                               "WHERE f.g.h(x) RETURN x // c\n");
  ASSERT_TRUE(r.ok());
  // These are the same seven rules that the corpus test leaves out of its coverage check.
  for (Rule never : {Rule::WHITESPACE, Rule::COMMENT, Rule::standalone_call, Rule::identifier,
                     Rule::backtick_identifier, Rule::namespace_, Rule::keyword})
    EXPECT_TRUE(find(*r, never).empty()) << rule_name(never);
  // A lone CALL without YIELD makes an in_query_call under reading_clause and no standalone_call
  // pair, and procedure_name has no children for util and listAll.
  auto q = CypherParser::parse(Rule::cypher, "CALL util.listAll()");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(
      shape(*q->pairs().peek()),
      "cypher(statement(regular_query(single_query(single_part_query(reading_clause(in_query_call("
      "explicit_procedure_invocation(procedure_name))))))) EOI)");
}

// ---------------------------------------------------------------------------
// Single rules, by id.

TEST(Rules, FromAnyStartRule) {
  const struct {
    Rule rule;
    const char* text;
    bool ok;
    // A start rule need not consume the whole text: "_x1 y" ends at 3. "0x1Fg" ends at 4, but
    // "0X1F" only at 1, because an upper-case X is no hex prefix. A line COMMENT takes its line
    // feed, so it ends at 5. node_labels takes the trailing blank of ":A " but not of ":A :B ".
    std::uint32_t end;  // bytes consumed, or failure position
  } cases[] = {
      {Rule::keyword, "ORDER", true, 5},      {Rule::keyword, "orders", false, 0},
      {Rule::keyword, "ascending", true, 9},  {Rule::keyword, "asc", true, 3},
      {Rule::keyword, "DO", true, 2},         {Rule::keyword, "ends", true, 4},
      {Rule::identifier, "matches", true, 7}, {Rule::identifier, "`a` `", true, 3},
      // A doubled backtick stands for one inside the name, so "`a``" is unclosed.
      {Rule::identifier, "`a``b`", true, 6},  {Rule::identifier, "`a``", false, 0},
      {Rule::variable, "_x1 y", true, 3},     {Rule::variable, "1x", false, 0},
      {Rule::integer_literal, "0x1Fg", true, 4}, {Rule::integer_literal, "0X1F", true, 1},
      {Rule::float_literal, "1.e5", true, 4}, {Rule::float_literal, "1e5", false, 0},
      {Rule::string_literal, "'a\"b'", true, 5}, {Rule::string_literal, "'abc", false, 0},
      {Rule::parameter, "$1abc", true, 2},    {Rule::function_name, "a.b.c(", true, 5},
      {Rule::null_check_op, "IS NOT  NULL", true, 12}, {Rule::null_check_op, "IS NULLx", false, 0},
      {Rule::comparison_op, "<>", true, 2}, {Rule::comparison_op, "STARTS /* x */ WITH", true, 19},
      {Rule::COMMENT, "/**/", true, 4},       {Rule::COMMENT, "/*/", false, 0},
      {Rule::COMMENT, "// x\ny", true, 5},    {Rule::WHITESPACE, "\f", false, 0},
      {Rule::expression, "a + b  ", true, 7}, {Rule::node_labels, ":A :B ", true, 5},
      {Rule::node_labels, ":A ", true, 3},
      {Rule::EOI, "", true, 0},
  };
  for (const auto& c : cases) {
    ParserState st;
    // Every case gets a fresh state, so pos() counts only the bytes that this one rule consumed.
    auto r = CypherParser::parse_into(st, c.rule, c.text);
    EXPECT_EQ(r.ok(), c.ok) << rule_name(c.rule) << " on " << c.text;
    // The position is checked only on success. For failures only ok() is compared and end is left
    // unused.
    if (c.ok && r.ok()) {
      EXPECT_EQ(st.pos(), c.end) << rule_name(c.rule) << " on " << c.text;
    }
  }
}

TEST(Rules, SkipMatchesTheSilentRules) {
  // The engine's hand-written skip against WHITESPACE* (COMMENT WHITESPACE*)*.
  const char* const texts[] = {"", " x", "  /* a */ // b\n  /* c */x", "/* open", "/x", "//",
                               "/**/ /*/ x */y", "\t\r\n// a\r\n/", " /* a */ /* b"};
  for (const char* t : texts) {
    ParserState a;
    a.reset(t);
    a.skip();
    ParserState b;
    b.reset(t);
    // Empty loop bodies apply the rule repeatedly until it fails. Each successful call has moved
    // the position forward.
    while (grammar::WHITESPACE(b)) {
    }
    while (true) {
      const auto m = b.mark();
      if (!grammar::COMMENT(b)) break;
      while (grammar::WHITESPACE(b)) {
      }
      (void)m;
    }
    EXPECT_EQ(a.pos(), b.pos()) << t;
  }
}

// The reserved words, read by the grammar: each, in any case and ended by
// what is no word character, is a keyword and no identifier, and a word that
// only differs from one (cut short, run on, a letter changed) is read by
// keyword and identifier as a plain search of the list says, whatever the
// table look-up that keyword makes of it.
TEST(Rules, ReservedWordsAreNoNames) {
  // The list is compared after setting the 0x20 bit of each byte, which lower-cases ASCII letters.
  // listed("Return") below holding true shows that the list is stored in lower case.
  const auto listed = [](std::string w) {
    for (char& c : w) c = static_cast<char>(c | 0x20);
    return std::find(std::begin(grammar::kReservedWords), std::end(grammar::kReservedWords), w) !=
           std::end(grammar::kReservedWords);
  };
  // As whole texts; `word` reads as a keyword exactly when `reserved`.
  const auto expect_read = [](const std::string& t, std::size_t word, bool reserved) {
    ParserState k, i;
    k.reset(t);
    i.reset(t);
    EXPECT_EQ(grammar::keyword(k), reserved) << t;
    EXPECT_EQ(k.pos(), reserved ? word : 0) << t;
    EXPECT_EQ(grammar::identifier(i), !reserved) << t;
    EXPECT_EQ(i.pos(), reserved ? 0 : word) << t;
  };
  std::vector<std::string> words;
  for (const std::string_view w : grammar::kReservedWords) {
    std::string upper(w), mixed(w);
    for (char& c : upper) c = static_cast<char>(c & ~0x20);
    // mixed has an upper-case first letter and the rest as listed.
    mixed[0] = upper[0];
    for (const std::string& v : {std::string(w), upper, mixed}) {
      // Whatever follows, here nothing, a blank, a bracket, a dot, a minus or the UTF-8 bytes of
      // é, the word reads as a keyword of exactly its own length. A non-ASCII letter therefore
      // ends a word.
      for (const char* end : {"", " ", "(", ".", "-", "\xC3\xA9"})
        expect_read(v + end, v.size(), true);
      // Run-on variants: a letter, a digit, an underscore or S after the word.
      for (const char* more : {"x", "1", "_", "S"}) words.push_back(v + more);
      words.push_back(v.substr(0, v.size() - 1));
      words.push_back(v.substr(1));
      std::string changed = v;
      // Bumping the last letter keeps a lower-case z within the letters by turning it into y.
      // Otherwise "asc", for example, becomes "asd".
      changed.back() = changed.back() == 'z' ? 'y' : static_cast<char>(changed.back() + 1);
      words.push_back(changed);
    }
  }
  // Names that Cypher readers know and words one letter apart.
  for (const char* w : {"x", "A", "ASCEND", "orders", "Do", "dOeS", "nul", "ascendinh",
                        "descendint", "descendinGs", "allShortestPaths", "shortestPath",
                        "filter", "extract", "exist", "_and", "optionall", "yields"})
    words.push_back(w);
  for (const std::string& w : words) {
    // A cut of a one-letter word would be empty, and empty candidates are skipped.
    if (w.empty()) continue;
    expect_read(w, w.size(), listed(w));
    // The second call checks that a blank and another name after the candidate change neither
    // reading.
    expect_read(w + " x", w.size(), listed(w));
  }
  // What is not a name is neither.
  for (const char* t : {"", "@ND", "1and", "\xE2\x84\xAA" "EY"}) {
    ParserState k, i;
    k.reset(t);
    i.reset(t);
    EXPECT_FALSE(grammar::keyword(k)) << t;
    EXPECT_FALSE(grammar::identifier(i)) << t;
  }
  // filter is among the names checked above as a plain identifier, and here it is confirmed to be
  // unlisted.
  EXPECT_TRUE(listed("Return") && listed("YIELD") && !listed("filter"));
}

// ---------------------------------------------------------------------------
// Nesting bound.

TEST(Nesting, DeepTextsFailCleanly) {
  for (const char open : {'(', '['}) {
    // 100000 opening brackets with no closers. The parse must end in the nesting error rather than
    // run through them all.
    const std::string q = "RETURN " + std::string(100000, open) + "1";
    auto r = CypherParser::parse(Rule::cypher, q);
    ASSERT_FALSE(r.ok());
    const SyntaxError& e = r.error();
    EXPECT_EQ(e.message, "query nested too deeply (more than 1000 nested grammar rules)");
    EXPECT_TRUE(e.expected.empty());
    EXPECT_EQ(e.line, 1u);
    // Each bracket nests the whole expression-to-atom chain seen in the shape tests, so the bound
    // is reached within the first couple of hundred columns. It stops after column 8 and before
    // column 200.
    EXPECT_GT(e.column, 8u);
    EXPECT_LT(e.column, 200u);
    const std::string d = e.display();
    // rfind with position 0 is a starts-with test for the location line.
    EXPECT_EQ(d.rfind(" --> 1:", 0), 0u);
    EXPECT_NE(d.find("\n  = query nested too deeply"), std::string::npos);
  }
}

// A text nested past the bound fails with the nesting error on a worker
// thread with a small stack. A run of unary minuses or NOTs is no nesting: it
// fails, or parses, like any flat text.
TEST(Nesting, DeepTextsOnASmallStack) {
  constexpr std::size_t kStack = torvane::testing::stack_size(128 * 1024, 1024 * 1024);
  const struct {
    const char* piece;
    const char* tail;
    bool nesting;        // the nesting error, else an ordinary syntax error...
    const char* message;  // ...with this message
  } cases[] = {
      {"(", "", true, ""},
      {"[", "", true, ""},
      {"{a: ", "", true, ""},
      {"CASE WHEN ", "", true, ""},
      {"[x IN ", "", true, ""},
      {"reduce(a = 0, x IN ", "", true, ""},
      {"EXISTS { ({a: ", "", true, ""},
      {"-", "1", false, "expected atom"},
      {"NOT ", "", false, "expected not_kw or atom"},
  };
  for (const auto& c : cases) {
    std::string q = "RETURN ";
    // Each piece is repeated 20000 times after RETURN. tail closes the minus run with a 1 so that
    // only the second sign can fail.
    for (int i = 0; i < 20000; ++i) q += c.piece;
    q += c.tail;
    std::optional<SyntaxError> error;
    // The parse runs through run_on_stack with a stack of kStack bytes. The error is copied out
    // through the optional captured by reference, and the assert below fails if the parse
    // succeeded.
    torvane::testing::run_on_stack(kStack, [&] {
      auto r = CypherParser::parse(Rule::cypher, q);
      if (!r.ok()) error = r.error();
    });
    ASSERT_TRUE(error.has_value()) << c.piece;
    // An empty expected list marks the nesting error. The minus and NOT runs must give ordinary
    // errors with a non-empty list.
    EXPECT_EQ(error->expected.empty(), c.nesting) << c.piece;
    if (!c.nesting) {
      EXPECT_EQ(error->message, c.message) << c.piece;
    }
  }
  // the minus run fails at its second sign
  const std::string minuses = "RETURN " + std::string(20000, '-') + "1";
  // This matches "RETURN --1" in the rejected table: one sign may stand before an atom, but not a
  // second.
  EXPECT_EQ(reject(minuses).column, 9u);
}

TEST(Nesting, ModerateDepthParses) {
  // 40 levels of each bracket kind must parse, well under the bound hit by the deep texts above.
  const std::string q = "RETURN " + std::string(40, '(') + "1" + std::string(40, ')') + ", " +
                        std::string(40, '[') + "1" + std::string(40, ']');
  EXPECT_TRUE(CypherParser::parse(Rule::cypher, q).ok());
}

// ---------------------------------------------------------------------------
// Corpus: every query parses or fails with a report, and every rule that can
// make a pair does so somewhere.

TEST(Corpus, EveryQueryParsesOrFails) {
  const auto files = torvane::testing::corpus_files(torvane::testing::corpus_dir());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << torvane::testing::corpus_dir();
  std::set<Rule> seen;
  std::size_t total = 0, accepted = 0, too_deep = 0;
  for (const auto& f : files) {
    std::size_t n = 0, ok = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& q : torvane::testing::read_queries(f)) {
      ++n;
      auto r = CypherParser::parse(Rule::cypher, q);
      if (r.ok()) {
        ++ok;
        // seen gathers the rule of every pair of each accepted query, folded levels included,
        // through all_pairs.
        for (const Pair& p : all_pairs(*r)) seen.insert(p.as_rule());
      } else {
        const SyntaxError& e = r.error();
        // The failure position may equal the text's size, the end of the text, but may not go past
        // it.
        EXPECT_LE(e.position, q.size());
        EXPECT_FALSE(e.display().empty());
        // too_deep counts nesting errors, identified by their empty expected list; it must stay at
        // zero.
        if (e.expected.empty()) ++too_deep;
      }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Prints each file's query count, accepted count and elapsed milliseconds.
    std::printf("%-45s %6zu queries, %6zu accepted (%.1f ms)\n", f.filename().c_str(), n, ok, ms);
    total += n;
    accepted += ok;
  }
  std::printf("corpus: %zu queries, %zu accepted\n", total, accepted);
  // Constructs the corpus happens not to hold in an accepted query.
  for (const char* q :
       {"FOREACH (x IN [1] | CREATE (n))", "MATCH p = shortestPath((a)-->(b)) RETURN p"}) {
    auto r = CypherParser::parse(Rule::cypher, q);
    ASSERT_TRUE(r.ok()) << q;
    // These two queries add the rules of their tokens to seen, for constructs that no accepted
    // corpus query holds.
    for (const Token& t : r->tokens) seen.insert(t.rule);
  }
  EXPECT_EQ(too_deep, 0u);
  // Every Rule value from 0 to rule_count - 1 must appear somewhere, except the seven rules that
  // make no pairs, as NeverInTree shows.
  for (std::size_t i = 0; i < rule_count; ++i) {
    const Rule r = static_cast<Rule>(i);
    const bool never = r == Rule::WHITESPACE || r == Rule::COMMENT || r == Rule::standalone_call ||
                       r == Rule::identifier || r == Rule::backtick_identifier ||
                       r == Rule::namespace_ || r == Rule::keyword;
    if (!never) {
      EXPECT_TRUE(seen.count(r)) << "no pair of " << rule_name(r) << " in the corpus";
    }
  }
}
