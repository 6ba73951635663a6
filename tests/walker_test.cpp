// walker_test.cpp: the child walker, the item-list decoder and the Xtra decoder,
// run in process over byte strings held in memory, their text captured.
#include "listing/walker.h"
#include "decoders/item_list.h"
#include "decoders/xtra.h"

#include <gtest/gtest.h>

#include <sstream>

#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// Forwards to children_text and returns the captured listing. The expected texts below show two
// spaces of indent per depth level, so depth 2 gives four spaces.
std::string walk(const ByteVec& file, std::uint64_t start, std::uint64_t end, std::size_t depth) {
  return children_text(file, start, end, depth);
}

// The whole buffer walked as one range at depth 0.
std::string walk_all(const ByteVec& file) { return walk(file, 0, file.size(), 0); }

// Each row walks one whole buffer as a single range and compares the exact text. Several rows pin
// the size arithmetic. In the skipping meta, 21 = 8 header + 4 version/flags + 9 for the hdlr. In
// the "hdlR" row, the child read at 12 takes the ASCII bytes 0x68646C52 as its size, 1751411794,
// which runs past the range and is reported as malformed.
TEST(WalkChildren, RangesAndBoxes) {
  // name labels a failing row through SCOPED_TRACE. file holds the bytes walked, and want is the
  // whole expected output, newlines included.
  struct Row {
    const char* name;
    ByteVec file;
    std::string want;
  };
  const Row rows[] = {
      {"empty range", {}, ""},
      {"seven bytes", repeat(0, 7), ""},
      {"tail of seven bytes after a box", cat({box("free", {}), repeat(0xFF, 7)}),
       "free (size=8) \"\"\n"},
      {"leaf with empty payload", box("abcd", {}), "abcd (size=8) \"\"\n"},
      {"wide leaf of exactly 16", wide_box("free", {}), "free (size=16) \"\"\n"},
      {"leaf preview in hex", box("hdlr", {1, 2, 3, 4}), "hdlr (size=12) hex: 01 02 03 04\n"},
      {"meta of 12 and of 8", cat({meta({}), box("meta", {})}),
       "meta (size=12 (skip 4 byte vfh))\nmeta (size=8 (skip 4 byte vfh))\n"},
      {"meta skips version and flags whatever they hold",
       box("meta", cat({u32be(0xFFFFFFFF), box("hdlr", str("x"))})),
       "meta (size=21 (skip 4 byte vfh))\n  hdlr (size=9) \"x\"\n"},
      {"QuickTime-style meta: no version and flags, hdlr first",
       box("meta", cat({box("hdlr", {}), box("ilst", box("\xA9" "nam", data(1, str("T")))),
                        box("free", {})})),
       "meta (size=57)\n  hdlr (size=8) \"\"\n  ilst (size=33)\n"
       "    @nam (size=25) type=1 \"T\"\n  free (size=8) \"\"\n"},
      {"meta whose bytes 4 to 7 only resemble hdlr is full", box("meta", cat({box("hdlR", {}), repeat(0, 4)})),
       "meta (size=20 (skip 4 byte vfh))\n  [malformed @ 12, size=1751411794]\n"},
      {"containers open, one level deeper",
       box("trak", box("mdia", cat({box("minf", box("stbl", {})), box("edts", {})}))),
       "trak (size=40)\n  mdia (size=32)\n    minf (size=16)\n      stbl (size=8)\n    edts (size=8)\n"},
      {"types that differ in case are leaves",
       cat({box("Meta", str("ab")), box("XTRA", str("c")), box("ILST", {})}),
       "Meta (size=10) \"ab\"\nXTRA (size=9) \"c\"\nILST (size=8) \"\"\n"},
      {"unprintable type bytes never match", box("\xA9" "day", str("2024")), "@day (size=12) \"2024\"\n"},
      {"size field 0 in the last box reaches the end of the file",
       cat({box("free", {}), box_with_size(0, "name", str("tail"))}),
       "free (size=8) \"\"\nname (size=12) \"tail\"\n"},
      {"size field below the header length", cat({box("free", {}), box_with_size(7, "free", {})}),
       "free (size=8) \"\"\n[malformed @ 8, size=7]\n"},
      {"wide size below 16", wide_box_with_size(15, "free", {}), "[malformed @ 0, size=15]\n"},
      {"box running past the range", box_with_size(9, "free", {}), "[malformed @ 0, size=9]\n"},
      {"wide size past 2^64", cat({box("free", {}), wide_box_with_size(UINT64_MAX - 4, "mdat", {})}),
       "free (size=8) \"\"\n[malformed @ 8, size=18446744073709551611]\n"},
      {"wide size field cut by the end of the file", cat({u32be(1), fourcc("free"), u32be(0)}),
       "[malformed @ 0, size=1]\n"},
      {"malformed inside a container ends only that container",
       cat({box("udta", cat({box("abcd", {}), box_with_size(3, "bad!", {})})), box("next", {})}),
       "udta (size=24)\n  abcd (size=8) \"\"\n  [malformed @ 16, size=3]\nnext (size=8) \"\"\n"},
      {"ilst and Xtra with nothing inside get their own line",
       cat({box("ilst", {}), box("Xtra", repeat(0, 7))}), "ilst (size=8)\nXtra (size=15)\n"},
  };
  // SCOPED_TRACE attaches the row's name to any failure inside the loop body, so a mismatch shows
  // which row broke.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walk_all(row.file), row.want);
  }
}

