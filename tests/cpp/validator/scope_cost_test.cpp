// The scope's labels and types on hostile but valid queries: a variable
// bound again and again, property access on a variable with many labels,
// many aliases of one variable, FOREACH rebinding, long WITH chains and
// lists split off again and again, and thousands of distinct unknown keys of
// labels and types with thousands of keys, each keep their findings, and their
// cost grows with the text, not faster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"
#include "parser/names.hpp"
#include "parser/parse.hpp"
#include "validator/corrected_query.hpp"
#include "validator/semantic.hpp"
#include "validator/steps.hpp"
#include "validator/torvane.hpp"

namespace torvane::validator {
namespace {

using testing::Finding;

constexpr std::size_t kSchemaNames = 300;

// L0..L299 and T0..T299 (Ti from Li to Li), each with the one property `a`.
schema::Schema many_names_schema() {
  schema::Schema s;
  for (std::size_t i = 0; i < kSchemaNames; ++i) {
    const std::string n = std::to_string(i);
    s.nodes["L" + n] = HashSet{"a"};
    s.relationships["T" + n] = schema::RelationshipDef{"L" + n, "L" + n, HashSet{"a"}};
  }
  return s;
}

std::string joined(std::size_t k, const std::string& separator,
                   const std::function<std::string(std::size_t)>& item) {
  std::string out;
  for (std::size_t i = 0; i < k; ++i) (i ? out += separator : out) += item(i);
  return out;
}

std::string labels(std::size_t k) {
  return joined(k, "", [](std::size_t i) { return ":L" + std::to_string(i); });
}

std::string types(std::size_t k) {
  return joined(k, "|", [](std::size_t i) { return "T" + std::to_string(i); });
}

std::string repeated(std::size_t k, const std::string& item, const std::string& separator) {
  return joined(k, separator, [&](std::size_t) { return item; });
}

// `variable.zz` on the first k of L0..L299 (or T0..T299), one finding each.
std::vector<Finding> lacking_zz(const std::string& variable, std::size_t k, bool type = false) {
  std::vector<Finding> out;
  for (std::size_t i = 0; i < std::min(k, kSchemaNames); ++i) {
    const std::string n = std::to_string(i);
    out.push_back({type ? "E304" : "E303",
                   "Unknown property 'zz' on variable '" + variable + "' with " +
                       (type ? "relationship type :T" : "label :L") + n + ", did you mean .a?"});
  }
  return out;
}

// L0..L4999, each with the one property `a`: enough known labels for every
// name of the largest query.
schema::Schema large_schema() {
  schema::Schema s;
  for (std::size_t i = 0; i < 5000; ++i) s.nodes["L" + std::to_string(i)] = HashSet{"a"};
  return s;
}

// W and the type V (W to W) with the 10,000 keys k0..k9999, and M0..M19
// with the 1,000 keys k0..k999 each.
schema::Schema wide_keys_schema() {
  schema::Schema s;
  HashSet keys, thousand;
  for (std::size_t i = 0; i < 10000; ++i) {
    std::string key = std::to_string(i);
    key.insert(key.begin(), 'k');
    if (i < 1000) thousand.insert(key);
    keys.insert(std::move(key));
  }
  s.nodes["W"] = keys;
  s.relationships["V"] = schema::RelationshipDef{"W", "W", std::move(keys)};
  for (std::size_t j = 0; j < 20; ++j) s.nodes["M" + std::to_string(j)] = thousand;
  return s;
}

enum class Against : std::uint8_t { many_names, large, wide_keys };

struct CostCase {
  const char* shape;
  std::function<std::string(std::size_t)> query;
  // The findings besides those of unknown labels and types (E201, E211) and
  // of an inline map's keys (E301, E302, in the map's order), which are
  // counted: one per name past the schema's, and per key.
  std::function<std::vector<Finding>(std::size_t)> findings;
  std::function<std::size_t(std::size_t)> unknown;
  bool corrected = false;  // when set, the query must have a corrected form
  Against against = Against::many_names;
  // When set, the most work per name at the largest k: a search for a key
  // that looked at each of its owner's keys would take thousands.
  std::size_t work_per_k = 0;
};

std::size_t past_schema(std::size_t k) { return k > kSchemaNames ? k - kSchemaNames : 0; }

const Finding kUnlabeled{"W201",
                         "MATCH contains an unlabeled node with no WHERE clause; this will scan "
                         "all nodes in the graph"};

const Finding kDisconnected{"W101",
                            "MATCH pattern contains disconnected parts that will produce a "
                            "Cartesian product; add a relationship or shared variable to connect "
                            "them"};

// Of a variable `k` bound to k labels, k / 6 aliases `n`, each split off
// six times as above; `head` (its {} the alias's number) before each.
std::size_t teeth(std::size_t k) { return k / 6; }

std::string split_teeth(std::size_t k, const std::string& head) {
  return joined(teeth(k), " ", [&](std::size_t t) {
    std::string h = head;
    if (const auto at = h.find("{}"); at != std::string::npos) h.replace(at, 2, std::to_string(t));
    return h + "WITH k, k AS n " + joined(6, " ", [&](std::size_t g) {
             const std::string n = std::to_string(t) + "_" + std::to_string(g);
             return "WITH k, n, n AS m MATCH (n:X" + n + "), (m:Y" + n + ") WITH k, m AS n";
           });
  });
}

// `before` splits and those of the aliases, then k.zz on k's labels.
std::vector<Finding> with_teeth(std::size_t k, std::size_t before) {
  std::vector<Finding> out(before + teeth(k) * 6, kDisconnected);
  const auto lacking = lacking_zz("k", k);
  out.insert(out.end(), lacking.begin(), lacking.end());
  return out;
}

// ---- Findings that the rules multiply, bounded by the text ----

using semantic::SemanticValidator;

const Finding kStopped{"E101", SemanticValidator::stop_message()};

// The findings a text of `text_bytes` bytes keeps of `total` whose i-th is
// nth(i): those before the first past the bound, then the stop.
std::vector<Finding> bounded(std::size_t text_bytes, std::size_t total,
                             const std::function<Finding(std::size_t)>& nth) {
  const std::uint64_t most =
      SemanticValidator::kFindingsBase + SemanticValidator::kFindingsPerByte * text_bytes;
  const std::uint64_t room =
      SemanticValidator::kMessageBytesBase + SemanticValidator::kMessageBytesPerByte * text_bytes;
  std::vector<Finding> out;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < total; ++i) {
    Finding f = nth(i);
    bytes += f.message.size();
    if (out.size() == most || bytes > room) {
      out.push_back(kStopped);
      break;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// k labels L0, L1, ..., L9, L0, ... on n.
std::string cycled_labels(std::size_t k) {
  return joined(k, "", [](std::size_t i) { return ":L" + std::to_string(i % 10); });
}

std::string lacking_on_n(const std::string& key, std::size_t label) {
  return "Unknown property '" + key + "' on variable 'n' with label :L" + std::to_string(label) +
         ", did you mean .a?";
}

std::string accesses_query(std::size_t k) {
  return "MATCH (n" + repeated(k, ":L0", "") + ") RETURN " + repeated(k, "n.zz", ", ");
}

std::string set_chain_query(std::size_t k) {
  return "MATCH (n" + cycled_labels(k) + ") SET n" +
         joined(k, "", [](std::size_t i) { return i % 2 ? ".zy" : ".zz"; }) + " = 1";
}

std::string padded(std::size_t i) {
  std::string n = std::to_string(i);
  return std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n;
}

std::string inline_map_query(std::size_t k) {
  return "MATCH (n" + repeated(k, ":L0", "") + " {" +
         joined(k, ", ", [](std::size_t i) { return "c" + padded(i) + ": 1"; }) + "}) RETURN 1";
}

std::string endpoint_query(std::size_t k) {
  return "MATCH (a" + repeated(k, ":L1", "") + ")-[:" + repeated(k, "T0", "|") + "]->(b) RETURN 1";
}

std::string twenty_labels_query(std::size_t k) {
  return "MATCH (n" + labels(20) + ") RETURN " +
         joined(k, ", ", [](std::size_t i) { return "n.k" + std::to_string(100 + i); });
}

// The E301 findings of inline_map_query(k), up to the bound: one per key
// and label written, the keys in the map's order.
std::vector<Finding> map_key_findings(std::size_t k) {
  return bounded(inline_map_query(k).size(), k * k, [k](std::size_t i) {
    return Finding{"E301", "Unknown property 'c" + padded(i / k) + "' for node label :L0"};
  });
}

// `variable`.u0 to .u{k-1}: each one edit from the key k<i> of W and V.
std::string wide_reads(const std::string& variable, std::size_t k) {
  return joined(k, ", ", [&](std::size_t i) { return variable + ".u" + std::to_string(i); });
}

std::string wide_map(std::size_t k) {
  return joined(k, ", ", [](std::size_t i) { return "u" + std::to_string(i) + ": 1"; });
}

std::vector<Finding> wide_lacking(const std::string& variable, const std::string& owner,
                                  std::size_t k, const char* code = "E303") {
  std::vector<Finding> out;
  for (std::size_t i = 0; i < k; ++i) {
    const std::string n = std::to_string(i);
    out.push_back({code, "Unknown property 'u" + n + "' on variable '" + variable + "' with " +
                             owner + ", did you mean .k" + n + "?"});
  }
  return out;
}

// k parts over two to five variables v0, v1, ...: each part projects a
// number of them drawn anew, each the alias of one drawn from those before,
// and gives about half of them a label of its own in a MATCH of its own. The
// same draws for every k, so that a longer query starts as a shorter one.
struct RandomAliases {
  std::string query;
  std::size_t labels = 0;
};

RandomAliases random_aliases_of(std::size_t k) {
  std::mt19937 rng(11);
  RandomAliases out{"MATCH (v0), (v1)", 0};
  std::size_t bound = 2;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t projected = 2 + rng() % 4;
    out.query += " WITH " + joined(projected, ", ", [&](std::size_t j) {
                   return "v" + std::to_string(rng() % bound) + " AS v" + std::to_string(j);
                 });
    bound = projected;
    for (std::size_t j = 0; j < bound; ++j) {
      if (rng() % 2) continue;
      out.query += " MATCH (v" + std::to_string(j) + ":Z" + std::to_string(i) + "_" +
                   std::to_string(j) + ")";
      ++out.labels;
    }
  }
  out.query += " RETURN v0.zz";
  return out;
}

std::string random_aliases(std::size_t k) { return random_aliases_of(k).query; }
std::size_t random_aliases_labels(std::size_t k) { return random_aliases_of(k).labels; }
std::vector<Finding> random_aliases_findings(std::size_t) { return {kDisconnected, kUnlabeled}; }

const std::vector<CostCase>& cost_cases() {
  static const std::vector<CostCase> cases = {
      {"a variable bound again in each pattern part",
       [](std::size_t k) {
         return "MATCH " +
                joined(k, ", ", [](std::size_t i) { return "(n:L" + std::to_string(i) + ")"; }) +
                " RETURN n.zz";
       },
       [](std::size_t k) { return lacking_zz("n", k); }, past_schema},
      {"a variable bound again with all its labels",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") MATCH (n" + labels(k) + ") RETURN n.zz";
       },
       [](std::size_t k) { return lacking_zz("n", k); },
       [](std::size_t k) { return 2 * past_schema(k); }},
      {"k accesses to a variable with k labels",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") RETURN " + repeated(k, "n.a", ", ") + ", n.zz";
       },
       [](std::size_t k) { return lacking_zz("n", k); }, past_schema},
      {"k accesses to a relationship with k types",
       [](std::size_t k) {
         return "MATCH ()-[r:" + types(k) + "]->() RETURN " + repeated(k, "r.a", ", ") + ", r.zz";
       },
       [](std::size_t k) {
         auto out = lacking_zz("r", k, true);
         out.insert(out.begin(), kUnlabeled);
         return out;
       },
       past_schema},
      {"a SET chain of k keys on a variable with k labels",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") SET n" + repeated(k, ".a", "") + " = 1";
       },
       [](std::size_t) { return std::vector<Finding>{}; }, past_schema},
      {"k aliases of a variable with k labels",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") WITH " +
                joined(k, ", ", [](std::size_t i) { return "n AS m" + std::to_string(i); }) +
                " RETURN m0.zz";
       },
       [](std::size_t k) { return lacking_zz("m0", k); }, past_schema},
      {"k aliases, each given a label of its own",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") WITH " +
                joined(k, ", ", [](std::size_t i) { return "n AS m" + std::to_string(i); }) +
                " MATCH " +
                joined(k, ", ",
                       [](std::size_t i) {
                         return "(m" + std::to_string(i) + ":L" + std::to_string(i % 7) + "x)";
                       }) +
                " RETURN m1.zz";
       },
       [](std::size_t k) {
         auto out = lacking_zz("m1", k);
         out.insert(out.begin(), kDisconnected);
         return out;
       },
       [](std::size_t k) { return past_schema(k) + k; }},
      {"FOREACH binding a variable with k labels k times",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") FOREACH (x IN [1] | CREATE " +
                repeated(k, "(n)", ", ") + " SET n.zz = 1)";
       },
       [](std::size_t k) { return lacking_zz("n", k); }, past_schema},
      {"k FOREACH clauses, each giving a variable with k labels a new one",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") " +
                joined(k, " ",
                       [](std::size_t i) {
                         return "FOREACH (x IN [1] | CREATE (n:X" + std::to_string(i) + "))";
                       }) +
                " RETURN n.zz";
       },
       [](std::size_t k) { return lacking_zz("n", k); },
       [](std::size_t k) { return past_schema(k) + k; }},
      {"a chain of k WITH clauses",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") " + repeated(k, "WITH n", " ") + " RETURN n.zz";
       },
       [](std::size_t k) { return lacking_zz("n", k); }, past_schema},
      {"k parts, each sharing a variable with an alias and giving it a label",
       [](std::size_t k) {
         return "MATCH (n:L0) " +
                joined(k, " ",
                       [](std::size_t i) {
                         return "WITH n, n AS m MATCH (n:L" + std::to_string(i + 1) + ")";
                       }) +
                " RETURN n.zz, m.a";
       },
       [](std::size_t k) { return lacking_zz("n", k + 1); },
       [](std::size_t k) { return past_schema(k + 1); }},
      {"k aliases of a list grown apart from others past the depth limit, each given a label",
       [](std::size_t k) {
         return "MATCH (n" + labels(k) + ") " +
                joined(6, " ",
                       [](std::size_t i) {
                         const std::string n = std::to_string(i);
                         return "WITH n AS a, n AS c MATCH (a:Y" + n + "), (c:Z" + n +
                                ") WITH c AS n";
                       }) +
                " WITH " +
                joined(k, ", ", [](std::size_t i) { return "n AS m" + std::to_string(i); }) +
                " MATCH " +
                joined(k, ", ",
                       [](std::size_t i) {
                         return "(m" + std::to_string(i) + ":W" + std::to_string(i) + ")";
                       }) +
                " RETURN m1.zz";
       },
       [](std::size_t k) {
         auto out = lacking_zz("m1", k);
         out.insert(out.begin(), 7, kDisconnected);
         return out;
       },
       [](std::size_t k) { return past_schema(k) + 12 + k; }},
      // A label list split off again and again: each part gives the list
      // and its alias a label each and keeps the alias's, so past the depth
      // limit every few parts grow apart from a new deep buffer.
      {"a list split off again and again",
       [](std::size_t k) {
         return "MATCH (n:A) " +
                joined(k, " ",
                       [](std::size_t i) {
                         const std::string n = std::to_string(i);
                         return "WITH n, n AS m MATCH (n:X" + n + "), (m:Y" + n + ") WITH m AS n";
                       }) +
                " RETURN n";
       },
       [](std::size_t k) { return std::vector<Finding>(k, kDisconnected); },
       [](std::size_t k) { return 2 * k + 1; }},
      {"a list of known labels split off again and again, read at every part",
       [](std::size_t k) {
         return "MATCH (n:L0) " +
                joined(k, " ",
                       [](std::size_t i) {
                         return "WITH n, n AS m MATCH (n:L" + std::to_string(2 * i + 1) +
                                "), (m:L" + std::to_string(2 * i + 2) +
                                ") WITH m AS n WHERE n.a = 1";
                       }) +
                " RETURN n.zz";
       },
       [](std::size_t k) {
         std::vector<Finding> out(k, kDisconnected);
         for (std::size_t i = 0; i <= k; ++i)
           out.push_back({"E303", "Unknown property 'zz' on variable 'n' with label :L" +
                                      std::to_string(2 * i) + ", did you mean .a?"});
         return out;
       },
       [](std::size_t) { return std::size_t{0}; }, false, Against::large},
      {"many lists split off again and again from one that stays",
       [](std::size_t k) {
         return "MATCH (k" + labels(k) + ") " + split_teeth(k, "") + " RETURN k.zz";
       },
       [](std::size_t k) { return with_teeth(k, 0); },
       [](std::size_t k) { return past_schema(k) + teeth(k) * 12; }},
      {"many lists split off again and again from one that grows",
       [](std::size_t k) {
         return "MATCH (k" + labels(k) + ") " + split_teeth(k, "MATCH (k:K{}) ") + " RETURN k.zz";
       },
       [](std::size_t k) { return with_teeth(k, 0); },
       [](std::size_t k) { return past_schema(k) + teeth(k) * 13; }},
      {"many lists split off again and again from one split off before",
       [](std::size_t k) {
         return "MATCH (k:A) " +
                joined(5, " ",
                       [](std::size_t i) {
                         const std::string n = std::to_string(i);
                         return "WITH k, k AS m MATCH (k:P" + n + "), (m:Q" + n + ") WITH m AS k";
                       }) +
                " MATCH (k" + labels(k) + ") " + split_teeth(k, "") + " RETURN k.zz";
       },
       [](std::size_t k) { return with_teeth(k, 5); },
       [](std::size_t k) { return 11 + past_schema(k) + teeth(k) * 12; }},
      // Four variables rotated through three WITH clauses, one list split
      // off per part (`c AS d, c`), and each given a label of its own: every
      // list is split off, grown in place and dropped again in turn.
      {"four lists rotated through WITH and split, each given a label",
       [](std::size_t k) {
         return "MATCH (a), (b), (c), (d) " +
                joined(k, " ",
                       [](std::size_t i) {
                         const std::string x = "X" + std::to_string(i);
                         return "WITH a, b, c AS d, c WITH a AS b, b AS d, d AS c, a "
                                "WITH a AS c, b AS a, c AS b, d MATCH (d:" +
                                x + "d), (c:" + x + "c), (b:" + x + "b), (a:" + x + "a)";
                       }) +
                " RETURN a.zz";
       },
       [](std::size_t k) {
         std::vector<Finding> out(k + 1, kDisconnected);
         out.insert(out.begin() + 1, kUnlabeled);
         return out;
       },
       [](std::size_t k) { return 4 * k; }},
      // Two to five variables, each the alias of one drawn at random at
      // every WITH, some given a label of their own.
      {"variables aliased to each other at random, some given labels",
       [](std::size_t k) { return random_aliases(k); },
       [](std::size_t k) { return random_aliases_findings(k); },
       [](std::size_t k) { return random_aliases_labels(k); }},
      // Labels written on a node, against an inline map's keys and the
      // endpoints of many types.
      {"an inline map of k keys on a node of k unknown labels",
       [](std::size_t k) {
         return "MATCH (n" + repeated(k, ":X", "") + " {" +
                joined(k, ", ", [](std::size_t i) { return "c" + std::to_string(i) + ": 1"; }) +
                "}) RETURN 1";
       },
       [](std::size_t) { return std::vector<Finding>{}; }, [](std::size_t k) { return k; }},
      {"k types between a node of k labels and another",
       [](std::size_t k) {
         return "MATCH (a" + repeated(k, ":X", "") + ":L1)-[:" + repeated(k, "T1", "|") +
                "]->(b) RETURN 1";
       },
       [](std::size_t) { return std::vector<Finding>{kUnlabeled}; },
       [](std::size_t k) { return k; }},
      // Rules that multiply findings: every label written on a node with
      // every key read from it, every key of its map or every type of its
      // relationship (E401 lists all the labels). Past the bound the text
      // sets, the findings stop, at the cost of those kept.
      {"k reads of a missing key on a variable with a label written k times", accesses_query,
       [](std::size_t k) {
         return bounded(accesses_query(k).size(), k * k, [](std::size_t) {
           return Finding{"E303", lacking_on_n("zz", 0)};
         });
       },
       [](std::size_t) { return std::size_t{0}; }},
      {"a SET chain of k missing keys on a variable with k labels", set_chain_query,
       [](std::size_t k) {
         // By label, then by key.
         return bounded(set_chain_query(k).size(), k * k, [k](std::size_t i) {
           return Finding{"E303", lacking_on_n(i % k % 2 ? "zy" : "zz", i / k % 10)};
         });
       },
       [](std::size_t) { return std::size_t{0}; }},
      // The map's findings come in its hash order, so they are counted.
      {"an inline map of k missing keys on a node with a label written k times", inline_map_query,
       [](std::size_t k) {
         return map_key_findings(k).back() == kStopped ? std::vector<Finding>{kStopped}
                                                       : std::vector<Finding>{};
       },
       [](std::size_t k) {
         const std::vector<Finding> all = map_key_findings(k);
         return all.size() - (all.back() == kStopped ? 1 : 0);
       }},
      {"k types whose source lacks a node's label written k times", endpoint_query,
       [](std::size_t k) {
         const std::string message =
             "Relationship :T0 expects source label :L0, but node has "
             "label(s): " +
             repeated(k, ":L1", ", ");
         auto out = bounded(endpoint_query(k).size(), k, [&](std::size_t) {
           return Finding{"E401", message};
         });
         if (out.back() != kStopped) out.push_back(kUnlabeled);
         return out;
       },
       [](std::size_t) { return std::size_t{0}; }},
      {"k reads of missing keys on a variable with 20 labels: findings linear in the text",
       twenty_labels_query,
       [](std::size_t k) {
         std::vector<Finding> out;
         for (std::size_t i = 0; i < k; ++i)
           for (std::size_t j = 0; j < 20; ++j)
             out.push_back({"E303", "Unknown property 'k" + std::to_string(100 + i) +
                                        "' on variable 'n' with label :L" + std::to_string(j)});
         return out;
       },
       [](std::size_t) { return std::size_t{0}; }},
      // Each misspelt, and each with a fix, so that the query is corrected.
      {"an inline map of k misspelt keys on a node of a label and k look-alikes",
       [](std::size_t k) {
         static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
         return "MATCH (n:L1" + repeated(k, ":L1x", "") + " {" +
                joined(k, ", ",
                       [](std::size_t i) {
                         return std::string{'a', kChars[i % 36], kChars[i / 36 % 36],
                                            kChars[i / 1296 % 36]} +
                                ": 1";
                       }) +
                "}) RETURN n";
       },
       [](std::size_t) { return std::vector<Finding>{}; }, [](std::size_t k) { return 2 * k; },
       true},
      // k distinct unknown keys of owners with thousands of keys: each is
      // searched for once, at a cost that follows the key, not the owner.
      {"k distinct unknown keys read from a label of 10,000 keys",
       [](std::size_t k) { return "MATCH (n:W) RETURN " + wide_reads("n", k); },
       [](std::size_t k) { return wide_lacking("n", "label :W", k); },
       [](std::size_t) { return std::size_t{0}; }, true, Against::wide_keys, 200},
      {"k distinct unknown keys read from a type of 10,000 keys",
       [](std::size_t k) { return "MATCH ()-[r:V]->() RETURN " + wide_reads("r", k); },
       [](std::size_t k) {
         auto out = wide_lacking("r", "relationship type :V", k, "E304");
         out.insert(out.begin(), kUnlabeled);
         return out;
       },
       [](std::size_t) { return std::size_t{0}; }, true, Against::wide_keys, 200},
      {"k distinct unknown keys set on a label of 10,000 keys",
       [](std::size_t k) {
         return "MATCH (n:W) SET " +
                joined(k, ", ", [](std::size_t i) { return "n.u" + std::to_string(i) + " = 1"; });
       },
       [](std::size_t k) { return wide_lacking("n", "label :W", k); },
       [](std::size_t) { return std::size_t{0}; }, true, Against::wide_keys, 200},
      {"an inline map of k distinct unknown keys on a label of 10,000 keys",
       [](std::size_t k) { return "MATCH (n:W {" + wide_map(k) + "}) RETURN n"; },
       [](std::size_t) { return std::vector<Finding>{}; }, [](std::size_t k) { return k; }, true,
       Against::wide_keys, 200},
      {"an inline map of k distinct unknown keys on a type of 10,000 keys",
       [](std::size_t k) { return "MATCH (a:W)-[r:V {" + wide_map(k) + "}]->(b:W) RETURN r"; },
       [](std::size_t) { return std::vector<Finding>{}; }, [](std::size_t k) { return k; }, true,
       Against::wide_keys, 200},
      {"k distinct unknown keys read from 20 labels of 1,000 keys",
       [](std::size_t k) {
         return "MATCH (n" +
                joined(20, "", [](std::size_t j) { return ":M" + std::to_string(j); }) +
                ") RETURN " +
                joined(k, ", ", [](std::size_t i) { return "n.k" + std::to_string(1000 + i); });
       },
       [](std::size_t k) {
         std::vector<std::string> keys;
         for (std::size_t i = 0; i < 1000; ++i) keys.push_back("k" + std::to_string(i));
         std::sort(keys.begin(), keys.end());
         const std::vector<std::string_view> views(keys.begin(), keys.end());
         std::vector<Finding> out;
         for (std::size_t i = 0; i < k; ++i) {
           const std::string key = "k" + std::to_string(1000 + i);
           const auto match = semantic::closest_match(key, views);
           for (std::size_t j = 0; j < 20; ++j)
             out.push_back(
                 {"E303", "Unknown property '" + key + "' on variable 'n' with label :M" +
                              std::to_string(j) +
                              (match ? ", did you mean ." + std::string(*match) + "?" : "")});
         }
         return out;
       },
       [](std::size_t) { return std::size_t{0}; }, false, Against::wide_keys, 20 * 200},
  };
  return cases;
}

