#pragma once
// The corrected query: a query text with the suggested replacements of its
// findings applied.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "parser/ast.hpp"

namespace torvane::validator {

// What a name stands for where the query writes it.
enum class NameRole : std::uint8_t { Label, RelType, PropertyKey };

// One name as written in the query text: bytes [start, end).
struct NamePlace {
  std::uint32_t start;
  std::uint32_t end;
  NameRole role;
};

// Where the query writes a node label (in a pattern, a SET or a REMOVE), a
// relationship type (in a pattern) or a property key (after a "." and as a
// key of a pattern's property map), in text order, read from its parse tree;
// none when the text does not parse. A map's key elsewhere is no property
// key.
std::optional<std::vector<NamePlace>> name_places(std::string_view query);

// Where the key of an unknown-property finding is written, as the checks
// hand it on beside the findings (never in a result): `finding` is the
// finding's index among the diagnostics; the key is at `place`, or, for a
// key of a pattern's property map (`map`: every key the map writes), at
// each key of the map written as the finding's key.
struct KeySite {
  std::size_t finding = 0;
  parser::ast::Span place;
  const std::vector<parser::ast::Span>* map = nullptr;
};

// What a finding's suggestion renames: a node label, a relationship type or
// a property key; none for a finding that names no such thing.
std::optional<NameRole> renamed_role(diagnostics::DiagnosticCode code);

// The query with every suggested replacement applied, or none when an error
// lacks a suggestion (or there is no error, or the text does not parse). A
// misspelt label or type is replaced wherever the query's parse writes a name
// of that kind, matching however it is written (backticks or not); a
// misspelt key only where its own findings are (`sites`, in finding order),
// each place by the first finding there. A replacement is written in
// backticks when a bare name would not read back or would run into the text
// beside it.
std::optional<std::string> corrected_query(
    std::string_view query, const std::vector<diagnostics::ValidationDiagnostic>& diagnostics,
    std::span<const KeySite> sites);

}  // namespace torvane::validator
