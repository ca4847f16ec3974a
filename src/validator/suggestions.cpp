#include "validator/suggestions.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "ascii.hpp"
#include "validator/steps.hpp"

namespace torvane::validator::semantic {
namespace {

constexpr int kMaxDistance = 3;
constexpr int kNoByte = 256;

// Full Unicode lower-casing (root locale) into `out`. ASCII needs no tables;
// ill-formed UTF-8 passes through unchanged.
void lower_into(std::string_view s, std::string& out) {
  out.clear();
  const bool ascii =
      std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    out.resize(s.size());
    std::transform(s.begin(), s.end(), out.begin(), ascii_lower);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) out.assign(s);  // only on allocation failure
}

// A row of the distance table between an input and the text of a tree path,
// or a candidate: the entries of the diagonals within L of the main one,
// entry k (from 1) being the distance to the input's first t - L + k - 1
// bytes after t bytes of the path. Any entry whose true value is at most L is
// exact, since a path of the table that costs no more never leaves those
// diagonals; every other entry holds L + 1, as do the entries off the band at
// either end (0 and 2L + 2), which spare the recurrence a test.
using Row = std::array<std::uint8_t, 2 * kMaxDistance + 3>;

template <int L>
struct Band {
  static constexpr int kWidth = 2 * L + 1;
  static constexpr std::uint8_t kOver = L + 1;
  std::string_view input;

  // The entry of input position i in the row at depth t, or 0 off the band.
  static std::size_t slot(std::int64_t t, std::int64_t i) {
    const std::int64_t k = i - t + L + 1;
    return k >= 1 && k <= kWidth ? static_cast<std::size_t>(k) : 0;
  }

  Row first() const {
    Row row;
    row.fill(kOver);
    for (std::int64_t i = 0; i <= L && i <= static_cast<std::int64_t>(input.size()); ++i)
      row[static_cast<std::size_t>(i + L + 1)] = static_cast<std::uint8_t>(i);
    return row;
  }

  // The row at depth t (from 1) from the row above it, the path's byte t being
  // c, or a byte unlike any of the input's when c is kNoByte.
  Row next(const Row& above, std::int64_t t, int c) const {
    Row row;
    const auto n = static_cast<std::int64_t>(input.size());
    if (t > L && t + L <= n) {                          // every entry on the table
      const char* before = input.data() + (t - L - 1);  // [k - 1]: the byte before entry k
      row[0] = kOver;
      for (std::size_t k = 1; k <= kWidth; ++k) {
        const int same = static_cast<unsigned char>(before[k - 1]) == c ? 0 : 1;
        const int v = std::min({above[k] + same, above[k + 1] + 1, row[k - 1] + 1, int{kOver}});
        row[k] = static_cast<std::uint8_t>(v);
      }
      row[kWidth + 1] = kOver;
      return row;
    }
    // Near either end, entries only for input positions 0 to n.
    row.fill(kOver);
    int lo = static_cast<int>(std::max<std::int64_t>(1, L + 1 - t));
    const int hi = static_cast<int>(std::min<std::int64_t>(kWidth, n - t + L + 1));
    if (lo > hi) return row;
    if (t <= L) row[static_cast<std::size_t>(lo++)] = static_cast<std::uint8_t>(t);  // position 0
    const std::int64_t before = t - L - 2;  // + k: the input byte before entry k
    for (int k = lo; k <= hi && k <= kWidth; ++k) {
      const auto u = static_cast<std::size_t>(k);
      const int same =
          static_cast<unsigned char>(input[static_cast<std::size_t>(before + k)]) == c ? 0 : 1;
      const int v = std::min({above[u] + same, above[u + 1] + 1, row[u - 1] + 1, int{kOver}});
      row[u] = static_cast<std::uint8_t>(v);
    }
    return row;
  }

