// The operator levels run as one. Run rule by rule, each of the ten levels
// from or_expr to unary_expr costs an attempt and a probe for its operator.
// With the shortcuts on, `levels` runs them as one: the attempts open
// together, a probe that the byte after the skip rules out fails at once, and
// the levels close together, which gives the pairs, the position, the failure
// records and the count of attempts of the rules written out in `level_rule`,
// which the plain engine runs.
#include "parser/operator_levels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvane::parser::grammar {

using namespace peg;

namespace {

bool level_rule(ParserState& s, OperatorLevel l) {
  switch (l) {
    // or_expr = xor_expr ~ (or_kw ~ xor_expr)*
    case kOr: return s.rule(Rule::or_expr, seq(xor_expr, kOrTail));
    // xor_expr = and_expr ~ (xor_kw ~ and_expr)*
    case kXor: return s.rule(Rule::xor_expr, seq(and_expr, kXorTail));
    // and_expr = not_expr ~ (and_kw ~ not_expr)*
    case kAnd: return s.rule(Rule::and_expr, seq(not_expr, kAndTail));
    // not_expr = not_kw* ~ comparison_expr
    case kNot: return s.rule(Rule::not_expr, seq(kNotPrefix, comparison_expr));
    // comparison_expr = add_sub_expr ~ (comparison_op ~ add_sub_expr)*
    case kComparison: return s.rule(Rule::comparison_expr, seq(add_sub_expr, kComparisonTail));
    // add_sub_expr = mul_div_expr ~ (("+" | "-") ~ mul_div_expr)*
    case kAddSub: return s.rule(Rule::add_sub_expr, seq(mul_div_expr, kAddSubTail));
    // mul_div_expr = mod_expr ~ (("*" | "/") ~ mod_expr)*
    case kMulDiv: return s.rule(Rule::mul_div_expr, seq(mod_expr, kMulDivTail));
    // mod_expr = power_expr ~ ("%" ~ power_expr)*
    case kMod: return s.rule(Rule::mod_expr, seq(power_expr, kModTail));
    // power_expr = unary_expr ~ ("^" ~ unary_expr)*
    case kPower: return s.rule(Rule::power_expr, seq(unary_expr, kPowerTail));
    // unary_expr = "-"? ~ postfix_expr
    case kUnary: return s.rule(Rule::unary_expr, seq(opt(lit<"-">), postfix_expr));
    case kLevels: break;
  }
  return false;
}

// `loop` where the byte at the position may begin its operator; elsewhere
// the loop's first probe fails, which costs the attempt of `probe` where the
// operator is a rule and nothing where it is a sign.
template <const CharSet& First, class Loop>
void probe_then(ParserState& s, const Loop& loop, Rule probe = Rule::count) {
  if (s.next_in(First) || (probe != Rule::count && !s.fail_at_once(probe))) (void)loop(s);
}

// The levels whose probe is a rule (bit l for level l).
constexpr std::uint16_t kRuleProbes = [] {
  std::uint16_t bits = 0;
  for (int l = 0; l < kLevels; ++l)
    if (kProbes[l] != Rule::count) bits |= static_cast<std::uint16_t>(1u << l);
  return bits;
}();
// How many probes each set of kRuleProbes holds. A table, not std::popcount
// at run time: the 32-bit ARM target (ARMv7-A without NEON) has no
// population-count instruction, and there std::popcount is a call into
// libgcc, on the path of every operand.
constexpr std::array<std::uint8_t, kRuleProbes + 1> kProbeCounts = [] {
  std::array<std::uint8_t, kRuleProbes + 1> counts{};
  for (std::size_t b = 0; b < counts.size(); ++b)
    counts[b] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(b)));
  return counts;
}();
constexpr std::size_t kRuleProbeCount = std::popcount(kRuleProbes);
constexpr std::array<Rule, kRuleProbeCount> kProbesInnermostFirst = [] {
  std::array<Rule, kRuleProbeCount> order{};
  std::size_t i = 0;
  for (int l = kLevels; l-- > 0;)
    if (kProbes[l] != Rule::count) order[i++] = kProbes[l];
  return order;
}();
// For each level, where its probe stands in kProbesInnermostFirst: after
// those of the levels inside it.
constexpr std::array<std::uint8_t, kLevels> kProbeIndex = [] {
  std::array<std::uint8_t, kLevels> at{};
  for (int l = 0; l < kLevels; ++l)
    at[l] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(kRuleProbes >> (l + 1))));
  return at;
}();

// A level's operator loop, run where the byte after the skip may begin its
// operator.
void level_loop(ParserState& s, OperatorLevel l) {
  switch (l) {
    case kOr: return (void)kOrTail(s);
    case kXor: return (void)kXorTail(s);
    case kAnd: return (void)kAndTail(s);
    case kComparison: return (void)kComparisonTail(s);
    case kAddSub: return (void)kAddSubTail(s);
    case kMulDiv: return (void)kMulDivTail(s);
    case kMod: return (void)kModTail(s);
    case kPower: return (void)kPowerTail(s);
    default: return;
  }
}

