#include "validator/corrected_query.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "keyed_hash.hpp"
#include "parser/lexical.hpp"
#include "parser/names.hpp"
#include "parser/pairs.hpp"
#include "parser/parse.hpp"
#include "validator/steps.hpp"

namespace torvane::validator {
using diagnostics::DiagnosticCode;
using diagnostics::Severity;
using diagnostics::ValidationDiagnostic;

namespace {

std::string_view without_colon(std::string_view s) { return s.substr(s.starts_with(':') ? 1 : 0); }

// Whether a byte beside a bare name would read as part of it: a word
// character of the grammar, or a byte of a non-ASCII character, which Cypher
// readers with Unicode names take into a name.
bool continues_name(char c) {
  return parser::is_word_char(c) || static_cast<unsigned char>(c) >= 0x80;
}

// A key's place and its fix: the first finding there decides.
struct KeyFix {
  parser::ast::Span place;
  std::size_t finding;
  std::string written;
};

// The key places of findings, each with its fix, in text order: one per
// place, the first finding's. At the cost of the findings and of the maps
// they name, each map's keys looked through once.
std::vector<KeyFix> key_fixes(std::string_view query,
                              const std::vector<ValidationDiagnostic>& diagnostics,
                              std::span<const KeySite> sites) {
  std::vector<KeyFix> fixes;
  // A key read in a part written like a projected expression may be
  // written otherwise than the projection's: the same name.
  const auto fits = [query](parser::ast::Span p, std::string_view written) {
    if (p.start > p.end || p.end > query.size()) return false;
    const std::string_view at = query.substr(p.start, p.end - p.start);
    return at == written || parser::NameOf(at).get() == parser::NameOf(written).get();
  };
  // Of each map that a finding names, its places by the key written there,
  // and the keys already fixed.
  struct MapKeys {
    std::unordered_map<std::string_view, std::vector<parser::ast::Span>, KeyedHash, StringEqual>
        places;
    std::unordered_set<std::string_view, KeyedHash, StringEqual> fixed;
  };
  std::unordered_map<const std::vector<parser::ast::Span>*, MapKeys> maps;
  for (const KeySite& site : sites) {
    Steps::add();
    if (site.finding >= diagnostics.size()) continue;
    const ValidationDiagnostic& d = diagnostics[site.finding];
    if (d.severity != Severity::Error || !d.suggestion ||
        renamed_role(d.code) != NameRole::PropertyKey)
      continue;
    const std::string_view key = d.suggestion->original;
    const auto add = [&](parser::ast::Span place) {
      fixes.push_back({place, site.finding, parser::written_name(d.suggestion->replacement)});
    };
    if (!site.map) {
      if (fits(site.place, key)) add(site.place);
      continue;
    }
    auto [it, first] = maps.try_emplace(site.map);
    MapKeys& map = it->second;
    if (first) {
      Steps::add(site.map->size());
      for (const parser::ast::Span p : *site.map)
        if (p.start <= p.end && p.end <= query.size())
          map.places[query.substr(p.start, p.end - p.start)].push_back(p);
    }
    // Another label or type lacking the same key: its first fix stands.
    if (!map.fixed.insert(key).second) continue;
    if (const auto at = map.places.find(key); at != map.places.end()) {
      Steps::add(at->second.size());
      for (const parser::ast::Span p : at->second) add(p);
    }
  }
  // By place, each the first finding's.
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const KeyFix& a, const KeyFix& b) { return a.place.start < b.place.start; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (kept && fixes[kept - 1].place.start == fixes[i].place.start) {
      if (fixes[i].finding < fixes[kept - 1].finding) fixes[kept - 1] = std::move(fixes[i]);
      continue;
    }
    if (kept != i) fixes[kept] = std::move(fixes[i]);
    ++kept;
  }
  fixes.resize(kept);
  return fixes;
}

}  // namespace

std::optional<NameRole> renamed_role(DiagnosticCode code) {
  switch (code) {
    case DiagnosticCode::UnknownNodeLabel:
    case DiagnosticCode::UnknownNodeLabelInSet:
    case DiagnosticCode::UnknownNodeLabelInRemove: return NameRole::Label;
    case DiagnosticCode::UnknownRelType: return NameRole::RelType;
    case DiagnosticCode::UnknownNodeProperty:
    case DiagnosticCode::UnknownRelProperty:
    case DiagnosticCode::UnknownNodePropertyOnVar:
    case DiagnosticCode::UnknownRelPropertyOnVar: return NameRole::PropertyKey;
    default: return std::nullopt;
  }
}

