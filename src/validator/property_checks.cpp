#include "validator/property_checks.hpp"

#include <algorithm>
#include <array>

#include "diagnostics/messages.hpp"
#include "parser/names.hpp"
#include "validator/semantic.hpp"
#include "validator/suggestions.hpp"

namespace torvane::validator::semantic {
namespace ast = parser::ast;
using diagnostics::DiagnosticCode;
using diagnostics::Suggestion;
using parser::NameOf;
using parser::quoted;

namespace {

const ast::MapOrParam::Map* inline_map(const std::optional<ast::MapOrParam>& properties) {
  return properties ? std::get_if<ast::MapOrParam::Map>(&properties->node) : nullptr;
}

}  // namespace

// The message is made once the hint is known, in one allocation. The
// corrected query renames the key only at the finding's site.
void SemanticValidator::push_unknown_property(diagnostics::KeyCode code, std::string_view key,
                                              std::string_view owner, Among among, KeySite site,
                                              std::string_view variable) {
  if (stopped_) return;
  const auto match = closest_name(among, owner, key);
  const std::size_t hint = hint_size(".", match);
  std::string message = diagnostics::unknown_key_message(code, key, variable, owner, hint);
  append_hint(message, ".", match);
  std::optional<Suggestion> suggestion;
  if (match) suggestion = make_property_suggestion(key, *match);
  const std::size_t at = diagnostics.size();
  if (push_error(code, std::move(message), std::move(suggestion)) && match) {
    site.finding = at;
    key_sites.push_back(site);
  }
}

void SemanticValidator::validate_node_pattern(const ast::NodePattern& node) {
  check_labels(node.labels, DiagnosticCode::UnknownNodeLabel);
  const ast::MapOrParam::Map* map = inline_map(node.properties);
  if (!map || node.labels.empty()) return;
  const KeySite site{0, {}, &map->keys_at};
  // Past a few labels, those the schema lacks are passed over once, not once per key.
  std::vector<const std::string*> known;
  if (node.labels.size() > Scope::kListedMax) {
    Steps::add(node.labels.size());
    for (const auto& label : node.labels)
      if (node_entry(label)) known.push_back(&label);
    if (known.empty()) return;
  }
  const std::size_t count = known.empty() ? node.labels.size() : known.size();
  for (const auto& entry : map->entries) {
    const std::string& key = entry.first;
    for (std::size_t i = 0; i < count; ++i) {
      if (stopped_) return;
      const std::string& label = known.empty() ? node.labels[i] : *known[i];
      if (!known.empty()) Steps::add();
      const HashSet* properties = node_entry(label);
      if (!properties || properties->contains(NameOf(key).get())) continue;
      push_unknown_property(DiagnosticCode::UnknownNodeProperty, key, label,
                            Among::label_properties, site);
    }
  }
}

void SemanticValidator::validate_rel_pattern_with_endpoints(
    const ast::RelationshipPattern& rel, const std::vector<std::string>& left_labels,
    const std::vector<std::string>& right_labels) {
  const ast::MapOrParam::Map* map = inline_map(rel.properties);
  for (const auto& type : rel.types) {
    if (stopped_) return;
    const schema::RelationshipDef* found = rel_entry(type);
    if (!found) {
      push_unknown_label(DiagnosticCode::UnknownRelType, type, Among::types);
      continue;
    }
    const schema::RelationshipDef& def = *found;
    if (map) {
      for (const auto& entry : map->entries) {
        const std::string& key = entry.first;
        if (stopped_) return;
        if (def.properties.contains(NameOf(key).get())) continue;
        push_unknown_property(DiagnosticCode::UnknownRelProperty, key, type, Among::type_properties,
                              KeySite{0, {}, &map->keys_at});
      }
    }
    switch (rel.direction) {
      case ast::Direction::LeftToRight:
        check_endpoint_label(left_labels, def.source, "source", type);
        check_endpoint_label(right_labels, def.target, "target", type);
        break;
      case ast::Direction::RightToLeft:
        check_endpoint_label(right_labels, def.source, "source", type);
        check_endpoint_label(left_labels, def.target, "target", type);
        break;
      case ast::Direction::Undirected: break;
    }
  }
}

// A relationship of many types checks each against the same two nodes.
const EndpointLabels& SemanticValidator::endpoint_labels(const std::vector<std::string>& labels) {
  if (!endpoint_labels_) endpoint_labels_ = std::make_unique<std::array<EndpointLabels, 2>>();
  auto& kept = *endpoint_labels_;
  for (const EndpointLabels& e : kept)
    if (e.labels == &labels) return e;
  EndpointLabels& e = kept[endpoint_next_];
  endpoint_next_ = (endpoint_next_ + 1) % kept.size();
  e.labels = &labels;
  e.names.clear();
  e.any_known = false;
  Steps::add(labels.size());
  for (const auto& l : labels) {
    e.names.insert(std::string(NameOf(l).get()));
    if (!e.any_known && node_entry(l)) e.any_known = true;
  }
  return e;
}

// Reports only a node with a known label and none equal to the expected one;
// unknown labels already have their E201.
void SemanticValidator::check_endpoint_label(const std::vector<std::string>& labels,
                                             std::string_view expected, std::string_view role,
                                             std::string_view rel_type) {
  if (labels.empty()) return;
  if (labels.size() > Scope::kListedMax) {
    Steps::add();
    const EndpointLabels& facts = endpoint_labels(labels);
    if (facts.names.contains(expected) || !facts.any_known) return;
  } else {
    if (std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
          return quoted(l) ? NameOf(l).get() == expected : l == expected;
        }))
      return;
    if (std::none_of(labels.begin(), labels.end(),
                     [&](const std::string& l) { return node_entry(l) != nullptr; }))
      return;
  }
  // The message lists every label: its length is known before it is made,
  // so a node of many labels and a relationship of many types cannot build
  // quadratically many bytes past the bound.
  if (!room_for(diagnostics::wrong_endpoint_size(rel_type, role, expected, labels))) return;
  push_error(DiagnosticCode::WrongEndpointLabel,
             diagnostics::wrong_endpoint_message(rel_type, role, expected, labels), std::nullopt);
}

