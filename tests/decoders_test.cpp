// decoders_test.cpp: each decoder of --all on the layouts it knows, and on
// bytes that do not fit them (nothing decoded: the listing shows the preview).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "decoders/chapters.h"
#include "listing/walker.h"
#include "walk/box_types.h"
#include "listing/file_listing.h"
#include "decoder_rows.h"
#include "listing_text.h"
#include "decoders/file_type.h"
#include "decoders/item_value.h"
#include "print/json_printer.h"
#include "decoders/media_header.h"
#include "decoders/track_headers.h"
#include "decoders/names.h"
#include "mp4_bytes.h"
#include "decoders/sample_table.h"
#include "print/text_printer.h"
#include "decoders/user_text.h"
#include "decoders/value_forms.h"
#include "decoders/xtra.h"

namespace boxwalk::test {
namespace {

// What a decoder gave, as the text listing shows it; "(none)" for nothing.
std::string shown(const std::optional<std::vector<Field>>& fields) {
  // Only a missing result prints "(none)"; a present one goes to fields_text, whether or not it
  // holds any fields.
  return fields ? fields_text(*fields) : "(none)";
}
// The same rule applies to decoders that return a list of values, each with its own offset and
// length, which values_text joins.
std::string shown(const std::optional<std::vector<DecodedValue>>& values) {
  return values ? values_text(*values) : "(none)";
}
// This helper is for decoders that return a plain vector, where having no fields means nothing was
// decoded. An empty vector therefore prints "(none)", just as a missing optional does above.
std::string shown_fields(const std::vector<Field>& fields) {
  return fields.empty() ? "(none)" : fields_text(fields);
}

Bytes bytes_of(const ByteVec& v) { return Bytes(v.data(), v.size()); }

// Each case is one named input and the listing text it should give. The name goes to SCOPED_TRACE,
// so a failing row says which case it is. Rows that only check for failure leave want empty.
struct Case {
  const char* name;
  ByteVec bytes;
  std::string want;
};

// Each time form counts from its own epoch: Unix seconds from 1970, QuickTime seconds from 1904
// (3787009445 = 1704164645 + 2082844800, the seconds between those two epochs), and FILETIME in
// 100 ns ticks from 1601 (133486382450000000 = (1704164645 + 11644473600) × 10^7).
TEST(ValueForms, DatesNumbersAndIds) {
  EXPECT_EQ(iso_time_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso_time_utc(1704164645), "2024-01-02T03:04:05Z");
  // Negative Unix times are accepted and count backwards from 1970.
  EXPECT_EQ(iso_time_utc(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(iso_time_utc(951782400), "2000-02-29T00:00:00Z");  // a leap day
  EXPECT_EQ(time_since_1904(0), "1904-01-01T00:00:00Z");
  EXPECT_EQ(time_since_1904(3787009445), "2024-01-02T03:04:05Z");
  // UINT64_MAX seconds must not wrap the year count, so only the leading year digits are compared.
  EXPECT_EQ(time_since_1904(UINT64_MAX).substr(0, 12), "584554051157");  // years, not wrapped
  EXPECT_EQ(filetime_text(133486382450000000), "2024-01-02T03:04:05Z");
  // A single tick past the whole second adds seven fractional digits, one per 100 ns. Whole
  // seconds print no fraction.
  EXPECT_EQ(filetime_text(133486382450000001), "2024-01-02T03:04:05.0000001Z");
  EXPECT_EQ(filetime_text(0), "1601-01-01T00:00:00Z");
  // This is 16.16 fixed point, the value divided by 65536. So 0x00028000 = 163840 / 65536 = 2.5,
  // -0x4000 = -16384 / 65536 = -0.25, and 1 is 2^-16 printed in full. INT32_MIN is exactly -32768.
  EXPECT_EQ(fixed_16_16_text(0x00028000), "2.5");
  EXPECT_EQ(fixed_16_16_text(-0x4000), "-0.25");
  EXPECT_EQ(fixed_16_16_text(0x00300000), "48");
  EXPECT_EQ(fixed_16_16_text(1), "0.0000152587890625");
  EXPECT_EQ(fixed_16_16_text(INT32_MIN), "-32768");
  const ByteVec id = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                      0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};
  // With true, the bytes of the first three groups are reversed (be7acfcb becomes cbcf7abe), and
  // the last eight bytes keep their order.
  EXPECT_EQ(uuid_text(bytes_of(id)), "be7acfcb-97a9-42e8-9c71-999491e3afac");
  EXPECT_EQ(uuid_text(bytes_of(id), true), "cbcf7abe-a997-e842-9c71-999491e3afac");
  EXPECT_EQ(float_text(1.5f), "1.5");
  EXPECT_EQ(double_text(0.1), "0.1");
  // The shortest text that reads back as the same value: 8 digits of 1/3 for a
  // float, 16 for a double.
  EXPECT_EQ(float_text(0.1f), "0.1");
  EXPECT_EQ(float_text(1.0f / 3.0f), "0.33333334");
  EXPECT_EQ(double_text(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(double_text(-0.0), "-0");
  // As a script's number prints: plain decimals from 1e-6 up to below 1e21,
  // an exponent (signed, no leading zero) outside that range.
  const std::pair<double, const char*> doubles[] = {
      {30, "30"}, {240, "240"}, {29.97, "29.97"}, {-12.5, "-12.5"}, {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"}, {1e21, "1e+21"}, {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"}, {0.0000012345, "0.0000012345"}, {1e-7, "1e-7"}, {-2.5e-8, "-2.5e-8"},
      {5e-324, "5e-324"}, {0, "0"}};
  for (const auto& [value, want] : doubles) EXPECT_EQ(double_text(value), want);
  EXPECT_EQ(float_text(30.0f), "30");
  EXPECT_EQ(float_text(240.0f), "240");
  EXPECT_EQ(float_text(29.97f), "29.97");
  // The largest float lies above 1e21, so it takes an exponent. Its shortest round-trip form has
  // eight significant digits.
  EXPECT_EQ(float_text(std::numeric_limits<float>::max()), "3.4028235e+38");
  EXPECT_EQ(float_text(1e-7f), "1e-7");
  // Whole numbers: digit for digit while every neighbour is whole, the shortest
  // form beyond (the float nearest 123456789 is 123456792, read back from 123456790).
  EXPECT_EQ(float_text(16777215.0f), "16777215");
  EXPECT_EQ(float_text(123456792.0f), "123456790");
  EXPECT_EQ(float_text(-0.0f), "-0");
  EXPECT_EQ(double_text(9007199254740991.0), "9007199254740991");
  EXPECT_EQ(double_text(-9007199254740992.0), "-9007199254740992");
  // 2^60 is past 2^53, where neighbouring doubles are 256 apart. The shortest form that reads back
  // the same value therefore ends in zeros.
  EXPECT_EQ(double_text(1152921504606846976.0), "1152921504606847000");  // 2^60
  // Infinity and NaN get the short words inf and nan.
  EXPECT_EQ(double_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// Codes 0 to 0x3FF are Macintosh codes, shown as mac:N, and 0x7FFF is unspecified. Any other code
// is three packed 5-bit letters, each plus 0x60: 0x15C7 splits into 5, 14 and 7, which reads
// "eng". Packed codes whose letters fall outside a to z fall back to hex.
TEST(ValueForms, Languages) {
  const std::pair<std::uint16_t, const char*> rows[] = {
      {0x15C7, "eng"}, {0x55C4, "und"}, {0x7FFF, "unspecified"}, {0, "mac:0"},
      {0x3FF, "mac:1023"}, {0x400, "0x0400"},  // letters "`a`" are not a to z
      {0x7FFE, "0x7ffe"}};
  for (const auto& [code, want] : rows) {
    SCOPED_TRACE(code);
    EXPECT_EQ(language_field(code).text, want);
  }
  // Where only packed codes are defined, a code below 0x400 is not a Macintosh one.
  const std::pair<std::uint16_t, const char*> packed[] = {
      {0x15C7, "eng"}, {0x7FFF, "unspecified"}, {0, "0x0000"}, {0x3FF, "0x03ff"}, {0x400, "0x0400"}};
  // packed_language_field has no Macintosh range, so 0 and 0x3FF print as four hex digits, like
  // any other code that is not packed letters.
  for (const auto& [code, want] : packed) {
    SCOPED_TRACE(code);
    EXPECT_EQ(packed_language_field(code).text, want);
  }
}

TEST(ValueForms, MacRoman) {
  // ASCII as it is; high bytes by Unicode's table, 0xDB the euro sign.
  EXPECT_EQ(mac_roman_text(bytes_of(str("Caf\x8E \xA5 \xDB \xAA \xF0 \xFF"))),
            "Caf\xC3\xA9 \xE2\x80\xA2 \xE2\x82\xAC \xE2\x84\xA2 \xEF\xA3\xBF \xCB\x87");
  // Three high bytes in a row, none of them ASCII, each become a two-byte UTF-8 sequence.
  EXPECT_EQ(mac_roman_text(bytes_of(str("\x80\x9F\xC0"))), "\xC3\x84\xC3\xBC\xC2\xBF");
}

// Each entry is a 16-bit text length, a 16-bit language code, then the text. The length may count
// just the text, or the text plus its own 4 header bytes. Nothing is decoded when a length fits
// neither reading, when bytes follow the last entry, when a packed language has text that is not
// UTF-8, or when there is no entry.
TEST(Decoders, QuickTimeText) {
  const Case cases[] = {
      {"packed language, as ffmpeg writes it", cat({u16be(9), u16be(0x55C4), str("Mov Title")}),
       "lang=und text=\"Mov Title\""},
      {"two entries", cat({u16be(2), u16be(0x15C7), str("Hi"), u16be(3), u16be(0x1A41), str("Sal")}),
       "lang=eng text=\"Hi\"; lang=fra text=\"Sal\""},
      {"Macintosh code 0, not UTF-8: Mac Roman", cat({u16be(4), u16be(0), str("Caf\x8E")}),
       "lang=mac:0 text=\"Caf\xC3\xA9\""},
      {"Macintosh code 0, valid UTF-8: UTF-8", cat({u16be(5), u16be(0), str("Caf\xC3\xA9")}),
       "lang=mac:0 text=\"Caf\xC3\xA9\""},
      {"another Macintosh code: Mac Roman even when it is UTF-8",
       cat({u16be(2), u16be(1), str("\xC3\xA9")}), "lang=mac:1 text=\"\xE2\x88\x9A\xC2\xA9\""},
      {"unspecified, UTF-16 after a mark",
       cat({u16be(6), u16be(0x7FFF), ByteVec{0xFE, 0xFF, 0, 'O', 0, 'K'}}),
       "lang=unspecified text=\"OK\""},
      {"a length that counts its own 4 bytes", cat({u16be(6), u16be(0x55C4), str("ab")}),
       "lang=und text=\"ab\""},
      {"trailing NULs dropped, 3 zero bytes of padding allowed",
       cat({u16be(3), u16be(0x55C4), str("ab"), ByteVec{0, 0, 0, 0}}), "lang=und text=\"ab\""},
      {"a length past the box, also counting itself", cat({u16be(9), u16be(0x55C4), str("ab")}),
       "(none)"},
      {"a length below 4 that overruns", cat({u16be(3), u16be(0x55C4), str("a")}), "(none)"},
      {"a packed language and bytes that are not UTF-8", cat({u16be(1), u16be(0x55C4), str("\xFF")}),
       "(none)"},
      {"bytes after the last entry", cat({u16be(1), u16be(0x55C4), str("a"), str("xy")}), "(none)"},
      {"no entry", ByteVec{0, 0}, "(none)"},
  };
  // The payload is placed at file offset 100, so each value's offset counts from there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(decode_quicktime_text(ByteRun{100, bytes_of(c.bytes)})), c.want);
  }
  // Each entry's value is where its bytes are.
  const ByteVec two = cat({u16be(1), u16be(0x55C4), str("a"), u16be(1), u16be(0x55C4), str("b")});
  // The first entry takes 2 + 2 + 1 = 5 bytes from offset 100, so the second starts at 105 and is
  // also 5 bytes long. A value's offset and length cover the entry's header as well as its text.
  const auto values = decode_quicktime_text(ByteRun{100, bytes_of(two)});
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ((*values)[1].offset, 105u);
  EXPECT_EQ((*values)[1].length, 5u);
  // A length that counts its own 4 bytes ends the entry exactly at the box's
  // end, not a byte past it (the byte after the box here is not padding).
  const ByteVec counted = cat({u16be(6), u16be(0x55C4), str("ab"), str("X")});
  // first(6) ends the view at the length-6 entry, so the trailing X lies outside it. Read as text
  // only, 6 bytes would overrun the 2 that are left. Read as counting its 4 header bytes, the
  // entry ends exactly at the sixth byte, so its length is the whole span of 6.
  const auto retried = decode_quicktime_text(ByteRun{100, bytes_of(counted).first(6)});
  ASSERT_TRUE(retried);
  ASSERT_EQ(retried->size(), 1u);
  EXPECT_EQ((*retried)[0].length, 6u);
  EXPECT_EQ(shown(retried), "lang=und text=\"ab\"");
}

// Each asset payload starts with a 4-byte version and flags word, then, for most types, a packed
// language whose top bit is ignored (0x8000 | 0x15C7 still reads eng). A string ends at a NUL. A
// UTF-16 string after an FE FF mark ends at a two-byte NUL, as utf16_hi does.
TEST(Decoders, ThreeGppAssets) {
  // All-zero version and flags, shared by every case below.
  const ByteVec vfh = u32be(0);
  const ByteVec eng = u16be(0x15C7);
  const ByteVec utf16_hi = {0xFE, 0xFF, 0x00, 'H', 0x00, 'i', 0x00, 0x00};
  struct AssetCase {
    const char* type;
    ByteVec payload;
    std::string want;
  };
  // In kywd, {2, 4} is a count of 2 and a first length of 4 ("foo" plus its NUL). The next 3
  // covers "ba" plus its NUL. A count of 2 with only one keyword fails. albm takes an optional
  // track byte after its title's NUL. yrrc needs a full 16-bit year.
  const AssetCase cases[] = {
      {"titl", cat({vfh, eng, str("Title"), ByteVec{0}}), "lang=eng text=\"Title\""},
      {"titl", cat({vfh, u16be(0x8000 | 0x15C7), str("pad bit")}), "lang=eng text=\"pad bit\""},
      {"auth", cat({vfh, eng, utf16_hi}), "lang=eng text=\"Hi\""},
      {"dscp", cat({vfh, eng, str("\xFF")}), "(none)"},  // not UTF-8
      {"perf", cat({vfh, eng, ByteVec{0xFE, 0xFF, 0x00, 'H', 0x00}}), "(none)"},  // an odd UTF-16 tail
      // A mark and one NUL: an empty text of 3 bytes (what follows is the next field).
      {"perf", cat({vfh, eng, ByteVec{0xFE, 0xFF, 0x00}}), "lang=eng text=\"\""},
      {"loci",
       cat({vfh, eng, ByteVec{0xFE, 0xFF, 0x00}, ByteVec{0}, u32be(0), u32be(0), u32be(0),
            str("earth"), ByteVec{0}, ByteVec{0xFE, 0xFF, 0x00}}),
       "lang=eng name=\"\" role=0 longitude=0 latitude=0 altitude=0 body=\"earth\" notes=\"\""},
      // Languages are packed codes only: no Macintosh codes in these boxes.
      {"loci",
       cat({vfh, u16be(0), str("Here"), ByteVec{0, 1}, u32be(0), u32be(0), u32be(0), ByteVec{0, 0}}),
       "lang=0x0000 name=\"Here\" role=1 longitude=0 latitude=0 altitude=0 body=\"\" notes=\"\""},
      {"titl", cat({vfh, u16be(0x3FF), str("x")}), "lang=0x03ff text=\"x\""},
      {"albm", cat({vfh, eng, str("Alb"), ByteVec{0, 8}}), "lang=eng text=\"Alb\" track=8"},
      {"albm", cat({vfh, eng, str("Alb"), ByteVec{0}}), "lang=eng text=\"Alb\""},
      {"yrrc", cat({vfh, u16be(2024)}), "year=2024"},
      {"yrrc", cat({vfh, ByteVec{7}}), "(none)"},
      {"kywd", cat({vfh, eng, ByteVec{2, 4}, str("foo"), ByteVec{0, 3}, str("ba"), ByteVec{0}}),
       "lang=eng keyword=\"foo\"; lang=eng keyword=\"ba\""},
      {"kywd", cat({vfh, eng, ByteVec{2, 4}, str("foo"), ByteVec{0}}), "(none)"},  // one missing
      {"rtng", cat({vfh, str("ABCDEFGH"), eng, str("Good")}),
       "entity=\"ABCD\" criteria=\"EFGH\" lang=eng text=\"Good\""},
      {"clsf", cat({vfh, str("PTA "), u16be(12), eng, str("Poor")}),
       "entity=\"PTA \" table=12 lang=eng text=\"Poor\""},
      {"loci",
       cat({vfh, eng, str("Here"), ByteVec{0, 1}, u32be(0xFFFE0000), u32be(0x00288000),
            u32be(0x00000001), str("Earth"), ByteVec{0}, str("n"), ByteVec{0}}),
       "lang=eng name=\"Here\" role=1 longitude=-2 latitude=40.5 altitude=0.0000152587890625 "
       "body=\"Earth\" notes=\"n\""},
      {"loci", cat({vfh, eng, str("Here"), ByteVec{0, 1}, u32be(0)}), "(none)"},  // cut short
  };
  // In loci, longitude, latitude and altitude are signed 16.16 fixed-point words: 0xFFFE0000 is
  // -2, 0x00288000 is 40.5, and 1 is 2^-16. A place cut off after its first coordinate fails.
  for (const AssetCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // Each of these types, when found under udta, maps to the asset decoder. A top-level titl in
    // InTheListing keeps its hex preview instead.
    EXPECT_EQ(box_type(four(c.type), "udta"_4cc).decoder, decoder::asset);
    // The payload starts at offset 0, and the type selects the layout.
    EXPECT_EQ(shown(decode_3gpp_asset(four(c.type), ByteRun{0, bytes_of(c.payload)})), c.want);
  }
}

// Values are read by their type number: 1 and 4 are UTF-8 text, and 2 is UTF-16. 21 and 22 are
// signed and unsigned big-endian integers; nine bytes or none fail. 23 and 24 are floats of
// exactly 4 and 8 bytes. 13, 14 and 27 are images. Type 0 is read by the item's own code, as for
// trkn, disk and gnre.
TEST(Decoders, ItemValues) {
  // A PNG signature followed by an IHDR chunk. Width 640 and height 480 come right after the chunk
  // type, and the value is 8 + 4 + 4 + 4 + 4 + 5 = 29 bytes.
  const ByteVec png = cat({ByteVec{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, u32be(13),
                           str("IHDR"), u32be(640), u32be(480), ByteVec{8, 2, 0, 0, 0}});
  // The APP0 segment is skipped by its length. After FF C0 come the segment length, precision 8,
  // height 0x0010 = 16 and width 0x0020 = 32.
  const ByteVec jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00,  // APP0, 2 bytes
                        0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x11, 0x00};
  // The DIB header starts at byte 14 with its size, 40. Then come width 3 and a little-endian
  // height of -2, which is shown as 2. The total is 2 + 12 + 4 × 4 = 30 bytes.
  ByteVec bmp = cat({str("BM"), repeat(0, 12), ByteVec{40, 0, 0, 0}, ByteVec{3, 0, 0, 0},
                     ByteVec{0xFE, 0xFF, 0xFF, 0xFF}, repeat(0, 4)});
  struct ItemCase {
    const char* item;
    std::uint32_t type;
    ByteVec value;
    std::string want;
  };
  // For gnre, the 16-bit value is looked up in a list of names that runs from 1 to 148. Values 0
  // and 149 show only the number.
  const ItemCase cases[] = {
      {"@nam", 1, str("Title\0\0"), "text=\"Title\""},
      // Not UTF-8: the text with U+FFFD, and every raw byte beside it.
      {"@nam", 1, str("\xFF"), "text=\"\xEF\xBF\xBD\" text_hex=ff"},
      {"@nam", 4, str(std::string("a\xE1\x80z\0", 5)), "text=\"a\xEF\xBF\xBDz\" text_hex=61e1807a00"},
      {"com.android.capture.fps", 23, u32be(0x41F00000), "value=30"},
      {"xxxx", 23, u32be(0x43700000), "value=240"},
      {"@nam", 2, ByteVec{0, 'Z', 0, 0xEB, 0, 0}, "text=\"Z\xC3\xAB\""},
      {"@nam", 2, ByteVec{0, 'Z', 0}, "(none)"},
      {"tmpo", 21, ByteVec{0x00, 0x60}, "value=96"},
      {"rtng", 21, ByteVec{0xFF}, "value=-1"},
      {"plID", 21, u64be(0x8000000000000000ULL), "value=-9223372036854775808"},
      {"plID", 22, u64be(0xFFFFFFFFFFFFFFFFULL), "value=18446744073709551615"},
      {"xxxx", 21, ByteVec{}, "(none)"},
      {"xxxx", 22, repeat(1, 9), "(none)"},
      {"xxxx", 23, u32be(0x3FC00000), "value=1.5"},
      {"xxxx", 24, u64be(0x3FB999999999999AULL), "value=0.1"},
      {"xxxx", 23, u64be(0), "(none)"},
      {"trkn", 0, ByteVec{0, 0, 0, 3, 0, 12, 0, 0}, "number=3 of=12"},
      {"disk", 0, ByteVec{0, 0, 0, 1, 0, 2}, "number=1 of=2"},
      {"trkn", 0, ByteVec{0, 0, 0, 3}, "(none)"},
      {"gnre", 0, ByteVec{0, 9}, "genre=9 name=\"Jazz\""},
      {"gnre", 0, ByteVec{0, 1}, "genre=1 name=\"Blues\""},
      {"gnre", 0, ByteVec{0, 148}, "genre=148 name=\"Synthpop\""},
      {"gnre", 0, ByteVec{0, 149}, "genre=149"},
      {"gnre", 0, ByteVec{0, 0}, "genre=0"},
      {"covr", 14, png, "format=PNG width=640 height=480 bytes=" + std::to_string(png.size())},
      {"covr", 13, jpeg, "format=JPEG width=32 height=16 bytes=21"},
      {"covr", 27, bmp, "format=BMP width=3 height=2 bytes=30"},
      {"covr", 0, png, "format=PNG width=640 height=480 bytes=" + std::to_string(png.size())},
      {"covr", 13, png, "format=PNG width=640 height=480 bytes=" + std::to_string(png.size())},
      {"covr", 13, str("not an image"), "format=JPEG bytes=12"},  // by its type only
      {"covr", 13, ByteVec{0xFF, 0xD8, 0xFF, 0xDA}, "format=JPEG bytes=4"},  // no frame header
      {"covr", 0, str("binary"), "(none)"},
      {"xxxx", 0, ByteVec{1, 2}, "(none)"},
      {"xxxx", 99, ByteVec{1, 2}, "(none)"},
  };
  // An image is named by its signature first, so PNG bytes under type 13 or type 0 still read PNG
  // with a size. Failing that, it is named by its type alone, with no size. Type 0 data that no
  // signature or code matches, or an unknown type, decodes to nothing.
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " type " + std::to_string(c.type) + " " + c.want);
    EXPECT_EQ(shown_fields(decode_item_value(four(c.item), c.type, bytes_of(c.value))), c.want);
  }
}

// Xtra values are little-endian. 21 is a FILETIME; the two dates differ by one tick in the low
// byte. 19 is an 8-byte integer and 8 is UTF-16LE text. 11 is a boolean of 2 or 4 bytes; 1 byte
// fails. 72 is a 16-byte GUID whose first three groups are shown byte-reversed, so 33 22 11 00
// reads 00112233.
TEST(Decoders, XtraValues) {
  struct XtraCase {
    std::uint16_t type;
    ByteVec data;
    std::string want;
  };
  const XtraCase cases[] = {
      {21, ByteVec{0x80, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01}, "date=2024-01-02T03:04:05Z"},
      {21, ByteVec{0x81, 0xC0, 0x48, 0x58, 0x28, 0x3D, 0xDA, 0x01}, "date=2024-01-02T03:04:05.0000001Z"},
      {21, ByteVec{1, 2}, "(none)"},
      {19, ByteVec{75, 0, 0, 0, 0, 0, 0, 0}, "value=75"},
      {8, utf16le("Live"), "text=\"Live\""},
      {11, ByteVec{0xFF, 0xFF}, "value=true"},
      {11, ByteVec{0, 0, 0, 0}, "value=false"},
      {11, ByteVec{1}, "(none)"},
      {72, ByteVec{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
       "guid=00112233-4455-6677-8899-aabbccddeeff"},
      {72, repeat(0, 15), "(none)"},
      {3, ByteVec{1, 0, 0, 0}, "(none)"},
  };
  for (const XtraCase& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(shown_fields(decode_xtra_value(c.type, bytes_of(c.data))), c.want);
  }
}

// Version 1 has version and flags, a reserved 32-bit word, a one-byte count, then for each chapter
// a 64-bit start and a length-prefixed title. The first chapter starts at 4 + 4 + 1 = 9 and takes
// 8 + 1 + 5 = 14 bytes, so the second starts at 23.
TEST(Decoders, Chapters) {
  const ByteVec two = cat({ByteVec{1, 0, 0, 0}, u32be(0), ByteVec{2}, u64be(0), ByteVec{5},
                           str("Intro"), u64be(37'012'345'678), ByteVec{2}, str("\xC3\xA9")});
  const auto chapters = decode_chapters(bytes_of(two));
  ASSERT_TRUE(chapters);
  ASSERT_EQ(chapters->size(), 2u);
  EXPECT_EQ((*chapters)[0].title, "Intro");
  EXPECT_EQ((*chapters)[0].offset, 9u);
  EXPECT_EQ((*chapters)[1].offset, 23u);
  // Starts are in 100 ns units: 37012345678 / 10^7 = 3701.2345678 s, which is 1:01:41. The
  // fraction is cut to .234, not rounded.
  EXPECT_EQ(chapter_time((*chapters)[1].start), "1:01:41.234");
  EXPECT_EQ((*chapters)[1].title, "\xC3\xA9");
  EXPECT_EQ(chapter_time(0), "0:00:00.000");
  // A last chapter with an empty title: its length byte is the box's last byte.
  const auto untitled =
      decode_chapters(bytes_of(cat({u32be(0), ByteVec{2}, u64be(0), ByteVec{1}, str("a"), u64be(5), ByteVec{0}})));
  // In version 0, chapters start at 4 + 1 = 5. The first takes 8 + 1 + 1 = 10 bytes, so the
  // second, whose zero length byte ends the box, is at 15.
  ASSERT_TRUE(untitled);
  ASSERT_EQ(untitled->size(), 2u);
  EXPECT_EQ((*untitled)[1].title, "");
  EXPECT_EQ((*untitled)[1].offset, 15u);
  // Version 0 has no reserved word.
  EXPECT_TRUE(decode_chapters(bytes_of(cat({u32be(0), ByteVec{1}, u64be(0), ByteVec{1}, str("a")}))));
  // Every row here must make decode_chapters fail, so want is unused. A count larger than the
  // chapters present, or a single leftover byte, rejects the whole box.
  const Case broken[] = {
      {"a title past the box", cat({u32be(0), ByteVec{1}, u64be(0), ByteVec{5}, str("a")}), ""},
      {"fewer chapters than counted", cat({u32be(0), ByteVec{2}, u64be(0), ByteVec{0}}), ""},
      {"bytes left over", cat({u32be(0), ByteVec{0}, ByteVec{0}}), ""},
      {"a title that is not UTF-8", cat({u32be(0), ByteVec{1}, u64be(0), ByteVec{1}, str("\xFF")}), ""},
      {"version 2", cat({ByteVec{2, 0, 0, 0}, ByteVec{0}}), ""},
  };
  for (const Case& c : broken) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_chapters(bytes_of(c.bytes)));
  }
}

// What people call item-list keys, user-data boxes and metadata keys; codes
// one byte off have no name.
TEST(Decoders, Labels) {
  // Builds a FourCC from the first four bytes of code; every key in these tables is exactly four
  // bytes long.
  const auto type = [](std::string_view code) { return FourCC{static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]),
                                                              static_cast<std::uint8_t>(code[2]), static_cast<std::uint8_t>(code[3])}; };
  // Each 0xA9 byte is split from the letters after it ("\xA9" "ART"), so a following hex letter is
  // not swallowed into the escape. "@nam" has 0x40 where 0xA9 belongs, and so has no name.
  const std::pair<std::string_view, std::string_view> items[] = {
      {"\xA9nam", "Title"}, {"\xA9" "ART", "Artist"}, {"\xA9" "alb", "Album"}, {"aART", "Album Artist"},
      {"\xA9" "day", "Content Create Date"}, {"\xA9gen", "Genre"}, {"gnre", "Genre"},
      {"trkn", "Track Number"}, {"disk", "Disc Number"}, {"\xA9" "cmt", "Comment"}, {"desc", "Description"},
      {"cprt", "Copyright"}, {"\xA9too", "Encoder"}, {"covr", "Cover Art"}, {"tmpo", "BPM"},
      {"stik", "Media Kind"}, {"rtng", "Rating"}, {"cpil", "Compilation"}, {"pgap", "Gapless Playback"},
      {"\xA9xyz", "GPS Coordinates"}, {"@nam", ""}, {"\xA9nan", ""}, {"trkm", ""}, {"----", ""},
  };
  for (const auto& [code, want] : items) {
    SCOPED_TRACE(code);
    EXPECT_EQ(item_label(type(code)), want);
  }
  // The user-data names overlap with the item-list names but are a separate table: trkn and covr
  // have no name here, while titl and chpl do.
  const std::pair<std::string_view, std::string_view> user_data[] = {
      {"titl", "Title"}, {"auth", "Author"}, {"perf", "Performer"}, {"gnre", "Genre"},
      {"dscp", "Description"}, {"cprt", "Copyright"}, {"yrrc", "Year"}, {"loci", "Location Information"},
      {"\xA9xyz", "GPS Coordinates"}, {"\xA9mak", "Make"}, {"\xA9mod", "Model"}, {"\xA9nam", "Title"},
      {"chpl", "Chapter List"}, {"trkn", ""}, {"covr", ""}, {"Xtra", ""}, {"titm", ""},
  };
  for (const auto& [code, want] : user_data) {
    SCOPED_TRACE(code);
    EXPECT_EQ(user_data_label(type(code)), want);
  }
  // Keys must match whole and with the same case: a trailing space or a capital M gives no name.
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"com.apple.quicktime.make", "Make"}, {"com.apple.quicktime.model", "Model"},
      {"com.apple.quicktime.software", "Software"}, {"com.apple.quicktime.creationdate", "Creation Date"},
      {"com.apple.quicktime.location.ISO6709", "GPS Coordinates"},
      {"com.apple.quicktime.make ", ""}, {"com.apple.quicktime.Make", ""}, {"make", ""},
  };
  for (const auto& [key, want] : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(metadata_key_label(key), want);
  }
}

// Timescale units in seconds, to the millisecond, rounded to the nearest.
TEST(Decoders, SecondsOfATimescale) {
  struct SecondsCase {
    std::uint64_t count;
    std::uint32_t per_second;
    std::string_view want;
  };
  // Results round half up at the millisecond: 44/90000 = 0.00049 s reads 0.000, and 45/90000 =
  // 0.0005 s reads 0.001. The last row is exact, since 2^64 - 1 = (2^32 - 1)(2^32 + 1). With a
  // per-second of 1, the full count must come through without overflow.
  const SecondsCase cases[] = {
      {0, 1000, "0.000"},         {1000, 1000, "1.000"},     {1001, 1000, "1.001"},
      {999, 1000, "0.999"},       {90000, 90000, "1.000"},   {44, 90000, "0.000"},
      {45, 90000, "0.001"},       {89999, 90000, "1.000"},   {2624, 8000, "0.328"},
      {1, 1, "1.000"},            {UINT64_MAX, 1, "18446744073709551615.000"},
      {UINT64_MAX, 4294967295u, "4294967297.000"},
  };
  for (const SecondsCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.per_second));
    EXPECT_EQ(seconds_text(c.count, c.per_second), c.want);
  }
}

