/*
 * Tests whether the whole word, not only its start, is reserved.
 */
#include "parser/words.hpp"

namespace torvane::parser::grammar {

bool is_reserved_word(std::string_view word) {
  const Word w = scan_word(word);
  return w.reserved && w.size == word.size();
}

}  // namespace torvane::parser::grammar
