// table_reads.cpp: the window over a table's bytes and the entry readers.
#include "tables/table_reads.h"

#include <algorithm>

namespace boxwalk {

// Clamps the length to the bytes the source holds after start, so a start of 90 with length 50 on
// a 100-byte source gives 10 and a start past the end gives 0; the window is never smaller than
// TABLE_WINDOW_MIN.
WindowReads::WindowReads(ByteSource& source, std::uint64_t start, std::uint64_t length,
                         std::size_t window)
    : source_(&source),
      start_(start),
      length_(start >= source.size() ? 0 : std::min(length, source.size() - start)),
      window_(std::max(window, TABLE_WINDOW_MIN)) {}

// Returns true when count bytes from pos_ are already buffered; otherwise it loads a fresh window
// beginning at pos_, covering at most window_ bytes or what remains.
bool WindowReads::fill(std::size_t count) {
  // Once a source read has failed, every later fill fails without touching the source again.
  if (unreadable_ || !fits(length_, pos_, count)) return false;
  if (pos_ >= buffer_pos_ && fits(buffer_.size(), pos_ - buffer_pos_, count)) return true;
  // The window starts at the entry that did not fit the last one, so an entry
  // cut by a window's edge is read whole from the next.
  const std::uint64_t take = std::min<std::uint64_t>(window_, length_ - pos_);
  buffer_.resize(static_cast<std::size_t>(take));
  buffer_pos_ = pos_;
  if (!source_->read(start_ + pos_, buffer_.data(), buffer_.size())) {
    unreadable_ = true;
    // The buffer is emptied so bytes from an earlier window are never served after a failed read.
    buffer_.clear();
    return false;
  }
  return true;
}

// Reads count bytes (1 to 8) as a big-endian number: bytes 00 00 01 02 with count 4 give 258. On
// any failure the position jumps to the end, so every later read fails too.
std::optional<std::uint64_t> WindowReads::next(std::size_t count) {
  if (count == 0 || count > 8 || !fill(count)) {
    pos_ = length_;
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const std::size_t at = static_cast<std::size_t>(pos_ - buffer_pos_);
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | buffer_[at + i];
  pos_ += count;
  return value;
}

// Returns as many whole entries of size bytes as the current window still holds, up to most, cut
// from buffer_; callers loop for more. Entries larger than TABLE_WINDOW_MIN are refused so one
// always fits a window. With 10 bytes left, size 4 and most 5, it returns 2 entries (8 bytes).
Bytes WindowReads::entries(std::size_t size, std::uint64_t most) {
  if (size == 0 || size > TABLE_WINDOW_MIN || most == 0 || !fill(size)) {
    // A request for zero entries returns empty without ending the reads.
    if (most != 0) pos_ = length_;
    return {};
  }
  const std::uint64_t at = pos_ - buffer_pos_;
  const std::uint64_t count = std::min<std::uint64_t>((buffer_.size() - at) / size, most);
  pos_ += count * size;
  return Bytes(buffer_).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count * size));
}

// A skip that runs past the end leaves the position at the end.
void WindowReads::skip(std::uint64_t count) { pos_ = fits(length_, pos_, count) ? pos_ + count : length_; }

// Reads the header: 4 bytes of version and flags, then before bytes of a leading field when before
// is nonzero, then a 4-byte entry count. The version is the top byte.
TableReader::TableReader(ByteSource& source, const TableBox& box, std::size_t window,
                         std::uint64_t before, std::uint64_t entry_bits)
    : reads_(source, box.offset, box.length, window) {
  const auto version_and_flags = reads_.next(4);
  const auto leading = before == 0 ? std::optional<std::uint64_t>(0)
                                   : reads_.next(static_cast<std::size_t>(before));
  const auto count = reads_.next(4);
  if (!version_and_flags || !leading || !count) {
    stop(TableFault::header_cut);
    return;
  }
  version_ = static_cast<std::uint8_t>(*version_and_flags >> 24);
  leading_ = *leading;
  declared_ = static_cast<std::uint32_t>(*count);
  // Entries of 4 bits come two to a byte.
  fitting_ = entry_bits == 0 ? declared_
                             : std::min<std::uint64_t>(declared_, reads_.left() * 8 / entry_bits);
  if (fitting_ < declared_) fault_ = TableFault::entries_cut;
}

TimeRuns::TimeRuns(ByteSource& source, const TableBox& box, std::size_t window)
    : TableReader(source, box, window, 0, 64) {}

std::optional<TimeRun> TimeRuns::next() {
  if (!take()) return std::nullopt;
  const auto samples = reads_.next(4);
  const auto duration = reads_.next(4);
  if (!samples || !duration) return std::nullopt;
  return TimeRun{static_cast<std::uint32_t>(*samples), static_cast<std::uint32_t>(*duration)};
}

OffsetRuns::OffsetRuns(ByteSource& source, const TableBox& box, std::size_t window)
    : TableReader(source, box, window, 0, 64) {}

std::optional<OffsetRun> OffsetRuns::next() {
  if (!take()) return std::nullopt;
  const auto samples = reads_.next(4);
  const auto offset = reads_.next(4);
  if (!samples || !offset) return std::nullopt;
  // Version 0 keeps the offset unsigned; other versions read it as signed, so 0xFFFFFFFF is
  // 4294967295 or -1.
  const auto bits = static_cast<std::uint32_t>(*offset);
  return OffsetRun{static_cast<std::uint32_t>(*samples),
                   version_ == 0 ? std::int64_t{bits} : std::int64_t{static_cast<std::int32_t>(bits)}};
}

