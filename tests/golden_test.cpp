// golden_test.cpp: the built program on small files, stdout, stderr and exit
// status compared byte for byte.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "mp4_bytes.h"
#include "run_program.h"

namespace boxwalk::test {
namespace {

constexpr const char* BANNER_72 = "[boxwalk] File: clip.mp4\n[boxwalk] Size: 72 bytes\n\n";

// 72 bytes: ftyp, a moov of mvhd, an empty udta and trak, then free.
ByteVec worked_clip() {
  return cat({box("ftyp", repeat(0, 16)),
              box("moov", cat({box("mvhd", repeat(0, 8)), box("udta", {}), box("trak", {})})),
              box("free", {})});
}

TEST(Golden, WorkedExampleClip) {
  const ByteVec clip = worked_clip();
  ASSERT_EQ(clip.size(), 72u);
  const RunResult r = run_boxwalk_on(clip);
  EXPECT_EQ(r.out, std::string(BANNER_72) +
                       "moov (size=40, @ 24)\n"
                       "  mvhd (size=16, @ 32)\n"
                       "  udta (size=8, @ 48)\n"
                       "  trak (size=8, @ 56)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Golden, UsageWithoutPath) {
  const RunResult r = run_command(quoted(BOXWALK_EXE));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("Usage: ") + BOXWALK_EXE + " <input.mp4>\n");
  EXPECT_EQ(r.status, 1);
}

// Several paths: each listed as it would be alone, one empty line between them.
TEST(Golden, SeveralFiles) {
  const auto dir = scratch_dir();
  write_whole(dir / "one.mp4", worked_clip());
  write_whole(dir / "two.mp4", cat({box("moov", box("udta", box("name", str("n"))))}));
  const std::string one = (dir / "one.mp4").string();
  const std::string two = (dir / "two.mp4").string();
  const std::string missing = (dir / "missing.mp4").string();
  const RunResult alone_one = run_boxwalk_args({one});
  const RunResult alone_two = run_boxwalk_args({two});
  const RunResult alone_missing = run_boxwalk_args({missing});
  ASSERT_EQ(alone_one.status, 0);
  ASSERT_EQ(alone_missing.status, 1);
  ASSERT_EQ(alone_missing.err.rfind("[boxwalk] ERROR: read: ", 0), 0u);

  const RunResult both = run_boxwalk_args({one, two});
  EXPECT_EQ(both.out, alone_one.out + "\n" + alone_two.out);
  EXPECT_EQ(both.err, "");
  EXPECT_EQ(both.status, 0);

  // A file that cannot be read is named in its error line; the others are listed.
  const RunResult gap = run_boxwalk_args({one, missing, two});
  EXPECT_EQ(gap.out, alone_one.out + "\n" + alone_missing.out + "\n" + alone_two.out);
  EXPECT_EQ(gap.err, "[boxwalk] ERROR: " + missing + ": " +
                         alone_missing.err.substr(std::string("[boxwalk] ERROR: ").size()));
  EXPECT_EQ(gap.status, 1);
}

// "--" makes a name that begins with "-" a path; "-" is standard input.
TEST(Golden, DashPaths) {
  const auto dir = scratch_dir();
  write_whole(dir / "-x", worked_clip());
  write_whole(dir / "clip.mp4", worked_clip());
  const std::string listing = run_boxwalk_on(worked_clip()).out;
  ASSERT_EQ(listing.rfind(BANNER_72, 0), 0u);
  const std::string body = listing.substr(std::string("[boxwalk] File: clip.mp4\n").size());

  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const RunResult dashed = run_boxwalk_args({"--", "-x"});
  const RunResult unknown = run_boxwalk_args({"-x"});
  const RunResult piped = run_command(quoted(BOXWALK_EXE) + " - <clip.mp4");
  std::filesystem::current_path(previous);

  EXPECT_EQ(dashed.out, "[boxwalk] File: -x\n" + body);
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, std::string("[boxwalk] ERROR: unknown option: -x\nUsage: ") + BOXWALK_EXE +
                             " <input.mp4>\n");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(piped.out, "[boxwalk] File: -\n" + body);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
}

// --json: each file's records follow each other, the first naming the file; a
// file that cannot be read gets an error record on standard output and its
// usual line on standard error, and the status is as without --json.
TEST(Golden, JsonSeveralFiles) {
  const auto dir = scratch_dir();
  write_whole(dir / "one.mp4", worked_clip());
  const std::string one = (dir / "one.mp4").string();
  const std::string missing = (dir / "missing.mp4").string();
  const RunResult alone_missing = run_boxwalk_args({missing});
  const std::string error = alone_missing.err.substr(std::string("[boxwalk] ERROR: ").size());
  ASSERT_EQ(error.rfind("read: ", 0), 0u);

  const RunResult r = run_boxwalk_args({"--json", one, missing, "-j", one});
  // Paths here are plain ASCII without quotes or backslashes on POSIX; on
  // Windows the backslashes are escaped.
  const auto escaped = [](std::string_view text) {
    std::string out;
    for (const char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  const std::string one_json = escaped(one), missing_json = escaped(missing);
  const std::string clip =
      "{\"record\":\"file\",\"path\":\"" + one_json + "\",\"size\":72}\n"
      "{\"record\":\"box\",\"type\":\"moov\",\"offset\":24,\"size\":40,\"header_length\":8,"
      "\"depth\":0,\"path\":[\"moov\"]}\n"
      "{\"record\":\"box\",\"type\":\"mvhd\",\"offset\":32,\"size\":16,\"header_length\":8,"
      "\"depth\":1,\"path\":[\"moov\",\"mvhd\"]}\n"
      "{\"record\":\"box\",\"type\":\"udta\",\"offset\":48,\"size\":8,\"header_length\":8,"
      "\"depth\":1,\"path\":[\"moov\",\"udta\"]}\n"
      "{\"record\":\"box\",\"type\":\"trak\",\"offset\":56,\"size\":8,\"header_length\":8,"
      "\"depth\":1,\"path\":[\"moov\",\"trak\"]}\n";
  const std::string error_json = escaped(error.substr(0, error.size() - 1));
  EXPECT_EQ(r.out, clip + "{\"record\":\"error\",\"path\":\"" + missing_json +
                       "\",\"error\":\"" + error_json + "\"}\n" + clip);
  EXPECT_EQ(r.err, "[boxwalk] ERROR: " + missing + ": " + error);
  EXPECT_EQ(r.status, 1);
}

#ifndef _WIN32
TEST(Golden, MissingFile) {
  const RunResult r = run_boxwalk_args({"no/such/file.mp4"});
  EXPECT_EQ(r.out, "[boxwalk] File: no/such/file.mp4\n");
  EXPECT_EQ(r.err, "[boxwalk] ERROR: read: No such file or directory (os error 2)\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Golden, Directory) {
  const std::string dir = scratch_dir().string();
  const RunResult r = run_boxwalk_args({dir});
  EXPECT_EQ(r.out, "[boxwalk] File: " + dir + "\n");
  EXPECT_EQ(r.err, "[boxwalk] ERROR: read: Is a directory (os error 21)\n");
  EXPECT_EQ(r.status, 1);
}
#endif

// A file's bytes and what the program lists after the banner.
struct ListingRow {
  const char* name;
  ByteVec bytes;
  std::string listing = "";  // none: the file lists as its banner alone
};

// Each row's file lists as the banner and the row's listing, with nothing on
// standard error and status 0.
void expect_listings(std::span<const ListingRow> rows) {
  for (const ListingRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult r = run_boxwalk_on(row.bytes);
    EXPECT_EQ(r.out, "[boxwalk] File: clip.mp4\n[boxwalk] Size: " +
                         std::to_string(row.bytes.size()) + " bytes\n\n" + row.listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Files whose listing ends with the banner.
TEST(Golden, BannerOnly) {
  const ListingRow rows[] = {
      {"empty file", {}},
      {"seven bytes", repeat(0x41, 7)},
      {"no moov", cat({box("ftyp", repeat(0, 8)), box("free", repeat(1, 4))})},
      {"size field 5 before moov", cat({box_with_size(5, "ftyp", repeat(0, 8)), box("moov", {})})},
      {"size field 1, wide size cut off", cat({box("ftyp", {}), u32be(1), fourcc("moov"), u32be(0)})},
      {"wide size below 16", cat({wide_box_with_size(15, "ftyp", {}), box("moov", {})})},
      {"size past 2^64 before moov",
       cat({box("free", {}), wide_box_with_size(UINT64_MAX - 3, "mdat", {}), box("moov", {})})},
  };
  expect_listings(rows);
}

// The moov listing on files whose structure is unusual or broken.
TEST(Golden, MoovListing) {
  const ListingRow rows[] = {
      {"size field 0 reaches the end of the file",
       cat({box("ftyp", repeat(0, 24)), box_with_size(0, "moov", cat({box("mvhd", {}), box("trak", repeat(7, 4))}))}),
       "moov (size=28, @ 32)\n  mvhd (size=8, @ 40)\n  trak (size=12, @ 48)\n"},
      {"wide moov, first child at P + 16",
       cat({wide_box_with_size(40, "moov", cat({box("mvhd", repeat(0, 8)), box("free", {})}))}),
       "moov (size=40, @ 0)\n  mvhd (size=16, @ 16)\n  free (size=8, @ 32)\n"},
      {"only the first of two moov boxes",
       cat({box("moov", box("mvhd", {})), box("moov", box("trak", {}))}),
       "moov (size=16, @ 0)\n  mvhd (size=8, @ 8)\n"},
      {"child size field 4: next child 4 bytes on",
       cat({box("moov", cat({box_with_size(4, "abcd", {}), u32be(8), fourcc("trak")}))}),
       "moov (size=24, @ 0)\n  abcd (size=4, @ 8)\n  ???? (size=1633837924, @ 12)\n"},
      {"type text @nam and control bytes",
       box("moov", cat({box("\xA9nam", {}), box(std::string_view("a\x01\x7F" "b", 4), {})})),
       "moov (size=24, @ 0)\n  @nam (size=8, @ 8)\n  a??b (size=8, @ 16)\n"},
      {"trak and meta children are not opened",
       box("moov", cat({box("trak", box("free", {})), meta(box("hdlr", {}))})),
       "moov (size=44, @ 0)\n  trak (size=16, @ 8)\n  meta (size=20, @ 24)\n"},
      {"truncated inside moov",
       cat({box_with_size(200, "moov", cat({box("mvhd", repeat(0, 4)), box_with_size(100, "trak", repeat(0, 4))}))}),
       "moov (size=200, @ 0)\n  mvhd (size=12, @ 8)\n  trak (size=100, @ 20)\n"},
      {"child header cut by the end of the file",
       cat({box_with_size(100, "moov", cat({box("mvhd", {}), u32be(30), str("tr")}))}),
       "moov (size=100, @ 0)\n  mvhd (size=8, @ 8)\n"},
      {"child size field 1 without room for its wide size",
       cat({box_with_size(100, "moov", cat({box("mvhd", {}), u32be(1), fourcc("trak"), u32be(0)}))}),
       "moov (size=100, @ 0)\n  mvhd (size=8, @ 8)\n"},
      {"child wide size 0 gets its line, then the listing ends",
       box("moov", cat({wide_box_with_size(0, "trak", {}), box("free", {})})),
       "moov (size=32, @ 0)\n  trak (size=0, @ 8)\n"},
      {"child size field 0 reaches the end of the file",
       box_with_size(0, "moov", cat({box("mvhd", {}), box_with_size(0, "free", repeat(0, 12))})),
       "moov (size=36, @ 0)\n  mvhd (size=8, @ 8)\n  free (size=20, @ 16)\n"},
      {"seven trailing bytes of the moov payload",
       box("moov", cat({box("mvhd", {}), repeat(0xFF, 7)})),
       "moov (size=23, @ 0)\n  mvhd (size=8, @ 8)\n"},
      // The file goes on, so only the moov's own end stops the listing.
      {"seven trailing bytes of the moov payload, then more of the file",
       cat({box("moov", cat({box("mvhd", {}), repeat(0, 7)})), box("free", {})}),
       "moov (size=23, @ 0)\n  mvhd (size=8, @ 8)\n"},
  };
  expect_listings(rows);
}

// A udta at offset 1000 holding a meta (hdlr, empty ilst) and a box whose size field is 4.
ByteVec walker_worked_example() {
  const ByteVec udta = box("udta", cat({meta(cat({box("hdlr", {1, 2, 3, 4}), box("ilst", {})})),
                                        box_with_size(4, "free", {})}));
  return cat({box("ftyp", repeat(0, 976)), box("moov", cat({box("mvhd", {}), udta}))});
}

// A realistic udta: meta with hdlr and an item list of ordinary and free-form
// items, then an Xtra block with one tag of each value type. The expected
// listing was worked out by hand from the layout below (offsets in comments).
ByteVec realistic_udta() {
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("mdirappl"), repeat(0, 9)}));  // @152, 33
  const ByteVec ilst = box("ilst", cat({
      box("\xA9nam", data(1, str("Caf\xC3\xA9 \xE2\x98\x95"))),                // @193, 33
      box("trkn", data(0, {0, 0, 0, 3, 0, 12, 0, 0})),                          // @226, 32
      box("\xA9" "cmt", data(1, str("line1\nline2"))),                          // @258, 35
      box("cpil", box("data", repeat(0, 8))),                                   // @293, 24
      box("----", cat({mean("com.apple.iTunes"), name("iTunNORM"), data(1, str(" 0000"))})),  // @317, 77
  }));                                                                          // @185, 209
  const ByteVec xtra = box("Xtra", cat({
      xtra_entry("WM/Category", 1, 8, utf16le(std::string("Live\0", 5))),       // 39 bytes
      xtra_entry("WM/SharedUserRating", 1, 19, {75, 0, 0, 0, 0, 0, 0, 0}),      // 45
      xtra_entry("WM/EncodingTime", 1, 21, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}),  // 41
      xtra_entry("WM/Custom", 2, 3, {0xDE, 0xAD, 0xBE, 0xEF}),                  // 31
  }));                                                                          // @402, 164
  const ByteVec moov = box("moov", cat({
      box("mvhd", repeat(0, 100)),                                              // @32, 108
      box("udta", cat({box("meta", cat({u32be(0), hdlr, ilst})), xtra})),      // @140, 426; meta @148, 254
      box("trak", box("tkhd", repeat(0, 4))),                                   // @566, 20
  }));                                                                          // @24, 562
  return cat({box("ftyp", cat({str("isom"), u32be(0x200), str("isommp42")})), moov,
              box("mdat", repeat(0xAB, 16))});
}

// Some writers put a QuickTime-style meta (no version and flags) in udta. Read
// as a full meta, its first child's type would be taken for a size and every tag
// hidden behind a malformed report; a full meta beside it still skips 4 bytes.
ByteVec quicktime_meta_beside_full_meta() {
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("mdirappl"), repeat(0, 9)}));
  const ByteVec items = box("ilst", box("\xA9" "ART", data(1, str("Band"))));
  const ByteVec udta = box("udta", cat({box("meta", cat({hdlr, items, box("free", {})})),
                                        meta(cat({hdlr, items}))}));
  return cat({box("ftyp", str("M4A ")), box("moov", udta)});
}