struct Outcome {
  std::vector<Finding> findings;  // but for unknown names and map keys
  std::size_t unknown = 0;
  std::size_t work = 0;
  bool corrected = false;
};

// The work of the checks and of the corrected query.
static_assert(Steps::counted, "the cost tests count steps: a build with tests counts them");
std::size_t work() { return Steps::taken(); }

Outcome run(const Torvane& torvane, const std::string& query) {
  const std::size_t before = work();
  const ValidationResult r = torvane.validate(query);
  Outcome out;
  out.work = work() - before;
  out.corrected = r.fixed_query.has_value();
  for (Finding& f : testing::findings(r)) {
    if (f.code == "E201" || f.code == "E211" || f.code == "E301" || f.code == "E302") {
      ++out.unknown;
    } else {
      out.findings.push_back(std::move(f));
    }
  }
  return out;
}

TEST(ScopeCost, FindingsKeptAndWorkLinear) {
  const Torvane many_names(many_names_schema());
  const Torvane large(large_schema());
  const Torvane wide_keys(wide_keys_schema());
  for (const CostCase& c : cost_cases()) {
    SCOPED_TRACE(c.shape);
    std::vector<Outcome> outcomes;
    for (const std::size_t k : {std::size_t{20}, std::size_t{1000}, std::size_t{2000}}) {
      SCOPED_TRACE(k);
      const Torvane& against = c.against == Against::large       ? large
                               : c.against == Against::wide_keys ? wide_keys
                                                                 : many_names;
      Outcome o = run(against, c.query(k));
      EXPECT_EQ(o.findings, c.findings(k));
      EXPECT_EQ(o.unknown, c.unknown(k));
      EXPECT_TRUE(o.corrected || !c.corrected);
      outcomes.push_back(std::move(o));
    }
    // Steps are counted: no case does its work without a step.
    EXPECT_GT(outcomes[1].work, 0U);
    // Twice the names, about twice the steps (a rehash falls on either side).
    EXPECT_LE(outcomes[2].work, 2.5 * static_cast<double>(outcomes[1].work) + 64)
        << outcomes[1].work << " then " << outcomes[2].work;
    if (c.work_per_k) {
      EXPECT_LE(outcomes[2].work, c.work_per_k * 2000) << outcomes[2].work;
    }
  }
}

