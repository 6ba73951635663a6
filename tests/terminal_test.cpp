// terminal_test.cpp: what a line becomes on a terminal, character by character,
// at both edges of every range that is written out.
#include "text/terminal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace boxwalk::test {
namespace {

struct Row {
  const char* name;
  std::string text;
  std::string want;
};

void check_rows(const std::vector<Row>& rows, std::string (*escape)(std::string_view)) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(escape(row.text), row.want);
  }
}

// Each range, one code point below it, its first and last, one above it.
TEST(EscapeForTerminal, BoundaryCodePoints) {
  check_rows(
      {
          {"U+0000", std::string(1, '\0'), "\\0"},
          {"U+0001", "\x01", "\\x01"},
          {"U+0008", "\x08", "\\x08"},
          {"U+0009 tab stays", "\t", "\t"},
          {"U+000A", "\n", "\\n"},
          {"U+000B", "\x0b", "\\x0b"},
          {"U+000C", "\x0c", "\\x0c"},
          {"U+000D", "\r", "\\r"},
          {"U+000E", "\x0e", "\\x0e"},
          {"U+001B", "\x1b", "\\x1b"},
          {"U+001F", "\x1f", "\\x1f"},
          {"U+0020", " ", " "},
          {"U+007E", "~", "~"},
          {"U+007F", "\x7f", "\\x7f"},
          {"U+0080", "\xC2\x80", "\\u{0080}"},
          {"U+009B", "\xC2\x9B", "\\u{009b}"},
          {"U+009F", "\xC2\x9F", "\\u{009f}"},
          {"U+00A0", "\xC2\xA0", "\xC2\xA0"},
          {"U+2029", "\xE2\x80\xA9", "\xE2\x80\xA9"},
          {"U+202A", "\xE2\x80\xAA", "\\u{202a}"},
          {"U+202C", "\xE2\x80\xAC", "\\u{202c}"},
          {"U+202E", "\xE2\x80\xAE", "\\u{202e}"},
          {"U+202F", "\xE2\x80\xAF", "\xE2\x80\xAF"},
          {"U+2065", "\xE2\x81\xA5", "\xE2\x81\xA5"},
          {"U+2066", "\xE2\x81\xA6", "\\u{2066}"},
          {"U+2069", "\xE2\x81\xA9", "\\u{2069}"},
          {"U+206A", "\xE2\x81\xAA", "\xE2\x81\xAA"},
          {"U+FFFD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
          {"U+1F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
          {"a backslash is kept", "\\x1b", "\\x1b"},
      },
      escape_for_terminal);
}

// Every byte of an ill-formed sequence is written out, and decoding resumes
// right after it, so a valid character that follows is kept.
TEST(EscapeForTerminal, BytesOutsideWellFormedUtf8) {
  check_rows(
      {
          {"FF", "a\xFF" "b", "a\\xffb"},
          {"lone continuation", "\x80", "\\x80"},
          {"overlong C0 AF", "\xC0\xAF", "\\xc0\\xaf"},
          {"encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
          {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
          {"cut at the end", "x\xE1\x80", "x\\xe1\\x80"},
          {"cut before a letter", "\xE1\x80" "A", "\\xe1\\x80A"},
          {"lead before a valid character", "\xC3\xC3\xA9", "\\xc3\xC3\xA9"},
          {"cut before a control", "\xE2\x80\x1b", "\\xe2\\x80\\x1b"},
      },
      escape_for_terminal);
}

TEST(EscapeForTerminal, WholeTexts) {
  check_rows(
      {
          {"empty", "", ""},
          {"plain text is kept", "Caf\xC3\xA9 \xE2\x98\x95 @nam (size=33)",
           "Caf\xC3\xA9 \xE2\x98\x95 @nam (size=33)"},
          {"erase screen", "name=\"\x1b[2J\"", "name=\"\\x1b[2J\""},
          {"window title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
          {"overwrite from the start", "data=\"fine\rFAKE\"", "data=\"fine\\rFAKE\""},
          {"reordered", "mean=\"\xE2\x80\xAEgpj.exe\"", "mean=\"\\u{202e}gpj.exe\""},
          {"hdlr", std::string("\"\0\0\0\0\0\0\0\0mdirappl\"", 18),
           "\"\\0\\0\\0\\0\\0\\0\\0\\0mdirappl\""},
      },
      escape_for_terminal);
}

// Only the line feed that ends the line stays one.
TEST(TerminalLine, FinalLineFeed) {
  check_rows(
      {
          {"empty", "", ""},
          {"only a line feed", "\n", "\n"},
          {"a line", "a\n", "a\n"},
          {"no line feed", "a", "a"},
          {"one inside", "a\nb\n", "a\\nb\n"},
          {"two at the end", "a\n\n", "a\\n\n"},
          {"carriage return before it", "a\r\n", "a\\r\n"},
          {"the rest escaped too", "\x1b\n", "\\x1b\n"},
      },
      terminal_line);
}

// The page escapes a text the program's way: its script keeps the program's
// ranges of escaped code points, written out in one line of
// web/page/shared.js, which has to name the same ranges in the same order.
TEST(EscapedCodePoints, ThePageKeepsTheProgramsRanges) {
  std::ifstream in(std::string(BOXWALK_SOURCE_DIR) + "/web/page/shared.js");
  ASSERT_TRUE(in) << "web/page/shared.js";
  std::stringstream script;
  script << in.rdbuf();
  const std::string text = script.str();
  std::smatch line;
  ASSERT_TRUE(std::regex_search(text, line, std::regex("const ESCAPED_CODE_POINTS = \\[(.*)\\];")));
  std::vector<std::pair<unsigned long, unsigned long>> page;
  const std::string ranges = line[1].str();
  const std::regex pair("\\[0x([0-9a-fA-F]+), 0x([0-9a-fA-F]+)\\]");
  for (auto it = std::sregex_iterator(ranges.begin(), ranges.end(), pair); it != std::sregex_iterator(); ++it) {
    page.emplace_back(std::stoul((*it)[1].str(), nullptr, 16), std::stoul((*it)[2].str(), nullptr, 16));
  }
  std::vector<std::pair<unsigned long, unsigned long>> program;
  for (const CodePointRange& range : ESCAPED_CODE_POINTS) program.emplace_back(range.first, range.last);
  EXPECT_EQ(page, program) << line[0];
}

}  // namespace
}  // namespace boxwalk::test
