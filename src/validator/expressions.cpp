#include "validator/expressions.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

#include "ascii.hpp"
#include "diagnostics/messages.hpp"
#include "parser/names.hpp"
#include "validator/semantic.hpp"

namespace torvane::validator::semantic {
namespace ast = parser::ast;
using diagnostics::DiagnosticCode;

namespace {

// Function names are ASCII apart from a namespace, and a namespaced name keeps
// its dot, so folding ASCII letters gives the same verdict as full Unicode
// lower-casing (no non-ASCII character lower-cases to these ASCII words).
template <std::size_t N>
bool is_one_of(std::string_view name, const std::string_view (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view w) { return ascii_iequal(name, w); });
}

constexpr std::string_view kAggregates[] = {
    "count",          "sum",           "avg", "min", "max", "collect", "stdev", "stdevp",
    "percentilecont", "percentiledisc"};
// The aggregates that need a number: a string literal argument is a mistake.
constexpr std::string_view kNumericAggregates[] = {
    "sum", "avg", "stdev", "stdevp", "percentilecont", "percentiledisc"};

using ast::Leaf;
using ast::Quantifier;
using ast::chain::OneOperand;
using ast::chain::TwoOperands;

}  // namespace

void SemanticValidator::validate_pagination_expr(const ast::Expr& expr, std::string_view clause) {
  const auto wrong_type = [&](diagnostics::OneTextCode code) {
    push_error(code, diagnostics::one_text_message(code, clause), std::nullopt);
  };
  if (std::holds_alternative<ast::Expr::String>(expr.node))
    return wrong_type(DiagnosticCode::PaginationTypeString);
  if (std::holds_alternative<ast::Expr::Boolean>(expr.node))
    return wrong_type(DiagnosticCode::PaginationTypeBool);
  if (std::holds_alternative<ast::Expr::Null>(expr.node))
    return wrong_type(DiagnosticCode::PaginationTypeNull);
  if (std::holds_alternative<ast::Expr::Float>(expr.node))
    return wrong_type(DiagnosticCode::PaginationTypeFloat);
  validate_expr(expr);
}

// One visitor per expression, given the ends of chains and, on the way back
// up a chain, its links (see validate_chain). Recursion follows the other
// children, whose depth the grammar's nesting bound keeps small. Frames hold
// only `v` and `this`.
struct SemanticValidator::ExprChecker {
  SemanticValidator& v;

  // Binds `name` for the span of an inner expression unless it is bound
  // already, in which case the outer binding (with its labels) stays.
  // The name bound here, to unbind after; empty when it was bound before.
  std::optional<std::string_view> bind_temporary(const std::string& name) {
    const std::string_view bare = v.unquoted(name);
    if (!v.bindings.try_emplace(bare).second) return std::nullopt;
    return bare;
  }
  void unbind(std::optional<std::string_view> bound_here) {
    if (bound_here) v.bindings.erase(*bound_here);
  }
  void opt(const std::optional<ast::Box<ast::Expr>>& e) {
    if (e) v.validate_expr(**e);
  }

  // A link's left operand, operand or base has been checked before it.
  template <class T>
  void operator()(const T& e) {
    if constexpr (TwoOperands<T>) {
      v.validate_expr(*e.rhs);
    } else if constexpr (OneOperand<T>) {
      // NOT, IS [NOT] NULL and unary minus hold only their operand.
    } else if constexpr (Quantifier<T>) {
      v.validate_expr(*e.list);
      const auto here = bind_temporary(e.variable);
      opt(e.predicate);
      unbind(here);
    } else {
      // Literals, parameters and count(*) hold nothing to check.
      static_assert(Leaf<T>, "an expression variant without a check");
    }
  }
  void operator()(const ast::Expr::List& e) {
    for (const auto& item : e.items) v.validate_expr(item);
  }
  void operator()(const ast::Expr::Map& e) {
    for (const auto& entry : e.entries) v.validate_expr(entry.second);
  }
  void operator()(const ast::Expr::Variable& e) {
    if (!v.is_bound(e.name)) v.push_unbound(e.name);
  }
  // As a link, on a base other than a variable, it adds nothing.
  void operator()(const ast::Expr::PropertyAccess& e) {
    if (const auto* base = std::get_if<ast::Expr::Variable>(&e.expr->node))
      v.validate_variable_property(base->name, e);
  }
  void operator()(const ast::Expr::Index& e) { v.validate_expr(*e.index); }
  void operator()(const ast::Expr::Slice& e) {
    opt(e.from);
    opt(e.to);
  }
  void operator()(const ast::Expr::FunctionCall& e) {
    if (is_one_of(e.name, kNumericAggregates)) {
      for (const auto& arg : e.args)
        if (std::holds_alternative<ast::Expr::String>(arg.node))
          v.push_error(DiagnosticCode::AggregateStringArg,
                       diagnostics::one_text_message(DiagnosticCode::AggregateStringArg, e.name),
                       std::nullopt);
    }
    for (const auto& arg : e.args) v.validate_expr(arg);
  }
  void operator()(const ast::Expr::Case& e) {
    opt(e.operand);
    for (const auto& alt : e.alternatives) {
      v.validate_expr(alt.condition);
      v.validate_expr(alt.result);
    }
    opt(e.else_expr);
  }
  void operator()(const ast::Expr::ListComprehension& e) {
    v.validate_expr(*e.list);
    const auto here = bind_temporary(e.variable);
    opt(e.filter);
    opt(e.projection);
    unbind(here);
  }
  void operator()(const ast::Expr::Reduce& e) {
    v.validate_expr(*e.init);
    v.validate_expr(*e.list);
    // Both names are tested before either is bound.
    const std::string_view acc = v.unquoted(e.accumulator), var = v.unquoted(e.variable);
    const bool acc_free = !v.bindings.contains(acc);
    const bool var_free = !v.bindings.contains(var);
    if (acc_free) v.bindings.try_emplace(acc);
    if (var_free) v.bindings.try_emplace(var);
    v.validate_expr(*e.projection);
    if (acc_free) v.bindings.erase(acc);
    if (var_free) v.bindings.erase(var);
  }
  void operator()(const ast::Expr::ShortestPath& e) { v.validate_pattern_element(*e.pattern); }
  void operator()(const ast::Expr::Exists&) {}  // the subquery is not checked
};

