// image_metadata_test.cpp: the Exif reader, the XMP reader and the item boxes
// of image files, on layouts they know and on bytes that must be reported,
// never followed.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "decoders/exif.h"
#include "decoders/heif_items.h"
#include "decoders/heif_properties.h"
#include "decoders/xmp.h"
#include "walk/box_types.h"
#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// Renders each line's fields with fields_text and ends every one with a newline, so an empty list
// gives "" and tests can compare whole listings as one string.
template <class Line>
std::string lines_text(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += fields_text(line.fields) + "\n";
  return out;
}
// Takes any result that exposes all() and forwards to the vector overload. For a std::vector the
// first template is more specialised, so it is picked and this one is not used.
template <class Lines>
std::string lines_text(const Lines& lines) {
  return lines_text(lines.all());
}

// A big-endian TIFF block: header, IFD0 at 8 with `entries` (12 bytes each)
// and `next`, then `tail` (at 8 + 2 + 12n + 4).
ByteVec tiff(const std::vector<ByteVec>& entries, std::uint32_t next, const ByteVec& tail = {}) {
  // Writes "MM" (big-endian), the magic 42 and IFD0's offset 8, then the entry count as 16 bits.
  // Each entry follows with no padding, so entry k starts at 10 + 12k.
  ByteVec out = cat({str("MM"), u16be(42), u32be(8), u16be(static_cast<std::uint16_t>(entries.size()))});
  for (const ByteVec& e : entries) out.insert(out.end(), e.begin(), e.end());
  // The 4-byte next-IFD offset closes IFD0, and the tail follows it at once. Values that do not
  // fit in 4 bytes can therefore point at tail_at(n).
  out = cat({out, u32be(next), tail});
  return out;
}
// Gives 12 bytes only when value4 holds exactly 4 bytes. Those bytes are either the value itself
// or an offset into the block, as TIFF requires.
ByteVec entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const ByteVec& value4) {
  return cat({u16be(tag), u16be(type), u32be(count), value4});
}
// Gives the first byte after an IFD0 of n entries and its next pointer. For example, 5 entries
// give 8 + 2 + 60 + 4 = 74.
std::uint32_t tail_at(std::size_t entries) { return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4); }

// Covers types that fit inline and types stored in the tail. The RATIONAL 72/1 sits at tail_at(5)
// = 74, and the 8-byte Software text follows at 82. Each entry's reported offset is 10 + 12k.
TEST(Exif, ValuesByType) {
  const ByteVec block = tiff({entry(0x010F, 2, 4, str(std::string_view("Abc\0", 4))), entry(0x0112, 3, 1, cat({u16be(6), u16be(0)})),
                              entry(0x011A, 5, 1, u32be(tail_at(5))), entry(0x9999, 7, 3, {1, 2, 255, 0}),
                              entry(0x0131, 2, 8, u32be(tail_at(5) + 8))},
                             0, cat({u32be(72), u32be(1), str(std::string_view("Longer!\0", 8))}));
  // The ASCII values lose their final NUL in text=. The unnamed tag 0x9999 (39321) gets no name=
  // and shows its UNDEFINED bytes as hex.
  EXPECT_EQ(lines_text(read_exif(block)),
            "byte_order=big-endian offset=0\n"
            "ifd=IFD0 offset=8 entries=5\n"
            "ifd=IFD0 tag=271 name=\"Make\" offset=10 type=ASCII count=4 text=\"Abc\"\n"
            "ifd=IFD0 tag=274 name=\"Orientation\" offset=22 type=SHORT count=1 value=6 meaning=\"Rotate 90 CW\"\n"
            "ifd=IFD0 tag=282 name=\"XResolution\" offset=34 type=RATIONAL count=1 value=72/1\n"
            "ifd=IFD0 tag=39321 offset=46 type=UNDEFINED count=3 hex=0102ff\n"
            "ifd=IFD0 tag=305 name=\"Software\" offset=58 type=ASCII count=8 text=\"Longer!\"\n");
}

// Tag names as people know them, at and around the places a table shifts.
TEST(Exif, TagNames) {
  // One lookup: the IFD the tag is read in, the tag number, and the name wanted, where "" means no
  // name.
  struct Case {
    std::string_view ifd;
    std::uint16_t tag;
    std::string_view want;
  };
  // Names depend on the IFD. The same 0x0112 is Orientation in IFD0 but has no name in ExifIFD.
  // GPS 32 lies past the last GPS tag checked (31), so it gets "".
  const Case cases[] = {
      {"GPS", 17, "GPSImgDirection"}, {"GPS", 18, "GPSMapDatum"}, {"GPS", 19, "GPSDestLatitudeRef"},
      {"GPS", 0, "GPSVersionID"},     {"GPS", 31, "GPSHPositioningError"}, {"GPS", 32, ""},
      {"IFD0", 0x0112, "Orientation"}, {"IFD1", 0x0128, "ResolutionUnit"},
      {"ExifIFD", 0x9207, "MeteringMode"}, {"ExifIFD", 0x9208, "LightSource"},
      {"ExifIFD", 0xA403, "WhiteBalance"}, {"ExifIFD", 0xA406, "SceneCaptureType"},
      {"ExifIFD", 0x0112, ""}, {"InteropIFD", 2, "InteropVersion"},
  };
  // Each lookup is checked alone, so one wrong name does not hide the others.
  for (const Case& c : cases) {
    // The trace labels a failure with the IFD and tag that caused it.
    SCOPED_TRACE(std::string(c.ifd) + " " + std::to_string(c.tag));
    EXPECT_EQ(exif_tag_name(c.ifd, c.tag), c.want);
  }
}

// Enumerated values by name: every Orientation, the edges of other tables, and
// the values that have none.
TEST(Exif, ValueNames) {
  // The value is a 32-bit number. Single-letter GPS references such as 'N' are given as their
  // character codes.
  struct Case {
    std::string_view ifd;
    std::uint16_t tag;
    std::uint32_t value;
    std::optional<std::string> want;
  };
  // Orientation is named only for 1 to 8, so 0 and 9 give nullopt, and IFD1 shares IFD0's table.
  // ColorSpace names 0xFFFF but not 0xFFFE, which shows that the table is matched value by value
  // and not by range.
  const Case cases[] = {
      {"IFD0", 0x0112, 0, std::nullopt},
      {"IFD0", 0x0112, 1, "Horizontal (normal)"},
      {"IFD0", 0x0112, 2, "Mirror horizontal"},
      {"IFD0", 0x0112, 3, "Rotate 180"},
      {"IFD0", 0x0112, 4, "Mirror vertical"},
      {"IFD0", 0x0112, 5, "Mirror horizontal and rotate 270 CW"},
      {"IFD0", 0x0112, 6, "Rotate 90 CW"},
      {"IFD0", 0x0112, 7, "Mirror horizontal and rotate 90 CW"},
      {"IFD0", 0x0112, 8, "Rotate 270 CW"},
      {"IFD0", 0x0112, 9, std::nullopt},
      {"IFD1", 0x0112, 8, "Rotate 270 CW"},
      {"IFD0", 0x0128, 1, "None"}, {"IFD0", 0x0128, 2, "inches"}, {"IFD0", 0x0128, 3, "cm"},
      {"ExifIFD", 0xA001, 1, "sRGB"}, {"ExifIFD", 0xA001, 2, "Adobe RGB"},
      {"ExifIFD", 0xA001, 0xFFFF, "Uncalibrated"}, {"ExifIFD", 0xA001, 0xFFFE, std::nullopt},
      {"ExifIFD", 0x8822, 0, "Not Defined"}, {"ExifIFD", 0x8822, 2, "Program AE"},
      {"ExifIFD", 0x8822, 8, "Landscape"}, {"ExifIFD", 0x8822, 9, std::nullopt},
      {"ExifIFD", 0x9207, 5, "Multi-segment"}, {"ExifIFD", 0x9207, 255, "Other"},
      {"ExifIFD", 0x9207, 7, std::nullopt},
      {"ExifIFD", 0x9208, 4, "Flash"}, {"ExifIFD", 0x9208, 21, "D65"}, {"ExifIFD", 0x9208, 5, std::nullopt},
      {"ExifIFD", 0xA403, 0, "Auto"}, {"ExifIFD", 0xA403, 1, "Manual"}, {"ExifIFD", 0xA403, 2, std::nullopt},
      {"ExifIFD", 0xA406, 3, "Night"}, {"ExifIFD", 0xA406, 4, std::nullopt},
      {"GPS", 1, 'N', "North"}, {"GPS", 1, 'S', "South"}, {"GPS", 3, 'E', "East"}, {"GPS", 3, 'W', "West"},
      {"GPS", 1, 'E', std::nullopt},
      {"GPS", 5, 0, "Above Sea Level"}, {"GPS", 5, 1, "Below Sea Level"}, {"GPS", 5, 2, std::nullopt},
      {"GPS", 12, 'K', "km/h"}, {"GPS", 14, 'T', "True North"}, {"GPS", 16, 'M', "Magnetic North"},
      // A tag without named values, and the Orientation tag in the wrong IFD.
      {"IFD0", 0x0100, 1, std::nullopt}, {"ExifIFD", 0x0112, 6, std::nullopt},
  };
  // Compares optionals, so a name where none is wanted fails as surely as a wrong name.
  for (const Case& c : cases) {
    // The trace carries the IFD, tag and value of the failing case.
    SCOPED_TRACE(std::string(c.ifd) + " " + std::to_string(c.tag) + " " + std::to_string(c.value));
    EXPECT_EQ(exif_value_meaning(c.ifd, c.tag, c.value), c.want);
  }
}

