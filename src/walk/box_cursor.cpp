// box_cursor.cpp: the one loop over the boxes of a range.
#include "walk/box_cursor.h"

#include <algorithm>
#include <limits>

namespace boxwalk {

BoxCursor::BoxCursor(const FileView& file, std::uint64_t start, std::uint64_t end,
                     CursorRules rules)
    : file_(file), pos_(start), end_(std::min(end, file.size())), rules_(rules) {}

std::optional<CursorBox> BoxCursor::stopped(StopReason reason, std::optional<BoxHeader> header) {
  done_ = true;
  stop_ = CursorStop{reason, pos_, header, 0};
  if (reason == StopReason::past_range && header) {
    stop_.overrun = add_saturating(pos_, header->size) - end_;
  }
  return std::nullopt;
}

std::optional<CursorBox> BoxCursor::next() {
  if (done_) return std::nullopt;
  if (after_) {
    done_ = true;
    stop_ = *after_;
    return std::nullopt;
  }
  if (pos_ >= end_) return stopped(StopReason::end_of_range);
  if (!fits(end_, pos_, 8)) return stopped(StopReason::header_cut);
  const auto header = file_.header(pos_);
  if (rules_ == CursorRules::lenient) {
    if (!header) return stopped(StopReason::wide_size_cut);
    const CursorBox box{pos_, *header};
    // A size of 0 would not move the cursor; an end past 2^64 lies past any file.
    if (header->size == 0) {
      after_ = CursorStop{StopReason::size_below_header, pos_, header, 0};
    } else if (box.end() == std::numeric_limits<std::uint64_t>::max()) {
      after_ = CursorStop{StopReason::past_range, pos_, header, box.end() - end_};
    }
    pos_ = box.end();
    return box;
  }
  // A 64-bit size must lie in the range; it is read (and told) when the file holds it.
  if (file_.u32(pos_) == 1u && !fits(end_, pos_, 16)) {
    return stopped(StopReason::wide_size_cut, header);
  }
  if (!header) return stopped(StopReason::wide_size_cut);
  if (rules_ == CursorRules::inner && file_.u32(pos_) == 0u) {
    return stopped(StopReason::zero_size, header);
  }
  if (header->size < header->header_length) return stopped(StopReason::size_below_header, header);
  const CursorBox box{pos_, *header};
  if (box.end() > end_) return stopped(StopReason::past_range, header);
  pos_ = box.end();
  return box;
}

}  // namespace boxwalk
