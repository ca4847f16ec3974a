#pragma once
// The name places of a query, as validator::name_places finds them, each
// property key with what it is read from, for the tests, the fuzz target and
// corrected_check to tell whether a corrected query still reads each key
// from the same thing and to group a pattern map's keys.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parser/pairs.hpp"
#include "parser/parse.hpp"
#include "validator/corrected_query.hpp"

namespace torvane::testing {

// What a property key is read from, where the query says: a variable (the
// first key after it in an expression, `v.k`, and every key of a SET or
// REMOVE item, `v.a.b`), or the pattern whose property map holds it. A key
// read from anything else (`f(x).k`, `xs[0].k`, the `b` of `v.a.b` in an
// expression) has no owner; neither has a label or type.
enum class KeyOwner : std::uint8_t { None, Variable, Pattern };

// One name as written in the query text: bytes [start, end).
struct OwnedPlace {
  std::uint32_t start;
  std::uint32_t end;
  validator::NameRole role;
  KeyOwner owner = KeyOwner::None;
  // The owner: a variable's bytes [owner_start, owner_end) in the text, or
  // the places of the pattern's labels or types, [owner_start, owner_end) in
  // the list of places (none for a pattern without any).
  std::uint32_t owner_start = 0;
  std::uint32_t owner_end = 0;
};

namespace owners {

using parser::Pair;
using parser::Pairs;
using parser::Rule;

// The variable that an atom is, bare or in parentheses, as the tree builder
// reads it: down levels that each hold just their one operand, no unary minus.
inline std::optional<Pair> bare_variable(Pair atom) {
  const Pair p = atom.descend_while([](Pair level, Rule rule, Rule inner) {
    if (rule == Rule::atom) return inner == Rule::variable || inner == Rule::parenthesized_expr;
    if (rule == Rule::parenthesized_expr) return inner == Rule::expression;
    return inner == parser::chain_below(rule) &&
           (rule != Rule::unary_expr || !level.as_str().starts_with('-'));
  });
  if (p.as_rule() != Rule::variable) return std::nullopt;
  return p;
}

// A run of sibling pairs still to read, beside the rule of the pair that
// holds them and what that pair tells the keys inside it: a pattern, the
// index of its first place; its properties, the range of its labels' or
// types' places; a SET or REMOVE item's property expression, its variable's
// bytes; a postfix expression whose first operator reads a key from a
// variable, that key's start and the variable's bytes.
struct Level {
  Pairs run;
  Rule holder;
  std::uint32_t from = 0, to = 0;
  std::uint32_t key = UINT32_MAX;
};

// The places of names in the parse tree `top`, in text order.
inline std::vector<OwnedPlace> places_in(Pairs top) {
  using validator::NameRole;
  std::vector<Level> levels{{top, Rule::count}};
  const auto outer = [&levels](std::size_t up) -> const Level* {
    return levels.size() >= up ? &levels[levels.size() - up] : nullptr;
  };
  const auto holder = [&outer](std::size_t up) {
    const Level* l = outer(up);
    return l ? l->holder : Rule::count;
  };
  std::vector<OwnedPlace> places;
  while (!levels.empty()) {
    const std::optional<Pair> p = levels.back().run.next();
    if (!p) {
      levels.pop_back();
      continue;
    }
    const Rule rule = p->as_rule();
    std::optional<OwnedPlace> place;
    if (rule == Rule::label_name) {
      place = OwnedPlace{p->start(), p->end(), NameRole::Label};
    } else if (rule == Rule::rel_type_name) {
      place = OwnedPlace{p->start(), p->end(), NameRole::RelType};
    } else if (rule == Rule::property_key_name) {
      const OwnedPlace key{p->start(), p->end(), NameRole::PropertyKey};
      if (holder(1) == Rule::property_lookup) {
        place = key;
        const Level* from = nullptr;
        if (holder(2) == Rule::property_expression) {
          from = outer(2);
        } else if (holder(3) == Rule::postfix_expr && outer(3)->key == p->start()) {
          from = outer(3);
        }
        if (from) {
          place->owner = KeyOwner::Variable;
          place->owner_start = from->from;
          place->owner_end = from->to;
        }
      } else if (holder(1) == Rule::property_key_value_pair && holder(2) == Rule::map_literal &&
                 holder(3) == Rule::properties) {
        place = key;
        const Level& pattern = *outer(3);
        if (pattern.from < pattern.to) {
          place->owner = KeyOwner::Pattern;
          place->owner_start = pattern.from;
          place->owner_end = pattern.to;
        }
      }
    }
    if (place) places.push_back(*place);
    const Level& at = levels.back();
    Level inner{p->into_inner(), rule};
    switch (rule) {
      case Rule::node_pattern:
      case Rule::relationship_pattern:
        inner.from = static_cast<std::uint32_t>(places.size());
        break;
      case Rule::properties:
        // A pattern's variable is no place, so its places so far are its
        // labels or types.
        if (at.holder == Rule::node_pattern || at.holder == Rule::relationship_pattern) {
          inner.from = at.from;
          inner.to = static_cast<std::uint32_t>(places.size());
        }
        break;
      case Rule::property_expression:
        if (const std::optional<Pair> variable = p->first_child()) {
          inner.from = variable->start();
          inner.to = variable->end();
        }
        break;
      case Rule::postfix_expr: {
        // Only the first operator reads from the atom itself.
        Pairs kids = p->into_inner();
        const std::optional<Pair> atom = kids.next();
        const std::optional<Pair> op = kids.next();
        const std::optional<Pair> lookup = op ? op->first_child() : std::nullopt;
        if (!atom || !lookup || lookup->as_rule() != Rule::property_lookup) break;
        const std::optional<Pair> key = lookup->first_child();
        const std::optional<Pair> variable = bare_variable(*atom);
        if (!key || !variable) break;
        inner.key = key->start();
        inner.from = variable->start();
        inner.to = variable->end();
        break;
      }
      default: break;
    }
    levels.push_back(inner);
  }
  return places;
}

}  // namespace owners

// The places of `query`'s names, each key with its owner; none when the text
// does not parse.
inline std::optional<std::vector<OwnedPlace>> owned_name_places(std::string_view query) {
  std::vector<OwnedPlace> places;
  if (!parser::read_parse_tree(query,
                               [&places](parser::Pairs top) { places = owners::places_in(top); }))
    return std::nullopt;
  return places;
}

}  // namespace torvane::testing