  static std::uint8_t least(const Row& row) {
    return *std::min_element(row.begin() + 1, row.begin() + 1 + kWidth);
  }
};

// Levenshtein distance of the bytes of `a` and `b` if at most `limit`, else
// a value above it; as soon as a row holds nothing within `limit`, the rest
// cannot come back. Linear in the length of `b`.
std::uint32_t banded_distance(std::string_view a, std::string_view b, std::uint32_t limit) {
  using B = Band<kMaxDistance>;
  const B band{a};
  const auto n = static_cast<std::int64_t>(a.size()), m = static_cast<std::int64_t>(b.size());
  if (std::max(n - m, m - n) > static_cast<std::int64_t>(limit)) return limit + 1;
  Row row = band.first();
  for (std::int64_t t = 1; t <= m; ++t) {
    row = band.next(row, t, static_cast<unsigned char>(b[static_cast<std::size_t>(t - 1)]));
    if (B::least(row) > limit) return limit + 1;
  }
  return row[B::slot(m, n)];
}

// The distances of one input to many candidates. An input of at most 64
// bytes, as names are, goes through the bit-parallel form of the same
// recurrence (Myers, as Hyyrö states it for whole strings): one machine word
// a column, a few operations a byte, the exact distance. Longer inputs take
// the band above.
class Distances {
 public:
  explicit Distances(std::string_view input) : input_(input) {
    if (input.empty() || input.size() > 64) return;
    for (std::size_t i = 0; i < input.size(); ++i)
      peq_[static_cast<unsigned char>(input[i])] |= std::uint64_t{1} << i;
    last_ = std::uint64_t{1} << (input.size() - 1);
  }

  // The distance to `candidate`, or a value above `limit` when it exceeds it.
  std::uint32_t to(std::string_view candidate, std::uint32_t limit) const {
    if (input_.empty()) return static_cast<std::uint32_t>(candidate.size());
    if (!last_) return banded_distance(input_, candidate, limit);
    std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
    auto score = static_cast<std::uint32_t>(input_.size());
    for (const char c : candidate) {
      const std::uint64_t eq = peq_[static_cast<unsigned char>(c)];
      const std::uint64_t xv = eq | mv;
      const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
      std::uint64_t ph = mv | ~(xh | pv);
      std::uint64_t mh = pv & xh;
      if (ph & last_) {
        ++score;
      } else if (mh & last_) {
        --score;
      }
      ph = (ph << 1) | 1;  // the first row counts up: D[0][j] = j
      mh <<= 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    }
    return score;
  }

 private:
  std::string_view input_;
  std::array<std::uint64_t, 256> peq_{};  // the input's positions of each byte
  std::uint64_t last_ = 0;                // the input's last position; 0 past 64 bytes
};

// The bytes a text holds, folded into 64 bits. An edit takes at most one
// byte value out of a text and puts at most one in, so a text that holds
// more than d values the other lacks is more than d edits from it.
std::uint64_t bytes_held(std::string_view s) {
  std::uint64_t held = 0;
  for (const char c : s) held |= std::uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  return held;
}

// A lower-cased candidate and the bytes it holds.
struct Lowered {
  std::string_view text;
  std::uint64_t held;
};

// The nearest candidate within kMaxDistance to the lower-cased input, the
// first of equals; `lowered(i)` gives candidate i lower-cased. A candidate at
// distance 0 ends the search. Only a candidate strictly closer than the best
// so far can replace it, so the length and byte-set bounds tighten as the
// search goes.
template <class LowerCased>
std::optional<std::string_view> nearest(std::string_view lowered_input,
                                        std::span<const std::string_view> candidates,
                                        LowerCased&& lowered) {
  Distances distances(lowered_input);
  const std::uint64_t held = bytes_held(lowered_input);
  std::optional<std::string_view> best;
  std::uint32_t limit = kMaxDistance;  // the most a candidate may be away and count
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Lowered candidate = lowered(i);
    const std::size_t gap = candidate.text.size() > lowered_input.size()
                                ? candidate.text.size() - lowered_input.size()
                                : lowered_input.size() - candidate.text.size();
    const auto lacks = [&](std::uint64_t a, std::uint64_t b) {
      return static_cast<std::uint32_t>(std::popcount(a & ~b)) > limit;
    };
    if (gap > limit || lacks(held, candidate.held) || lacks(candidate.held, held)) continue;
    const std::uint32_t d = distances.to(candidate.text, limit);
    if (d > limit) continue;
    best = candidates[i];
    if (d == 0) break;  // nothing later can be strictly closer
    limit = d - 1;
  }
  return best;
}

using Tree = CandidateList::Tree;
using Node = CandidateList::Node;
constexpr std::uint32_t kNone = CandidateList::kNone;

// A key and the first name in the list it stands for.
struct Keyed {
  std::string key;
  std::uint32_t name;
};