// The diagnostics of `query` with no bound on them.
std::vector<diagnostics::ValidationDiagnostic> unbounded(const schema::Schema& schema,
                                                         const std::string& query) {
  auto tree = parser::parse(query);
  EXPECT_TRUE(static_cast<bool>(tree)) << query.substr(0, 100);
  if (!tree) return {};
  SemanticValidator v(schema);
  v.validate_query(*tree);
  return std::move(v.diagnostics);
}

// The bound's edge, for each of its two measures: a text whose findings
// just fit keeps them all, as without the bound; one byte shorter, it keeps
// those before the one that no longer fits, then the stop. Trailing spaces
// move the bound by a byte of text at a time.
TEST(FindingsBound, EdgeOfTheBound) {
  const schema::Schema schema = many_names_schema();
  const Torvane torvane(schema);
  struct Edge {
    const char* measure;
    std::string query;  // more findings than the bound with no padding
  };
  const Edge edges[] = {
      // 55-byte messages: the count runs out first.
      {"findings",
       "MATCH (n" + repeated(60, ":L0", "") + ") RETURN " + repeated(2000, "n.zzzzz", ", ")},
      // Long messages: their bytes run out first.
      {"message bytes", endpoint_query(1100)},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.measure);
    const auto all = unbounded(schema, e.query);
    std::uint64_t bytes = 0;
    for (const auto& d : all) bytes += d.message.size();
    // The least padding that keeps every finding.
    std::size_t pad = 0;
    const auto fits = [&](std::size_t text) {
      return all.size() <=
                 SemanticValidator::kFindingsBase + SemanticValidator::kFindingsPerByte * text &&
             bytes <= SemanticValidator::kMessageBytesBase +
                          SemanticValidator::kMessageBytesPerByte * text;
    };
    ASSERT_FALSE(fits(e.query.size()));
    while (!fits(e.query.size() + pad)) ++pad;

    const ValidationResult under = torvane.validate(e.query + std::string(pad, ' '));
    EXPECT_EQ(under.diagnostics, all);

    const ValidationResult over = torvane.validate(e.query + std::string(pad - 1, ' '));
    ASSERT_LE(over.diagnostics.size(), all.size());
    ASSERT_GE(over.diagnostics.size(), 2U);
    const std::size_t kept = over.diagnostics.size() - 1;
    EXPECT_TRUE(std::equal(over.diagnostics.begin(), over.diagnostics.begin() + kept, all.begin()));
    EXPECT_EQ(testing::findings(over).back(), kStopped);
    // The finding not kept is the first that no longer fits.
    const std::size_t text = e.query.size() + pad - 1;
    std::uint64_t kept_bytes = 0;
    for (std::size_t i = 0; i < kept; ++i) kept_bytes += all[i].message.size();
    EXPECT_TRUE(kept == SemanticValidator::kFindingsBase + text ||
                kept_bytes + all[kept].message.size() >
                    SemanticValidator::kMessageBytesBase +
                        SemanticValidator::kMessageBytesPerByte * text);
  }
}