// Explicit start, end and depth. A range with start equal to end prints nothing, and so does one
// with start past end. The range 8..17 covers only the 9-byte skip box, printed at depth 2.
TEST(WalkChildren, RangeBounds) {
  const ByteVec file = cat({box("free", {}), box("skip", str("a"))});
  EXPECT_EQ(walk(file, 8, 8, 2), "");
  EXPECT_EQ(walk(file, 9, 8, 2), "");
  EXPECT_EQ(walk(file, 8, 17, 2), "    skip (size=9) \"a\"\n");
  // Size field 0 in a range that stops short of the end of the file: the size
  // shown is the distance to the end of the file.
  const ByteVec zero = cat({box_with_size(0, "free", {}), box("skip", {})});
  // The file is 16 bytes. Size 0 resolves to 16, the file's end, which is past the range end of 8.
  // The box is therefore reported as malformed, showing size 16.
  EXPECT_EQ(walk(zero, 0, 8, 1), "  [malformed @ 0, size=16]\n");
  // An end past the file is held to the file.
  EXPECT_EQ(walk(file, 0, 1000, 0), "free (size=8) \"\"\nskip (size=9) \"a\"\n");
}

// The depth limit is exercised from just below it. A container at depth 64 is still printed, but
// its children are not walked. A report at the next depth gives the offset where those children
// would start: 16 for the inner udta, after two 8-byte headers.
TEST(WalkChildren, NestingBound) {
  // Walked from depth 63: the udta at 63 opens, the one at 64 may not.
  const ByteVec file = box("udta", box("udta", box("free", {})));
  // Indents for depths 63, 64 and 65, at two spaces per level.
  const std::string at63(126, ' '), at64(128, ' '), at65(130, ' ');
  EXPECT_EQ(walk(file, 0, file.size(), 63),
            at63 + "udta (size=24)\n" + at64 + "udta (size=16)\n" + at65 +
                "[nesting too deep @ 16]\n");
  // The meta variant reports its child start after the version and flags.
  const ByteVec deep_meta = meta(box("free", {}));
  // Offset 12 is the 8-byte header plus the 4 version and flag bytes that this meta form skips.
  EXPECT_EQ(walk(deep_meta, 0, deep_meta.size(), 64),
            at64 + "meta (size=20 (skip 4 byte vfh))\n" + at65 + "[nesting too deep @ 12]\n");
}

// Wraps the payload in an ilst box and starts the item scan at 8, just past the ilst header, so
// each item prints at depth 1 (two spaces). text_of captures what the Printer writes in plain
// mode.
std::string items(const ByteVec& ilst_payload) {
  const ByteVec file = box("ilst", ilst_payload);
  const MemoryFile memory(file);
  return text_of(Mode::plain, [&](Printer& out) { list_items(memory, 8, file.size(), 0, out); });
}