// The compacted trie of `keys`, each kept once with its first name.
Tree make_tree(std::vector<Keyed> keys) {
  std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.name < b.name;
  });
  keys.erase(std::unique(keys.begin(), keys.end(),
                         [](const Keyed& a, const Keyed& b) { return a.key == b.key; }),
             keys.end());
  Tree tree;
  std::vector<std::uint32_t> starts;
  starts.reserve(keys.size());
  for (const Keyed& k : keys) {
    starts.push_back(static_cast<std::uint32_t>(tree.bytes.size()));
    tree.bytes += k.key;
  }
  const auto key = [&](std::uint32_t i) {
    return std::string_view(tree.bytes).substr(starts[i], keys[i].key.size());
  };

  // Each node covers a run of keys that share its first `depth` bytes; its
  // children split the run by the next byte. The root is at depth 0.
  struct Run {
    std::uint32_t node, begin, end;
  };
  tree.nodes.push_back({0, 0, 0, 0, kNone, kNone, 0, 0});
  tree.firsts.push_back(0);
  std::vector<Run> work{{0, 0, static_cast<std::uint32_t>(keys.size())}};
  while (!work.empty()) {
    auto [at, begin, end] = work.back();
    work.pop_back();
    const std::uint32_t depth = tree.nodes[at].depth;
    // Of a run's keys only the first can end here; it sorts before the rest.
    if (begin < end && key(begin).size() == depth) tree.nodes[at].name = keys[begin++].name;
    tree.nodes[at].first_child = static_cast<std::uint32_t>(tree.nodes.size());
    for (std::uint32_t i = begin; i < end;) {
      const char byte = key(i)[depth];
      std::uint32_t j = i + 1;
      while (j < end && key(j)[depth] == byte) ++j;
      // The run's shared prefix is that of its first and last keys.
      const std::string_view first = key(i), last = key(j - 1);
      std::uint32_t shared = depth + 1;
      while (shared < first.size() && shared < last.size() && first[shared] == last[shared])
        ++shared;
      tree.nodes.push_back({starts[i], shared, 0, 0, kNone, kNone, 0, 0});
      tree.firsts.push_back(static_cast<std::uint8_t>(byte));
      work.push_back({static_cast<std::uint32_t>(tree.nodes.size() - 1), i, j});
      ++tree.nodes[at].children;
      i = j;
    }
  }
  // Children come after their parent: fold the summaries upwards.
  for (std::size_t at = tree.nodes.size(); at-- > 0;) {
    Node& node = tree.nodes[at];
    node.min_name = node.name;
    node.min_length = node.name != kNone ? node.depth : kNone;
    node.max_length = node.name != kNone ? node.depth : 0;
    for (std::uint32_t c = node.first_child; c < node.first_child + node.children; ++c) {
      const Node& child = tree.nodes[c];
      node.min_name = std::min(node.min_name, child.min_name);
      node.min_length = std::min(node.min_length, child.min_length);
      node.max_length = std::max(node.max_length, child.max_length);
    }
  }
  return tree;
}

// The nearest name found so far, within the search's limit.
struct Best {
  std::uint32_t distance;
  std::uint32_t name = kNone;
  // Whether a name at `distance` or more, the first of them being `name`,
  // could still be chosen: it must be strictly closer, or as close and earlier.
  bool beaten_by(std::uint32_t d, std::uint32_t first) const {
    return d < distance || (d == distance && first < name);
  }
};

// A node of a search still to visit.
struct Visit {
  std::uint32_t node;
  std::uint32_t at;  // the depth of `row`: the parent's, and the node's first byte
  Row row;
  bool half_reached;  // within L / 2 at the half, on the way to `at`
};

// Nodes with more children than this first try a byte unlike any of the
// input's, which may rule most of them out at once.
constexpr std::uint32_t kFewChildren = 3;