// What a caller sees of a text whose checking stopped: an invalid result
// whose last error, among the semantic ones, says so, as an E101 without
// position or suggestion, and no corrected query although every finding
// before it has a fix.
TEST(FindingsBound, StoppedResult) {
  const Torvane torvane(many_names_schema());
  const std::string query = accesses_query(300);
  const ValidationResult r = torvane.validate(query);
  ASSERT_GT(r.diagnostics.size(), SemanticValidator::kFindingsBase / 2);
  EXPECT_EQ(SemanticValidator::stop_message(),
            "query too complex to check (more than 65536 findings plus 1 per byte, or 4194304 "
            "bytes of messages plus 64 per byte)");
  const auto& last = r.diagnostics.back();
  EXPECT_EQ(last.code, diagnostics::DiagnosticCode::ParseError);
  EXPECT_EQ(last.severity, diagnostics::Severity::Error);
  EXPECT_EQ(last.message, SemanticValidator::stop_message());
  EXPECT_FALSE(last.suggestion.has_value());
  EXPECT_FALSE(last.position.has_value());
  EXPECT_TRUE(torvane.findings(query).stopped);
  EXPECT_TRUE(std::all_of(r.diagnostics.begin(), r.diagnostics.end() - 1,
                          [](const auto& d) { return d.suggestion.has_value(); }));
  EXPECT_FALSE(r.is_valid);
  EXPECT_FALSE(r.fixed_query.has_value());
  EXPECT_TRUE(r.syntax_errors.empty());
  EXPECT_EQ(r.errors.back(), SemanticValidator::stop_message());
  EXPECT_EQ(r.semantic_errors, r.errors);
  EXPECT_TRUE(r.warnings.empty());
  std::string json;
  write_json(json, torvane.findings(query));
  EXPECT_NE(json.find("\"syntax_errors\":[]"), std::string::npos);
  EXPECT_NE(json.find("\"fixed_query\":null"), std::string::npos);

  // A parse failure stays a syntax error.
  const ValidationResult failed = torvane.validate("MATCH (");
  ASSERT_EQ(failed.diagnostics.size(), 1U);
  EXPECT_FALSE(torvane.findings("MATCH (").stopped);
  // As do the findings of a text that parsed, below the bound.
  EXPECT_FALSE(torvane.findings("MATCH (n:Nope) RETURN n").stopped);
  EXPECT_EQ(failed.syntax_errors, failed.errors);
  EXPECT_TRUE(failed.semantic_errors.empty());
}

