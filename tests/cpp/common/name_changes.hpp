#pragma once
// What a corrected query may differ in, for tests and the fuzz target to hold
// the real one to: it parses, it has the original's names at the same places
// in the same roles with the same text between them, each label or type that
// a finding's suggestion renames now reads as the first such replacement,
// each key at the site of a key finding as the replacement of the first
// finding there, and every other name as it was written.
#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/key_owners.hpp"
#include "diagnostics/diagnostics.hpp"
#include "parser/names.hpp"
#include "parser/parse.hpp"
#include "schema/schema.hpp"
#include "validator/corrected_query.hpp"
#include "validator/semantic.hpp"

namespace torvane::testing {

// Empty when `fixed` is `query` corrected by the suggestions of `diagnostics`
// at `sites` as above; else what is wrong.
inline std::string wrong_correction(
    std::string_view query, std::string_view fixed,
    const std::vector<diagnostics::ValidationDiagnostic>& diagnostics,
    std::span<const validator::KeySite> sites) {
  const auto bare = [](std::string_view s) {
    return std::string(parser::NameOf(s.substr(s.starts_with(':') ? 1 : 0)).get());
  };
  // Labels and types: the first fix of each name.
  std::map<std::pair<int, std::string>, std::string> renamed;
  for (const auto& d : diagnostics) {
    const auto role = validator::renamed_role(d.code);
    if (!d.suggestion || !role || *role == validator::NameRole::PropertyKey) continue;
    renamed.try_emplace({static_cast<int>(*role), bare(d.suggestion->original)},
                        bare(d.suggestion->replacement));
  }
  const auto before = owned_name_places(query);
  const auto after = owned_name_places(fixed);
  if (!before) return "the query does not parse";
  if (!after) return "the corrected query does not parse";
  if (before->size() != after->size()) return "the names are not the same in number";
  // The places with owners are the validator's own.
  const auto own = validator::name_places(query);
  if (!own || own->size() != before->size() ||
      !std::equal(own->begin(), own->end(), before->begin(), [](const auto& o, const auto& b) {
        return o.start == b.start && o.end == b.end && o.role == b.role;
      }))
    return "the places with owners are not the validator's";
  const auto text = [&](const OwnedPlace& p) { return query.substr(p.start, p.end - p.start); };
  // What a key place should read as, if it is renamed: by the first finding
  // whose site it is.
  const auto key_fix = [&](const OwnedPlace& place) -> std::optional<std::string> {
    const parser::ast::Span at{place.start, place.end};
    std::optional<std::size_t> first;
    for (const auto& site : sites) {
      if (site.finding >= diagnostics.size() || (first && *first <= site.finding)) continue;
      const auto& d = diagnostics[site.finding];
      if (!d.suggestion || validator::renamed_role(d.code) != validator::NameRole::PropertyKey)
        continue;
      // In a map, the keys written as the finding's; elsewhere its key by name.
      const bool here =
          site.map ? text(place) == d.suggestion->original &&
                         std::find(site.map->begin(), site.map->end(), at) != site.map->end()
                   : site.place == at && bare(text(place)) == bare(d.suggestion->original);
      if (here) first = site.finding;
    }
    if (!first) return std::nullopt;
    return bare(diagnostics[*first].suggestion->replacement);
  };
  std::size_t b_end = 0, a_end = 0;
  for (std::size_t i = 0; i < before->size(); ++i) {
    const OwnedPlace& b = (*before)[i];
    const OwnedPlace& a = (*after)[i];
    if (a.role != b.role || a.owner != b.owner) return "a name changed its role or owner";
    if (query.substr(b_end, b.start - b_end) != fixed.substr(a_end, a.start - a_end))
      return "text outside the names changed";
    const std::string_view was = text(b);
    const std::string_view now = fixed.substr(a.start, a.end - a.start);
    std::optional<std::string> expected;
    if (b.role == validator::NameRole::PropertyKey) {
      expected = key_fix(b);
    } else if (const auto it = renamed.find({static_cast<int>(b.role), bare(was)});
               it != renamed.end()) {
      expected = it->second;
    }
    if (expected ? parser::NameOf(now).get() != *expected : now != was)
      return "the name " + std::string(was) + " became " + std::string(now);
    b_end = b.end;
    a_end = a.end;
  }
  if (query.substr(b_end) != fixed.substr(a_end)) return "text after the last name changed";
  return {};
}

// The same for a result's corrected query `fixed` of `query` against
// `schema`, which the checks are run again for (a result keeps no sites):
// empty when that run corrects the query alike and as above.
inline std::string wrong_correction(const schema::Schema& schema, std::string_view query,
                                    const std::optional<std::string>& fixed) {
  auto tree = parser::parse(query);
  if (!tree) return fixed ? "a corrected query of a text that does not parse" : "";
  validator::semantic::SemanticValidator checks(schema);
  checks.validate_query(*tree);
  const auto again = validator::corrected_query(query, checks.diagnostics, checks.key_sites);
  if (again != fixed) return "another run corrects the query otherwise";
  if (!fixed) return {};
  return wrong_correction(query, *fixed, checks.diagnostics, checks.key_sites);
}

}  // namespace torvane::testing
