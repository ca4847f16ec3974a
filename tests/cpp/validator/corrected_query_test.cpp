// The corrected query renames a label or type only where the parse has it in
// the role its finding names, a key only at the places of its findings,
// writes a replacement so that it reads back as that name, and leaves every
// other byte as it was. Held to on random queries full of names that look
// alike in other roles, and on one with thousands of names; and the cases by
// name role, spelling and overlap.
#include "validator/corrected_query.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/name_changes.hpp"
#include "diagnostics/diagnostics.hpp"
#include "schema/schema.hpp"
#include "validator/torvane.hpp"

namespace torvane {
namespace {

using diagnostics::DiagnosticCode;
using diagnostics::Severity;
using diagnostics::Suggestion;
using diagnostics::ValidationDiagnostic;
using parser::ast::Span;
using validator::corrected_query;

// a + b (g++ 12 warns wrongly about std::string's operator+ on a literal).
std::string cat(std::string a, const std::string& b) { return a += b; }

ValidationDiagnostic fix(DiagnosticCode code, const std::string& from, const std::string& to) {
  const bool label = validator::renamed_role(code) != validator::NameRole::PropertyKey;
  return {code, Severity::Error, "m",
          Suggestion{label ? cat(":", from) : from, label ? cat(":", to) : to, "d"}, std::nullopt};
}

// Findings with the sites of their key fixes, as the checks hand them on.
struct Findings {
  std::vector<ValidationDiagnostic> diagnostics;
  std::vector<validator::KeySite> sites;
  // The keys of each map a site is in, by the site's position.
  std::vector<std::pair<std::size_t, std::vector<Span>>> maps;