// Lists passed on and grown apart, as WITH aliases and FOREACH make them,
// each against a plain copy: every list keeps exactly the names it was
// given, in order, and finds a name however it is written. Short and long
// lists, buffers grown at their end, shared, forked and copied past the
// depth limit all occur; with a few variables that are bound over again
// (`WITH m AS n`), buffers die and others take over their copies' ends.
TEST(NameList, SharedListsKeepTheirOwnNames) {
  std::vector<std::string> pool;
  for (int i = 0; i < 40; ++i) pool.push_back("N" + std::to_string(i));
  pool.push_back("`N1`");
  pool.push_back("`a``b`");
  pool.push_back("`a``b`x");
  const auto same = [](std::string_view a, std::string_view b) {
    return parser::NameOf(a).get() == parser::NameOf(b).get();
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Every other round, at most four variables, a new one taking the place
    // of one at random.
    const bool few = round % 2 == 1;
    std::deque<std::vector<std::string>> kept;  // what first bindings view
    std::vector<semantic::NameList> lists(1);
    std::vector<std::vector<std::string_view>> models(1);
    for (int step = 0; step < 300; ++step) {
      const std::size_t at = rng() % lists.size();
      const std::string& name = pool[rng() % pool.size()];
      switch (rng() % 4) {
        case 0:  // passed on
          if (few && lists.size() == 4) {
            const std::size_t to = rng() % lists.size();
            lists[to] = semantic::NameList(lists[at]);
            models[to] = std::vector<std::string_view>(models[at]);
            break;
          }
          lists.push_back(lists[at]);
          models.push_back(models[at]);
          break;
        case 1:  // a first binding, repetitions kept
          if (rng() % 8 == 0) {
            std::vector<std::string>& written = kept.emplace_back();
            for (std::size_t n = rng() % 20; n-- > 0;) written.push_back(pool[rng() % pool.size()]);
            lists[at] = semantic::NameList(written);
            models[at].assign(written.begin(), written.end());
          }
          break;
        default: {  // merged in
          const bool held = std::any_of(models[at].begin(), models[at].end(),
                                        [&](std::string_view h) { return same(h, name); });
          ASSERT_EQ(lists[at].contains(name), held) << name;
          if (!held) {
            lists[at].push_back(name);
            models[at].push_back(name);
          }
        }
      }
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
      ASSERT_EQ(lists[i].to_vector(), models[i]) << i;
      ASSERT_EQ(lists[i].size(), models[i].size());
      for (const std::string& name : pool)
        ASSERT_EQ(lists[i].contains(name),
                  std::any_of(models[i].begin(), models[i].end(),
                              [&](std::string_view h) { return same(h, name); }))
            << name;
    }
  }
}

