// preview_test.cpp: the payload preview.
#include "text/preview.h"

#include <gtest/gtest.h>

#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// Builds the expected hex form: "hex: " then `count` copies of `pair` joined by single spaces,
// e.g. hex_of(3, "ff") gives "hex: ff ff ff".
std::string hex_of(std::size_t count, const char* pair) {
  std::string out = "hex: ";
  // The first pass appends an empty separator, so no space comes before the first pair.
  for (std::size_t i = 0; i < count; ++i) out.append(i ? " " : "").append(pair);
  return out;
}

TEST(PreviewPayload, Cases) {
  struct Row {
    const char* name;
    ByteVec payload;
    // The exact string preview_payload must return, quotes, "hex: " prefix and "..." suffix
    // included.
    std::string want;
  };
  const std::string letters80(80, 'x');
  std::string line_feeds80;
  // Each line feed appears escaped as two characters, so 80 of them give 160 characters between
  // the quotes.
  for (int i = 0; i < 80; ++i) line_feeds80 += "\\n";
  // The rows show that "..." follows whenever the payload passes 80 bytes, even when trimming NULs
  // leaves nothing, and a character split at byte 80 turns the whole preview to hex.
  const Row rows[] = {
      {"empty", {}, "\"\""},
      {"80 NULs", repeat(0, 80), "\"\""},
      {"81 NULs", repeat(0, 81), "\"\"..."},
      {"trailing NULs removed", {0x61, 0x62, 0x63, 0x00, 0x00}, "\"abc\""},
      {"inner NUL kept", {0x61, 0x00, 0x62}, std::string("\"a\0b\"", 5)},
      {"control byte gives hex", {0x00, 0x00, 0x00, 0x01}, "hex: 00 00 00 01"},
      {"number that passes as text", {0x00, 0x00, 0x00, 0x0A}, std::string("\"\0\0\0\\n\"", 7)},
      {"carriage return kept, line feed escaped", {0x61, 0x0D, 0x0A, 0x62}, "\"a\r\\nb\""},
      {"tab, quote and backslash unchanged", str("\t\"\\"), "\"\t\"\\\""},
      {"0x7F gives hex", {0x7F}, "hex: 7f"},
      {"lone lead byte gives hex", {0xC3}, "hex: c3"},
      {"two-byte character", {0xC3, 0xA9}, "\"\xC3\xA9\""},
      {"surrogate gives hex", {0xED, 0xA0, 0x80}, "hex: ed a0 80"},
      {"80 printable", str(letters80), "\"" + letters80 + "\""},
      {"81 printable", str(letters80 + "y"), "\"" + letters80 + "\"..."},
      {"character cut at byte 80", cat({str(std::string(79, 'x')), {0xC3, 0xA9}}),
       hex_of(79, "78") + " c3..."},
      {"bad bytes after the first 80 are not looked at", cat({str(letters80), repeat(1, 5)}),
       "\"" + letters80 + "\"..."},
      {"80 letters then NUL", cat({str(letters80), {0x00}}), "\"" + letters80 + "\"..."},
      {"79 letters, NUL, letter", cat({str(std::string(79, 'x')), {0x00}, str("y")}),
       "\"" + std::string(79, 'x') + "\"..."},
      {"100 bytes of 0xFF", repeat(0xFF, 100), hex_of(80, "ff") + "..."},
      {"80 line feeds, the longest text form", repeat(0x0A, 80), "\"" + line_feeds80 + "\""},
  };
  for (const Row& row : rows) {
    // All rows share one test, so the trace names the row behind any failure.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(preview_payload(row.payload), row.want);
  }
}

}  // namespace
}  // namespace boxwalk::test
