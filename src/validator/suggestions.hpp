#pragma once
// The closest-name search behind "did you mean" hints, and the suggestions
// built from it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"

namespace torvane::validator::semantic {

// The candidate nearest to `input` by byte-wise Levenshtein distance of the
// Unicode lower-cased texts, if one is within 3; ties go to the earlier
// candidate. Returns a view of the candidate as spelled in the list.
std::optional<std::string_view> closest_match(std::string_view input,
                                              std::span<const std::string_view> candidates);

// The work of one CandidateList search, for tests that bound it.
struct SearchSteps {
  std::uint64_t nodes = 0;     // tree nodes entered
  std::uint64_t rows = 0;      // rows of the distance table computed, at most 7 entries each
  std::uint64_t compared = 0;  // names whose distance was read off
};

// closest_match over one list for many inputs. The list is lower-cased once,
// here, into two compacted tries, of the names and of the names reversed, so
// that a search walks only the shared prefixes that can still lead to a name
// within reach, and a row of the distance table holds only the diagonals
// that can matter: a search costs a few steps per byte of the input and per
// branching point it explores, not per name. A list of at most `scan_up_to`
// names, where a scan costs less than the tries' walks, is scanned instead,
// each name lower-cased once. `names` must outlive the list.
class CandidateList {
 public:
  static constexpr std::size_t kScanUpTo = 64;
  explicit CandidateList(std::span<const std::string_view> names,
                         std::size_t scan_up_to = kScanUpTo);
  std::optional<std::string_view> closest(std::string_view input,
                                          SearchSteps* steps = nullptr) const;

  // A node of a compacted trie over distinct keys, held in a tree's `bytes`.
  // It ends at byte `depth` of its keys; the bytes from its parent's depth to
  // its own are those of the key that starts at `text` in `bytes`, one of the
  // keys below it. Its children are consecutive.
  struct Node {
    std::uint32_t text, depth;
    std::uint32_t first_child, children;
    std::uint32_t name;                    // the name ending here, or kNone
    std::uint32_t min_name;                // the first name in the list below the node
    std::uint32_t min_length, max_length;  // of the keys below the node
  };
  struct Tree {
    std::string bytes;
    std::vector<Node> nodes;           // the root first
    std::vector<std::uint8_t> firsts;  // the first byte of each node (the root's: 0)
  };
  static constexpr std::uint32_t kNone = 0xffffffff;

 private:
  std::span<const std::string_view> names_;
  bool scanned_;
  std::vector<std::string> lowered_;  // a scanned list's names lower-cased
  std::vector<std::uint64_t> held_;   // and the bytes each holds
  Tree forward_, backward_;           // over the lower-cased names, and over them reversed
};

// ", did you mean {prefix}{match}?" at the end of `out`, or nothing without a
// match: `prefix` is ":" for labels and relationship types, "." for property keys.
void append_hint(std::string& out, std::string_view prefix, std::optional<std::string_view> match);
// The bytes append_hint adds.
inline std::size_t hint_size(std::string_view prefix, std::optional<std::string_view> match) {
  return match ? 16 + prefix.size() + match->size() : 0;
}

// Original ":{input}", replacement ":{match}", "Replace :{input} with :{match}".
diagnostics::Suggestion make_label_suggestion(std::string_view input, std::string_view match);
// Original "{input}", replacement "{match}", "Replace property '{input}' with '{match}'".
diagnostics::Suggestion make_property_suggestion(std::string_view input, std::string_view match);

}  // namespace torvane::validator::semantic