std::optional<std::string> corrected_query(std::string_view query,
                                           const std::vector<ValidationDiagnostic>& diagnostics,
                                           std::span<const KeySite> sites) {
  // Most queries have no error, and so nothing to correct.
  const auto is_error = [](const ValidationDiagnostic& d) { return d.severity == Severity::Error; };
  if (std::none_of(diagnostics.begin(), diagnostics.end(), is_error)) return std::nullopt;
  // One error without a fix withholds all: asked before any map is built.
  if (std::any_of(diagnostics.begin(), diagnostics.end(),
                  [&](const ValidationDiagnostic& d) { return is_error(d) && !d.suggestion; }))
    return std::nullopt;
  // Labels and types by name (without backticks), each with how its fix is
  // written; the first finding decides, as one pair repeated counts once.
  std::array<HashMap<std::string>, 2> names;
  for (const ValidationDiagnostic& d : diagnostics) {
    if (!is_error(d)) continue;
    const std::optional<NameRole> role = renamed_role(d.code);
    if (!role || *role == NameRole::PropertyKey) continue;
    auto& by_name = names[static_cast<std::size_t>(*role)];
    const parser::NameOf name(without_colon(d.suggestion->original));
    if (by_name.find(name.get()) == by_name.end())
      by_name.emplace(std::string(name.get()),
                      parser::written_name(without_colon(d.suggestion->replacement)));
  }
  // Each label or type is replaced where the parse has it in the finding's
  // role, each key at the places of its findings; nowhere else: not as a
  // variable, alias, parameter, function name, map key of an expression, a
  // key read from another value, nor in a string or comment. No fix works
  // on the text of another.
  const std::optional<std::vector<NamePlace>> places = name_places(query);
  if (!places) return std::nullopt;  // the query parsed once; only for a caller's text
  const std::vector<KeyFix> keys = key_fixes(query, diagnostics, sites);
  std::string text;
  text.reserve(query.size());
  std::size_t copied = 0;
  std::string quoted;
  const auto replace = [&](std::uint32_t start, std::uint32_t end, const std::string& fix) {
    if (start < copied) return;  // a caller's place inside one replaced already
    // A bare name must not run into a word beside it (`n.`nme`AS x`).
    std::string_view replacement = fix;
    if (!fix.starts_with('`') && ((start > 0 && continues_name(query[start - 1])) ||
                                  (end < query.size() && continues_name(query[end])))) {
      quoted.assign(1, '`');
      quoted += fix;
      quoted += '`';
      replacement = quoted;
    }
    if (replacement == query.substr(start, end - start)) return;
    text.append(query, copied, start - copied);
    text += replacement;
    copied = end;
  };
  // The label and type places and the key places, merged in text order.
  auto key = keys.begin();
  Steps::add(places->size());
  for (const NamePlace& place : *places) {
    if (place.role == NameRole::PropertyKey) continue;
    const auto& by_name = names[static_cast<std::size_t>(place.role)];
    if (by_name.empty()) continue;
    const auto it =
        by_name.find(parser::NameOf(query.substr(place.start, place.end - place.start)).get());
    if (it == by_name.end()) continue;
    for (; key != keys.end() && key->place.start < place.start; ++key)
      replace(key->place.start, key->place.end, key->written);
    replace(place.start, place.end, it->second);
  }
  for (; key != keys.end(); ++key) replace(key->place.start, key->place.end, key->written);
  text.append(query, copied);
  return text;
}

namespace {

using parser::Pair;
using parser::Pairs;
using parser::Rule;

// A run of sibling pairs still to read, beside the rule of the pair that
// holds them.
struct Level {
  Pairs run;
  Rule holder;
};

// The places of names in the parse tree `top`, in text order.
std::vector<NamePlace> places_in(Pairs top) {
  // Down the pairs with a stack of the sibling runs still to read: no recursion.
  std::vector<Level> levels{{top, Rule::count}};
  const auto holder = [&levels](std::size_t up) {
    return levels.size() >= up ? levels[levels.size() - up].holder : Rule::count;
  };
  std::vector<NamePlace> places;
  while (!levels.empty()) {
    const std::optional<Pair> p = levels.back().run.next();
    if (!p) {
      levels.pop_back();
      continue;
    }
    const Rule rule = p->as_rule();
    if (rule == Rule::label_name) {
      places.push_back({p->start(), p->end(), NameRole::Label});
    } else if (rule == Rule::rel_type_name) {
      places.push_back({p->start(), p->end(), NameRole::RelType});
    } else if (rule == Rule::property_key_name &&
               // After a "."; or the key of a map that is a pattern's property map.
               (holder(1) == Rule::property_lookup ||
                (holder(1) == Rule::property_key_value_pair && holder(2) == Rule::map_literal &&
                 holder(3) == Rule::properties))) {
      places.push_back({p->start(), p->end(), NameRole::PropertyKey});
    }
    levels.push_back({p->into_inner(), rule});
  }
  return places;
}

}  // namespace

std::optional<std::vector<NamePlace>> name_places(std::string_view query) {
  std::vector<NamePlace> places;
  if (!parser::read_parse_tree(query, [&places](Pairs top) { places = places_in(top); }))
    return std::nullopt;
  return places;
}

}  // namespace torvane::validator