void SemanticValidator::validate_expr(const ast::Expr& expr) {
  // Most expressions are no chain link, and are checked at once.
  if (!ast::chain_link(expr)) return std::visit(ExprChecker{*this}, expr.node);
  validate_chain(expr);
}

// A chain is walked in a loop: down its links to its first operand, which is
// checked first, then back up, each link checking what it holds besides its
// link (a right operand, an index, the bounds of a slice). A property access
// on a variable ends a chain: the key is checked with the variable.
void SemanticValidator::validate_chain(const ast::Expr& expr) {
  const std::size_t below = chain_.size();
  const ast::Expr* at = &expr;
  for (const ast::Expr* next; (next = ast::chain_next(*at));) {
    const auto* access = std::get_if<ast::Expr::PropertyAccess>(&at->node);
    if (access && std::holds_alternative<ast::Expr::Variable>(next->node)) break;
    chain_.push_back(at);
    at = next;
  }
  for (;;) {
    std::visit(ExprChecker{*this}, at->node);
    if (chain_.size() == below) return;
    at = chain_.back();
    chain_.pop_back();
  }
}

namespace {

struct AggregateFinder {
  bool operator()(const ast::Expr::CountStar&) const { return true; }
  bool operator()(const ast::Expr::FunctionCall& e) const {
    if (is_one_of(e.name, kAggregates)) return true;
    return std::any_of(e.args.begin(), e.args.end(), SemanticValidator::contains_aggregate);
  }
  bool operator()(const ast::Expr::List& e) const {
    return std::any_of(e.items.begin(), e.items.end(), SemanticValidator::contains_aggregate);
  }
  bool operator()(const ast::Expr::Map& e) const {
    return std::any_of(e.entries.begin(), e.entries.end(), [](const auto& entry) {
      return SemanticValidator::contains_aggregate(entry.second);
    });
  }
  bool operator()(const ast::Expr::Index& e) const {
    return SemanticValidator::contains_aggregate(*e.index);
  }
  bool operator()(const ast::Expr::Case& e) const {
    auto has = [](const std::optional<ast::Box<ast::Expr>>& x) {
      return x && SemanticValidator::contains_aggregate(**x);
    };
    return has(e.operand) ||
           std::any_of(e.alternatives.begin(), e.alternatives.end(),
                       [](const auto& alt) {
                         return SemanticValidator::contains_aggregate(alt.condition) ||
                                SemanticValidator::contains_aggregate(alt.result);
                       }) ||
           has(e.else_expr);
  }
  // Operators, given without the link that contains_aggregate follows;
  // slices, comprehensions, quantifiers, reduce, shortestPath and EXISTS are
  // not looked into, and literals hold nothing.
  template <class T>
  bool operator()(const T& e) const {
    if constexpr (TwoOperands<T>) {
      return SemanticValidator::contains_aggregate(*e.rhs);
    } else {
      return false;
    }
  }
};

}  // namespace

// Along a chain in a loop, into the other children by recursion; the order
// does not show, since the search only answers whether there is one.
bool SemanticValidator::contains_aggregate(const ast::Expr& expr) {
  for (const ast::Expr* at = &expr; at; at = ast::chain_next(*at)) {
    if (std::visit(AggregateFinder{}, at->node)) return true;
    if (std::holds_alternative<ast::Expr::Slice>(at->node)) return false;
  }
  return false;
}
}  // namespace torvane::validator::semantic