void SemanticValidator::validate_property_access(std::string_view variable,
                                                 std::span<const std::string> keys,
                                                 std::span<const ast::Span> keys_at) {
  // An unbound variable is reported elsewhere, if at all.
  if (const Scope::Binding* bound = bindings.find(NameOf(variable).get()))
    check_property_keys(variable, *bound, keys, keys_at);
}

void SemanticValidator::check_property_keys(std::string_view variable, const Scope::Binding& bound,
                                            std::span<const std::string> keys,
                                            std::span<const ast::Span> keys_at) {
  if (bound.names.size() > Scope::kListedMax)
    return check_long_property_keys(variable, bound, keys, keys_at);
  const auto at = [&](std::size_t k) { return k < keys_at.size() ? keys_at[k] : ast::Span{}; };
  // Names are the outer loop, keys the inner one. A name both a label and a
  // type counts as a label; a name the schema lacks was reported where written.
  bound.names.for_each([&](const std::string_view name) {
    if (const HashSet* properties = node_entry(name)) {
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (stopped_) return;
        if (properties->contains(NameOf(keys[k]).get())) continue;
        push_missing_key(variable, name, keys[k], at(k), false);
      }
    } else if (const schema::RelationshipDef* def = rel_entry(name)) {
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (stopped_) return;
        if (def->properties.contains(NameOf(keys[k]).get())) continue;
        push_missing_key(variable, name, keys[k], at(k), true);
      }
    }
  });
}

