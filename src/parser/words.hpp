#pragma once
// The grammar's word code: the reserved-word test (one hash look-up of the
// whole word), the name leaf, and the shortcuts of identifier and of the
// call pre-check that read words without running the name rules.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "parser/engine.hpp"
#include "parser/grammar.hpp"
#include "parser/lexical.hpp"
#include "parser/peg.hpp"

namespace torvane::parser::grammar {

// The 56 reserved words, lower-case and sorted, for the keyword test.
inline constexpr std::string_view kReservedWords[] = {
    "all",      "and",      "any",    "as",     "asc",    "ascending", "by",         "call",
    "case",     "contains", "count",  "create", "delete", "desc",      "descending", "detach",
    "distinct", "do",       "drop",   "else",   "end",    "ends",      "exists",     "false",
    "for",      "foreach",  "from",   "in",     "is",     "limit",     "match",      "merge",
    "new",      "none",     "not",    "null",   "on",     "optional",  "or",         "order",
    "reduce",   "remove",   "return", "set",    "single", "skip",      "starts",     "then",
    "true",     "union",    "unwind", "when",   "where",  "with",      "xor",        "yield",
};
static_assert(std::size(kReservedWords) == 56);
// scan_word reads a word as reserved only where it is all letters and at most
// 10 of them, and the table keeps lower-case words.
static_assert([] {
  for (std::string_view w : kReservedWords) {
    if (w.empty() || w.size() > 10) return false;
    for (char c : w)
      if (c < 'a' || c > 'z') return false;
  }
  return true;
}());

// Byte classes for the leaves written out by hand.
enum : std::uint8_t { kLetter = 1, kDigit = 2, kUnderscore = 4 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    t[b] = is_letter(c) ? kLetter : c == '_' ? kUnderscore : is_word_char(c) ? kDigit : 0;
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

inline std::uint8_t byte_class(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The classes a name begins with: LETTER | "_".
inline constexpr std::uint8_t kNameStart = kLetter | kUnderscore;

// (LETTER | "_") ~ WORDCHAR*, in the atomic rules that use it, where nothing
// is skipped between the two.
struct Name {
  bool operator()(ParserState& s) const {
    const std::string_view t = s.text();
    std::uint32_t p = s.pos();
    if (p >= t.size() || !(byte_class(t[p]) & kNameStart)) return false;
    do ++p;
    while (p < t.size() && byte_class(t[p]) != 0);
    s.advance(p - s.pos());
    return true;
  }
};

// The body of `keyword`: the whole word at the position, compared without
// regard to ASCII case, is a reserved word. Every word of the rule line stands
// before the words that are its prefixes and all are letters only, so its
// choice followed by WE succeeds exactly then, consuming the word.
//
// A word of up to 8 letters is packed lower-cased into one integer, whose
// hash picks the one reserved word it can be.
inline constexpr std::size_t kPacked = 8;

constexpr std::uint64_t pack(std::string_view w) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < w.size() && i < kPacked; ++i)
    v |= std::uint64_t{static_cast<unsigned char>(w[i])} << (8 * i);
  return v;
}

constexpr std::size_t slot(std::uint64_t key, std::uint64_t multiplier) {
  return static_cast<std::size_t>((key * multiplier) >> 56);
}

// A multiplier that sends no two words to one slot (found by trying
// multiples of the golden ratio constant).
inline constexpr std::uint64_t kWordMultiplier = 0x23c28382b5ec2361u;

// The words by slot; 0 where none lands.
constexpr std::array<std::uint64_t, 256> make_word_table() {
  std::array<std::uint64_t, 256> t{};
  for (std::string_view w : kReservedWords) {
    if (w.size() > kPacked) continue;
    std::uint64_t& cell = t[slot(pack(w), kWordMultiplier)];
    if (cell != 0) throw "two reserved words share a slot";  // stops the compilation
    cell = pack(w);
  }
  return t;
}
inline constexpr std::array<std::uint64_t, 256> kWordTable = make_word_table();

// The run of word characters that `rest` begins with, and whether it is a
// reserved word.
struct Word {
  std::size_t size = 0;
  bool reserved = false;
};

[[gnu::always_inline]] inline Word scan_word(std::string_view rest) {
  Word w;
  const char* const s = rest.data();
  std::uint8_t seen = 0;  // the classes of its bytes
  for (; w.size < rest.size(); ++w.size) {
    const std::uint8_t k = byte_class(s[w.size]);
    if (k == 0) break;
    seen |= k;
  }
  const std::size_t n = w.size;
  // Only letters make a reserved word, and none is longer than 10.
  if (seen != kLetter || n > 10) return w;
  // The first kPacked bytes, lower-cased: all letters, where setting bit 5 folds.
  std::uint64_t key = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (rest.size() >= kPacked) {
      std::memcpy(&key, s, kPacked);
      key |= 0x2020202020202020u;
      if (n < kPacked) key &= (std::uint64_t{1} << (8 * n)) - 1;
    }
  }
  if (key == 0) {
    for (std::size_t i = 0; i < n && i < kPacked; ++i)
      key |= std::uint64_t{static_cast<unsigned char>(fold_to_letter(s[i]))} << (8 * i);
  }
  const auto lower = [s](std::size_t i) { return fold_to_letter(s[i]); };
  w.reserved = n <= kPacked ? kWordTable[slot(key, kWordMultiplier)] == key
               : n == 9     ? key == pack("ascending") && lower(8) == 'g'
                            : key == pack("descending") && lower(8) == 'n' && lower(9) == 'g';
  return w;
}

