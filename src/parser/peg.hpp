#pragma once
// The combinators that the grammar's rule bodies are made of: sequence,
// ordered choice, optional part, repetition, negative lookahead, atomic body
// and the literals and character classes, each a small struct whose call
// operator runs it on the parse state. They hold only other combinators or
// function pointers, so a body expression costs no allocation and inlines
// into its rule function. The Kind of each (see engine.hpp) tells
// ParserState::rule how to order its bookkeeping around a body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ascii.hpp"
#include "parser/engine.hpp"
#include "parser/lexical.hpp"

namespace torvane::parser::peg {

// A literal as a class-type template argument.
template <std::size_t N>
struct Text {
  char c[N - 1 > 0 ? N - 1 : 1]{};
  static constexpr std::size_t size = N - 1;
  constexpr Text(const char (&s)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) c[i] = s[i];
  }
  constexpr std::string_view view() const { return {c, size}; }
};

template <std::size_t N>
constexpr Text<N> lowered(Text<N> t) {
  for (auto& ch : t.c) ch = ascii_lower(ch);
  return t;
}

// Exact literal "..."
template <Text S>
struct Lit {
  bool operator()(ParserState& s) const { return s.match_string(S.view()); }
};

// Case-insensitive literal ^"..."
template <Text S>
struct Kw {
  static constexpr Text<S.size + 1> lower = lowered(S);
  bool operator()(ParserState& s) const { return s.match_insensitive(lower.view()); }
};

// WE, the word end. A sequence never skips in front of it.
struct We {
  bool operator()(ParserState& s) const { return s.at_word_end(); }
};

struct Soi {
  bool operator()(ParserState& s) const { return s.pos() == 0; }
};

struct Any {
  bool operator()(ParserState& s) const { return s.skip_char(); }
};

template <char First, char Last>
struct Range {
  bool operator()(ParserState& s) const { return s.match_range(First, Last); }
};

// A rule attempt, through a pointer to its function.
inline bool call(ParserState& s, RuleFn f) { return f(s); }
template <class P>
inline bool call(ParserState& s, const P& p) {
  return p(s);
}

template <class P>
using Elem = std::conditional_t<std::is_function_v<P>, std::add_pointer_t<P>, P>;

template <class... P>
struct Seq {
  std::tuple<P...> parts;
  bool operator()(ParserState& s) const {
    const ParserState::Mark m = s.mark();
    if (run<0>(s)) return true;
    s.restore(m);
    return false;
  }
  template <std::size_t I>
  bool run(ParserState& s) const {
    if constexpr (I == sizeof...(P)) {
      return true;
    } else {
      using E = std::tuple_element_t<I, std::tuple<P...>>;
      if constexpr (I > 0 && !std::is_same_v<E, We>) s.skip();
      if (!call(s, std::get<I>(parts))) return false;
      return run<I + 1>(s);
    }
  }
};

template <class... P>
struct Alt {
  std::tuple<P...> parts;
  bool operator()(ParserState& s) const {
    return std::apply([&s](const auto&... p) { return (call(s, p) || ...); }, parts);
  }
};

template <class P>
struct Opt {
  P part;
  bool operator()(ParserState& s) const {
    (void)call(s, part);
    return true;
  }
};

// x*: greedy; each further iteration is skip ~ x and gives its skip back when
// x fails.
template <class P>
struct Star {
  P part;
  bool operator()(ParserState& s) const {
    if (!call(s, part)) return true;
    if (s.atomic_context()) {
      while (call(s, part)) {
      }
      return true;
    }
    for (;;) {
      const ParserState::Mark m = s.mark();
      s.skip();
      if (!call(s, part)) {
        s.restore(m);
        return true;
      }
    }
  }
};

// !x
template <class P>
struct Not {
  P part;
  bool operator()(ParserState& s) const {
    const ParserState::Mark m = s.mark();
    const auto prev = s.enter_negative();
    const bool ok = call(s, part);
    s.leave_lookahead(prev);
    s.restore(m);
    return !ok;
  }
};

template <class P>
struct Atomic {
  P part;
  bool operator()(ParserState& s) const {
    const auto prev = s.enter_atomic();
    const bool ok = call(s, part);
    s.leave_atomic(prev);
    return ok;
  }
};

template <Text S>
inline constexpr Kind kKind<Lit<S>> = Kind::terminal;
template <Text S>
inline constexpr Kind kKind<Kw<S>> = Kind::terminal;
template <>
inline constexpr Kind kKind<We> = Kind::terminal;
template <>
inline constexpr Kind kKind<Soi> = Kind::terminal;
template <>
inline constexpr Kind kKind<Any> = Kind::terminal;
template <char First, char Last>
inline constexpr Kind kKind<Range<First, Last>> = Kind::terminal;
template <class P>
inline constexpr Kind kKind<Atomic<P>> = kTerminal<P> ? Kind::terminal : Kind::leaf;
// A combination is what the least of its parts is.
template <class... P>
inline constexpr Kind kKind<Seq<P...>> = std::min({kKind<P>...});
template <class... P>
inline constexpr Kind kKind<Alt<P...>> = std::min({kKind<P>...});
template <class P>
inline constexpr Kind kKind<Opt<P>> = kKind<P>;
template <class P>
inline constexpr Kind kKind<Star<P>> = kKind<P>;
template <class P>
inline constexpr Kind kKind<Not<P>> = kKind<P>;