// Flash by its bits: fired, the return light, the mode, no flash function, red-eye.
TEST(Exif, FlashBits) {
  // Bit 0 is fired and bits 1-2 are the return state: 0x05 gives 10 (not detected) and 0x07 gives
  // 11 (detected). Bits 3-4 are the mode: 0x08 is On, 0x10 is Off and 0x18 is Auto. 0x20 means no
  // flash function and 0x40 means red-eye. 0x03 sets return bits 01, which yields only "Fired".
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0x00, "No Flash"},
      {0x01, "Fired"},
      {0x05, "Fired, Return not detected"},
      {0x07, "Fired, Return detected"},
      {0x03, "Fired"},  // a return value of 1 is reserved: not named
      {0x08, "On, Did not fire"},
      {0x09, "On, Fired"},
      {0x10, "Off, Did not fire"},
      {0x18, "Auto, Did not fire"},
      {0x19, "Auto, Fired"},
      {0x1F, "Auto, Fired, Return detected"},
      {0x20, "No flash function"},
      {0x30, "Off, No flash function"},
      {0x41, "Fired, Red-eye reduction"},
      {0x47, "Fired, Red-eye reduction, Return detected"},
      {0x59, "Auto, Fired, Red-eye reduction"},
  };
  // Structured bindings pair each raw Flash value with the text wanted.
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(exif_flash_text(value), want);
    // The generic value-name lookup for tag 0x9209 must give the same text as exif_flash_text,
    // wrapped in an optional.
    EXPECT_EQ(exif_value_meaning("ExifIFD", 0x9209, value), std::string(want));
  }
}

// Values people read in another form: versions as their digits, exposure
// times as fractions, f-numbers to one decimal, the GPS version dotted.
TEST(Exif, ValuesAsPeopleWriteThem) {
  // ExifIFD at 8 + 2 + 12 + 4 = 26, its rationals after its 5 entries.
  const std::uint32_t exif_at = tail_at(1);
  // The ExifIFD holds 6 entries, so its rationals start at 26 + 2 + 72 + 4 = 104. They are
  // followed by 112 for 10/600 and 120 for 28/10.
  const std::uint32_t values_at = exif_at + 2 + 12 * 6 + 4;
  // The count, six entries and a zero next pointer come first. The three rationals then fill the
  // bytes the first entries point at.
  const ByteVec exif_ifd = cat({
      u16be(6),
      entry(0x829A, 5, 1, u32be(values_at)),       // 1/60
      entry(0x829A, 5, 1, u32be(values_at + 8)),   // 10/600: also 1/60
      entry(0x829D, 5, 1, u32be(values_at + 16)),  // 28/10: 2.8
      entry(0x9000, 7, 4, str("0232")),
      entry(0xA000, 7, 4, str("01x0")),            // not digits: no meaning
      entry(0x9209, 3, 1, cat({u16be(0x07), u16be(0)})),
      u32be(0),
      u32be(1), u32be(60), u32be(10), u32be(600), u32be(28), u32be(10),
  });
  // IFD0's single LONG 0x8769 points at 26, which is exactly tail_at(1). Passing exif_ifd as the
  // tail therefore places it where the pointer says.
  const ByteVec block = tiff({entry(0x8769, 4, 1, u32be(exif_at))}, 0, exif_ifd);
  // The meaning reduces fractions (10/600 becomes 1/60) and shows FNumber 28/10 as 2.8. The
  // version bytes "0232" are shown as text, but "01x0" has a non-digit, so FlashpixVersion gets
  // only hex.
  EXPECT_EQ(lines_text(read_exif(block)),
            "byte_order=big-endian offset=0\n"
            "ifd=IFD0 offset=8 entries=1\n"
            "ifd=IFD0 tag=34665 name=\"ExifIFD\" offset=10 type=LONG count=1 value=26\n"
            "ifd=ExifIFD offset=26 entries=6\n"
            "ifd=ExifIFD tag=33434 name=\"ExposureTime\" offset=28 type=RATIONAL count=1 value=1/60 meaning=\"1/60\"\n"
            "ifd=ExifIFD tag=33434 name=\"ExposureTime\" offset=40 type=RATIONAL count=1 value=10/600 meaning=\"1/60\"\n"
            "ifd=ExifIFD tag=33437 name=\"FNumber\" offset=52 type=RATIONAL count=1 value=28/10 meaning=\"2.8\"\n"
            "ifd=ExifIFD tag=36864 name=\"ExifVersion\" offset=64 type=UNDEFINED count=4 hex=30323332 meaning=\"0232\"\n"
            "ifd=ExifIFD tag=40960 name=\"FlashpixVersion\" offset=76 type=UNDEFINED count=4 hex=30317830\n"
            "ifd=ExifIFD tag=37385 name=\"Flash\" offset=88 type=SHORT count=1 value=7 meaning=\"Fired, Return detected\"\n");
}

