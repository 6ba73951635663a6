// sample_tables.cpp: sums over stts, stsz and stz2.
#include "summary/sample_tables.h"

#include <algorithm>

namespace boxwalk {

std::optional<TimeSums> time_sums(ByteSource& source, const TableBox& stts, std::size_t window) {
  TimeRuns runs(source, stts, window);
  TimeSums sums;
  bool first = true;
  while (const auto run = runs.next()) {
    if (run->samples == 0) continue;
    const std::uint64_t delta = run->duration;
    sums.samples += run->samples;
    sums.duration += run->samples * delta;
    sums.shortest = first ? delta : std::min(sums.shortest, delta);
    sums.longest = first ? delta : std::max(sums.longest, delta);
    first = false;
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
