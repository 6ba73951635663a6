// robust_test.cpp: the edges that fuzzing reaches rarely (sums past 2^64 at every
// level, ranges cut by the end of the file, the nesting bound, a huge item list),
// the opening of a file on every path, files larger than memory, and the fatal
// situations of the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "bin/command_line.h"
#include "listing/file_listing.h"
#include "listing/walker.h"
#include "listing_text.h"
#include "mp4_bytes.h"
#include "platform/platform.h"
#include "run_program.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>
#endif

namespace boxwalk::test {
namespace {

std::string listing(const ByteVec& file) { return listing_text(file); }

// A file that is just moov(udta(children)): the children start at offset 16.
ByteVec in_udta(const ByteVec& children) { return box("moov", box("udta", children)); }

// The moov and udta lines of in_udta(children) for children of that many bytes.
std::string udta_head(std::size_t children_size) {
  return "moov (size=" + std::to_string(16 + children_size) +
         ", @ 0)\n  udta (size=" + std::to_string(8 + children_size) + ", @ 8)\n";
}

struct Row {
  const char* name;
  ByteVec file;
  std::string want;
};

void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(listing(row.file), row.want);
  }
}

constexpr std::uint64_t two_64_minus(std::uint64_t k) { return UINT64_MAX - k + 1; }

// Each row puts a size whose sum with its position reaches or passes 2^64 where a
// wrapped sum would send the cursor back to the start of the file or of a range.
TEST(SumsPastTwoToThe64, EveryLevel) {
  // "\251" is the byte A9 in octal, where a hex escape would swallow the letters
  // after it ("\xA9ART").
  const ByteVec ilst_wraps = box("ilst", cat({box("\xA9nam", data(1, str("a"))),
                                              wide_box_with_size(two_64_minus(49), "\251ART", {}),
                                              box("\251day", data(1, str("b")))}));
  const ByteVec data_wraps = box(
      "ilst", box("\xA9nam",
                  cat({wide_box_with_size(two_64_minus(32), "data", {}), data(1, str("late"))})));
  const ByteVec mean_wraps = box(
      "ilst", box("----", cat({wide_box_with_size(two_64_minus(32), "mean", {}), name("MOOD")})));
  const ByteVec xtra_value_wraps = box("Xtra", cat({u32be(24), u32be(4), str("abcd"), u32be(1),
                                                    u32be(0xFFFFFFF0), u16be(19), repeat(0, 2)}));
  check_rows({
      {"top level: sum exactly 2^64",
       cat({box("free", {}), wide_box_with_size(two_64_minus(8), "skip", {}), box("moov", {})}),
       ""},
      {"top level: largest wide size",
       cat({box("free", {}), wide_box_with_size(UINT64_MAX, "skip", {}), box("moov", {})}), ""},
      {"moov child: sum exactly 2^64",
       box("moov", cat({box("mvhd", {}), wide_box_with_size(two_64_minus(16), "skip", {}),
                        box("trak", {})})),
       "moov (size=40, @ 0)\n  mvhd (size=8, @ 8)\n  skip (size=18446744073709551600, @ 16)\n"},
      {"moov child: sum past 2^64",
       box("moov", cat({wide_box_with_size(UINT64_MAX, "skip", {}), box("trak", {})})),
       "moov (size=32, @ 0)\n  skip (size=18446744073709551615, @ 8)\n"},
      {"moov: largest wide size lists to the end of the file",
       wide_box_with_size(UINT64_MAX, "moov", cat({box("mvhd", {}), box("trak", {})})),
       "moov (size=18446744073709551615, @ 0)\n  mvhd (size=8, @ 16)\n  trak (size=8, @ 24)\n"},
      {"udta child: sum exactly 2^64",
       in_udta(cat({box("free", {}), wide_box_with_size(two_64_minus(24), "skip", {})})),
       udta_head(24) + "    free (size=8) \"\"\n    [malformed @ 24, size=18446744073709551592]\n"},
      {"walker one level down: sum past 2^64",
       in_udta(box("trak", cat({box("free", {}), wide_box_with_size(UINT64_MAX - 7, "skip", {})}))),
       udta_head(32) + "    trak (size=32)\n      free (size=8) \"\"\n"
                       "      [malformed @ 32, size=18446744073709551608]\n"},
      {"item: sum exactly 2^64 ends the list", in_udta(ilst_wraps),
       udta_head(ilst_wraps.size()) + "    ilst (size=" + std::to_string(ilst_wraps.size()) +
           ")\n" + "      @nam (size=25) type=1 \"a\"\n"},
      {"data child: sum exactly 2^64 ends the item's children", in_udta(data_wraps),
       udta_head(data_wraps.size()) + "    ilst (size=" + std::to_string(data_wraps.size()) +
           ")\n" + "      @nam (size=44) (no data)\n"},
      {"mean child: sum exactly 2^64 ends the item's children", in_udta(mean_wraps),
       udta_head(mean_wraps.size()) + "    ilst (size=" + std::to_string(mean_wraps.size()) +
           ")\n" + "      ---- (size=40) mean=\"\" name=\"\" data=\n"},
      // 4 + 12 + 0xFFFFFFF0 is 0 in 32 bits: the value record must not pass.
      {"Xtra value size that wraps 32 bits", in_udta(xtra_value_wraps),
       udta_head(xtra_value_wraps.size()) + "    Xtra (size=32)\n      \"abcd\" count=1 \n"},
      {"Xtra entry size 2^32 - 1",
       in_udta(box("Xtra", cat({u32be(0xFFFFFFFF), u32be(0), u32be(0)}))),
       udta_head(20) + "    Xtra (size=20)\n      [malformed Xtra entry @ 0, size=4294967295]\n"},
      {"Xtra name length 2^32 - 1",
       in_udta(box("Xtra", cat({u32be(12), u32be(0xFFFFFFFF), u32be(0)}))),
       udta_head(20) + "    Xtra (size=20)\n      [malformed Xtra tag @ 0]\n"},
  });
}