// The open attempts of a run of levels: the levels down to not_expr opened
// where the operand begins, the rest after its NOTs.
struct OpenLevels {
  OperatorLevel from, inner;
  ParserState::Attempt outer, core;
  ParserState::Attempt of(int l) const {
    return l < inner ? ParserState::nested(outer, l - from) : ParserState::nested(core, l - inner);
  }
};

// Closes levels `hi` down to `lo`, each of whose operators the byte after the
// skip rules out: each loop's first probe fails at once, as one for all of
// them, and the attempts close.
void close_ruled_out(ParserState& s, const OpenLevels& open, int hi, int lo) {
  const std::span<const Rule> rules(kOperatorLevels);
  const auto bits = static_cast<std::uint16_t>(kRuleProbes & ((2u << hi) - (1u << lo)));
  if (bits != 0) {
    // The probes of the levels in range, a run of kProbesInnermostFirst.
    const int innermost = std::bit_width(bits) - 1;
    const std::size_t first = kProbeIndex[innermost];
    const auto probes =
        std::span<const Rule>(kProbesInnermostFirst).subspan(first, kProbeCounts[bits]);
    if (!s.fail_all_at_once(probes, static_cast<std::uint32_t>(hi - innermost))) {
      // One by one, as the loops would run them.
      for (int l = hi; l >= lo; --l) {
        if (kProbes[l] != Rule::count && !s.fail_at_once(kProbes[l]))
          level_loop(s, static_cast<OperatorLevel>(l));
        s.close_attempt(rules[l], open.of(l));
      }
      return;
    }
  }
  // The two groups of attempts, inner one first.
  if (hi >= open.inner) {
    const int top = std::max(lo, int{open.inner});
    s.close_attempts(rules.subspan(top, hi - top + 1), open.of(top));
    hi = top - 1;
  }
  if (hi >= lo) s.close_attempts(rules.subspan(lo, hi - lo + 1), open.of(lo));
}

// The levels from `from` to unary_expr, opened as `open` and their operand
// read: each level's tail, the skip and its operator loop, and its close, from
// unary_expr out. Most operands are followed by no operator at all, which the
// one skip after them shows, and the levels then close as one.
void close_levels(ParserState& s, const OpenLevels& open, int last) {
  const std::span<const Rule> rules(kOperatorLevels);
  std::uint32_t skipped_at = UINT32_MAX;
  std::uint16_t operators = 0;  // the levels whose operator may begin there
  for (int l = last; l >= open.from;) {
    if (l == kUnary || l == kNot) {
      // No tail, so no skip before the close.
      s.close_attempt(rules[l], open.of(l));
      --l;
      continue;
    }
    if (s.pos() != skipped_at) {
      s.skip();
      skipped_at = s.pos();
      operators =
          s.pos() < s.size() ? kOperatorBegins[static_cast<unsigned char>(s.text()[s.pos()])] : 0;
    }
    // The innermost level at or outside `l` whose operator may begin here.
    const auto may = static_cast<std::uint16_t>(operators & ((2u << l) - (1u << open.from)));
    const int k = may == 0 ? open.from - 1 : std::bit_width(may) - 1;
    if (k < l) close_ruled_out(s, open, l, k + 1);
    if (k < open.from) return;
    level_loop(s, static_cast<OperatorLevel>(k));
    s.close_attempt(rules[k], open.of(k));
    l = k - 1;
  }
}

}  // namespace

// The levels from `from` to unary_expr: those down to not_expr open where
// the operand begins, the rest after its NOTs.
bool levels(ParserState& s, OperatorLevel from) {
  if (!s.shortcuts_on()) return level_rule(s, from);
  const std::span<const Rule> rules(kOperatorLevels);
  OpenLevels open{from, std::max(from, kComparison), {}, {}};
  if (from < open.inner) {
    if (!s.open_attempts(rules.subspan(from, open.inner - from), open.outer))
      return level_rule(s, from);
    probe_then<kNotFirst>(s, kNotPrefix, Rule::not_kw);
    s.skip();
  }
  bool ok;
  int last = kUnary;
  if (s.open_attempts(rules.subspan(open.inner), open.core)) {
    (void)opt(lit<"-">)(s);
    s.skip();
    ok = postfix_expr(s);
  } else {
    ok = level_rule(s, open.inner);
    last = open.inner - 1;
  }
  if (ok) {
    close_levels(s, open, last);
  } else {
    for (int l = last; l >= from; --l) s.fail_attempt(rules[l], open.of(l));
  }
  return ok;
}

}  // namespace torvane::parser::grammar
