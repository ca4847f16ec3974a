// The engine's shortcuts: rules that fail at once, names read without their
// inner attempts and the operator levels run as one count exactly as the
// plain engine does, over the corpus, a slice of it kept here, every short
// text of a few bytes and the texts where the shortcuts cut; and the costs
// and first bytes they read off the bodies are those the plain engine meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine_verdicts.hpp"
#include "parser/engine.hpp"
#include "parser/grammar.hpp"
#include "parser/peg.hpp"

using namespace torvane::parser;

// ---------------------------------------------------------------------------
// Shortcuts: rules that fail at once, names read without their inner
// attempts and the operator levels run as one stand for attempts that the
// plain engine makes. Their counts drive the bounds on work and depth, so
// with the memo off they must count exactly as the plain engine does: the
// same rule attempts, the same deepest nesting, the same stop.

void expect_counted_same(std::string_view q, Rule start) {
  const Verdict plain = verdict(q, kPlain, start), fast = verdict(q, kShortcutsOnly, start);
  expect_same(q, fast, plain);
  EXPECT_EQ(fast.attempts, plain.attempts) << rule_name(start) << ": " << q.substr(0, 80);
  EXPECT_EQ(fast.peak_depth, plain.peak_depth) << rule_name(start) << ": " << q.substr(0, 80);
  EXPECT_EQ(fast.out_of_work, plain.out_of_work) << rule_name(start) << ": " << q.substr(0, 80);
}

