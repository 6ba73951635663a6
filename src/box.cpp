// box.cpp: bounds-checked big-endian readers and the box header reader.
#include "box.h"

#include <algorithm>
#include <limits>

namespace boxwalk {

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  return b > max - a ? max : a + b;
}

bool fits(std::uint64_t length, std::uint64_t pos, std::uint64_t count) {
  // Subtract rather than add, so a position near 2^64 cannot wrap past the check.
  return pos <= length && length - pos >= count;
}

std::optional<std::uint32_t> read_u32_be(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 4)) return std::nullopt;
  const std::uint8_t* p = bytes.data() + pos;
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

std::optional<std::uint64_t> read_u64_be(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 8)) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < 8; ++i) value = value << 8 | byte_at(bytes, pos + i);
  return value;
}

std::optional<BoxHeader> read_box_header(Bytes bytes, std::uint64_t pos) {
  const auto size_field = read_u32_be(bytes, pos);
  if (!size_field) return std::nullopt;
  // read_u32_be succeeded, so pos <= size and the subtraction cannot wrap.
  if (*size_field == 0) return BoxHeader{bytes.size() - pos, 8};
  if (*size_field != 1) return BoxHeader{*size_field, 8};
  const auto wide = read_u64_be(bytes, add_saturating(pos, 8));
  if (!wide) return std::nullopt;
  return BoxHeader{*wide, 16};
}

std::optional<std::string> box_type_bytes(Bytes bytes, std::uint64_t pos) {
  if (!fits(bytes.size(), pos, 8)) return std::nullopt;
  std::string text(4, '?');
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t b = byte_at(bytes, pos + 4 + i);
    if (b >= 0x20 && b <= 0x7E) text[i] = static_cast<char>(b);
    else if (b == 0xA9) text[i] = '@';
  }
  return text;
}

std::optional<BoxHeader> FileView::header(std::uint64_t pos) const {
  if (!holds(pos, 8)) return std::nullopt;
  const std::uint32_t size_field = *read_u32_be(bytes(pos, 8), 0);
  if (size_field == 0) {
    if (reads_ != nullptr) reads_->reaches_end(pos);
    return BoxHeader{size_ - pos, 8};
  }
  BoxHeader header{size_field, 8};
  if (size_field == 1) {
    if (!holds(pos, 16)) return std::nullopt;
    header = BoxHeader{*read_u64_be(bytes(pos, 16), 8), 16};
  }
  if (reads_ != nullptr) reads_->declares_end(add_saturating(pos, header.size));
  return header;
}

std::array<std::uint8_t, 4> FileView::type_bytes(std::uint64_t pos) const {
  std::array<std::uint8_t, 4> type{};
  if (holds(pos, 8)) {
    const Bytes b = bytes(pos + 4, 4);
    std::copy(b.begin(), b.end(), type.begin());
  }
  return type;
}

}  // namespace boxwalk
