// reads_test.cpp: the listing read on demand, from a ByteSource and from a
// stream: the same listing as from the whole file in memory, and only what the
// listing looks at read and held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>

#include "listing/walker.h"
#include "listing/file_listing.h"
#include "listing_text.h"
#include "mp4_bytes.h"
#include "bytes/reads.h"
#include "print/text_printer.h"

namespace boxwalk::test {
namespace {

// A file whose first `head.size()` bytes are `head`, then `zeros` bytes of 0,
// then `tail`: a big file that takes no memory. Counts what is read of it.
struct Layout {
  ByteVec head;
  std::uint64_t zeros = 0;
  ByteVec tail;
  std::uint64_t size() const { return head.size() + zeros + tail.size(); }
  std::uint8_t at(std::uint64_t pos) const {
    if (pos < head.size()) return head[static_cast<std::size_t>(pos)];
    pos -= head.size();
    if (pos < zeros) return 0;
    return tail[static_cast<std::size_t>(pos - zeros)];
  }
  void copy(std::uint64_t pos, std::uint8_t* out, std::size_t count) const {
    // Byte by byte through the head and tail, a fill through the zeros.
    while (count > 0) {
      if (pos >= head.size() && pos < head.size() + zeros) {
        const auto run = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, head.size() + zeros - pos));
        std::memset(out, 0, run);
        out += run;
        pos += run;
        count -= run;
      } else {
        *out++ = at(pos++);
        --count;
      }
    }
  }
};

class LayoutSource final : public ByteSource {
 public:
  explicit LayoutSource(const Layout& layout) : layout_(layout) {}
  std::uint64_t size() const override { return layout_.size(); }
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override {
    ++reads;
    bytes_read += count;
    for (const auto& [start, length] : ranges) {
      if (pos < start + length && start < pos + count) ++read_again;
    }
    ranges.emplace_back(pos, count);
    if (!fits(size(), pos, count) || (cut_at && pos + count > *cut_at)) return false;
    layout_.copy(pos, out, count);
    return true;
  }
  std::size_t reads = 0;
  std::uint64_t bytes_read = 0;
  std::vector<std::pair<std::uint64_t, std::size_t>> ranges;  // each read's [pos, pos + count)
  std::size_t read_again = 0;  // reads of bytes read before
  std::optional<std::uint64_t> cut_at;  // reads past here fail, as in a file cut short

 private:
  const Layout& layout_;
};

// The layout as a stream, handed out in pieces of `piece` bytes (odd sizes
// put the pieces' edges everywhere).
class LayoutStream final : public ByteStream {
 public:
  LayoutStream(const Layout& layout, std::size_t piece) : layout_(layout), piece_(piece) {}
  std::size_t read_some(std::uint8_t* out, std::size_t count) override {
    if (fail_at && pos_ >= *fail_at) throw ReadFailed{"Input/output error (os error 5)"};
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>({count, piece_, layout_.size() - pos_}));
    layout_.copy(pos_, out, n);
    pos_ += n;
    return n;
  }
  std::optional<std::uint64_t> fail_at;

 private:
  const Layout& layout_;
  std::size_t piece_;
  std::uint64_t pos_ = 0;
};

ByteVec whole(const Layout& layout) {
  ByteVec bytes(static_cast<std::size_t>(layout.size()));
  layout.copy(0, bytes.data(), bytes.size());
  return bytes;
}

// What list_file prints after the File line, from the bytes held in memory.
std::string in_memory(const ByteVec& bytes, Mode mode) {
  const MemoryFile memory(bytes);
  return text_of(Mode::plain, [&](Printer& out) {
    out.file_read("f", bytes.size());
    walk_file(memory, out, mode);
  });
}

std::string from_source(ByteSource& source, Mode mode) {
  std::ostringstream out;
  TextPrinter printer(out);
  const ListResult result = list_source("f", source, printer, mode);
  return result.outcome == ListResult::Outcome::listed ? out.str() : result.error;
}

// The same through on-demand reads, whatever the file's size: list_source reads
// a small file whole instead.
std::string on_demand(ByteSource& source, Mode mode) {
  SourceReads reads(source);
  const FileView file(reads);
  return text_of(Mode::plain, [&](Printer& out) {
    out.file_read("f", file.size());
    walk_file(file, out, mode);
  });
}

std::string from_stream(ByteStream& stream, Mode mode) {
  std::ostringstream out;
  TextPrinter printer(out);
  const ListResult result = list_stream("f", stream, printer, mode);
  if (result.outcome == ListResult::Outcome::passed_over) return "needed bytes it had passed over";
  return result.outcome == ListResult::Outcome::listed ? out.str() : result.error;
}