// The first byte picks the layout: 32-bit times and durations for version 0, 64-bit ones for
// version 1. mvhd1's duration of 4294967296 needs the wider field and gives 4294967296 / 600 =
// 7158278.827 s. Media headers end with a packed language.
TEST(Decoders, MediaHeaders) {
  const ByteVec mvhd0 = cat({u32be(0), u32be(3787009445), u32be(3787009446), u32be(1000), u32be(200)});
  const ByteVec mvhd1 = cat({u32be(0x01000000), u64be(0), u64be(3787009445), u32be(600),
                             u64be(0x100000000ULL)});
  const ByteVec mdhd0 = cat({u32be(0), u32be(0), u32be(0), u32be(8000), u32be(2624), u16be(0x15C7), u16be(0)});
  const ByteVec mdhd1 = cat({u32be(0x01000000), u64be(0), u64be(0), u32be(8000), u64be(1),
                             u16be(0x55C4)});
  // tkhd version 0 holds version and flags, created, modified, track ID 7, a reserved word, then
  // duration 200.
  const ByteVec tkhd0 = cat({u32be(0), u32be(0), u32be(0), u32be(7), u32be(0), u32be(200)});
  const ByteVec tkhd1 = cat({u32be(0x01000000), u64be(0), u64be(0), u32be(2), u32be(0), u64be(5)});
  // A time of 0 is unset, not the first second of 1904.
  const std::string t0 = "created=unset modified=unset ";
  // 3787009445 seconds since 1904 is 2024-01-02T03:04:05Z, and 200 / 1000 gives 0.200 s.
  EXPECT_EQ(shown(decode_movie_header(bytes_of(mvhd0))),
            "created=2024-01-02T03:04:05Z modified=2024-01-02T03:04:06Z timescale=1000 duration=200 "
            "duration_seconds=0.200");
  EXPECT_EQ(shown(decode_movie_header(bytes_of(mvhd1))),
            "created=unset modified=2024-01-02T03:04:05Z timescale=600 "
            "duration=4294967296 duration_seconds=7158278.827");
  EXPECT_EQ(shown(decode_media_header(bytes_of(mdhd0))),
            t0 + "timescale=8000 duration=2624 duration_seconds=0.328 lang=eng");
  EXPECT_EQ(shown(decode_media_header(bytes_of(mdhd1))),
            t0 + "timescale=8000 duration=1 duration_seconds=0.000 lang=und");
  // One second after the epoch is a time, and a timescale of 0 gives no seconds.
  const ByteVec mdhd_epoch = cat({u32be(0), u32be(1), u32be(0), u32be(0), u32be(5), u16be(0x15C7), u16be(0)});
  EXPECT_EQ(shown(decode_media_header(bytes_of(mdhd_epoch))),
            "created=1904-01-01T00:00:01Z modified=unset timescale=0 duration=5 lang=eng");
  EXPECT_EQ(shown(decode_track_header(bytes_of(tkhd0))), t0 + "track=7 duration=200");
  EXPECT_EQ(shown(decode_track_header(bytes_of(tkhd1))), t0 + "track=2 duration=5");
  // One byte short, or a version there is no layout for.
  EXPECT_EQ(shown(decode_movie_header(bytes_of(mvhd0).first(mvhd0.size() - 1))), "(none)");
  // Cutting 3 bytes removes the trailing word and half of the language, which fails. mdhd1 shows
  // that the trailing word alone may be absent.
  EXPECT_EQ(shown(decode_media_header(bytes_of(mdhd0).first(mdhd0.size() - 3))), "(none)");
  EXPECT_EQ(shown(decode_track_header(bytes_of(tkhd1).first(tkhd1.size() - 1))), "(none)");
  // Only versions 0 and 1 have layouts, so any other first byte fails.
  ByteVec v2 = mvhd0;
  v2[0] = 2;
  EXPECT_EQ(shown(decode_movie_header(bytes_of(v2))), "(none)");
}