// Variables aliased to each other at random through WITH, given labels
// drawn from a small pool (so some are held already) and read at random,
// against plain copies of their lists: every read reports each label that
// lacks the key, in the list's order, as the lists are split off, grown,
// dropped and cut back, their names' checks kept from read to read.
TEST(NameList, ReadsOfListsAliasedAtRandom) {
  // M0..M59; those of a number divisible by three lack the key `a`.
  schema::Schema schema;
  for (int i = 0; i < 60; ++i) {
    schema.nodes["M" + std::to_string(i)] = i % 3 ? HashSet{"a"} : HashSet{"b", "c"};
  }
  const Torvane torvane(schema);
  std::map<std::pair<std::string, std::string>, Finding> lacking;  // by variable, label
  const auto lacking_a = [&](const std::string& v, const std::string& label) {
    auto [it, added] = lacking.try_emplace({v, label});
    if (added) {
      const auto fs =
          testing::findings(torvane.validate("MATCH (" + v + ":" + label + ") RETURN " + v + ".a"));
      EXPECT_EQ(fs.size(), 1U);
      if (!fs.empty()) it->second = fs[0];
    }
    return it->second;
  };
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const std::size_t most = 2 + seed % 4;
    std::vector<std::vector<std::string>> lists(2);
    std::string query = "MATCH (v0:M1), (v1:M1)";
    lists[0] = lists[1] = {"M1"};
    std::vector<Finding> expected = {kDisconnected};
    for (int part = 0; part < 120; ++part) {
      const std::size_t projected = 2 + rng() % (most - 1);
      std::vector<std::vector<std::string>> next(projected);
      query += " WITH " + joined(projected, ", ", [&](std::size_t j) {
                 const std::size_t from = rng() % lists.size();
                 next[j] = lists[from];
                 return "v" + std::to_string(from) + " AS v" + std::to_string(j);
               });
      lists = std::move(next);
      for (std::size_t j = 0; j < lists.size(); ++j) {
        if (rng() % 3 == 0) continue;
        std::string label = "M";
        label += std::to_string(rng() % 60);
        query += " MATCH (v" + std::to_string(j) + ":" + label + ")";
        if (std::find(lists[j].begin(), lists[j].end(), label) == lists[j].end())
          lists[j].push_back(label);
      }
      if (rng() % 2) {
        const std::size_t j = rng() % lists.size();
        const std::string v = "v" + std::to_string(j);
        query += " WITH * WHERE " + v + ".a = 1";
        for (const std::string& label : lists[j])
          if (std::stoi(label.substr(1)) % 3 == 0) expected.push_back(lacking_a(v, label));
      }
    }
    query += " RETURN 1";
    EXPECT_EQ(testing::findings(torvane.validate(query)), expected);
  }
}

}  // namespace
}  // namespace torvane::validator
