// tables_test.cpp: the streamed sample-table readers (tables/): each table's
// entries through windows of any size, cut and inconsistent tables, the chunks
// and samples of a track joined from them, and the summary's sums read in
// windows from a file, a pipe and bytes in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "listing_text.h"
#include "mp4_bytes.h"
#include "summary/sample_tables.h"
#include "summary/summary.h"
#include "tables/table_reads.h"
#include "tables/track_tables.h"
#include "listing/file_listing.h"

namespace boxwalk::test {
namespace {

// Bytes in memory as a file, counting what it is asked for: the largest read
// at once and the bytes in all; reads from `fail_from` on fail.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const ByteVec& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override {
    largest = std::max(largest, count);
    total += count;
    if (!fits(bytes_.size(), pos, count) || pos + count > fail_from) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos), count, out);
    return true;
  }
  std::size_t largest = 0;
  std::uint64_t total = 0;
  std::uint64_t fail_from = UINT64_MAX;

 private:
  const ByteVec& bytes_;
};

// A table's payload: version and flags, the fields before the count, the
// count, then the entries.
ByteVec table(std::uint8_t version, const ByteVec& before, std::uint32_t count, const ByteVec& entries) {
  return cat({ByteVec{version, 0, 0, 0}, before, u32be(count), entries});
}
ByteVec words(std::initializer_list<std::uint32_t> values) {
  ByteVec out;
  for (const std::uint32_t v : values) out = cat({out, u32be(v)});
  return out;
}
TableBox whole(std::string_view type, const ByteVec& payload, std::uint64_t at = 0) {
  return TableBox{four(type), at, payload.size()};
}

// Every entry a reader yields, as text, then its fault.
template <class Reader, class Show>
std::string all_of(Reader& reader, Show show) {
  std::string out;
  while (const auto entry = reader.next()) out += show(*entry) + " ";
  return out + "/" + std::to_string(static_cast<int>(reader.fault()));
}
std::string read_table(std::string_view type, const ByteVec& payload, std::size_t window,
                       std::uint64_t length) {
  CountingSource source(payload);
  const TableBox box{four(type), 0, length};
  std::string out;
  if (type == "stts") {
    TimeRuns r(source, box, window);
    out = all_of(r, [](const TimeRun& e) { return std::to_string(e.samples) + "x" + std::to_string(e.duration); });
  } else if (type == "ctts") {
    OffsetRuns r(source, box, window);
    out = all_of(r, [](const OffsetRun& e) { return std::to_string(e.samples) + "@" + std::to_string(e.offset); });
  } else if (type == "stsc") {
    ChunkRuns r(source, box, window);
    out = all_of(r, [](const ChunkRun& e) {
      return std::to_string(e.first_chunk) + ":" + std::to_string(e.samples) + "/" + std::to_string(e.description);
    });
  } else if (type == "stco" || type == "co64") {
    ChunkOffsets r(source, box, window);
    out = all_of(r, [](std::uint64_t e) { return std::to_string(e); });
  } else if (type == "stss") {
    SyncSamples r(source, box, window);
    out = all_of(r, [](std::uint32_t e) { return std::to_string(e); });
  } else {
    SampleSizes r(source, box, window);
    out = all_of(r, [](std::uint32_t e) { return std::to_string(e); });
  }
  // Never more than the window at once, however the table is laid out.
  EXPECT_LE(source.largest, std::max(window, TABLE_WINDOW_MIN)) << type;
  return out;
}

// Faults as read_table shows them.
constexpr int NONE = 0, HEADER_CUT = 1, ENTRIES_CUT = 2, FIELD_SIZE = 3;
std::string fault(int f) { return "/" + std::to_string(f); }

