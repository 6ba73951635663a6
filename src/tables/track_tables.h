// track_tables.h: one track's sample tables joined: its chunks (where each lies,
// which samples it holds, how many bytes they take) and its samples (when each
// is decoded, for how long, how large, where). Each walks its tables once,
// forward, through the readers of table_reads.h: a track costs a few windows
// of memory, whatever the number of its samples.
#pragma once

#include <cstdint>
#include <optional>

#include "tables/table_reads.h"

namespace boxwalk {

// Where a track's tables lie (the walk finds them in its stbl).
struct TrackTables {
  std::optional<TableBox> stts;
  std::optional<TableBox> ctts;
  std::optional<TableBox> stsc;
  std::optional<TableBox> sizes;    // stsz or stz2
  std::optional<TableBox> offsets;  // stco or co64
  std::optional<TableBox> stss;
  bool operator==(const TrackTables&) const = default;
  // Notes the table `box` when it is one of these types; false otherwise.
  bool note(const TableBox& box);
};

// Why a joined walk stopped before the end of its tables.
enum class JoinFault {
  none,
  missing_table,          // stsc, stsz/stz2 or stco/co64 is not there (samples: stts too)
  table_fault,            // a table it reads has a TableFault (the readers say which)
  first_chunk_not_one,    // stsc's first entry does not start at chunk 1
  first_chunk_not_ascending,  // an stsc entry's first chunk is not past the one before
  first_chunk_past_chunks,    // an stsc entry starts past the last chunk
  sizes_short,            // the chunks hold more samples than stsz/stz2 has sizes
  sizes_left,             // stsz/stz2 has sizes of samples no chunk holds
  times_short,            // (samples) stts has fewer samples than the chunks hold
  times_left,             // (samples) stts has more samples than the chunks hold
};

// A chunk: its number (1-based), where it lies, its samples (the first one's
// 1-based number, how many) and their total size.
struct Chunk {
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
  std::uint64_t first_sample = 0;
  std::uint64_t samples = 0;
  std::uint64_t bytes = 0;
  std::uint32_t description = 0;
  bool operator==(const Chunk&) const = default;
};

// The chunks of a track, one at a time, from stsc, stco/co64 and stsz/stz2.
// It stops at the end of the chunks or at the first fault (a chunk it cannot
// size is not yielded); fault() then says why. Time linear in the three tables.
class ChunkWalk {
 public:
  ChunkWalk(ByteSource& source, const TrackTables& tables, std::size_t window = TABLE_WINDOW);
  std::optional<Chunk> next();
  JoinFault fault() const { return fault_; }
  // The readers, for what a fault in them is.
  const ChunkRuns* runs() const { return runs_ ? &*runs_ : nullptr; }
  const ChunkOffsets* offsets() const { return offsets_ ? &*offsets_ : nullptr; }
  const SampleSizes* sizes() const { return sizes_ ? &*sizes_ : nullptr; }

 private:
  friend class SampleWalk;
  // The next chunk's place and samples, without its bytes.
  std::optional<Chunk> next_layout();
  bool fail(JoinFault fault) {
    fault_ = fault;
    return false;
  }
  bool advance_run();
  // After the last chunk: whatever the tables hold past it.
  void check_end();

  std::optional<ChunkRuns> runs_;
  std::optional<ChunkOffsets> offsets_;
  std::optional<SampleSizes> sizes_;
  std::optional<ChunkRun> run_;   // the run the next chunk is in
  std::optional<ChunkRun> next_run_;  // the one after it
  std::uint64_t chunk_ = 0;       // chunks yielded
  std::uint64_t sample_ = 0;      // samples they hold
  JoinFault fault_ = JoinFault::none;
  bool ended_ = false;
};

// A sample: its number (1-based), decode time and duration (media timescale),
// composition offset (ctts, 0 without one), size, file offset and chunk.
struct Sample {
  std::uint64_t number = 0;
  std::uint64_t decode_time = 0;
  std::uint32_t duration = 0;
  std::int64_t composition_offset = 0;
  std::uint32_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t chunk = 0;
  bool operator==(const Sample&) const = default;
};

// The samples of a track, one at a time, from the chunks, stsz/stz2, stts and
// ctts. Time linear in the samples (which a constant size or an stts run can
// state many more of than its bytes), memory of five windows.
class SampleWalk {
 public:
  SampleWalk(ByteSource& source, const TrackTables& tables, std::size_t window = TABLE_WINDOW);
  std::optional<Sample> next();
  JoinFault fault() const { return fault_ != JoinFault::none ? fault_ : chunks_.fault(); }
  const TimeRuns* times() const { return times_ ? &*times_ : nullptr; }
  const OffsetRuns* composition() const { return composition_ ? &*composition_ : nullptr; }

 private:
  std::optional<Sample> stop(JoinFault fault) {
    fault_ = fault;
    return std::nullopt;
  }

  ChunkWalk chunks_;
  std::optional<TimeRuns> times_;
  std::optional<OffsetRuns> composition_;
  std::optional<Chunk> chunk_;
  std::uint64_t in_chunk_ = 0;  // samples of chunk_ yielded
  std::uint64_t offset_ = 0;    // where the next one lies
  TimeRun time_{};              // samples left in the current run, and their duration
  OffsetRun shift_{};
  std::uint64_t decode_time_ = 0;
  std::uint64_t number_ = 0;
  JoinFault fault_ = JoinFault::none;
};

}  // namespace boxwalk
