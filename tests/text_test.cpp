// text_test.cpp: strict UTF-8 checks, lossy UTF-8, UTF-16, hex pairs and hex text.
#include "text/text.h"

#include <gtest/gtest.h>

#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// The UTF-8 encoding of U+FFFD, the replacement character: the rows below use it both as the
// expected output for undecodable bytes and as the sign that a row is ill-formed.
const std::string FFFD = "\xEF\xBF\xBD";

// Unicode's examples of maximal subparts, boundary code points and the
// RFC 3629 exclusions (overlongs, surrogates, > U+10FFFF, cut sequences).
TEST(Utf8, ValidationAndLossyDecoding) {
  // Each row gives only the lossy decoding; whether is_valid_utf8 must accept the bytes is derived
  // from it, so the two expectations cannot disagree.
  struct Row {
    const char* name;
    ByteVec bytes;
    std::string lossy;
  };
  const std::string F = FFFD;
  const Row rows[] = {
      {"empty", {}, ""},
      {"ascii with NUL", {0x61, 0x00, 0x62}, std::string("a\0b", 3)},
      {"U+0080 lowest two-byte", {0xC2, 0x80}, "\xC2\x80"},
      {"U+07FF", {0xDF, 0xBF}, "\xDF\xBF"},
      {"U+0800 lowest three-byte", {0xE0, 0xA0, 0x80}, "\xE0\xA0\x80"},
      {"U+D7FF below the surrogates", {0xED, 0x9F, 0xBF}, "\xED\x9F\xBF"},
      {"U+E000 above the surrogates", {0xEE, 0x80, 0x80}, "\xEE\x80\x80"},
      {"U+FFFF", {0xEF, 0xBF, 0xBF}, "\xEF\xBF\xBF"},
      {"U+10000 lowest four-byte", {0xF0, 0x90, 0x80, 0x80}, "\xF0\x90\x80\x80"},
      {"U+10FFFF highest", {0xF4, 0x8F, 0xBF, 0xBF}, "\xF4\x8F\xBF\xBF"},
      {"lone continuation", {0x80}, F},
      {"C0 C1 never valid", {0xC0, 0xAF, 0xC1, 0xBF}, F + F + F + F},
      {"overlong three-byte", {0xE0, 0x80, 0xAF}, F + F + F},
      {"encoded surrogate", {0xED, 0xA0, 0x80}, F + F + F},
      {"overlong four-byte", {0xF0, 0x80, 0x80}, F + F + F},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, F + F + F + F},
      {"F5 and above", {0xF5, 0xFF}, F + F},
      {"cut two of three at the end", {0xE1, 0x80}, F},
      {"cut three of four at the end", {0xF1, 0x80, 0x80}, F},
      {"cut sequence then ascii", {0xE1, 0x80, 0x41}, F + "A"},
      {"lead then lead", {0xC3, 0xC3, 0xA9}, F + "\xC3\xA9"},
      // The Unicode Standard's Table 3-8 example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
      {"Table 3-8",
       {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
       "a" + F + F + F + "b" + F + "c" + F + F + "d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_utf8_lossy(row.bytes), row.lossy);
    // A row counts as valid exactly when its lossy text holds no U+FFFD; this works only because
    // no well-formed row here encodes U+FFFD itself.
    const bool valid = row.lossy.find(FFFD) == std::string::npos;
    EXPECT_EQ(is_valid_utf8(row.bytes), valid);
  }
}

// An unpaired surrogate becomes one U+FFFD and the unit after it is decoded afresh: in D800 D800
// DC00 the first high surrogate is replaced and the second pairs with DC00 to give U+10000.
TEST(Utf16, SurrogateRules) {
  struct Row {
    const char* name;
    std::vector<std::uint16_t> units;
    std::string want;
  };
  const Row rows[] = {
      {"ascii and NUL", {0x41, 0x0000, 0x42}, std::string("A\0B", 3)},
      {"two-byte and three-byte", {0x00E9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {"lone low", {0xDC00, 0x41}, FFFD + "A"},
      {"high at the end", {0x41, 0xD800}, "A" + FFFD},
      {"high before a letter keeps the letter", {0xD800, 0x41}, FFFD + "A"},
      {"high before the unit above the lows", {0xD800, 0xE000}, FFFD + "\xEE\x80\x80"},
      {"high before high before low", {0xD800, 0xD800, 0xDC00}, FFFD + "\xF0\x90\x80\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_utf16(row.units), row.want);
  }
}

// append_hex adds to what out already holds and writes the separator only between pairs: four
// bytes with " " give three spaces, and no bytes leave "x" as it was.
TEST(AppendHex, PairsAndSeparators) {
  std::string out;
  append_hex(out, ByteVec{0x00, 0x0A, 0xFF, 0x7F}, " ");
  EXPECT_EQ(out, "00 0a ff 7f");
  out.clear();
  append_hex(out, ByteVec{0xAB, 0x01}, "");
  EXPECT_EQ(out, "ab01");
  out = "x";
  append_hex(out, ByteVec{}, " ");
  EXPECT_EQ(out, "x");
}

// Each byte becomes two lower-case digits, leading zero included, with no separator: 0x0F 0xF0
// gives "0ff0", and no bytes give the empty string.
TEST(HexText, TwoLowerCaseDigitsEachByte) {
  const struct {
    ByteVec bytes;
    const char* want;
  } cases[] = {
      {{}, ""}, {{0x00}, "00"}, {{0x0F, 0xF0}, "0ff0"}, {{0xAB, 0xCD, 0xEF, 0x19}, "abcdef19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(hex_text(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace boxwalk::test