TEST(TableReads, EntriesOfEachTable) {
  struct Case {
    std::string_view type;
    ByteVec payload;
    std::string want;
  };
  const Case cases[] = {
      {"stts", table(0, {}, 2, words({3, 1000, 1, 1001})), "3x1000 1x1001 " + fault(NONE)},
      {"stts", table(0, {}, 0, {}), fault(NONE)},  // no entries
      {"stts", table(0, {}, 3, words({3, 1000, 1, 1001})), "3x1000 1x1001 " + fault(ENTRIES_CUT)},
      {"stts", table(0, {}, 2, words({3, 1000, 1})), "3x1000 " + fault(ENTRIES_CUT)},  // half an entry
      {"stts", ByteVec{0, 0, 0, 0, 0, 0, 0}, fault(HEADER_CUT)},  // the count cut
      {"stts", {}, fault(HEADER_CUT)},
      // ctts: version 0 unsigned, version 1 signed.
      {"ctts", table(0, {}, 1, words({2, 0xFFFFFFFF})), "2@4294967295 " + fault(NONE)},
      {"ctts", table(1, {}, 2, words({2, 0xFFFFFFFF, 1, 0x7FFFFFFF})), "2@-1 1@2147483647 " + fault(NONE)},
      {"stsc", table(0, {}, 2, words({1, 5, 1, 4, 2, 2})), "1:5/1 4:2/2 " + fault(NONE)},
      {"stsc", table(0, {}, 2, words({1, 5, 1, 4, 2})), "1:5/1 " + fault(ENTRIES_CUT)},
      {"stco", table(0, {}, 2, words({40, 0xFFFFFFFF})), "40 4294967295 " + fault(NONE)},
      // co64: offsets past 4 GiB keep their high bits.
      {"co64", table(0, {}, 2, cat({u64be(0x100000010ULL), u64be(0xFFFFFFFFFFFFFFFFULL)})),
       "4294967312 18446744073709551615 " + fault(NONE)},
      {"co64", table(0, {}, 2, cat({u64be(0x100000010ULL), u32be(1)})), "4294967312 " + fault(ENTRIES_CUT)},
      {"stss", table(0, {}, 3, words({1, 31, 61})), "1 31 61 " + fault(NONE)},
      {"stss", table(0, {}, 4, words({1, 31, 61})), "1 31 61 " + fault(ENTRIES_CUT)},
      // stsz: a constant size stands for every sample, with no entries read.
      {"stsz", table(0, u32be(7), 3, {}), "7 7 7 " + fault(NONE)},
      {"stsz", table(0, u32be(0), 3, words({10, 20, 30})), "10 20 30 " + fault(NONE)},
      {"stsz", table(0, u32be(0), 4, words({10, 20, 30})), "10 20 30 " + fault(ENTRIES_CUT)},
      {"stsz", table(0, u32be(0), 0, {}), fault(NONE)},
      {"stsz", ByteVec{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, fault(HEADER_CUT)},
      // stz2: 4-bit fields high nibble first, 8 and 16 bits, and sizes that do not exist.
      {"stz2", table(0, ByteVec{0, 0, 0, 4}, 3, ByteVec{0x12, 0x30}), "1 2 3 " + fault(NONE)},
      {"stz2", table(0, ByteVec{0, 0, 0, 4}, 3, ByteVec{0x12}), "1 2 " + fault(ENTRIES_CUT)},
      {"stz2", table(0, ByteVec{0, 0, 0, 8}, 2, ByteVec{200, 7}), "200 7 " + fault(NONE)},
      {"stz2", table(0, ByteVec{0, 0, 0, 16}, 2, ByteVec{1, 0, 0xFF, 0xFF}), "256 65535 " + fault(NONE)},
      {"stz2", table(0, ByteVec{0, 0, 0, 16}, 2, ByteVec{1, 0, 0xFF}), "256 " + fault(ENTRIES_CUT)},
      {"stz2", table(0, ByteVec{0, 0, 0, 12}, 2, ByteVec{1, 2, 3}), fault(FIELD_SIZE)},
      {"stz2", table(0, ByteVec{0, 0, 0, 32}, 1, ByteVec{0, 0, 0, 1}), fault(FIELD_SIZE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.want);
    // Windows from the smallest to one that holds the table: the edges fall
    // inside entries, on them, and nowhere.
    for (const std::size_t window : {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{19},
                                     std::size_t{23}, TABLE_WINDOW}) {
      EXPECT_EQ(read_table(c.type, c.payload, window, c.payload.size()), c.want) << window;
    }
  }
}

TEST(TableReads, BoxCutByTheFileOrTheSource) {
  const ByteVec payload = table(0, {}, 3, words({3, 1000, 1, 1001, 2, 1002}));
  // A box that claims more than the file holds has the entries the file holds.
  EXPECT_EQ(read_table("stts", payload, TABLE_WINDOW, payload.size() + 100),
            "3x1000 1x1001 2x1002 " + fault(NONE));
  EXPECT_EQ(read_table("stts", ByteVec(payload.begin(), payload.end() - 1), TABLE_WINDOW, payload.size()),
            "3x1000 1x1001 " + fault(ENTRIES_CUT));
  // A box that starts past the end of the file: no header.
  CountingSource source(payload);
  TimeRuns past(source, TableBox{four("stts"), payload.size() + 1, 16});
  EXPECT_FALSE(past.next());
  EXPECT_EQ(past.fault(), TableFault::header_cut);
  // A source that cannot give the bytes it holds (a file that shrank): the
  // entries before, then unreadable, in the window that failed.
  for (const std::uint64_t fail_from : {std::uint64_t{12}, std::uint64_t{30}}) {
    CountingSource failing(payload);
    failing.fail_from = fail_from;
    TimeRuns runs(failing, whole("stts", payload), 16);
    std::uint64_t got = 0;
    while (runs.next()) ++got;
    EXPECT_EQ(runs.fault(), TableFault::unreadable) << fail_from;
    EXPECT_EQ(got, fail_from == 12 ? 0u : 1u) << fail_from;
    EXPECT_TRUE(runs.done());
  }
}

TEST(TableReads, TableAtAnOffsetReadInWindows) {
  // 10,000 sizes after 1000 bytes of something else: the reader starts at the
  // table, asks for a window at a time, and reads each byte of it once.
  ByteVec sizes;
  std::uint64_t want = 0;
  for (std::uint32_t i = 0; i < 10000; ++i) {
    sizes = cat({sizes, u32be(i * 7 + 1)});
    want += i * 7 + 1;
  }
  const ByteVec payload = table(0, u32be(0), 10000, sizes);
  const ByteVec file = cat({repeat(0xEE, 1000), payload});
  CountingSource source(file);
  SampleSizes reader(source, TableBox{four("stsz"), 1000, payload.size()}, 4096);
  const auto total = reader.next_total(10000);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, want);
  EXPECT_EQ(reader.fault(), TableFault::none);
  EXPECT_LE(source.largest, 4096u);
  // The header twice (once to learn the entries' size), then every entry once.
  EXPECT_LE(source.total, payload.size() + 2 * 16);
  EXPECT_FALSE(reader.next_total(1));
}

TEST(TableReads, SumsInPlaceAcrossWindowEdges) {
  // Entries summed a window at a time: every edge, aligned or inside an entry,
  // gives the sums of the whole table, and a cut table none.
  const ByteVec stts = table(0, {}, 5, words({3, 1000, 0, 5, 1, 1001, 2, 999, 4, 1002}));
  const ByteVec stsz = table(0, u32be(0), 6, words({10, 0x80000000, 30, 40, 50, 0xFFFFFFFF}));
  for (const std::size_t window : {std::size_t{16}, std::size_t{17}, std::size_t{19}, std::size_t{23},
                                   std::size_t{29}, TABLE_WINDOW}) {
    SCOPED_TRACE(window);
    CountingSource times(stts), sizes(stsz);
    const auto t = time_sums(times, whole("stts", stts), window);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->samples, 10u);
    EXPECT_EQ(t->duration, 3000u + 1001 + 1998 + 4008);
    EXPECT_EQ(t->shortest, 999u);
    EXPECT_EQ(t->longest, 1002u);
    const auto z = size_sums(sizes, whole("stsz", stsz), window);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->samples, 6u);
    EXPECT_EQ(z->bytes, 10u + 0x80000000u + 30 + 40 + 50 + 0xFFFFFFFFull);
    EXPECT_LE(std::max(times.largest, sizes.largest), window);
    const ByteVec cut(stsz.begin(), stsz.end() - 1);
    CountingSource cut_source(cut);
    EXPECT_FALSE(size_sums(cut_source, whole("stsz", cut), window));
  }
}

