// table_reads.h: the sample tables of a track (stts, ctts, stsc, stsz, stz2,
// stco, co64, stss) read entry by entry through a window of bounded size over
// positioned reads, never whole: time linear in a table, memory that does not
// grow with it.
//
// The bytes come from a ByteSource: a file, the page's slices, bytes in memory
// (MemorySource), or what a stream's reads kept (file_listing.h hands one over
// after the walk). A reader asks the source for at most its window at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "walk/box.h"

namespace boxwalk {

// The most a table reader asks its source for at once, and holds.
inline constexpr std::size_t TABLE_WINDOW = 64 * 1024;
// The least: room for the longest entry (12 bytes) whatever the caller asks.
inline constexpr std::size_t TABLE_WINDOW_MIN = 16;

// Where a table's payload lies in the file: the box's type, the payload's first
// byte and its length as the box states it (the file may hold less).
struct TableBox {
  FourCC type{};
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const TableBox&) const = default;
};

// What is wrong with a table as a whole. The reader yields the entries that
// are there and stops; the fault says why it stopped before the count it
// declares (or yielded nothing).
enum class TableFault {
  none,
  header_cut,   // the payload is shorter than its fields before the entries: no entries
  entries_cut,  // it declares more entries than its bytes (in the file) hold:
                // those that fit are read
  field_size,   // stz2: a field size other than 4, 8 or 16 bits: no entries
  unreadable,   // the source could not give bytes the file holds
};

// A range of a source read forward through one buffer of at most `window`
// bytes. A read that would pass the range's end, or that the source cannot
// do, yields nothing and fails the reads for good.
class WindowReads {
 public:
  // [start, start + length) of `source`, cut to the source's size.
  WindowReads(ByteSource& source, std::uint64_t start, std::uint64_t length,
              std::size_t window = TABLE_WINDOW);
  // The next `count` bytes (1 to 8) as a big-endian number.
  std::optional<std::uint64_t> next(std::size_t count);
  // The next whole entries of `size` bytes (1 to TABLE_WINDOW_MIN) that the
  // window holds, at most `most` of them: at least one when one is left (the
  // window moves to it), none at the end of the range or when the source fails.
  Bytes entries(std::size_t size, std::uint64_t most);
  // Moves on `count` bytes without reading them.
  void skip(std::uint64_t count);
  // Bytes of the range not read yet.
  std::uint64_t left() const { return length_ - pos_; }
  // The length of the range as the source holds it.
  std::uint64_t length() const { return length_; }
  // The source could not give bytes inside the range.
  bool unreadable() const { return unreadable_; }

 private:
  bool fill(std::size_t count);

  ByteSource* source_;
  std::uint64_t start_;
  std::uint64_t length_;
  std::size_t window_;
  std::uint64_t pos_ = 0;  // from start_
  std::vector<std::uint8_t> buffer_;  // bytes [buffer_pos_, buffer_pos_ + buffer_.size())
  std::uint64_t buffer_pos_ = 0;
  bool unreadable_ = false;
};

// What the entry readers share: the fields before the entries, the count
// declared and how many of them the table's bytes hold.
class TableReader {
 public:
  // The full box's version (ctts's decides whether its offsets are signed).
  std::uint8_t version() const { return version_; }
  // The entry count the table declares (stsz, stz2: samples).
  std::uint32_t declared() const { return declared_; }
  // How many entries the payload holds, at most declared().
  std::uint64_t fitting() const { return fitting_; }
  // Entries yielded so far.
  std::uint64_t yielded() const { return yielded_; }
  TableFault fault() const { return reads_.unreadable() ? TableFault::unreadable : fault_; }
  // True once every entry it will yield has been.
  bool done() const { return yielded_ >= fitting_ || reads_.unreadable(); }

