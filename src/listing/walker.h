// walker.h: the walker: the top-level scan, the moov listing and the boxes inside
// containers. It reads every range through a BoxCursor, looks each type up in
// the type table (box_types.h) and hands item lists, `keys`, `Xtra` blocks and
// decoded boxes to their decoders; everything it finds goes to a Printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// Deepest indentation level at which the walker still opens a container.
inline constexpr std::size_t MAX_DEPTH = 64;

// The listing of a file. Mode::plain: the first top-level `moov`, one line per
// child, each `udta` walked; malformed top-level structure ends the scan
// silently. Mode::all: every top-level box (a second `moov` marked as
// ignored), every container walked, a box that does not fit in the file
// reported.
void walk_file(const FileView& file, Printer& out, Mode mode = Mode::plain);

// Lists the boxes in file[start, end) at `depth`, opening containers, previewing
// leaves, handing `ilst`, `keys` (with Mode::all) and `Xtra` to their decoders.
// A box that does not fit gets a malformed report and ends this range. `end` is
// clamped to the end of the file, and a start past the end lists nothing.
// `path` is the types of the boxes that hold the range, outermost first.
void walk_children(const FileView& file, std::uint64_t start, std::uint64_t end,
                   std::size_t depth, Printer& out, Mode mode = Mode::plain,
                   std::span<const FourCC> path = {});

}  // namespace boxwalk