// The findings of check_property_keys, in its order, at the cost of the
// findings and of what the buffers have not yet looked at: each buffer
// resolves its names in the schema once, and checks each key against those
// once, then answers for any list over it. The names of a segment come
// before the next segment's; within one, the keys' lists of lacking names
// are merged by name, then key, and each is extended only as far as the
// merge reads it, so a stop at the bound leaves the rest unlooked at.
void SemanticValidator::check_long_property_keys(std::string_view variable,
                                                 const Scope::Binding& bound,
                                                 std::span<const std::string> keys,
                                                 std::span<const ast::Span> keys_at) {
  std::array<NameList::Segment, NameList::kMaxDepth + 1> parts;
  const std::size_t n = bound.names.segments(parts);
  struct Cursor {
    std::size_t position;  // in the segment's buffer, of the name read next
    std::size_t key;       // in `keys`
    NameList::Buffer::Lacking* lacking;
    std::size_t next;  // in lacking->known
    // The smallest first, as the heap functions keep the largest on top.
    bool operator<(const Cursor& o) const {
      return position != o.position ? position > o.position : key > o.key;
    }
  };
  std::vector<Cursor> heap;
  for (std::size_t i = 0; i < n && !stopped_; ++i) {
    Steps::add();
    // The buffer's memo is no part of the names it shares.
    auto& buffer = const_cast<NameList::Buffer&>(*parts[i].buffer);
    if (!buffer.checks) buffer.checks = std::make_unique<NameList::Buffer::Checks>();
    auto& checks = *buffer.checks;
    for (; checks.resolved < buffer.own.size(); ++checks.resolved) {
      Steps::add();
      const std::string_view name = buffer.own[checks.resolved];
      if (const HashSet* properties = node_entry(name)) {
        checks.known.push_back({checks.resolved, properties, false});
      } else if (const schema::RelationshipDef* def = rel_entry(name)) {
        checks.known.push_back({checks.resolved, &def->properties, true});
      }
    }
    // Points `c` at the next name its key lacks: false past the segment.
    const auto advance = [&](Cursor& c) {
      NameList::Buffer::Lacking& lacking = *c.lacking;
      while (c.next >= lacking.known.size()) {
        if (lacking.checked >= checks.known.size()) return false;
        Steps::add();
        if (!checks.known[lacking.checked].properties->contains(NameOf(keys[c.key]).get()))
          lacking.known.push_back(lacking.checked);
        ++lacking.checked;
      }
      c.position = checks.known[lacking.known[c.next]].position;
      return c.position < parts[i].count;
    };
    heap.clear();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      Steps::add();
      const NameOf key(keys[k]);
      auto it = checks.by_key.find(key.get());
      if (it == checks.by_key.end())
        it = checks.by_key.emplace(key.get(), NameList::Buffer::Lacking{}).first;
      Cursor c{0, k, &it->second, 0};
      if (advance(c)) heap.push_back(c);
    }
    std::make_heap(heap.begin(), heap.end());
    while (!heap.empty() && !stopped_) {
      Steps::add();
      std::pop_heap(heap.begin(), heap.end());
      Cursor& c = heap.back();
      const auto& known = checks.known[c.lacking->known[c.next]];
      push_missing_key(variable, buffer.own[known.position], keys[c.key],
                       c.key < keys_at.size() ? keys_at[c.key] : ast::Span{}, known.type);
      ++c.next;
      if (advance(c)) {
        std::push_heap(heap.begin(), heap.end());
      } else {
        heap.pop_back();
      }
    }
  }
}

// E303 or E304: `key` lacking on `variable`'s label or relationship type `name`.
void SemanticValidator::push_missing_key(std::string_view variable, std::string_view name,
                                         const std::string& key, ast::Span key_at, bool type) {
  push_unknown_property(type ? diagnostics::KeyCode(DiagnosticCode::UnknownRelPropertyOnVar)
                             : diagnostics::KeyCode(DiagnosticCode::UnknownNodePropertyOnVar),
                        key, name, type ? Among::type_properties : Among::label_properties,
                        KeySite{0, key_at, nullptr}, variable);
}

// The key's check, then the variable's own: one search of the scope serves both.
void SemanticValidator::validate_variable_property(std::string_view variable,
                                                   const ast::Expr::PropertyAccess& access) {
  if (const Scope::Binding* bound = bindings.find(NameOf(variable).get())) {
    check_property_keys(variable, *bound, std::span<const std::string>(&access.key, 1),
                        std::span<const ast::Span>(&access.key_at, 1));
  } else {
    push_unbound(variable);
  }
}

}  // namespace torvane::validator::semantic