ByteVec ilst_udta() {
  return box("udta", meta(cat({box("hdlr", repeat(0, 25)),
                               box("ilst", cat({box("\xA9nam", data(1, str("title"))),
                                                box("----", cat({mean("com.apple.iTunes"),
                                                                 name("MOOD"), data(1, str("calm"))}))})),
                               box("Xtra", xtra_entry("WM/Category", 1, 8, utf16le("Live")))})));
}

ByteVec keys_meta() {
  return meta(cat({box("hdlr", cat({repeat(0, 8), str("mdta"), repeat(0, 12)})),
                   box("keys", cat({u32be(0), u32be(1), u32be(12), str("mdtaname")})),
                   box("ilst", box_with_size(25, "", cat({u32be(17), str("data"), u32be(1),
                                                          u32be(0), str("x")})))}));
}

struct Case {
  const char* name;
  Layout layout;
};

// Files whose listings depend on where the file ends, on boxes that run to
// its end (size field 0), and on boxes that reach past what holds them.
// An image file: a meta whose Exif item lies in an mdat after it, then media.
// The item boxes are read ahead of their lines, and the Exif past the meta.
ByteVec image_head() {
  const ByteVec ftyp = box("ftyp", str("heicmif1"));
  const ByteVec exif = cat({u32be(0), str(std::string_view("MM\0*", 4)), u32be(8), u16be(1), u16be(0x010F),
                            u16be(2), u32be(4), str(std::string_view("abc\0", 4)), u32be(0)});
  const auto meta = [&](std::uint32_t exif_offset) {
    const ByteVec infe = box("infe", cat({u32be(0x02000000), u16be(1), u16be(0), str("Exif"), ByteVec{0}}));
    return box("meta", cat({u32be(0), box("hdlr", cat({u32be(0), u32be(0), str("pict"), repeat(0, 13)})),
                            box("pitm", cat({u32be(0), u16be(1)})),
                            box("iinf", cat({u32be(0), u16be(1), infe})),
                            box("iloc", cat({u32be(0), ByteVec{0x44, 0x00}, u16be(1), u16be(1), u16be(0),
                                             u16be(1), u32be(exif_offset),
                                             u32be(static_cast<std::uint32_t>(exif.size()))}))}));
  };
  const auto at = static_cast<std::uint32_t>(ftyp.size() + meta(0).size() + 8);
  return cat({ftyp, meta(at), box("mdat", exif), u32be(1), str("mdat"), u64be(16 + 300000)});
}

std::vector<Case> cases() {
  const ByteVec ftyp = box("ftyp", str("isomM4A "));
  const ByteVec moov = box("moov", cat({box("mvhd", repeat(1, 100)), ilst_udta(), keys_meta()}));
  const auto mdat_header = [](std::uint64_t payload) { return cat({u32be(1), str("mdat"), u64be(16 + payload)}); };
  return {
      {"empty", {}},
      {"seven bytes", {str("0123456"), 0, {}}},
      {"moov first, then media", {cat({ftyp, moov, mdat_header(300000)}), 300000, {}}},
      {"moov after the media", {cat({ftyp, mdat_header(300000)}), 300000, moov}},
      {"image items with Exif after their meta", {image_head(), 300000, {}}},
      {"no moov, media to the end (size 0)", {cat({ftyp, box_with_size(0, "mdat", {})}), 300000, {}}},
      {"moov of size 0", {cat({ftyp, box_with_size(0, "moov", ilst_udta())}), 0, {}}},
      {"udta child of size 0, at the end",
       {cat({ftyp, box_with_size(0, "moov", box_with_size(0, "udta",
                                                          cat({box("free", str("a")),
                                                               box_with_size(0, "text", str("to the end"))})))}),
        0, {}}},
      {"leaf of size 0 running on into media",
       {cat({ftyp, box("moov", box_with_size(5000000, "udta", box_with_size(0, "free", str("x"))))}),
        300000, {}}},
      {"leaf of size 0 inside a udta that ends before the media",
       {cat({ftyp, box("moov", box("udta", box_with_size(0, "free", str("x"))))}), 3000000, {}}},
      {"udta reaching past its moov into the media",
       {cat({ftyp, box_with_size(24, "moov", box_with_size(400000, "udta", box("free", str("ab"))))}),
        300000, {}}},
      {"moov declaring more than the file holds",
       {cat({ftyp, box_with_size(0x7FFFFFFF, "moov", ilst_udta())}), 100, {}}},
      {"a leaf past the end of the file",
       {cat({ftyp, box_with_size(1000000, "moov",
                                 box_with_size(900000, "udta", box_with_size(500000, "text", str("t"))))}),
        20000, {}}},
      {"size field 1 cut off by the end", {cat({ftyp, u32be(1), str("moov"), u32be(0)}), 0, {}}},
      {"64-bit moov", {cat({ftyp, wide_box("moov", ilst_udta())}), 0, {}}},
      // Inside boxes that declare their ends, a box of size 0 fits only once the
      // stream is known to end there: the first pass finds it too long.
      {"size 0 three levels down, holding 3 MB",
       {cat({ftyp, box_with_size(40 + 3000000, "moov", {}), box_with_size(32 + 3000000, "udta", {}),
             box_with_size(24 + 3000000, "udta", {}), box_with_size(0, "udta", {}),
             box_with_size(8 + 3000000, "abcd", {})}),
        3000000, {}}},
      {"moov of size 0 holding a trak that holds 3 MB of size-0 padding",
       {cat({ftyp, box_with_size(0, "moov", {}), box_with_size(16 + 3000000, "trak", {}),
             box_with_size(0, "free", {})}),
        3000000, {}}},
      {"size 0 inside a udta that declares more than the stream has",
       {cat({ftyp, box_with_size(16 + 2000000, "moov", {}), box_with_size(8 + 2000000, "udta", {}),
             box_with_size(0, "text", str("t"))}),
        1500000, {}}},
  };
}

