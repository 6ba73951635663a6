// damage_test.cpp: what --all says of files that are not MP4 files or whose
// structure is broken: other formats named by their signatures, and the
// diagnoses at the end of the top-level scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "check/check.h"
#include "listing/signature.h"
#include "listing_text.h"
#include "mp4_bytes.h"
#include "run_program.h"

namespace boxwalk::test {
namespace {

std::string all_listing(const ByteVec& file, bool json = false) {
  return json ? listing_json(file, Mode::all) : listing_text(file, Mode::all);
}

// A transport stream of `packets` packets of 188 bytes, each with its sync byte.
ByteVec transport_stream(std::size_t packets) {
  ByteVec bytes(188 * packets, 0xFF);
  for (std::size_t i = 0; i < packets; ++i) bytes[188 * i] = 0x47;
  return bytes;
}

TEST(Signatures, NameTheFormat) {
  const struct {
    ByteVec bytes;
    const char* format;  // nullptr: no format named
  } cases[] = {
      {cat({ByteVec{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, repeat(0, 8)}), "PNG image"},
      {cat({ByteVec{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}, repeat(0, 8)}), nullptr},
      {cat({ByteVec{0xFF, 0xD8, 0xFF, 0xE0}, repeat(0, 8)}), "JPEG image"},
      {cat({ByteVec{0xFF, 0xD8, 0xFE, 0xE0}, repeat(0, 8)}), nullptr},
      {str("GIF89a\x01\x00\x01\x00"), "GIF image"},
      {str("GIF87a\x01\x00\x01\x00"), "GIF image"},
      {cat({str("RIFF"), u32be(4), str("WEBPVP8 ")}), "WebP image"},
      {cat({str("RIFF"), u32be(4), str("WAVEfmt ")}), "WAV audio"},
      {cat({str("RIFF"), u32be(4), str("AVI LIST")}), "AVI video"},
      {cat({str("RIFF"), u32be(4), str("CDDAfmt ")}), "RIFF file"},
      {cat({ByteVec{0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x82, 0x84}, str("webm")}), "WebM video"},
      {cat({ByteVec{0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x82, 0x88}, str("matroska")}),
       "Matroska file"},
      {cat({str("OggS"), repeat(0, 8)}), "Ogg file"},
      {cat({str("fLaC"), repeat(0, 8)}), "FLAC audio"},
      {cat({str("ID3"), ByteVec{4, 0, 0}, repeat(0, 6)}), "MP3 audio"},
      // MPEG-1 layer III frame headers; a reserved version, a reserved layer
      // and the bitrate index 15 are no frame.
      {cat({ByteVec{0xFF, 0xFB, 0x90, 0x64}, repeat(0, 8)}), "MP3 audio"},
      {cat({ByteVec{0xFF, 0xF3, 0x90, 0x64}, repeat(0, 8)}), "MP3 audio"},
      {cat({ByteVec{0xFF, 0xEB, 0x90, 0x64}, repeat(0, 8)}), nullptr},
      {cat({ByteVec{0xFF, 0xF9, 0x90, 0x64}, repeat(0, 8)}), nullptr},
      {cat({ByteVec{0xFF, 0xFB, 0xF0, 0x64}, repeat(0, 8)}), nullptr},
      {str("%PDF-1.7 and more"), "PDF document"},
      {cat({str("PK\x03\x04"), repeat(0, 8)}), "ZIP archive"},
      {cat({str("PK\x05\x06"), repeat(0, 18)}), "ZIP archive"},
      {transport_stream(3), "MPEG transport stream"},
      {transport_stream(1), nullptr},  // one sync byte is no pattern
      {[] {
         ByteVec broken = transport_stream(3);
         broken[376] = 0x48;
         return broken;
       }(),
       nullptr},
      {str("Hello,\tworld\r\n\fCaf\xC3\xA9\n"), "plain text"},
      {str("Hello, world\x01"), nullptr},
      {str("Hello, world\x7F"), nullptr},
      {str("Caf\xC3"), nullptr},  // a character cut at the end of the whole file
      {ByteVec{0x7F, 0xFF, 0xFF, 0xFF, 'j', 'u', 'n', 'k'}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bytes.begin(), c.bytes.end()));
    const auto format = other_format(c.bytes, true);
    if (c.format == nullptr) {
      EXPECT_FALSE(format) << *format;
    } else {
      EXPECT_EQ(format.value_or("(none)"), c.format);
    }
  }
  // A head that cuts the file's last character in two still reads as text.
  EXPECT_EQ(other_format(str("Caf\xC3"), false).value_or("(none)"), "plain text");
  EXPECT_FALSE(other_format(str("Caf\xC3" "a"), false));
}

// Under --all a file that begins with another format's signature gets one
// line that names it, in place of the malformed report at 0; the signature
// counts only at 0 and only where no box fits there.
TEST(Signatures, InTheListing) {
  const ByteVec png = cat({ByteVec{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, repeat(0, 600)});
  EXPECT_EQ(all_listing(png), "[not an MP4 file: PNG image]\n");
  EXPECT_EQ(all_listing(png, true),
            "{\"record\":\"report\",\"report\":\"not_mp4\",\"offset\":0,\"file_offset\":0,"
            "\"depth\":0,\"path\":[],\"format\":\"PNG image\"}\n");
  EXPECT_EQ(all_listing(str("abc")), "[not an MP4 file: plain text]\n");
  // Text after the first box is junk, not a format.
  EXPECT_EQ(all_listing(cat({box("ftyp", str("isom")), str("PNG text that is long enough")})),
            "ftyp (size=12, @ 0) \"isom\"\n"
            "[malformed @ 12, size=1347307296]\n");
}

// A file that holds no box: its first header takes in the whole file and its
// type is no box's. It is told from its first header alone; one box with a
// damaged type before others is listed as before.
TEST(Diagnoses, AFileThatHoldsNoBox) {
  const struct {
    const char* what;
    ByteVec file;
    std::string listing;  // --all
  } cases[] = {
      {"8 zeros", repeat(0, 8), "[malformed @ 0, size=0]\n"},
      {"a thousand zeros", repeat(0, 1000), "[malformed @ 0, size=0]\n"},
      {"a size field of 0 and a type of control bytes",
       cat({u32be(0), ByteVec{0x01, 0x1F, 'a', 'b'}, repeat(0xEE, 9)}), "[malformed @ 0, size=0]\n"},
      {"a type with a byte of 0x7F, its size the file's",
       cat({u32be(12), ByteVec{'a', 'b', 'c', 0x7F}, repeat(0, 4)}), "[malformed @ 0, size=12]\n"},
      {"a size field of 0 and a printable type: a box to the end of the file",
       cat({u32be(0), str("ab\xA9 "), repeat(0, 4)}), "ab@  (size=12, @ 0) \"\"\n"},
      {"a damaged type before another box: both listed",
       cat({u32be(12), ByteVec{'f', 't', 'y', 0x80}, str("isom"), box("free", {})}),
       "fty? (size=12, @ 0) \"isom\"\nfree (size=8, @ 12)\n"},
      {"7 zeros: too few for a box", repeat(0, 7), "[7 stray bytes @ 0, too few for a box]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(all_listing(c.file), c.listing);
    EXPECT_EQ(listing_text(c.file, Mode::plain), "");
  }
  EXPECT_EQ(all_listing(repeat(0, 64), true),
            "{\"record\":\"report\",\"report\":\"malformed\",\"offset\":0,\"file_offset\":0,"
            "\"size\":0,\"depth\":0,\"path\":[]}\n");
}

TEST(Diagnoses, AtTheEndOfTheTopLevel) {
  const ByteVec ftyp = box("ftyp", cat({str("isom"), u32be(0)}));
  const std::string ftyp_line = "ftyp (size=16, @ 0) major=\"isom\" minor=0 compatible=\"\"\n";
  const struct {
    const char* what;
    ByteVec file;
    std::string listing;
  } cases[] = {
      {"empty", {}, "[empty file]\n"},
      {"fewer than 8 bytes", ByteVec{0, 0, 0}, "[3 stray bytes @ 0, too few for a box]\n"},
      {"stray bytes after the last box", cat({ftyp, ByteVec{0, 0, 0, 0, 0, 0, 0}}),
       ftyp_line + "[7 stray bytes @ 16, too few for a box]\n"},
      {"a recording killed before its index: mdat of size field 0",
       cat({ftyp, box_with_size(0, "mdat", repeat(7, 20))}),
       ftyp_line + "mdat (size=28, @ 16)\n"
                   "[no moov: mdat @ 16 runs to the end of the file: a recording that was not "
                   "finalised, its index never written]\n"},
      {"the same, its mdat size written and the file ending with it",
       cat({ftyp, box("mdat", repeat(7, 20))}),
       ftyp_line + "mdat (size=28, @ 16)\n"
                   "[no moov: mdat @ 16 runs to the end of the file: a recording that was not "
                   "finalised, its index never written]\n"},
      {"an mdat with a box after it is no unfinished recording",
       cat({ftyp, box("mdat", repeat(7, 20)), box("free", {})}),
       ftyp_line + "mdat (size=28, @ 16)\nfree (size=8, @ 44)\n"},
      {"an image: meta and mdat, no moov",
       cat({ftyp, box("meta", u32be(0)), box("mdat", {})}),
       ftyp_line + "meta (size=12, @ 16) (skip 4 byte vfh)\nmdat (size=8, @ 28)\n"},
      // Listed as far as its bytes go, and said to be cut.
      {"a moov after mdat, cut",
       cat({ftyp, box("mdat", {}), box_with_size(20, "moov", box("udta", {}))}),
       ftyp_line + "mdat (size=8, @ 16)\n"
                   "moov (size=20, @ 24) [cut: 4 bytes missing @ 40]\n"
                   "  udta (size=8, @ 32)\n"
                   "[file cut: 4 bytes missing from the end of moov @ 24]\n"},
      {"a moov cut by one byte", cat({ftyp, box_with_size(17, "moov", box("udta", {}))}),
       ftyp_line + "moov (size=17, @ 16) [cut: 1 byte missing @ 32]\n"
                   "  udta (size=8, @ 24)\n"
                   "[file cut: 1 byte missing from the end of moov @ 16]\n"},
      {"an mdat cut, the moov after it lost",
       cat({ftyp, box_with_size(100, "mdat", repeat(0, 8))}),
       ftyp_line + "mdat (size=100, @ 16) [cut: 84 bytes missing @ 32]\n"
                   "[file cut: 84 bytes missing from the end of mdat @ 16]\n"},
      {"a box that ends exactly at the end is whole",
       cat({ftyp, box("moov", {})}), ftyp_line + "moov (size=8, @ 16)\n"},
      {"a type that does not stand at the top level is junk, not a cut file",
       cat({ftyp, box_with_size(100, "----", repeat(0, 8))}),
       ftyp_line + "[malformed @ 16, size=100]\n"},
      {"a 64-bit size cut by the end of the file",
       cat({ftyp, u32be(1), str("moov"), ByteVec{0, 0, 0}}),
       ftyp_line + "[malformed @ 16, size=1]\n"},
      {"a size below the header is no cut", cat({ftyp, box_with_size(4, "moov", repeat(0, 8))}),
       ftyp_line + "[malformed @ 16, size=4]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(all_listing(c.file), c.listing);
  }
  EXPECT_NE(all_listing(cat({ftyp, box_with_size(20, "moov", repeat(0, 8))}), true)
                .find("{\"record\":\"report\",\"report\":\"file_cut\",\"offset\":16,"
                      "\"file_offset\":16,\"size\":4,\"depth\":0,\"path\":[],\"type\":\"moov\"}\n"),
            std::string::npos);
}

// `file` without its last `count` bytes.
ByteVec cut_short(const ByteVec& file, std::size_t count) {
  return ByteVec(file.begin(), file.end() - static_cast<std::ptrdiff_t>(count));
}

std::string plain_listing(const ByteVec& file) { return listing_text(file, Mode::plain); }

// Under --all a box that reaches past what holds it keeps its line, marked,
// and its contents are listed as far as its bytes go, at every depth; what
// cannot be read is reported once, where it is. The plain listing of the same
// bytes is as it always was.
TEST(Salvage, ListsWhatThereIs) {
  const ByteVec ftyp = box("ftyp", cat({str("isom"), u32be(0)}));
  const std::string ftyp_line = "ftyp (size=16, @ 0) major=\"isom\" minor=0 compatible=\"\"\n";
  const ByteVec nam = box("\xA9nam", data(1, str("Title")));     // 29 bytes
  const ByteVec artist = box("\xA9" "ART", data(1, str("Artist")));  // 30 bytes
  const struct {
    const char* what;
    ByteVec file;
    std::string listing;  // after the ftyp line
    std::string plain;
  } cases[] = {
      {"an item cut inside its data box: the box reported, once, below the item",
       cut_short(cat({ftyp, box("moov", box("udta", meta(box("ilst", cat({nam, artist})))))}), 8),
       "moov (size=95, @ 16) [cut: 8 bytes missing @ 103]\n"
       "  udta (size=87, @ 24) [cut: 8 bytes missing @ 103]\n"
       "    meta (size=79, @ 32) [cut: 8 bytes missing @ 103] (skip 4 byte vfh)\n"
       "      ilst (size=67, @ 44) [cut: 8 bytes missing @ 103]\n"
       "        @nam (size=29, @ 52) \"Title\" type=1 text=\"Title\"\n"
       "        @ART (size=30, @ 81) [cut: 8 bytes missing @ 103] \"Artist\" (no data)\n"
       "          [malformed @ 89, size=22]\n"
       "[file cut: 8 bytes missing from the end of moov @ 16]\n",
       "moov (size=95, @ 16)\n"
       "  udta (size=87, @ 24)\n"
       "    [malformed @ 32, size=79]\n"},
      {"an item list cut inside an item's header: its 5 bytes reported",
       cut_short(cat({ftyp, box("moov", box("ilst", cat({nam, artist})))}), 28 - 3),
       "moov (size=75, @ 16) [cut: 25 bytes missing @ 66]\n"
       "  ilst (size=67, @ 24) [cut: 25 bytes missing @ 66]\n"
       "    @nam (size=29, @ 32) \"Title\" type=1 text=\"Title\"\n"
       "    [5 stray bytes @ 61, too few for a box]\n"
       "[file cut: 25 bytes missing from the end of moov @ 16]\n",
       "moov (size=75, @ 16)\n"
       "  ilst (size=67, @ 24)\n"},
      {"a udta with a 64-bit size of 2^48-1 in a whole moov",
       cat({ftyp, box("moov", wide_box_with_size((std::uint64_t{1} << 48) - 1, "udta",
                                                 box("name", str("n")))),
            box("free", {})}),
       "moov (size=33, @ 16)\n"
       "  udta (size=281474976710655, @ 24) [overruns its container by 281474976710630 bytes @ 49]\n"
       "    name (size=9, @ 40) \"n\"\n"
       "free (size=8, @ 49)\n",
       "moov (size=33, @ 16)\n"
       "  udta (size=281474976710655, @ 24)\n"
       "    name (size=9) \"n\"\n"
       "    free (size=8) \"\"\n"},
      {"an item smaller than its header, and a data box past its item: each reported",
       cat({ftyp, box("moov", box("ilst", cat({box("\xA9nam", cat({data(1, str("T")),
                                                                   box_with_size(40, "data", {})})),
                                              box_with_size(4, "\xA9" "ART", {})})))}),
       "moov (size=57, @ 16)\n"
       "  ilst (size=49, @ 24)\n"
       "    @nam (size=33, @ 32) \"Title\" type=1 text=\"T\"\n"
       "      [malformed @ 57, size=40]\n"
       "    [malformed @ 65, size=4]\n",
       "moov (size=57, @ 16)\n"
       "  ilst (size=49, @ 24)\n"},
      {"a size field of 0 inside a container is no box to salvage: its size told as 0",
       cat({ftyp, box("moov", box("udta", box_with_size(0, "name", {}))), box("free", {})}),
       "moov (size=24, @ 16)\n"
       "  udta (size=16, @ 24)\n"
       "    [malformed @ 32, size=0]\n"
       "free (size=8, @ 40)\n",
       "moov (size=24, @ 16)\n"
       "  udta (size=16, @ 24)\n"
       "    [malformed @ 32, size=16]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(all_listing(c.file), ftyp_line + c.listing);
    EXPECT_EQ(plain_listing(c.file), c.plain);
  }
  // In JSON, a cut box says how many bytes are missing, where its bytes end and why.
  const ByteVec cut = cat({ftyp, box_with_size(17, "moov", box("udta", {}))});
  EXPECT_NE(all_listing(cut, true).find("\"path\":[\"moov\"],\"cut\":{\"missing\":1,\"at\":32,"
                                        "\"by\":\"file\"}}\n"),
            std::string::npos)
      << all_listing(cut, true);
}

// A size field of 0 below the top level is a malformed box wherever it lies,
// with the size it declares, under --all and in JSON; the plain text listing
// keeps its reading: the last box of a range that ends at the end of the file
// reaches to that end.
TEST(Salvage, SizeFieldOfZeroBelowTheTopLevel) {
  const ByteVec ftyp = box("ftyp", cat({str("isom"), u32be(0)}));
  const std::string ftyp_line = "ftyp (size=16, @ 0) major=\"isom\" minor=0 compatible=\"\"\n";
  const ByteVec mvhd = box("mvhd", repeat(0, 4));  // too short to decode: a preview
  const auto report = [](int offset, int depth, const char* path) {
    return "{\"record\":\"report\",\"report\":\"malformed\",\"offset\":" + std::to_string(offset) +
           ",\"file_offset\":" + std::to_string(offset) + ",\"size\":0,\"depth\":" +
           std::to_string(depth) + ",\"path\":" + path + "}\n";
  };
  const struct {
    const char* what;
    ByteVec file;
    std::string all;    // --all, after the ftyp line
    std::string plain;  // as it always was
    std::string json_report;  // the report record the plain JSON listing holds
  } cases[] = {
      {"a udta of size 0 that ends the file, in the moov listing",
       cat({ftyp, box("moov", cat({mvhd, box_with_size(0, "udta", box("name", str("n")))}))}),
       "moov (size=37, @ 16)\n"
       "  mvhd (size=12, @ 24) \"\"\n"
       "  [malformed @ 36, size=0]\n",
       "moov (size=37, @ 16)\n"
       "  mvhd (size=12, @ 24)\n"
       "  udta (size=17, @ 36)\n"
       "    name (size=9) \"n\"\n",
       report(36, 1, "[\"moov\"]")},
      {"a box of size 0 that ends the file, last in a udta",
       cat({ftyp, box("moov", box("udta", cat({box("name", str("n")), box_with_size(0, "cprt", str("c"))})))}),
       "moov (size=34, @ 16)\n"
       "  udta (size=26, @ 24)\n"
       "    name (size=9, @ 32) \"n\"\n"
       "    [malformed @ 41, size=0]\n",
       "moov (size=34, @ 16)\n"
       "  udta (size=26, @ 24)\n"
       "    name (size=9) \"n\"\n"
       "    cprt (size=9) \"c\"\n",
       report(41, 2, "[\"moov\",\"udta\"]")},
      {"a box of size 0 with a box after it",
       cat({ftyp, box("moov", box("udta", box_with_size(0, "name", str("n")))), box("free", {})}),
       "moov (size=25, @ 16)\n"
       "  udta (size=17, @ 24)\n"
       "    [malformed @ 32, size=0]\n"
       "free (size=8, @ 41)\n",
       "moov (size=25, @ 16)\n"
       "  udta (size=17, @ 24)\n"
       "    [malformed @ 32, size=17]\n",
       report(32, 2, "[\"moov\",\"udta\"]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(all_listing(c.file), ftyp_line + c.all);
    EXPECT_EQ(plain_listing(c.file), c.plain);
    const std::string json = listing_json(c.file, Mode::plain);
    EXPECT_NE(json.find(c.json_report), std::string::npos) << json;
    EXPECT_NE(all_listing(c.file, true).find(c.json_report), std::string::npos);
  }

  // An item of size 0 that ends the file, and a data box of size 0 that ends
  // its item and the file: --all reports each; the plain listing shows them.
  const ByteVec title = box("\xA9nam", data(1, str("T")));  // 25 bytes
  const ByteVec item_zero = cat({ftyp, box("moov", box("udta", box("ilst", cat({
      title, box_with_size(0, "\xA9" "ART", data(1, str("A")))}))))});
  EXPECT_EQ(all_listing(item_zero), ftyp_line +
                                        "moov (size=74, @ 16)\n"
                                        "  udta (size=66, @ 24)\n"
                                        "    ilst (size=58, @ 32)\n"
                                        "      @nam (size=25, @ 40) \"Title\" type=1 text=\"T\"\n"
                                        "      [malformed @ 65, size=0]\n");
  EXPECT_EQ(plain_listing(item_zero), "moov (size=74, @ 16)\n"
                                      "  udta (size=66, @ 24)\n"
                                      "    ilst (size=58)\n"
                                      "      @nam (size=25) type=1 \"T\"\n"
                                      "      @ART (size=25) type=1 \"A\"\n");
  const ByteVec data_zero = cat({ftyp, box("moov", box("udta", box("ilst", box("\xA9nam", cat({
      data(1, str("T")), box_with_size(0, "data", cat({u32be(1), u32be(0), str("U")}))})))))});
  EXPECT_EQ(all_listing(data_zero), ftyp_line +
                                        "moov (size=66, @ 16)\n"
                                        "  udta (size=58, @ 24)\n"
                                        "    ilst (size=50, @ 32)\n"
                                        "      @nam (size=42, @ 40) \"Title\" type=1 text=\"T\"\n"
                                        "        [malformed @ 65, size=0]\n");
}

// Under --all, an item that reaches past its list ends where an item plainly
// begins inside it: one whose type has an item's shape and whose first child
// begins it as an item begins (mean for a free-form item, data for others). The list goes on there and says so; without
// that shape, the broken item's claim stands. The plain listing is unchanged.
TEST(Salvage, ResynchronisesAnItemList) {
  const ByteVec ftyp = box("ftyp", cat({str("isom"), u32be(0)}));
  const std::string ftyp_line = "ftyp (size=16, @ 0) major=\"isom\" minor=0 compatible=\"\"\n";
  const auto broken = [](std::string_view type, std::string_view text) {
    return box_with_size(0x7FFFFFFF, type, data(1, str(text)));  // 8 + 16 + text
  };
  const ByteVec artist = box("\xA9" "ART", data(1, str("Artist")));  // 30 bytes
  const auto keyed = [](std::uint32_t index, std::uint32_t size, std::string_view text) {
    return cat({u32be(size), u32be(index), data(1, str(text))});
  };
  const ByteVec two_keys = box("keys", cat({u32be(0), u32be(2), box("mdta", str("a")),
                                            box("mdta", str("b"))}));  // 34 bytes
  const struct {
    const char* what;
    ByteVec list;  // the moov's children
    std::string listing;  // after the moov line
  } cases[] = {
      {"an item of size 0x7FFFFFFF: the list goes on at the item inside it",
       box("ilst", cat({broken("\xA9nam", "Title"), artist})),
       "  ilst (size=67, @ 24)\n"
       "    @nam (size=2147483647, @ 32) [overruns its container by 2147483588 bytes @ 91] \"Title\" type=1 text=\"Title\"\n"
       "    [resynchronised @ 61: an item begins inside @nam, which overruns its list]\n"
       "    @ART (size=30, @ 61) \"Artist\" type=1 text=\"Artist\"\n"},
      {"two broken items one after the other, and a free-form item after them",
       box("ilst", cat({broken("\xA9nam", "T"), broken("\xA9" "ART", "A"),
                        box("----", cat({mean("m"), box("name", cat({u32be(0), str("n")})),
                                         data(1, str("v"))}))})),
       "  ilst (size=109, @ 24)\n"
       "    @nam (size=2147483647, @ 32) [overruns its container by 2147483546 bytes @ 133] \"Title\" type=1 text=\"T\"\n"
       "    [resynchronised @ 57: an item begins inside @nam, which overruns its list]\n"
       "    @ART (size=2147483647, @ 57) [overruns its container by 2147483571 bytes @ 133] \"Artist\" type=1 text=\"A\"\n"
       "    [resynchronised @ 82: an item begins inside @ART, which overruns its list]\n"
       "    ---- (size=51, @ 82) \"n\" mean=\"m\" name=\"n\" type=1 text=\"v\"\n"},
      {"a box after the data whose type is no item's: no item begins there",
       box("ilst", cat({broken("\xA9nam", "Title"), box("\x01\x02\x03\x04", data(1, str("x")))})),
       "  ilst (size=62, @ 24)\n"
       "    @nam (size=2147483647, @ 32) [overruns its container by 2147483593 bytes @ 86] \"Title\" type=1 text=\"Title\"\n"},
      {"an item-shaped type whose first child is no data: no item begins there",
       box("ilst", cat({broken("\xA9nam", "Title"), box("\xA9" "ART", mean("m"))})),
       "  ilst (size=58, @ 24)\n"
       "    @nam (size=2147483647, @ 32) [overruns its container by 2147483597 bytes @ 82] \"Title\" type=1 text=\"Title\"\n"},
      {"beside keys, the index of the last key is an item's type; one past it is not",
       meta(cat({two_keys, box("ilst", cat({keyed(1, 0x7FFFFFFF, "a"), keyed(2, 25, "b")})),
                 box("ilst", cat({keyed(1, 0x7FFFFFFF, "c"), keyed(3, 25, "d")}))})),
       "  meta (size=162, @ 24) (skip 4 byte vfh)\n"
       "    keys (size=34, @ 36)\n"
       "      [1] mdta \"a\"\n"
       "      [2] mdta \"b\"\n"
       "    ilst (size=58, @ 70)\n"
       "      \"a\" (size=2147483647, @ 78) [overruns its container by 2147483597 bytes @ 128] type=1 text=\"a\"\n"
       "      [resynchronised @ 103: an item begins inside ????, which overruns its list]\n"
       "      \"b\" (size=25, @ 103) type=1 text=\"b\"\n"
       "    ilst (size=58, @ 128)\n"
       "      \"a\" (size=2147483647, @ 136) [overruns its container by 2147483597 bytes @ 186] type=1 text=\"c\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteVec file = cat({ftyp, box("moov", c.list), box("free", {})});
    const std::string moov_line = "moov (size=" + std::to_string(8 + c.list.size()) + ", @ 16)\n";
    EXPECT_EQ(all_listing(file), ftyp_line + moov_line + c.listing + "free (size=8, @ " +
                                     std::to_string(24 + c.list.size()) + ")\n");
    // Without --all the list ends at the broken item, as it always has.
    EXPECT_EQ(plain_listing(file).find("resynchronised"), std::string::npos);
  }
  EXPECT_NE(all_listing(cat({ftyp, box("moov", box("ilst", cat({broken("\xA9nam", "Title"), artist}))),
                             box("free", {})}),
                        true)
                .find("{\"record\":\"report\",\"report\":\"resynchronised\",\"offset\":61,"
                      "\"file_offset\":61,\"depth\":2,\"path\":[\"moov\",\"ilst\"],\"type\":\"\xC2\xA9nam\"}\n"),
            std::string::npos);
}

// --check: one line per file naming its first problem, and a status that
// tells clean, damaged and unreadable files apart.
TEST(Check, OneLinePerFile) {
  const auto dir = scratch_dir();
  const ByteVec ftyp = box("ftyp", cat({str("isom"), u32be(0)}));
  // A movie header: version 0, two times, a timescale of 1000, no duration, and
  // the rest (rate, volume, matrix, next track ID) zero.
  const ByteVec mvhd = box("mvhd", cat({repeat(0, 12), u32be(1000), repeat(0, 84)}));
  const struct {
    const char* name;
    ByteVec bytes;
    const char* line;  // after "{path}: "
  } files[] = {
      {"whole.mp4", cat({ftyp, box("moov", cat({mvhd, box("udta", {})}))}), "ok"},
      {"picture.mp4", cat({ByteVec{0xFF, 0xD8, 0xFF, 0xE0}, repeat(0, 20)}),
       "damaged: not an MP4 file: JPEG image @ 0"},
      {"empty.mp4", {}, "damaged: empty file @ 0"},
      {"stray.mp4", cat({ftyp, ByteVec{1}}), "damaged: 1 byte after the last box, too few for a box @ 16"},
      // The cut moov's malformed report gives way to the diagnosis of the same box.
      {"cut.mp4", cat({ftyp, box_with_size(20, "moov", repeat(0, 8))}),
       "damaged: file cut: 4 bytes missing from the end of moov @ 16"},
      {"killed.mp4", cat({ftyp, box_with_size(0, "mdat", repeat(1, 3))}),
       "damaged: no moov: a recording that was not finalised, its mdat running to the end @ 16"},
      // A media segment: its moov is in its initialisation segment, not missing.
      // Its moof has no run, so nothing refers to the bytes of its mdat: a warning.
      {"segment.m4s", cat({box("styp", str("msdh")), box("moof", box("mfhd", repeat(0, 8))),
                           box_with_size(0, "mdat", repeat(1, 3))}),
       "ok, 1 warning"},
      {"deep.mp4", cat({ftyp, box("moov", box("udta", box_with_size(90, "name", {})))}),
       "damaged: cut: name in moov/udta reaches 82 bytes past the end of the file @ 32"},
      {"zeros.mp4", cat({ftyp, box("moov", box("udta", box_with_size(0, "name", {}))), box("free", {})}),
       "damaged: malformed box (size=0) in moov/udta @ 32"},
      // The same at the end of the file: no box reaches to the end below the top level.
      {"udta_zero.mp4", cat({ftyp, box("moov", box_with_size(0, "udta", box("name", str("n"))))}),
       "damaged: malformed box (size=0) in moov @ 24"},
      // A file that holds no box, whatever its name says.
      {"all_zeros.bin", repeat(0, 4096), "damaged: malformed box (size=0) @ 0"},
      {"unknown.dat", cat({u32be(0), ByteVec{0x01, 0x02, 0x03, 0x04}, repeat(0x80, 40)}),
       "damaged: malformed box (size=0) @ 0"},
      // Another format is told by its name, and counts against the run only
      // when its file is named as an MP4 file.
      {"picture.jpg", cat({ByteVec{0xFF, 0xD8, 0xFF, 0xE0}, repeat(0, 20)}), "other format: JPEG image"},
      {"PICTURE.MOV", cat({ByteVec{0xFF, 0xD8, 0xFF, 0xE0}, repeat(0, 20)}),
       "damaged: not an MP4 file: JPEG image @ 0"},
      {"picture.mp4.jpg", cat({ByteVec{0xFF, 0xD8, 0xFF, 0xE0}, repeat(0, 20)}), "other format: JPEG image"},
      {"notes.txt", str("a note\n"), "other format: plain text"},
      {"notes.HEIC", str("a note\n"), "damaged: not an MP4 file: plain text @ 0"},
      // The first problem in the file, not the gravest.
      {"two.mp4", cat({ftyp, box("moov", {}), box("moov", {}), ByteVec{0, 0}}),
       "damaged: second moov, which players pass over @ 24"},
      {"keys.mp4",
       cat({ftyp, box("moov", box("meta", cat({box("hdlr", repeat(0, 25)),
                                               box("keys", cat({u32be(0), u32be(1), u32be(99),
                                                                str("mdta")}))})))}),
       "damaged: malformed keys entry (size=99) in moov/meta/keys @ 81"},
  };
  std::vector<std::string> args = {"--check"};
  std::string expected;
  for (const auto& f : files) {
    write_whole(dir / f.name, f.bytes);
    const std::string path = (dir / f.name).string();
    args.push_back(path);
    expected += path + ": " + f.line + "\n";
    const RunResult alone = run_boxwalk_args({"--check", path});
    EXPECT_EQ(alone.out, path + ": " + f.line + "\n");
    EXPECT_EQ(alone.status, std::string(f.line).rfind("damaged: ", 0) == 0 ? 3 : 0) << f.name;
    EXPECT_EQ(alone.err, "");
  }
  const RunResult all = run_boxwalk_args(args);
  EXPECT_EQ(all.out, expected);
  EXPECT_EQ(all.status, 3);

  // A file that cannot be read: its line says why, and the status is 1 even
  // with damaged files beside it.
  const std::string missing = (dir / "missing.mp4").string();
  const std::string cut = (dir / "cut.mp4").string();
  const RunResult gap = run_boxwalk_args({"--check", cut, missing});
  const std::string prefix = cut + ": damaged: file cut: 4 bytes missing from the end of moov @ 16\n" +
                             missing + ": unreadable: read: ";
  ASSERT_EQ(gap.out.substr(0, prefix.size()), prefix);
  EXPECT_EQ(gap.status, 1);
  EXPECT_EQ(gap.err, "");
  const std::string error = gap.out.substr(gap.out.find("read: "), gap.out.size() - 1 - gap.out.find("read: "));

  // With --json, one record per file; Windows paths arrive with their
  // backslashes escaped.
  const std::string whole = (dir / "whole.mp4").string();
  const auto quoted = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  };
  const std::string picture = (dir / "picture.jpg").string();
  const RunResult json = run_boxwalk_args({"--check", "--json", whole, picture, cut, missing});
  EXPECT_EQ(json.out,
            "{\"record\":\"check\",\"path\":\"" + quoted(whole) + "\",\"status\":\"ok\"}\n"
            // A finding of a rule follows its file's record: an info, which leaves it ok.
            "{\"record\":\"finding\",\"path\":\"" + quoted(whole) + "\",\"severity\":\"info\","
            "\"rule\":\"structure.movie\",\"offset\":16,\"message\":\"the moov holds no track: "
            "there is nothing to play\"}\n"
            "{\"record\":\"check\",\"path\":\"" + quoted(picture) + "\",\"status\":\"other\","
            "\"format\":\"JPEG image\"}\n"
            "{\"record\":\"check\",\"path\":\"" + quoted(cut) + "\",\"status\":\"damaged\","
            "\"problem\":\"file_cut\",\"offset\":16,\"message\":\"file cut: 4 bytes missing "
            "from the end of moov @ 16\"}\n"
            "{\"record\":\"check\",\"path\":\"" + quoted(missing) + "\",\"status\":\"unreadable\","
            "\"error\":\"" + quoted(error) + "\"}\n");
  EXPECT_EQ(json.status, 1);

  // Files of other formats beside whole ones leave the run whole.
  const RunResult others = run_boxwalk_args({"--check", whole, picture, (dir / "notes.txt").string()});
  EXPECT_EQ(others.status, 0);
  EXPECT_EQ(others.out, whole + ": ok\n" + picture + ": other format: JPEG image\n" +
                            (dir / "notes.txt").string() + ": other format: plain text\n");
}

// The names an MP4, QuickTime, 3GPP or HEIF file goes by, in any case, at the
// end of the path only.
TEST(Check, NamedAsMp4) {
  for (const char* name : {"a.mp4", "a.m4a", "a.m4v", "a.m4b", "a.mov", "a.3gp", "a.3g2", "a.heic",
                           "a.heif", "a.avif", "a.hif", "a.mp4v", "a.f4v", "a.m4p", "dir/B.MP4",
                           ".Mov", "x.HeIc"}) {
    EXPECT_TRUE(named_as_mp4(name)) << name;
  }
  for (const char* name : {"a.mp3", "a.mp4.txt", "amp4", "a.m4", "mp4", "", "a.jpg", "a.mp4 ",
                           "a.heics", "a.3gpp", "a.mp4/x"}) {
    EXPECT_FALSE(named_as_mp4(name)) << name;
  }
}

const std::filesystem::path DAMAGED_DIR =
    std::filesystem::path(BOXWALK_SOURCE_DIR) / "tests/data/damaged";

// Runs the program on `name` from inside the folder of damaged files, so the
// File line shows the bare name.
RunResult run_in_damaged_dir(const std::string& option, const std::string& name) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(DAMAGED_DIR);
  RunResult result = run_boxwalk_args({option, name});
  std::filesystem::current_path(previous);
  return result;
}

// The damaged copies of the real files (made by make.py and make.sh there):
// each --all listing compared with its reviewed golden, and what --check says.
const struct {
  const char* name;
  const char* check;  // after "{name}: "
} DAMAGED_FILES[] = {
    {"ap_cut_in_mdat.m4a", "damaged: file cut: 639 bytes missing from the end of mdat @ 1206"},
    {"ap_cut_in_trak.m4a", "damaged: file cut: 746 bytes missing from the end of moov @ 36"},
    {"ap_cut_in_udta.m4a", "damaged: file cut: 455 bytes missing from the end of moov @ 36"},
    {"ap_cut_in_item.m4a", "damaged: file cut: 134 bytes missing from the end of moov @ 36"},
    {"ap_cut_in_freeform.m4a", "damaged: file cut: 34 bytes missing from the end of moov @ 36"},
    {"ff_cut_in_mdat.mp4", "damaged: file cut: 613 bytes missing from the end of mdat @ 36"},
    {"ff_cut_in_keys.mp4", "damaged: file cut: 166 bytes missing from the end of moov @ 1157"},
    {"ff_cut_in_item.mp4", "damaged: file cut: 20 bytes missing from the end of moov @ 1157"},
    {"ff_cut_last_byte.mp4", "damaged: file cut: 1 byte missing from the end of moov @ 1157"},
    {"ap_moov_large.m4a", "damaged: file cut: 253 bytes missing from the end of moov @ 36"},
    {"ap_udta_large.m4a", "damaged: udta in moov reaches 100 bytes past the end of its container @ 713"},
    {"ap_meta_large.m4a",
     "damaged: meta in moov/udta reaches 100 bytes past the end of its container @ 721"},
    {"ap_ilst_large.m4a",
     "damaged: ilst in moov/udta/meta reaches 100 bytes past the end of its container @ 766"},
    {"ap_item_large.m4a", "damaged: malformed box (size=32) in moov/udta/meta/ilst/@ART @ 941"},
    {"ap_data_large.m4a", "damaged: malformed box (size=131) in moov/udta/meta/ilst/@nam @ 782"},
    {"ap_freeform_child_large.m4a",
     "damaged: malformed box (size=116) in moov/udta/meta/ilst/---- @ 1170"},
    {"ap_item_7fffffff.m4a",
     "damaged: @ART in moov/udta/meta/ilst reaches 2147483254 bytes past the end of its container "
     "@ 813"},
    {"ap_moov_wide_2e48.m4a",
     "damaged: file cut: 281474976708730 bytes missing from the end of moov @ 36"},
    {"ff_moov_wide_2e48.mp4",
     "damaged: file cut: 281474976709051 bytes missing from the end of moov @ 1157"},
    {"ff_key_entry_large.mp4",
     "damaged: malformed keys entry (size=200) in moov/udta/meta/keys @ 2586"},
    {"ffmpeg_killed.mp4",
     "damaged: no moov: a recording that was not finalised, its mdat running to the end @ 36"},
};

TEST(DamagedFiles, ListingsMatchGoldenFiles) {
  for (const auto& file : DAMAGED_FILES) {
    SCOPED_TRACE(file.name);
    const std::string golden = read_whole(DAMAGED_DIR / (std::string(file.name) + ".all.golden"));
    ASSERT_FALSE(golden.empty()) << "missing golden file";
    const RunResult all = run_in_damaged_dir("--all", file.name);
    EXPECT_EQ(all.out, golden);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.status, 0);
    const RunResult check = run_in_damaged_dir("--check", file.name);
    EXPECT_EQ(check.out, std::string(file.name) + ": " + file.check + "\n");
    EXPECT_EQ(check.status, std::string(file.check) == "ok" ? 0 : 3);
  }
}

// A file make.sh adds without its golden, or left out of the table, would go untested.
TEST(DamagedFiles, EveryFileIsInTheTable) {
  std::set<std::string> named;
  for (const auto& file : DAMAGED_FILES) named.insert(file.name);
  for (const auto& entry : std::filesystem::directory_iterator(DAMAGED_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".mp4" && ext != ".m4a") continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(named.count(entry.path().filename().string()), 1u) << "not in DAMAGED_FILES";
    EXPECT_TRUE(std::filesystem::exists(entry.path().string() + ".all.golden"));
  }
}

}  // namespace
}  // namespace boxwalk::test
