// driver_test.cpp: the top-level scan in process (the built program's whole
// listings are golden_test.cpp's).
#include <gtest/gtest.h>

#include <sstream>

#include "walk/box_types.h"
#include "listing/file_listing.h"
#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

std::string top_level(const ByteVec& file) { return listing_text(file); }

TEST(WalkFile, UdtaHandOver) {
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
