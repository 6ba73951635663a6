// driver_test.cpp: whole listings through the built program, and the top-level
// scan in process.
#include <gtest/gtest.h>

#include <sstream>

#include "box_types.h"
#include "file_listing.h"
#include "listing_text.h"
#include "mp4_bytes.h"
#include "run_program.h"

namespace boxwalk::test {
namespace {

// A udta at offset 1000 holding a meta (hdlr, empty ilst) and a box whose size field is 4.
TEST(Listing, WalkerWorkedExample) {
  const ByteVec udta = box("udta", cat({meta(cat({box("hdlr", {1, 2, 3, 4}), box("ilst", {})})),
                                        box_with_size(4, "free", {})}));
  const ByteVec file = cat({box("ftyp", repeat(0, 976)), box("moov", cat({box("mvhd", {}), udta}))});
  const RunResult r = run_boxwalk_on(file);
  EXPECT_EQ(r.out,
            "[boxwalk] File: clip.mp4\n[boxwalk] Size: 1048 bytes\n\n"
            "moov (size=64, @ 984)\n"
            "  mvhd (size=8, @ 992)\n"
            "  udta (size=48, @ 1000)\n"
            "    meta (size=32 (skip 4 byte vfh))\n"
            "      hdlr (size=12) hex: 01 02 03 04\n"
            "      ilst (size=8)\n"
            "    [malformed @ 1040, size=4]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A realistic udta: meta with hdlr and an item list of ordinary and free-form
// items, then an Xtra block with one tag of each value type. The expected
// listing was worked out by hand from the layout below (offsets in comments).
TEST(Listing, RealisticUdta) {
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
  const ByteVec file = cat({box("ftyp", cat({str("isom"), u32be(0x200), str("isommp42")})), moov,
                            box("mdat", repeat(0xAB, 16))});
  const RunResult r = run_boxwalk_on(file);
  EXPECT_EQ(r.out, std::string("[boxwalk] File: clip.mp4\n"
                               "[boxwalk] Size: 610 bytes\n"
                               "\n"
                               "moov (size=562, @ 24)\n"
                               "  mvhd (size=108, @ 32)\n"
                               "  udta (size=426, @ 140)\n"
                               "    meta (size=254 (skip 4 byte vfh))\n"
                               "      hdlr (size=33) \"") +
                       std::string(8, '\0') +
                       "mdirappl\"\n"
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
                       "  trak (size=20, @ 566)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

std::string top_level(const ByteVec& file) { return listing_text(file); }

// Some writers put a QuickTime-style meta (no version and flags) in udta. Read
// as a full meta, its first child's type would be taken for a size and every tag
// hidden behind a malformed report; a full meta beside it still skips 4 bytes.
TEST(Listing, QuickTimeStyleMetaBesideFullMeta) {
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("mdirappl"), repeat(0, 9)}));
  const ByteVec items = box("ilst", box("\xA9" "ART", data(1, str("Band"))));
  const ByteVec udta = box("udta", cat({box("meta", cat({hdlr, items, box("free", {})})),
                                        meta(cat({hdlr, items}))}));
  const ByteVec file = cat({box("ftyp", str("M4A ")), box("moov", udta)});
  const RunResult r = run_boxwalk_on(file);
  const std::string hdlr_line = "      hdlr (size=33) \"" + std::string(8, '\0') + "mdirappl\"\n";
  EXPECT_EQ(r.out, "[boxwalk] File: clip.mp4\n[boxwalk] Size: 194 bytes\n\n"
                   "moov (size=182, @ 12)\n"
                   "  udta (size=174, @ 20)\n"
                   "    meta (size=85)\n" + hdlr_line +
                   "      ilst (size=36)\n"
                   "        @ART (size=28) type=1 \"Band\"\n"
                   "      free (size=8) \"\"\n"
                   "    meta (size=81 (skip 4 byte vfh))\n" + hdlr_line +
                   "      ilst (size=36)\n"
                   "        @ART (size=28) type=1 \"Band\"\n");
  EXPECT_EQ(r.status, 0);
}

TEST(DumpTopLevel, UdtaHandOver) {
  // Each udta child gets its line, then its contents, before the next child.
  const ByteVec two = box("moov", cat({box("udta", box("\xA9" "day", str("2024"))), box("trak", {}),
                                       box("udta", box("name", str("n")))}));
  EXPECT_EQ(top_level(two),
            "moov (size=53, @ 0)\n"
            "  udta (size=20, @ 8)\n    @day (size=12) \"2024\"\n"
            "  trak (size=8, @ 28)\n"
            "  udta (size=17, @ 36)\n    name (size=9) \"n\"\n");

  // A moov with size field 0 at offset 32 of a 1,000-byte file reads children up to 1,000.
  const ByteVec zero = cat({box("ftyp", repeat(0, 24)),
                            box_with_size(0, "moov", cat({box("mvhd", repeat(0, 944)), box("udta", {})}))});
  ASSERT_EQ(zero.size(), 1000u);
  EXPECT_EQ(top_level(zero), "moov (size=968, @ 32)\n  mvhd (size=952, @ 40)\n  udta (size=8, @ 992)\n");

  // A udta that declares more than the file holds is walked to the end of the file.
  const ByteVec cut = box("moov", box_with_size(500, "udta", cat({box("name", str("a")), box_with_size(50, "cut!", {})})));
  EXPECT_EQ(top_level(cut), "moov (size=33, @ 0)\n  udta (size=500, @ 8)\n"
                            "    name (size=9) \"a\"\n    [malformed @ 25, size=50]\n");

  // A udta smaller than its header hands over an empty range, and the next
  // child is read inside its header.
  const ByteVec tiny = box("moov", cat({box_with_size(6, "udta", {}), box("name", {})}));
  EXPECT_EQ(top_level(tiny), "moov (size=24, @ 0)\n  udta (size=6, @ 8)\n  ??na (size=1952514048, @ 14)\n");
}

}  // namespace
}  // namespace boxwalk::test