template <class H, class... P>
inline constexpr bool kTerminalHead<Seq<H, P...>> = kTerminal<H> && !(kTerminal<P> && ...);

template <class... P>
constexpr Seq<Elem<P>...> seq(const P&... p) {
  return {{p...}};
}
template <class... P>
constexpr Alt<Elem<P>...> alt(const P&... p) {
  return {{p...}};
}
template <class P>
constexpr Opt<Elem<P>> opt(const P& p) {
  return {p};
}
template <class P>
constexpr Star<Elem<P>> star(const P& p) {
  return {p};
}
// x+ is exactly x ~ x*: the skip after the first x stays even when no second
// x follows.
template <class P>
constexpr auto plus(const P& p) {
  return seq(p, star(p));
}
template <class P>
constexpr Not<Elem<P>> neg(const P& p) {
  return {p};
}
template <class P>
constexpr Atomic<Elem<P>> atomic(const P& p) {
  return {p};
}

// What a body costs where nothing of it can begin at the position: each
// literal and character class fails there, and so does each rule it tries,
// after the attempts its own body makes the same way. The shortcuts that fail
// a rule at once count such attempts instead of making them; the grammar
// checks their numbers against this at compile time, so that a rule edit
// that changes them fails the build.
struct FailCost {
  std::uint32_t attempts = 0;  // rule attempts made
  std::uint32_t below = 0;     // how many levels below the body's own they reach
  bool passes = false;         // whether the body matches all the same (an empty match)
  friend constexpr bool operator==(const FailCost&, const FailCost&) = default;
};

// Leaves written out by hand that read text and try no rule.
template <class P>
inline constexpr bool kReadsTextOnly = kTerminal<P>;

// `body_cost` gives the FailCost of a rule's body from its function.
template <class B>
constexpr FailCost fail_cost(RuleFn f, const B& body_cost) {
  const FailCost c = body_cost(f);
  if (c.passes) throw "a rule that matches where nothing of it begins";  // stops the compilation
  return {c.attempts + 1, c.below + 1, false};
}
template <class P, class B>
requires(!std::is_convertible_v<P, RuleFn>) constexpr FailCost fail_cost(const P&, const B&) {
  static_assert(kReadsTextOnly<P>, "no failure cost known for this body");
  return {};
}
template <class B, class... P>
constexpr FailCost fail_cost(const Seq<P...>& seq, const B& body_cost);
template <class B, class... P>
constexpr FailCost fail_cost(const Alt<P...>& alt, const B& body_cost);
template <class P, class B>
constexpr FailCost fail_cost(const Opt<P>& opt, const B& body_cost) {
  return {fail_cost(opt.part, body_cost).attempts, fail_cost(opt.part, body_cost).below, true};
}
template <class P, class B>
constexpr FailCost fail_cost(const Star<P>& star, const B& body_cost) {
  return {fail_cost(star.part, body_cost).attempts, fail_cost(star.part, body_cost).below, true};
}
template <class P, class B>
constexpr FailCost fail_cost(const Not<P>& neg, const B& body_cost) {
  const FailCost c = fail_cost(neg.part, body_cost);
  return {c.attempts, c.below, !c.passes};
}
template <class P, class B>
constexpr FailCost fail_cost(const Atomic<P>& atomic, const B& body_cost) {
  return fail_cost(atomic.part, body_cost);
}
// A sequence goes on past the parts that match all the same; a choice tries
// alternatives until one does.
template <class B, class... P>
constexpr FailCost fail_cost(const Seq<P...>& seq, const B& body_cost) {
  FailCost total{0, 0, true};
  std::apply(
      [&](const auto&... part) {
        (
            [&] {
              if (!total.passes) return;
              const FailCost c = fail_cost(part, body_cost);
              total = {total.attempts + c.attempts, std::max(total.below, c.below), c.passes};
            }(),
            ...);
      },
      seq.parts);
  return total;
}
template <class B, class... P>
constexpr FailCost fail_cost(const Alt<P...>& alt, const B& body_cost) {
  FailCost total{};
  std::apply(
      [&](const auto&... part) {
        (
            [&] {
              if (total.passes) return;
              const FailCost c = fail_cost(part, body_cost);
              total = {total.attempts + c.attempts, std::max(total.below, c.below), c.passes};
            }(),
            ...);
      },
      alt.parts);
  return total;
}

// What a body can begin with where it is tried: the bytes its text can begin
// with, and whether it matches all the same without reading one (an empty
// match, or a lookahead). The shortcuts that rule a rule out by the byte at
// its position read their sets off the bodies so, at compile time; a rule
// edit then changes them with it. Where a set is not exact it is larger,
// which only lets the rule run.
struct FirstBytes {
  CharSet bytes;
  bool matches_empty = false;
};