// A track's tables laid out one after another in a file, each found by its type.
struct Track {
  ByteVec file;
  TrackTables tables;
  void add(std::string_view type, const ByteVec& payload) {
    tables.note(TableBox{four(type), file.size(), payload.size()});
    file = cat({file, payload});
  }
};

std::string chunks_of(const Track& track, std::size_t window = TABLE_WINDOW) {
  CountingSource source(track.file);
  ChunkWalk walk(source, track.tables, window);
  std::string out;
  while (const auto c = walk.next()) {
    out += std::to_string(c->index) + "@" + std::to_string(c->offset) + ":" + std::to_string(c->first_sample) +
           "+" + std::to_string(c->samples) + "=" + std::to_string(c->bytes) + "/" + std::to_string(c->description) +
           " ";
  }
  return out + "/" + std::to_string(static_cast<int>(walk.fault()));
}

// Join faults as chunks_of and samples_of show them.
std::string joined(int f) { return "/" + std::to_string(f); }
constexpr int J_NONE = 0, J_MISSING = 1, J_TABLE = 2, J_NOT_ONE = 3, J_NOT_ASCENDING = 4,
              J_PAST_CHUNKS = 5, J_SIZES_SHORT = 6, J_SIZES_LEFT = 7, J_TIMES_SHORT = 8, J_TIMES_LEFT = 9;