TEST(Shortcuts, CountAsThePlainEngineOverTheCorpus) {
  const std::vector<std::string> corpus = corpus_and_copies();
  if (corpus.empty()) GTEST_SKIP() << no_corpus();
  for (const std::string& q : corpus) {
    for (Rule start : {Rule::cypher, Rule::expression}) {
      expect_counted_same(q, start);
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
  }
}

TEST(Shortcuts, CountAsThePlainEngineOverTheSlice) {
  for (const std::string& q : slice_and_copies()) {
    for (Rule start : {Rule::cypher, Rule::expression, Rule::pattern, Rule::statement}) {
      expect_counted_same(q, start);
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
  }
}

// Every text of one to three bytes of an alphabet, after a prefix, from a
// start rule. The alphabets hold the bytes that begin the shortcuts' rules or
// rule them out: letters that begin or end reserved words, in either case,
// digits, signs, brackets, quotes, backtick, "$", ".", a blank; so each
// shortcut meets every such first byte, and texts cut short just past it.
TEST(Shortcuts, CountAsThePlainEngineOnEveryShortText) {
  constexpr std::string_view kExpression = "aNoRxtEIsLdY_01+-*/%^=<>!~()[]{}'\"`$.,:| ";
  constexpr std::string_view kClause = "MRWOCUDSEmrw_1(){}[]:-<>=,;/'`$. ";
  constexpr std::string_view kPattern = "aNx_1(){}[]:-<>*.|,'`$= ";
  const struct {
    Rule start;
    std::string_view prefix, alphabet;
  } cases[] = {
      {Rule::expression, "", kExpression}, {Rule::cypher, "RETURN ", kExpression},
      {Rule::statement, "", kClause},      {Rule::cypher, "", kClause},
      {Rule::pattern, "", kPattern},       {Rule::cypher, "MATCH ", kPattern},
  };
  ParserState plain, fast, product;
  for (ParserState* st : {&plain, &fast, &product}) st->set_fold_from(0);
  plain.set_memo(false);
  plain.set_shortcuts(false);
  fast.set_memo(false);
  std::size_t texts = 0;
  for (const auto& [start, prefix, alphabet] : cases) {
    const std::size_t n = alphabet.size();
    for (std::size_t length = 1; length <= 3; ++length) {
      std::size_t count = 1;
      for (std::size_t i = 0; i < length; ++i) count *= n;
      for (std::size_t k = 0; k < count; ++k) {
        std::string q(prefix);
        for (std::size_t i = 0, rest = k; i < length; ++i, rest /= n) q += alphabet[rest % n];
        const Verdict p = read(plain, q, start), f = read(fast, q, start);
        expect_same(q, f, p);
        EXPECT_EQ(f.attempts, p.attempts) << rule_name(start) << ": " << q;
        EXPECT_EQ(f.peak_depth, p.peak_depth) << rule_name(start) << ": " << q;
        EXPECT_EQ(f.out_of_work, p.out_of_work) << rule_name(start) << ": " << q;
        expect_same(q, read(product, q, start), p);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
        ++texts;
      }
    }
  }
  EXPECT_GT(texts, 100000u);
}

TEST(Shortcuts, CountAsThePlainEngineWhereTheyCut) {
  for (const auto& texts : {first_byte_texts(), call_texts(), operator_texts()}) {
    for (const auto& [start, q] : texts) {
      expect_counted_same(q, start);
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
  }
}

// Every cut of `q` from its start counts alike with the shortcuts alone and
// reads alike with the memo too; so does the rest of each cut after its first
// `expression_at` bytes, as an expression, where that is given. False at the
// first failure.
bool every_cut_counts_same(std::string_view q, std::size_t expression_at = std::string::npos) {
  for (std::size_t n = 0; n <= q.size(); ++n) {
    const std::string_view cut = q.substr(0, n);
    expect_counted_same(cut, Rule::cypher);
    expect_same(cut, verdict(cut, kProduct), verdict(cut, kPlain));
    if (n >= expression_at) {
      const std::string_view e = cut.substr(expression_at);
      expect_counted_same(e, Rule::expression);
      expect_same(e, verdict(e, kProduct, Rule::expression), verdict(e, kPlain, Rule::expression));
    }
    if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return false;
  }
  return true;
}

// SET and REMOVE items of every form, and every text cut short of them, so
// that each alternative of the items fails at each of its places.
TEST(Shortcuts, CountAsThePlainEngineOnSetAndRemoveItems) {
  const char* const queries[] = {
      "MATCH (n) SET n:A:B RETURN n",
      "MATCH (n) SET n : A :B",
      "MATCH (n) SET n::A, n: :`B`",
      "MATCH (n) SET n += {a: 1}, n = {}",
      "MATCH (n) SET n.a.b = 1 RETURN n",
      "MATCH (n) SET n:::A",
      "MATCH (n) REMOVE n:A:B, n::C RETURN n",
      "MATCH (n) REMOVE n.a.b, n: :A",
      "MERGE (a) ON MATCH SET a:L ON CREATE SET a::M",
  };
  for (const char* q : queries)
    if (!every_cut_counts_same(q)) return;
}

// Names that begin with TRUE, FALSE, NULL, CASE or WHEN beside the words
// themselves, and CASE with and without its operand, cut at every length, so
// that each word end and the test for WHEN fail and pass at each place; as a
// whole query and as an expression.
TEST(Shortcuts, CountAsThePlainEngineAtWordEnds) {
  const char* const queries[] = {
      "RETURN trueAge, nullx, FALSE_1, true.x, null[0], NULL, False",
      "RETURN CASE WHEN (p.age > 30) THEN caseTitle WHEN whenX THEN 1 ELSE casex END",
      "RETURN CASE whenX WHEN 1 THEN 2 END, CASE(1) WHEN 1 THEN 2 END",
      "RETURN CASE WHEN(a) THEN null END, CASEx WHEN 1 THEN 2 END",
  };
  for (const char* q : queries)
    if (!every_cut_counts_same(q, std::string_view("RETURN ").size())) return;
}

// Nested shapes that the plain engine reads once per level, so that it
// reaches the bound on depth within its bound on work: brackets, lists,
// maps, NOT and minus before an operand, operator chains, postfix
// operators, calls and CASE. An unclosed subscript is read again as a slice
// at every level (as a slice is, closed or not), so those shapes stay closed.
const struct {
  NestedShape shape;
  bool closed_only;
} kDeepShapes[] = {
    {{"", "(", "1", ")"}, false},
    {{"", "[", "1", "]"}, false},
    {{"", "{a: ", "1", "}"}, false},
    {{"", "NOT (", "x", ")"}, false},
    {{"", "NOT NOT -(", "x", ")"}, false},
    {{"", "-(", "1", ")"}, false},
    {{"", "NOT ", "x", ""}, false},
    {{"", "1 + (", "1", ")"}, false},
    {{"", "a OR (", "b", ")"}, false},
    {{"", "a AND NOT b = (", "c", ")"}, false},
    {{"", "2 ^ (", "1", ")"}, false},
    {{"", "x.y[", "0", "]"}, true},
    {{"", "f(", "1", ")"}, false},
    {{"", "a.b(", "1", ")"}, false},
    {{"", "CASE WHEN ", "x", " THEN 1 END"}, false},
    {{"", "[1, (", "1", ")]"}, false},
    {{"", "{a: 1, b: [", "x", "]}"}, false},
};

// Texts too short to fold, where stacks of levels close in one pass of
// their own.
TEST(Shortcuts, CountAsThePlainEngineUnfolded) {
  constexpr Engine kPlainUnfolded{false, false, false}, kShortcutsUnfolded{false, true, false},
      kProductUnfolded{true, true, false};
  for (const auto& texts : {operator_texts(), call_texts()}) {
    for (const auto& [start, q] : texts) {
      const Verdict plain = verdict(q, kPlainUnfolded, start),
                    fast = verdict(q, kShortcutsUnfolded, start);
      expect_same(q, fast, plain);
      EXPECT_EQ(fast.attempts, plain.attempts) << rule_name(start) << ": " << q.substr(0, 80);
      EXPECT_EQ(fast.peak_depth, plain.peak_depth) << rule_name(start) << ": " << q.substr(0, 80);
      expect_same(q, verdict(q, kProductUnfolded, start), plain);
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
  }
  const std::vector<std::string> corpus = corpus_and_copies();
  for (const auto& texts : {slice_and_copies(), corpus}) {
    for (const std::string& q : texts) {
      expect_same(q, verdict(q, kProductUnfolded), verdict(q, kPlainUnfolded));
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
    }
  }
  if (corpus.empty()) GTEST_SKIP() << "the rest read alike; " << no_corpus();
}

// Each shape nested to the deepest text the bound lets through, a level
// either side, closed, one short and open, under up to 15 outer lists, so
// that the bound falls at every rule attempt within a level; as a whole query
// and as an expression.
TEST(Shortcuts, CountAsThePlainEngineAroundTheDepthBound) {
  for (const auto& [s, closed_only] : kDeepShapes) {
    for (int lists = 0; lists < 16; ++lists) {
      const std::string before = "RETURN " + std::string(lists, '['), after(lists, ']');
      const auto text = [&](int depth, int closes) {
        return before + nested(s.head, s.open, s.middle, s.close, depth, closes) + after;
      };
      int lo = 1, hi = 1000;  // the deepest text that is not rejected as too deep lies in [lo, hi)
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        const Verdict v = verdict(text(mid, mid), kProduct);
        (!v.ok && v.error.expected.empty() ? hi : lo) = mid;
      }
      for (int depth = lo - 1; depth <= lo + 1; ++depth) {
        for (int closes : {depth, depth - 1, 0}) {
          if (closed_only && closes != depth) continue;
          const std::string q = text(depth, closes);
          expect_counted_same(q, Rule::cypher);
          expect_counted_same(std::string_view(q).substr(7), Rule::expression);
          if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
        }
      }
    }
  }
}

// The cost that the grammar's compile-time checks of its shortcuts read off a
// body (peg::fail_cost), against the plain engine running that body where
// nothing of it begins: the attempts inside the rule's own, how deep they
// reach, and whether the body matches all the same.
template <class Body>
void expect_cost_as_run(const char* name, const Body& body) {
  // The rules these bodies try fail at their first sign or word, except
  // variable, which tries identifier, and that keyword and backtick_identifier.
  const auto rule_cost = [](RuleFn f) {
    return f == grammar::variable ? peg::FailCost{3, 2} : peg::FailCost{};
  };
  const peg::FailCost cost = peg::fail_cost(body, rule_cost);
  for (const std::string_view text : {"", "#", "?x"}) {
    ParserState st;
    st.set_memo(false);
    st.set_shortcuts(false);
    st.reset(text);
    EXPECT_EQ(st.rule(Rule::atom, body), cost.passes) << name << " on '" << text << "'";
    EXPECT_EQ(st.attempts(), 1 + cost.attempts) << name << " on '" << text << "'";
    EXPECT_EQ(st.peak_depth(), 1 + cost.below) << name << " on '" << text << "'";
  }
}

TEST(Shortcuts, FailCostAsThePlainEngineRunsIt) {
  using namespace peg;
  using namespace grammar;
  expect_cost_as_run("choice", alt(null_literal, parameter, map_literal));
  expect_cost_as_run("optional parts first", seq(opt(null_literal), star(parameter), map_literal));
  expect_cost_as_run("lookahead", seq(neg(keyword), map_literal));
  expect_cost_as_run("double lookahead", seq(neg(neg(keyword)), map_literal));
  expect_cost_as_run("nested rules",
                     atomic(alt(seq(lit<"x">, parameter), variable, backtick_identifier)));
  expect_cost_as_run("repeated", plus(seq(variable, lit<".">)));
  expect_cost_as_run("empty match", seq(opt(null_literal), opt(parameter)));
  expect_cost_as_run("choice ends at an empty match",
                     alt(opt(null_literal), parameter, map_literal));
  expect_cost_as_run("word first", seq(kw<"CASE">, null_literal));
}

// The bytes that the shortcuts read off a body (peg::first_bytes), against
// the plain engine running that body on texts that begin with each byte:
// where it matches having read text, that first byte is in the set, and where
// it matches having read none, the body is marked as able to. Each set is the
// one expected too, so that none is larger than it need be.
std::string members(const CharSet& set) {
  std::string out;
  for (int b = 0; b < 256; ++b)
    if (set.has(static_cast<unsigned char>(b))) out += static_cast<char>(b);
  return out;
}

// The bytes a name can begin with, in byte order.
constexpr std::string_view kNameBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_`abcdefghijklmnopqrstuvwxyz";

template <class Body>
void expect_first_as_run(const char* name, const Body& body, std::string_view expected,
                         bool matches_empty) {
  // The rules these bodies try, as their own bodies begin: variable reads a name.
  const auto rule_first = [](RuleFn f, bool) {
    const std::string_view first = f == grammar::null_literal  ? "nN"
                                   : f == grammar::parameter   ? "$"
                                   : f == grammar::map_literal ? "{"
                                                               : kNameBytes;
    return peg::FirstBytes{bytes_where([&](unsigned char b) {
                             return first.find(static_cast<char>(b)) != std::string_view::npos;
                           }),
                           false};
  };
  const peg::FirstBytes first = peg::first_bytes(body, rule_first, false);
  std::string sorted(expected);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(members(first.bytes), sorted) << name;
  EXPECT_EQ(first.matches_empty, matches_empty) << name;
  for (int b = -1; b < 256; ++b) {
    for (const char* rest : {"", "{}", " {}", "* c */ {}", "ULL", "ULL {}", "x", "1", "-1"}) {
      const std::string text = (b < 0 ? "" : std::string(1, static_cast<char>(b))) + rest;
      ParserState st;
      st.set_memo(false);
      st.set_shortcuts(false);
      st.reset(text);
      if (!st.rule(Rule::atom, body)) continue;
      if (st.pos() == 0) {
        EXPECT_TRUE(first.matches_empty) << name << " matches '" << text << "' reading nothing";
      } else {
        EXPECT_TRUE(first.bytes.has(static_cast<unsigned char>(text[0])))
            << name << " matches '" << text << "'";
      }
    }
  }
}

TEST(Shortcuts, FirstBytesAsThePlainEngineRunsIt) {
  using namespace peg;
  using namespace grammar;
  expect_first_as_run("choice", alt(null_literal, parameter, map_literal), "nN${", false);
  expect_first_as_run("optional part, then the skip", seq(opt(null_literal), map_literal),
                      "nN{ \t\r\n/", false);
  expect_first_as_run("no skip in atomic context",
                      atomic(seq(opt(lit<"-">), range<'0', '9'>)), "-0123456789", false);
  expect_first_as_run("lookahead, then the skip", seq(neg(keyword), variable),
                      std::string(kNameBytes) + " \t\r\n/", false);
  expect_first_as_run("lookahead in atomic context", atomic(seq(neg(keyword), variable)),
                      kNameBytes, false);
  expect_first_as_run("word end", seq(kw<"IN">, we, opt(map_literal)), "iI", false);
  expect_first_as_run("repetition", star(seq(lit<"-">, range<'0', '9'>)), "-", true);
  expect_first_as_run("choice ends at an empty match", alt(opt(null_literal), parameter), "nN$",
                      true);
}