// Builds a little-endian block by hand, because tiff() and entry() only write big-endian integers.
TEST(Exif, LittleEndianAndGpsAsDegrees) {
  // II: every integer little-endian; GPS IFD at 26 with S, W and below sea level.
  auto le16 = [](std::uint16_t v) { return ByteVec{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; };
  auto le32 = [](std::uint32_t v) {
    return ByteVec{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  // Uses the same layout as entry(), but every integer is little-endian. Inline strings such as
  // "S\0\0\0" keep their byte order.
  auto le_entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, const ByteVec& v) {
    return cat({le16(tag), le16(type), le32(count), v});
  };
  const std::uint32_t gps = 8 + 2 + 12 + 4;               // 26
  // The GPS IFD has 6 entries: 26 + 2 + 72 + 4 = 104. Latitude's three rationals take 104 to 127,
  // and the 5/2 at 128 (data + 24) is shared by Longitude and Altitude.
  const std::uint32_t data = gps + 2 + 12 * 6 + 4;        // 104
  // IFD0 holds one pointer to the GPS IFD. The GPS IFD holds LatitudeRef S, Latitude, LongitudeRef
  // W, Longitude, AltitudeRef BYTE 1 (below sea level) and Altitude, followed by the rational
  // data.
  const ByteVec block = cat({str("II"), le16(42), le32(8), le16(1), le_entry(0x8825, 4, 1, le32(gps)), le32(0),
                             le16(6), le_entry(1, 2, 2, str(std::string_view("S\0\0\0", 4))), le_entry(2, 5, 3, le32(data)),
                             le_entry(3, 2, 2, str(std::string_view("W\0\0\0", 4))), le_entry(4, 5, 1, le32(data + 24)),
                             le_entry(5, 1, 1, ByteVec{1, 0, 0, 0}), le_entry(6, 5, 1, le32(data + 24)), le32(0),
                             le32(48), le32(1), le32(30), le32(1), le32(36), le32(1), le32(5), le32(2)});
  // Lines are searched for rather than matched whole, so only the signed conversions are pinned
  // down.
  const std::string text = lines_text(read_exif(block));
  EXPECT_NE(text.find("byte_order=little-endian"), std::string::npos) << text;
  // 48 + 30/60 + 36/3600 = 48.51, made negative because the reference is S. The GPS IFD starts at
  // 26, so its second entry is at 28 + 12 = 40.
  EXPECT_NE(text.find("tag=2 name=\"GPSLatitude\" offset=40 type=RATIONAL count=3 value=48/1 30/1 36/1 degrees=-48.51\n"),
            std::string::npos) << text;
  // Longitude 5/2 = 2.5 degrees, negative because its reference is W.
  EXPECT_NE(text.find("value=5/2 degrees=-2.5\n"), std::string::npos) << text;
  // Altitude 5/2 is given in metres, negative because AltitudeRef is 1.
  EXPECT_NE(text.find("value=5/2 metres=-2.5\n"), std::string::npos) << text;
}

TEST(Exif, MalformedBlocksAreReportedNotFollowed) {
  // Each case holds a label, the block, and one listing line that must appear somewhere in its
  // output.
  struct Case {
    const char* what;
    ByteVec block;
    const char* expected;  // a line of the listing
  };
  // Each case breaks one rule. IFD1's next offset 8 is IFD0 again. Offset 5000 lies past the
  // block, and 2 lies inside the 8-byte header. Count 20 needs bytes past the 5 of "short", while
  // count 5 ends exactly on the last byte and is read. A LONG count of 0xFFFFFFFF needs more bytes
  // than any 32-bit size. Three entries are claimed but only one is present. A second 0x8825
  // pointer is refused even though it points at a valid empty IFD.
  const Case cases[] = {
      {"IFD1 is IFD0 again", tiff({entry(0x010F, 2, 2, str(std::string_view("A\0\0\0", 4)))}, 8),
       "ifd=IFD1 problem=\"IFD already read: a loop, not followed\"\n"},
      {"Exif IFD outside the block", tiff({entry(0x8769, 4, 1, u32be(5000))}, 0),
       "ifd=ExifIFD problem=\"IFD outside the block, not followed\"\n"},
      {"Exif IFD pointing into the header", tiff({entry(0x8769, 4, 1, u32be(2))}, 0),
       "ifd=ExifIFD problem=\"IFD outside the block, not followed\"\n"},
      {"a value past the end", tiff({entry(0x010F, 2, 20, u32be(tail_at(1)))}, 0, str("short")),
       "ifd=IFD0 tag=271 name=\"Make\" offset=10 type=ASCII count=20 problem=\"value outside the block\"\n"},
      {"a value that ends exactly at the end", tiff({entry(0x010F, 2, 5, u32be(tail_at(1)))}, 0, str("short")),
       "ifd=IFD0 tag=271 name=\"Make\" offset=10 type=ASCII count=5 text=\"short\"\n"},
      {"a count that cannot fit", tiff({entry(0x0111, 4, 0xFFFFFFFF, u32be(8))}, 0),
       "ifd=IFD0 tag=273 offset=10 type=LONG count=4294967295 problem=\"value outside the block\"\n"},
      {"more entries than the block holds",
       cat({str("MM"), u16be(42), u32be(8), u16be(3), entry(0x0112, 3, 1, u32be(0))}),
       "ifd=IFD0 problem=\"entries past the end of the block\"\n"},
      {"two pointers to the GPS IFD",
       tiff({entry(0x8825, 4, 1, u32be(tail_at(2))), entry(0x8825, 4, 1, u32be(tail_at(2) + 2))}, 0,
            cat({u16be(0), u16be(0), u32be(0)})),
       "ifd=GPS problem=\"a second pointer to this IFD, not followed\"\n"},
      {"not TIFF", str(std::string_view("XX\0*\0\0\0\x08", 8)), "problem=\"no TIFF header\"\n"},
      {"wrong magic", cat({str("MM"), u16be(43), u32be(8)}), "problem=\"no TIFF header\"\n"},
  };
  // Each block is read separately, so a problem in one case cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reading must finish and list the problem; it must not stop, throw or follow the bad offset.
    const std::string text = lines_text(read_exif(c.block));
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

// Holds one byte more than the text limit, so the ASCII tag must be cut. The SHORT tag reads the
// same 'a' bytes as numbers.
TEST(Exif, LongValuesAreCut) {
  const ByteVec long_text(EXIF_TEXT_LIMIT + 1, 'a');
  // Both entries point at tail_at(2), the start of long_text. The SHORT array therefore decodes
  // pairs of 'a' bytes.
  const ByteVec block = tiff({entry(0x010E, 2, static_cast<std::uint32_t>(long_text.size()), u32be(tail_at(2))),
                              entry(0x0111, 3, EXIF_VALUE_LIMIT + 1, u32be(tail_at(2)))},
                             0, long_text);
  const std::string text = lines_text(read_exif(block));
  EXPECT_NE(text.find("text=\"" + std::string(EXIF_TEXT_LIMIT, 'a') + "\" cut=true\n"), std::string::npos) << text;
  // 17 SHORTs of "aa": 16 shown.
  std::string values;
  // Each SHORT of two 'a' bytes is 0x6161 = 24929. The expected value is EXIF_VALUE_LIMIT copies
  // of it, separated by spaces.
  for (std::size_t i = 0; i < EXIF_VALUE_LIMIT; ++i) values += (i ? " " : "") + std::to_string(0x6161);
  EXPECT_NE(text.find("value=" + values + " cut=true\n"), std::string::npos) << text;
}

// The item's data starts with a 4-byte big-endian count of bytes to skip before the TIFF header,
// so the start is 4 + that count. For example, 6 skips "Exif\0\0" and gives 10.
TEST(Exif, ItemStartsAfterItsOffsetField) {
  EXPECT_EQ(exif_item_tiff_start(cat({u32be(6), str(std::string_view("Exif\0\0MM", 8))})), 10u);
  // An offset of 0 puts the header right after the field, at 4.
  EXPECT_EQ(exif_item_tiff_start(cat({u32be(0), str("MM")})), 4u);
  EXPECT_FALSE(exif_item_tiff_start(cat({u32be(2), str("MM")})));  // points at the end
  // 4 + 0xFFFFFFFF lies far past the 6 bytes, so there is no start.
  EXPECT_FALSE(exif_item_tiff_start(cat({u32be(0xFFFFFFFF), str("MM")})));
  // Two bytes cannot hold the 4-byte offset field at all.
  EXPECT_FALSE(exif_item_tiff_start(str("MM")));
}

// The root carries x:xmptk='T', which is why every good packet's listing includes property=x:xmptk
// text="T".
constexpr std::string_view RDF_OPEN =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='T'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
constexpr std::string_view RDF_CLOSE = "</rdf:RDF></x:xmpmeta>";

// Wraps a Description in the xpacket processing instructions and the xmpmeta/RDF elements, which
// the reader must skip around.
std::string packet(std::string_view description) {
  return std::string("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>") + std::string(RDF_OPEN) +
         std::string(description) + std::string(RDF_CLOSE) + "<?xpacket end='w'?>\n\0\0";
}

// Covers attributes as properties, Alt items numbered from 1 with their xml:lang, entity and
// character references decoded to UTF-8, CDATA kept literally, and parseType='Resource' fields
// named by a slash path. An rdf:resource URI is reported as the text.
TEST(Xmp, PropertiesOfDescriptions) {
  const std::string xml = packet(
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='5'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Eiffel &amp; co &#x263A;</rdf:li>"
      "<rdf:li xml:lang='fr'>Tour</rdf:li></rdf:Alt></dc:title>"
      "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li><![CDATA[<b>]]></rdf:li></rdf:Bag></dc:subject>"
      "<xmp:Label>plain</xmp:Label>"
      "<xmp:Struct rdf:parseType='Resource'><xmp:Field>f</xmp:Field></xmp:Struct>"
      "<dc:source rdf:resource='http://example.com/'/>"
      "</rdf:Description>");
  // Namespaces are listed in the order they are declared, before any property. Properties then
  // follow in document order, with attributes before child elements.
  EXPECT_EQ(lines_text(read_xmp(str(xml))),
            "prefix=x namespace=\"adobe:ns:meta/\"\n"
            "prefix=rdf namespace=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
            "prefix=dc namespace=\"http://purl.org/dc/elements/1.1/\"\n"
            "prefix=xmp namespace=\"http://ns.adobe.com/xap/1.0/\"\n"
            "property=x:xmptk text=\"T\"\n"
            "property=xmp:Rating text=\"5\"\n"
            "property=dc:title list=Alt item=1 lang=x-default text=\"Eiffel & co \xe2\x98\xba\"\n"
            "property=dc:title list=Alt item=2 lang=fr text=\"Tour\"\n"
            "property=dc:subject list=Bag item=1 text=\"a\"\n"
            "property=dc:subject list=Bag item=2 text=\"<b>\"\n"
            "property=xmp:Label text=\"plain\"\n"
            "property=xmp:Struct/xmp:Field text=\"f\"\n"
            "property=dc:source text=\"http://example.com/\"\n");
}

TEST(Xmp, MalformedPacketsStopWhereReadingStopped) {
  // Holds XML_MAX_DEPTH + 1 open elements, so the last one opens one level past the limit.
  std::string deep;
  for (std::size_t i = 0; i <= XML_MAX_DEPTH; ++i) deep += "<a>";
  struct Case {
    std::string xml;
    const char* expected;
  };
  // Each offset is where reading stopped. For "<a><b></a>" that is 6, where "</a>" begins. For "<a
  // b='1></a>" it is 8, the '<' inside the value. For "<a><b>" it is 6, the end of the input. A
  // bad packet yields only its problem line, with nothing read before it.
  const Case cases[] = {
      {"<a><b></a>", "offset=6 problem=\"end tag </a> does not close the open element\"\n"},
      {"<a><b>", "offset=6 problem=\"unclosed element <b>\"\n"},
      {"<a>&foo;</a>", "offset=3 problem=\"unknown entity &foo;\"\n"},
      {"<a>&#0;</a>", "offset=3 problem=\"bad character reference &#0;\"\n"},
      {"<a>&#xD800;</a>", "offset=3 problem=\"bad character reference &#xD800;\"\n"},
      {"<a>&amp</a>", "offset=3 problem=\"unterminated reference\"\n"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
       "offset=0 problem=\"a DTD or declaration, which this reader does not read\"\n"},
      {"<a b='1></a>", "offset=8 problem=\"'<' in an attribute value\"\n"},
      {"<a b='1", "offset=6 problem=\"unclosed attribute value\"\n"},
      {"<a b=1/>", "offset=5 problem=\"attribute value without quotes\"\n"},
      {"<a b='1' b='2'/>", "offset=9 problem=\"attribute b twice\"\n"},
      {"<a/>x", "offset=4 problem=\"text outside the root element\"\n"},
      {"<a/><b/>", "offset=4 problem=\"a second root element\"\n"},
      {"<a><!-- open", "offset=3 problem=\"unclosed comment\"\n"},
      {"", "offset=0 problem=\"no root element\"\n"},
      {deep, "offset=96 problem=\"nesting too deep\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // Compared whole, so no partial property or namespace line may come before the problem.
    EXPECT_EQ(lines_text(read_xmp(str(c.xml))), c.expected);
  }
  // As deep as allowed is read.
  std::string deepest;
  // Exactly XML_MAX_DEPTH levels, closed in order, must be accepted.
  for (std::size_t i = 0; i < XML_MAX_DEPTH; ++i) deepest += "<a>";
  for (std::size_t i = 0; i < XML_MAX_DEPTH; ++i) deepest += "</a>";
  // Plain <a> elements declare no namespaces and hold no properties, so a clean read lists
  // nothing.
  EXPECT_EQ(lines_text(read_xmp(str(deepest))), "");
}

// Character references in hexadecimal and decimal, every digit range at its
// edges; a letter past f is no digit.
TEST(Xmp, CharacterReferences) {
  // One reference placed inside dc:title, with the listing it should give.
  struct Case {
    std::string ref;
    std::string want;  // the text, or the problem
  };
  // The hex cases test each digit range at its edges: 0/9, a/f, A/F, and letters past them (g, G)
  // that must be refused. Other cases refuse 0xC (not allowed as an XML character) and 0x110000
  // (past Unicode), and take 0x10FFFF as four UTF-8 bytes. A missing x, no digits, or a letter in
  // a decimal reference is refused too.
  const Case cases[] = {
      {"&#x41;", "text=\"A\""},         {"&#x30;", "text=\"0\""},
      {"&#x39;", "text=\"9\""},         {"&#x6a;", "text=\"j\""},
      {"&#x6A;", "text=\"j\""},         {"&#x6f;", "text=\"o\""},
      {"&#x6F;", "text=\"o\""},         {"&#x4b;", "text=\"K\""},
      {"&#x4e;", "text=\"N\""},         {"&#xc;", "problem=\"bad character reference &#xc;\""},
      {"&#65;", "text=\"A\""},          {"&#x7E;&#126;", "text=\"~~\""},
      {"&#x10FFFF;", "text=\"\xf4\x8f\xbf\xbf\""},
      {"&#x110000;", "problem=\"bad character reference &#x110000;\""},
      {"&#x6g;", "problem=\"bad character reference &#x6g;\""},
      {"&#x6G;", "problem=\"bad character reference &#x6G;\""},
      {"&#y41;", "problem=\"bad character reference &#y41;\""},
      {"&#x;", "problem=\"bad character reference &#x;\""},
      {"&#4a;", "problem=\"bad character reference &#4a;\""},
  };
  // The opening of a Description whose dc:title holds only the reference.
  const std::string before = "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>";
  // What a good packet lists before dc:title: the three namespaces and the root's xmptk attribute.
  const std::string head = "prefix=x namespace=\"adobe:ns:meta/\"\n"
                           "prefix=rdf namespace=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                           "prefix=dc namespace=\"http://purl.org/dc/elements/1.1/\"\n"
                           "property=x:xmptk text=\"T\"\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    const std::string xml = packet(before + c.ref + "</dc:title></rdf:Description>");
    const std::string text = lines_text(read_xmp(str(xml)));
    // A packet that is not well-formed is its problem alone, where the reference starts.
    const std::size_t at = xml.find(c.ref);
    // Cases that start with "text=" expect the normal listing. All others expect just the problem
    // at that offset.
    const std::string want = c.want.starts_with("text=") ? head + "property=dc:title " + c.want + "\n"
                                                         : "offset=" + std::to_string(at) + " " + c.want + "\n";
    EXPECT_EQ(text, want);
  }
}

TEST(Xmp, UndeclaredPrefixIsReported) {
  // The zz prefix is declared nowhere. Reading carries on: the earlier lines are kept and the
  // problem comes last, with no offset.
  EXPECT_EQ(lines_text(read_xmp(str(packet("<rdf:Description zz:a='1'/>")))),
            "prefix=x namespace=\"adobe:ns:meta/\"\n"
            "prefix=rdf namespace=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
            "property=x:xmptk text=\"T\"\n"
            "problem=\"undeclared prefix in zz:a\"\n");
}

// A whole image file: ftyp, a meta with items, and an mdat.
std::string listing(const ByteVec& file) { return listing_text(file, Mode::all); }

TEST(ItemMeta, LocationsOfEveryConstructionAndVersion) {
  // iloc version 1 with 4-byte offsets, lengths, base offsets and indexes:
  // item 1 in the file, item 2 in the idat (base 2 + extent 1), item 3 inside item 1.
  const ByteVec iloc = box("iloc", cat({u32be(0x01000000), ByteVec{0x44, 0x44}, u16be(3),
                                        u16be(1), u16be(0), u16be(0), u32be(100), u16be(1), u32be(7), u32be(0), u32be(10),
                                        u16be(2), u16be(1), u16be(0), u32be(2), u16be(1), u32be(0), u32be(1), u32be(3),
                                        u16be(3), u16be(2), u16be(0), u32be(0), u16be(1), u32be(0), u32be(4), u32be(2)}));
  // Three infe boxes of version 2 with IDs 1 to 3. Each has protection 0, type "mime", the name
  // "n" and content type "text/plain", each ended by a NUL.
  const ByteVec infe = [] {
    ByteVec out;
    for (const std::uint16_t id : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}}) {
      out = cat({out, box("infe", cat({u32be(0x02000000), u16be(id), u16be(0), str("mime"), str(std::string_view("n\0", 2)),
                                      str(std::string_view("text/plain\0", 11))}))});
    }
    return out;
  }();
  // The 16-byte ftyp comes first. pitm (version 0, 16-bit ID) makes item 1 primary. iinf version 1
  // carries a 32-bit entry count of 3. The idat holds "abcdef" and is the last thing in the file.
  const ByteVec file = cat({box("ftyp", cat({str("mif1"), u32be(0)})),
                            meta(cat({box("pitm", cat({u32be(0), u16be(1)})), iloc,
                                      box("iinf", cat({u32be(0x01000000), u32be(3), infe})),
                                      box("idat", str("abcdef"))}))});
  const std::string text = listing(file);
  // The idat payload starts 8 bytes into the idat box at the end of the meta.
  const std::size_t idat_payload = file.size() - 6;
  // The size is 16 bytes of header and fields plus 3 items of 24 bytes each, giving 88. The offset
  // is 42: the 16-byte ftyp, the meta's 12-byte header and the 14-byte pitm.
  EXPECT_NE(text.find("iloc (size=88, @ 42) version=1 offset_size=4 length_size=4 base_offset_size=4 "
                      "index_size=4 items=3\n"), std::string::npos) << text;
  // Item 1's file offset is its base 100 plus extent offset 0.
  EXPECT_NE(text.find("      [1] index=7 offset=100 length=10\n"), std::string::npos) << text;
  // Item 2's base 2 plus offset 1 gives idat_offset 3. That position is also given as an absolute
  // file offset.
  EXPECT_NE(text.find("      [1] index=0 offset=" + std::to_string(idat_payload + 3) +
                      " idat_offset=3 length=3\n"), std::string::npos) << text;
  // Item 3 is built from item 1's bytes, so only item_offset is shown, with no file position.
  EXPECT_NE(text.find("      [1] index=0 item_offset=4 length=2\n"), std::string::npos) << text;
  // The iinf starts right after iloc, at 42 + 88 = 130. Its size is 16 bytes of header and count
  // plus three 33-byte infe boxes, giving 115.
  EXPECT_NE(text.find("iinf (size=115, @ 130) version=1 entries=3\n"), std::string::npos) << text;
  // The item summary repeats the location. primary=false because pitm names item 1.
  EXPECT_NE(text.find("[2] item=2 item_type=\"mime\" name=\"n\" content_type=\"text/plain\" primary=false "
                      "construction=idat offset=" + std::to_string(idat_payload + 3) +
                      " idat_offset=3 length=3\n"), std::string::npos) << text;
}

// Occurrences of `part` in `text`.
std::size_t occurrences(const std::string& text, std::string_view part) {
  // Counts matches that overlap, since each search resumes one byte after the last match.
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The lines below XMP items are paid for by the item boxes (one per 4 bytes)
// and by the packet's own bytes (one per CONTENTS_BYTES_PER_LINE), each byte of
// the file once: a second item over nearly the same bytes has only the file's
// bytes the first did not take.
TEST(ItemMeta, PacketsPayForTheirLinesWithTheirOwnBytesOnce) {
  // 400 empty dc:x elements: each is one property with empty text, far more lines than the
  // packet's bytes pay for.
  std::string description;
  for (int i = 0; i < 400; ++i) description += "<dc:x/>";
  // Item 1 covers the 40 trailing spaces and item 2 stops before them. That gives the two items
  // slightly different ranges over the same packet.
  const std::string padding(40, ' ');
  const ByteVec packet = str("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                             "<rdf:Description xmlns:dc='D'>" + description +
                             "</rdf:Description></rdf:RDF></x:xmpmeta>" + padding);
  // An infe of version 2 with an empty name and the XMP content type, so both items are read as
  // XMP packets.
  const auto infe = [](std::uint16_t id) {
    return box("infe", cat({u32be(0x02000000), u16be(id), u16be(0), str("mime"), ByteVec{0},
                            str(std::string_view("application/rdf+xml\0", 20))}));
  };
  // iinf version 0 uses a 16-bit entry count, here 2.
  const ByteVec iinf = box("iinf", cat({u32be(0), u16be(2), infe(1), infe(2)}));
  const ByteVec ftyp = box("ftyp", cat({str("mif1"), u32be(0)}));
  // iloc version 0 with 4-byte offsets and lengths and no base or index fields. Both items point
  // at the same start: item 1 takes the whole packet and item 2 takes it minus the padding.
  const auto iloc = [&](std::uint32_t at) {
    const auto size = static_cast<std::uint32_t>(packet.size());
    return box("iloc", cat({u32be(0), ByteVec{0x44, 0x00}, u16be(2), u16be(1), u16be(0), u16be(1), u32be(at), u32be(size),
                            u16be(2), u16be(0), u16be(1), u32be(at), u32be(size - static_cast<std::uint32_t>(padding.size()))}));
  };
  // The iloc field widths are fixed, so the offset's value does not change the meta's size.
  // Measuring it with 0 gives the size the real file has.
  const std::size_t meta_size = meta(cat({iloc(0), iinf})).size();
  // The packet starts after ftyp, the meta and the 8-byte mdat header.
  const auto at = static_cast<std::uint32_t>(ftyp.size() + meta_size + 8);
  const ByteVec file = cat({ftyp, meta(cat({iloc(at), iinf})), box("mdat", packet)});
  const std::string text = listing(file);

  // The budget the item boxes add, one line per 4 bytes of iloc and iinf, is given once.
  const std::uint64_t boxes_pay = (iloc(at).size() + iinf.size()) / 4;
  // The first item gets its packet's bytes plus the whole item-box budget.
  const std::uint64_t first = packet.size() / CONTENTS_BYTES_PER_LINE + boxes_pay;
  // The second item's own bytes: those of the file the first left (the budget
  // of the item boxes is spent by then).
  const std::uint64_t second = (file.size() - packet.size()) / CONTENTS_BYTES_PER_LINE;
  // Three namespaces and 400 properties make 403 lines, so a budget below that must cut the first
  // item too.
  ASSERT_LT(first, 403u);  // three namespaces and 400 properties: the first is cut too
  ASSERT_GT(second, 0u);
  // Both items must be cut, each with its own problem line.
  EXPECT_EQ(occurrences(text, "problem=\"more lines than its bytes and the item boxes pay for: not listed\""), 2u)
      << text;
  // Listed lines are indented, so the leading space counts only item output. Together the two
  // items show exactly the lines they paid for.
  EXPECT_EQ(occurrences(text, " prefix=") + occurrences(text, " property=dc:x text=\"\"\n"), first + second) << text;
}

TEST(ItemMeta, AssociationsWithWideIndexesAndEssentialFlags) {
  // ipma version 1, flags 1: 32-bit item IDs, 15-bit indexes with the
  // essential bit on top.
  const auto ipma = decode_ipma(cat({u32be(0x01000001), u32be(1), u32be(70000), ByteVec{2},
                                     u16be(0x8001), u16be(0x7FFF)}));
  ASSERT_TRUE(ipma);
  ASSERT_EQ(ipma->size(), 1u);
  EXPECT_EQ((*ipma)[0].item, 70000u);
  ASSERT_EQ((*ipma)[0].associations.size(), 2u);
  EXPECT_EQ((*ipma)[0].associations[0].property, 1u);
  EXPECT_TRUE((*ipma)[0].associations[0].essential);
  EXPECT_EQ((*ipma)[0].associations[1].property, 0x7FFFu);
  EXPECT_FALSE((*ipma)[0].associations[1].essential);
  // Version 0, 7-bit indexes; a count past the end is nothing.
  const auto narrow = decode_ipma(cat({u32be(0), u32be(1), u16be(5), ByteVec{1, 0x83}}));
  ASSERT_TRUE(narrow);
  EXPECT_EQ((*narrow)[0].associations[0].property, 3u);
  EXPECT_TRUE((*narrow)[0].associations[0].essential);
  // Two entries are claimed but only one is present, so the whole decode fails. Nothing is
  // returned for the entries that were read.
  EXPECT_FALSE(decode_ipma(cat({u32be(0), u32be(2), u16be(5), ByteVec{1, 0x83}})));
}

TEST(ItemMeta, IlocRefusesWhatCannotFit) {
  // A field size of 2 is not one the box allows; zero-byte extents may not repeat.
  EXPECT_FALSE(decode_iloc(cat({u32be(0), ByteVec{0x24, 0x00}, u16be(0)})));
  // Version 0 with all sizes 0: an item with two extents would have two zero-byte extents, so it
  // is refused. The same item with one extent is accepted.
  EXPECT_FALSE(decode_iloc(cat({u32be(0), ByteVec{0x00, 0x00}, u16be(1), u16be(1), u16be(0), u16be(2)})));
  EXPECT_TRUE(decode_iloc(cat({u32be(0), ByteVec{0x00, 0x00}, u16be(1), u16be(1), u16be(0), u16be(1)})));
  // Version 2: 32-bit item count and IDs.
  const auto v2 = decode_iloc(cat({u32be(0x02000000), ByteVec{0x44, 0x00}, u32be(1), u32be(0x12345678),
                                   u16be(0), u16be(0), u16be(1), u32be(9), u32be(8)}));
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->items[0].id, 0x12345678u);
  EXPECT_EQ(v2->items[0].extents[0].offset, 9u);
  EXPECT_EQ(v2->items[0].extents[0].length, 8u);
  // Version 3 is refused even though its fields would fit.
  EXPECT_FALSE(decode_iloc(cat({u32be(0x03000000), ByteVec{0x44, 0x00}, u16be(0)})));
}

// Where an item's only extent may lie: up to the end of the file or of the
// idat, its base offset and offset together below 2^64; a byte past is a problem.
TEST(ItemMeta, ExtentsThatCannotBeWhereTheySayStateAProblem) {
  // top + 0xFFFFFFFF is exactly 2^64 - 1, so top + 1 with the same offset passes 2^64 by one.
  constexpr std::uint64_t top = ~std::uint64_t{0} - 0xFFFFFFFFu;  // + 0xFFFFFFFF is 2^64 - 1
  struct Case {
    std::uint16_t construction;
    bool idat;
    std::uint64_t base;
    bool from_end;        // the offset counts from the end of the file
    std::int64_t offset;
    std::uint32_t length;
    std::string problem;  // "" for none
  };
  const std::string past_file = "extent 1 reaches past the end of the file";
  const std::string past_idat = "extent 1 reaches past the end of the idat";
  // From the end: offset -4 with length 4 is the last 4 bytes, while -3 reaches one byte past. The
  // idat holds "abcdefgh" (8 bytes), so base 1 + offset 3 + length 4 = 8 fits and offset 4 gives
  // 9. Zero-length extents may sit exactly at the end but not one byte beyond. Base top with the
  // largest offset stays below 2^64 but lies far past the file.
  const Case cases[] = {
      {0, false, 0, true, -4, 4, ""},
      {0, false, 0, true, -3, 4, past_file},
      {0, false, 0, true, 0, 0, ""},  // no bytes at the very end
      {0, false, 0, true, 1, 0, past_file},
      {0, false, top, false, 0xFFFFFFFF, 0, past_file},
      {0, false, top + 1, false, 0xFFFFFFFF, 0, "extent 1: base offset and offset pass 2^64"},
      {1, true, 1, false, 3, 4, ""},
      {1, true, 1, false, 4, 4, past_idat},
      {1, true, 0, false, 8, 0, ""},
      {1, true, 0, false, 9, 0, past_idat},
      {1, false, 0, false, 0, 4, "extent 1 lies in an idat the meta does not hold"},
  };
  for (const Case& c : cases) {
    // Builds the file for a given extent offset. The iloc is version 1 with 0x44 0x80: 4-byte
    // offset and length, 8-byte base, no index. It has one item with this case's construction
    // method and base.
    const auto file_of = [&](std::uint32_t offset) {
      const ByteVec iloc = box("iloc", cat({u32be(0x01000000), ByteVec{0x44, 0x80}, u16be(1), u16be(1),
                                            u16be(c.construction), u16be(0), u64be(c.base), u16be(1),
                                            u32be(offset), u32be(c.length)}));
      const ByteVec infe = box("infe", cat({u32be(0x02000000), u16be(1), u16be(0), str("hvc1"), ByteVec{0}}));
      // The idat is added only when the case asks for it, so construction 1 without it has no idat
      // to point into.
      return cat({box("ftyp", cat({str("mif1"), u32be(0)})),
                  meta(cat({box("iinf", cat({u32be(0), u16be(1), infe})), iloc,
                            c.idat ? box("idat", str("abcdefgh")) : ByteVec{}})),
                  box("mdat", str("0123456789"))});
    };
    // The offset field's width is fixed, so a file built with offset 0 is the same size as the
    // real one.
    const auto size = static_cast<std::int64_t>(file_of(0).size());
    // For cases counted from the end, a negative offset of -4 on a file of size n gives n - 4.
    const auto offset = static_cast<std::uint32_t>(c.from_end ? size + c.offset : c.offset);
    const std::string text = listing(file_of(offset));
    // Finds item 1's summary line in the item listing by its two-space indent.
    const std::size_t line = text.find("\n  [1] item=1 ");
    ASSERT_NE(line, std::string::npos) << text;
    // Checks only that one line, so problems reported elsewhere in the listing do not count.
    const std::string item = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
    if (c.problem.empty()) {
      EXPECT_EQ(item.find("problem="), std::string::npos) << item;
    } else {
      EXPECT_NE(item.find(" problem=\"" + c.problem + "\""), std::string::npos) << item;
    }
  }
}

// An iinf states how many entries it holds: a count that differs is a problem.
TEST(ItemMeta, IinfCountThatDiffersIsAProblem) {
  // An infe version 2 of 21 bytes. The iinf counts are 0, 1 and 2, but it always holds this one
  // infe.
  const ByteVec infe = box("infe", cat({u32be(0x02000000), u16be(1), u16be(0), str("hvc1"), ByteVec{0}}));
  for (const std::uint16_t count : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{2}}) {
    const ByteVec file = cat({box("ftyp", cat({str("mif1"), u32be(0)})),
                              meta(cat({box("iinf", cat({u32be(0), u16be(count), infe})),
                                        box("pitm", cat({u32be(0), u16be(1)}))}))});
    const std::string text = listing(file);
    // The size is 14 bytes of header and 16-bit count plus the 21-byte infe, giving 35. The iinf
    // sits at 28, after the 16-byte ftyp and the meta's 12-byte header.
    const std::string line = "iinf (size=35, @ 28) version=0 entries=" + std::to_string(count);
    // Only a count of 1 matches what the iinf holds. Any other count is listed along with how many
    // entries are really there.
    EXPECT_NE(text.find(count == 1 ? line + "\n" : line + " problem=\"counts " + std::to_string(count) +
                                                       " entries, holds 1\"\n"),
              std::string::npos)
        << text;
  }
}

