#pragma once
// What the parse engine makes of a text, in each of its modes, for the tests
// that compare the product engine (memo and shortcuts on) with the plain one;
// and the texts they compare on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "parser/cypher_parser.hpp"
#include "parser/engine.hpp"

namespace torvane::parser {

struct Verdict {
  bool ok = false;
  bool out_of_work = false;  // stopped by the bound on rule attempts
  std::vector<Token> tokens;
  SyntaxError error{};
  std::uint64_t attempts = 0;
  std::uint32_t peak_depth = 0;
  std::size_t tokens_saved = 0;
};

// The engine's two switches: the product runs with both on, the plain engine
// with both off. Tests fold every text unless told not to, which only large
// texts do in use.
struct Engine {
  bool memo, shortcuts;
  bool fold = true;
};
constexpr Engine kPlain{false, false}, kProduct{true, true}, kShortcutsOnly{false, true};

inline Verdict read(ParserState& st, std::string_view q, Rule start = Rule::cypher) {
  auto r = CypherParser::parse_into(st, start, q);
  Verdict v;
  v.ok = r.ok();
  v.out_of_work = st.stopped() == ParserState::Stop::out_of_work;
  v.attempts = st.attempts();
  v.peak_depth = st.peak_depth();
  v.tokens_saved = st.tokens_saved();
  if (r.ok()) {
    v.tokens.assign(st.tokens().begin(), st.tokens().end());
  } else {
    v.error = r.error();
  }
  return v;
}

inline Verdict verdict(std::string_view q, Engine engine, Rule start = Rule::cypher) {
  ParserState st;
  st.set_memo(engine.memo);
  st.set_shortcuts(engine.shortcuts);
  st.set_fold_from(engine.fold ? 0 : UINT32_MAX);
  return read(st, q, start);
}

// With the memo on or off, the shortcuts alike.
inline Verdict verdict(std::string_view q, bool memo, Rule start = Rule::cypher) {
  return verdict(q, memo ? kProduct : kPlain, start);
}

inline void expect_same(std::string_view q, const Verdict& a, const Verdict& b) {
  ASSERT_EQ(a.ok, b.ok) << q;
  ASSERT_EQ(a.tokens.size(), b.tokens.size()) << q;
  for (std::size_t i = 0; i < a.tokens.size(); ++i) {
    const Token &x = a.tokens[i], &y = b.tokens[i];
    ASSERT_TRUE(x.offset == y.offset && x.partner == y.partner && x.rule == y.rule &&
                x.closing == y.closing && x.inner == y.inner)
        << q << " differs at token " << i;
  }
  EXPECT_EQ(a.error.position, b.error.position) << q;
  EXPECT_EQ(a.error.expected, b.error.expected) << q;
  EXPECT_EQ(a.error.display(), b.error.display()) << q;
}

// Nested texts: `open` `depth` times, `middle`, then `close` `closes` times.
inline std::string nested(const char* head, const char* open, const char* middle, const char* close,
                          int depth, int closes) {
  std::string q = head;
  for (int i = 0; i < depth; ++i) q += open;
  q += middle;
  for (int i = 0; i < closes; ++i) q += close;
  return q;
}

struct NestedShape {
  const char *head, *open, *middle, *close;
};

// Real queries, file by file, and for every fifth query of a file a cut and
// a spliced copy: the same copies every run.
inline std::vector<std::string> with_copies(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> texts;
  std::uint32_t x = 2463534242u;  // xorshift
  const auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  const char* const pieces[] = {"(", ")", "[", "]", "{", "}", ",", " ", "x", "IN ", "[x IN ", "..",
                                "|", "'", "/*", "WITH ", "RETURN "};
  for (const auto& f : files) {
    std::size_t n = 0;
    for (const std::string& q : torvane::testing::read_queries(f)) {
      texts.push_back(q);
      if (n++ % 5 != 0 || q.empty()) continue;
      std::size_t at = next() % (q.size() + 1);
      while (at < q.size() && (static_cast<unsigned char>(q[at]) & 0xC0) == 0x80) ++at;
      texts.push_back(q.substr(0, at));
      texts.push_back(q.substr(0, at) + pieces[next() % std::size(pieces)] + q.substr(at));
    }
  }
  return texts;
}

// The corpus and its copies; empty where the corpus is absent, which the
// tests report as a skip.
inline std::vector<std::string> corpus_and_copies() {
  return with_copies(torvane::testing::corpus_files(torvane::testing::corpus_dir()));
}

// Some hundreds of real queries kept in the repository, chosen to hold many
// constructs, and their copies: the real texts a clone without the corpus reads.
inline std::vector<std::string> slice_and_copies() {
  const std::filesystem::path slice = TORVANE_QUERY_SLICE;
  std::vector<std::string> texts = with_copies({slice});
  if (texts.size() < 100) ADD_FAILURE() << "the query slice " << slice << " is missing or short";
  return texts;
}

// "no corpus at {dir}", for a test that skips the corpus.
inline std::string no_corpus() {
  return "no corpus at " + torvane::testing::corpus_dir().string();
}

// A text and the rule to start it from.
struct Started {
  Rule start;
  std::string text;
};

// Every byte, alone and before a few rests, from the rules that fail at once
// where their first byte cannot begin them.
inline std::vector<Started> first_byte_texts() {
  std::vector<Started> out;
  for (Rule start : {Rule::literal, Rule::postfix_op, Rule::comparison_op, Rule::properties,
                     Rule::variable, Rule::label_name, Rule::property_key_name, Rule::atom})
    for (int b = -1; b < 256; ++b)
      for (const char* rest : {"", "x", " 1", "(a)", "s NULL", "N 1"})
        out.push_back({start, (b < 0 ? "" : std::string(1, static_cast<char>(b))) + rest});
  return out;
}

// Words, dots and backticked parts, then what may follow a function's name.
inline std::vector<Started> call_texts() {
  std::vector<Started> out;
  for (const char* head : {"a", "a.b", "count", "a.count.b", "a.count", "`x`", "`x`.y", "a.`b`",
                           "`x", "a.`b", "a .b", "a.", "_1", "1", "a.1", "a._", "exists", "a..b",
                           "`a`b", "a`b`", "a.b.", "", "`a``b`", "a.`b``c`", "`a``"})
    for (const char* rest : {"", "(", " (", "/* c */ (1)", "//x\n()", " x", "(x)", ".(", "`(", "/(",
                             "/* ("})
      for (Rule start : {Rule::function_invocation, Rule::atom, Rule::expression})
        out.push_back({start, std::string(head) + rest});
  return out;
}

// Every operator, after a skip and without one, cut short, and operands
// nested around the bound on depth, where not all the levels can open at
// once (and names, read without the attempts of identifier, may not be read).
inline std::vector<Started> operator_texts() {
  std::vector<std::string> texts;
  for (const char* op : {" OR ", " XOR ", " AND ", " = ", " <> ", " < ", " <= ", " =~ ", " IN ",
                         " STARTS WITH ", " ENDS WITH ", " CONTAINS ", " + ", " - ", " * ", " / ",
                         " % ", " ^ ", "+", "^", " or", "/* c */ - ", "// c\n% "}) {
    for (const char* rhs : {"b", "NOT b", "-b", "b.c", "", "NOT", "-", "b IS NULL"})
      for (const char* lhs : {"a", "NOT a", "- a", "NOT NOT -a.x"})
        texts.push_back(std::string(lhs) + op + rhs);
  }
  for (const char* q : {"a OR b XOR c AND NOT d = e + f * g % h ^ -i", "a ^ b ^ c % d % e", "a ORb",
                        "a XORb", "a ANDb", "NOTa", "a IS NOT NULL AND b", "a /*", "a / * b",
                        "1 - -1", "a--b", " a ", "NOT", "", "x IN [1, 2] OR y"})
    texts.push_back(q);
  // Outer lists shift where the bound falls within the levels of an operand.
  for (int depth : {60, 68, 69, 70, 71, 72, 75})
    for (const char* inner : {"1", "-1", "NOT 1", "1 + 2", "1 +", "x.y", "`x`", "x:A"})
      for (int lists = 0; lists < 16; ++lists)
        texts.push_back(nested(std::string(lists, '[').c_str(), "(", inner, ")", depth, depth) +
                        std::string(lists, ']'));
  std::vector<Started> out;
  for (const std::string& q : texts)
    for (Rule start : {Rule::expression, Rule::or_expr, Rule::comparison_expr, Rule::unary_expr})
      out.push_back({start, q});
  return out;
}

}  // namespace torvane::parser
