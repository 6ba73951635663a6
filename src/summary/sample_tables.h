// sample_tables.h: sums over a track's sample tables, streamed entry by entry
// through the table readers (tables/table_reads.h): time linear in the table,
// memory of one window, no per-sample memory.
#pragma once

#include <cstdint>
#include <optional>

#include "tables/table_reads.h"
#include "walk/box.h"

namespace boxwalk {

// Over the entries of an `stts`: samples, their total duration and the
// shortest and longest duration a sample has (in the media's timescale).
// Nothing when the table is cut short (or unreadable).
struct TimeSums {
  std::uint64_t samples = 0;
  std::uint64_t duration = 0;
  std::uint64_t shortest = 0;
  std::uint64_t longest = 0;
};
std::optional<TimeSums> time_sums(ByteSource& source, const TableBox& stts,
                                  std::size_t window = TABLE_WINDOW);
// The same over a payload held in memory.
std::optional<TimeSums> time_sums(Bytes stts);

// Over an `stsz` or `stz2`: samples and their total size in bytes.
struct SizeSums {
  std::uint64_t samples = 0;
  std::uint64_t bytes = 0;
};
std::optional<SizeSums> size_sums(ByteSource& source, const TableBox& sizes,
                                  std::size_t window = TABLE_WINDOW);
std::optional<SizeSums> size_sums(const FourCC& type, Bytes payload);

}  // namespace boxwalk
