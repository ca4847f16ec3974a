#pragma once
// The text of every finding the semantic checks make: one form per code, in
// code order, each a kind of message whose builder fills in what the query
// wrote. A builder makes its text in one allocation, with room for what the
// caller appends (a "did you mean" hint), as findings can be many.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.hpp"

namespace torvane::diagnostics {

// What a message is made of besides its fixed pieces: one builder each.
enum class MessageKind : std::uint8_t {
  elsewhere,                // the grammar's own; the findings bound's below
  fixed,                    // no part of the query
  unknown_name,             // a label or type
  unknown_key,              // a key and the label or type it is not on
  unknown_key_on_variable,  // a key, the variable read and its label or type
  wrong_endpoint,           // a type, the role, the label expected and the node's labels
  one_text,                 // one text of the query (a variable, a function, a clause)
};

namespace detail {

// A message reads pieces[0] text pieces[1] text ... pieces[texts].
struct MessageForm {
  DiagnosticCode code;
  MessageKind kind;
  std::array<std::string_view, 5> pieces;
};

inline constexpr std::array<MessageForm, kDiagnosticCodeCount> kMessageForms{{
    {DiagnosticCode::ParseError, MessageKind::elsewhere, {}},
    {DiagnosticCode::UnknownNodeLabel, MessageKind::unknown_name, {"Unknown node label: :"}},
    {DiagnosticCode::UnknownNodeLabelInSet,
     MessageKind::unknown_name,
     {"Unknown node label in SET: :"}},
    {DiagnosticCode::UnknownNodeLabelInRemove,
     MessageKind::unknown_name,
     {"Unknown node label in REMOVE: :"}},
    {DiagnosticCode::UnknownRelType, MessageKind::unknown_name, {"Unknown relationship type: :"}},
    {DiagnosticCode::UnknownNodeProperty,
     MessageKind::unknown_key,
     {"Unknown property '", "' for node label :"}},
    {DiagnosticCode::UnknownRelProperty,
     MessageKind::unknown_key,
     {"Unknown property '", "' for relationship type :"}},
    {DiagnosticCode::UnknownNodePropertyOnVar,
     MessageKind::unknown_key_on_variable,
     {"Unknown property '", "' on variable '", "' with label :"}},
    {DiagnosticCode::UnknownRelPropertyOnVar,
     MessageKind::unknown_key_on_variable,
     {"Unknown property '", "' on variable '", "' with relationship type :"}},
    {DiagnosticCode::WrongEndpointLabel,
     MessageKind::wrong_endpoint,
     {"Relationship :", " expects ", " label :", ", but node has label(s): "}},
    {DiagnosticCode::UnboundVariable,
     MessageKind::one_text,
     {"Variable '", "' is not bound in this scope"}},
    {DiagnosticCode::DuplicateProjectionName,
     MessageKind::one_text,
     {"Duplicate projection name '", "' in RETURN/WITH"}},
    {DiagnosticCode::AggregateStringArg,
     MessageKind::one_text,
     {"Aggregate function ", "() received a string literal; expected a numeric expression"}},
    {DiagnosticCode::AggregateInForbiddenContext,
     MessageKind::one_text,
     {"Aggregate function not allowed in ",
      " context; aggregates are only valid in RETURN, WITH, or ORDER BY"}},
    {DiagnosticCode::PaginationTypeString,
     MessageKind::one_text,
     {"", " expression must be an integer, got a string literal"}},
    {DiagnosticCode::PaginationTypeBool,
     MessageKind::one_text,
     {"", " expression must be an integer, got a boolean literal"}},
    {DiagnosticCode::PaginationTypeNull,
     MessageKind::one_text,
     {"", " expression must be an integer, got NULL"}},
    {DiagnosticCode::PaginationTypeFloat,
     MessageKind::one_text,
     {"", " expression must be an integer, got a float literal"}},
    {DiagnosticCode::CartesianProduct,
     MessageKind::fixed,
     {"MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
      "relationship or shared variable to connect them"}},
    {DiagnosticCode::UnlabeledFullScan,
     MessageKind::fixed,
     {"MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the "
      "graph"}},
    {DiagnosticCode::UnboundedVarLength,
     MessageKind::fixed,
     {"Variable-length relationship without an upper bound ([*] or [*n..]) may cause unbounded "
      "traversal"}},
}};

// The texts of the query a message of `kind` holds.
constexpr std::size_t texts_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::elsewhere:
    case MessageKind::fixed: return 0;
    case MessageKind::unknown_name:
    case MessageKind::one_text: return 1;
    case MessageKind::unknown_key: return 2;
    case MessageKind::unknown_key_on_variable: return 3;
    case MessageKind::wrong_endpoint: return 4;  // the labels a list of their own
  }
  return 0;
}

// One form per code, in code order, with a fixed piece between texts (the
// one before the first and after the last may be empty; a fixed message's
// one piece is not) and none beyond.
constexpr bool forms_fit_codes() {
  for (std::size_t i = 0; i < kMessageForms.size(); ++i) {
    const MessageForm& f = kMessageForms[i];
    if (f.code != static_cast<DiagnosticCode>(i)) return false;
    const std::size_t texts = texts_of(f.kind);
    if (f.kind != MessageKind::elsewhere && texts == 0 && f.pieces[0].empty()) return false;
    for (std::size_t p = 1; p < texts; ++p)
      if (f.pieces[p].empty()) return false;
    for (std::size_t p = texts + 1; p < f.pieces.size(); ++p)
      if (!f.pieces[p].empty()) return false;
  }
  return true;
}
static_assert(forms_fit_codes(), "one message form per code, in code order");