// Every name of `tree` that can beat `best` with the input within L, where an
// alignment of the input's first `half` bytes with a prefix of the name costs
// at most L / 2. Splitting the input in two, an alignment within L costs at
// most L / 2 on one side or the other, so a search of the names forwards and
// one of them backwards, each held to L / 2 on the side it starts from, find
// every name within L; near the root, where nearly every path is within L,
// each explores only what stays within L / 2.
template <int L>
void search(const Tree& tree, std::string_view input, std::int64_t half, Best& best,
            std::vector<Visit>& stack, SearchSteps& steps) {
  using B = Band<L>;
  constexpr int kHalfLimit = L / 2;
  const B band{input};
  const auto n = static_cast<std::int64_t>(input.size());

  // The least that a name below `node` can be away, given the row at depth
  // t of a path to it: an entry must still come back to the diagonal where
  // one of the node's names ends. Then whether the half can still be
  // reached within L / 2: before it is, every later entry at the half comes
  // from one at or left of it in this row.
  const auto open = [&](const Node& node, const Row& row, std::int64_t t, bool& reached) {
    reached = reached || row[B::slot(t, half)] <= kHalfLimit;
    if (!reached) {
      const std::int64_t last = std::min<std::int64_t>(half - t + L + 1, B::kWidth);
      int low = B::kOver;
      for (std::int64_t k = 1; k <= last; ++k)
        low = std::min<int>(low, row[static_cast<std::size_t>(k)]);
      if (low > kHalfLimit) return false;
    }
    // Entry k lies on the diagonal k - L - 1 (input position less path
    // depth); the node's names end on the diagonals n - max_length to
    // n - min_length, clamped here to the band's reach.
    const auto clamp = [](std::int64_t d) {
      return static_cast<int>(std::clamp<std::int64_t>(d, -L - 2, L + 2));
    };
    const int lo = clamp(n - static_cast<std::int64_t>(node.max_length));
    const int hi = clamp(n - static_cast<std::int64_t>(node.min_length));
    int low = B::kOver;
    for (int k = 1; k <= B::kWidth; ++k) {
      const int diagonal = k - L - 1;
      const int detour = std::max({lo - diagonal, diagonal - hi, 0});
      low = std::min(low, row[static_cast<std::size_t>(k)] + detour);
    }
    return best.beaten_by(static_cast<std::uint32_t>(low), node.min_name);
  };

  {
    const Row first = band.first();
    bool reached = false;
    if (open(tree.nodes[0], first, 0, reached)) stack.push_back({0, 0, first, reached});
  }
  while (!stack.empty()) {
    Visit visit = stack.back();
    stack.pop_back();
    const Node& node = tree.nodes[visit.node];
    ++steps.nodes;
    const char* text = tree.bytes.data() + node.text;
    Row& row = visit.row;
    bool& reached = visit.half_reached;
    bool alive = true;
    for (std::int64_t t = visit.at + 1; alive && t <= node.depth; ++t) {
      row = band.next(row, t, static_cast<unsigned char>(text[t - 1]));
      ++steps.rows;
      alive = open(node, row, t, reached);
    }
    if (!alive) continue;
    if (node.name != kNone) {
      ++steps.compared;
      const std::uint32_t d = row[B::slot(node.depth, n)];  // over L off the band
      if (d <= L && best.beaten_by(d, node.name)) best = {d, node.name};
    }
    // Each child's first byte is taken here, where the children's bytes lie
    // side by side, and only those still open are visited. A byte that is
    // not among the input's within the band gives the same row whichever it
    // is: when that row is closed for the node, only the children whose byte
    // is among those bytes can be open, and are looked up by it.
    const std::size_t start = stack.size();
    const std::int64_t t = node.depth + 1;
    const std::uint32_t first = node.first_child, last = first + node.children;
    const auto try_child = [&](std::uint32_t c) {
      Visit v{c, static_cast<std::uint32_t>(t), band.next(row, t, tree.firsts[c]), reached};
      ++steps.rows;
      if (open(tree.nodes[c], v.row, t, v.half_reached)) stack.push_back(v);
    };
    bool any_byte = node.children <= kFewChildren;
    if (!any_byte) {
      ++steps.rows;
      bool r = reached;
      any_byte = open(node, band.next(row, t, kNoByte), t, r);
    }
    if (any_byte) {
      for (std::uint32_t c = first; c < last; ++c) try_child(c);
    } else {
      std::array<std::uint8_t, B::kWidth> near{};
      std::size_t count = 0;
      for (std::int64_t i = std::max<std::int64_t>(0, t - L - 1); i < std::min(n, t + L); ++i)
        near[count++] = static_cast<std::uint8_t>(input[static_cast<std::size_t>(i)]);
      // At most seven bytes, sorted by insertion: on std::sort, g++'s bounds
      // check wrongly sees its 16-element step read past so short an array.
      for (std::size_t j = 1; j < count; ++j)
        for (std::size_t k = j; k > 0 && near[k] < near[k - 1]; --k)
          std::swap(near[k], near[k - 1]);
      const auto* bytes = tree.firsts.data();
      for (std::size_t j = 0; j < count; ++j) {
        if (j > 0 && near[j] == near[j - 1]) continue;
        const auto* at = std::lower_bound(bytes + first, bytes + last, near[j]);
        if (at != bytes + last && *at == near[j]) try_child(static_cast<std::uint32_t>(at - bytes));
      }
    }
    // The child that goes on along the main diagonal is searched first: a
    // close name found early tightens the search.
    if (node.depth < n) {
      const auto next = static_cast<std::uint8_t>(input[node.depth]);
      for (std::size_t j = start; j < stack.size(); ++j)
        if (tree.firsts[stack[j].node] == next) std::swap(stack[j], stack.back());
    }
  }
}

}  // namespace