TEST(DeclaredPastTheFile, UdtaAndMoov) {
  check_rows({
      {"udta children listed up to the end of the file",
       box_with_size(1000, "moov", box_with_size(900, "udta", box("free", str("ab")))),
       "moov (size=1000, @ 0)\n  udta (size=900, @ 8)\n    free (size=10) \"ab\"\n"},
      {"a child past the end of the file is malformed",
       box_with_size(1000, "moov",
                     box_with_size(900, "udta",
                                   cat({box("free", str("ab")), box_with_size(50, "junk", {})}))),
       "moov (size=1000, @ 0)\n  udta (size=900, @ 8)\n    free (size=10) \"ab\"\n"
       "    [malformed @ 26, size=50]\n"},
      {"udta wide size past 2^64",
       box_with_size(1000, "moov", wide_box_with_size(UINT64_MAX, "udta", box("free", {}))),
       "moov (size=1000, @ 0)\n  udta (size=18446744073709551615, @ 8)\n    free (size=8) \"\"\n"},
      {"an ilst past the end of its udta is malformed, not decoded",
       in_udta(box_with_size(100, "ilst", box("\xA9nam", data(1, str("a"))))),
       udta_head(33) + "    [malformed @ 16, size=100]\n"},
  });
}

TEST(EndOfFile, BoxesEndingExactlyThere) {
  const ByteVec item = box("\xA9nam", data(1, str("a")));  // 25 bytes
  const ByteVec entry = xtra_entry("n", 1, 19, u64be(0));  // 27 bytes
  check_rows({
      {"leaf ends at the end of the file", in_udta(box("free", str("abc"))),
       udta_head(11) + "    free (size=11) \"abc\"\n"},
      {"leaf one byte past the end",
       cat({box_with_size(27, "moov",
                          box_with_size(19, "udta", box_with_size(12, "free", str("abc"))))}),
       "moov (size=27, @ 0)\n  udta (size=19, @ 8)\n    [malformed @ 16, size=12]\n"},
      {"wide size field in the last 8 bytes", in_udta(wide_box("free", {})),
       udta_head(16) + "    free (size=16) \"\"\n"},
      {"wide size field one byte short",
       box_with_size(31, "moov",
                     box_with_size(23, "udta", cat({u32be(1), fourcc("free"), repeat(0, 7)}))),
       "moov (size=31, @ 0)\n  udta (size=23, @ 8)\n    [malformed @ 16, size=1]\n"},
      {"item ends at the end of the file", in_udta(box("ilst", item)),
       udta_head(33) + "    ilst (size=33)\n      @nam (size=25) type=1 \"a\"\n"},
      {"item one byte past the end ends the list quietly",
       in_udta(box("ilst", cat({item, box_with_size(9, "\251ART", {})}))),
       udta_head(41) + "    ilst (size=41)\n      @nam (size=25) type=1 \"a\"\n"},
      {"Xtra entry ends at the end of the file", in_udta(box("Xtra", entry)),
       udta_head(35) + "    Xtra (size=35)\n      \"n\" count=1 int64u 0\n"},
      {"Xtra entry one byte past the end",
       in_udta(box("Xtra", cat({u32be(13), u32be(0), u32be(0)}))),
       udta_head(20) + "    Xtra (size=20)\n      [malformed Xtra entry @ 0, size=13]\n"},
      {"seven bytes after the last moov child", cat({box("moov", box("free", {})), repeat(0, 7)}),
       "moov (size=16, @ 0)\n  free (size=8, @ 8)\n"},
  });
}