ChunkRuns::ChunkRuns(ByteSource& source, const TableBox& box, std::size_t window)
    : TableReader(source, box, window, 0, 96) {}

std::optional<ChunkRun> ChunkRuns::next() {
  if (!take()) return std::nullopt;
  const auto first = reads_.next(4);
  const auto samples = reads_.next(4);
  const auto description = reads_.next(4);
  if (!first || !samples || !description) return std::nullopt;
  return ChunkRun{static_cast<std::uint32_t>(*first), static_cast<std::uint32_t>(*samples),
                  static_cast<std::uint32_t>(*description)};
}

ChunkOffsets::ChunkOffsets(ByteSource& source, const TableBox& box, std::size_t window)
    : TableReader(source, box, window, 0, box.type == FourCC{'c', 'o', '6', '4'} ? 64 : 32),
      width_(box.type == FourCC{'c', 'o', '6', '4'} ? 8 : 4) {}

std::optional<std::uint64_t> ChunkOffsets::next() {
  if (!take()) return std::nullopt;
  return reads_.next(width_);
}

SyncSamples::SyncSamples(ByteSource& source, const TableBox& box, std::size_t window)
    : TableReader(source, box, window, 0, 32) {}

std::optional<std::uint32_t> SyncSamples::next() {
  if (!take()) return std::nullopt;
  const auto number = reads_.next(4);
  if (!number) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

namespace {

constexpr FourCC STZ2{'s', 't', 'z', '2'};

// stsz: a sample size, then 32-bit entries when it is 0. stz2: 24 reserved
// bits and the field size, then entries of that many bits. The size of an
// entry is only known from the header, so a first reader looks at it.
std::uint64_t entry_bits(ByteSource& source, const TableBox& box) {
  // For stsz, skips version and flags and reads the sample size; a nonzero size means a constant
  // size and no entry bytes.
  if (box.type != STZ2) {
    WindowReads head(source, box.offset, box.length, TABLE_WINDOW_MIN);
    head.skip(4);
    const auto size = head.next(4);
    return size && *size != 0 ? 0 : 32;
  }
  WindowReads head(source, box.offset, box.length, TABLE_WINDOW_MIN);
  head.skip(7);
  const auto bits = head.next(1);
  // An unsupported field size still yields 32 so the count can be checked; the constructor then
  // stops with field_size.
  return bits && (*bits == 4 || *bits == 8 || *bits == 16) ? *bits : 32;
}

}  // namespace

SampleSizes::SampleSizes(ByteSource& source, const TableBox& box, std::size_t window)
    : TableReader(source, box, window, 4, entry_bits(source, box)) {
  if (fault_ == TableFault::header_cut || reads_.unreadable()) return;
  if (box.type == STZ2) {
    bits_ = static_cast<unsigned>(leading_ & 0xff);
    leading_ = 0;  // no constant size
    if (bits_ != 4 && bits_ != 8 && bits_ != 16) stop(TableFault::field_size);
  }
}

std::optional<std::uint32_t> SampleSizes::next() {
  if (!take()) return std::nullopt;
  if (leading_ != 0) return constant();
  // Four-bit entries give the high nibble first and hold the low nibble for the next call, so byte
  // 0x35 yields 3 then 5.
  if (bits_ == 4) {
    if (low_nibble_) {
      const std::uint8_t low = *low_nibble_;
      low_nibble_.reset();
      return low;
    }
    const auto byte = reads_.next(1);
    if (!byte) return std::nullopt;
    low_nibble_ = static_cast<std::uint8_t>(*byte & 0x0f);
    return static_cast<std::uint32_t>(*byte >> 4);
  }
  const auto size = reads_.next(bits_ / 8);
  if (!size) return std::nullopt;
  return static_cast<std::uint32_t>(*size);
}

// Sums the sizes of the next count samples; a count of 0 gives 0.
std::optional<std::uint64_t> SampleSizes::next_total(std::uint64_t count) {
  if (leading_ != 0) {
    // With a constant size, too few remaining entries exhausts the reader and fails.
    if (reads_.unreadable() || fitting_ - yielded_ < count) {
      yielded_ = fitting_;
      return std::nullopt;
    }
    yielded_ += count;
    return add_saturating(0, constant() * count);
  }
  std::uint64_t total = 0;
  std::uint64_t summed = 0;
  if (bits_ == 32) {
    // Whole windows of entries, summed in place.
    while (summed < count) {
      const Bytes entries = take_entries(4, count - summed);
      if (entries.empty()) return std::nullopt;
      for (std::size_t i = 0; i < entries.size(); i += 4) {
        total += std::uint64_t{entries[i]} << 24 | std::uint64_t{entries[i + 1]} << 16 |
                 std::uint64_t{entries[i + 2]} << 8 | entries[i + 3];
      }
      summed += entries.size() / 4;
    }
    return total;
  }
  // Other widths go through next one entry at a time so the held nibble stays in step.
  for (; summed < count; ++summed) {
    const auto size = next();
    if (!size) return std::nullopt;
    total += *size;
  }
  return total;
}

}  // namespace boxwalk