std::optional<std::string_view> closest_match(std::string_view input,
                                              std::span<const std::string_view> candidates) {
  if (candidates.empty()) return std::nullopt;
  Steps::add(candidates.size());  // a scan of the whole list, as the cost tests see it
  std::string lowered_input, lowered;
  lower_into(input, lowered_input);
  return nearest(lowered_input, candidates, [&](std::size_t i) {
    lower_into(candidates[i], lowered);
    return Lowered{lowered, bytes_held(lowered)};
  });
}

CandidateList::CandidateList(std::span<const std::string_view> names, std::size_t scan_up_to)
    : names_(names), scanned_(names.size() <= scan_up_to) {
  if (scanned_) {
    lowered_.resize(names.size());
    held_.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      lower_into(names[i], lowered_[i]);
      held_[i] = bytes_held(lowered_[i]);
    }
    return;
  }
  std::vector<Keyed> keys(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    lower_into(names[i], keys[i].key);
    keys[i].name = static_cast<std::uint32_t>(i);
  }
  std::vector<Keyed> reversed = keys;
  for (Keyed& k : reversed) std::reverse(k.key.begin(), k.key.end());
  forward_ = make_tree(std::move(keys));
  backward_ = make_tree(std::move(reversed));
}

std::optional<std::string_view> CandidateList::closest(std::string_view input,
                                                       SearchSteps* steps) const {
  if (names_.empty()) return std::nullopt;
  SearchSteps own;
  SearchSteps& counted = steps ? *steps : own;
  std::string lowered;
  lower_into(input, lowered);
  if (scanned_) {
    counted.compared += names_.size();
    return nearest(lowered, names_, [&](std::size_t i) { return Lowered{lowered_[i], held_[i]}; });
  }
  std::string reversed(lowered.rbegin(), lowered.rend());
  const auto half = static_cast<std::int64_t>(lowered.size() / 2);
  const auto other_half = static_cast<std::int64_t>(lowered.size()) - half;
  // Names within 1 first, found with one side exact, which prunes hardest;
  // the rest only when there are none.
  std::vector<Visit> stack;  // each search leaves it empty
  Best near{1};
  search<1>(forward_, lowered, half, near, stack, counted);
  search<1>(backward_, reversed, other_half, near, stack, counted);
  if (near.name != kNone) return names_[near.name];
  Best far{kMaxDistance};
  search<kMaxDistance>(forward_, lowered, half, far, stack, counted);
  search<kMaxDistance>(backward_, reversed, other_half, far, stack, counted);
  if (far.name != kNone) return names_[far.name];
  return std::nullopt;
}

void append_hint(std::string& out, std::string_view prefix, std::optional<std::string_view> match) {
  if (!match) return;
  out += ", did you mean ";
  out += prefix;
  out += *match;
  out += '?';
}

diagnostics::Suggestion make_label_suggestion(std::string_view input, std::string_view match) {
  std::string original = ":";
  original += input;
  std::string replacement = ":";
  replacement += match;
  std::string description = "Replace " + original + " with " + replacement;
  return {std::move(original), std::move(replacement), std::move(description)};
}

diagnostics::Suggestion make_property_suggestion(std::string_view input, std::string_view match) {
  std::string original{input};
  std::string replacement{match};
  std::string description = "Replace property '" + original + "' with '" + replacement + "'";
  return {std::move(original), std::move(replacement), std::move(description)};
}

}  // namespace torvane::validator::semantic