// `levels` trak boxes inside the udta, each holding the next, the innermost
// holding `inner`.
ByteVec nested_traks(std::size_t levels, const ByteVec& inner) {
  ByteVec bytes = inner;
  for (std::size_t i = 0; i < levels; ++i) bytes = box("trak", bytes);
  return bytes;
}

// The trak lines of nested_traks(levels, inner), from depth 2 down.
std::string trak_lines(std::size_t levels, std::size_t inner_size) {
  std::string lines;
  for (std::size_t i = 0; i < levels; ++i) {
    lines += indent(2 + i) + "trak (size=" + std::to_string(8 * (levels - i) + inner_size) + ")\n";
  }
  return lines;
}

TEST(NestingBound, WholeListing) {
  const ByteVec leaf = box("free", {});
  // 62 traks fill depths 2..63, so the leaf stands at depth 64 and is still listed.
  const ByteVec deepest = nested_traks(62, leaf);
  EXPECT_EQ(listing(in_udta(deepest)), udta_head(deepest.size()) + trak_lines(62, 8) +
                                           std::string(128, ' ') + "free (size=8) \"\"\n");
  // One more level: the trak at depth 64 gets its line but is not opened.
  const ByteVec too_deep = nested_traks(63, leaf);
  EXPECT_EQ(listing(in_udta(too_deep)), udta_head(too_deep.size()) + trak_lines(63, 8) +
                                            std::string(130, ' ') + "[nesting too deep @ 520]\n");
  // Far deeper input changes nothing below the bound.
  const ByteVec far_too_deep = nested_traks(500, leaf);
  const std::string out = listing(in_udta(far_too_deep));
  EXPECT_EQ(out.substr(out.find(std::string(128, ' ') + "trak")),
            std::string(128, ' ') + "trak (size=3512)\n" + std::string(130, ' ') +
                "[nesting too deep @ 520]\n");
}

// The costliest 8 bytes of input: an empty meta at depth 64 gives a line and a
// refusal to open it. The fuzz target's output bound rests on this cost.
TEST(NestingBound, CostliestEightBytes) {
  const ByteVec metas = nested_traks(62, cat({box("meta", {}), box("meta", {})}));
  const std::string meta_line = std::string(128, ' ') + "meta (size=8 (skip 4 byte vfh))\n";
  const std::string refusal = std::string(130, ' ') + "[nesting too deep @ ";
  // The second meta ends the file (at 528): its children would start 4 bytes
  // past it, and the report says the file's end instead.
  EXPECT_EQ(listing(in_udta(metas)), udta_head(metas.size()) + trak_lines(62, 16) + meta_line +
                                         refusal + "524]\n" + meta_line + refusal + "528]\n");
  EXPECT_EQ((meta_line + refusal + "]\n").size(), 160u + 152u);
}

