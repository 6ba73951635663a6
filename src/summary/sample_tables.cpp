// sample_tables.cpp: sums over stts, stsz and stz2.
#include "summary/sample_tables.h"

#include <algorithm>

namespace boxwalk {

std::optional<TimeSums> time_sums(Bytes stts) {
  const auto count = read_u32_be(stts, 4);
  if (!count || (stts.size() - 8) / 8 < *count) return std::nullopt;
  TimeSums sums;
  bool first = true;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t samples = *read_u32_be(stts, 8 + 8 * i);
    const std::uint64_t delta = *read_u32_be(stts, 12 + 8 * i);
    if (samples == 0) continue;
    sums.samples += samples;
    sums.duration += samples * delta;
    sums.shortest = first ? delta : std::min(sums.shortest, delta);
    sums.longest = first ? delta : std::max(sums.longest, delta);
    first = false;
  }
  return sums;
}

std::optional<SizeSums> size_sums(const FourCC& type, Bytes payload) {
  const auto count = read_u32_be(payload, 8);
  if (!count) return std::nullopt;
  SizeSums sums{*count, 0};
  const std::uint64_t table = payload.size() - 12;
  if (type == FourCC{'s', 't', 's', 'z'}) {
    const std::uint64_t size = *read_u32_be(payload, 4);
    if (size != 0) {
      sums.bytes = size * *count;
      return sums;
    }
    if (table / 4 < *count) return std::nullopt;
    for (std::uint64_t i = 0; i < *count; ++i) sums.bytes += *read_u32_be(payload, 12 + 4 * i);
    return sums;
  }
  // stz2: a field size of 4, 8 or 16 bits per sample.
  const unsigned bits = payload[7];
  if (bits != 4 && bits != 8 && bits != 16) return std::nullopt;
  if (table * 8 / bits < *count) return std::nullopt;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint8_t* at = payload.data() + 12;
    if (bits == 16) {
      sums.bytes += static_cast<std::uint64_t>(at[2 * i] << 8 | at[2 * i + 1]);
    } else if (bits == 8) {
      sums.bytes += at[i];
    } else {
      sums.bytes += (i % 2 == 0) ? at[i / 2] >> 4 : at[i / 2] & 0x0f;
    }
  }
  return sums;
}

}  // namespace boxwalk
