/*
 * Builds the SyntaxError for each of three failures (expected rules, nesting too deep, too many
 * rule attempts) and renders it. Each maker fills the position and the message, then locate turns
 * the byte position into a line, a character column and that line's text, which display draws as a
 * gutter, the line and a caret.
 */
#include "parser/syntax_error.hpp"

#include <algorithm>

#include "parser/engine.hpp"

namespace torvane::parser {
namespace {

// A UTF-8 continuation byte (10xxxxxx) adds no column, so columns count characters, not bytes.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// Sets line, column and line text of `e` from its position.
void locate(SyntaxError& e, std::string_view text) {
  const std::size_t pos = std::min<std::size_t>(e.position, text.size());
  std::uint32_t line = 1, column = 1;
  for (std::size_t i = 0; i < pos;) {
    const char c = text[i];
    // A "\r\n" pair counts as one line break, while a lone '\r' counts as a column.
    if (c == '\r' && i + 1 < pos && text[i + 1] == '\n') {
      ++line, column = 1, i += 2;
    } else if (c == '\n') {
      ++line, column = 1, ++i;
    } else {
      ++column, ++i;
      while (i < pos && is_continuation(text[i])) ++i;
    }
  }
  e.line = line;
  e.column = column;

  // The line runs from just after the last '\n' before pos up to the next '\n' at or after pos;
  // when pos sits on a '\n', that newline ends the shown line.
  const std::size_t nl_before = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  const std::size_t start = nl_before == std::string_view::npos ? 0 : nl_before + 1;
  const std::size_t nl_after = text.find('\n', pos);
  const std::size_t end = nl_after == std::string_view::npos ? text.size() : nl_after;
  e.line_text.assign(text.substr(start, end - start));
  // Every '\r' in the line is dropped, including the one of a "\r\n" ending, so the display never
  // shows a carriage return.
  std::erase(e.line_text, '\r');
}

}  // namespace

SyntaxError make_syntax_error(std::string_view text, std::uint32_t position,
                              std::vector<Rule> expected) {
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  SyntaxError e{position, std::move(expected), 1, 1, {}, "expected "};
  const std::size_t n = e.expected.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Two rules give "expected a or b"; three give "expected a, b, or c".
    if (i > 0) e.message += n == 2 ? " or " : i + 1 == n ? ", or " : ", ";
    e.message += rule_name(e.expected[i]);
  }
  locate(e, text);
  return e;
}

SyntaxError make_nesting_error(std::string_view text, std::uint32_t position) {
  SyntaxError e{position, {}, 1, 1, {}, {}};
  e.message = "query nested too deeply (more than " + std::to_string(kMaxRuleDepth) +
              " nested grammar rules)";
  locate(e, text);
  return e;
}

SyntaxError make_work_error(std::string_view text, std::uint32_t position) {
  SyntaxError e{position, {}, 1, 1, {}, {}};
  e.message = "query too complex to parse (more than " + std::to_string(kBaseRuleAttempts) +
              " grammar rule attempts plus " + std::to_string(kRuleAttemptsPerByte) + " per byte)";
  locate(e, text);
  return e;
}

std::string SyntaxError::display() const {
  const std::string num = std::to_string(line);
  const std::string gutter(num.size(), ' ');
  std::string caret;
  std::uint32_t taken = 0;
  // A tab before the column is copied as a tab and any other character becomes one space, so the
  // caret keeps the line's tab stops. Continuation bytes are skipped as in locate, so one caret
  // cell stands for one character.
  for (std::size_t i = 0; i < line_text.size() && taken + 1 < column; ++taken) {
    caret.push_back(line_text[i] == '\t' ? '\t' : ' ');
    ++i;
    while (i < line_text.size() && is_continuation(line_text[i])) ++i;
  }
  caret += "^---";

  std::string out;
  out.reserve(64 + 2 * line_text.size() + message.size());
  out += gutter + "--> " + num + ":" + std::to_string(column) + "\n";
  out += gutter + " |\n";
  out += num + " | " + line_text + "\n";
  out += gutter + " | " + caret + "\n";
  out += gutter + " |\n";
  out += gutter + " = " + message;
  return out;
}

}  // namespace torvane::parser
