// salvage.h: with --all, a box that reaches past what holds it (its container,
// or the end of the file) keeps its line, marked with how far it overruns, and
// its contents are listed up to where its bytes end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/box.h"
#include "walk/box_cursor.h"
#include "records/records.h"

namespace boxwalk {

// How far a box reaches past the end of the range that holds it.
struct Overrun {
  std::uint64_t missing = 0;   // bytes it claims past the range's end
  bool past_file_end = false;  // the range ends at the end of the file
};

// The overrun of the box where a cursor over a range that ends at `end` (at
// most the end of the file) `stop`ped: when it stopped at a box that runs past
// the range (its size at least its header, its header in the range). Nothing
// for any other stop, nor below the top level for a size field of 0: those
// keep the malformed report.
std::optional<Overrun> salvage(const FileView& file, const CursorStop& stop, std::uint64_t end,
                               bool top_level = false);

// Where the bytes of `box` end: its declared end, less what it overruns.
inline std::uint64_t bytes_end(const BoxRecord& box) {
  return add_saturating(box.offset, box.size) - box.missing;
}

// In the contents of a box that overruns, 1 to 7 bytes left at the range's end
// [pos, end) are the start of a box the end cuts, and are reported once, there:
// "[N stray bytes @ P, too few for a box]" at `depth`. Nothing otherwise.
void report_cut_header(Printer& out, std::uint64_t pos, std::uint64_t end, std::size_t depth,
                       std::span<const FourCC> path);

// True for the stops of a box that is there but does not fit: all but the end
// of the range and a header cut by it.
bool is_malformed(const CursorStop& stop);

// "[malformed @ P, size=S]" at `depth` for the box where a cursor `stop`ped,
// S the size its header declares (1 when its 64-bit size is not in the file,
// 0 for a size field of 0 where the cursor's rules make that a stop).
void report_malformed(Printer& out, const CursorStop& stop, std::size_t depth,
                      std::span<const FourCC> path);

}  // namespace boxwalk