  // A finding; a key fix at `place`.
  Findings& add(ValidationDiagnostic d, std::optional<Span> place = std::nullopt) {
    if (place) sites.push_back({diagnostics.size(), *place, nullptr});
    diagnostics.push_back(std::move(d));
    return *this;
  }
  // A key fix in a pattern's map whose keys are written at `keys`.
  Findings& add_in_map(ValidationDiagnostic d, std::vector<Span> keys) {
    maps.emplace_back(sites.size(), std::move(keys));
    sites.push_back({diagnostics.size(), {}, nullptr});
    diagnostics.push_back(std::move(d));
    return *this;
  }
  // The sites, those in a map pointing to its keys here.
  std::vector<validator::KeySite> linked() const {
    std::vector<validator::KeySite> out = sites;
    for (const auto& [site, keys] : maps) out[site].map = &keys;
    return out;
  }
  std::optional<std::string> corrected(std::string_view query) const {
    return corrected_query(query, diagnostics, linked());
  }
};

// The key places of `query` (after a ".", or in a pattern's map) written as
// `key`, in text order.
std::vector<Span> key_places(std::string_view query, std::string_view key) {
  std::vector<Span> out;
  const auto places = validator::name_places(query);
  if (!places) return out;
  for (const auto& p : *places)
    if (p.role == validator::NameRole::PropertyKey && query.substr(p.start, p.end - p.start) == key)
      out.push_back({p.start, p.end});
  return out;
}

ValidationDiagnostic suggested(DiagnosticCode code, std::string original, std::string replacement) {
  return {code, Severity::Error, "m", Suggestion{std::move(original), std::move(replacement), "d"},
          std::nullopt};
}
ValidationDiagnostic key_fix(std::string original, std::string replacement) {
  return suggested(DiagnosticCode::UnknownNodePropertyOnVar, std::move(original),
                   std::move(replacement));
}
ValidationDiagnostic label_fix(std::string original, std::string replacement) {
  return suggested(DiagnosticCode::UnknownNodeLabel, std::move(original), std::move(replacement));
}
ValidationDiagnostic type_fix(std::string original, std::string replacement) {
  return suggested(DiagnosticCode::UnknownRelType, std::move(original), std::move(replacement));
}

TEST(CorrectedQuery, Cases) {
  const ValidationDiagnostic warning{DiagnosticCode::UnlabeledFullScan, Severity::Warning, "w",
                                     std::nullopt, std::nullopt};
  const ValidationDiagnostic unfixable{DiagnosticCode::UnboundVariable, Severity::Error, "e",
                                       std::nullopt, std::nullopt};
  // A fix of `original` at each place the query writes it as a key.
  const auto keys = [](std::string_view query, std::string original, std::string replacement,
                       Findings f = {}) {
    for (const Span at : key_places(query, original)) f.add(key_fix(original, replacement), at);
    return f;
  };
  const auto only = [](ValidationDiagnostic d) { return Findings().add(std::move(d)); };
  struct Case {
    std::string query;
    Findings findings;
    std::optional<std::string> expected;
  };
  const std::string kk =
      "MATCH (k:L {k: k.k}) SET k.k = k(k), k += {k: 1} REMOVE k.k "
      "RETURN k.k AS k, $k, {k: 'k'}, k.kk, k.`k` // k.k\n, k /* k.k */";
  const std::string many = "RETURN n.a, n.b, n.c, n.d, n.e, n.f";
  const std::string map = "MATCH (n:L {a: 1, b: 2, a: 3})";
  const std::vector<Span> map_keys = key_places(map, "a");
  const Case cases[] = {
      {"RETURN a.k", {}, std::nullopt},
      {"RETURN a.k", only(warning), std::nullopt},
      {"RETURN a.k", keys("RETURN a.k", "k", "j").add(unfixable), std::nullopt},
      {"RETURN a.k", keys("RETURN a.k", "k", "j", only(warning)), "RETURN a.j"},
      // A key at the places of its findings only: after a ".", in a
      // pattern's property map, SET and REMOVE; never a variable, alias,
      // parameter, function name, expression map key, string, comment or
      // longer name. A key in backticks is its own finding's.
      {kk,
       keys(kk, "`k`", "j", keys(kk, "k", "j"))
           .add_in_map(suggested(DiagnosticCode::UnknownNodeProperty, "k", "j"),
                       key_places(kk, "k")),
       "MATCH (k:L {j: k.j}) SET k.j = k(k), k += {k: 1} REMOVE k.j "
       "RETURN k.j AS k, $k, {k: 'k'}, k.kk, k.j // k.k\n, k /* k.k */"},
      {"RETURN n.nme AS nme, $nme", keys("RETURN n.nme AS nme, $nme", "nme", "name"),
       "RETURN n.name AS nme, $nme"},
      // A finding's key elsewhere is not renamed: only where a site has it.
      {"RETURN n.nme, n.nme", Findings().add(key_fix("nme", "name"), Span{16, 19}),
       "RETURN n.nme, n.name"},
      // A site whose text is not the finding's key renames nothing.
      {"RETURN n.nme", Findings().add(key_fix("nm", "name"), Span{9, 12}), "RETURN n.nme"},
      // The first finding at a place decides.
      {"RETURN n.nme",
       Findings().add(key_fix("nme", "name"), Span{9, 12}).add(key_fix("nme", "nm"), Span{9, 12}),
       "RETURN n.name"},
      // In a map, every key written as the finding's; its first fix stands.
      {map,
       Findings()
           .add_in_map(suggested(DiagnosticCode::UnknownNodeProperty, "a", "x"),
                       key_places(map, "a"))
           .add_in_map(suggested(DiagnosticCode::UnknownNodeProperty, "a", "y"), map_keys),
       "MATCH (n:L {x: 1, b: 2, x: 3})"},
      // A label where it is written as a label, however spaced, commented or
      // quoted; not as a type, variable or key.
      {"MATCH (Pers:Pers: Pers:/* c */Pers:`Pers`)-[Pers:Pers]->() SET Pers::Pers "
       "REMOVE Pers::Pers RETURN Pers.Pers",
       only(label_fix(":Pers", ":Person")),
       "MATCH (Pers:Person: Person:/* c */Person:Person)-[Pers:Pers]->() SET Pers::Person "
       "REMOVE Pers::Person RETURN Pers.Pers"},
      {"MATCH (a:Pers)-[:Pers|:`Pers`]->(b) RETURN a", only(type_fix(":Pers", ":ACTED_IN")),
       "MATCH (a:Pers)-[:ACTED_IN|:ACTED_IN]->(b) RETURN a"},
      // The name without its backticks is the name; the first fix of a name wins.
      {"MATCH (:`Pers`:Pers)",
       only(label_fix(":`Pers`", ":Person")).add(label_fix(":Pers", ":Pet")),
       "MATCH (:Person:Person)"},
      // A replacement that a bare name would not read back is backticked.
      {many,
       keys(many, "f", "_ok1",
            keys(many, "e", "a`b",
                 keys(many, "d", "ñame",
                      keys(many, "c", "1st", keys(many, "b", "order", keys(many, "a", "x-1")))))),
       "RETURN n.`x-1`, n.`order`, n.`1st`, n.`ñame`, n.`a``b`, n._ok1"},
      {"MATCH (:Ordr)", only(label_fix(":Ordr", ":Order")), "MATCH (:`Order`)"},
      // No fix works on the text another made, whatever their lengths.
      {"RETURN x.nme, x.names",
       keys("RETURN x.nme, x.names", "names", "nme", keys("RETURN x.nme, x.names", "nme", "name")),
       "RETURN x.name, x.nme"},
      {"RETURN x.a, x.b", keys("RETURN x.a, x.b", "b", "c", keys("RETURN x.a, x.b", "a", "b")),
       "RETURN x.b, x.c"},
      // A key finding without a site renames nothing.
      {"RETURN x.a", only(key_fix("a", "b")), "RETURN x.a"},
      // Only for a text that parses.
      {"RETURN a.", Findings().add(key_fix("a", "b"), Span{7, 8}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.findings.corrected(c.query), c.expected) << c.query;
}

// The corrected queries of the checks over a schema, with the subjects they
// hand on: Person (name, born), Movie (nme, title), ACTED_IN from Person to
// Movie (roles).
std::optional<std::string> corrected_by_checks(const std::string& query) {
  static const validator::Torvane torvane = [] {
    auto s = schema::Schema::deserialize(
        R"({"nodes": {"Person": ["name", "born"], "Movie": ["nme", "title"]},)"
        R"( "relationships": {"ACTED_IN": ["Person", "Movie", ["roles"]]}})");
    EXPECT_TRUE(s.ok());
    return validator::Torvane(s.ok() ? std::move(*s) : schema::Schema{});
  }();
  const auto fixed = torvane.validate(query).fixed_query;
  EXPECT_EQ(testing::wrong_correction(torvane.schema(), query, fixed), "") << query;
  return fixed;
}

// A replacement written bare must not run into the text beside it: where a
// backticked name is followed by a word, the replacement keeps its backticks.
TEST(CorrectedQuery, ReplacementKeepsApartFromNeighbours) {
  struct Case {
    std::string query, expected;
  };
  const Case cases[] = {
      {"MATCH (p:Person) RETURN p.`nme`AS x", "MATCH (p:Person) RETURN p.`name`AS x"},
      {"MATCH (p:Person) WHERE p.`nme`IN [1] RETURN p",
       "MATCH (p:Person) WHERE p.`name`IN [1] RETURN p"},
      {"MATCH (p:Person) WHERE p.`nme`IS NULL OR p.`nme`CONTAINS 'a'XOR p.`nme`OR p.`nme`"
       "STARTS WITH 'b' RETURN p",
       "MATCH (p:Person) WHERE p.`name`IS NULL OR p.`name`CONTAINS 'a'XOR p.`name`OR p.`name`"
       "STARTS WITH 'b' RETURN p"},
      {"MATCH (p:Person) RETURN p.`nam``e`AS x", "MATCH (p:Person) RETURN p.`name`AS x"},
      {"MATCH (p) SET p::`Persn`RETURN p", "MATCH (p) SET p::`Person`RETURN p"},
      // Beside blanks, punctuation or a comment it is written bare.
      {"MATCH (p:Person), (:`Persn`) RETURN p.`nme` AS x, p.`nme`/*c*/AS y, [p.`nme`]",
       "MATCH (p:Person), (:Person) RETURN p.name AS x, p.name/*c*/AS y, [p.name]"},
  };
  for (const Case& c : cases) EXPECT_EQ(corrected_by_checks(c.query), c.expected) << c.query;
}

// A key is renamed only where its findings are: read from a variable that
// carries the label or type lacking it, or held by a pattern's map with
// that label or type; a key read from anything else, or from a variable of
// the same name that carries other labels, keeps its name.
TEST(CorrectedQuery, KeyRenamedOnlyAtItsFindings) {
  struct Case {
    std::string query, expected;
  };
  const Case cases[] = {
      {"MATCH (p:Person), (m:Movie) WHERE p.nme = m.nme RETURN m.nme",
       "MATCH (p:Person), (m:Movie) WHERE p.name = m.nme RETURN m.nme"},
      {"MATCH (p:Person {nme: 'a'}), (m:Movie {nme: 'b'}) RETURN p, m",
       "MATCH (p:Person {name: 'a'}), (m:Movie {nme: 'b'}) RETURN p, m"},
      // A pattern's labels are compared as names; one with the label in
      // backticks is the same.
      {"MATCH (p:`Person` {nme: 1}), (q:Person:Movie {nme: 2}) RETURN p, q",
       "MATCH (p:`Person` {name: 1}), (q:Person:Movie {name: 2}) RETURN p, q"},
      {"MATCH (p:Person)-[r:ACTED_IN {role: 1}]->(m:Movie) RETURN r.role, p.role, m.role",
       "MATCH (p:Person)-[r:ACTED_IN {roles: 1}]->(m:Movie) RETURN r.roles, p.born, m.nme"},
      // A node's map and a relationship's map each by their own finding.
      {"MATCH (p:Person {role: 1})-[r:ACTED_IN {role: 2}]->(m:Movie) RETURN p",
       "MATCH (p:Person {born: 1})-[r:ACTED_IN {roles: 2}]->(m:Movie) RETURN p"},
      // SET and REMOVE check every key of the item against the variable.
      {"MATCH (p:Person), (m:Movie) SET p.nme = 1, m.nme = 2, p.nme.nme = 3 REMOVE p.nme, m.nme",
       "MATCH (p:Person), (m:Movie) SET p.name = 1, m.nme = 2, p.name.name = 3 REMOVE p.name, "
       "m.nme"},
      // An expression checks only the first key after the variable, bare
      // or in parentheses; nothing read from another value.
      {"MATCH (p:Person) WITH p, {nme: 1} AS x "
       "RETURN p.nme.nme, (p).nme, ((p)).nme, (p.nme).nme, x.nme, [p][0].nme, head([p]).nme, "
       "(-p).nme",
       "MATCH (p:Person) WITH p, {nme: 1} AS x "
       "RETURN p.name.nme, (p).name, ((p)).name, (p.name).nme, x.nme, [p][0].nme, head([p]).nme, "
       "(-p).nme"},
      // The first finding about a key and subject decides.
      {"MATCH (p:Person) WHERE p.nme = 1 AND p.bron = 2 RETURN p.nme, p.bron",
       "MATCH (p:Person) WHERE p.name = 1 AND p.born = 2 RETURN p.name, p.born"},
      // A variable bound anew after a WITH reads the key of its new labels.
      {"MATCH (p:Person) WITH p.nme AS x MATCH (p:Movie) RETURN x, p.nme",
       "MATCH (p:Person) WITH p.name AS x MATCH (p:Movie) RETURN x, p.nme"},
      // A part of a grouping WITH's WHERE or ORDER BY written as a projected
      // expression is that expression: its key is renamed with it.
      {"MATCH (p:Person) WITH p.nme AS x, count(*) AS c ORDER BY p.`nme` WHERE p.nme IS NULL "
       "RETURN x",
       "MATCH (p:Person) WITH p.name AS x, count(*) AS c ORDER BY p.name WHERE p.name IS NULL "
       "RETURN x"},
      // Parts that are not checked have no findings, so no fixes.
      {"MATCH (p:Person) MERGE (q:Person {name: p.nme}) ON CREATE SET q.nme = 1 "
       "RETURN p.nme, exists { (r:Person {nme: 1}) }",
       "MATCH (p:Person) MERGE (q:Person {name: p.nme}) ON CREATE SET q.nme = 1 "
       "RETURN p.name, exists { (r:Person {nme: 1}) }"},
  };
  for (const Case& c : cases) EXPECT_EQ(corrected_by_checks(c.query), c.expected) << c.query;
}

// A variable's name stands for different values in different scopes: a key
// is renamed by the findings where it is read, not by those of another
// variable of the same name.
TEST(CorrectedQuery, KeyOfAVariableNamedAlike) {
  const validator::Torvane torvane = [] {
    auto s = schema::Schema::deserialize(
        R"({"nodes": {"Person": ["name"], "Movie": ["nam"], "Filing": ["number"],)"
        R"( "Country": ["name"]}, "relationships": {}})");
    EXPECT_TRUE(s.ok());
    return validator::Torvane(s.ok() ? std::move(*s) : schema::Schema{});
  }();
  struct Case {
    std::string query, expected;
  };
  const Case cases[] = {
      {"MATCH (x:Person) RETURN x.name AS a UNION MATCH (x:Movie) RETURN x.name AS a",
       "MATCH (x:Person) RETURN x.name AS a UNION MATCH (x:Movie) RETURN x.nam AS a"},
      {"MATCH (n:Filing) WITH n.number AS n MATCH (n:Country) RETURN n.number",
       "MATCH (n:Filing) WITH n.number AS n MATCH (n:Country) RETURN n.name"},
      {"MATCH (p:Person) FOREACH (p IN [1] | SET p.nme = 1) RETURN p.nme",
       "MATCH (p:Person) FOREACH (p IN [1] | SET p.nme = 1) RETURN p.name"},
      // The same variable, however written, is one.
      {"MATCH (`x`:Person) RETURN x.nme, `x`.nme", "MATCH (`x`:Person) RETURN x.name, `x`.name"},
      {"MATCH (x:Movie) WITH x.name AS y MATCH (x:Person) RETURN y, x.nme",
       "MATCH (x:Movie) WITH x.nam AS y MATCH (x:Person) RETURN y, x.name"},
  };
  for (const Case& c : cases) {
    const auto r = torvane.validate(c.query);
    EXPECT_EQ(r.fixed_query, c.expected) << c.query;
    EXPECT_EQ(testing::wrong_correction(torvane.schema(), c.query, r.fixed_query), "") << c.query;
    // Validated again, the corrected query has no finding left.
    if (r.fixed_query) {
      EXPECT_TRUE(torvane.validate(*r.fixed_query).is_valid) << *r.fixed_query;
    }
  }
}

TEST(CorrectedQuery, RandomQueriesChangeOnlyTheirNames) {
  // Names as written: plain, backticked, backticked reserved words and
  // names that are no identifiers.
  const std::vector<std::string> written = {"a",   "b",     "ab",      "`a`",
                                            "`b`", "`a b`", "`order`", "`1x`"};
  // Replacements, as the schema spells them.
  const std::vector<std::string> names = {"a",    "b",   "ab", "a b", "order", "Order", "1x",
                                          "ñame", "x-1", "",   "_",   "null",  "trueX", "a`b"};
  const std::vector<DiagnosticCode> codes = {
      DiagnosticCode::UnknownNodeLabel,       DiagnosticCode::UnknownNodeLabelInSet,
      DiagnosticCode::UnknownRelType,         DiagnosticCode::UnknownNodeProperty,
      DiagnosticCode::UnknownRelProperty,     DiagnosticCode::UnknownNodePropertyOnVar,
      DiagnosticCode::UnknownRelPropertyOnVar};
  std::mt19937 rng(20261211);
  const auto pick = [&](const auto& from) -> const auto& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  for (int round = 0; round < 3000; ++round) {
    // Each name in every role, and as a variable, alias, parameter,
    // function name, map key, string and comment.
    const std::string n1 = pick(written), n2 = pick(written), n3 = pick(written);
    std::string text = "MATCH (" + n1 + ":" + n2 + ": " + n3 + ")-[" + n2 + ":" + n1 + "|" + n3 +
                       " {" + n1 + ": 1}]->(:/* " + n2 + " */" + n1 + " {" + n3 + ": " + n1 + "." +
                       n2 + "}) SET " + n1 + "::" + n3 + ", " + n1 + "." + n2 + " = $" +
                       "p REMOVE " + n2 + "." + n3 + " RETURN " + n1 + "." + n1 + "." + n3 +
                       " AS " + n2 + ", {" + n1 + ": '" + n1 + "'} // " + n1 + "\n";
    // Fixes of any of the names; a key fix at any key place, or in the
    // pattern's map there, whose key is written as the fix's or not.
    std::vector<testing::OwnedPlace> keys;
    const auto places = testing::owned_name_places(text);
    ASSERT_TRUE(places.has_value()) << text;
    for (const auto& p : *places)
      if (p.role == validator::NameRole::PropertyKey) keys.push_back(p);
    Findings findings;
    const int count = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int i = 0; i < count; ++i) {
      const std::string from = pick(written);
      const DiagnosticCode code = pick(codes);
      const bool key = validator::renamed_role(code) == validator::NameRole::PropertyKey;
      ValidationDiagnostic d =
          fix(code, key ? from : std::string(parser::NameOf(from).get()), pick(names));
      if (!key) {
        findings.add(std::move(d));
        continue;
      }
      const testing::OwnedPlace& at = pick(keys);
      if (at.owner != testing::KeyOwner::Pattern) {
        findings.add(std::move(d), Span{at.start, at.end});
        continue;
      }
      std::vector<Span> map;
      for (const auto& p : keys)
        if (p.owner == testing::KeyOwner::Pattern && p.owner_start == at.owner_start)
          map.push_back({p.start, p.end});
      findings.add_in_map(std::move(d), std::move(map));
    }
    const auto fixed = findings.corrected(text);
    ASSERT_TRUE(fixed.has_value()) << text;
    ASSERT_EQ(testing::wrong_correction(text, *fixed, findings.diagnostics, findings.linked()), "")
        << "text: " << text << "\nfixed: " << *fixed;
  }
}

// 1,500 distinct misspelt labels and as many keys, each with its fix, some
// of them the misspelt name of another: every name is renamed once, by its
// own fix, and never by the fix of the name it became.
TEST(CorrectedQuery, ManyDistinctNames) {
  std::string text = "MATCH (n";
  std::vector<ValidationDiagnostic> diagnostics;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = cat("P", std::to_string(i));
    text += cat(":", name);
    diagnostics.push_back(fix(DiagnosticCode::UnknownNodeLabel, name,
                              i % 3 ? "Person" : cat("P", std::to_string(i + 1))));
  }
  text += ") RETURN 'P1', n.k0 // k1\n";
  std::vector<validator::KeySite> sites;
  for (int i = 0; i < 1500; ++i) {
    text += cat(", n.k", std::to_string(i));
    const auto end = static_cast<std::uint32_t>(text.size());
    const auto start = static_cast<std::uint32_t>(end - cat("k", std::to_string(i)).size());
    sites.push_back({diagnostics.size(), Span{start, end}});
    diagnostics.push_back(fix(DiagnosticCode::UnknownNodePropertyOnVar, cat("k", std::to_string(i)),
                              i % 2 ? "name" : cat("k", std::to_string(i / 2))));
  }
  const auto fixed = corrected_query(text, diagnostics, sites);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(testing::wrong_correction(text, *fixed, diagnostics, sites), "");
  EXPECT_TRUE(fixed->starts_with("MATCH (n:P1:Person:Person:P4:")) << fixed->substr(0, 40);
  EXPECT_NE(fixed->find(") RETURN 'P1', n.k0 // k1\n, n.k0, n.name, n.k1, n.name"),
            std::string::npos);
}

}  // namespace
}  // namespace torvane