TEST(ItemMeta, InfeVersions) {
  // Version 0 has a 16-bit ID and protection index, then three NUL-ended strings: name, content
  // type and encoding.
  const auto v0 = decode_infe(cat({u32be(0), u16be(5), u16be(1), str(std::string_view("name\0type/x\0gzip\0", 17))}));
  ASSERT_TRUE(v0);
  EXPECT_EQ(v0->id, 5u);
  EXPECT_EQ(v0->protection, 1u);
  EXPECT_EQ(v0->name, "name");
  EXPECT_EQ(v0->content_type, "type/x");
  EXPECT_EQ(v0->encoding, "gzip");
  // Version 3 with flags 1 marks the item hidden. It has a 32-bit ID of 0x10000, the type "uri ",
  // the name "u", and then the URI type.
  const auto v3 = decode_infe(cat({u32be(0x03000001), u32be(0x10000), u16be(0), str("uri "), str(std::string_view("u\0urn:x\0", 8))}));
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->id, 0x10000u);
  EXPECT_TRUE(v3->hidden);
  EXPECT_EQ(v3->type, "uri "_4cc);
  EXPECT_EQ(v3->uri_type, "urn:x");
  // Version 3 needs a 4-byte ID, so 2 bytes after the header fail.
  EXPECT_FALSE(decode_infe(cat({u32be(0x03000000), u16be(1)})));
}

