#include "validator/semantic.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ascii.hpp"
#include "diagnostics/messages.hpp"
#include "parser/names.hpp"
#include "validator/projection.hpp"
#include "validator/steps.hpp"
#include "validator/suggestions.hpp"

namespace torvane::validator::semantic {
namespace ast = parser::ast;
using diagnostics::DiagnosticCode;
using diagnostics::Severity;
using diagnostics::Suggestion;
using diagnostics::ValidationDiagnostic;
using parser::NameOf;
using parser::quoted;

namespace {

// A set of variable names (pattern variables, projection names) that live in
// the tree being walked.
class VariableNameSet {
 public:
  bool contains(std::string_view name) const { return names_.contains(name); }
  // False when the name was in already.
  bool insert(std::string_view name) {
    if (names_.contains(name)) return false;
    names_.push_back(PlainView::of(name));
    return true;
  }

 private:
  struct ByView {
    using Key = std::string_view;
    using Hash = KeyedHash;
    template <class F>
    static auto with_key(PlainView v, F&& f) {
      return f(v.get());
    }
  };
  // A set is made for every projection: the first names in place.
  KeyedList<SmallList<PlainView, Scope::kListedMax>, ByView, Scope::kListedMax> names_;
};

// The output name of a projection item: its alias, else a bare variable's name.
const std::string* output_name(const ast::ReturnItem& item) {
  if (item.alias) return &*item.alias;
  if (const auto* v = std::get_if<ast::Expr::Variable>(&item.expr.node)) return &v->name;
  return nullptr;
}

// The names a part's variables stand for, `unquoted` by the validator.
template <class Unquoted>
void add_part_names(const ast::PatternPart& part, VariableNameSet& names, Unquoted&& unquoted) {
  const auto add = [&](const std::optional<std::string>& v) {
    if (v) names.insert(unquoted(*v));
  };
  add(part.variable);
  add(part.element.start.variable);
  for (const auto& step : part.element.chain) {
    add(step.relationship.variable);
    add(step.node.variable);
  }
}

bool part_touches(const ast::PatternPart& part, const VariableNameSet& names) {
  auto in = [&](const std::optional<std::string>& v) {
    return v && names.contains(NameOf(*v).get());
  };
  if (in(part.variable) || in(part.element.start.variable)) return true;
  return std::any_of(part.element.chain.begin(), part.element.chain.end(), [&](const auto& step) {
    return in(step.relationship.variable) || in(step.node.variable);
  });
}

}  // namespace

SemanticValidator::SemanticValidator(const schema::Schema& s, const SchemaNames* names)
    : schema(s), names_(names) {}

namespace {

// By bytes as unsigned char, as the schema sorts them.
std::vector<std::string_view> sorted_keys(const HashSet& properties) {
  std::vector<std::string_view> names(properties.begin(), properties.end());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

OwnerKeys::OwnerKeys(const HashSet& properties) : names(sorted_keys(properties)), list(names) {}

SchemaNames::~SchemaNames() {
  for (std::size_t i = 0; i < node_labels.size() + rel_types.size(); ++i)
    delete keys_[i].load(std::memory_order_relaxed);
}

const CandidateList& SchemaNames::keys(bool type, std::string_view owner,
                                       const HashSet& properties) const {
  const std::vector<std::string_view>& owners = type ? rel_types : node_labels;
  const auto at = std::lower_bound(owners.begin(), owners.end(), owner);
  // Every label and type of the schema is listed, and `owner` is one.
  const std::size_t slot =
      static_cast<std::size_t>(at - owners.begin()) + (type ? node_labels.size() : 0);
  std::atomic<const OwnerKeys*>& held = keys_[slot];
  const OwnerKeys* keys = held.load(std::memory_order_acquire);
  if (keys) return keys->list;
  const auto* made = new OwnerKeys(properties);
  if (held.compare_exchange_strong(keys, made, std::memory_order_acq_rel,
                                   std::memory_order_acquire))
    return made->list;
  delete made;  // another thread's came first
  return keys->list;
}

const SchemaNames& SemanticValidator::names() {
  if (!names_) {
    own_names_ = std::make_unique<SchemaNames>(schema);
    names_ = own_names_.get();
  }
  return *names_;
}

// ---- Recording ----

bool SemanticValidator::push_error(DiagnosticCode code, std::string message,
                                   std::optional<Suggestion> suggestion) {
  if (!admit(message.size())) return false;
  ++error_count;
  reserve_findings();
  diagnostics.push_back(ValidationDiagnostic{code, Severity::Error, std::move(message),
                                             std::move(suggestion), std::nullopt});
  return true;
}

void SemanticValidator::push_warning(diagnostics::FixedCode code) {
  std::string message = diagnostics::fixed_message(code);
  if (!admit(message.size())) return;
  reserve_findings();
  diagnostics.push_back(ValidationDiagnostic{code, Severity::Warning, std::move(message),
                                             std::nullopt, std::nullopt});
}

const std::string& SemanticValidator::stop_message() {
  static const std::string text = diagnostics::findings_bound_message(
      kFindingsBase, kFindingsPerByte, kMessageBytesBase, kMessageBytesPerByte);
  return text;
}

void SemanticValidator::limit_findings(std::size_t text_bytes) {
  const std::uint64_t bytes = text_bytes;
  max_findings_ = kFindingsBase + kFindingsPerByte * bytes;
  max_message_bytes_ = kMessageBytesBase + kMessageBytesPerByte * bytes;
}

// Rules that pair every label with every key or type find quadratically many
// findings in a text; past the bound they would only exhaust memory, so the
// result says where checking stopped instead, as the parse does past its work
// budget. The error is an E101 without position, like that budget's.
bool SemanticValidator::admit(std::size_t message_bytes) {
  if (!room_for(message_bytes)) return false;
  message_bytes_ += message_bytes;
  return true;
}

bool SemanticValidator::room_for(std::size_t message_bytes) {
  if (stopped_) return false;
  if (diagnostics.size() < max_findings_ && message_bytes <= max_message_bytes_ - message_bytes_)
    return true;
  stopped_ = true;
  ++error_count;
  diagnostics.push_back(ValidationDiagnostic{DiagnosticCode::ParseError, Severity::Error,
                                             stop_message(), std::nullopt, std::nullopt});
  return false;
}

std::optional<std::string_view> SemanticValidator::closest_name(Among among, std::string_view owner,
                                                                std::string_view name) {
  // Written names are compared without their backticks.
  const NameOf bare(name);
  const auto search = [&](const CandidateList& list) {
    SearchSteps steps;
    const auto match = list.closest(bare.get(), &steps);
    Steps::add(steps.nodes + steps.rows + steps.compared);
    return match;
  };
  const auto remembered = [&](auto&& searched) -> std::optional<std::string_view> {
    const SearchKey key{among, owner, name};
    if (const std::optional<std::size_t> at = searched_.find(key)) return searched_[*at].match;
    const std::optional<std::string_view> match = searched();
    searched_.push_back({key, match});
    return match;
  };
  if (among == Among::labels || among == Among::types) {
    return remembered(
        [&] { return search(among == Among::labels ? names().labels : names().types); });
  }
  const bool label = among == Among::label_properties;
  const schema::RelationshipDef* type = label ? nullptr : rel_entry(owner);
  const HashSet* properties = label ? node_entry(owner) : type ? &type->properties : nullptr;
  if (!properties || properties->empty()) return std::nullopt;
  const auto keys = [&] { return search(names().keys(!label, NameOf(owner).get(), *properties)); };
  // A key among a label's or type's few keys is searched again rather than
  // remembered: a query may read many keys that no label has, each once,
  // and remembering them all would cost more than the searches.
  if (properties->size() <= kKeysSearchedAgain) return keys();
  return remembered(keys);
}

// "{lead}{name}{hint}" with the label form of suggestion.
// One search gives both the hint and the suggestion, so they name the same candidate.
void SemanticValidator::push_unknown_label(diagnostics::NameCode code, std::string_view name,
                                           Among among) {
  if (stopped_) return;
  const auto match = closest_name(among, {}, name);
  std::string message = diagnostics::unknown_name_message(code, name, hint_size(":", match));
  append_hint(message, ":", match);
  std::optional<Suggestion> suggestion;
  if (match) suggestion = make_label_suggestion(name, *match);
  push_error(code, std::move(message), std::move(suggestion));
}

void SemanticValidator::check_labels(const std::vector<std::string>& labels,
                                     diagnostics::NameCode code) {
  for (const auto& label : labels) {
    if (stopped_) return;
    if (!node_entry(label)) push_unknown_label(code, label, Among::labels);
  }
}

void SemanticValidator::push_aggregate_misuse(std::string_view context) {
  push_error(DiagnosticCode::AggregateInForbiddenContext,
             diagnostics::one_text_message(DiagnosticCode::AggregateInForbiddenContext, context),
             std::nullopt);
}

// ---- Bindings ----

std::string_view SemanticValidator::unquoted(std::string_view written) {
  if (!quoted(written)) return written;
  const std::string_view inner = written.substr(1, written.size() - 2);
  if (inner.find("``") == std::string_view::npos) return inner;
  return unquoted_.emplace_back(NameOf(written).get());
}

void SemanticValidator::bind_empty(std::string_view name) {
  auto [binding, added] = bindings.try_emplace(unquoted(name));
  if (foreach_depth_) save_binding(*binding, added);
  binding->names = NameList();
}

// A first binding takes the list as written; a later one adds what is new.
void SemanticValidator::bind_merged(std::string_view name, const std::vector<std::string>& names) {
  auto [binding, added] = bindings.try_emplace(unquoted(name));
  if (foreach_depth_) save_binding(*binding, added);
  if (added) {
    binding->names = NameList(names);
    return;
  }
  // However written, a name already held is not added again.
  for (const auto& n : names)
    if (!binding->names.contains(n)) binding->names.push_back(n);
}

// Once per name and FOREACH body: what an earlier save of the same body
// holds is the state to restore.
void SemanticValidator::save_binding(Scope::Binding& binding, bool added) {
  if (!added && binding.saved_at == foreach_depth_) return;
  SavedBinding& saved = saved_.emplace_back(SavedBinding{binding.name, std::nullopt, 0});
  if (!added) {
    saved.names = binding.names;
    saved.saved_at = binding.saved_at;
  }
  binding.saved_at = foreach_depth_;
}

void SemanticValidator::restore_bindings(std::size_t from) {
  for (std::size_t i = saved_.size(); i-- > from;) {
    SavedBinding& saved = saved_[i];
    if (saved.names) {
      Scope::Binding& binding = *bindings.try_emplace(saved.name).first;
      binding.names = std::move(*saved.names);
      binding.saved_at = saved.saved_at;
    } else {
      bindings.erase(saved.name);
    }
  }
  saved_.resize(from);
}

void SemanticValidator::project(const std::vector<ast::ReturnItem>& items, const Scope& from,
                                Scope& to) {
  for (const auto& item : items) {
    const std::string* name = output_name(item);
    if (!name) continue;
    auto& list = to.try_emplace(unquoted(*name)).first->names;
    list = NameList();
    if (const auto* v = std::get_if<ast::Expr::Variable>(&item.expr.node)) {
      if (const Scope::Binding* b = from.find(NameOf(v->name).get())) list = b->names;
    }
  }
}

// ---- Query structure ----

void SemanticValidator::validate_query(const ast::CypherQuery& query) {
  const auto* regular = std::get_if<ast::CypherQuery::Regular>(&query.node);
  if (!regular) return;  // a standalone CALL is not checked
  validate_single_query(regular->query.first);
  for (const auto& u : regular->query.unions) {
    if (stopped_) return;
    // Each branch starts from an empty scope; what it binds is dropped.
    auto saved = std::exchange(bindings, {});
    validate_single_query(u.query);
    bindings = std::move(saved);
  }
}

void SemanticValidator::validate_single_query(const ast::SingleQuery& query) {
  if (const auto* single = std::get_if<ast::SingleQuery::SinglePart>(&query.node)) {
    run_part(single->reading_clauses, single->updating_clauses);
    if (single->return_clause) validate_return_clause(*single->return_clause);
    return;
  }
  const auto& multi = std::get<ast::SingleQuery::MultiPart>(query.node).query;
  for (const auto& part : multi.parts) {
    if (stopped_) return;
    run_part(part.reading_clauses, part.updating_clauses);
    validate_with_clause(part.with);
  }
  run_part(multi.reading_clauses, multi.updating_clauses);
  if (multi.return_clause) validate_return_clause(*multi.return_clause);
}

// Every binding of a part is collected before any check of the part, so a
// variable counts as bound in the whole part, also before the clause binding it.
void SemanticValidator::run_part(const std::vector<ast::ReadingClause>& reading,
                                 const std::vector<ast::UpdatingClause>& updating) {
  for (const auto& c : reading) collect_reading_bindings(c);
  for (const auto& c : updating) collect_updating_bindings(c);
  for (const auto& c : reading)
    if (!stopped_) validate_reading_clause(c);
  for (const auto& c : updating)
    if (!stopped_) validate_updating_clause(c);
}

void SemanticValidator::validate_with_clause(const ast::WithClause& with) {
  const std::size_t items_from = key_sites.size();
  for (const auto& item : with.items) validate_expr(item.expr);
  const std::size_t items_to = key_sites.size();
  check_alias_uniqueness(with.items);
  // WITH * passes the whole scope on, labels and types included.
  Scope before, wide;
  bool widen = false;
  if (!with.star) {
    before = std::exchange(bindings, Scope{});
    project(with.items, before, bindings);
  }
  // ORDER BY and WHERE: without DISTINCT or an aggregate, they see the names
  // bound before the WITH as well, a projected name winning. With one, only
  // the projected names, and the parts written as a projected expression.
  if (!with.star && (with.order_by || with.where_clause)) {
    const bool grouping = with.distinct || std::any_of(with.items.begin(), with.items.end(),
                                                       [](const ast::ReturnItem& item) {
                                                         return contains_aggregate(item.expr);
                                                       });
    if (grouping) {
      grouping_with_ = &with;
      grouping_before_ = &before;
    } else {
      widen = true;
      wide = before;
      project(with.items, before, wide);
    }
  }
  const auto filter = [&](const ast::Expr& e) {
    if (widen) std::swap(bindings, wide);
    validate_expr(e);
    if (widen) std::swap(bindings, wide);
  };
  if (with.order_by)
    for (const auto& s : *with.order_by) filter(s.expr);
  if (with.skip) validate_pagination_expr(*with.skip, "SKIP");
  if (with.limit) validate_pagination_expr(*with.limit, "LIMIT");
  if (with.where_clause) filter(*with.where_clause);
  if (!projected_keys_.empty()) share_projected_key_sites(items_from, items_to);
  grouping_with_ = nullptr;
  grouping_before_ = nullptr;
  unbound_allowed_.reset();
  projected_keys_.clear();
}

void SemanticValidator::share_projected_key_sites(std::size_t from, std::size_t to) {
  // The items' key sites by place.
  std::vector<std::size_t> by_place;
  for (std::size_t i = from; i < to; ++i)
    if (!key_sites[i].map) by_place.push_back(i);
  const auto start = [&](std::size_t i) { return key_sites[i].place.start; };
  std::sort(by_place.begin(), by_place.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(start(a), a) < std::pair(start(b), b);
  });
  for (const auto& [part, item] : projected_keys_) {
    auto it = std::lower_bound(by_place.begin(), by_place.end(), item.start,
                               [&](std::size_t i, std::uint32_t at) { return start(i) < at; });
    for (; it != by_place.end() && start(*it) == item.start; ++it)
      key_sites.push_back(KeySite{key_sites[*it].finding, part, nullptr});
  }
}

// The variable occurrences of a grouping WITH's ORDER BY and WHERE that
// stand inside a part written as one of its projected expressions and were
// bound before it.
std::vector<const char*> SemanticValidator::projected_occurrences() {
  const ast::WithClause& with = *grouping_with_;
  const ProjectedExpressions projected(with.items);
  std::vector<const std::string*> inside;
  if (with.order_by)
    for (const auto& s : *with.order_by)
      projected.variables_within(s.expr, inside, &projected_keys_);
  if (with.where_clause) projected.variables_within(*with.where_clause, inside, &projected_keys_);
  std::vector<const char*> allowed;
  for (const std::string* name : inside)
    if (grouping_before_->contains(NameOf(*name).get())) allowed.push_back(name->data());
  std::sort(allowed.begin(), allowed.end(), std::less<>());
  return allowed;
}

void SemanticValidator::validate_return_clause(const ast::ReturnClause& clause) {
  const auto* items = std::get_if<ast::ReturnItems::Items>(&clause.items.node);
  if (items) {
    for (const auto& item : items->items) validate_expr(item.expr);
    check_alias_uniqueness(items->items);
  }
  if (clause.order_by) {
    // ORDER BY sees the scope before the RETURN plus the RETURN's output
    // names, each bound as a WITH would bind it; the RETURN leaves the scope as
    // it was for SKIP and LIMIT.
    Scope before;
    const bool extended = items && !items->items.empty();
    if (extended) {
      before = bindings;
      project(items->items, before, bindings);
    }
    for (const auto& s : *clause.order_by) validate_expr(s.expr);
    if (extended) bindings = std::move(before);
  }
  if (clause.skip) validate_pagination_expr(*clause.skip, "SKIP");
  if (clause.limit) validate_pagination_expr(*clause.limit, "LIMIT");
}

void SemanticValidator::check_alias_uniqueness(const std::vector<ast::ReturnItem>& items) {
  if (items.size() < 2) return;
  VariableNameSet seen;
  for (const auto& item : items) {
    const std::string* name = output_name(item);
    // `a` and `\`a\`` are one name; the message has it as the item writes it.
    if (!name || seen.insert(unquoted(*name))) continue;
    push_error(DiagnosticCode::DuplicateProjectionName,
               diagnostics::one_text_message(DiagnosticCode::DuplicateProjectionName, *name),
               std::nullopt);
  }
}

void SemanticValidator::collect_reading_bindings(const ast::ReadingClause& clause) {
  if (const auto* m = std::get_if<ast::ReadingClause::Match>(&clause.node)) {
    collect_pattern_bindings(m->pattern.parts);
  } else if (const auto* u = std::get_if<ast::ReadingClause::Unwind>(&clause.node)) {
    bind_empty(u->variable);
  } else {
    for (const auto& y : std::get<ast::ReadingClause::Call>(clause.node).call.yield_items)
      bind_empty(y.variable);
  }
}

void SemanticValidator::collect_updating_bindings(const ast::UpdatingClause& clause) {
  if (const auto* c = std::get_if<ast::UpdatingClause::Create>(&clause.node)) {
    collect_pattern_bindings(c->pattern.parts);
  } else if (const auto* m = std::get_if<ast::UpdatingClause::Merge>(&clause.node)) {
    // Walking the part in place binds exactly what a one-part copy would.
    collect_pattern_bindings(std::span<const ast::PatternPart>(&m->pattern_part, 1));
  }
}

void SemanticValidator::collect_pattern_bindings(std::span<const ast::PatternPart> parts) {
  for (const auto& part : parts) {
    if (part.variable) bind_empty(*part.variable);
    collect_node_bindings(part.element.start);
    for (const auto& step : part.element.chain) {
      if (step.relationship.variable)
        bind_merged(*step.relationship.variable, step.relationship.types);
      collect_node_bindings(step.node);
    }
  }
}

void SemanticValidator::collect_node_bindings(const ast::NodePattern& node) {
  if (node.variable) bind_merged(*node.variable, node.labels);
}

// ---- Clauses and patterns ----

void SemanticValidator::validate_reading_clause(const ast::ReadingClause& clause) {
  if (const auto* m = std::get_if<ast::ReadingClause::Match>(&clause.node)) {
    for (const auto& part : m->pattern.parts) validate_pattern_element(part.element);
    if (m->where_clause) {
      if (contains_aggregate(*m->where_clause)) push_aggregate_misuse("MATCH WHERE");
      validate_expr(*m->where_clause);
    }
    check_match_warnings(*m);
  } else if (const auto* u = std::get_if<ast::ReadingClause::Unwind>(&clause.node)) {
    validate_expr(u->expr);
  }
  // CALL: neither the procedure nor its arguments are checked.
}

void SemanticValidator::check_match_warnings(const ast::ReadingClause::Match& match) {
  const auto& parts = match.pattern.parts;
  if (parts.size() >= 2) {
    // Only the parts' own variables connect them, not earlier clauses.
    VariableNameSet names;
    const auto unquote = [this](std::string_view v) { return unquoted(v); };
    add_part_names(parts.front(), names, unquote);
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (!part_touches(parts[i], names)) {
        push_warning(DiagnosticCode::CartesianProduct);
        break;
      }
      add_part_names(parts[i], names, unquote);
    }
  }
  if (!match.where_clause) {
    const bool unlabeled = std::any_of(parts.begin(), parts.end(), [](const auto& part) {
      const auto& chain = part.element.chain;
      return part.element.start.labels.empty() ||
             std::any_of(chain.begin(), chain.end(),
                         [](const auto& step) { return step.node.labels.empty(); });
    });
    if (unlabeled) push_warning(DiagnosticCode::UnlabeledFullScan);
  }
  for (const auto& part : parts) {
    for (const auto& step : part.element.chain) {
      const auto& range = step.relationship.range;
      if (range && !range->max) push_warning(DiagnosticCode::UnboundedVarLength);
    }
  }
}

void SemanticValidator::validate_updating_clause(const ast::UpdatingClause& clause) {
  // FOREACH nests, so its frame is kept apart from the other clauses' checks.
  if (const auto* f = std::get_if<ast::UpdatingClause::Foreach>(&clause.node)) {
    validate_expr(f->list);
    // The variable, a list element with no labels or types whatever an
    // outer variable of its name holds, and what each clause of the body
    // binds are bound for the rest of the body only.
    const std::size_t mark = saved_.size();
    ++foreach_depth_;
    bind_empty(f->variable);
    for (const auto& inner : f->body) {
      collect_updating_bindings(inner);
      validate_updating_clause(inner);
    }
    --foreach_depth_;
    restore_bindings(mark);
    return;
  }
  validate_flat_updating_clause(clause);
}

void SemanticValidator::validate_flat_updating_clause(const ast::UpdatingClause& clause) {
  std::visit(
      [this](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ast::UpdatingClause::Create>) {
          for (const auto& part : c.pattern.parts) validate_pattern_element(part.element);
        } else if constexpr (std::is_same_v<C, ast::UpdatingClause::Merge>) {
          // ON MATCH and ON CREATE items are not checked.
          validate_pattern_element(c.pattern_part.element);
        } else if constexpr (std::is_same_v<C, ast::UpdatingClause::Set>) {
          for (const auto& item : c.items) {
            if (const auto* p = std::get_if<ast::SetItem::Property>(&item.node)) {
              validate_property_access(p->property.variable, p->property.keys, p->property.keys_at);
              if (contains_aggregate(p->value)) push_aggregate_misuse("SET");
              validate_expr(p->value);
            } else if (const auto* v = std::get_if<ast::SetItem::Variable>(&item.node)) {
              if (contains_aggregate(v->value)) push_aggregate_misuse("SET");
              validate_expr(v->value);
            } else if (const auto* vm = std::get_if<ast::SetItem::VariableMerge>(&item.node)) {
              if (contains_aggregate(vm->value)) push_aggregate_misuse("SET");
              validate_expr(vm->value);
            } else {
              check_labels(std::get<ast::SetItem::Labels>(item.node).labels,
                           DiagnosticCode::UnknownNodeLabelInSet);
            }
          }
        } else if constexpr (std::is_same_v<C, ast::UpdatingClause::Remove>) {
          for (const auto& item : c.items) {
            if (const auto* p = std::get_if<ast::RemoveItem::Property>(&item.node)) {
              validate_property_access(p->property.variable, p->property.keys, p->property.keys_at);
            } else {
              check_labels(std::get<ast::RemoveItem::Labels>(item.node).labels,
                           DiagnosticCode::UnknownNodeLabelInRemove);
            }
          }
        } else if constexpr (std::is_same_v<C, ast::UpdatingClause::Delete>) {
          for (const auto& e : c.expressions) {
            if (contains_aggregate(e)) push_aggregate_misuse("DELETE");
            validate_expr(e);
          }
        } else {
          static_assert(std::is_same_v<C, ast::UpdatingClause::Foreach>);  // handled before
        }
      },
      clause.node);
}

void SemanticValidator::validate_pattern_element(const ast::PatternElement& element) {
  validate_node_pattern(element.start);
  const ast::NodePattern* left = &element.start;
  for (const auto& step : element.chain) {
    validate_rel_pattern_with_endpoints(step.relationship, left->labels, step.node.labels);
    validate_node_pattern(step.node);
    left = &step.node;
  }
}

void SemanticValidator::push_unbound(std::string_view variable) {
  // A name inside a part of a grouping WITH's WHERE or ORDER BY written as
  // one of its projected expressions stands for the value projected. Those
  // parts are found only once a name there is unbound, which most such
  // clauses never have.
  if (grouping_with_) {
    if (!unbound_allowed_) unbound_allowed_ = projected_occurrences();
    if (std::binary_search(unbound_allowed_->begin(), unbound_allowed_->end(), variable.data(),
                           std::less<>()))
      return;
  }
  push_error(DiagnosticCode::UnboundVariable,
             diagnostics::one_text_message(DiagnosticCode::UnboundVariable, variable),
             std::nullopt);
}

}  // namespace torvane::validator::semantic