 protected:
  // Reads the version, flags, `before` bytes more, then the count, and works out
  // how many entries of `entry_bits` bits the rest holds.
  TableReader(ByteSource& source, const TableBox& box, std::size_t window,
              std::uint64_t before, std::uint64_t entry_bits);
  // The next entry's fields, each `bytes` long; false when done.
  bool take() {
    if (done()) return false;
    ++yielded_;
    return true;
  }
  void stop(TableFault fault) {
    fault_ = fault;
    fitting_ = 0;
  }
  // The next entries of `size` bytes as the window holds them, at most `most`
  // (none when done): a sum reads them in place rather than one by one.
  Bytes take_entries(std::size_t size, std::uint64_t most) {
    if (done()) return {};
    const Bytes entries = reads_.entries(size, std::min(most, fitting_ - yielded_));
    yielded_ += entries.size() / size;
    return entries;
  }

  WindowReads reads_;
  std::uint8_t version_ = 0;
  std::uint64_t leading_ = 0;  // the `before` field, when 4 bytes long (stsz's sample size)
  std::uint32_t declared_ = 0;
  std::uint64_t fitting_ = 0;
  std::uint64_t yielded_ = 0;
  TableFault fault_ = TableFault::none;
};

// stts: runs of samples of one duration.
struct TimeRun {
  std::uint32_t samples = 0;
  std::uint32_t duration = 0;
  bool operator==(const TimeRun&) const = default;
};
class TimeRuns final : public TableReader {
 public:
  TimeRuns(ByteSource& source, const TableBox& box, std::size_t window = TABLE_WINDOW);
  std::optional<TimeRun> next();
  // The next runs as the table's bytes (8 a run: samples, duration), as many
  // as the window holds; empty when done.
  Bytes next_entries() { return take_entries(8, UINT64_MAX); }
};

// ctts: runs of samples of one composition offset (version 0 unsigned, 1 signed).
struct OffsetRun {
  std::uint32_t samples = 0;
  std::int64_t offset = 0;
  bool operator==(const OffsetRun&) const = default;
};
class OffsetRuns final : public TableReader {
 public:
  OffsetRuns(ByteSource& source, const TableBox& box, std::size_t window = TABLE_WINDOW);
  std::optional<OffsetRun> next();
};

// stsc: from its first chunk on (1-based), each chunk holds `samples`
// samples of the sample description `description`.
struct ChunkRun {
  std::uint32_t first_chunk = 0;
  std::uint32_t samples = 0;
  std::uint32_t description = 0;
  bool operator==(const ChunkRun&) const = default;
};
class ChunkRuns final : public TableReader {
 public:
  ChunkRuns(ByteSource& source, const TableBox& box, std::size_t window = TABLE_WINDOW);
  std::optional<ChunkRun> next();
};

// stco (32-bit) or co64 (64-bit): each chunk's file offset.
class ChunkOffsets final : public TableReader {
 public:
  ChunkOffsets(ByteSource& source, const TableBox& box, std::size_t window = TABLE_WINDOW);
  std::optional<std::uint64_t> next();

 private:
  std::size_t width_;
};

// stss: the numbers of the sync samples (1-based).
class SyncSamples final : public TableReader {
 public:
  SyncSamples(ByteSource& source, const TableBox& box, std::size_t window = TABLE_WINDOW);
  std::optional<std::uint32_t> next();
};

// stsz or stz2: each sample's size. An stsz with a sample size other than 0
// has no entries: every one of its declared() samples has that size, and
// fitting() is declared().
class SampleSizes final : public TableReader {
 public:
  SampleSizes(ByteSource& source, const TableBox& box, std::size_t window = TABLE_WINDOW);
  // The size every sample has, or 0 when each has its own.
  std::uint32_t constant() const { return static_cast<std::uint32_t>(leading_); }
  std::optional<std::uint32_t> next();
  // The total size of the next `count` samples (at once when they share a
  // size), or nothing when fewer are left; the samples are passed either way.
  std::optional<std::uint64_t> next_total(std::uint64_t count);

 private:
  unsigned bits_ = 32;
  std::optional<std::uint8_t> low_nibble_;  // stz2 with 4-bit fields: the second of a byte
};

}  // namespace boxwalk