// Ordinary items show the first qualifying data child. A data box with only 8 payload bytes is
// passed over. The type is the whole 32-bit word after the data header: 0x01000001 prints as
// 16777217, so the version byte counts. A malformed child stops the child scan, yet the item line
// is still printed. A malformed item ends the scan with no report.
TEST(ListItems, OrdinaryItems) {
  struct Row {
    const char* name;
    ByteVec payload;
    std::string want;
  };
  const Row rows[] = {
      {"payload shorter than 8 bytes", repeat(0, 7), ""},
      {"text value", box("\xA9nam", data(1, str("Title"))), "  @nam (size=29) type=1 \"Title\"\n"},
      {"no children", box("\xA9" "ART", {}), "  @ART (size=8) (no data)\n"},
      {"data of 8 payload bytes does not count", box("cpil", box("data", repeat(0, 8))),
       "  cpil (size=24) (no data)\n"},
      {"first qualifying data wins", box("gnre", cat({data(0, {1}), data(0, {2})})),
       "  gnre (size=42) type=0 hex: 01\n"},
      {"data after a too-short data", box("gnre", cat({box("data", repeat(0, 8)), data(21, {0, 0x15})})),
       "  gnre (size=42) type=21 hex: 00 15\n"},
      {"version byte is part of the type number", box("covr", data(0x01000001, {0xFF})),
       "  covr (size=25) type=16777217 hex: ff\n"},
      {"other children are passed over", box("tmpo", cat({box("free", {}), data(21, {0x31, 0x78})})),
       "  tmpo (size=34) type=21 \"1x\"\n"},
      {"malformed child ends the child scan, the line stays",
       box("trkn", cat({box_with_size(4, "data", {}), data(0, {1})})),
       "  trkn (size=33) (no data)\n"},
      {"second item past the end of the ilst",
       cat({box("\xA9nam", data(1, str("a"))), box_with_size(100, "\xA9" "ART", {})}),
       "  @nam (size=25) type=1 \"a\"\n"},
      {"item size below its header ends the scan silently",
       cat({box("\xA9nam", {}), box_with_size(3, "xxxx", {}), box("next", {})}),
       "  @nam (size=8) (no data)\n"},
      {"item size field 1 without room for the wide size",
       cat({box("\xA9nam", {}), u32be(1), fourcc("\xA9" "ART"), u32be(0)}), "  @nam (size=8) (no data)\n"},
      {"item wide size past 2^64", cat({box("aaaa", {}), wide_box_with_size(UINT64_MAX, "bbbb", {})}),
       "  aaaa (size=8) (no data)\n"},
      {"wide item", wide_box("\xA9nam", data(1, str("w"))), "  @nam (size=33) type=1 \"w\"\n"},
      {"wide item of exactly 16 bytes ending the list",
       cat({box("\xA9nam", {}), wide_box("\xA9" "ART", {})}),
       "  @nam (size=8) (no data)\n  @ART (size=16) (no data)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(items(row.payload), row.want);
  }
}

// Free-form "----" items print mean, name and data together. Unlike ordinary items, the last name
// and the last qualifying data win. A mean or name box holding only its 4 version/flag bytes
// leaves the earlier value in place. Size 72 = 8 header + mean 28 (8+4+16) + name 16 (8+4+4) +
// data 20 (8+8+4).
TEST(ListItems, FreeFormItems) {
  struct Row {
    const char* name;
    ByteVec payload;
    std::string want;
  };
  const Row rows[] = {
      {"no children", box("----", {}), "  ---- (size=8) mean=\"\" name=\"\" data=\n"},
      {"mean, name and data",
       box("----", cat({mean("com.apple.iTunes"), name("MOOD"), data(1, str("calm"))})),
       "  ---- (size=72) mean=\"com.apple.iTunes\" name=\"MOOD\" data=\"calm\"\n"},
      {"type indicator is not shown", box("----", box("data", cat({u32be(1), u32be(0), str("ab")}))),
       "  ---- (size=26) mean=\"\" name=\"\" data=\"ab\"\n"},
      {"last name wins; a 4-byte mean leaves the mean as it was",
       box("----", cat({mean("m"), name("one"), name("two"), box("mean", u32be(0))})),
       "  ---- (size=63) mean=\"m\" name=\"two\" data=\n"},
      {"trailing NULs removed, inner NUL kept", box("----", mean(std::string("a\0b\0\0", 5))),
       std::string("  ---- (size=25) mean=\"a\0b\" name=\"\" data=\n", 42)},
      {"bad UTF-8 replaced, line feed left as it is",
       box("----", name("\xE1\x80" "a\n")),
       "  ---- (size=24) mean=\"\" name=\"\xEF\xBF\xBD" "a\n\" data=\n"},
      {"last qualifying data wins", box("----", cat({data(1, str("x")), data(1, str("y")), box("data", repeat(0, 8))})),
       "  ---- (size=58) mean=\"\" name=\"\" data=\"y\"\n"},
      {"a 4-byte name leaves the name as it was",
       box("----", cat({name("kept"), box("name", u32be(0))})),
       "  ---- (size=36) mean=\"\" name=\"kept\" data=\n"},
      {"malformed child keeps what came before",
       box("----", cat({name("kept"), box_with_size(2, "name", {}), name("lost")})),
       "  ---- (size=48) mean=\"\" name=\"kept\" data=\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(items(row.payload), row.want);
  }
}

// The item's size field 0 resolves to the end of the file.
TEST(ListItems, SizeFieldZero) {
  // An item with size field 0 resolves to the end of the file: printed when the
  // ilst reaches the end of the file, the end of the scan otherwise.
  const ByteVec last = box("ilst", box_with_size(0, "\xA9nam", data(1, str("z"))));
  // The ilst fills the whole file, so the item ends at 25 = 8 header + 17 data. It is printed at
  // depth 1 + 1, four spaces.
  const MemoryFile last_file(last);
  EXPECT_EQ(text_of(Mode::plain, [&](Printer& out) { list_items(last_file, 8, last.size(), 1, out); }),
            "    @nam (size=25) type=1 \"z\"\n");

  // With an 8-byte free appended, the item resolves to 33, past the scan end of 25, so nothing is
  // printed.
  const ByteVec inner = cat({last, box("free", {})});
  const MemoryFile inner_file(inner);
  EXPECT_EQ(text_of(Mode::plain, [&](Printer& out) { list_items(inner_file, 8, last.size(), 1, out); }),
            "");
}

// Passes the payload's size as the third argument while the scan starts at 8. Offsets in the
// reports count from the start of the Xtra payload, so the first entry reports at 0.
std::string xtra(const ByteVec& payload, std::size_t depth = 0) {
  const ByteVec file = box("Xtra", payload);
  const MemoryFile memory(file);
  return text_of(Mode::plain,
                 [&](Printer& out) { list_xtra(memory, 8, payload.size(), depth, out); });
}

// The entry layout the rows rely on is as follows. A 4-byte entry size and a 4-byte name length
// come first, then the name and a 4-byte count. Next is a value record: a 4-byte size, a 2-byte
// big-endian type and the value bytes. "Name just fits" is 14 = 4+4+2+4, with no room for a
// record. In the slack row the record is 7 = 4+2+1, the entry is 13 + 7 = 20, and 4 bytes of slack
// remain. Payloads shorter than 8 bytes print nothing, and a tail under 8 bytes after an entry is
// ignored.
TEST(ListXtra, Entries) {
  struct Row {
    const char* name;
    ByteVec payload;
    std::string want;
  };
  // Entry size 45 = 4+4+19 name+4 count+6 record header+8 value, which is why the next row reports
  // its second entry at 45. The type 19 value is read little-endian, so 75 prints as 75.
  const ByteVec rating = xtra_entry("WM/SharedUserRating", 1, 19, {75, 0, 0, 0, 0, 0, 0, 0});
  const std::string rating_line = "  \"WM/SharedUserRating\" count=1 int64u 75\n";
  const Row rows[] = {
      {"empty payload", {}, ""},
      {"seven bytes", repeat(0xFF, 7), ""},
      {"eight bytes: entry report", cat({u32be(8), u32be(0)}), "  [malformed Xtra entry @ 0, size=8]\n"},
      {"entry size 0", cat({u32be(0), repeat(0, 12)}), "  [malformed Xtra entry @ 0, size=0]\n"},
      {"entry one byte past the payload", cat({u32be(13), u32be(0), u32be(0)}),
       "  [malformed Xtra entry @ 0, size=13]\n"},
      {"entry report before tag report", cat({u32be(11), u32be(99), repeat(0, 4)}),
       "  [malformed Xtra entry @ 0, size=11]\n"},
      {"name one byte too long", cat({u32be(14), u32be(3), str("ab"), u32be(0)}),
       "  [malformed Xtra tag @ 0]\n"},
      {"name just fits: no room for a value", cat({u32be(14), u32be(2), str("ab"), u32be(5)}),
       "  \"ab\" count=5 \n"},
      {"one entry", rating, rating_line},
      {"second entry offset is the first entry's size", cat({rating, u32be(5), u32be(0)}),
       rating_line + "  [malformed Xtra entry @ 45, size=5]\n"},
      {"three-byte tail ignored", cat({rating, repeat(0xEE, 3)}), rating_line},
      {"count 0 leaves the value empty", xtra_entry("T", 0, 19, repeat(1, 8)), "  \"T\" count=0 \n"},
      {"count 3 shows the first value only", xtra_entry("T", 3, 19, {2, 0, 0, 0, 0, 0, 0, 0}),
       "  \"T\" count=3 int64u 2\n"},
      {"value size 5", cat({u32be(23), u32be(1), str("T"), u32be(1), u32be(5), u16be(19), repeat(0, 4)}),
       "  \"T\" count=1 \n"},
      {"value record one byte past its entry",
       cat({u32be(22), u32be(1), str("T"), u32be(1), u32be(10), u16be(21), repeat(0xAB, 3)}),
       "  \"T\" count=1 \n"},
      {"slack after the value record is skipped",
       cat({u32be(24), u32be(1), str("T"), u32be(1), u32be(7), u16be(21), {0xAB}, repeat(0xCD, 4)}),
       "  \"T\" count=1 date hex=ab\n"},
      {"name as lossy UTF-8", xtra_entry("\xFFx", 1, 21, {}), "  \"\xEF\xBF\xBDx\" count=1 date hex=\n"},
      // Type bytes 01 08: read as one byte, or little-endian, they would be 8 or 2049.
      {"value type with a high byte", xtra_entry("T", 1, 0x0108, {0xAB}),
       "  \"T\" count=1 type=264 hex=ab\n"},
  };
  // Each row's payload goes through one Xtra box at depth 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(xtra(row.payload), row.want);
  }
  // The walker's depth d puts entries at d + 1.
  EXPECT_EQ(xtra(rating, 2), "      \"WM/SharedUserRating\" count=1 int64u 75\n");
}

// Joins count copies of text. A count of zero or less yields an empty string.
std::string times(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(text);
  return out;
}

// Renders one value per row, by type. Type 8 is UTF-16LE text: one trailing NUL unit is dropped,
// an odd last byte is ignored, and lone surrogates become U+FFFD. Type 19 needs exactly 8 bytes.
// Type 21 prints every byte in hex, with no limit. Any other type shows its number and at most the
// first 32 bytes.
TEST(XtraValue, LineByKind) {
  struct Row {
    const char* name;
    std::uint16_t type;
    ByteVec value;
    std::string want;
  };
  const Row rows[] = {
      {"text with one terminating NUL", 8, utf16le(std::string("Live\0", 5)), "Unicode \"Live\""},
      {"text without terminator", 8, utf16le("ab"), "Unicode \"ab\""},
      {"two NUL units keep one", 8, utf16le(std::string("a\0\0", 3)), std::string("Unicode \"a\0\"", 12)},
      {"odd last byte ignored", 8, {0x41, 0, 0x42, 0, 0x43, 0, 0x44}, "Unicode \"ABC\""},
      {"zero bytes", 8, {}, "Unicode \"\""},
      {"one byte", 8, {0x41}, "Unicode \"\""},
      {"pair and lone surrogates", 8, {0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 0x41, 0x00, 0x00, 0xDC},
       "Unicode \"\xF0\x9F\x98\x80\xEF\xBF\xBD" "A\xEF\xBF\xBD\""},
      {"quotes and controls unescaped", 8, utf16le("\"\n"), "Unicode \"\"\n\""},
      {"int64 little-endian", 19, {1, 0, 0, 0, 0, 0, 0, 0}, "int64u 1"},
      {"int64 all ones", 19, repeat(0xFF, 8), "int64u 18446744073709551615"},
      {"int64 wrong length", 19, {1, 2, 3, 4}, "int64u? wrong len 4"},
      {"int64 empty", 19, {}, "int64u? wrong len 0"},
      {"date in file order", 21, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
       "date hex=0011223344556677"},
      {"date empty", 21, {}, "date hex="},
      {"date has no limit", 21, repeat(0xAB, 40), "date hex=" + times("ab", 40)},
      {"other type, 40 bytes: first 32 in hex", 3, repeat(0x0F, 40), "type=3 hex=" + times("0f", 32)},
      {"other type, no data", 65535, {}, "type=65535 hex="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The record is built with an empty name and a count of 1, so every line starts with ""
    // count=1 and only the value part differs per row.
    const XtraRecord tag{0, 0, 0, 0, {}, 1, xtra_value(row.type, 0, row.value), {}};
    EXPECT_EQ(text_of(Mode::plain, [&](Printer& out) { out.xtra_tag(tag); }),
              "\"\" count=1 " + row.want + "\n");
  }
}

}  // namespace
}  // namespace boxwalk::test
