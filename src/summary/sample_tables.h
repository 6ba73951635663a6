// sample_tables.h: sums over a track's sample tables, read entry by entry from
// the table's payload: time linear in the table, no per-sample memory.
#pragma once

#include <cstdint>
#include <optional>

#include "bytes/box.h"

namespace boxwalk {

// Over the entries of an `stts` payload: samples, their total duration and the
// shortest and longest duration a sample has (in the media's timescale).
// Nothing when the payload is too short for the entries it declares.
struct TimeSums {
  std::uint64_t samples = 0;
  std::uint64_t duration = 0;
  std::uint64_t shortest = 0;
  std::uint64_t longest = 0;
};
std::optional<TimeSums> time_sums(Bytes stts);

// Over an `stsz` or `stz2` payload: samples and their total size in bytes.
struct SizeSums {
  std::uint64_t samples = 0;
  std::uint64_t bytes = 0;
};
std::optional<SizeSums> size_sums(const FourCC& type, Bytes payload);

}  // namespace boxwalk