struct ReservedWord {
  bool operator()(ParserState& s) const {
    const Word w = scan_word(s.text().substr(s.pos()));
    if (!w.reserved) return false;
    s.advance(static_cast<std::uint32_t>(w.size));
    return true;
  }
};

// The attempts of identifier that the shortcuts below count instead of
// making (the grammar checks each against the rule at compile time):
// reading a name that is no reserved word, identifier and its keyword probe,
// each inside the one before; failing where neither a name nor a backtick
// begins, keyword and backtick_identifier inside identifier's, one level
// deeper; and failing at a reserved word, identifier's and those two.
inline constexpr std::uint32_t kNameAttempts = 2;
inline constexpr std::uint32_t kIdentifierFailInner = 2, kIdentifierFailBelow = 1;
inline constexpr std::uint32_t kReservedWordAttempts = 1 + kIdentifierFailInner;

// The byte besides a name's that identifier's text can begin with: the
// backtick of a quoted name. A test of one byte, where every name read
// passes; the grammar checks the two against identifier's body.
inline constexpr char kQuotedNameFirst = '`';

// identifier where its caller is atomic, so that its attempt and those
// within it leave no pairs and no failure records: a name that is no reserved
// word is read with the attempts of identifier and keyword counted instead of
// made, and where neither a name nor a backtick begins, the rule fails with
// those of identifier, keyword and backtick_identifier, the last two one level
// deeper, counted. Anything else runs the rule.
struct Identifier {
  bool operator()(ParserState& s) const {
    const std::string_view rest = s.text().substr(s.pos());
    if (rest.empty() || !(byte_class(rest[0]) & kNameStart)) {
      if ((rest.empty() || rest[0] != kQuotedNameFirst) &&
          s.fail_at_once(Rule::identifier, kIdentifierFailInner, kIdentifierFailBelow))
        return false;
      return identifier(s);
    }
    const Word w = scan_word(rest);
    if (w.reserved || !s.silent_attempts(kNameAttempts)) return identifier(s);
    s.advance(static_cast<std::uint32_t>(w.size));  // as Name would
    return true;
  }
};

// Identifier stands for an attempt of identifier, and costs and begins as it.
template <class B>
constexpr peg::FailCost fail_cost(const Identifier&, const B& body_cost) {
  return peg::fail_cost(RuleFn{identifier}, body_cost);
}
template <class B>
constexpr peg::FirstBytes first_bytes(const Identifier&, const B& body_first, bool atomic) {
  return peg::first_bytes(RuleFn{identifier}, body_first, atomic);
}

// The leaves begin as they read their first byte: a name with a letter or
// "_", a reserved word with a letter.
template <class B>
constexpr peg::FirstBytes first_bytes(const Name&, const B&, bool) {
  return {bytes_where([](unsigned char b) { return (kClasses[b] & kNameStart) != 0; }), false};
}
template <class B>
constexpr peg::FirstBytes first_bytes(const ReservedWord&, const B&, bool) {
  return {bytes_where([](unsigned char b) { return kClasses[b] == kLetter; }), false};
}

// The attempts inside a function_invocation that fails at the position, or
// kMayBegin where it may match. Where words joined by dots begin there, each
// word after a dot beginning with a letter or "_", function_name matches them
// up to the end of one of those words (a reserved word ends its namespace and
// is read as the name); unless the skip after the last of them reaches a "(",
// function_invocation then fails, recording only its own failure. Inside it
// ran function_name and namespace, and for each word that namespace tried,
// identifier and keyword, and backtick_identifier after a reserved word.
//
// The attempts of function_name and namespace, which open it, and the
// levels below function_invocation's own that its failing attempts reach
// (function_name, namespace, identifier, keyword).
inline constexpr std::uint32_t kCallHeadAttempts = 2, kCallFailBelow = 4;

struct CallRuledOut {
  std::uint32_t operator()(const ParserState& s) const {
    const std::string_view t = s.text();
    std::uint32_t p = s.pos();
    if (p >= t.size() || !(byte_class(t[p]) & kNameStart)) return ParserState::kMayBegin;
    std::uint32_t inner = kCallHeadAttempts;
    bool namespace_tries = true;
    for (;;) {
      const Word w = scan_word(t.substr(p));
      if (namespace_tries) {
        inner += w.reserved ? kReservedWordAttempts : kNameAttempts;
        namespace_tries = !w.reserved;
      }
      p += static_cast<std::uint32_t>(w.size);
      if (p == t.size() || t[p] != '.') break;
      if (++p == t.size() || !(byte_class(t[p]) & kNameStart)) return ParserState::kMayBegin;
    }
    p = s.after_blanks_and_comments(p);
    return p < t.size() && t[p] == '(' ? ParserState::kMayBegin : inner;
  }
};

static_assert([] {
  std::size_t longer = 0;
  for (std::string_view w : kReservedWords) longer += w.size() > kPacked;
  return longer == 2;
}());

}  // namespace torvane::parser::grammar

namespace torvane::parser::peg {
// The leaves read text and try no rule.
template <>
inline constexpr bool kReadsTextOnly<grammar::Name> = true;
template <>
inline constexpr bool kReadsTextOnly<grammar::ReservedWord> = true;
}  // namespace torvane::parser::peg
