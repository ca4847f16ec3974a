// The parse engine's memo: remembered attempts give the plain engine's
// verdict in every respect, nested texts cost work linear in their length,
// chains of operators are no nesting, and a state reused from parse to parse
// reads as a fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine_verdicts.hpp"
#include "parser/cypher_parser.hpp"
#include "parser/engine.hpp"

using namespace torvane::parser;

// ---------------------------------------------------------------------------
// Remembered attempts: the parse state replays an attempt of a remembered rule
// made before at the same position. Its verdict must be the plain engine's in
// every respect, and nested texts that the plain engine reads again at every
// level must cost work linear in their length.
// Every chain of operators is a repetition in the grammar (NOT and the
// postfix operators as well as the binary levels), so a chain of any length
// parses into one level pair holding all its operands: no nesting, and a
// few rule attempts per byte, alike in the plain and the remembering engine.
TEST(Nesting, FlatChainsAreNoNesting) {
  const struct {
    const char *head, *step, *tail;
  } cases[] = {
      {"RETURN 1", " + 1", ""},
      {"RETURN 'a'", " + 'a'", ""},
      {"MATCH (n) WHERE n.a = 0", " OR n.a = 1", " RETURN n"},
      {"MATCH (n) WHERE n.a <> 0", " AND n.a <> 1", " RETURN n"},
      {"RETURN a", " XOR b", ""},
      {"RETURN ", "NOT ", "x"},
      {"RETURN a", " < b", ""},
      {"RETURN a", " * b / c", ""},
      {"RETURN a", " % b", ""},
      {"RETURN a", " ^ b", ""},
      {"RETURN n", ".a", ""},
      {"RETURN n", "[0]", ""},
      {"RETURN n", "[0 ..]", ""},
      {"RETURN n", " IS NOT NULL", ""},
  };
  for (const auto& c : cases) {
    std::string q = c.head;
    for (int i = 0; i < 100000; ++i) q += c.step;
    q += c.tail;
    const Verdict v = verdict(q, true);
    ASSERT_TRUE(v.ok) << c.step << ": " << v.error.display();
    expect_same(q, v, verdict(q, false));
    std::uint32_t depth = 0, deepest = 0;
    for (const Token& t : v.tokens) deepest = std::max(deepest, t.closing ? depth-- : ++depth);
    EXPECT_LT(deepest, 40u) << c.step;
    EXPECT_LE(v.attempts, 20 * q.size()) << c.step;
  }
}

// Shapes that the plain engine reads again at every level (the open ones
// about 2.5 times per level, so 2^depth-fold), and some that it does not.
const NestedShape kShapes[] = {
    {"RETURN ", "[x IN ", "", ""},                 // list literal, then list comprehension
    {"RETURN ", "[x IN ", "x", "]"},
    {"RETURN ", "[x IN l WHERE ", "x", "]"},
    {"RETURN ", "x[", "1", ""},                    // subscript, then slice
    {"RETURN ", "x[", "1", "..]"},
    {"RETURN ", "x[[x IN ", "1", "]..]"},
    {"RETURN ", "reduce(a = 0, x IN ", "", ""},    // reduce, then a function call
    {"RETURN ", "all(x IN ", "", ""},              // quantifier, then a function call
    {"RETURN ", "any(x IN [y IN ", "x", "])"},
    {"RETURN ", "{a: [x IN ", "x", "]}"},
    {"UNWIND ", "[x IN ", "x", "]"},
    {"FOREACH (y IN ", "[x IN ", "x", "]"},
    {"FOREACH (x IN l | ", "FOREACH (x IN l | ", "CREATE ()", ")"},
    {"MATCH (n {a: ", "[x IN ", "x", "]"},
    {"RETURN ", "EXISTS { (n {a: ", "1", "}) }"},
    {"RETURN ", "CASE ", "", ""},
    {"RETURN ", "(", "1", ")"},
    {"RETURN ", "[", "1", "]"},
    {"RETURN ", "f(", "1", ")"},
};

TEST(Memo, SameVerdictAsThePlainEngine) {
  std::vector<std::string> texts;
  // every shape closed, one short and left open, at depths the plain engine
  // still parses within the bound on attempts, and past the nesting bound
  for (const NestedShape& s : kShapes)
    for (int depth : {1, 2, 4, 6, 100})
      for (int closes : {depth, depth - 1, 0})
        texts.push_back(nested(s.head, s.open, s.middle, s.close, depth, closes));
  for (std::string& q : slice_and_copies()) texts.push_back(std::move(q));
  const std::vector<std::string> corpus = corpus_and_copies();
  texts.insert(texts.end(), corpus.begin(), corpus.end());
  for (const std::string& q : texts) {
    const Verdict plain = verdict(q, false);
    ASSERT_FALSE(plain.out_of_work) << q;
    expect_same(q, verdict(q, true), plain);
    if (::testing::Test::HasFatalFailure()) return;
  }
  if (corpus.empty()) GTEST_SKIP() << "shapes and slice read alike; " << no_corpus();
}

