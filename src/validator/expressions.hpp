#pragma once
// What the expression walk keeps between its calls.
#include <array>
#include <cstddef>
#include <vector>

#include "parser/ast.hpp"

namespace torvane::validator::semantic {

// The links of the chains validate_chain is walking, innermost last: the
// first few in place, as most chains are short, the rest in `more`.
struct ChainStack {
  static constexpr std::size_t kInPlace = 16;
  std::array<const parser::ast::Expr*, kInPlace> in_place;
  std::vector<const parser::ast::Expr*> more;
  std::size_t size = 0;
  void push(const parser::ast::Expr* link) {
    if (size < kInPlace) {
      in_place[size] = link;
    } else {
      more.push_back(link);
    }
    ++size;
  }
  const parser::ast::Expr* pop() {
    if (--size < kInPlace) return in_place[size];
    const parser::ast::Expr* link = more.back();
    more.pop_back();
    return link;
  }
};

}  // namespace torvane::validator::semantic
