// terminal.h: what a line becomes when a person reads it on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace boxwalk {

// A run of code points, its first and last.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The code points a text from a file never carries as they are, to a terminal
// or in JSON (each writes them out in its own form): the C0 controls and
// U+007F, which act on a terminal; the C1 controls, which start escape
// sequences on some (U+009B is a CSI); the bidirectional embeddings, overrides
// and isolates, which turn the rest of a line around. The page's script keeps
// the same ranges (ESCAPED_CODE_POINTS in web/page/shared.js), checked by a test.
inline constexpr CodePointRange ESCAPED_CODE_POINTS[] = {
    {0x00, 0x1F}, {0x7F, 0x9F}, {0x202A, 0x202E}, {0x2066, 0x2069}};

constexpr bool is_escaped_code_point(char32_t cp) {
  for (const CodePointRange& range : ESCAPED_CODE_POINTS) {
    if (cp >= range.first && cp <= range.last) return true;
  }
  return false;
}

// `text` with every character that would act on a terminal, rather than show
// (ESCAPED_CODE_POINTS), written out visibly, so that a text from the file
// cannot move the cursor, erase the screen, set the window title or reorder
// what follows it:
//   U+0000 as \0, U+000A as \n, U+000D as \r (a tab stays a tab);
//   any other U+0001..U+001F, and U+007F, as \x and two hex digits (\x1b);
//   the C1 controls U+0080..U+009F and the bidirectional embeddings, overrides
//   and isolates U+202A..U+202E and U+2066..U+2069 as \u{....} (\u{202e});
//   each byte that is not part of well-formed UTF-8 as \x and two hex digits.
// Hex digits are lower case. Everything else, backslashes included, is kept.
std::string escape_for_terminal(std::string_view text);

// One line for a terminal: escape_for_terminal of `line`, except that a final
// line feed stays a line feed. Any other line feed shows as \n.
std::string terminal_line(std::string_view line);

}  // namespace boxwalk
