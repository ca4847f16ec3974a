/*
 * Builds reading clauses (MATCH, UNWIND, CALL) and updating clauses (CREATE, MERGE, SET, REMOVE,
 * DELETE, FOREACH) from parse-tree pairs into AST nodes. build_reading_clause and
 * build_updating_clause dispatch on their single child's rule, emplace the matching alternative,
 * and either fill it inline or hand it to a per-clause builder. Flags the tree does not keep as
 * children (OPTIONAL, DETACH, ON MATCH versus ON CREATE, "+=" versus "=") are read from the
 * clause's source text. Expressions are built at depth + 1 while patterns stay at the clause's
 * depth, and FOREACH recurses into build_updating_clause for its body.
 */
#include "parser/builder_internal.hpp"

namespace torvane::parser::builder {

// ---- Reading and updating clauses ----

bool Builder::build_reading_clause(Pair p, ast::ReadingClause& out, std::uint32_t depth) {
  const std::optional<Pair> c = p.first_child();
  if (!c) return fail("Empty reading_clause");
  switch (c->as_rule()) {
    case Rule::match_clause:
      return build_match_clause(*c, fresh_alternative<ast::ReadingClause::Match>(out.node), depth);
    case Rule::unwind_clause: {
      auto& unwind = out.node.emplace<ast::ReadingClause::Unwind>(Fresh{});
      Pairs kids = c->into_inner();
      // UNWIND's children come by position: the expression, then the variable; the expression is
      // built before the variable is checked.
      const std::optional<Pair> e = kids.next();
      if (!e) return fail("UNWIND missing expr");
      if (!build_expression(*e, unwind.expr, depth + 1)) return false;
      const std::optional<Pair> variable = kids.next();
      if (!variable) return fail("UNWIND missing variable");
      unwind.variable = variable->as_str();
      return true;
    }
    case Rule::in_query_call:
      return build_call_clause(*c, out.node.emplace<ast::ReadingClause::Call>(Fresh{}).call, depth);
    default: return fail("Unknown reading clause: ", rule_name(c->as_rule()));
  }
}

bool Builder::build_match_clause(Pair p, ast::ReadingClause::Match& out, std::uint32_t depth) {
  // OPTIONAL is read from the clause's leading word.
  out.optional = starts_with_word(p.as_str(), "OPTIONAL");
  bool have_pattern = false;
  for (Pair c : p.into_inner()) {
    if (c.as_rule() == Rule::pattern) {
      // Each pattern child builds into the same out.pattern at the clause's own depth.
      if (!build_pattern(c, out.pattern, depth)) return false;
      have_pattern = true;
    } else if (c.as_rule() == Rule::where_clause) {
      const std::optional<Pair> e = c.first_child();
      if (!e) return fail("Empty WHERE");
      // The WHERE clause's first child is its expression; a later WHERE replaces an earlier one.
      if (!build_expression(*e, out.where_clause.emplace(Fresh{}), depth + 1)) return false;
    }
  }
  // A MATCH without a pattern fails even after its WHERE has been built.
  if (!have_pattern) return fail("MATCH missing pattern");
  return true;
}

bool Builder::build_call_clause(Pair p, ast::CallClause& out, std::uint32_t depth) {
  for (Pair c : p.into_inner()) {
    if (c.as_rule() == Rule::explicit_procedure_invocation) {
      // The reservation adds to the current size because each invocation child appends its
      // arguments to the same list.
      out.args.reserve(out.args.size() + count_children(c, Rule::expression));
      for (Pair k : c.into_inner()) {
        if (k.as_rule() == Rule::procedure_name) {
          // The last procedure_name child wins if several appear.
          out.procedure = k.as_str();
        } else if (k.as_rule() == Rule::expression) {
          if (!build_expression(k, out.args.emplace_back(Fresh{}), depth + 1)) return false;
        }
      }
    } else if (c.as_rule() == Rule::yield_items) {
      for (Pair item : c.into_inner()) {
        // Only yield_item children become entries; separators and other children are skipped.
        if (item.as_rule() != Rule::yield_item) continue;
        ast::YieldItem& y = out.yield_items.emplace_back(Fresh{});
        for (Pair k : item.into_inner()) {
          // The field is set only when a procedure_result_field child is present, so an item with
          // just a variable has no field.
          if (k.as_rule() == Rule::procedure_result_field)
            y.field.emplace(k.as_str());
          else if (k.as_rule() == Rule::variable)
            y.variable = k.as_str();
        }
      }
    }
  }
  return true;
}

bool Builder::build_updating_clause(Pair p, ast::UpdatingClause& out, std::uint32_t depth) {
  const std::optional<Pair> c = p.first_child();
  if (!c) return fail("Empty updating_clause");
  switch (c->as_rule()) {
    case Rule::create_clause: {
      auto& create = fresh_alternative<ast::UpdatingClause::Create>(out.node);
      const std::optional<Pair> pattern = c->first_child();
      if (!pattern) return fail("CREATE missing pattern");
      // CREATE's first child is its pattern, built at the clause's depth.
      return build_pattern(*pattern, create.pattern, depth);
    }
    case Rule::merge_clause:
      return build_merge_clause(*c, out.node.emplace<ast::UpdatingClause::Merge>(Fresh{}), depth);
    case Rule::set_clause:
      return build_set_clause(*c, out.node.emplace<ast::UpdatingClause::Set>(Fresh{}).items, depth);
    case Rule::remove_clause: {
      auto& remove = out.node.emplace<ast::UpdatingClause::Remove>(Fresh{});
      remove.items.reserve(count_children(*c, Rule::remove_item));
      for (Pair item : c->into_inner())
        if (item.as_rule() == Rule::remove_item &&
            !build_remove_item(item, remove.items.emplace_back(Fresh{})))
          return false;
      return true;
    }
    case Rule::delete_clause: {
      auto& del = out.node.emplace<ast::UpdatingClause::Delete>(Fresh{});
      // DETACH is read from the clause's leading word.
      del.detach = starts_with_word(c->as_str(), "DETACH");
      for (Pair e : c->into_inner())
        if (e.as_rule() == Rule::expression &&
            !build_expression(e, del.expressions.emplace_back(Fresh{}), depth + 1))
          return false;
      return true;
    }
    case Rule::foreach_clause:
      return build_foreach_clause(*c, out.node.emplace<ast::UpdatingClause::Foreach>(Fresh{}),
                                  depth);
    default: return fail("Unknown updating clause: ", rule_name(c->as_rule()));
  }
}

bool Builder::build_merge_clause(Pair p, ast::UpdatingClause::Merge& out, std::uint32_t depth) {
  bool have_part = false;
  for (Pair c : p.into_inner()) {
    if (c.as_rule() == Rule::pattern_part) {
      // A second pattern_part resets the first before rebuilding, so only the last one is kept.
      if (have_part) out.pattern_part = {};
      if (!build_pattern_part(c, out.pattern_part, depth)) return false;
      have_part = true;
    } else if (c.as_rule() == Rule::on_match_or_create) {
      // ON MATCH is told from ON CREATE by the word after the leading ON; each set_clause inside
      // appends a new list of SetItems to that side.
      auto& actions = keyword_after_lead(c, "ON", "MATCH") ? out.on_match : out.on_create;
      for (Pair set : c.into_inner())
        if (set.as_rule() == Rule::set_clause &&
            !build_set_clause(set, actions.emplace_back(), depth))
          return false;
    }
  }
  if (!have_part) return fail("MERGE missing pattern_part");
  return true;
}

bool Builder::build_foreach_clause(Pair p, ast::UpdatingClause::Foreach& out, std::uint32_t depth) {
  Pairs kids = p.into_inner();
  const std::optional<Pair> variable = kids.next();
  if (!variable) return fail("FOREACH missing variable");
  const std::optional<Pair> list = kids.next();
  if (!list) return fail("FOREACH missing list expression");
  // The variable is stored before the list is built, so it is set even when the list fails.
  out.variable = variable->as_str();
  if (!build_expression(*list, out.list, depth + 1)) return false;
  // Body clauses run at depth + 1, so nested FOREACH counts toward the nesting limit.
  for (Pair c : kids)
    if (c.as_rule() == Rule::updating_clause &&
        !build_updating_clause(c, out.body.emplace_back(Fresh{}), depth + 1))
      return false;
  // An empty body fails only after the variable and list have been built.
  if (out.body.empty()) return fail("FOREACH body is empty");
  return true;
}

bool Builder::build_set_clause(Pair p, std::vector<ast::SetItem>& out, std::uint32_t depth) {
  out.reserve(count_children(p, Rule::set_item));
  for (Pair c : p.into_inner())
    if (c.as_rule() == Rule::set_item && !build_set_item(c, out.emplace_back(Fresh{}), depth))
      return false;
  return true;
}

bool Builder::build_set_item(Pair p, ast::SetItem& out, std::uint32_t depth) {
  Pairs kids = p.into_inner();
  const std::optional<Pair> first = kids.next();
  const std::optional<Pair> second = kids.next();
  // Every SET form has at least two children; with fewer the item fails.
  if (!first || !second) return fail("Invalid SET item");
  // Property form, such as n.age = 3: the property path and the value are built in that order.
  if (first->as_rule() == Rule::property_expression) {
    auto& item = out.node.emplace<ast::SetItem::Property>();
    return build_property_expression(*first, item.property) &&
           build_expression(*second, item.value, depth + 1);
  }
  if (first->as_rule() != Rule::variable) return fail("Unknown SET item");
  // Labels form, such as n:Person: label_name children are collected into item.labels and nothing
  // is built.
  if (second->as_rule() == Rule::node_labels) {
    auto& item = out.node.emplace<ast::SetItem::Labels>();
    item.variable = first->as_str();
    collect_names(*second, Rule::label_name, item.labels);
    return true;
  }
  // "+=" or "=" stands between the variable and the value.
  const std::string_view src = p.source().substr(0, second->start());
  // The operator is not a child, so the text between the variable and the value is checked: "n +=
  // {a: 1}" gives VariableMerge, and anything else, normally "=", gives Variable.
  if (src.substr(after_blanks_and_comments(src, first->end())).starts_with("+=")) {
    auto& item = out.node.emplace<ast::SetItem::VariableMerge>();
    item.variable = first->as_str();
    return build_expression(*second, item.value, depth + 1);
  }
  auto& item = out.node.emplace<ast::SetItem::Variable>();
  item.variable = first->as_str();
  return build_expression(*second, item.value, depth + 1);
}

bool Builder::build_remove_item(Pair p, ast::RemoveItem& out) {
  Pairs kids = p.into_inner();
  const std::optional<Pair> first = kids.next();
  if (!first) return fail("Empty remove_item");
  // REMOVE n.prop removes a property; otherwise the item must start with a variable.
  if (first->as_rule() == Rule::property_expression)
    return build_property_expression(*first,
                                     out.node.emplace<ast::RemoveItem::Property>().property);
  if (first->as_rule() != Rule::variable) return fail("Unknown REMOVE item");
  auto& item = out.node.emplace<ast::RemoveItem::Labels>();
  item.variable = first->as_str();
  // The labels are optional: with no node_labels child the item keeps an empty label list.
  const std::optional<Pair> second = kids.next();
  if (second && second->as_rule() == Rule::node_labels)
    collect_names(*second, Rule::label_name, item.labels);
  return true;
}

}  // namespace torvane::parser::builder
