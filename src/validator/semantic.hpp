#pragma once
// SemanticValidator: checks one syntax tree against a schema and collects every
// finding in the order it is met. It never fails, and stops early only at the
// bound on findings a text may set (limit_findings); the order of the findings
// is visible to callers, so the walk order is fixed. The clause and
// scope-flow rules are in semantic.cpp; the scope in scope.*, the property
// and endpoint checks in property_checks.*, the expression walk in
// expressions.*, and the texts of the findings in diagnostics/messages.hpp.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "diagnostics/messages.hpp"
#include "keyed_hash.hpp"
#include "parser/ast.hpp"
#include "parser/names.hpp"
#include "schema/schema.hpp"
#include "validator/corrected_query.hpp"
#include "validator/expressions.hpp"
#include "validator/property_checks.hpp"
#include "validator/scope.hpp"
#include "validator/suggestions.hpp"

namespace torvane::validator::semantic {

// Schema entries already looked up, by name as written (the schema is asked
// for the name it stands for, without backticks): a query names a few
// labels and types again and again, and a short list searched in order costs
// less than hashing the name anew. Once the list is full, further names are
// looked up in the schema each time.
template <class Entry>
class LookupMemo {
 public:
  // The entry of `name` in `map`, or null when it has none.
  template <class Map>
  const Entry* find(const Map& map, std::string_view name) {
    // The same text asked again (a node's labels, checked, then read for
    // its keys and endpoints) is known by its address, with no compare.
    for (std::size_t i = 0; i < held_.size(); ++i) {
      const Held& h = held_[i];
      if (h.name.size == name.size() && (h.name.data == name.data() || h.name.get() == name))
        return h.entry;
    }
    auto it = parser::quoted(name) ? map.find(parser::NameOf(name).get()) : map.find(name);
    const Entry* entry = it == map.end() ? nullptr : &it->second;
    if (held_.size() < Scope::kListedMax) held_.push_back(Held{PlainView::of(name), entry});
    return entry;
  }

 private:
  struct Held {
    PlainView name;
    const Entry* entry;
  };
  SmallList<Held, Scope::kListedMax> held_;  // never past its places in the list
};

// The keys of one label or type, sorted and lower-cased once, as the
// closest-key searches go through them.
struct OwnerKeys {
  explicit OwnerKeys(const HashSet& properties);
  OwnerKeys(const OwnerKeys&) = delete;
  OwnerKeys& operator=(const OwnerKeys&) = delete;

  std::vector<std::string_view> names;  // sorted by bytes, as Schema::node_properties
  CandidateList list;                   // over `names`
};

// The schema's labels and types, sorted and lower-cased once, as the
// closest-name searches go through them, and each label's or type's keys
// once first searched: views into the schema, which must outlive them and
// not change. A validator that is given none makes its own on its first
// unknown name.
struct SchemaNames {
  explicit SchemaNames(const schema::Schema& schema)
      : node_labels(schema.node_labels()),
        rel_types(schema.rel_types()),
        labels(node_labels),
        types(rel_types),
        keys_(std::make_unique<std::atomic<const OwnerKeys*>[]>(node_labels.size() +
                                                                rel_types.size())) {}
  SchemaNames(const SchemaNames&) = delete;
  SchemaNames& operator=(const SchemaNames&) = delete;
  ~SchemaNames();

  // The keys of the label (or, when `type`, the type) named `owner`, whose
  // property set in the schema is `properties`: made on its first search,
  // then shared by every validation that shares these names, whatever its
  // thread.
  const CandidateList& keys(bool type, std::string_view owner, const HashSet& properties) const;

  std::vector<std::string_view> node_labels, rel_types;
  CandidateList labels, types;  // over the two lists above

 private:
  // Those of node_labels[i] at i, those of rel_types[i] past the labels';
  // null until made. Two threads may make the same at once: the first
  // kept wins, the other is dropped.
  std::unique_ptr<std::atomic<const OwnerKeys*>[]> keys_;
};

class SemanticValidator {
 public:
  // Borrows `schema`, and `names` of it if given, for the validator's lifetime.
  explicit SemanticValidator(const schema::Schema& schema, const SchemaNames* names = nullptr);

  // The current scope.
  Scope bindings;
  const schema::Schema& schema;
  std::vector<diagnostics::ValidationDiagnostic> diagnostics;
  std::size_t error_count = 0;  // of `diagnostics`, the errors
  // Where the key of each unknown-property finding that has a suggestion is
  // written, in finding order: for the corrected query.
  std::vector<KeySite> key_sites;

  // Whether the finding was kept: none is once checking has stopped.
  bool push_error(diagnostics::DiagnosticCode code, std::string message,
                  std::optional<diagnostics::Suggestion> suggestion);
  // A warning's message has no part of the query.
  void push_warning(diagnostics::FixedCode code);

