// sample_tables.cpp: sums over stts, stsz and stz2.
#include "summary/sample_tables.h"

#include <algorithm>

namespace boxwalk {

namespace {

// The big-endian 32-bit number at bytes[at], which the caller has bounds-checked.
std::uint64_t be32(Bytes bytes, std::size_t at) {
  return std::uint64_t{bytes[at]} << 24 | std::uint64_t{bytes[at + 1]} << 16 |
         std::uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

}  // namespace

std::optional<TimeSums> time_sums(ByteSource& source, const TableBox& stts, std::size_t window) {
  TimeRuns runs(source, stts, window);
  TimeSums sums;
  bool first = true;
  // A window of runs at a time, read in place.
  for (Bytes entries = runs.next_entries(); !entries.empty(); entries = runs.next_entries()) {
    for (std::size_t i = 0; i < entries.size(); i += 8) {
      const std::uint64_t samples = be32(entries, i);
      const std::uint64_t delta = be32(entries, i + 4);
      if (samples == 0) continue;
      sums.samples += samples;
      sums.duration += samples * delta;
      sums.shortest = first ? delta : std::min(sums.shortest, delta);
      sums.longest = first ? delta : std::max(sums.longest, delta);
      first = false;
    }
  }
  if (runs.fault() != TableFault::none) return std::nullopt;
  return sums;
}

std::optional<TimeSums> time_sums(Bytes stts) {
  MemorySource source(stts);
  return time_sums(source, TableBox{FourCC{'s', 't', 't', 's'}, 0, stts.size()});
}

std::optional<SizeSums> size_sums(ByteSource& source, const TableBox& box, std::size_t window) {
  SampleSizes sizes(source, box, window);
  if (sizes.fault() != TableFault::none) return std::nullopt;
  // A constant size is summed at once, however many samples it covers.
  const auto bytes = sizes.next_total(sizes.fitting());
  if (!bytes || sizes.fault() != TableFault::none) return std::nullopt;
  return SizeSums{sizes.declared(), *bytes};
}

std::optional<SizeSums> size_sums(const FourCC& type, Bytes payload) {
  MemorySource source(payload);
  return size_sums(source, TableBox{type, 0, payload.size()});
}

}  // namespace boxwalk