TEST(SourceReads, ListsAsFromMemory) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ByteVec bytes = whole(c.layout);
    for (const Mode mode : {Mode::plain, Mode::all}) {
      LayoutSource source(c.layout);
      EXPECT_EQ(from_source(source, mode), in_memory(bytes, mode));
      EXPECT_EQ(on_demand(source, mode), in_memory(bytes, mode));
    }
  }
}

TEST(StreamReads, ListsAsFromMemory) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ByteVec bytes = whole(c.layout);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, SIZE_MAX}) {
      // Byte by byte only where it is quick, also under an emulator.
      if (piece == 1 && bytes.size() > 4096) continue;
      SCOPED_TRACE(piece);
      for (const Mode mode : {Mode::plain, Mode::all}) {
        LayoutStream stream(c.layout, piece);
        EXPECT_EQ(from_stream(stream, mode), in_memory(bytes, mode));
      }
    }
  }
}

// A moov that declares 4 GiB and holds one free box costs what a small file
// costs: a few small reads, however far the declared end lies.
TEST(SourceReads, ReadsOnlyWhatTheListingLooksAt) {
  struct Row {
    const char* name;
    Layout layout;
  };
  const ByteVec ftyp = box("ftyp", str("isom"));
  const Row rows[] = {
      {"moov declaring 4 GiB", {cat({ftyp, wide_box_with_size(std::uint64_t{4} << 30, "moov",
                                                              box("free", {}))}),
                                std::uint64_t{4} << 30, {}}},
      {"moov after 6 GiB of media",
       {cat({ftyp, u32be(1), str("mdat"), u64be(16 + (std::uint64_t{6} << 30))}),
        std::uint64_t{6} << 30, box("moov", ilst_udta())}},
      // Whether a meta is QuickTime-style takes its first 8 bytes, however long it is.
      {"udta holding a 5 GiB meta",
       {cat({ftyp, wide_box_with_size(48 + (std::uint64_t{5} << 30), "moov", {}),
             wide_box_with_size(32 + (std::uint64_t{5} << 30), "udta", {}),
             wide_box_with_size(16 + (std::uint64_t{5} << 30), "meta", {}), u32be(0),
             box("hdlr", cat({repeat(0, 8), str("mdir"), repeat(0, 13)})),
             box("ilst", box("\xA9nam", data(1, str("Title")))), box_with_size(3, "abcd", {})}),
        std::uint64_t{5} << 30, {}}},
      // Padding shows the box line alone: its bytes are not fetched.
      {"moov holding 5 GiB of padding",
       {cat({ftyp, wide_box_with_size(32 + (std::uint64_t{5} << 30), "moov", {}),
             wide_box_with_size(16 + (std::uint64_t{5} << 30), "free", {})}),
        std::uint64_t{5} << 30, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const Mode mode : {Mode::plain, Mode::all}) {
      LayoutSource source(row.layout);
      SourceReads reads(source);
      const FileView file(reads);
      EXPECT_NE(text_of(mode, [&](Printer& out) { walk_file(file, out, mode); }), "");
      EXPECT_LE(source.reads, 3u);
      EXPECT_LE(source.bytes_read, 3u * 64 * 1024);
      EXPECT_LE(reads.kept().held(), 1024u);
    }
  }
}

std::string repeat_text(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append(text);
  return out;
}

// Large boxes that the listing passes over or shows by a few bytes are not
// read: a 5 GiB `free` in moov (its line alone with --all, a preview of 81
// bytes without), a 5 GiB meta (whether it is QuickTime-style is told by its
// first 8 payload bytes), a 5 GiB leaf of binary bytes (a preview).
TEST(SourceReads, ReadsOfLargeBoxesStopAtWhatIsShown) {
  const std::uint64_t big = std::uint64_t{5} << 30;
  const ByteVec ftyp = box("ftyp", str("isom"));
  // A wide box header of `type` whose payload is `head`, then `big` zero bytes.
  const auto wide = [&](std::string_view type, std::uint64_t head) {
    return cat({u32be(1), str(type), u64be(16 + head + big)});
  };
  const ByteVec title = box("ilst", box("\xA9nam", data(1, str("t"))));
  const ByteVec hdlr = box("hdlr", repeat(0, 25));
  struct Row {
    const char* name;
    Layout layout;
    std::string listing_all;  // the end of the listing with --all
  };
  const Row rows[] = {
      {"free in moov", {cat({ftyp, wide("moov", 16), wide("free", 0)}), big, {}},
       "free (size=5368709136, @ 28)\n"},
      {"meta in udta: hdlr, item list, a box with size field 3",
       {cat({ftyp, wide("moov", 16 + 16 + hdlr.size() + title.size() + 8), wide("udta", 16 + hdlr.size() + title.size() + 8),
             wide("meta", hdlr.size() + title.size() + 8), hdlr, title, u32be(3), str("abcd")}),
        big, {}},
       "[malformed @ 126, size=3]\n"},
      {"binary leaf in udta",
       {cat({ftyp, wide("moov", 33), wide("udta", 17), wide("abcd", 1), ByteVec{0xFF}}), big, {}},
       "abcd (size=5368709137, @ 44) hex: ff" + repeat_text(" 00", 79) + "...\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const Mode mode : {Mode::plain, Mode::all}) {
      LayoutSource source(row.layout);
      SourceReads reads(source);
      const FileView file(reads);
      const std::string listing = text_of(mode, [&](Printer& out) { walk_file(file, out, mode); });
      if (mode == Mode::all) {
        EXPECT_TRUE(listing.ends_with(row.listing_all)) << listing;
      }
      EXPECT_LE(source.bytes_read, 3u * 64 * 1024);
      EXPECT_LE(reads.kept().held(), 64u * 1024);
    }
  }
}

// A stream is read once; what is kept is what the listing reads, not the media
// it passes over, nor (once it is known not to be needed) what follows a box
// that runs to the end of the stream.
TEST(StreamReads, KeepsOnlyWhatTheListingReads) {
  const ByteVec ftyp = box("ftyp", str("isom"));
  const std::uint64_t media = std::uint64_t{64} << 20;
  struct Row {
    const char* name;
    Layout layout;
  };
  const Row rows[] = {
      {"moov first", {cat({ftyp, box("moov", ilst_udta()), u32be(1), str("mdat"), u64be(16 + media)}),
                      media, {}}},
      {"moov last", {cat({ftyp, u32be(1), str("mdat"), u64be(16 + media)}), media,
                     box("moov", ilst_udta())}},
      {"no moov, media of size 0", {cat({ftyp, box_with_size(0, "mdat", {})}), media, {}}},
      {"size-0 leaf in a udta that ends before the media",
       {cat({ftyp, box("moov", box("udta", box_with_size(0, "free", str("x"))))}), media, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LayoutStream stream(row.layout, 100000);
    StreamReads reads(stream, [](const FileView& file) {
      text_of(Mode::all, [&](Printer& out) { walk_file(file, out, Mode::all); });
    });
    EXPECT_EQ(reads.gather(), row.layout.size());
    EXPECT_LE(reads.kept().held(), std::uint64_t{4} << 20);
  }
}

TEST(StreamReads, ReadFailureBeforeTheSizeLine) {
  const Layout layout{box("moov", ilst_udta()), 1000000, {}};
  LayoutStream stream(layout, 4096);
  stream.fail_at = 500000;
  EXPECT_EQ(from_stream(stream, Mode::plain), "read: Input/output error (os error 5)");
}

// A source that cannot give bytes inside its stated size (the file was cut)
// ends the listing as a file that shrank, rather than letting it read what is
// not there.
TEST(SourceReads, FailedReadIsAShrunkFile) {
  const Layout layout{cat({box("ftyp", str("isom")), u32be(1), str("mdat"), u64be(16 + 200000)}),
                      200000, box("moov", ilst_udta())};
  LayoutSource source(layout);
  source.cut_at = 100000;
  std::ostringstream out;
  TextPrinter printer(out);
  EXPECT_EQ(list_source("f", source, printer), (ListResult{ListResult::Outcome::shrank, ""}));
  EXPECT_EQ(out.str(), "");
}

// A file no larger than one read-ahead block is read whole, with the one read
// its listing's first read makes anyway, and listed once from memory; a read
// of it that fails lists nothing. One byte more, and the moov at its end takes
// a read of its own.
TEST(SourceReads, SmallFileIsReadOnceWhole) {
  const ByteVec moov = box("moov", ilst_udta());
  const ByteVec ftyp = box("ftyp", str("isom"));
  struct SizeCase {
    std::uint64_t size;
    bool whole;  // read with one read
  };
  for (const SizeCase c : {SizeCase{READ_AHEAD, true}, SizeCase{READ_AHEAD + 1, false}}) {
    SCOPED_TRACE(c.size);
    const std::uint64_t mdat = c.size - ftyp.size() - moov.size();
    const Layout layout{cat({ftyp, u32be(static_cast<std::uint32_t>(mdat)), str("mdat")}),
                        mdat - 8, moov};
    ASSERT_EQ(layout.size(), c.size);
    LayoutSource source(layout);
    EXPECT_EQ(from_source(source, Mode::all), in_memory(whole(layout), Mode::all));
    EXPECT_EQ(source.reads == 1, c.whole);
    if (c.whole) {
      EXPECT_EQ(source.bytes_read, c.size);
      LayoutSource cut(layout);
      cut.cut_at = c.size - 1;
      std::ostringstream out;
      TextPrinter printer(out);
      EXPECT_EQ(list_source("f", cut, printer), (ListResult{ListResult::Outcome::shrank, ""}));
      EXPECT_EQ(out.str(), "");
    }
  }
}

// A file larger than one read-ahead block walks once: no byte of it is read
// twice, its tracks' headers decoded once, and the listing is what the bytes
// in memory give. Only a listing longer than the printer holds is walked again.
TEST(SourceReads, FileWalkedOnce) {
  const ByteVec ftyp = box("ftyp", str("isom"));
  const auto trak = [](std::uint8_t id) {
    return box("trak", box("tkhd", cat({repeat(0, 12), u32be(id), repeat(0, 68)})));
  };
  // Faststart, with 200 KB of padding between the moov and the media.
  const ByteVec moov = box("moov", cat({box("mvhd", repeat(0, 100)), trak(1), trak(2), ilst_udta()}));
  const Layout padded{cat({ftyp, moov, u32be(8 + 200000), str("free")}), 200000,
                      box("mdat", repeat(7, 64))};
  // A udta of 12,000 leaves: over 256 KiB of listing, text or JSON.
  ByteVec leaves;
  for (int i = 0; i < 12000; ++i) leaves.insert(leaves.end(), {0, 0, 0, 12, 't', 'a', 'g', ' ', 'a', 'b', 'c', 'd'});
  const Layout long_listing{cat({ftyp, box("moov", box("udta", leaves))}), 0, {}};
  ASSERT_GT(padded.size(), READ_AHEAD);
  struct Row {
    const char* name;
    const Layout& layout;
    bool once;
  };
  const Row rows[] = {{"padded faststart", padded, true}, {"listing over the limit", long_listing, false}};
  for (const Row& row : rows) {
    for (const Mode mode : {Mode::plain, Mode::all}) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + (mode == Mode::all ? " --all" : "") + (json ? " --json" : ""));
        const ByteVec bytes = whole(row.layout);
        const MemoryFile memory(bytes);
        std::ostringstream out;
        TextPrinter text(out, mode);
        JsonPrinter records(out);
        Printer& printer = json ? static_cast<Printer&>(records) : text;
        std::ostringstream expected;
        TextPrinter expected_text(expected, mode);
        JsonPrinter expected_records(expected);
        Printer& expected_printer = json ? static_cast<Printer&>(expected_records) : expected_text;
        expected_printer.file_read("f", bytes.size());
        walk_file(memory, expected_printer, mode);

        LayoutSource source(row.layout);
        EXPECT_EQ(list_source("f", source, printer, mode), ListResult{});
        EXPECT_EQ(out.str(), expected.str());
        if (row.once) {
          EXPECT_EQ(source.read_again, 0u);
          // Both track headers, once each.
          const std::string_view tkhd = json ? "\"type\":\"tkhd\"" : "tkhd (size=92";
          std::size_t shown = 0;
          for (std::size_t at = out.str().find(tkhd); at != std::string::npos;
               at = out.str().find(tkhd, at + 1)) {
            ++shown;
          }
          EXPECT_EQ(shown, mode == Mode::all ? 2u : 0u);
        } else {
          EXPECT_GT(out.str().size(), HELD_LISTING_LIMIT);
          EXPECT_GT(source.read_again, 0u);
        }
      }
    }
  }
}