TEST(ItemMeta, PropertiesByLayout) {
  struct Case {
    const char* type;
    ByteVec payload;
    const char* expected;  // "(none)": not decoded
  };
  // Each layout is checked once in full and once with a short payload, which must give nothing.
  // irot 3 gives 3 × 90 = 270. clap reads 0xFFFFFFFE as the signed -2 and keeps fractions
  // unreduced (4/2). The av1C decoded from 0x81 is refused when that first byte is 0x01. mdcv
  // counts chromaticity in steps of 0.00002 (1 becomes 0.00002) and luminance in steps of 0.0001
  // (9 becomes 0.0009). An unknown type gives nothing.
  const Case cases[] = {
      {"ispe", cat({u32be(0), u32be(64), u32be(48)}), "width=64 height=48"},
      {"ispe", cat({u32be(0), u32be(64)}), "(none)"},
      {"pixi", cat({u32be(0), ByteVec{3, 8, 10, 12}}), "channels=3 bits=8 10 12"},
      {"pixi", cat({u32be(0), ByteVec{3, 8, 10}}), "(none)"},
      {"colr", cat({str("nclx"), u16be(9), u16be(16), u16be(9), ByteVec{0x80}}),
       "colour_type=\"nclx\" primaries=9 primaries_name=\"BT.2020, BT.2100\" transfer=16 "
       "transfer_name=\"SMPTE ST 2084, ITU BT.2100 PQ\" matrix=9 "
       "matrix_name=\"BT.2020 non-constant luminance, BT.2100 YCbCr\" full_range=true"},
      {"irot", ByteVec{3}, "angle=270"},
      {"imir", ByteVec{1}, "axis=1"},
      {"clap", cat({u32be(60), u32be(1), u32be(40), u32be(1), u32be(0xFFFFFFFE), u32be(1), u32be(4), u32be(2)}),
       "clean_width=60/1 clean_height=40/1 horiz_offset=-2/1 vert_offset=4/2"},
      {"auxC", cat({u32be(0), str(std::string_view("urn:x\0", 6)), ByteVec{0xAB}}), "urn=\"urn:x\" subtype=ab"},
      {"hvcC", cat({ByteVec{1, 0x22}, repeat(0, 10), ByteVec{93, 0xF0, 0, 0xFC, 0xFE, 0xFA, 0xFA, 0, 0, 0x0F, 2},
                    ByteVec{0x20}, u16be(1), u16be(1), ByteVec{0x40}, ByteVec{0x21}, u16be(2), u16be(0), u16be(0)}),
       "version=1 profile=2 profile_name=\"Main 10\" tier=high level=93 level_name=\"3.1\" chroma=4:2:2 bit_depth=10 bit_depth_chroma=10 "
       "frame_rate=0 nal_length=4 vps=1 sps=2 pps=0"},
      // Its NAL arrays cut short.
      {"hvcC", cat({ByteVec{1, 0x22}, repeat(0, 10), ByteVec{93, 0xF0, 0, 0xFC, 0xFE, 0xFA, 0xFA, 0, 0, 0x0F, 2},
                    ByteVec{0x20}, u16be(1), u16be(1), ByteVec{0x40}}),
       "(none)"},
      {"av1C", ByteVec{0x81, 0x28, 0x4C, 0},
       "version=1 profile=1 profile_name=\"High\" level=8 level_name=\"4.0\" tier=main bit_depth=10 monochrome=false chroma=4:2:0"},
      {"av1C", ByteVec{0x01, 0x28, 0x4C, 0}, "(none)"},
      {"avcC", cat({ByteVec{1, 100, 0, 31, 0xFF, 0xE1}, u16be(1), ByteVec{0x67}, ByteVec{1}, u16be(1), ByteVec{0x68},
                    ByteVec{0xFD, 0xFA, 0xF8}}),
       "version=1 profile=100 profile_name=\"High\" compatibility=0 level=31 level_name=\"3.1\" nal_length=4 sps=1 pps=1 chroma=4:2:0 "
       "bit_depth=10 bit_depth_chroma=8"},
      {"avcC", cat({ByteVec{1, 66, 0, 31, 0xFF, 0xE1}, u16be(9), ByteVec{0x67}}), "(none)"},
      {"lsel", u16be(2), "layer=2"},
      {"a1op", ByteVec{4}, "operating_point=4"},
      {"a1lx", cat({ByteVec{0}, u16be(1), u16be(2), u16be(3)}), "large_size=false layer_sizes=1 2 3"},
      {"clli", cat({u16be(1000), u16be(400)}), "max_cll=1000 max_fall=400"},
      {"mdcv", cat({u16be(1), u16be(2), u16be(3), u16be(4), u16be(5), u16be(6), u16be(7), u16be(8), u32be(9), u32be(10)}),
       "green_x=0.00002 green_y=0.00004 blue_x=0.00006 blue_y=0.00008 red_x=0.0001 red_y=0.00012 white_x=0.00014 "
       "white_y=0.00016 max_luminance=0.0009 min_luminance=0.001"},
      {"pasp", cat({u32be(4), u32be(3)}), "h_spacing=4 v_spacing=3"},
      {"btrt", cat({u32be(1), u32be(2), u32be(3)}), "buffer_size=1 max_bitrate=2 avg_bitrate=3"},
      // The same decoder as a sample entry's box: an ICC profile's class and colour space.
      {"colr", cat({str("prof"), repeat(0, 12), str("mntrRGB "), repeat(0, 8)}),
       "colour_type=\"prof\" icc_size=28 icc_class=\"mntr\" icc_space=\"RGB \""},
      {"cmpd", cat({u32be(1), u16be(0)}), "components=1 types=\"monochrome\""},
      {"zzzz", ByteVec{1}, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // four() turns the 4-character type into the code decode_property expects. A nullopt result is
    // shown as "(none)".
    const auto fields = decode_property(four(c.type), c.payload);
    EXPECT_EQ(fields ? fields_text(*fields) : "(none)", c.expected);
  }
}

TEST(ItemMeta, IccDescriptionV2AndV4) {
  // A 128-byte zero header, a tag count of 1, and one "desc" entry whose data starts at 128 + 4 +
  // 12 = 144.
  const auto profile = [](const ByteVec& tag) {
    return cat({repeat(0, 128), u32be(1), str("desc"), u32be(144), u32be(static_cast<std::uint32_t>(tag.size())), tag});
  };
  // The older desc type gives an ASCII count of 4. Its final NUL is dropped, leaving "sRG".
  EXPECT_EQ(icc_description(profile(cat({str("desc"), u32be(0), u32be(4), str(std::string_view("sRG\0", 4))}))), "sRG");
  // mluc has one 12-byte record for enUS, with 4 bytes at offset 28 from the tag start. These are
  // read as UTF-16BE, giving "hi".
  EXPECT_EQ(icc_description(profile(cat({str("mluc"), u32be(0), u32be(1), u32be(12), str("enUS"), u32be(4), u32be(28),
                                         u16be('h'), u16be('i')}))),
            "hi");
  // The final NUL some profiles write is not part of the text; one inside it stays.
  EXPECT_EQ(icc_description(profile(cat({str("mluc"), u32be(0), u32be(1), u32be(12), str("enUS"), u32be(6), u32be(28),
                                         u16be('h'), u16be('i'), u16be(0)}))),
            "hi");
  // A NUL in the middle is kept as part of the text, so the result holds 3 bytes.
  EXPECT_EQ(icc_description(profile(cat({str("mluc"), u32be(0), u32be(1), u32be(12), str("enUS"), u32be(6), u32be(28),
                                         u16be('h'), u16be(0), u16be('i')}))),
            std::string("h\0i", 3));
  // An ASCII count of 400 goes past the tag's data, so there is no description.
  EXPECT_FALSE(icc_description(profile(cat({str("desc"), u32be(0), u32be(400), str(std::string_view("sRG\0", 4))}))));
}

// The fields of each `type` line of a listing, without the property number an
// item property's line starts with: text lines after "type (size=..., @ ...) ",
// JSON records' "fields" objects.
std::vector<std::string> fields_of_type(const std::string& listing, std::string_view type) {
  // Collects the fields of matching lines in listing order, one string per line.
  std::vector<std::string> found;
  std::istringstream lines(listing);
  std::string line;
  // JSON records are recognised by their record kind and type key. Text lines are recognised by
  // "type (" after their indentation.
  const std::string json_type = "\"record\":\"decoded\",\"type\":\"" + std::string(type) + "\"";
  while (std::getline(lines, line)) {
    std::string fields;
    if (const std::size_t at = line.find(json_type); at != std::string::npos) {
      // A matching record without a fields object is skipped.
      const std::size_t from = line.find("\"fields\":{");
      if (from == std::string::npos) continue;
      // The fields run from just after "\"fields\":{" (10 characters) to the first closing brace.
      fields = line.substr(from + 10, line.find('}', from) - from - 10);
      // The leading "property":N that item properties carry is removed, so an ipco record compares
      // equal to a sample-entry record.
      if (fields.rfind("\"property\":", 0) == 0) fields.erase(0, fields.find(',') + 1);
    } else {
      const std::size_t start = line.find_first_not_of(' ');
      // Skips lines that do not start with this type after the indent. This also skips blank
      // lines.
      if (start == std::string::npos || line.compare(start, type.size() + 2, std::string(type) + " (") != 0) continue;
      // The fields start after the ") " that closes "(size=..., @ ...)".
      fields = line.substr(line.find(") ", start) + 2);
      // Removes the "property=N " that item-property lines start with.
      if (fields.rfind("property=", 0) == 0) fields.erase(0, fields.find(' ') + 1);
    }
    found.push_back(fields);
  }
  return found;
}

TEST(ItemMeta, ABoxSaysTheSameAsItemPropertyAndInASampleEntry) {
  // An ICC header naming its class and colour space, and a tag table with a `desc`.
  const ByteVec desc = cat({str("desc"), u32be(0), u32be(4), str(std::string_view("sRG\0", 4))});
  // A 12-byte run of zeros, then class "mntr" and space "RGB ", padded to the 128-byte header.
  // Next come one tag entry pointing at 144 and the desc tag itself.
  const ByteVec icc = cat({repeat(0, 12), str("mntr"), str("RGB "), repeat(0, 108), u32be(1), str("desc"),
                           u32be(144), u32be(static_cast<std::uint32_t>(desc.size())), desc});
  // The same box bytes go both into the sample entry and into ipco, so any difference in output
  // comes from where the box sits.
  const ByteVec boxes = cat({
      box("hvcC", cat({ByteVec{1, 0x62}, repeat(0, 10), ByteVec{93, 0xF0, 0, 0xFC, 0xFE, 0xFA, 0xFA, 0, 0, 0x0F, 1},
                       ByteVec{0x21}, u16be(1), u16be(1), ByteVec{0x42}})),
      box("av1C", ByteVec{0x81, 0x28, 0x4C, 0x10}),
      box("avcC", cat({ByteVec{1, 100, 0, 31, 0xFF, 0xE1}, u16be(1), ByteVec{0x67}, ByteVec{1}, u16be(1),
                       ByteVec{0x68}, ByteVec{0xFD, 0xFA, 0xF8}})),
      box("colr", cat({str("nclx"), u16be(9), u16be(16), u16be(9), ByteVec{0x80}})),
      box("colr", cat({str("prof"), icc})),
      box("pasp", cat({u32be(4), u32be(3)})),
      box("clap", cat({u32be(60), u32be(1), u32be(40), u32be(1), u32be(0xFFFFFFFE), u32be(1), u32be(4), u32be(2)})),
      box("clli", cat({u16be(1000), u16be(400)})),
      box("mdcv", cat({u16be(8500), u16be(39850), u16be(6550), u16be(2300), u16be(35400), u16be(14600),
                       u16be(15635), u16be(16450), u32be(10000000), u32be(50)})),
  });
  // A 32-byte compressor name: a length byte of 4, the 4 name bytes, and 27 zeros.
  const ByteVec name = cat({ByteVec{4}, str("enc!"), repeat(0, 27)});
  // The visual sample entry fields are 6 reserved bytes, data reference 1, 16 bytes before width
  // 64 and height 48, resolutions 72 in 16.16 form, a reserved word, frame count 1, the name,
  // depth 24 and 0xFFFF. The boxes follow.
  const ByteVec entry = box("hvc1", cat({repeat(0, 6), u16be(1), repeat(0, 16), u16be(64), u16be(48),
                                         u32be(72u << 16), u32be(72u << 16), u32be(0), u16be(1), name,
                                         u16be(24), u16be(0xFFFF), boxes}));
  // Reached only through moov/trak/mdia/minf/stbl and an stsd (version 0) holding one entry.
  const ByteVec movie = box("moov", box("trak", box("mdia", box("minf", box("stbl",
                            box("stsd", cat({u32be(0), u32be(1), entry})))))));
  const ByteVec image = cat({box("ftyp", cat({str("heic"), u32be(0), str("mif1")})),
                             meta(cat({box("pitm", cat({u32be(0), u16be(1)})), box("iprp", box("ipco", boxes))}))});
  const std::string movie_text = listing_text(movie, Mode::all);
  const std::string image_text = listing_text(image, Mode::all);
  const std::string movie_json = listing_json(movie, Mode::all);
  const std::string image_json = listing_json(image, Mode::all);
  struct Want {
    const char* type;
    std::vector<std::string> text;
  };
  // colr appears twice, once per box. In a listing the ICC box also shows the desc tag's text.
  // mdcv in real units: 8500 × 0.00002 = 0.17, 10000000 × 0.0001 = 1000, and 50 × 0.0001 = 0.005.
  const Want wants[] = {
      {"hvcC", {"version=1 profile=2 profile_name=\"Main 10\" profile_space=1 tier=high level=93 level_name=\"3.1\" chroma=4:2:2 "
                "bit_depth=10 bit_depth_chroma=10 frame_rate=0 nal_length=4 vps=0 sps=1 pps=0"}},
      {"av1C", {"version=1 profile=1 profile_name=\"High\" level=8 level_name=\"4.0\" tier=main bit_depth=10 monochrome=false "
                "chroma=4:2:0 initial_delay=1"}},
      {"avcC", {"version=1 profile=100 profile_name=\"High\" compatibility=0 level=31 level_name=\"3.1\" nal_length=4 sps=1 pps=1 "
                "chroma=4:2:0 bit_depth=10 bit_depth_chroma=8"}},
      {"colr", {"colour_type=\"nclx\" primaries=9 primaries_name=\"BT.2020, BT.2100\" transfer=16 "
       "transfer_name=\"SMPTE ST 2084, ITU BT.2100 PQ\" matrix=9 "
       "matrix_name=\"BT.2020 non-constant luminance, BT.2100 YCbCr\" full_range=true",
                "colour_type=\"prof\" icc_size=" + std::to_string(icc.size()) +
                    " icc_class=\"mntr\" icc_space=\"RGB \" description=\"sRG\""}},
      {"pasp", {"h_spacing=4 v_spacing=3"}},
      {"clap", {"clean_width=60/1 clean_height=40/1 horiz_offset=-2/1 vert_offset=4/2"}},
      {"clli", {"max_cll=1000 max_fall=400"}},
      {"mdcv", {"green_x=0.17 green_y=0.797 blue_x=0.131 blue_y=0.046 red_x=0.708 red_y=0.292 white_x=0.3127 "
                "white_y=0.329 max_luminance=1000 min_luminance=0.005"}},
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(want.type);
    // The sample entry and the item property must list the same fields in the same order.
    EXPECT_EQ(fields_of_type(movie_text, want.type), want.text);
    EXPECT_EQ(fields_of_type(image_text, want.type), want.text);
    // JSON values are written differently from text, so only the number of JSON records is
    // compared with the text lines.
    const std::vector<std::string> json = fields_of_type(movie_json, want.type);
    EXPECT_EQ(json.size(), want.text.size());
    // With the property number removed, the image's JSON must match the movie's exactly.
    EXPECT_EQ(fields_of_type(image_json, want.type), json);
  }
  // In the movie, the fields object starts with the decoded values themselves.
  EXPECT_NE(movie_json.find("\"fields\":{\"version\":1,\"profile\":2,\"profile_name\":\"Main 10\",\"profile_space\":1,"),
            std::string::npos);
  // In the image, the same values come after "property":1, the index of hvcC in ipco.
  EXPECT_NE(image_json.find("\"fields\":{\"property\":1,\"version\":1,\"profile\":2,\"profile_name\":\"Main 10\","),
            std::string::npos);
}

}  // namespace
}  // namespace boxwalk::test
