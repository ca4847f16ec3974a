#pragma once
// What the expression walk keeps between its calls.
#include "parser/ast.hpp"
#include "validator/small_list.hpp"

namespace torvane::validator::semantic {

// The links of the chains validate_chain is walking, innermost last: most
// chains are short.
using ChainStack = SmallList<const parser::ast::Expr*, 16>;

}  // namespace torvane::validator::semantic