// A sequence skips blanks and comments before each part after the first,
// outside atomic context: behind its parts that can match empty, the bytes a
// skip begins with can begin it.
inline constexpr CharSet kSkipFirst = bytes_where([](unsigned char b) { return kSkipBegins[b]; });

// `body_first(f, atomic)` gives the FirstBytes of the body of the rule
// function `f`, run in atomic context or not; a rule attempt begins with what
// its body does.
template <class B>
constexpr FirstBytes first_bytes(RuleFn f, const B& body_first, bool atomic) {
  return body_first(f, atomic);
}
// Leaves written out by hand declare their own (an overload beside them).
template <class P, class B>
requires(!std::is_convertible_v<P, RuleFn>) constexpr FirstBytes
    first_bytes(const P&, const B&, bool) {
  static_assert(sizeof(P) == 0, "no first bytes known for this body");
  return {};
}
template <Text S, class B>
constexpr FirstBytes first_bytes(const Lit<S>&, const B&, bool) {
  if constexpr (S.size == 0) {
    return {{}, true};
  } else {
    return {bytes_where([](unsigned char b) { return static_cast<char>(b) == S.c[0]; }), false};
  }
}
// Either case of a letter, as match_insensitive compares.
template <Text S, class B>
constexpr FirstBytes first_bytes(const Kw<S>&, const B&, bool) {
  if constexpr (S.size == 0) {
    return {{}, true};
  } else {
    constexpr char l = Kw<S>::lower.c[0];
    return {bytes_where([](unsigned char b) {
              const auto c = static_cast<char>(b);
              return is_letter(l) ? fold_to_letter(c) == l : c == l;
            }),
            false};
  }
}
template <class B>
constexpr FirstBytes first_bytes(const We&, const B&, bool) {
  return {{}, true};
}
template <class B>
constexpr FirstBytes first_bytes(const Soi&, const B&, bool) {
  return {{}, true};
}
template <class B>
constexpr FirstBytes first_bytes(const Any&, const B&, bool) {
  return {bytes_where([](unsigned char) { return true; }), false};
}
template <char First, char Last, class B>
constexpr FirstBytes first_bytes(const Range<First, Last>&, const B&, bool) {
  return {bytes_where([](unsigned char b) {
            const auto c = static_cast<char>(b);
            return c >= First && c <= Last;
          }),
          false};
}
template <class B, class... P>
constexpr FirstBytes first_bytes(const Seq<P...>& seq, const B& body_first, bool atomic);
template <class B, class... P>
constexpr FirstBytes first_bytes(const Alt<P...>& alt, const B& body_first, bool atomic);
template <class P, class B>
constexpr FirstBytes first_bytes(const Opt<P>& opt, const B& body_first, bool atomic) {
  return {first_bytes(opt.part, body_first, atomic).bytes, true};
}
// Its first iteration is not skipped to.
template <class P, class B>
constexpr FirstBytes first_bytes(const Star<P>& star, const B& body_first, bool atomic) {
  return {first_bytes(star.part, body_first, atomic).bytes, true};
}
template <class P, class B>
constexpr FirstBytes first_bytes(const Not<P>&, const B&, bool) {
  return {{}, true};
}
template <class P, class B>
constexpr FirstBytes first_bytes(const Atomic<P>& atomic, const B& body_first, bool) {
  return first_bytes(atomic.part, body_first, true);
}
// A sequence begins with its parts up to the first that cannot match empty,
// each after the skip before it (as Seq::run reads them); a choice with any
// of its alternatives.
template <std::size_t I, class B, class... P>
constexpr FirstBytes seq_first(const Seq<P...>& seq, const B& body_first, bool atomic) {
  if constexpr (I == sizeof...(P)) {
    return {{}, true};
  } else {
    using E = std::tuple_element_t<I, std::tuple<P...>>;
    FirstBytes first = first_bytes(std::get<I>(seq.parts), body_first, atomic);
    if (I > 0 && !atomic && !std::is_same_v<E, We>) first.bytes |= kSkipFirst;
    if (!first.matches_empty) return first;
    FirstBytes rest = seq_first<I + 1>(seq, body_first, atomic);
    rest.bytes |= first.bytes;
    return rest;
  }
}
template <class B, class... P>
constexpr FirstBytes first_bytes(const Seq<P...>& seq, const B& body_first, bool atomic) {
  return seq_first<0>(seq, body_first, atomic);
}
template <class B, class... P>
constexpr FirstBytes first_bytes(const Alt<P...>& alt, const B& body_first, bool atomic) {
  FirstBytes total{};
  std::apply(
      [&](const auto&... part) {
        (
            [&] {
              const FirstBytes f = first_bytes(part, body_first, atomic);
              total.bytes |= f.bytes;
              total.matches_empty = total.matches_empty || f.matches_empty;
            }(),
            ...);
      },
      alt.parts);
  return total;
}

template <Text S>
inline constexpr Lit<S> lit{};
template <Text S>
inline constexpr Kw<S> kw{};
inline constexpr We we{};
inline constexpr Soi soi{};
inline constexpr Any any{};
template <char First, char Last>
inline constexpr Range<First, Last> range{};

}  // namespace torvane::parser::peg