  // The findings of a text, bounded by its length: at most kFindingsBase
  // findings plus kFindingsPerByte per byte of `text_bytes`, their messages
  // at most kMessageBytesBase bytes plus kMessageBytesPerByte per byte. The
  // finding past either bound is not kept: in its place one error with the
  // message stop_message() closes the findings, and checking stops. Without
  // this call the findings are not bounded.
  void limit_findings(std::size_t text_bytes);
  // Whether checking has stopped at the bound.
  bool stopped() const { return stopped_; }
  static constexpr std::uint64_t kFindingsBase = 65536;
  static constexpr std::uint64_t kFindingsPerByte = 1;
  static constexpr std::uint64_t kMessageBytesBase = std::uint64_t{1} << 22;
  static constexpr std::uint64_t kMessageBytesPerByte = 64;
  // "query too complex to check (more than ...)", naming both bounds.
  static const std::string& stop_message();

  // Query structure and scopes.
  void validate_query(const parser::ast::CypherQuery& query);
  void validate_single_query(const parser::ast::SingleQuery& query);
  void validate_return_clause(const parser::ast::ReturnClause& clause);
  void check_alias_uniqueness(const std::vector<parser::ast::ReturnItem>& items);
  void collect_reading_bindings(const parser::ast::ReadingClause& clause);
  void collect_updating_bindings(const parser::ast::UpdatingClause& clause);
  void collect_pattern_bindings(std::span<const parser::ast::PatternPart> parts);
  void collect_node_bindings(const parser::ast::NodePattern& node);

  // Clauses and patterns.
  void validate_reading_clause(const parser::ast::ReadingClause& clause);
  void validate_updating_clause(const parser::ast::UpdatingClause& clause);
  void validate_node_pattern(const parser::ast::NodePattern& node);
  void validate_rel_pattern_with_endpoints(const parser::ast::RelationshipPattern& rel,
                                           const std::vector<std::string>& left_labels,
                                           const std::vector<std::string>& right_labels);
  void check_endpoint_label(const std::vector<std::string>& labels, std::string_view expected,
                            std::string_view role, std::string_view rel_type);
  // The start node, then each relationship with its two neighbours' labels and its node.
  void validate_pattern_element(const parser::ast::PatternElement& element);

  // Expressions.
  void validate_expr(const parser::ast::Expr& expr);
  // `keys_at`: where each key is written (none for a tree without places).
  void validate_property_access(std::string_view variable, std::span<const std::string> keys,
                                std::span<const parser::ast::Span> keys_at = {});
  // `variable` as written where the keys are read, for the messages.
  void check_property_keys(std::string_view variable, const Scope::Binding& bound,
                           std::span<const std::string> keys,
                           std::span<const parser::ast::Span> keys_at);
  // The same for a long list, through what its buffers remember.
  void check_long_property_keys(std::string_view variable, const Scope::Binding& bound,
                                std::span<const std::string> keys,
                                std::span<const parser::ast::Span> keys_at);
  // `variable.key`: the key against the variable's labels or types, else the
  // variable reported unbound.
  [[gnu::noinline]] void validate_variable_property(
      std::string_view variable, const parser::ast::Expr::PropertyAccess& access);
  void validate_pagination_expr(const parser::ast::Expr& expr, std::string_view clause);
  static bool contains_aggregate(const parser::ast::Expr& expr);

 private:
  struct ExprChecker;
  // Counts a finding with a message of `message_bytes` bytes against the
  // bounds; when it does not fit, stops checking instead (see limit_findings).
  bool admit(std::size_t message_bytes);
  // Whether such a finding would be kept, not counting it; when not, stops.
  bool room_for(std::size_t message_bytes);
  std::uint64_t max_findings_ = UINT64_MAX, max_message_bytes_ = UINT64_MAX;
  std::uint64_t message_bytes_ = 0;
  bool stopped_ = false;
  // A query with a finding often has a few: room for them at the first.
  void reserve_findings() {
    if (diagnostics.empty()) diagnostics.reserve(4);
  }
  // validate_expr of an expression that is a chain link.
  [[gnu::noinline]] void validate_chain(const parser::ast::Expr& expr);