TEST(ItemList, HundredThousandItems) {
  constexpr std::size_t COUNT = 100000;
  const ByteVec item = box("\xA9nam", data(1, str("a")));  // 25 bytes, the value last
  ByteVec items;
  items.reserve(COUNT * item.size());
  for (std::size_t i = 0; i < COUNT; ++i) {
    items.insert(items.end(), item.begin(), item.end());
    items.back() = static_cast<std::uint8_t>('a' + i % 26);
  }
  const ByteVec ilst = box("ilst", items);
  const std::string out = listing(in_udta(ilst));
  const std::string head = udta_head(ilst.size()) + "    ilst (size=2500008)\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + static_cast<std::ptrdiff_t>(COUNT));
  const std::string item_a = "      @nam (size=25) type=1 \"a\"\n";
  EXPECT_EQ(out.substr(head.size(), item_a.size()), item_a);
  // Item 99999 holds 'a' + 99999 % 26, which is 'd'.
  const std::string last = "      @nam (size=25) type=1 \"d\"\n";
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

// The same bytes list the same way from a path and through standard input: a
// regular file redirected (read in place) and, where the shell pipes bytes as
// they are, a pipe (read once as a stream), in every mode. The files end where
// the listing depends on where they end: boxes of size 0, boxes past their
// holders, a file cut inside a header.
TEST(StandardInput, ListsAsThePath) {
  const ByteVec ftyp = box("ftyp", str("isom"));
  const ByteVec ilst = box("ilst", cat({box("\xA9nam", data(1, str("title"))),
                                       box("----", cat({mean("com.apple.iTunes"), name("MOOD"),
                                                        data(1, str("calm"))}))}));
  const ByteVec media = cat({u32be(1), str("mdat"), u64be(16 + 300000), repeat(0, 300000)});
  struct Input {
    const char* name;
    ByteVec file;
  };
  const Input inputs[] = {
      {"moov first", cat({ftyp, in_udta(ilst), media})},
      {"moov last", cat({ftyp, media, in_udta(meta(cat({box("hdlr", repeat(0, 25)), ilst})))})},
      {"moov of size 0", cat({ftyp, box_with_size(0, "moov", box("udta", ilst))})},
      {"leaf of size 0 to the end, past its udta's end",
       cat({ftyp, box("moov", box_with_size(500000, "udta", box_with_size(0, "free", str("x")))),
            repeat(7, 200000)})},
      {"leaf of size 0 inside a udta that ends before the media",
       cat({ftyp, box("moov", box("udta", box_with_size(0, "free", str("x")))), media})},
      {"udta reaching past its moov", cat({ftyp, box_with_size(24, "moov",
                                                               box_with_size(40, "udta", ilst))})},
      {"moov declaring more than the file", cat({ftyp, box_with_size(100000, "moov",
                                                                     box("udta", ilst))})},
      {"no moov, media of size 0", cat({ftyp, box_with_size(0, "mdat", repeat(0, 300000))})},
      {"cut inside a 64-bit header", cat({ftyp, u32be(1), str("moov"), u32be(0)})},
      {"empty", {}},
  };
  const auto path = scratch_dir() / "same.mp4";
  const std::string exe = quoted(BOXWALK_EXE);
  const std::string file = quoted(path.string());
  for (const Input& row : inputs) {
    SCOPED_TRACE(row.name);
    write_whole(path, row.file);
    for (const std::string mode : {"", " --all", " --json", " --all --json"}) {
      SCOPED_TRACE(mode);
      const RunResult by_path = run_command(exe + mode + " " + file);
      ASSERT_EQ(by_path.status, 0) << by_path.err;
      // Through standard input the file is named "-"; all else must be equal.
      std::string want = by_path.out;
      std::string escaped;  // as JSON writes it (Windows paths hold backslashes)
      for (const char c : path.string()) {
        escaped += c == '\\' ? std::string(2, c) : std::string(1, c);
      }
      for (const std::string& name : {path.string(), escaped}) {
        for (auto at = want.find(name); at != std::string::npos; at = want.find(name, at)) {
          want.replace(at, name.size(), "-");
        }
      }
      ASSERT_NE(want, by_path.out);
      std::vector<std::string> ways = {exe + mode + " - <" + file};
#ifndef _WIN32
      ways.push_back("cat " + file + " | " + exe + mode + " -");
#endif
      for (const std::string& way : ways) {
        const RunResult r = run_command(way);
        EXPECT_EQ(r.status, 0) << way;
        EXPECT_EQ(r.err, "") << way;
        EXPECT_EQ(r.out, want) << way;
      }
    }
  }
  std::filesystem::remove(path);
}

#ifndef _WIN32

// Sets what SIGPIPE does in this process (and the programs it starts) until
// the end of the scope.
class SigpipeAs {
 public:
  explicit SigpipeAs(void (*handler)(int)) : previous_(std::signal(SIGPIPE, handler)) {}
  ~SigpipeAs() { std::signal(SIGPIPE, previous_); }
  SigpipeAs(const SigpipeAs&) = delete;
  SigpipeAs& operator=(const SigpipeAs&) = delete;

 private:
  void (*previous_)(int);
};

// Sizes first, so a short read shows as two numbers rather than a page of bytes.
void expect_same_bytes(Bytes got, const ByteVec& want) {
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

// Every byte of an opened input: all of a file by positioned reads (in two
// reads, the second from an offset), a stream to its end.
ByteVec read_input(Input& input) {
  ByteVec bytes;
  if (input.file) {
    bytes.resize(static_cast<std::size_t>(input.file->size()));
    const std::size_t half = bytes.size() / 2;
    EXPECT_TRUE(input.file->read(0, bytes.data(), half));
    EXPECT_TRUE(input.file->read(half, bytes.data() + half, bytes.size() - half));
    // Past the end, or straddling it, nothing is read.
    std::uint8_t byte = 0;
    EXPECT_FALSE(input.file->read(bytes.size(), &byte, 1));
    return bytes;
  }
  std::uint8_t block[4096];
  while (const std::size_t got = input.stream->read_some(block, sizeof block)) {
    bytes.insert(bytes.end(), block, block + got);
  }
  return bytes;
}

// The same bytes back from every way a file opens: a regular file (positioned
// reads), an empty one, a FIFO and a device (streams).
TEST(OpenInput, EveryPath) {
  ByteVec big(200 * 1024 + 3);  // more than one read of a stream
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const auto path = scratch_dir() / "load.bin";
  std::string error;
  // A read that stops early must fail this test, not kill the process through
  // the FIFO writer's SIGPIPE.
  const SigpipeAs ignored(SIG_IGN);

  for (const ByteVec& bytes : {ByteVec{}, str("x"), big}) {
    SCOPED_TRACE(bytes.size());
    write_whole(path, bytes);
    auto opened = open_input(path.c_str(), error);
    ASSERT_TRUE(opened) << error;
    ASSERT_TRUE(opened->file);
    EXPECT_FALSE(opened->file->shrank());
    expect_same_bytes(read_input(*opened), bytes);

    const auto fifo = scratch_dir() / "load.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      // Blocks until open_input opens the other end.
      std::ofstream out(fifo, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    });
    auto from_fifo = open_input(fifo.c_str(), error);
    ByteVec fifo_bytes;
    if (from_fifo) {
      EXPECT_TRUE(from_fifo->stream);
      if (from_fifo->stream) fifo_bytes = read_input(*from_fifo);
    }
    writer.join();
    std::filesystem::remove(fifo);
    ASSERT_TRUE(from_fifo) << error;
    expect_same_bytes(fifo_bytes, bytes);
  }

  auto null_device = open_input("/dev/null", error);
  ASSERT_TRUE(null_device) << error;
  ASSERT_TRUE(null_device->stream);
  EXPECT_TRUE(read_input(*null_device).empty());
  // A folder opens, and its first read gives the system's reason.
  auto folder = open_input(scratch_dir().c_str(), error);
  ASSERT_TRUE(folder) << error;
  ASSERT_TRUE(folder->stream);
  std::uint8_t byte = 0;
  try {
    folder->stream->read_some(&byte, 1);
    ADD_FAILURE() << "a folder read as a stream";
  } catch (const ReadFailed& failure) {
    EXPECT_EQ(failure.error, os_error_text(EISDIR));
  }
  std::filesystem::remove(path);
}

// A file cut after it was opened: reads past the cut fail, and the size check
// tells even when nothing past the cut is read.
TEST(OpenInput, CutAfterOpening) {
  const auto path = scratch_dir() / "cut.bin";
  write_whole(path, repeat('c', 10000));
  std::string error;
  auto opened = open_input(path.c_str(), error);
  ASSERT_TRUE(opened && opened->file) << error;
  ASSERT_EQ(truncate(path.c_str(), 6000), 0);
  std::uint8_t bytes[100];
  EXPECT_TRUE(opened->file->read(5900, bytes, 100));
  EXPECT_FALSE(opened->file->read(5950, bytes, 100));
  EXPECT_TRUE(opened->file->shrank());
  std::filesystem::remove(path);
}

// Sparse files larger than memory, and larger than a 32-bit size_t: each lists
// whole, from a path, from a redirected standard input, and (for the largest)
// through a pipe. The 5 GiB file, its moov at the end, also lists under an
// address-space limit of 300 MB, far below its size, where the system allows
// setting one (not under a sanitizer, which reserves terabytes, nor under qemu,
// which reserves the guest's address space; a 32-bit guest cannot hold 5 GiB
// anyway).
TEST(SparseFiles, LargerThanMemory) {
  const ByteVec clip = box("moov", box("udta", box("free", str("abc"))));  // 27 bytes
  const std::string clip_listing = "moov (size=27, @ 0)\n  udta (size=19, @ 8)\n"
                                   "    free (size=11) \"abc\"\n";
  const std::uint64_t five_gib = std::uint64_t{5} << 30;
  const ByteVec media_head = cat({box("ftyp", str("isom")), u32be(1), str("mdat"),
                                  u64be(five_gib - 12)});
  struct Case {
    const char* name;
    std::uint64_t size;
    bool moov_last;
    std::string listing;
    bool piped;
  };
  const Case cases[] = {
      {"4 GiB and the clip: cut to 32 bits, exactly the clip", (std::uint64_t{1} << 32) + 27, false,
       clip_listing, false},
      {"3 GiB, past a 32-bit off_t", std::uint64_t{3} << 30, false, clip_listing, false},
      {"5 GiB, moov at the end", five_gib + 27, true,
       "moov (size=27, @ 5368709120)\n  udta (size=19, @ 5368709128)\n"
       "    free (size=11) \"abc\"\n",
       true},
  };
  const auto path = scratch_dir() / "sparse.mp4";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_whole(path, c.moov_last ? media_head : clip);
    // The rest of the file is a hole: it takes no disk space and reads as zeros.
    struct stat info {};
    if (truncate(path.c_str(), static_cast<off_t>(c.size)) != 0 || stat(path.c_str(), &info) != 0 ||
        info.st_blocks > 2048) {
      std::filesystem::remove(path);
      GTEST_SKIP() << "no sparse file of " << c.size << " bytes here";
    }
    if (c.moov_last) {
      std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(five_gib));
      out.write(reinterpret_cast<const char*>(clip.data()), static_cast<std::streamsize>(clip.size()));
    }
    const std::string body =
        "[boxwalk] Size: " + std::to_string(c.size) + " bytes\n\n" + c.listing;
    std::string limit;
#if !defined(BOXWALK_TESTS_EMULATED) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
    limit = "ulimit -v 300000 && ";
#endif
#else
    limit = "ulimit -v 300000 && ";
#endif
#endif
    const std::string exe = quoted(BOXWALK_EXE);
    struct Way {
      const char* name;
      std::string command;
      std::string file_line;
    };
    std::vector<Way> ways = {
        {"path", limit + exe + " " + quoted(path.string()), "[boxwalk] File: " + path.string() + "\n"},
        {"redirected", limit + exe + " - <" + quoted(path.string()), "[boxwalk] File: -\n"},
    };
    if (c.piped) {
      ways.push_back({"piped", "cat " + quoted(path.string()) + " | (" + limit + exe + " -)",
                      "[boxwalk] File: -\n"});
    }
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      const RunResult r = run_command(way.command);
      EXPECT_EQ(r.out, way.file_line + body);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
  std::filesystem::remove(path);
}