// The walk of udta on files made to check it by hand.
TEST(Golden, UdtaWalks) {
  const std::string hdlr_text = "\"" + std::string(8, '\0') + "mdirappl\"\n";
  const ListingRow rows[] = {
      {"walker worked example", walker_worked_example(),
       "moov (size=64, @ 984)\n"
       "  mvhd (size=8, @ 992)\n"
       "  udta (size=48, @ 1000)\n"
       "    meta (size=32 (skip 4 byte vfh))\n"
       "      hdlr (size=12) hex: 01 02 03 04\n"
       "      ilst (size=8)\n"
       "    [malformed @ 1040, size=4]\n"},
      {"realistic udta", realistic_udta(),
       "moov (size=562, @ 24)\n"
       "  mvhd (size=108, @ 32)\n"
       "  udta (size=426, @ 140)\n"
       "    meta (size=254 (skip 4 byte vfh))\n"
       "      hdlr (size=33) " + hdlr_text +
       "      ilst (size=209)\n"
       "        @nam (size=33) type=1 \"Caf\xC3\xA9 \xE2\x98\x95\"\n"
       "        trkn (size=32) type=0 hex: 00 00 00 03 00 0c 00 00\n"
       "        @cmt (size=35) type=1 \"line1\\nline2\"\n"
       "        cpil (size=24) (no data)\n"
       "        ---- (size=77) mean=\"com.apple.iTunes\" name=\"iTunNORM\" data=\" 0000\"\n"
       "    Xtra (size=164)\n"
       "      \"WM/Category\" count=1 Unicode \"Live\"\n"
       "      \"WM/SharedUserRating\" count=1 int64u 75\n"
       "      \"WM/EncodingTime\" count=1 date hex=0011223344556677\n"
       "      \"WM/Custom\" count=2 type=3 hex=deadbeef\n"
       "  trak (size=20, @ 566)\n"},
      {"QuickTime-style meta beside a full meta", quicktime_meta_beside_full_meta(),
       "moov (size=182, @ 12)\n"
       "  udta (size=174, @ 20)\n"
       "    meta (size=85)\n"
       "      hdlr (size=33) " + hdlr_text +
       "      ilst (size=36)\n"
       "        @ART (size=28) type=1 \"Band\"\n"
       "      free (size=8) \"\"\n"
       "    meta (size=81 (skip 4 byte vfh))\n"
       "      hdlr (size=33) " + hdlr_text +
       "      ilst (size=36)\n"
       "        @ART (size=28) type=1 \"Band\"\n"},
  };
  expect_listings(rows);
}

// The contents of udta where a box is just long enough, or one byte short.
TEST(Golden, UdtaListing) {
  const ListingRow rows[] = {
      // Its 4th to 7th bytes would be "hdlr" with the file's next byte, which is
      // not the meta's: it is a full meta, its 3 bytes after the version passed over.
      {"meta of 7 payload bytes ending in hdl, an r after it",
       cat({box("moov", box("udta", box("meta", cat({u32be(0), str("hdl")})))), str("r")}),
       "moov (size=31, @ 0)\n  udta (size=23, @ 8)\n    meta (size=15 (skip 4 byte vfh))\n"},
      {"free-form name of one character",
       box("moov", box("udta", meta(box("ilst", box("----", cat({mean("com.apple.iTunes"), name("X"),
                                                                 data(1, str("1"))})))))),
       "moov (size=102, @ 0)\n  udta (size=94, @ 8)\n    meta (size=86 (skip 4 byte vfh))\n"
       "      ilst (size=74)\n        ---- (size=66) mean=\"com.apple.iTunes\" name=\"X\" data=\"1\"\n"},
  };
  expect_listings(rows);
}

}  // namespace
}  // namespace boxwalk::test