  void run_part(const std::vector<parser::ast::ReadingClause>& reading,
                const std::vector<parser::ast::UpdatingClause>& updating);
  void validate_with_clause(const parser::ast::WithClause& with);
  void check_match_warnings(const parser::ast::ReadingClause::Match& match);
  // A variable is the name it stands for, however written: `n` and `\`n\``
  // are one variable (case still counts). The name without its backticks,
  // a view of `written` unless a doubled backtick had to be undone; then of
  // a copy that lives as long as the validator.
  std::string_view unquoted(std::string_view written);
  void bind_empty(std::string_view name);
  void bind_merged(std::string_view name, const std::vector<std::string>& names);
  // The scope a projection leaves: each output name bound as `from` binds
  // its variable, when the item is a bare variable, else with no names.
  void project(const std::vector<parser::ast::ReturnItem>& items, const Scope& from, Scope& to);
  bool is_bound(std::string_view name) const {
    return bindings.contains(parser::NameOf(name).get());
  }
  // The property names of a node label, or null when the schema lacks it.
  const HashSet* node_entry(std::string_view label) { return nodes_.find(schema.nodes, label); }
  const schema::RelationshipDef* rel_entry(std::string_view type) {
    return rels_.find(schema.relationships, type);
  }
  const SchemaNames& names();
  // The lists a closest-name search looks through: the schema's labels or
  // types, or the properties of one label or type (the owner).
  enum class Among : std::uint8_t { labels, types, label_properties, type_properties };
  // closest_match of `name` in that list, searched through the schema
  // names' CandidateList of it and, but for a label's or type's few keys,
  // once per validation: a query may repeat an unknown name many times.
  // Counts the search's steps. `owner` and `name` must live as long as the
  // validator (views into the tree it walks).
  std::optional<std::string_view> closest_name(Among among, std::string_view owner,
                                               std::string_view name);
  // Each of `labels` that the schema lacks, reported with `code`.
  void check_labels(const std::vector<std::string>& labels, diagnostics::NameCode code);
  void push_unknown_label(diagnostics::NameCode code, std::string_view name, Among among);
  // `key` lacking on the label or type `owner`. `site`: where the key is
  // written (its finding is set here); `variable`: the variable read, for
  // E303 and E304, else empty.
  void push_unknown_property(diagnostics::KeyCode code, std::string_view key,
                             std::string_view owner, Among among, KeySite site,
                             std::string_view variable = {});
  void push_missing_key(std::string_view variable, std::string_view name, const std::string& key,
                        parser::ast::Span key_at, bool type);
  void push_aggregate_misuse(std::string_view context);
  void push_unbound(std::string_view variable);
  // Every updating clause but FOREACH.
  [[gnu::noinline]] void validate_flat_updating_clause(const parser::ast::UpdatingClause& clause);

  const EndpointLabels& endpoint_labels(const std::vector<std::string>& labels);
  std::unique_ptr<std::array<EndpointLabels, 2>> endpoint_labels_;  // from the first
  std::size_t endpoint_next_ = 0;

  // The names undone by unquoted(), which the scope and sets hold views of.
  std::deque<std::string> unquoted_;

  LookupMemo<HashSet> nodes_;
  LookupMemo<schema::RelationshipDef> rels_;
  // The schema's names as given, else made here on the first unknown name,
  // since most queries have none.
  const SchemaNames* names_;
  std::unique_ptr<SchemaNames> own_names_;

  // While a FOREACH body is checked, the first binding it makes of a name
  // saves what the name was bound to (nothing when it was unbound), so that
  // the FOREACH leaves the scope as it found it; undone in reverse.
  struct SavedBinding {
    std::string_view name;
    std::optional<NameList> names;
    std::size_t saved_at;
  };
  // Before `binding` (just `added` to the scope, or not) changes.
  void save_binding(Scope::Binding& binding, bool added);
  void restore_bindings(std::size_t from);
  std::vector<SavedBinding> saved_;
  std::size_t foreach_depth_ = 0;

  // While a grouping WITH's ORDER BY and WHERE are checked: the WITH, the
  // scope before it, and once asked for, the variable occurrences (their
  // names' data) that may be unbound there, sorted: inside a part written as
  // a projected expression, bound before the WITH; and the keys read in
  // those parts, each with the key it stands for in the item.
  const parser::ast::WithClause* grouping_with_ = nullptr;
  const Scope* grouping_before_ = nullptr;
  std::optional<std::vector<const char*>> unbound_allowed_;
  std::vector<std::pair<parser::ast::Span, parser::ast::Span>> projected_keys_;
  std::vector<const char*> projected_occurrences();
  // A key of such a part is the item's key: its findings' fixes are its
  // own. key_sites[from, to): the sites of the items' findings.
  void share_projected_key_sites(std::size_t from, std::size_t to);

  ChainStack chain_;

  // What closest_name found, by list and name (views into the tree being
  // walked).
  struct SearchKey {
    Among among;
    std::string_view owner, name;
    bool operator==(const SearchKey&) const = default;
  };
  struct SearchHash {
    KeyedHash text;
    std::size_t operator()(const SearchKey& k) const {
      return text(k.name) + 31 * text(k.owner) + static_cast<std::size_t>(k.among);
    }
  };
  struct Searched {
    SearchKey key;
    std::optional<std::string_view> match;
  };
  struct BySearch {
    using Key = SearchKey;
    using Hash = SearchHash;
    template <class F>
    static auto with_key(const Searched& s, F&& f) {
      return f(s.key);
    }
  };
  // Up to this many keys, a label's or type's keys are searched without the memo.
  static constexpr std::size_t kKeysSearchedAgain = 16;
  KeyedList<std::vector<Searched>, BySearch, Scope::kListedMax> searched_;
};

}  // namespace torvane::validator::semantic
