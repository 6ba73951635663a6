// box_cursor.h: the one loop over the boxes of a range. Every walk of the
// listing (the top level, the moov listing, containers, items, the page's map)
// reads its headers through a BoxCursor, and decides for itself what a stop
// means: a report line, or a quiet end.
#pragma once

#include <cstdint>
#include <optional>

#include "bytes/box.h"

namespace boxwalk {

// A box the cursor found: where it starts, and its header.
struct CursorBox {
  std::uint64_t offset = 0;
  BoxHeader header;
  std::uint64_t payload_start() const { return offset + header.header_length; }
  // Where it ends, as its header says (a sum past 2^64 saturates).
  std::uint64_t end() const { return add_saturating(offset, header.size); }
};

// Why a cursor stopped.
enum class StopReason {
  end_of_range,       // no bytes left
  header_cut,         // fewer than 8 bytes left
  wide_size_cut,      // a size field of 1 whose 64-bit size does not fit in the range
  size_below_header,  // a size smaller than the header itself
  past_range,         // a box that runs past the end of the range
  zero_size,          // CursorRules::inner: a size field of 0
};

struct CursorStop {
  StopReason reason = StopReason::end_of_range;
  std::uint64_t offset = 0;  // where the box that stopped the cursor starts
  // The header there, when the file holds it: for wide_size_cut, when its
  // 64-bit size lies in the file past the range's end; always for
  // size_below_header and past_range.
  std::optional<BoxHeader> header;
  // past_range: how many bytes the box claims past the end of the range
  // (saturated when its end passes 2^64).
  std::uint64_t overrun = 0;
};

// How strictly a cursor judges sizes.
enum class CursorRules {
  // Each box lies whole inside the range and is at least its header long.
  strict,
  // The moov listing's rules: every header the file holds is a box, whatever
  // its size; a box smaller than its header moves the cursor by its size, and
  // a size of 0 (a 64-bit size of 0) or an end past 2^64 ends the range after
  // that box is yielded.
  lenient,
  // Strict, and a size field of 0 ("to the end of the file") is no size below
  // the top level: the cursor stops there (zero_size), wherever the range ends.
  inner,
};

// The boxes of file[start, end), in order: next() yields each, then nothing;
// stop() then says why. `end` is clamped to the end of the file.
class BoxCursor {
 public:
  BoxCursor(const FileView& file, std::uint64_t start, std::uint64_t end,
            CursorRules rules = CursorRules::strict);

  std::optional<CursorBox> next();
  // Why next() gave nothing: valid once it has.
  const CursorStop& stop() const { return stop_; }

 private:
  std::optional<CursorBox> stopped(StopReason reason, std::optional<BoxHeader> header = {});

  const FileView& file_;
  std::uint64_t pos_;
  std::uint64_t end_;
  CursorRules rules_;
  bool done_ = false;
  std::optional<CursorStop> after_;  // lenient: the stop that follows the box just yielded
  CursorStop stop_;
};

}  // namespace boxwalk
