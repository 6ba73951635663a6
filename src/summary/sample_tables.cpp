// sample_tables.cpp: sums over stts, stsz and stz2.
#include "summary/sample_tables.h"

#include <algorithm>

namespace boxwalk {

namespace {

// A big-endian 32-bit number at `at`, which the caller has bounds-checked.
std::uint64_t be32(const std::uint8_t* at) {
  return std::uint64_t{at[0]} << 24 | std::uint64_t{at[1]} << 16 | std::uint64_t{at[2]} << 8 | at[3];
}

}  // namespace

std::optional<TimeSums> time_sums(Bytes stts) {
  const auto count = read_u32_be(stts, 4);
  if (!count || (stts.size() - 8) / 8 < *count) return std::nullopt;
  TimeSums sums;
  bool first = true;
  // The count fits the payload (checked above): the entries are read in place.
  const std::uint8_t* entry = stts.data() + 8;
  for (std::uint64_t i = 0; i < *count; ++i, entry += 8) {
    const std::uint64_t samples = be32(entry);
    const std::uint64_t delta = be32(entry + 4);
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
    const std::uint8_t* entry = payload.data() + 12;
    for (std::uint64_t i = 0; i < *count; ++i, entry += 4) sums.bytes += be32(entry);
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
      sums.bytes += (i % 2 == 0) ? at[i / 2] >> 4u : at[i / 2] & 0x0fu;
    }
  }
  return sums;
}

}  // namespace boxwalk