// Bytes the listing needs that no memory can hold fail the file before its
// Size line, as a file that cannot be read does.
TEST(SourceReads, OutOfMemoryBeforeTheSizeLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports a request this large instead of failing it";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reports a request this large instead of failing it";
#endif
#endif
  // A udta leaf of 2^62 bytes in a file of 2^63: no system holds it.
  const std::uint64_t leaf = std::uint64_t{1} << 62;
  const Layout layout{cat({box_with_size(0, "moov",
                                         box_with_size(0, "udta",
                                                       cat({u32be(1), str("free"), u64be(leaf)})))}),
                      std::uint64_t{1} << 63, {}};
  LayoutSource source(layout);
  std::ostringstream out;
  TextPrinter printer(out);
  EXPECT_EQ(list_source("f", source, printer),
            (ListResult{ListResult::Outcome::unreadable, "read: out of memory"}));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(source.bytes_read, 64u * 1024);
}

TEST(KeptBytes, FindsWhatWasAddedAndExtendsTheLastRange) {
  KeptBytes kept;
  std::uint8_t* a = kept.add(100, 8);
  std::memcpy(a, "ABCDEFGH", 8);
  // Going on from the last range extends it: one range holds both.
  std::uint8_t* b = kept.add(104, 8);
  EXPECT_EQ(b, a + 4);
  std::memcpy(b, "EFGHIJKL", 8);
  const auto both = kept.find(100, 12);
  ASSERT_TRUE(both);
  EXPECT_EQ(std::string(both->begin(), both->end()), "ABCDEFGHIJKL");
  EXPECT_EQ(kept.held(), 12u);
  // A range after a gap stands alone; a large one inside holds what it covers.
  std::memcpy(kept.add(200, 4), "wxyz", 4);
  EXPECT_FALSE(kept.find(111, 2));
  EXPECT_FALSE(kept.find(99, 2));
  ByteVec large(100000, 'q');
  kept.adopt(50, large);
  const auto inside = kept.find(150, 4);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->data(), kept.find(50, 1)->data() + 100);
  // The nearest start is the range at 200, which does not hold this; the large one does.
  const auto later = kept.find(204, 8);
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)[0], 'q');
  EXPECT_FALSE(kept.find(100040, 20));
}

