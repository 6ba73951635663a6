// packets_test.cpp: Exif blocks and XMP packets of hostile shapes, read line by
// line: values still decoded, reading that stops when told, and no text of the
// file that can pass for a field of the text listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/exif.h"
#include "decoders/packets.h"
#include "decoders/xmp.h"
#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

template <class Lines>
std::string lines_text(const Lines& lines) {
  std::string out;
  for (const auto& line : lines.all()) out += fields_text(line.fields) + "\n";
  return out;
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A big-endian TIFF block whose IFD0 at 8 holds `entries`, then `tail`.
ByteVec tiff(const std::vector<ByteVec>& entries, const ByteVec& tail = {}) {
  ByteVec out = cat({str("MM"), u16be(42), u32be(8), u16be(static_cast<std::uint16_t>(entries.size()))});
  for (const ByteVec& e : entries) out.insert(out.end(), e.begin(), e.end());
  return cat({out, u32be(0), tail});
}
ByteVec entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const ByteVec& value4) {
  return cat({u16be(tag), u16be(type), u32be(count), value4});
}
std::uint32_t tail_at(std::size_t entries) { return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4); }

constexpr std::string_view RDF_NS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

std::string packet(std::string_view description) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + std::string(RDF_NS) + "'>" +
         std::string(description) + "</rdf:RDF></x:xmpmeta>";
}
constexpr std::string_view HEAD_LINES =
    "prefix=x namespace=\"adobe:ns:meta/\"\n"
    "prefix=rdf namespace=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n";

// A file whose udta holds `child`.
ByteVec file_with(const ByteVec& child) {
  return cat({box("ftyp", cat({str("isom"), u32be(0)})), box("moov", box("udta", child))});
}

