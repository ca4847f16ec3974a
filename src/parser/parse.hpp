#pragma once
// The entry points that turn a query text into its syntax tree.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "error/result.hpp"
#include "parser/ast.hpp"
#include "parser/pairs.hpp"

namespace torvane::parser {

// A syntax error becomes a ParseError whose message is the multi-line
// syntax-error text; a builder failure is returned as the builder made it.
Result<ast::CypherQuery, CypherError> parse(std::string_view query);

// A syntax error carries its 1-based line and column and the bare multi-line
// text; any other failure has no position and its message is the error's
// display text ("Parse error: ...").
Result<ast::CypherQuery, ParseErrorDetail> parse_with_detail(std::string_view query);

// The grammar alone, on the parser state the parses of this thread share:
// hands the parse tree of `query` to `read`, whose pairs live only during
// the call, and says whether the text parsed (if not, `read` is not called).
bool read_parse_tree(std::string_view query, const std::function<void(Pairs)>& read);

}  // namespace torvane::parser