// A file whose listing is long: 20,000 items of 25 bytes, about 700 KB of lines.
ByteVec long_listing_file() {
  ByteVec items;
  for (int i = 0; i < 20000; ++i) {
    const ByteVec item = box("\xA9nam", data(1, str("z")));
    items.insert(items.end(), item.begin(), item.end());
  }
  return in_udta(box("ilst", items));
}

TEST(Fatal, FullDevice) {
  write_whole(scratch_dir() / "full.mp4", long_listing_file());
  const auto err_path = scratch_dir() / "full.err";
  const int raw =
      std::system((quoted(BOXWALK_EXE) + " " + quoted((scratch_dir() / "full.mp4").string()) +
                   " >/dev/full 2>" + quoted(err_path.string()))
                      .c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_EQ(
      read_whole(err_path),
      "[boxwalk] fatal: cannot write to standard output: No space left on device (os error 28)\n");
  std::filesystem::remove(scratch_dir() / "full.mp4");
}

// The reader takes one byte and leaves. Whether SIGPIPE is left to kill the
// program or ignored (the program then sees EPIPE), nothing goes to stderr.
TEST(Fatal, ClosedPipe) {
  write_whole(scratch_dir() / "pipe.mp4", long_listing_file());
  struct Case {
    const char* name;
    const char* trap;
    int status;
  };
  const Case cases[] = {{"SIGPIPE default", "", 128 + SIGPIPE},
                        {"SIGPIPE ignored", "trap '' PIPE; ", 2}};
  // A shell cannot undo a SIGPIPE that was ignored when it started, so the
  // default case needs the default here.
  const SigpipeAs by_default(SIG_DFL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = scratch_dir();
    const std::string command = std::string("(") + c.trap + quoted(BOXWALK_EXE) + " " +
                                quoted((dir / "pipe.mp4").string()) + " 2>" +
                                quoted((dir / "pipe.err").string()) + "; echo $? >" +
                                quoted((dir / "pipe.status").string()) + ") | head -c 1 >" +
                                quoted((dir / "pipe.out").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_whole(dir / "pipe.out"), "[");
    EXPECT_EQ(read_whole(dir / "pipe.err"), "");
    EXPECT_EQ(std::stoi(read_whole(dir / "pipe.status")), c.status);
  }
  std::filesystem::remove(scratch_dir() / "pipe.mp4");
}

// A file cut to nothing after it is opened: the listing's first read fails,
// and the result says the file shrank, before any listing; run ends with the
// one line and status 2.
TEST(FileListing, FileShrinksBeforeItsFirstRead) {
  const auto path = scratch_dir() / "shrinks.mp4";
  write_whole(path, long_listing_file());
  std::string error;
  auto opened = open_input(path.c_str(), error);
  ASSERT_TRUE(opened && opened->file);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  std::ostringstream out;
  TextPrinter printer(out);
  const ListResult result = list_source("shrinks.mp4", *opened->file, printer);
  EXPECT_EQ(result, (ListResult{ListResult::Outcome::shrank, ""}));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(result_line(result, "shrinks.mp4: "), FILE_SHRANK_LINE);
  EXPECT_EQ(result_status(result), 2);
  std::filesystem::remove(path);
}

// A string stream that cuts the file at `path` to `length` bytes when the
// banner's empty line arrives: after the reads, before the listing.
class CutAfterBanner : public std::stringbuf {
 public:
  CutAfterBanner(std::filesystem::path path, off_t length)
      : path_(std::move(path)), length_(length) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (!cut_ && n == 1 && *s == '\n') {
      cut_ = true;
      if (truncate(path_.c_str(), length_) != 0) std::abort();
      // The listing holds the file open, so its name (and the scratch folder,
      // when empty) can go now.
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
      std::filesystem::remove(path_.parent_path(), ignored);  // only when empty
    }
    return std::stringbuf::xsputn(s, n);
  }

 private:
  std::filesystem::path path_;
  off_t length_;
  bool cut_ = false;
};

// A file cut while it is listed never ends as a success: the listing has read
// what it shows already (no read fails), so the size check after the listing
// tells, whether the cut took all of it or only its last bytes. Either way
// standard error gets exactly the one line, byte for byte.
TEST(Run, FileCutWhileListed) {
  const auto path = scratch_dir() / "cut.mp4";
  const ByteVec clip = in_udta(box("ilst", box("\xA9nam", data(1, str("a long title")))));
  struct Case {
    const char* name;
    off_t length;
  };
  const Case cases[] = {{"to nothing", 0},
                        {"inside the last page", static_cast<off_t>(clip.size() - 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(path.parent_path());
    write_whole(path, clip);
    CutAfterBanner cutter(path, c.length);
    std::ostream out(&cutter);
    std::ostringstream err;
    const char* argv[] = {"boxwalk", path.c_str(), path.c_str()};
    // The second file is never listed: the run ends at the first.
    EXPECT_EQ(run(3, argv, out, err), 2);
    EXPECT_EQ(err.str(), FILE_SHRANK_LINE);
  }
  std::filesystem::remove(path);
}

#endif  // _WIN32

}  // namespace
}  // namespace boxwalk::test
