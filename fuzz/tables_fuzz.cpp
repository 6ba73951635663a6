// tables_fuzz.cpp: the sample-table readers (tables/) over any bytes. The input
// is a track's tables laid out one after another (their lengths in its first
// 13 bytes), read through a small window and a large one, which must agree;
// the chunk and sample walks joined from them must agree with the sums of the
// tables when they end without a fault; and the input as a file is summarised
// as --summary does, its tables read after the walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "summary/summary.h"
#include "tables/table_reads.h"
#include "tables/track_tables.h"
#include "walk/file_listing.h"

namespace {

using namespace boxwalk;

// Fails the run, so that the fuzzer keeps the input.
void require(bool condition, const char* what) {
  if (condition) return;
  std::cerr << "tables_fuzz: " << what << "\n";
  std::abort();
}

// Bytes in memory that fail any read larger than the window asked for.
class WindowedSource final : public ByteSource {
 public:
  WindowedSource(Bytes bytes, std::size_t window) : memory_(bytes), window_(window) {}
  std::uint64_t size() const override { return memory_.size(); }
  bool read(std::uint64_t pos, std::uint8_t* out, std::size_t count) override {
    require(count <= window_, "a read larger than the window");
    return memory_.read(pos, out, count);
  }

 private:
  MemorySource memory_;
  std::size_t window_;
};

// Everything a reader yields, as numbers, then its fault and counts.
template <class Reader, class Push>
std::vector<std::uint64_t> entries(Reader& reader, Push push) {
  std::vector<std::uint64_t> out;
  std::uint64_t count = 0;
  while (const auto entry = reader.next()) {
    push(out, *entry);
    ++count;
  }
  require(count <= reader.fitting() && reader.fitting() <= reader.declared(), "more entries than fit");
  require(reader.fault() != TableFault::none || count == reader.declared(), "fewer entries, no fault");
  out.push_back(static_cast<std::uint64_t>(reader.fault()));
  return out;
}

std::vector<std::uint64_t> read_all(ByteSource& source, const TrackTables& t, std::size_t window) {
  std::vector<std::uint64_t> out;
  const auto add = [&](const std::vector<std::uint64_t>& more) { out.insert(out.end(), more.begin(), more.end()); };
  if (t.stts) {
    TimeRuns r(source, *t.stts, window);
    add(entries(r, [](auto& v, const TimeRun& e) { v.push_back(e.samples), v.push_back(e.duration); }));
  }
  if (t.ctts) {
    OffsetRuns r(source, *t.ctts, window);
    add(entries(r, [](auto& v, const OffsetRun& e) {
      v.push_back(e.samples), v.push_back(static_cast<std::uint64_t>(e.offset));
    }));
  }
  if (t.stsc) {
    ChunkRuns r(source, *t.stsc, window);
    add(entries(r, [](auto& v, const ChunkRun& e) {
      v.push_back(e.first_chunk), v.push_back(e.samples), v.push_back(e.description);
    }));
  }
  if (t.offsets) {
    ChunkOffsets r(source, *t.offsets, window);
    add(entries(r, [](auto& v, std::uint64_t e) { v.push_back(e); }));
  }
  if (t.stss) {
    SyncSamples r(source, *t.stss, window);
    add(entries(r, [](auto& v, std::uint32_t e) { v.push_back(e); }));
  }
  if (t.sizes) {
    SampleSizes r(source, *t.sizes, window);
    // A constant size may stand for 4 billion samples: only its sum is read.
    if (r.constant() != 0) {
      out.push_back(r.next_total(r.fitting()).value_or(0));
    } else {
      add(entries(r, [](auto& v, std::uint32_t e) { v.push_back(e); }));
    }
  }
  return out;
}

// The joined walks, with a bound on how many samples they go through.
std::vector<std::uint64_t> walk_all(ByteSource& source, const TrackTables& t, std::size_t window) {
  std::vector<std::uint64_t> out;
  ChunkWalk chunks(source, t, window);
  std::uint64_t chunk_samples = 0, chunk_bytes = 0;
  while (const auto c = chunks.next()) {
    out.push_back(c->offset), out.push_back(c->samples), out.push_back(c->bytes);
    require(c->first_sample == chunk_samples + 1, "a chunk's first sample");
    chunk_samples += c->samples;
    chunk_bytes += c->bytes;
  }
  out.push_back(static_cast<std::uint64_t>(chunks.fault()));
  if (chunks.fault() == JoinFault::none && t.sizes) {
    const auto sums = size_sums(source, *t.sizes, window);
    require(sums && sums->samples == chunk_samples && sums->bytes == chunk_bytes, "chunks and stsz disagree");
  }
  SampleWalk samples(source, t, window);
  std::uint64_t count = 0, end = 0;
  for (; count < 100000; ++count) {
    const auto s = samples.next();
    if (!s) break;
    require(s->number == count + 1 && s->decode_time == end, "a sample's number or time");
    end = s->decode_time + s->duration;
    out.push_back(s->offset), out.push_back(s->size);
  }
  if (count < 100000) {
    out.push_back(static_cast<std::uint64_t>(samples.fault()));
    if (samples.fault() == JoinFault::none && t.stts) {
      const auto sums = time_sums(source, *t.stts, window);
      require(sums && sums->samples == count && sums->duration == end, "samples and stts disagree");
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  const Bytes bytes(input.data(), input.size());
  if (size >= 13) {
    // Byte 0: stz2 rather than stsz, co64 rather than stco; then six lengths.
    const char* types[] = {"stts", "ctts", "stsc", (data[0] & 1) ? "stz2" : "stsz",
                           (data[0] & 2) ? "co64" : "stco", "stss"};
    TrackTables tables;
    std::uint64_t at = 13;
    for (std::size_t i = 0; i < 6; ++i) {
      const std::uint64_t length = std::uint64_t{data[1 + 2 * i]} << 8 | data[2 + 2 * i];
      if ((data[0] >> (2 + i) & 1) == 0) {
        const char* t = types[i];
        tables.note(TableBox{FourCC{static_cast<std::uint8_t>(t[0]), static_cast<std::uint8_t>(t[1]),
                                    static_cast<std::uint8_t>(t[2]), static_cast<std::uint8_t>(t[3])},
                             at, length});
      }
      at += length;
    }
    WindowedSource small(bytes, 16), large(bytes, TABLE_WINDOW);
    require(read_all(small, tables, 16) == read_all(large, tables, TABLE_WINDOW), "windows disagree (entries)");
    require(walk_all(small, tables, 16) == walk_all(large, tables, TABLE_WINDOW), "windows disagree (walks)");
  }
  // The input as a file, summarised.
  MemorySource file(bytes);
  SummaryCollector collector;
  const AfterWalk after = [&collector](ByteSource& source) { collector.read_tables(source); };
  collector.file_opened("fuzz.mp4");
  const ListResult result = list_source("fuzz.mp4", file, collector, Mode::all, &after);
  require(result.outcome == ListResult::Outcome::listed, "the summary's listing failed");
  std::string text;
  write_summary_text(text, collector.take());
  return 0;
}
