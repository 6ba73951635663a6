// box.cpp: bytes held in memory as a source, and the view of a file's bytes.
#include "bytes/box.h"

#include <algorithm>

namespace boxwalk {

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
  if (size_field == 0) {
    reads_->reaches_end(pos);
    // A size field of 0 makes the box run to the end of the file: in a 100-byte file a header at
    // 40 gets size 60. The reads are told reaches_end rather than declares_end.
    return BoxHeader{size_ - pos, 8, type};
  }
  BoxHeader header{size_field, 8, type};
  if (size_field == 1) {
    if (!holds(pos, 16)) return std::nullopt;
    header = BoxHeader{*read_u64_be(bytes(pos, 16), 8), 16, type};
  }
  // The sum saturates, so a declared size near 2^64 reports the largest end rather than wrapping
  // to a position before pos.
  reads_->declares_end(add_saturating(pos, header.size));
  return header;
}

}  // namespace boxwalk