Track track_of(const ByteVec& stsc, const ByteVec& stco, const ByteVec& stsz, std::string_view offsets = "stco",
               std::string_view sizes = "stsz") {
  Track t;
  t.add("stsc", stsc);
  t.add(offsets, stco);
  t.add(sizes, stsz);
  return t;
}

TEST(ChunkWalk, ChunksFromRunsOffsetsAndSizes) {
  struct Case {
    std::string_view what;
    Track track;
    std::string want;
  };
  const ByteVec four_chunks = table(0, {}, 4, words({100, 200, 300, 400}));
  const ByteVec six_sizes = table(0, u32be(0), 6, words({1, 2, 3, 4, 5, 6}));
  const Case cases[] = {
      {"two runs", track_of(table(0, {}, 2, words({1, 2, 1, 3, 1, 2})), four_chunks, six_sizes),
       "1@100:1+2=3/1 2@200:3+2=7/1 3@300:5+1=5/2 4@400:6+1=6/2 " + joined(J_NONE)},
      {"one run for all", track_of(table(0, {}, 1, words({1, 3, 1})), table(0, {}, 2, words({8, 9})), six_sizes),
       "1@8:1+3=6/1 2@9:4+3=15/1 " + joined(J_NONE)},
      {"constant size", track_of(table(0, {}, 1, words({1, 3, 1})), table(0, {}, 2, words({8, 9})),
                                 table(0, u32be(1000), 6, {})),
       "1@8:1+3=3000/1 2@9:4+3=3000/1 " + joined(J_NONE)},
      {"64-bit offsets", track_of(table(0, {}, 1, words({1, 6, 1})),
                                  table(0, {}, 1, u64be(0x1234567890ULL)), six_sizes, "co64"),
       "1@78187493520:1+6=21/1 " + joined(J_NONE)},
      {"stz2", track_of(table(0, {}, 1, words({1, 2, 1})), table(0, {}, 2, words({8, 9})),
                        table(0, ByteVec{0, 0, 0, 4}, 4, ByteVec{0x12, 0x34}), "stco", "stz2"),
       "1@8:1+2=3/1 2@9:3+2=7/1 " + joined(J_NONE)},
      {"empty chunk", track_of(table(0, {}, 3, words({1, 3, 1, 2, 0, 1, 3, 3, 1})), table(0, {}, 3, words({8, 9, 10})),
                               six_sizes),
       "1@8:1+3=6/1 2@9:4+0=0/1 3@10:4+3=15/1 " + joined(J_NONE)},
      {"nothing at all", track_of(table(0, {}, 0, {}), table(0, {}, 0, {}), table(0, u32be(0), 0, {})),
       joined(J_NONE)},
      // Inconsistent tables: the chunks before the fault, then why it stopped.
      {"first chunk 0", track_of(table(0, {}, 1, words({0, 6, 1})), four_chunks, six_sizes), joined(J_NOT_ONE)},
      {"first chunk 2", track_of(table(0, {}, 1, words({2, 6, 1})), four_chunks, six_sizes), joined(J_NOT_ONE)},
      {"no runs, chunks", track_of(table(0, {}, 0, {}), four_chunks, six_sizes), joined(J_NOT_ONE)},
      {"descending", track_of(table(0, {}, 3, words({1, 1, 1, 3, 1, 1, 2, 1, 1})), four_chunks, six_sizes),
       "1@100:1+1=1/1 2@200:2+1=2/1 " + joined(J_NOT_ASCENDING)},
      {"repeated", track_of(table(0, {}, 2, words({1, 1, 1, 1, 1, 1})), four_chunks, six_sizes),
       joined(J_NOT_ASCENDING)},
      {"past the chunks", track_of(table(0, {}, 2, words({1, 1, 1, 5, 2, 1})), four_chunks,
                                   table(0, u32be(0), 4, words({1, 2, 3, 4}))),
       "1@100:1+1=1/1 2@200:2+1=2/1 3@300:3+1=3/1 4@400:4+1=4/1 " + joined(J_PAST_CHUNKS)},
      {"run at the last chunk", track_of(table(0, {}, 2, words({1, 1, 1, 4, 3, 1})), four_chunks, six_sizes),
       "1@100:1+1=1/1 2@200:2+1=2/1 3@300:3+1=3/1 4@400:4+3=15/1 " + joined(J_NONE)},
      {"sizes short", track_of(table(0, {}, 1, words({1, 2, 1})), four_chunks, six_sizes),
       "1@100:1+2=3/1 2@200:3+2=7/1 3@300:5+2=11/1 " + joined(J_SIZES_SHORT)},
      {"constant sizes short", track_of(table(0, {}, 1, words({1, 4, 1})), table(0, {}, 2, words({8, 9})),
                                        table(0, u32be(5), 6, {})),
       "1@8:1+4=20/1 " + joined(J_SIZES_SHORT)},
      {"sizes left", track_of(table(0, {}, 1, words({1, 1, 1})), four_chunks, six_sizes),
       "1@100:1+1=1/1 2@200:2+1=2/1 3@300:3+1=3/1 4@400:4+1=4/1 " + joined(J_SIZES_LEFT)},
      {"cut offsets", track_of(table(0, {}, 1, words({1, 1, 1})), table(0, {}, 5, words({1, 2, 3, 4})), six_sizes),
       joined(J_TABLE)},
      {"bad stz2", track_of(table(0, {}, 1, words({1, 1, 1})), four_chunks, table(0, ByteVec{0, 0, 0, 3}, 1, {0}),
                            "stco", "stz2"),
       joined(J_TABLE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chunks_of(c.track), c.want);
    EXPECT_EQ(chunks_of(c.track, 16), c.want);
  }
  Track no_offsets;
  no_offsets.add("stsc", table(0, {}, 1, words({1, 1, 1})));
  no_offsets.add("stsz", six_sizes);
  EXPECT_EQ(chunks_of(no_offsets), joined(J_MISSING));
}

std::string samples_of(const Track& track, std::size_t window = TABLE_WINDOW) {
  CountingSource source(track.file);
  SampleWalk walk(source, track.tables, window);
  std::string out;
  while (const auto s = walk.next()) {
    out += std::to_string(s->number) + ":t" + std::to_string(s->decode_time) + "+" + std::to_string(s->duration) +
           "c" + std::to_string(s->composition_offset) + "@" + std::to_string(s->offset) + "=" +
           std::to_string(s->size) + "k" + std::to_string(s->chunk) + " ";
  }
  return out + "/" + std::to_string(static_cast<int>(walk.fault()));
}

TEST(SampleWalk, SamplesFromEveryTable) {
  // Two chunks of 2 and 1 samples; sizes 10, 20, 30.
  const auto base = [] {
    return track_of(table(0, {}, 2, words({1, 2, 1, 2, 1, 1})), table(0, {}, 2, words({1000, 5000})),
                    table(0, u32be(0), 3, words({10, 20, 30})));
  };
  struct Case {
    std::string_view what;
    ByteVec stts;
    ByteVec ctts;
    std::string want;
  };
  const Case cases[] = {
      {"runs of durations", table(0, {}, 2, words({2, 100, 1, 50})), {},
       "1:t0+100c0@1000=10k1 2:t100+100c0@1010=20k1 3:t200+50c0@5000=30k2 " + joined(J_NONE)},
      {"signed composition offsets", table(0, {}, 1, words({3, 100})), table(1, {}, 2, words({1, 200, 2, 0xFFFFFF9C})),
       "1:t0+100c200@1000=10k1 2:t100+100c-100@1010=20k1 3:t200+100c-100@5000=30k2 " + joined(J_NONE)},
      {"ctts short: the rest at 0", table(0, {}, 1, words({3, 100})), table(0, {}, 1, words({1, 200})),
       "1:t0+100c200@1000=10k1 2:t100+100c0@1010=20k1 3:t200+100c0@5000=30k2 " + joined(J_NONE)},
      {"empty runs passed", table(0, {}, 3, words({0, 7, 3, 100, 0, 9})), {},
       "1:t0+100c0@1000=10k1 2:t100+100c0@1010=20k1 3:t200+100c0@5000=30k2 " + joined(J_NONE)},
      {"times short", table(0, {}, 1, words({2, 100})), {},
       "1:t0+100c0@1000=10k1 2:t100+100c0@1010=20k1 " + joined(J_TIMES_SHORT)},
      {"times left", table(0, {}, 1, words({4, 100})), {},
       "1:t0+100c0@1000=10k1 2:t100+100c0@1010=20k1 3:t200+100c0@5000=30k2 " + joined(J_TIMES_LEFT)},
      {"times left in a later run", table(0, {}, 2, words({3, 100, 1, 1})), {},
       "1:t0+100c0@1000=10k1 2:t100+100c0@1010=20k1 3:t200+100c0@5000=30k2 " + joined(J_TIMES_LEFT)},
      {"cut stts", table(0, {}, 2, words({3, 100})), {}, joined(J_TABLE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track t = base();
    t.add("stts", c.stts);
    if (!c.ctts.empty()) t.add("ctts", c.ctts);
    EXPECT_EQ(samples_of(t), c.want);
    EXPECT_EQ(samples_of(t, 16), c.want);
  }
  EXPECT_EQ(samples_of(base()), joined(J_MISSING));  // no stts
  // More samples in the chunks than sizes.
  Track short_sizes = track_of(table(0, {}, 1, words({1, 2, 1})), table(0, {}, 2, words({1000, 5000})),
                               table(0, u32be(0), 3, words({10, 20, 30})));
  short_sizes.add("stts", table(0, {}, 1, words({4, 1})));
  EXPECT_EQ(samples_of(short_sizes), "1:t0+1c0@1000=10k1 2:t1+1c0@1010=20k1 3:t2+1c0@5000=30k2 " +
                                         joined(J_SIZES_SHORT));
}

// A file with one video track whose stbl holds `samples` samples (stts of one
// run of 512 ticks at 12800 a second, stsz of sizes 1000 + i % 7, one chunk a
// second), its mdat first.
ByteVec movie_of(std::uint32_t samples) {
  ByteVec sizes;
  sizes.reserve(std::size_t{samples} * 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const ByteVec size = u32be(1000 + i % 7);
    sizes.insert(sizes.end(), size.begin(), size.end());
  }
  const std::uint32_t chunks = (samples + 24) / 25;
  ByteVec offsets;
  for (std::uint32_t i = 0; i < chunks; ++i) offsets = cat({offsets, u32be(16)});
  const ByteVec stbl = box("stbl", cat({box("stts", table(0, {}, 1, words({samples, 512}))),
                                        box("stsc", table(0, {}, 1, words({1, 25, 1}))),
                                        box("stsz", table(0, u32be(0), samples, sizes)),
                                        box("stco", table(0, {}, chunks, offsets))}));
  const ByteVec mdhd = box("mdhd", cat({u32be(0), u32be(0), u32be(0), u32be(12800), u32be(samples * 512),
                                        u16be(0x55c4), u16be(0)}));
  const ByteVec hdlr = box("hdlr", cat({u32be(0), u32be(0), str("vide"), repeat(0, 12), str("v"), ByteVec{0}}));
  const ByteVec trak = box("trak", box("mdia", cat({mdhd, hdlr, box("minf", stbl)})));
  return cat({box("ftyp", cat({str("isom"), u32be(0), str("isom")})), box("mdat", repeat(0, 8)),
              box("moov", trak)});
}

// A file as a pipe gives it: in pieces, once.
class PieceStream final : public ByteStream {
 public:
  explicit PieceStream(const ByteVec& bytes) : bytes_(bytes) {}
  std::size_t read_some(std::uint8_t* out, std::size_t count) override {
    const std::size_t n = std::min({count, bytes_.size() - at_, std::size_t{4093}});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, out);
    at_ += n;
    return n;
  }

 private:
  const ByteVec& bytes_;
  std::size_t at_ = 0;
};

TEST(SummaryTables, SumsReadInWindowsFromFileAndPipe) {
  constexpr std::uint32_t SAMPLES = 200000;  // an stsz of 800,000 bytes
  const ByteVec file = movie_of(SAMPLES);
  std::uint64_t sizes = 0;
  for (std::uint32_t i = 0; i < SAMPLES; ++i) sizes += 1000 + i % 7;
  const auto check = [&](const Summary& s, const std::string& how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(s.tracks.size(), 1u);
    const TrackSummary& t = s.tracks[0];
    ASSERT_TRUE(t.times);
    EXPECT_EQ(t.times->samples, SAMPLES);
    EXPECT_EQ(t.times->duration, std::uint64_t{SAMPLES} * 512);
    ASSERT_TRUE(t.sizes);
    EXPECT_EQ(t.sizes->samples, SAMPLES);
    EXPECT_EQ(t.sizes->bytes, sizes);
    EXPECT_EQ(sample_count(t), SAMPLES);
    const auto rate = frame_rate(t);
    ASSERT_TRUE(rate);
    EXPECT_TRUE(rate->constant());
    EXPECT_DOUBLE_EQ(rate->average, 25.0);
  };
  SummaryCollector collector;
  const AfterWalk after = [&collector](ByteSource& bytes) { collector.read_tables(bytes); };
  {
    // A file: neither the walk nor the sums ask for more than a read-ahead
    // block or a window at once; the stsz alone is 800,000 bytes.
    CountingSource source(file);
    collector.file_opened("clip.mp4");
    ASSERT_EQ(list_source("clip.mp4", source, collector, Mode::all, &after), ListResult{});
    check(collector.take(), "file");
    EXPECT_LE(source.largest, std::max(READ_AHEAD, TABLE_WINDOW));
    // Two walks that read the tables' heads, the sums that read stts and stsz
    // once, and the health (--check's verdict), whose rules read every table
    // once more for its counts and again in the walk of the chunks: less than
    // three times the file and a few read-ahead blocks.
    EXPECT_LT(source.total, 3 * file.size() + 4 * READ_AHEAD);
  }
  {
    PieceStream pipe(file);
    collector.file_opened("-");
    ASSERT_EQ(list_stream("-", pipe, collector, Mode::all, &after), ListResult{});
    check(collector.take(), "pipe");
  }
  // Without the sums after the walk the summary has none.
  {
    PieceStream pipe(file);
    collector.file_opened("-");
    ASSERT_EQ(list_stream("-", pipe, collector, Mode::all), ListResult{});
    const Summary s = collector.take();
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_FALSE(s.tracks[0].times);
  }
}

// The listing of a table cut by the end of the file, one whose entries look
// like text, and one whole: the --all lines of a pipe are those of the file,
// though the walk reads only a table's first bytes (a stream keeps them whole:
// the pass that gathers it does not know yet where it ends).
TEST(SummaryTables, PipeListsCutTablesAsTheFile) {
  const ByteVec whole_movie = movie_of(3000);
  // stsz entries of printable bytes, so that its preview is read whole.
  ByteVec texty = whole_movie;
  const std::size_t stco_size = 16 + 120 * 4;
  for (std::size_t i = texty.size() - stco_size - 2000; i < texty.size() - stco_size; ++i) texty[i] = 'a';
  const ByteVec inputs[] = {whole_movie, ByteVec(whole_movie.begin(), whole_movie.end() - stco_size - 1000),
                            ByteVec(texty.begin(), texty.end() - stco_size - 1000)};
  for (const ByteVec& file : inputs) {
    SCOPED_TRACE(file.size());
    MemorySource memory(Bytes(file.data(), file.size()));
    const std::string from_file =
        text_of(Mode::all, [&](Printer& out) { list_source("f", memory, out, Mode::all); });
    PieceStream pipe(file);
    const std::string from_pipe =
        text_of(Mode::all, [&](Printer& out) { EXPECT_EQ(list_stream("f", pipe, out, Mode::all), ListResult{}); });
    EXPECT_EQ(from_pipe, from_file);
    EXPECT_NE(from_file.find("stsz (size=12020, @ "), std::string::npos);
  }
  EXPECT_NE(listing_text(Bytes(whole_movie.data(), whole_movie.size()), Mode::all).find(" samples=3000\n"),
            std::string::npos);
}

TEST(SummaryTables, FileThatShrinksWhileSummed) {
  // The sums' reads fail as the walk's do: the file shrank.
  const ByteVec file = movie_of(30000);
  CountingSource source(file);
  SummaryCollector collector;
  const AfterWalk after = [&](ByteSource& bytes) {
    // Inside stsz, before stco's 1200 entries at the end.
    source.fail_from = file.size() - (16 + 1200 * 4) - 1000;
    collector.read_tables(bytes);
  };
  collector.file_opened("clip.mp4");
  EXPECT_EQ(list_source("clip.mp4", source, collector, Mode::all, &after).outcome,
            ListResult::Outcome::shrank);
}

}  // namespace
}  // namespace boxwalk::test
