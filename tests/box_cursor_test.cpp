// box_cursor_test.cpp: the header reader of FileView and the one loop over the
// boxes of a range: what it yields, and where and why it stops.
#include "walk/box_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "walk/box_types.h"
#include "listing_text.h"
#include "mp4_bytes.h"

namespace boxwalk::test {
namespace {

// The top of the 64-bit range, so that a position or size plus a header length would wrap past
// zero.
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// Each row gives the bytes, a position and the header that header(pos) should return, written as
// size, header length and type, or nullopt where no header can be read. For example, size field 0
// at offset 100 of a 1000-byte file resolves to 1000 - 100 = 900.
TEST(FileViewHeader, SizeResolution) {
  struct Row {
    const char* name;
    ByteVec bytes;
    std::uint64_t pos;
    std::optional<BoxHeader> want;
  };
  // A size field of 1 takes a 16-byte header. At pos 4 of a 16-byte file, the wide field would run
  // from 12 to 20, so no header is read. At MAX - 2, adding the 8 header bytes would wrap, so that
  // row also gets nullopt.
  const Row rows[] = {
      {"size field 0 reaches the end of the file",
       cat({repeat(0, 100), u32be(0), str("mdat"), repeat(0, 892)}), 100,
       BoxHeader{900, 8, "mdat"_4cc}},
      {"size field 1 reads the 64-bit size", wide_box("free", {}), 0, BoxHeader{16, 16, "free"_4cc}},
      {"size field 1, wide size 0 delivered as is", wide_box_with_size(0, "free", {}), 0,
       BoxHeader{0, 16, "free"_4cc}},
      {"size field 7", box_with_size(7, "free", {}), 0, BoxHeader{7, 8, "free"_4cc}},
      {"size field all ones", box_with_size(0xFFFFFFFF, "mdat", {}), 0,
       BoxHeader{4294967295u, 8, "mdat"_4cc}},
      {"wide size all ones", wide_box_with_size(MAX, "mdat", {}), 0, BoxHeader{MAX, 16, "mdat"_4cc}},
      {"ordinary size past the file", box_with_size(1000, "moov", {}), 0,
       BoxHeader{1000, 8, "moov"_4cc}},
      {"type bytes kept as they are", box("\xA9nam", {}), 0, BoxHeader{8, 8, "\xA9" "nam"_4cc}},
      {"type cut off", cat({u32be(24), str("moo")}), 0, std::nullopt},
      {"size field 1 at length - 12: wide field outside",
       cat({repeat(0, 4), u32be(1), fourcc("free"), u32be(0)}), 4, std::nullopt},
      {"pos near 2^64", box("free", {}), MAX - 2, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The view is built from the row's own bytes, so the size-0 row measures to the end of that
    // row's file.
    const MemoryFile file(row.bytes);
    EXPECT_EQ(file.view().header(row.pos), row.want);
  }
}

// What a cursor over a range gives: the offsets of the boxes it yields, then its stop.
struct Walked {
  // Offsets of the yielded boxes, in the order next() returned them.
  std::vector<std::uint64_t> boxes;
  StopReason reason = StopReason::end_of_range;
  std::uint64_t stop_offset = 0;
  std::optional<std::uint64_t> stop_size;  // the stop's header's size, when it has one
  // How far the stop's box reaches past the range end. A box of size 11 at 0 in a range ending at
  // 10 overruns by 1.
  std::uint64_t overrun = 0;
  // Defaulted, so EXPECT_EQ compares all five fields at once.
  bool operator==(const Walked&) const = default;
};

// Lets gtest print a mismatch. The reason prints as its integer value, and a stop with no header
// shows '-' for its size.
std::ostream& operator<<(std::ostream& out, const Walked& w) {
  out << "boxes";
  for (const std::uint64_t b : w.boxes) out << ' ' << b;
  out << ", stop " << static_cast<int>(w.reason) << " @ " << w.stop_offset << " size ";
  if (w.stop_size) out << *w.stop_size;
  else out << '-';
  return out << " overrun " << w.overrun;
}

// Drains the cursor, keeping only box offsets, then copies out the stop it ended on.
Walked walk(const ByteVec& bytes, std::uint64_t start, std::uint64_t end, CursorRules rules) {
  const MemoryFile file(bytes);
  BoxCursor cursor(file, start, end, rules);
  Walked w;
  while (const auto box = cursor.next()) w.boxes.push_back(box->offset);
  // The extra call checks that the stop sticks: once next() has ended, it keeps yielding nothing.
  EXPECT_FALSE(cursor.next()) << "a stopped cursor stays stopped";
  const CursorStop& stop = cursor.stop();
  w.reason = stop.reason;
  w.stop_offset = stop.offset;
  // Left empty for stops with no header, such as end_of_range and header_cut.
  if (stop.header) w.stop_size = stop.header->size;
  w.overrun = stop.overrun;
  return w;
}

TEST(BoxCursor, StrictStops) {
  struct Row {
    const char* name;
    ByteVec bytes;
    std::uint64_t start;
    std::uint64_t end;
    Walked want;
  };
  // An 8-byte free and then a 10-byte skip, so a clean walk ends at 18.
  const ByteVec two = cat({box("free", {}), box("skip", {1, 2})});
  // With end 17, the skip at 8 reaches 18, giving past_range with overrun 1. With end 1000, the
  // end is clamped to the 18-byte file. Seven bytes cannot hold an 8-byte header, giving
  // header_cut at 8. A size of 0 resolves to the file end: 17 - 0 = 17, which is 8 past a range
  // ending at 9. A wide field that the file holds but the range does not still reports its size,
  // 16.
  const Row rows[] = {
      {"empty range", {}, 0, 0, {{}, StopReason::end_of_range, 0, {}, 0}},
      {"two boxes, then the end", two, 0, two.size(), {{0, 8}, StopReason::end_of_range, 18, {}, 0}},
      {"start past the end", two, 30, 40, {{}, StopReason::end_of_range, 30, {}, 0}},
      {"the end clamped to the file", two, 0, 1000, {{0, 8}, StopReason::end_of_range, 18, {}, 0}},
      {"seven bytes after a box", cat({box("free", {}), repeat(0xFF, 7)}), 0, 15,
       {{0}, StopReason::header_cut, 8, {}, 0}},
      {"range ends inside the second header", two, 0, 17, {{0}, StopReason::past_range, 8, 10, 1}},
      {"size below the header", box_with_size(7, "free", {0}), 0, 9,
       {{}, StopReason::size_below_header, 0, 7, 0}},
      {"wide size below its 16 bytes", wide_box_with_size(15, "free", {}), 0, 16,
       {{}, StopReason::size_below_header, 0, 15, 0}},
      {"64-bit size past the end of the file", cat({u32be(1), str("free"), u32be(0)}), 0, 12,
       {{}, StopReason::wide_size_cut, 0, {}, 0}},
      {"64-bit size past the range, in the file", cat({wide_box("free", {}), repeat(0, 4)}), 0, 12,
       {{}, StopReason::wide_size_cut, 0, 16, 0}},
      {"past the range by one", box_with_size(11, "free", {1, 2}), 0, 10,
       {{}, StopReason::past_range, 0, 11, 1}},
      {"end past 2^64 saturates", cat({box("free", {}), wide_box_with_size(MAX, "mdat", {})}), 0, 24,
       {{0}, StopReason::past_range, 8, MAX, MAX - 24}},
      {"size 0 reaches the end of the file", cat({box("free", {}), box_with_size(0, "mdat", {1})}), 0,
       17, {{0, 8}, StopReason::end_of_range, 17, {}, 0}},
      {"size 0 inside a shorter range", cat({box_with_size(0, "mdat", {1}), box("free", {})}), 0, 9,
       {{}, StopReason::past_range, 0, 17, 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same walk() under the strict rules for each row, traced by the row's name.
    EXPECT_EQ(walk(row.bytes, row.start, row.end, CursorRules::strict), row.want);
  }
}

// The rules below the top level with --all: a size field of 0 is a stop
// wherever it lies; everything else as the strict rules have it.
TEST(BoxCursor, InnerStops) {
  struct Row {
    const char* name;
    ByteVec bytes;
    std::uint64_t start;
    std::uint64_t end;
    Walked want;
  };
  // Size 0 stops here even where it would reach exactly the range end. The stop still carries the
  // resolved size, 17 - 8 = 9. A wide size of 0 is classed as below its 16-byte header rather than
  // as zero_size.
  const Row rows[] = {
      {"size 0 last in a range that ends at the end of the file",
       cat({box("free", {}), box_with_size(0, "mdat", {1})}), 0, 17,
       {{0}, StopReason::zero_size, 8, 9, 0}},
      {"size 0 inside a shorter range", cat({box_with_size(0, "mdat", {1}), box("free", {})}), 0, 9,
       {{}, StopReason::zero_size, 0, 17, 0}},
      {"size 0 with no payload, at the very end", cat({box("free", {}), box_with_size(0, "udta", {})}),
       0, 16, {{0}, StopReason::zero_size, 8, 8, 0}},
      {"a 64-bit size of 0 is a size below the header", wide_box_with_size(0, "free", {}), 0, 16,
       {{}, StopReason::size_below_header, 0, 0, 0}},
      {"other boxes as the strict rules have them", cat({box("free", {}), box("skip", {1, 2})}), 0, 17,
       {{0}, StopReason::past_range, 8, 10, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walk(row.bytes, row.start, row.end, CursorRules::inner), row.want);
  }
}

// The moov listing's rules: every header the file holds is a box.
TEST(BoxCursor, LenientStops) {
  // No start column: every lenient walk begins at offset 0.
  struct Row {
    const char* name;
    ByteVec bytes;
    std::uint64_t end;
    Walked want;
  };
  // The 4-byte box is yielded at 0. At 4 the cursor reads an 8-byte free, ending at 12. The end of
  // 100 is clamped to the 24-byte file, so the MAX-sized box overruns by MAX - 24. Boxes that
  // would stop a strict walk are yielded first, and the stop comes after them.
  const Row rows[] = {
      {"a box smaller than its header moves the cursor by its size",
       cat({u32be(4), u32be(8), str("free")}), 100, {{0, 4}, StopReason::end_of_range, 12, {}, 0}},
      {"a box past the range is yielded, then the range ends", box_with_size(40, "udta", {}), 100,
       {{0}, StopReason::end_of_range, 40, {}, 0}},
      {"a 64-bit size of 0 is yielded, then ends the range",
       cat({wide_box_with_size(0, "free", {}), box("free", {})}), 100,
       {{0}, StopReason::size_below_header, 0, 0, 0}},
      {"an end past 2^64 is yielded, then ends the range",
       cat({wide_box_with_size(MAX, "free", {}), box("free", {})}), 100,
       {{0}, StopReason::past_range, 0, MAX, MAX - 24}},
      {"64-bit size past the end of the file", cat({u32be(1), str("free"), u32be(0)}), 100,
       {{}, StopReason::wide_size_cut, 0, {}, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All lenient walks share start 0 and the row's end.
    EXPECT_EQ(walk(row.bytes, 0, row.end, CursorRules::lenient), row.want);
  }
}

}  // namespace
}  // namespace boxwalk::test