TEST(Quoting, WordsAndTextsOfTheFileCannotReadAsFields) {
  struct Case {
    Field field;
    const char* expected;
  };
  const Case cases[] = {
      // A name of the file: bare while it is a single word, else quoted.
      {Field::of_name("lang", "en"), "lang=en"},
      {Field::of_name("lang", "x-default"), "lang=x-default"},
      {Field::of_name("lang", ""), "lang="},
      {Field::of_name("lang", "en text=\"Public domain\""), "lang=\"en text=\\\"Public domain\\\"\""},
      {Field::of_name("lang", "en us"), "lang=\"en us\""},
      {Field::of_name("lang", "a=b"), "lang=\"a=b\""},
      {Field::of_name("lang", "a\"b"), "lang=\"a\\\"b\""},
      {Field::of_name("lang", "a\\b"), "lang=\"a\\\\b\""},
      {Field::of_name("lang", "a\tb"), "lang=\"a\tb\""},
      {Field::of_name("lang", "a\nb"), "lang=\"a\\nb\""},
      {Field::of_name("lang", "a\x7f"), "lang=\"a\x7f\""},
      {Field::of_name("lang", "\xc3\xa9t\xc3\xa9"), "lang=\xc3\xa9t\xc3\xa9"},
      // A text: its quotes and backslashes escaped, so it cannot close early.
      {Field::of_text("text", "a\" lang=\"x"), "text=\"a\\\" lang=\\\"x\""},
      {Field::of_text("text", "C:\\dir\\"), "text=\"C:\\\\dir\\\\\""},
      {Field::of_text("text", "two words"), "text=\"two words\""},
      // The program's own words stay bare, blanks and all; one made of file
      // bytes that holds '=', a quote or a control is quoted.
      {Field::of_word("value", "72/1 72/1"), "value=72/1 72/1"},
      {Field::of_word("properties", "a=b"), "properties=\"a=b\""},
      {Field::of_word("properties", "x\"y"), "properties=\"x\\\"y\""},
      {Field::of_word("properties", "a\x1b"), "properties=\"a\x1b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(fields_text(std::vector<Field>{c.field}), c.expected);
  }
  // A NUL, which a table of C strings cannot hold.
  EXPECT_EQ(fields_text(std::vector<Field>{Field::of_word("p", std::string("a\0b", 3))}),
            std::string("p=\"a\0b\"", 7));
}

TEST(Quoting, ForgedLanguageOfAnXmpItemIsQuoted) {
  const std::string xml = packet(
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:rights><rdf:Alt>"
      "<rdf:li xml:lang='en text=\"Public domain\"'>All rights reserved</rdf:li>"
      "<rdf:li xml:lang='en'>Plain</rdf:li></rdf:Alt></dc:rights>"
      "<dc:title xml:lang='a b'>T</dc:title></rdf:Description>");
  const std::string listing = listing_text(file_with(box("XMP_", str(xml))), Mode::all);
  EXPECT_NE(listing.find("[4] property=dc:rights list=Alt item=1 lang=\"en text=\\\"Public domain\\\"\" "
                         "text=\"All rights reserved\"\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("[5] property=dc:rights list=Alt item=2 lang=en text=\"Plain\"\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("[6] property=dc:title lang=\"a b\" text=\"T\"\n"), std::string::npos) << listing;
  // Nothing but the one text field on the forged line reads as text=.
  const std::size_t line = listing.find("[4] ");
  const std::string forged = listing.substr(line, listing.find('\n', line) - line);
  EXPECT_EQ(count_of(forged, " text=\""), 1u) << forged;
}

TEST(Quoting, ForgedPrefixAndPropertyNamesAreQuoted) {
  // Names cannot hold blanks or quotes, but a prefix declared with one is
  // only ever shown: it is quoted. A property name stays bare.
  const std::string xml = packet("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:a='1'/>");
  EXPECT_EQ(lines_text(read_xmp(str(xml))),
            std::string(HEAD_LINES) + "prefix=dc namespace=\"http://purl.org/dc/elements/1.1/\"\n"
                                      "property=dc:a text=\"1\"\n");
}

TEST(ExifText, TheNulIsLookedForOnlyInTheBytesShown) {
  // One text, no NUL, pointed at by many tags: each shows the first
  // EXIF_TEXT_LIMIT bytes and says it is cut.
  const std::size_t tags = 300;
  const ByteVec text(20000, 'T');
  std::vector<ByteVec> entries(tags, entry(0x010E, 2, static_cast<std::uint32_t>(text.size()), u32be(tail_at(tags))));
  const std::string out = lines_text(read_exif(tiff(entries, text)));
  EXPECT_EQ(count_of(out, "text=\"" + std::string(EXIF_TEXT_LIMIT, 'T') + "\" cut=true\n"), tags);

  // Where the NUL is, around the limit: before it, at it and past it.
  struct Case {
    std::size_t nul_at;  // in a text of EXIF_TEXT_LIMIT + 8 bytes; past its end: none
    std::size_t shown;
    bool cut;
  };
  const std::size_t size = EXIF_TEXT_LIMIT + 8;
  const Case cases[] = {
      {0, 0, false},
      {EXIF_TEXT_LIMIT - 1, EXIF_TEXT_LIMIT - 1, false},
      {EXIF_TEXT_LIMIT, EXIF_TEXT_LIMIT, false},
      {EXIF_TEXT_LIMIT + 1, EXIF_TEXT_LIMIT, true},
      {size, EXIF_TEXT_LIMIT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nul_at);
    ByteVec value(size, 'u');
    if (c.nul_at < size) value[c.nul_at] = 0;
    const std::string line = lines_text(read_exif(tiff({entry(0x010E, 2, size, u32be(tail_at(1)))}, value)));
    EXPECT_NE(line.find("text=\"" + std::string(c.shown, 'u') + "\"" + (c.cut ? " cut=true\n" : "\n")),
              std::string::npos)
        << line;
  }
  // A text shorter than the limit without a NUL is shown whole.
  EXPECT_NE(lines_text(read_exif(tiff({entry(0x010E, 2, 5, u32be(tail_at(1)))}, str("abcde"))))
                .find("text=\"abcde\"\n"),
            std::string::npos);
}

TEST(ExifIfds, ManyPointersToOneIfdAreEachReportedOnce) {
  const std::size_t pointers = 3000;
  const std::uint32_t exif_at = tail_at(pointers);
  std::vector<ByteVec> entries(pointers, entry(0x8769, 4, 1, u32be(exif_at)));
  const ByteVec exif_ifd = cat({u16be(1), entry(0x9000, 7, 4, str("0232")), u32be(0)});
  const std::string out = lines_text(read_exif(tiff(entries, exif_ifd)));
  // The first is read, in the order the pointers came; each other one is a line of its own.
  EXPECT_EQ(count_of(out, "ifd=ExifIFD offset=" + std::to_string(exif_at) + " entries=1\n"), 1u) << out.substr(0, 400);
  EXPECT_EQ(count_of(out, "ifd=ExifIFD tag=36864 name=\"ExifVersion\""), 1u);
  EXPECT_EQ(count_of(out, "ifd=ExifIFD problem=\"a second pointer to this IFD, not followed\"\n"), pointers - 1);
  EXPECT_EQ(count_of(out, "\n"), 1 + 1 + pointers + 1 + 1 + (pointers - 1));
  const std::size_t read_at = out.find("ifd=ExifIFD offset=");
  EXPECT_GT(read_at, out.rfind("name=\"ExifIFD\""));
  EXPECT_LT(read_at, out.find("a second pointer"));
}

TEST(ExifIfds, GpsReferencesApplyWhereverTheyComeInTheirIfd) {
  // The references after the coordinates, and a second latitude: the last
  // latitude is the one given degrees, signed by a reference read after it.
  const std::uint32_t gps_at = tail_at(1);
  const std::uint32_t values_at = gps_at + 2 + 12 * 6 + 4;
  const ByteVec gps = cat({u16be(6), entry(2, 5, 3, u32be(values_at)), entry(2, 5, 3, u32be(values_at + 24)),
                           entry(4, 5, 1, u32be(values_at + 48)), entry(1, 2, 2, str(std::string_view("S\0\0\0", 4))),
                           entry(3, 2, 2, str(std::string_view("W\0\0\0", 4))), entry(5, 1, 1, {1, 0, 0, 0}),
                           u32be(0)});
  const ByteVec values = cat({u32be(10), u32be(1), u32be(0), u32be(1), u32be(0), u32be(1),     // 10
                              u32be(48), u32be(1), u32be(30), u32be(1), u32be(36), u32be(1),   // 48.51
                              u32be(3), u32be(2)});                                            // 1.5
  const std::string out = lines_text(read_exif(tiff({entry(0x8825, 4, 1, u32be(gps_at))}, cat({gps, values}))));
  EXPECT_EQ(count_of(out, "degrees="), 2u) << out;
  EXPECT_NE(out.find("value=10/1 0/1 0/1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("value=48/1 30/1 36/1 degrees=-48.51\n"), std::string::npos) << out;
  EXPECT_NE(out.find("value=3/2 degrees=-1.5\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("metres="), std::string::npos) << out;  // no altitude tag
}

TEST(ExifIfds, FiveFullIfdsAreEachListedWhole) {
  // IFD0 (pointing at the Exif and GPS IFDs, then IFD1), the Exif IFD
  // (pointing at the interoperability IFD), GPS, interoperability and IFD1,
  // each of `n` entries: every entry a line, in reading order.
  const std::uint32_t n = 400;
  const std::uint32_t ifd_size = 2 + 12 * n + 4;
  std::uint32_t at[5];
  for (std::uint32_t i = 0; i < 5; ++i) at[i] = 8 + i * ifd_size;
  const std::uint32_t rationals_at = 8 + 5 * ifd_size;
  const auto ifd = [&](std::vector<ByteVec> first, std::uint16_t tag, std::uint32_t next) {
    ByteVec out = u16be(static_cast<std::uint16_t>(n));
    for (const ByteVec& e : first) out = cat({out, e});
    for (std::uint32_t i = static_cast<std::uint32_t>(first.size()); i < n; ++i) {
      out = cat({out, entry(tag, 3, 1, cat({u16be(static_cast<std::uint16_t>(i)), u16be(0)}))});
    }
    return cat({out, u32be(next)});
  };
  const ByteVec block = cat({str("MM"), u16be(42), u32be(8),
                             ifd({entry(0x8769, 4, 1, u32be(at[1])), entry(0x8825, 4, 1, u32be(at[2]))}, 0x0100, at[4]),
                             ifd({entry(0xA005, 4, 1, u32be(at[3]))}, 0x9209, 0),
                             ifd({entry(1, 2, 2, str(std::string_view("S\0\0\0", 4))), entry(2, 5, 3, u32be(rationals_at))}, 40, 0),
                             ifd({}, 1, 0), ifd({}, 0x0100, 0),
                             u32be(48), u32be(1), u32be(51), u32be(1), u32be(30), u32be(1)});
  const std::string out = lines_text(read_exif(block));
  const char* names[] = {"IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1"};
  std::size_t previous = 0;
  for (std::uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    const std::string head = "ifd=" + std::string(names[i]) + " offset=" + std::to_string(at[i]) + " entries=400\n";
    EXPECT_EQ(count_of(out, head), 1u);
    EXPECT_EQ(count_of(out, "ifd=" + std::string(names[i]) + " tag="), n);
    // In the order the pointers were read: IFD0, Exif, GPS, IFD1, then interoperability.
    const std::size_t where = out.find(head);
    if (i != 3) {
      EXPECT_GT(where, previous);
      previous = where;
    }
  }
  EXPECT_GT(out.find("ifd=InteropIFD offset="), out.find("ifd=IFD1 offset="));
  EXPECT_EQ(count_of(out, "\n"), 1 + 5 * (1 + n));
  EXPECT_NE(out.find("value=48/1 51/1 30/1 degrees=-48.858333333\n"), std::string::npos);
  EXPECT_EQ(out.find("problem"), std::string::npos);
}

// Counts the lines a reader tells until it is told to stop after `stop`.
template <class Lines>
std::size_t lines_before_stop(const Lines& lines, std::size_t stop) {
  std::size_t told = 0;
  lines.each([&](auto&) { return ++told < stop; });
  return told;
}

TEST(LineByLine, ReadersStopWhenTold) {
  std::vector<ByteVec> entries(50, entry(0x0112, 3, 1, cat({u16be(1), u16be(0)})));
  const ByteVec block = tiff(entries);
  std::string description = "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'>";
  for (int i = 0; i < 50; ++i) description += "<dc:x/>";
  const std::string xml = packet(description + "</rdf:Description>");
  for (const std::size_t stop : {1u, 2u, 3u, 4u, 10u}) {
    SCOPED_TRACE(stop);
    EXPECT_EQ(lines_before_stop(read_exif(block), stop), stop);
    EXPECT_EQ(lines_before_stop(read_xmp(str(xml)), stop), stop);
  }
  EXPECT_EQ(read_exif(block).all().size(), 52u);
  EXPECT_EQ(read_xmp(str(xml)).all().size(), 53u);
}

TEST(LineByLine, ABudgetEndsTheListingWithOneLineThatSaysSo) {
  std::vector<ByteVec> entries(20, entry(0x0112, 3, 1, cat({u16be(1), u16be(0)})));
  const ByteVec block = tiff(entries);
  for (const std::uint64_t given : {0u, 1u, 5u, 21u, 22u, 30u}) {
    SCOPED_TRACE(given);
    std::uint64_t budget = given;
    const std::string out = text_of(Mode::all, [&](Printer& printer) {
      list_packet_lines<ExifLine>(read_exif(block), 1000, 1, printer, &budget);
    });
    const std::uint64_t lines = 22;  // byte order, IFD0, 20 tags
    const bool over = given < lines;
    EXPECT_EQ(count_of(out, "\n"), over ? given + 1 : lines) << out;
    EXPECT_EQ(count_of(out, "problem=\"more lines than its bytes and the item boxes pay for: not listed\""), over ? 1u : 0u);
    EXPECT_EQ(budget, over ? 0 : given - lines);
    if (over) {
      // Numbered after the last line listed, at the offset of the line it stands for.
      std::uint64_t again = given;
      const std::string json = json_of([&](Printer& printer) {
        list_packet_lines<ExifLine>(read_exif(block), 1000, 1, printer, &again);
      });
      const std::uint64_t offset = given == 0 ? 1000 : given == 1 ? 1008 : 1000 + 10 + 12 * (given - 2);
      EXPECT_NE(json.find("\"index\":" + std::to_string(given + 1) + ",\"offset\":" + std::to_string(offset) + ","),
                std::string::npos)
          << json;
    }
  }
}

TEST(XmpShapes, ManyAttributesOnOneElement) {
  std::string attributes;
  const int count = 5000;
  for (int i = 0; i < count; ++i) attributes += " dc:a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  const std::string xml = packet("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'" + attributes + "/>");
  const std::string out = lines_text(read_xmp(str(xml)));
  EXPECT_EQ(count_of(out, "property=dc:a"), static_cast<std::size_t>(count));
  EXPECT_NE(out.find("property=dc:a0 text=\"0\"\nproperty=dc:a1 text=\"1\"\n"), std::string::npos);
  EXPECT_NE(out.find("property=dc:a4999 text=\"4999\"\n"), std::string::npos);
  // The same name twice, however far apart, is found.
  const std::string twice = packet("<rdf:Description xmlns:dc='D'" + attributes + " dc:a17='x'/>");
  const std::size_t at = twice.find(" dc:a17='x'") + 1;
  EXPECT_EQ(lines_text(read_xmp(str(twice))),
            "offset=" + std::to_string(at) + " problem=\"attribute dc:a17 twice\"\n");
  // Names compared as they read: two bytes that are not UTF-8 both read as U+FFFD.
  EXPECT_EQ(lines_text(read_xmp(str("<a b\xff='1' b\xfe='2'/>"))),
            "offset=10 problem=\"attribute b\xef\xbf\xbd twice\"\n");
  EXPECT_EQ(lines_text(read_xmp(str("<a b\xc3\xa9='1' b\xc3\xa8='2'/>"))), "");
  // The first repeat in the order of the tag, whatever comes after it; what
  // stops the reading before any repeat, first.
  struct Case {
    const char* xml;
    const char* expected;
  };
  const Case cases[] = {
      {"<a c='1' b='1' c='2' b='2'/>", "offset=15 problem=\"attribute c twice\"\n"},
      {"<a c='1' b='1' b='2' c='2'/>", "offset=15 problem=\"attribute b twice\"\n"},
      {"<a b='1' b='2' c=3/>", "offset=9 problem=\"attribute b twice\"\n"},
      {"<a b='1' c=3 b='2'/>", "offset=11 problem=\"attribute value without quotes\"\n"},
      {"<a b='1' b='&x;'/>", "offset=12 problem=\"unknown entity &x;\"\n"},
      {"<a b='1' c='2' b='3' b='4'", "offset=15 problem=\"attribute b twice\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(lines_text(read_xmp(str(c.xml))), c.expected);
  }
}

TEST(XmpShapes, NamespacesAreScopedToTheirElements) {
  struct Case {
    const char* description;
    const char* expected;  // after the lines of the packet's namespaces
  };
  const Case cases[] = {
      // Declared on one property: not in scope for the next.
      {"<rdf:Description><dc:a xmlns:dc='D'>1</dc:a><dc:b>2</dc:b></rdf:Description>",
       "property=dc:a text=\"1\"\nproblem=\"undeclared prefix in dc:b\"\n"},
      // An inner declaration hides the outer one, for that element only: here
      // it makes the property's first child an rdf:Bag.
      {"<rdf:Description xmlns:q='Q'><q:a><q:Bag xmlns:q='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
       "<q:li>1</q:li></q:Bag></q:a><q:b>2</q:b></rdf:Description>",
       "property=q:a list=Bag item=1 text=\"1\"\nproperty=q:b text=\"2\"\n"},
      // The rdf prefix rebound on one property: there its rdf:about is a field
      // of a structure; on the next, syntax again.
      {"<rdf:Description xmlns:dc='D'><dc:s xmlns:rdf='R' rdf:about='u'/><dc:t rdf:about='v'/></rdf:Description>",
       "property=dc:s/rdf:about text=\"u\"\nproperty=dc:t text=\"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::string out = lines_text(read_xmp(str(packet(c.description))));
    ASSERT_EQ(out.substr(0, HEAD_LINES.size()), HEAD_LINES);
    out.erase(0, HEAD_LINES.size());
    // Namespace lines of the case itself come next, then the properties.
    while (out.starts_with("prefix=")) out.erase(0, out.find('\n') + 1);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(XmpShapes, ManyDeclarationsOverManyElements) {
  std::string declarations;
  const int count = 2000;
  for (int i = 0; i < count; ++i) declarations += " xmlns:n" + std::to_string(i) + "='u:" + std::to_string(i) + "'";
  std::string elements;
  for (int i = 0; i < count; ++i) elements += "<n" + std::to_string(i) + ":x>" + std::to_string(i) + "</n" + std::to_string(i) + ":x>";
  const std::string out = lines_text(read_xmp(str(packet("<rdf:Description" + declarations + ">" + elements + "</rdf:Description>"))));
  EXPECT_EQ(count_of(out, "prefix=n"), static_cast<std::size_t>(count));
  EXPECT_EQ(count_of(out, ":x text=\""), static_cast<std::size_t>(count));
  EXPECT_NE(out.find("property=n1999:x text=\"1999\"\n"), std::string::npos);
  EXPECT_EQ(out.find("problem"), std::string::npos);
}

TEST(XmpShapes, StructuresListsAndTextsAsTheyWereRead) {
  struct Case {
    const char* description;
    const char* expected;
  };
  const Case cases[] = {
      // A structure's own fields come before its children's.
      {"<rdf:Description xmlns:s='S'><s:p s:f='1'><s:g>2</s:g><s:h>3</s:h></s:p></rdf:Description>",
       "property=s:p/s:f text=\"1\"\nproperty=s:p/s:g text=\"2\"\nproperty=s:p/s:h text=\"3\"\n"},
      // A description as the first child: its fields; what follows it is not read.
      {"<rdf:Description xmlns:s='S'><s:p s:f='1'><rdf:Description s:g='2'/><s:h>3</s:h></s:p></rdf:Description>",
       "property=s:p/s:g text=\"2\"\n"},
      // Fields as attributes only.
      {"<rdf:Description xmlns:s='S'><s:p s:f='1' xml:lang='en'/></rdf:Description>", "property=s:p/s:f text=\"1\"\n"},
      // Items: numbered among every child of the list; structures in items.
      {"<rdf:Description xmlns:s='S'><s:l><rdf:Seq><s:x/><rdf:li>a</rdf:li>"
       "<rdf:li rdf:parseType='Resource' s:f='b'/><rdf:li><rdf:Description s:g='c'/></rdf:li>"
       "<rdf:li s:h='d'><s:i>e</s:i></rdf:li></rdf:Seq><rdf:Bag><rdf:li>z</rdf:li></rdf:Bag></s:l></rdf:Description>",
       "property=s:l list=Seq item=2 text=\"a\"\nproperty=s:l[3]/s:f text=\"b\"\n"
       "property=s:l[4]/s:g text=\"c\"\nproperty=s:l[5]/s:h text=\"d\"\nproperty=s:l[5]/s:i text=\"e\"\n"},
      // Items that hold a structure as attributes alone (an editor's history),
      // beside a plain item; xml:lang and rdf: attributes are not fields.
      {"<rdf:Description xmlns:s='S' xmlns:e='E'><s:h><rdf:Seq><rdf:li e:action='saved' e:when='2024'/>"
       "<rdf:li xml:lang='en'>t</rdf:li><rdf:li rdf:about='' e:action='converted'></rdf:li></rdf:Seq></s:h></rdf:Description>",
       "property=s:h[1]/e:action text=\"saved\"\nproperty=s:h[1]/e:when text=\"2024\"\n"
       "property=s:h list=Seq item=2 lang=en text=\"t\"\nproperty=s:h[3]/e:action text=\"converted\"\n"},
      // A text in pieces: references, CDATA and text, one value.
      {"<rdf:Description xmlns:s='S'><s:t>a&amp;<![CDATA[<b>]]>c&#x41;</s:t></rdf:Description>",
       "property=s:t text=\"a&<b>cA\"\n"},
      // A resource, whatever the element holds.
      {"<rdf:Description xmlns:s='S'><s:r rdf:resource='u'><s:x>1</s:x></s:r></rdf:Description>",
       "property=s:r text=\"u\"\n"},
      // Undeclared: the element and all it holds are one problem.
      {"<rdf:Description><z:p><z:q>1</z:q></z:p></rdf:Description>", "problem=\"undeclared prefix in z:p\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::string out = lines_text(read_xmp(str(packet(c.description))));
    out.erase(0, HEAD_LINES.size());
    while (out.starts_with("prefix=")) out.erase(0, out.find('\n') + 1);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(XmpShapes, LongTextsAreCutAtACharacterWithoutBeingHeld) {
  // A long value of two-byte characters, partly made of references and CDATA:
  // cut where a character starts, at most XMP_TEXT_LIMIT bytes.
  std::string value;
  for (int i = 0; i < 5000; ++i) value += i % 3 == 0 ? "\xc3\xa9" : i % 3 == 1 ? "&#xE9;" : "<![CDATA[\xc3\xa9]]>";
  const std::string out = lines_text(read_xmp(str(packet("<rdf:Description xmlns:s='S'><s:t>x" + value +
                                                         "</s:t></rdf:Description>"))));
  std::string shown = "x";
  while (shown.size() + 2 <= XMP_TEXT_LIMIT) shown += "\xc3\xa9";
  EXPECT_NE(out.find("property=s:t text=\"" + shown + "\" cut=true\n"), std::string::npos) << out;
  // Exactly at the limit: not cut; one byte past: cut.
  for (const std::size_t size : {XMP_TEXT_LIMIT, XMP_TEXT_LIMIT + 1}) {
    const std::string text(size, 'v');
    const std::string line = lines_text(read_xmp(str(packet("<rdf:Description xmlns:s='S'><s:t>" + text.substr(0, 10) +
                                                            "&amp;" + text.substr(11) + "</s:t></rdf:Description>"))));
    const std::string expected = text.substr(0, 10) + "&" + text.substr(11, XMP_TEXT_LIMIT - 11);
    EXPECT_NE(line.find("text=\"" + expected + (size > XMP_TEXT_LIMIT ? "\" cut=true\n" : "\"\n")), std::string::npos)
        << line;
  }
}

TEST(XmpShapes, ManyEmptyElementsAreEachALine) {
  std::string elements;
  const int count = 20000;
  for (int i = 0; i < count; ++i) elements += "<dc:x/>";
  const ByteVec file = file_with(box("XMP_", str(packet("<rdf:Description xmlns:dc='D'>" + elements + "</rdf:Description>"))));
  const std::string listing = listing_text(file, Mode::all);
  EXPECT_EQ(count_of(listing, "] property=dc:x text=\"\"\n"), static_cast<std::size_t>(count));
  EXPECT_NE(listing.find("[20003] property=dc:x"), std::string::npos);
  // Each line is bounded: the listing is a fixed multiple of the packet.
  EXPECT_LT(listing.size(), 8 * file.size());
}

}  // namespace
}  // namespace boxwalk::test