// Rules that fail at once when their first byte cannot begin them must do so
// exactly as their bodies would, down to the count of attempts.
TEST(Memo, FailingAtOnceAsTheBodyWould) {
  for (const auto& [start, q] : first_byte_texts()) {
    const Verdict plain = verdict(q, false, start), fast = verdict(q, true, start);
    expect_same(q, fast, plain);
    // (inner rules that fail at once may count differently)
    const bool at_once =
        !plain.ok && plain.error.position == 0 && plain.error.expected == std::vector{start};
    if (at_once) {
      EXPECT_EQ(fast.attempts, plain.attempts) << rule_name(start) << ": " << q;
    }
  }
}

// A function call is ruled out by what follows the words, dots and
// backticked parts at its start; the verdict stays the body's.
TEST(Memo, FunctionCallRuledOutByWhatFollows) {
  for (const auto& [start, q] : call_texts()) {
    expect_same(q, verdict(q, true, start), verdict(q, false, start));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The operator levels run as one must give what the level rules give.
TEST(Memo, OperatorLevelsAsTheRulesWould) {
  for (const auto& [start, q] : operator_texts()) {
    expect_same(q, verdict(q, true, start), verdict(q, false, start));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Memo, NestedTextsCostLinearWork) {
  // Each shape at the deepest nesting that the bound lets through, alone, as
  // a list of such items and around a long operand. Counted in rule attempts
  // and tokens the memo moved aside, which the grammar benchmark turns into
  // time.
  constexpr std::uint64_t kAttemptsPerByte = 64;
  for (const NestedShape& s : kShapes) {
    for (int closes : {0, 1, 2}) {
      const auto text = [&](int depth) {
        return nested(s.head, s.open, s.middle, s.close, depth, closes ? depth - closes + 1 : 0);
      };
      int lo = 1, hi = 1000;  // the deepest text that is not rejected as too deep lies in [lo, hi)
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        const Verdict v = verdict(text(mid), true);
        (!v.ok && v.error.expected.empty() ? hi : lo) = mid;
      }
      const std::string deepest = text(lo);
      const std::string item = deepest.substr(std::string_view(s.head).size());
      std::string list = deepest;
      while (list.size() < 16 * 1024) list += ", " + item;
      std::string middle = s.middle;  // a long flat operand in the innermost place
      while (middle.size() < 16 * 1024) middle += " + 1";
      const std::string around =
          nested(s.head, s.open, middle.c_str(), s.close, lo, closes ? lo - closes + 1 : 0);
      for (const std::string& q : {deepest, list, around}) {
        const Verdict v = verdict(q, true);
        EXPECT_LE(v.attempts, kAttemptsPerByte * q.size()) << q.substr(0, 60);
        // runs within runs are not copied once per level
        EXPECT_LE(v.tokens_saved, kAttemptsPerByte * q.size()) << q.substr(0, 60);
      }
    }
  }
}

// A state keeps its buffers from parse to parse, and gives large ones back:
// what one parse left in the memo must not reach the next, longer or shorter.
TEST(Memo, ReusedStateReadsAsAFreshOne) {
  const std::string longer = "RETURN " + std::string(300, '[') + "1" + std::string(300, ']');
  // More cells written than the memo lists, and unclosed: read again for its report.
  std::string many = "RETURN [";
  for (int i = 0; i < 6000; ++i) many += "1, ";
  many += "1";
  const std::string_view texts[] = {"MATCH (a) RETURN a.x + 1",
                                    longer,
                                    "RETURN [1, 2]",
                                    many,
                                    "RETURN [1, 2",
                                    "MATCH (a) WITH a RETURN a",
                                    longer,
                                    many,
                                    "RETURN 1"};
  ParserState st;
  st.set_fold_from(0);
  for (const std::size_t keep : {std::size_t{1} << 20, std::size_t{0}}) {
    for (const std::string_view q : texts) {
      expect_same(q, read(st, q), verdict(q, kProduct));
      EXPECT_EQ(read(st, q).attempts, verdict(q, kProduct).attempts) << q.substr(0, 80);
      st.release_memo_above(keep);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(Memo, TableTooLargeToCountFailsBeforeAnyCell) {
  // A length whose cell count wraps to 2 in a size_t, on 32 bits as on 64:
  // the table must be refused, not made that short. Nothing of the text is
  // read, so the view need not be backed.
  const char text[1] = {};
  const std::string_view huge(text, std::numeric_limits<std::size_t>::max() / kMemoSlots);
  ParserState st;
  EXPECT_THROW(st.reset(huge), std::bad_alloc);
}
