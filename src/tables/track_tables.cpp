// track_tables.cpp: the chunks and samples of a track, joined from its tables.
#include "tables/track_tables.h"

namespace boxwalk {

namespace {

// Builds a FourCC from a four-character literal; the bound of 5 counts the literal's closing NUL,
// which is dropped, so only literals of exactly four characters fit.
constexpr FourCC type_of(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

}  // namespace

// Maps a box type to its slot: stsz and stz2 share one slot, as do stco and co64, so a later box
// of either type replaces the earlier one. Any other type leaves the tables unchanged.
bool TrackTables::note(const TableBox& box) {
  const FourCC& t = box.type;
  std::optional<TableBox>* slot = nullptr;
  if (t == type_of("stts")) slot = &stts;
  else if (t == type_of("ctts")) slot = &ctts;
  else if (t == type_of("stsc")) slot = &stsc;
  else if (t == type_of("stsz") || t == type_of("stz2")) slot = &sizes;
  else if (t == type_of("stco") || t == type_of("co64")) slot = &offsets;
  else if (t == type_of("stss")) slot = &stss;
  if (slot == nullptr) return false;
  *slot = box;
  return true;
}

// Needs only stsc, a size table and an offset table; stts and ctts belong to SampleWalk. Faults in
// the readers' headers are checked before any entry is read, so a walk that fails here yields
// nothing.
ChunkWalk::ChunkWalk(ByteSource& source, const TrackTables& tables, std::size_t window) {
  if (!tables.stsc || !tables.sizes || !tables.offsets) {
    fail(JoinFault::missing_table);
    return;
  }
  runs_.emplace(source, *tables.stsc, window);
  offsets_.emplace(source, *tables.offsets, window);
  sizes_.emplace(source, *tables.sizes, window);
  // A table cut short or unreadable says nothing sure of the chunks after
  // what it holds: the walk does not begin.
  if (runs_->fault() != TableFault::none || offsets_->fault() != TableFault::none ||
      sizes_->fault() != TableFault::none) {
    fail(JoinFault::table_fault);
    return;
  }
  run_ = runs_->next();
  // An empty stsc with no chunk offsets is a valid empty walk: run_ stays empty, and the first
  // next_layout goes straight to check_end, which still reports sizes_left if the size table has
  // entries.
  if (!run_) {
    // No runs: chunks, if there are any, hold no samples anyone can place.
    if (offsets_->fitting() > 0) fail(JoinFault::first_chunk_not_one);
    return;
  }
  if (run_->first_chunk != 1) {
    fail(JoinFault::first_chunk_not_one);
    return;
  }
  // Loads the lookahead run so next_layout can tell at which chunk the current run ends.
  advance_run();
}

// Reads the run after run_ into next_run_, checking that it starts later.
bool ChunkWalk::advance_run() {
  // Returns false only on a fault. An empty result with no reader fault means stsc simply ended.
  next_run_ = runs_->next();
  if (!next_run_) {
    if (runs_->fault() != TableFault::none) return fail(JoinFault::table_fault);
    return true;
  }
  // An equal or lower first chunk would give a run of no chunks; for example, runs starting at 3
  // and then 3 fail here.
  if (next_run_->first_chunk <= run_->first_chunk) return fail(JoinFault::first_chunk_not_ascending);
  return true;
}

// Sets ended_ so later calls yield nothing, and reports leftovers only when no earlier fault is
// set. A pending lookahead run means stsc names a first chunk past the last offset.
void ChunkWalk::check_end() {
  ended_ = true;
  if (fault_ != JoinFault::none) return;
  if (next_run_) {
    fail(JoinFault::first_chunk_past_chunks);
  } else if (sizes_ && sizes_->yielded() < sizes_->fitting()) {
    fail(JoinFault::sizes_left);
  }
}

// chunk_ counts the chunks yielded, so index is the 1-based number of the next chunk.
std::optional<Chunk> ChunkWalk::next_layout() {
  if (ended_ || fault_ != JoinFault::none) return std::nullopt;
  if (!run_ || chunk_ >= offsets_->fitting()) {
    check_end();
    return std::nullopt;
  }
  const std::uint64_t index = chunk_ + 1;
  // With runs (1, 2 samples) and (3, 5 samples), chunks 1 and 2 take 2 samples each, starting at
  // samples 1 and 3. At index 3 the run switches, and chunk 3 takes 5 samples starting at sample
  // 5.
  while (next_run_ && index >= next_run_->first_chunk) {
    run_ = next_run_;
    if (!advance_run()) return std::nullopt;
  }
  const auto offset = offsets_->next();
  if (!offset) {
    fail(JoinFault::table_fault);
    return std::nullopt;
  }
  // The bytes field is left 0 here; next fills it. Saturating adds keep sample numbers from
  // wrapping when runs declare huge counts.
  Chunk chunk{index, *offset, add_saturating(sample_, 1), run_->samples, 0, run_->description};
  sample_ = add_saturating(sample_, run_->samples);
  chunk_ = index;
  return chunk;
}

std::optional<Chunk> ChunkWalk::next() {
  auto chunk = next_layout();
  if (!chunk) return std::nullopt;
  const auto bytes = sizes_->next_total(chunk->samples);
  if (!bytes) {
    // An unreadable source is reported as table_fault; otherwise the size table had fewer sizes
    // than this chunk's samples.
    fail(sizes_->fault() == TableFault::unreadable ? JoinFault::table_fault : JoinFault::sizes_short);
    return std::nullopt;
  }
  chunk->bytes = *bytes;
  return chunk;
}

SampleWalk::SampleWalk(ByteSource& source, const TrackTables& tables, std::size_t window)
    : chunks_(source, tables, window) {
  // When the chunk walk has already failed, a missing stts is not reported; fault() then returns
  // the chunk walk's fault.
  if (chunks_.fault() != JoinFault::none) return;
  if (!tables.stts) {
    fault_ = JoinFault::missing_table;
    return;
  }
  times_.emplace(source, *tables.stts, window);
  if (tables.ctts) composition_.emplace(source, *tables.ctts, window);
  if (times_->fault() != TableFault::none ||
      (composition_ && composition_->fault() != TableFault::none)) {
    fault_ = JoinFault::table_fault;
  }
}

std::optional<Sample> SampleWalk::next() {
  if (fault() != JoinFault::none) return std::nullopt;
  // Also passes over chunks of zero samples, since in_chunk_ starts at 0 and already equals their
  // count.
  while (!chunk_ || in_chunk_ == chunk_->samples) {
    chunk_ = chunks_.next_layout();
    if (!chunk_) {
      if (chunks_.fault() != JoinFault::none) return std::nullopt;
      // Past the last sample: stts must have no samples left.
      if (time_.samples != 0) return stop(JoinFault::times_left);
      // Runs of zero samples may follow the end; any run with samples left is an extra.
      while (const auto run = times_->next()) {
        if (run->samples != 0) return stop(JoinFault::times_left);
      }
      if (times_->fault() == TableFault::unreadable) return stop(JoinFault::table_fault);
      return std::nullopt;
    }
    in_chunk_ = 0;
    offset_ = chunk_->offset;
  }
  // Reads the size reader owned by chunks_ (through friend access) one sample at a time, because
  // next_layout does not consume sizes.
  const auto size = chunks_.sizes_->next();
  if (!size) {
    return stop(chunks_.sizes_->fault() == TableFault::unreadable ? JoinFault::table_fault
                                                                  : JoinFault::sizes_short);
  }
  while (time_.samples == 0) {
    const auto run = times_->next();
    if (!run) {
      return stop(times_->fault() == TableFault::unreadable ? JoinFault::table_fault
                                                            : JoinFault::times_short);
    }
    time_ = *run;
  }
  --time_.samples;
  // A ctts that runs out leaves the later samples without an offset (0);
  // whether its count matches is the rules' to say.
  if (composition_) {
    // Zero-sample runs are skipped. Once ctts is exhausted, offset is reset to 0 so the last run's
    // offset does not carry over.
    while (shift_.samples == 0) {
      const auto run = composition_->next();
      if (!run) break;
      shift_ = *run;
    }
    if (shift_.samples != 0) {
      --shift_.samples;
    } else {
      shift_.offset = 0;
    }
  }
  // Decode time is the sum of the earlier durations: an stts run of 2 samples lasting 10 gives
  // times 0 and 10.
  const Sample sample{++number_,  decode_time_, time_.duration, shift_.offset,
                      *size,      offset_,      chunk_->index};
  decode_time_ = add_saturating(decode_time_, time_.duration);
  // Within a chunk at 1000, sizes 40 and 60 place the samples at 1000 and 1040.
  offset_ = add_saturating(offset_, *size);
  ++in_chunk_;
  return sample;
}

}  // namespace boxwalk