TEST(Decoders, Handlers) {
  // Lays out a handler payload: version and flags, component type, handler type, 12 reserved
  // bytes, then the name. That is 24 bytes before the name, which is why 23 bytes fail.
  const auto hdlr = [](std::string_view component, std::string_view handler, const ByteVec& name) {
    return cat({u32be(0), str(component), str(handler), repeat(0, 12), name});
  };
  // A name is read as a counted string when its first byte counts exactly the bytes after it, or
  // those bytes minus one final NUL. Otherwise it is a C string, which is why {2, "ab", 0, 0}
  // keeps the 0x02 byte in the name. A non-zero first reserved word shows as vendor.
  const Case cases[] = {
      {"a C string", hdlr(std::string(4, '\0'), "soun", str(std::string("SoundHandler\0", 13))),
       "handler=\"soun\" kind=\"sound\" name=\"SoundHandler\""},
      {"a QuickTime counted string", hdlr("mhlr", "vide", cat({ByteVec{5}, str("Video")})),
       "component=\"mhlr\" handler=\"vide\" kind=\"video\" name=\"Video\""},
      {"a counted string and one NUL",
       hdlr("mhlr", "vide", cat({ByteVec{12}, str("VideoHandler"), ByteVec{0}})),
       "component=\"mhlr\" handler=\"vide\" kind=\"video\" name=\"VideoHandler\""},
      {"a counted string and two NULs is a C string",
       hdlr("mhlr", "vide", cat({ByteVec{2}, str("ab"), ByteVec{0, 0}})),
       "component=\"mhlr\" handler=\"vide\" kind=\"video\" name=\"\x02" "ab\""},
      {"no name", hdlr(std::string(4, '\0'), "mdir", {}), "handler=\"mdir\" kind=\"item list\" name=\"\""},
      {"a vendor", cat({u32be(0), u32be(0), str("mdirappl"), repeat(0, 8), ByteVec{0}}),
       "handler=\"mdir\" kind=\"item list\" vendor=\"appl\" name=\"\""},
      // A handler type with no name of its own gets no kind.
      {"an unterminated C string", hdlr(std::string(4, '\0'), "mdta", str("ab")),
       "handler=\"mdta\" name=\"ab\""},
      {"a name that is not UTF-8", hdlr(std::string(4, '\0'), "soun", str("\xFF")), "(none)"},
      {"too short for the handler", ByteVec(23, 0), "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(decode_handler(bytes_of(c.bytes))), c.want);
  }
}

// Each stated count must fit the payload. stts and ctts entries are 8 bytes, stsc entries 12, stco
// 4 and co64 8, so two co64 entries need 16 bytes and 8 fail. stsz lists 4-byte sizes only when
// its sample size is 0. stz2 packs 4, 8 or 16-bit sizes, so 3 samples need 2, 3 or 6 bytes, and
// any other field size fails.
TEST(Decoders, SampleTables) {
  struct TableCase {
    const char* type;
    ByteVec payload;
    std::string want;
  };
  const ByteVec vfh = u32be(0);
  const TableCase cases[] = {
      {"stts", cat({vfh, u32be(2), repeat(0, 16)}), "entries=2"},
      {"stts", cat({vfh, u32be(3), repeat(0, 16)}), "(none)"},  // one entry missing
      {"stsc", cat({vfh, u32be(1), repeat(0, 12)}), "entries=1"},
      {"stco", cat({vfh, u32be(2), repeat(0, 8)}), "entries=2"},
      {"co64", cat({vfh, u32be(2), repeat(0, 8)}), "(none)"},
      {"stss", cat({vfh, u32be(0)}), "entries=0"},
      {"ctts", cat({vfh, u32be(1), repeat(0, 8)}), "entries=1"},
      {"stsz", cat({vfh, u32be(0), u32be(3), repeat(0, 12)}), "samples=3"},
      {"stsz", cat({vfh, u32be(0), u32be(4), repeat(0, 12)}), "(none)"},
      {"stsz", cat({vfh, u32be(1024), u32be(1000)}), "samples=1000 sample_size=1024"},
      {"stz2", cat({vfh, u32be(4), u32be(3), repeat(0, 2)}), "samples=3"},
      {"stz2", cat({vfh, u32be(8), u32be(3), repeat(0, 2)}), "(none)"},
      {"stz2", cat({vfh, u32be(5), u32be(0)}), "(none)"},  // no such field size
      // Each field size that exists, and its neighbours, with room for every sample.
      {"stz2", cat({vfh, u32be(16), u32be(3), repeat(0, 6)}), "samples=3"},
      {"stz2", cat({vfh, u32be(15), u32be(3), repeat(0, 6)}), "(none)"},
      {"stz2", cat({vfh, u32be(17), u32be(3), repeat(0, 7)}), "(none)"},
      {"stz2", cat({vfh, u32be(8), u32be(3), repeat(0, 3)}), "samples=3"},
      {"stz2", cat({vfh, u32be(9), u32be(3), repeat(0, 4)}), "(none)"},
      {"stz2", cat({vfh, u32be(7), u32be(3), repeat(0, 3)}), "(none)"},
      {"stz2", cat({vfh, u32be(3), u32be(3), repeat(0, 2)}), "(none)"},
      {"sdtp", cat({vfh, repeat(0, 5)}), "samples=5"},
      {"sgpd", cat({ByteVec{1, 0, 0, 0}, str("roll"), u32be(2), u32be(1), repeat(0, 4)}),
       "grouping=\"roll\" entries=1"},
      // Version 2 adds a 4-byte default sample description index before the count.
      {"sgpd", cat({ByteVec{2, 0, 0, 0}, str("roll"), u32be(2), u32be(1), u32be(2), repeat(0, 4)}),
       "grouping=\"roll\" entries=2"},
      {"sbgp", cat({vfh, str("roll"), u32be(1), repeat(0, 8)}), "grouping=\"roll\" entries=1"},
      {"sbgp", cat({ByteVec{1, 0, 0, 0}, str("roll"), u32be(9), u32be(1), repeat(0, 8)}),
       "grouping=\"roll\" entries=1"},
      {"sbgp", cat({vfh, str("roll"), u32be(2), repeat(0, 8)}), "(none)"},
      {"stts", ByteVec{0, 0}, "(none)"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // Every table type maps to the sample table decoder when looked up with an empty parent
    // FourCC.
    EXPECT_EQ(box_type(four(c.type), {}).decoder, decoder::sample_table);
    // sdtp has no count field: each byte after version and flags is one sample. sbgp version 1 has
    // a grouping parameter word (9 here) before its count, and each sbgp entry takes 8 bytes.
    EXPECT_EQ(shown(decode_sample_table(four(c.type), bytes_of(c.payload))), c.want);
  }
  // After version and flags comes a count of 2 boxes. avc1, an empty 8-byte box, sits at 8, and
  // mp4a, 9 bytes long, sits at 16. Fewer boxes than counted fails, as does a box whose size is
  // below its 8-byte header.
  const auto entries = sample_entries(bytes_of(cat({vfh, u32be(2), box("avc1", {}), box("mp4a", {1})})));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(type_text((*entries)[1].format), "mp4a");
  EXPECT_EQ((*entries)[1].offset, 16u);
  EXPECT_FALSE(sample_entries(bytes_of(cat({vfh, u32be(2), box("avc1", {})}))));
  EXPECT_FALSE(sample_entries(bytes_of(cat({vfh, u32be(1), box_with_size(7, "avc1", {})}))));
}

// After the major brand and the 32-bit minor version, the rest must be whole 4-byte brands, so 2
// leftover bytes fail.
TEST(Decoders, FileTypeAndUuid) {
  EXPECT_EQ(shown(decode_file_type(bytes_of(cat({str("isom"), u32be(512), str("isomqt  ")})))),
            "major=\"isom\" minor=512 compatible=\"isom,qt  \"");
  EXPECT_EQ(shown(decode_file_type(bytes_of(cat({str("isom"), u32be(0)})))),
            "major=\"isom\" minor=0 compatible=\"\"");
  EXPECT_EQ(shown(decode_file_type(bytes_of(cat({str("isom"), u32be(0), str("ab")})))), "(none)");
  // A brand with a comma or a byte outside printable ASCII: the whole field as
  // hex brands, bare, so that no two lists read the same.
  const Case brands[] = {
      {"a literal ????", cat({str("????"), u32be(0), str("????")}),
       "major=\"????\" minor=0 compatible=\"????\""},
      {"a zero brand", cat({u32be(0), u32be(0), str("isom"), u32be(0)}),
       "major=0x00000000 minor=0 compatible=0x69736f6d,0x00000000"},
      {"a comma", cat({str("heic"), u32be(0), str("i,f,heic")}),
       "major=\"heic\" minor=0 compatible=0x692c662c,0x68656963"},
      {"a copyright sign", cat({str("\xA9" "xyz"), u32be(0), str("mp42")}),
       "major=0xa978797a minor=0 compatible=\"mp42\""},
  };
  // One bad brand turns only its own field into hex, as the comma case shows; the major brand
  // keeps its quoted form.
  for (const Case& c : brands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(decode_file_type(bytes_of(c.bytes))), c.want);
  }
  // With XMP_UUID's 16 bytes, decode_uuid adds the packet fields, and its second and third
  // arguments come back as packet_length and packet_offset. Any other id shows only the uuid, and
  // fewer than 16 bytes fail.
  const ByteVec xmp(XMP_UUID, XMP_UUID + 16);
  EXPECT_EQ(shown(decode_uuid(bytes_of(xmp), 100, 116)),
            "uuid=be7acfcb-97a9-42e8-9c71-999491e3afac packet=XMP packet_offset=116 packet_length=100");
  EXPECT_EQ(shown(decode_uuid(bytes_of(repeat(0x11, 16)), 100, 20)),
            "uuid=11111111-1111-1111-1111-111111111111");
  EXPECT_EQ(shown(decode_uuid(bytes_of(repeat(0x11, 15)), 100, 15)), "(none)");
}

// The whole --all listing, either as text lines or as JSON records.
std::string all_listing(const ByteVec& file, bool json = false) {
  return json ? listing_json(file, Mode::all) : listing_text(file, Mode::all);
}

// The walker hands each box to its decoder only where it belongs, and a box
// whose bytes do not fit keeps its preview.
TEST(Decoders, InTheListing) {
  // Sizes traced: @nam is 8 + 2 + 2 + 4 = 16 at 32, @bad 13 at 48, titl 20 at 61, and chpl 8 + 4 +
  // 1 + 8 + 1 + 1 = 23 at 81. That makes udta 8 + 72 = 80 and moov 88.
  const ByteVec udta = box("udta", cat({
      box("\xA9nam", cat({u16be(4), u16be(0), str("Caf\x8E")})),
      box("\xA9" "bad", cat({u16be(9), u16be(0x55C4), str("x")})),
      box("titl", cat({u32be(0), u16be(0x15C7), ByteVec{0xFE, 0xFF, 0, 'H', 0, 'i'}})),
      box("chpl", cat({u32be(0), ByteVec{1}, u64be(10'000'000), ByteVec{1}, str("A")})),
  }));
  // After moov come mdat (8 + 100 = 108 at 104), a top-level titl (17 at 212), and a second, empty
  // moov at 229, which is ignored. Last is a box at 237 that claims 99 bytes when only 8 remain.
  const ByteVec file = cat({box("ftyp", cat({str("mp42"), u32be(1)})),
                            box("moov", udta),
                            box("mdat", repeat(0xAB, 100)),
                            box("titl", cat({u32be(0), u16be(0x15C7), str("top")})),
                            box("moov", {}),
                            box_with_size(99, "junk", {})});
  // @bad claims a 9-byte text but only 1 byte is present, so it keeps its hex preview. The 0xA9
  // byte shows as @ in the text listing. The chapter start of 10,000,000 ticks of 100 ns is one
  // second.
  EXPECT_EQ(all_listing(file),
            "ftyp (size=16, @ 0) major=\"mp42\" minor=1 compatible=\"\"\n"
            "moov (size=88, @ 16)\n"
            "  udta (size=80, @ 24)\n"
            "    @nam (size=16, @ 32) \"Title\" lang=mac:0 text=\"Caf\xC3\xA9\"\n"
            "    @bad (size=13, @ 48) hex: 00 09 55 c4 78\n"
            "    titl (size=20, @ 61) \"Title\" lang=eng text=\"Hi\"\n"
            "    chpl (size=23, @ 81) \"Chapter List\" count=1\n"
            "      [1] start=0:00:01.000 title=\"A\"\n"
            "mdat (size=108, @ 104)\n"
            // 3GPP assets are read only in a udta.
            "titl (size=17, @ 212) hex: 00 00 00 00 15 c7 74 6f 70\n"
            "moov (size=8, @ 229) (ignored: not the first moov)\n"
            "[malformed @ 237, size=99]\n");
  // In JSON the 0xA9 byte becomes the UTF-8 for ©. The value starts at 40, just past the 8-byte
  // header, and runs 8 bytes. The chapter entry sits at 81 + 8 + 4 + 1 = 94, after chpl's header,
  // version and flags, and count.
  const std::string json = all_listing(file, true);
  EXPECT_TRUE(has_record(json, "{\"record\":\"decoded\",\"type\":\"\xC2\xA9nam\",\"offset\":32,"
                               "\"size\":16,\"header_length\":8,\"depth\":2,"
                               "\"path\":[\"moov\",\"udta\",\"\xC2\xA9nam\"],\"label\":\"Title\","
                               "\"values\":[{\"offset\":40,\"length\":8,\"fields\":{\"lang\":\"mac:0\","
                               "\"text\":\"Caf\xC3\xA9\"}}]}"))
      << json;
  // Bytes that do not fit: the leaf record it always was.
  EXPECT_TRUE(has_record(json, "{\"record\":\"leaf\",\"type\":\"\xC2\xA9" "bad\",\"offset\":48,"
                               "\"size\":13,\"header_length\":8,\"depth\":2,"
                               "\"path\":[\"moov\",\"udta\",\"\xC2\xA9" "bad\"],"
                               "\"payload\":{\"offset\":56,\"length\":5,\"hex\":\"000955c478\"}}"))
      << json;
  EXPECT_TRUE(has_record(json, "{\"record\":\"entry\",\"index\":1,\"offset\":94,\"depth\":3,"
                               "\"fields\":{\"start\":\"0:00:01.000\",\"title\":\"A\"}}"))
      << json;
  EXPECT_TRUE(has_record(json, "{\"record\":\"container\",\"type\":\"moov\",\"offset\":229,"
                               "\"size\":8,\"header_length\":8,\"depth\":0,\"path\":[\"moov\"],"
                               "\"ignored\":true}"))
      << json;
  // Bytes at offset 0 that no format's signature names keep the malformed report.
  EXPECT_EQ(all_listing(cat({u32be(0x7FFFFFFF), str("junk"), repeat(0, 4)})),
            "[malformed @ 0, size=2147483647]\n");
}

// Under --all every text from the file, names too, shows a line feed as \n and
// a carriage return as \r: one record is one line, whatever a tag holds. The
// plain listing keeps the bytes.
TEST(Decoders, OneRecordOneLine) {
  // keys holds one mdta key whose name contains LF and CR. The ilst item named by key index 1
  // holds a text with CR, and the ---- item carries mean and name boxes with LF and CR too.
  const ByteVec keys = box("keys", cat({u32be(0), u32be(1), box("mdta", str("a\nb\rc"))}));
  const ByteVec keyed = box(std::string("\0\0\0\1", 4), data(1, str("x\ry")));
  const ByteVec freeform = box("----", cat({mean("m\n"), name("n\r"), data(1, str("v"))}));
  const ByteVec file = box("moov", cat({meta(cat({keys, box("ilst", cat({keyed, freeform}))})),
                                        box("udta", cat({box("Xtra", xtra_entry("X\nY", 1, 8, utf16le("v\nw"))),
                                                         box("name", str("p\rq"))}))}));
  // Each wanted piece must show the escaped \n or \r in the --all text, including the udta name
  // box's text.
  const std::string all = all_listing(file);
  for (const char* want : {"[1] mdta \"a\\nb\\rc\"\n", "\"a\\nb\\rc\" (size=", "type=1 text=\"x\\ry\"",
                           "mean=\"m\\n\" name=\"n\\r\" ", "\"X\\nY\" count=1 ", "name (size=11, @ ",
                           ") \"p\\rq\"\n"}) {
    EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
  }
  // No raw carriage return may remain anywhere in the --all text.
  EXPECT_EQ(all.find('\r'), std::string::npos) << all;
  // As many lines as records.
  const std::string json = all_listing(file, true);
  // Text and JSON must have the same number of line feeds, which holds only if no record in either
  // output spills onto a second line.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), std::count(json.begin(), json.end(), '\n'));

  // The plain mode keeps the raw LF and CR bytes in the Xtra name and value and in the name box.
  const std::string plain = listing_text(file, Mode::plain);
  EXPECT_NE(plain.find("\"X\nY\" count=1 Unicode \"v\nw\"\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\"p\rq\""), std::string::npos) << plain;
}

}  // namespace
}  // namespace boxwalk::test
