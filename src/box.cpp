// box.cpp: bounds-checked big-endian readers, and the view of a file's bytes.
#include "box.h"

#include <algorithm>
#include <limits>

namespace boxwalk {

// Example: a = max - 2, b = 5 gives 5 > 2, so the result is max rather than a wrapped 2.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  return b > max - a ? max : a + b;
}

// Example: length 10, pos 8, count 4 gives 10 - 8 = 2, below 4, so false; pos 11 fails the first
// test before subtracting.
bool fits(std::uint64_t length, std::uint64_t pos, std::uint64_t count) {
  // Subtract rather than add, so a position near 2^64 cannot wrap past the check.
  return pos <= length && length - pos >= count;
}

std::optional<std::uint32_t> read_u32_be(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 4)) return std::nullopt;
  const std::uint8_t* p = bytes.data() + pos;
  // Bytes 00 00 01 02 give 258.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

std::optional<std::uint64_t> read_u64_be(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 8)) return std::nullopt;
  std::uint64_t value = 0;
  // Each step shifts the earlier bytes up, so the byte at pos ends in the highest eight bits.
  for (std::uint64_t i = 0; i < 8; ++i) value = value << 8 | byte_at(bytes, pos + i);
  return value;
}

bool MemorySource::read(std::uint64_t pos, std::uint8_t* out, std::size_t count) {
  if (!fits(bytes_.size(), pos, count)) return false;
  std::copy_n(bytes_.data() + pos, count, out);
  return true;
}

std::optional<BoxHeader> FileView::header(std::uint64_t pos) const {
  if (!holds(pos, 8)) return std::nullopt;
  const Bytes head = bytes(pos, 8);
  const FourCC type{head[4], head[5], head[6], head[7]};
  const std::uint32_t size_field = *read_u32_be(head, 0);
  // Example: a file of 1000 bytes with a box at 200 gives size 800.
  if (size_field == 0) {
    reads_->reaches_end(pos);
    return BoxHeader{size_ - pos, 8, type};
  }
  // Sizes below 8 pass unjudged here; the caller checks them.
  if (size_field != 1) return BoxHeader{size_field, 8, type};
  // The 64-bit size sits at bytes 8..16, so a size field of 1 needs 16 bytes in the window.
  if (!holds(pos, 16)) return std::nullopt;
  return BoxHeader{*read_u64_be(bytes(pos, 16), 8), 16, type};
}

}  // namespace boxwalk