constexpr const MessageForm& form(DiagnosticCode code) {
  return kMessageForms[static_cast<std::size_t>(code)];
}

// A code of a kind other than its builder's: called where no constant
// expression may call it, it names the fault in the compiler's error.
void code_of_another_kind_of_message();

// The form of `code`, a message of kind K (its FormCode checked that), with
// `texts` in it, and room for `extra` bytes more.
template <MessageKind K, std::size_t N>
std::string fill(DiagnosticCode code, std::size_t extra,
                 const std::array<std::string_view, N>& texts) {
  static_assert(texts_of(K) == N, "a builder passes the texts its kind of message holds");
  const MessageForm& f = form(code);
  std::size_t size = extra;
  for (std::size_t i = 0; i <= N; ++i) size += f.pieces[i].size();
  for (const std::string_view t : texts) size += t.size();
  std::string out;
  out.reserve(size);
  out += f.pieces[0];
  for (std::size_t i = 0; i < N; ++i) {
    out += texts[i];
    out += f.pieces[i + 1];
  }
  return out;
}

}  // namespace detail

// A code whose message form is of one of `Kinds`, checked at compile time
// where the code is written: a builder of messages of one kind takes no code
// of another.
template <MessageKind... Kinds>
class FormCode {
 public:
  consteval FormCode(DiagnosticCode code) : code_(code) {
    if (!((detail::form(code).kind == Kinds) || ...)) detail::code_of_another_kind_of_message();
  }
  constexpr operator DiagnosticCode() const { return code_; }
  constexpr MessageKind kind() const { return detail::form(code_).kind; }

 private:
  DiagnosticCode code_;
};

using FixedCode = FormCode<MessageKind::fixed>;
using NameCode = FormCode<MessageKind::unknown_name>;
using KeyCode = FormCode<MessageKind::unknown_key, MessageKind::unknown_key_on_variable>;
using OneTextCode = FormCode<MessageKind::one_text>;

// A message of no part of the query (the warnings).
inline std::string fixed_message(FixedCode code) {
  return detail::fill<MessageKind::fixed, 0>(code, 0, {});
}

// "Unknown node label: :{name}" and the like; `extra`: room for a hint.
inline std::string unknown_name_message(NameCode code, std::string_view name, std::size_t extra) {
  return detail::fill<MessageKind::unknown_name, 1>(code, extra, {name});
}

// "Unknown property '{key}' for node label :{owner}" and the like, or, for
// the codes of a key read through a variable, "Unknown property '{key}' on
// variable '{variable}' with label :{owner}" and the like.
inline std::string unknown_key_message(KeyCode code, std::string_view key,
                                       std::string_view variable, std::string_view owner,
                                       std::size_t extra) {
  if (code.kind() == MessageKind::unknown_key_on_variable)
    return detail::fill<MessageKind::unknown_key_on_variable, 3>(code, extra,
                                                                 {key, variable, owner});
  return detail::fill<MessageKind::unknown_key, 2>(code, extra, {key, owner});
}

// "Variable '{text}' is not bound in this scope" and the other messages of one text.
inline std::string one_text_message(OneTextCode code, std::string_view text) {
  return detail::fill<MessageKind::one_text, 1>(code, 0, {text});
}

// "query too complex to check (more than {findings} findings plus
// {findings_per_byte} per byte, or {bytes} bytes of messages plus
// {bytes_per_byte} per byte)": the E101 that ends the findings at their bound.
inline std::string findings_bound_message(std::uint64_t findings, std::uint64_t findings_per_byte,
                                          std::uint64_t bytes, std::uint64_t bytes_per_byte) {
  return "query too complex to check (more than " + std::to_string(findings) + " findings plus " +
         std::to_string(findings_per_byte) + " per byte, or " + std::to_string(bytes) +
         " bytes of messages plus " + std::to_string(bytes_per_byte) + " per byte)";
}

// The bytes of wrong_endpoint_message: known before it is made, so that a
// node of many labels cannot build a text past the findings bound.
inline std::size_t wrong_endpoint_size(std::string_view rel_type, std::string_view role,
                                       std::string_view expected,
                                       const std::vector<std::string>& labels) {
  const detail::MessageForm& f = detail::form(DiagnosticCode::WrongEndpointLabel);
  std::size_t size = rel_type.size() + role.size() + expected.size();
  for (const std::string_view piece : f.pieces) size += piece.size();
  if (!labels.empty()) size += 2 * (labels.size() - 1);
  for (const auto& l : labels) size += l.size() + 1;
  return size;
}

// "Relationship :{rel_type} expects {role} label :{expected}, but node has
// label(s): :{label}, :{label}".
inline std::string wrong_endpoint_message(std::string_view rel_type, std::string_view role,
                                          std::string_view expected,
                                          const std::vector<std::string>& labels) {
  static_assert(detail::form(DiagnosticCode::WrongEndpointLabel).kind ==
                MessageKind::wrong_endpoint);
  const detail::MessageForm& f = detail::form(DiagnosticCode::WrongEndpointLabel);
  std::string out;
  out.reserve(wrong_endpoint_size(rel_type, role, expected, labels));
  out += f.pieces[0];
  out += rel_type;
  out += f.pieces[1];
  out += role;
  out += f.pieces[2];
  out += expected;
  out += f.pieces[3];
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) out += ", ";
    out += ':';
    out += labels[i];
  }
  return out;
}

}  // namespace torvane::diagnostics