// Ranges that overlap, hold one another, or start together: every lookup finds
// a range that holds what it asks for exactly when one was kept, whatever the
// order they came in (a range kept inside a later, longer one is forgotten by
// the index, and its bytes still read the same).
TEST(KeptBytes, FindsTheRangeThatHoldsAPosition) {
  struct Added {
    std::uint64_t pos;
    std::uint64_t count;
  };
  const std::vector<std::vector<Added>> orders = {
      {{0, 10}, {5, 10}, {20, 4}, {22, 30000}, {30, 2}},
      {{100, 20000}, {104, 8}, {110, 8}, {20090, 20}, {20095, 2}},
      {{40, 8}, {40, 20}, {40, 4}, {0, 100}, {120, 8}, {116, 8}},
      {{10, 8}, {18, 8}, {26, 8}, {0, 40000}, {39990, 30}},
  };
  for (const auto& order : orders) {
    KeptBytes kept;
    std::vector<std::uint64_t> edges;
    for (const Added& a : order) {
      // Every range holds its own offsets' low bytes, so any two agree where they overlap.
      std::uint8_t* out = kept.add(a.pos, a.count);
      for (std::uint64_t i = 0; i < a.count; ++i) out[i] = static_cast<std::uint8_t>(a.pos + i);
      for (const std::uint64_t edge : {a.pos, a.pos + a.count}) {
        for (std::uint64_t near = edge > 9 ? edge - 9 : 0; near <= edge + 9; ++near) edges.push_back(near);
      }
    }
    for (const std::uint64_t pos : edges) {
      for (const std::uint64_t count : {1u, 2u, 8u, 9u, 4000u}) {
        const bool held = std::any_of(order.begin(), order.end(), [&](const Added& a) {
          return pos >= a.pos && pos + count <= a.pos + a.count;
        });
        const auto found = kept.find(pos, count);
        // Adjacent ranges that the last one extended may also hold what spans them.
        if (held) {
          ASSERT_TRUE(found) << pos << "+" << count;
        }
        if (found) {
          ASSERT_EQ(found->size(), count);
          for (std::uint64_t i = 0; i < count; ++i) {
            ASSERT_EQ((*found)[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(pos + i))
                << pos << "+" << count;
          }
        }
      }
    }
  }
}


// Kept ranges, each holding its offsets' low bytes: [100, 116) (two reads,
// the second extending the first) and [200, 204) share a block, [1000, 21000)
// has its own, and [50000, 50010) was adopted.
KeptBytes four_ranges() {
  KeptBytes kept;
  const auto fill = [](std::uint8_t* out, std::uint64_t pos, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(pos + i);
  };
  fill(kept.add(100, 8), 100, 8);
  fill(kept.add(104, 12), 104, 12);
  fill(kept.add(200, 4), 200, 4);
  fill(kept.add(1000, 20000), 1000, 20000);
  ByteVec adopted(10);
  fill(adopted.data(), 50000, 10);
  kept.adopt(50000, std::move(adopted));
  return kept;
}

// A range is forgotten once it ends at or before the position; its memory
// goes once every range that shares it has been forgotten.
TEST(KeptBytes, ForgetsWhatEndsBeforeAPosition) {
  struct Row {
    std::uint64_t pos;
    bool first, shared, large, adopted;  // which ranges are still found
    std::uint64_t held;
  };
  const Row rows[] = {
      {0, true, true, true, true, 16 + 4 + 20000 + 10},
      {115, true, true, true, true, 16 + 4 + 20000 + 10},
      // [100, 116) is forgotten; its block still holds [200, 204).
      {116, false, true, true, true, 16 + 4 + 20000 + 10},
      {203, false, true, true, true, 16 + 4 + 20000 + 10},
      {204, false, false, true, true, 20000 + 10},
      {20999, false, false, true, true, 20000 + 10},
      {21000, false, false, false, true, 10},
      {50009, false, false, false, true, 10},
      {50010, false, false, false, false, 0},
      {UINT64_MAX, false, false, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pos);
    KeptBytes kept = four_ranges();
    ASSERT_TRUE(kept.find(1000, 4));  // the last range found, which a lookup tries first
    kept.forget_before(row.pos);
    EXPECT_EQ(kept.held(), row.held);
    EXPECT_EQ(kept.find(100, 16).has_value(), row.first);
    EXPECT_EQ(kept.find(200, 4).has_value(), row.shared);
    EXPECT_EQ(kept.find(1000, 4).has_value(), row.large);
    EXPECT_EQ(kept.find(20996, 4).has_value(), row.large);
    EXPECT_EQ(kept.find(50000, 10).has_value(), row.adopted);
    // What is left reads as it was kept.
    for (const std::uint64_t pos : {100u, 200u, 20996u, 50006u}) {
      if (const auto found = kept.find(pos, 4)) {
        for (std::uint64_t i = 0; i < 4; ++i) {
          EXPECT_EQ((*found)[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(pos + i)) << pos;
        }
      }
    }
    // Ranges added after it are kept as before, in memory let go or new.
    std::memcpy(kept.add(60000, 8), "ABCDEFGH", 8);
    std::memcpy(kept.add(60008, 4), "IJKL", 4);
    const auto added = kept.find(60000, 12);
    ASSERT_TRUE(added);
    EXPECT_EQ(std::string(added->begin(), added->end()), "ABCDEFGHIJKL");
    EXPECT_EQ(kept.held(), row.held + 12);
  }
}

// A fragmented file: ftyp, then `fragments` moof and mdat pairs (each mdat
// with 1,000 bytes of media), and a moov first or after them.
ByteVec fragmented(std::size_t fragments, bool moov_last) {
  const ByteVec moov = box("moov", cat({box("mvhd", repeat(0, 100)),
                                        box("mvex", box("trex", cat({u32be(0), u32be(1), u32be(1), u32be(512),
                                                                     u32be(0), u32be(0)})))}));
  ByteVec file = cat({box("ftyp", str("iso5\0\0\0\0")), moov_last ? ByteVec() : moov});
  for (std::size_t i = 0; i < fragments; ++i) {
    const auto sequence = static_cast<std::uint32_t>(i + 1);
    const ByteVec traf = box("traf", cat({box("tfhd", cat({u32be(0x20000), u32be(1)})),
                                          box("tfdt", cat({u32be(0), u32be(512 * sequence)})),
                                          box("trun", cat({u32be(0x201), u32be(1), u32be(8), u32be(1000)}))}));
    for (const ByteVec& part : {box("moof", cat({box("mfhd", cat({u32be(0), u32be(sequence)})), traf})),
                                box("mdat", repeat(0, 1000))}) {
      file.insert(file.end(), part.begin(), part.end());
    }
  }
  return moov_last ? cat({file, moov}) : file;
}

// Takes the records of a listing, noting the most bytes `kept` held at any of them.
class PeakHeld final : public Printer {
 public:
  explicit PeakHeld(const KeptBytes& kept) : kept_(kept) {}
  std::uint64_t peak() const { return peak_; }
  void file_opened(std::string_view) override { note(); }
  void file_read(std::string_view, std::uint64_t) override { note(); }
  void file_failed(std::string_view, std::string_view) override { note(); }
  void next_file() override { note(); }
  void moov_box(const BoxRecord&) override { note(); }
  void container(const BoxRecord&, bool) override { note(); }
  void leaf(const BoxRecord&, const ByteRun&) override { note(); }
  void decoded(const BoxRecord&, std::span<const DecodedValue>) override { note(); }
  void entry(const EntryRecord&) override { note(); }
  void item(const ItemRecord&) override { note(); }
  void freeform(const FreeformRecord&) override { note(); }
  void key(const KeyRecord&) override { note(); }
  void xtra_tag(const XtraRecord&) override { note(); }
  void report(const ReportRecord&) override { note(); }

 private:
  void note() { peak_ = std::max(peak_, kept_.held()); }
  const KeptBytes& kept_;
  std::uint64_t peak_ = 0;
};

// The bytes the listing holds at once do not grow with the number of
// top-level boxes: those it has passed are let go. Each fragment's moof is
// 124 bytes, so keeping them would hold more than 100 KiB of the larger file.
TEST(SourceReads, HoldsNoMoreForMoreFragments) {
  struct Row {
    const char* name;
    Mode mode;
    bool moov_last;
  };
  const Row rows[] = {
      {"--all, moov first", Mode::all, false},
      {"--all, moov last", Mode::all, true},
      {"plain, moov last", Mode::plain, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::uint64_t peaks[2] = {};
    const std::size_t counts[2] = {100, 1000};
    for (int i = 0; i < 2; ++i) {
      const ByteVec file = fragmented(counts[i], row.moov_last);
      MemorySource source(file);
      SourceReads reads(source);
      PeakHeld printer(reads.kept());
      walk_file(FileView(reads), printer, row.mode);
      peaks[i] = printer.peak();
    }
    EXPECT_GT(peaks[0], 0u);
    EXPECT_EQ(peaks[1], peaks[0]);
    EXPECT_LE(peaks[1], 1024u);
  }
}

// Reads that keep every byte until the listing ends, as they did before the
// walk let them go.
class KeepingReads final : public FileReads {
 public:
  explicit KeepingReads(SourceReads& reads) : reads_(reads) {}
  std::uint64_t size() const override { return reads_.size(); }
  Bytes bytes(std::uint64_t pos, std::uint64_t count) override { return reads_.bytes(pos, count); }

 private:
  SourceReads& reads_;
};

// An image file whose Exif item lies in an mdat before its meta: the walk has
// passed the mdat when the meta names the item.
ByteVec image_with_exif_first() {
  const ByteVec ftyp = box("ftyp", str("heicmif1"));
  const ByteVec exif = cat({u32be(0), str(std::string_view("MM\0*", 4)), u32be(8), u16be(1), u16be(0x010F),
                            u16be(2), u32be(4), str(std::string_view("abc\0", 4)), u32be(0)});
  const ByteVec mdat = box("mdat", cat({exif, repeat(0, 100000)}));
  const ByteVec infe = box("infe", cat({u32be(0x02000000), u16be(1), u16be(0), str("Exif"), ByteVec{0}}));
  const ByteVec meta = box("meta", cat({u32be(0), box("hdlr", cat({u32be(0), u32be(0), str("pict"), repeat(0, 13)})),
                                        box("pitm", cat({u32be(0), u16be(1)})),
                                        box("iinf", cat({u32be(0), u16be(1), infe})),
                                        box("iloc", cat({u32be(0), ByteVec{0x44, 0x00}, u16be(1), u16be(1), u16be(0),
                                                         u16be(1), u32be(static_cast<std::uint32_t>(ftyp.size() + 8)),
                                                         u32be(static_cast<std::uint32_t>(exif.size()))}))}));
  return cat({ftyp, mdat, meta});
}

// Letting go of what the walk has passed changes no listing: bytes read again
// come from the source, as they were.
TEST(SourceReads, ListsAsWhenItKeptEverything) {
  struct Row {
    const char* name;
    ByteVec file;
  };
  const Row rows[] = {
      {"fragments, moov first", fragmented(3, false)},
      {"fragments, moov last", fragmented(3, true)},
      {"Exif item before its meta", image_with_exif_first()},
      {"Exif item after its meta", cat({image_head(), repeat(0, 300000)})},
  };
  for (const Row& row : rows) {
    for (const Mode mode : {Mode::plain, Mode::all}) {
      SCOPED_TRACE(std::string(row.name) + (mode == Mode::all ? " --all" : ""));
      MemorySource source(row.file);
      SourceReads letting_go(source);
      const std::string listed = text_of(mode, [&](Printer& out) { walk_file(FileView(letting_go), out, mode); });
      SourceReads reads(source);
      KeepingReads keeping(reads);
      const std::string kept = text_of(mode, [&](Printer& out) { walk_file(FileView(keeping), out, mode); });
      EXPECT_EQ(listed, kept);
      // Each file is listed past its first box.
      if (mode == Mode::all) {
        EXPECT_NE(listed.find("\nmdat ("), std::string::npos) << listed;
      }
    }
  }
  // The Exif item after its meta is read while the meta is listed, and its
  // lines come from those bytes.
  const std::string image = listing_text(image_head(), Mode::all);
  EXPECT_NE(image.find("name=\"Make\""), std::string::npos) << image;
  EXPECT_NE(image.find("type=ASCII count=4 text=\"abc\"\n"), std::string::npos) << image;
}

}  // namespace
}  // namespace boxwalk::test
