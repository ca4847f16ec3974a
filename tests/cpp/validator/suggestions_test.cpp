#include "validator/suggestions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"

namespace {

using namespace torvane::validator::semantic;
using torvane::diagnostics::DiagnosticCode;
using torvane::diagnostics::Severity;
using torvane::diagnostics::Suggestion;
using Views = std::vector<std::string_view>;

struct MatchCase {
  std::string_view input;
  Views candidates;
  std::optional<std::string_view> expected;
};

TEST(ClosestMatch, Cases) {
  const MatchCase cases[] = {
      {"Persn", {"Movie", "Person"}, "Person"},
      {"persons", {"Movie", "Person"}, "Person"},     // distance 1 after lower-casing
      {"PERSON", {"Movie", "Person"}, "Person"},      // distance 0, schema spelling
      {"Persona", {"Person", "Personal"}, "Person"},  // tie: the first wins
      {"Persona", {"Personal", "Person"}, "Personal"},
      {"Per", {"Personal"}, std::nullopt},          // length gap 5: never compared
      {"Pers", {"Person"}, "Person"},               // gap 2, distance 2
      {"abcd", {"abxyz"}, "abxyz"},                 // distance 3 is accepted
      {"abcd", {"wxyz"}, std::nullopt},             // distance 4 is not
      {"abcd", {"wxyz", "abxyz", "abcx"}, "abcx"},  // a strictly closer one replaces
      {"Xyz", {"Person"}, std::nullopt},
      {"x", {}, std::nullopt},
      {"", {"ab", "abcd"}, "ab"},  // empty input: the candidate's length
      {"abc", {""}, ""},           // empty candidate: the input's length
      {"abcd", {""}, std::nullopt},
      // Lower-casing beyond ASCII: É and é agree; the final sigma lower-cases as ς.
      {"\xc3\x89t\xc3\xa9", {"\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9"},
      {"\xce\xa3\xce\x9f\xce\xa3", {"\xcf\x83\xce\xbf\xcf\x82"}, "\xcf\x83\xce\xbf\xcf\x82"},
      // é against e costs two bytes: a substitution and an insertion.
      {"caf\xc3\xa9xy", {"cafe"}, std::nullopt},  // 2 + 2 > 3
      {"caf\xc3\xa9x", {"cafe"}, "cafe"},         // 2 + 1
      // Lower-casing can change the byte length: İ (2 bytes) becomes i + U+0307 (3 bytes).
      {"\xc4\xb0stanbul", {"istanbul"}, "istanbul"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closest_match(c.input, c.candidates), c.expected) << "input: " << c.input;
    EXPECT_EQ(CandidateList(c.candidates).closest(c.input), c.expected) << "input: " << c.input;
    EXPECT_EQ(CandidateList(c.candidates, 0).closest(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(ClosestMatch, ReturnsAViewOfTheCandidate) {
  const std::vector<std::string> names = {"Movie", "Person"};
  const Views candidates(names.begin(), names.end());
  auto m = closest_match("PERSN", candidates);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->data(), names[1].data());
}

TEST(ClosestMatch, IllFormedUtf8DoesNotCrash) {
  const Views candidates = {"\xff\xfe", "ab\xc3", "abc"};
  EXPECT_EQ(closest_match("\xff\xfe", candidates), "\xff\xfe");
  EXPECT_EQ(closest_match("ab\xc3", candidates), "ab\xc3");
  EXPECT_EQ(closest_match("\xe2\x82", {}), std::nullopt);
  for (const std::size_t scan_up_to : {CandidateList::kScanUpTo, std::size_t{0}}) {
    const CandidateList list(candidates, scan_up_to);
    EXPECT_EQ(list.closest("\xff\xfe"), "\xff\xfe");
    EXPECT_EQ(list.closest("ab\xc3"), "ab\xc3");
  }
}

// The plain model: full table, ASCII lower-casing (the inputs below are ASCII).
std::optional<std::string_view> model_match(std::string_view input, const Views& candidates) {
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string a = lower(input);
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const std::string_view candidate : candidates) {
    const std::string b = lower(candidate);
    if (std::max(a.size(), b.size()) - std::min(a.size(), b.size()) > 3) continue;
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
      for (std::size_t j = 1; j <= b.size(); ++j)
        d[i][j] = std::min(
            {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    const std::size_t dist = d[a.size()][b.size()];
    if (dist <= 3 && (!best || dist < best_distance)) {
      best = candidate;
      best_distance = dist;
    }
  }
  return best;
}

// Inputs up to 64 bytes take the word-wide recurrence, longer ones the band;
// the list scans its names or searches its tries. All agree with the full table. Names that are
// a few edits of the input make matches at every distance common; names that
// share a long prefix with the input and differ in their tails, or that
// differ only in case, in a list not always sorted, put the search's pruning
// and its ties to the test.
TEST(ClosestMatch, AgreesWithTheFullTable) {
  std::mt19937 rng(12345);
  const std::string alphabet = "abAB_c1xyz9";
  const auto below = [&](std::size_t n) { return n ? rng() % n : 0; };
  const auto random_text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[below(alphabet.size())];
    return s;
  };
  const auto edited = [&](std::string s, unsigned edits) {
    for (unsigned e = edits; e > 0; --e) {
      const std::size_t at = below(s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(at, 1, alphabet[below(alphabet.size())]); break;
        case 1:
          if (at < s.size()) s.erase(at, 1);
          break;
        default:
          if (at < s.size()) s[at] = alphabet[below(alphabet.size())];
      }
    }
    return s;
  };
  const auto flip_case = [&](std::string s) {
    for (char& c : s)
      if (rng() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (int round = 0; round < 1500; ++round) {
    // Short names, names about one machine word long, and longer ones.
    const std::size_t lengths[] = {below(12), 58 + below(12), 100 + below(40)};
    const std::string input = random_text(lengths[round % 5 == 0 ? 2 : round % 3 == 0 ? 1 : 0]);
    const std::string stem = input.substr(0, below(input.size() + 1));
    std::vector<std::string> names;
    const std::size_t count = round % 4 == 0 ? 20 + below(150) : 1 + below(6);
    for (std::size_t k = 0; k < count; ++k) {
      switch (rng() % 5) {
        case 0: names.push_back(random_text(below(12))); break;
        case 1: {  // the input's head, a tail of about the same length
          const std::size_t tail = input.size() - stem.size() + below(7);
          names.push_back(stem + random_text(tail < 3 ? 0 : tail - 3));
          break;
        }
        case 2:
          names.push_back(flip_case(names.empty() ? input : names[below(names.size())]));
          break;
        default: names.push_back(edited(input, below(6)));
      }
    }
    if (rng() % 3) std::sort(names.begin(), names.end());
    const Views candidates(names.begin(), names.end());
    const CandidateList list(candidates, 0), scanned(candidates, names.size());
    // The input itself, and names a few edits from the input or from a name.
    const std::string inputs[] = {input, edited(input, 1 + below(4)),
                                  edited(names[below(names.size())], below(5))};
    for (const std::string& in : inputs) {
      const auto expected = model_match(in, candidates);
      ASSERT_EQ(closest_match(in, candidates), expected) << "input: " << in;
      ASSERT_EQ(list.closest(in), expected) << "input: " << in << ", round " << round;
      ASSERT_EQ(scanned.closest(in), expected) << "input: " << in << ", round " << round;
    }
  }

  // Key lists as schemas have them, sorted, of every size from none to
  // 10,000: around the bound past which the validator remembers a search,
  // around the one past which the list is searched in tries, and far past
  // both. Keys that share stems and numbering, so that many are equally close.
  const std::size_t sizes[] = {0, 1, 2, 3, 15, 16, 17, 40, 63, 64, 65, 66, 200, 1000, 10000};
  const std::string stems[] = {"k", "prop_", "createdAt", "Name", "x"};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<std::string> names;
    for (std::size_t i = 0; names.size() < size; ++i) {
      if (i % 3 == 2) {
        names.push_back(random_text(1 + below(12)));
      } else {
        names.push_back(stems[i % 5] + std::to_string(i / 5));
      }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const Views candidates(names.begin(), names.end());
    const CandidateList list(candidates);
    for (int i = 0; i < 40; ++i) {
      const std::string base = names.empty() ? random_text(below(8)) : names[below(names.size())];
      const std::string in = i % 4 == 0   ? "u" + std::to_string(below(3 * size + 1))
                             : i % 4 == 1 ? flip_case(edited(base, below(3)))
                             : i % 4 == 2 ? edited(base, 2 + below(3))
                                          : random_text(below(10));
      const auto expected = model_match(in, candidates);
      ASSERT_EQ(closest_match(in, candidates), expected) << "input: " << in;
      ASSERT_EQ(list.closest(in), expected) << "input: " << in;
    }
  }
}

// The list's search, counted in steps (tree nodes entered, rows of the table
// computed, names compared): it grows with the input's length, not faster,
// and looks at a small part of a large list.
TEST(CandidateList, WorkFollowsTheInputNotTheList) {
  const auto digits = [](std::size_t i) {
    std::string s = std::to_string(i % 10000);
    return std::string(4 - s.size(), '0') + s;
  };
  // 300 names that share all but their last 4 bytes, and inputs as long as
  // they are: one at distance 1, one at 3, one close to nothing.
  const auto long_names = [&](std::size_t length) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 300; ++i)
      names.push_back(std::string(length - 4, 'p') + digits(i * 37));
    std::sort(names.begin(), names.end());
    return names;
  };
  std::uint64_t rows_before = 0;
  for (std::size_t length = 100; length <= 3200; length *= 2) {
    const std::vector<std::string> names = long_names(length);
    const Views views(names.begin(), names.end());
    const CandidateList list(views, 0);
    const std::string head(length - 4, 'p');
    SearchSteps steps;
    EXPECT_EQ(list.closest(head + "x" + digits(37 * 5), &steps), head + digits(37 * 5));
    EXPECT_EQ(list.closest(head.substr(0, length - 6) + "pp01xy", &steps).has_value(), true);
    EXPECT_EQ(list.closest(head + "qwer", &steps), std::nullopt);
    // A few rows per input byte, however long the names are; twice the
    // length, about twice the rows.
    EXPECT_LT(steps.rows, 30 * length) << length;
    if (rows_before) {
      EXPECT_LT(steps.rows, 2 * rows_before + 2 * length) << length;
    }
    rows_before = steps.rows;
  }

  // 20,000 names: what a search looks at is a small part of them.
  std::vector<std::string> names;
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < 10000; ++i) {
    names.push_back("Label" + std::to_string(i));
    std::string word;
    for (std::size_t n = 4 + rng() % 8; n > 0; --n) word += static_cast<char>('a' + rng() % 26);
    names.push_back(word);
  }
  std::sort(names.begin(), names.end());
  const Views views(names.begin(), names.end());
  const CandidateList list(views);
  // Inputs close to nothing, at distance 2, and at 0 or 1 from a name.
  const std::pair<std::string, bool> inputs[] = {
      {"Person", false},    {"xqzvwk", false},   {"Lable1234", false},      {"label999", true},
      {"Label12345", true}, {names[4321], true}, {names[15000] + "s", true}};
  for (const auto& [input, near] : inputs) {
    SearchSteps steps;
    const auto found = list.closest(input, &steps);
    EXPECT_EQ(found, model_match(input, views)) << input;
    EXPECT_LT(steps.nodes + steps.compared, names.size() / 20) << input;
    // Names are compared only when the best so far cannot rule them out.
    EXPECT_LT(steps.compared, 64u) << input;
    // A name within 1 is found at once, and ends the search.
    if (near) {
      EXPECT_LT(steps.rows, 150u) << input;
    }
  }
}

// The texts as the validator makes them from one search of a name's list:
// the hint appended to the message, in the bytes hint_size sets aside, and
// the suggestion of the name's kind, both naming the match.
TEST(Suggestions, Texts) {
  const struct {
    Views names;
    std::string_view prefix, input, far;  // `far` is near no name
    std::string lead, hinted;
    Suggestion suggestion;
  } cases[] = {
      {{"Movie", "Person"},
       ":",
       "Persn",
       "Xyz",
       "Unknown node label: :Persn",
       "Unknown node label: :Persn, did you mean :Person?",
       {":Persn", ":Person", "Replace :Persn with :Person"}},
      {{"age", "name"},
       ".",
       "nmae",
       "zzzzzz",
       "Unknown property 'nmae'",
       "Unknown property 'nmae', did you mean .name?",
       {"nmae", "name", "Replace property 'nmae' with 'name'"}},
  };
  for (const auto& c : cases) {
    const CandidateList list(c.names);
    const auto match = list.closest(c.input);
    ASSERT_TRUE(match.has_value()) << c.input;
    std::string message = c.lead;
    append_hint(message, c.prefix, match);
    EXPECT_EQ(message, c.hinted);
    EXPECT_EQ(message.size() - c.lead.size(), hint_size(c.prefix, match)) << c.input;
    EXPECT_EQ(c.prefix == ":" ? make_label_suggestion(c.input, *match)
                              : make_property_suggestion(c.input, *match),
              c.suggestion);
    EXPECT_EQ(list.closest(c.far), std::nullopt) << c.far;
    message = c.lead;
    append_hint(message, c.prefix, std::nullopt);
    EXPECT_EQ(message, c.lead);
    EXPECT_EQ(hint_size(c.prefix, std::nullopt), 0u);
    EXPECT_EQ(CandidateList(Views{}).closest(c.input), std::nullopt);
  }
}

TEST(Diagnostics, CodeTable) {
  using torvane::diagnostics::code_name;
  using torvane::diagnostics::code_str;
  static_assert(torvane::diagnostics::kDiagnosticCodeCount == 21);
  static_assert(static_cast<int>(DiagnosticCode::ParseError) == 0);
  static_assert(static_cast<int>(DiagnosticCode::UnboundedVarLength) == 20);
  const std::pair<DiagnosticCode, std::string_view> spots[] = {
      {DiagnosticCode::ParseError, "E101 ParseError"},
      {DiagnosticCode::UnknownRelType, "E211 UnknownRelType"},
      {DiagnosticCode::UnknownRelPropertyOnVar, "E304 UnknownRelPropertyOnVar"},
      {DiagnosticCode::WrongEndpointLabel, "E401 WrongEndpointLabel"},
      {DiagnosticCode::AggregateInForbiddenContext, "E602 AggregateInForbiddenContext"},
      {DiagnosticCode::PaginationTypeFloat, "E614 PaginationTypeFloat"},
      {DiagnosticCode::CartesianProduct, "W101 CartesianProduct"},
      {DiagnosticCode::UnboundedVarLength, "W202 UnboundedVarLength"},
  };
  for (auto [code, text] : spots)
    EXPECT_EQ(std::string(code_str(code)) + " " + std::string(code_name(code)), text);
  // Codes run in ascending order with no repeats.
  for (int i = 1; i < 21; ++i)
    EXPECT_LT(code_str(static_cast<DiagnosticCode>(i - 1)),
              code_str(static_cast<DiagnosticCode>(i)));
  EXPECT_EQ(as_str(Severity::Error), "error");
  EXPECT_EQ(as_str(Severity::Warning), "warning");
}

}  // namespace
