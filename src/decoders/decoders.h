// decoders.h: the decoders the type table names, run on a box's payload in
// Mode::all, and the lines of top-level boxes that are not walked.
#pragma once

#include <functional>

#include "bytes/box.h"
#include "walk/box_types.h"
#include "records/records.h"

namespace boxwalk {

// Walks the boxes nested in a decoded box, file[start, end), at `depth` (the
// walker's own walk, with the decoded box on its path).
using NestedWalk = std::function<void(std::uint64_t start, std::uint64_t end, std::size_t depth)>;

// Tells `out` what the decoder of `box` (a box of the role Role::decoded,
// `row` its row) reads from its payload, with entries below it where the box
// has them; false when its bytes do not fit the decoder's layout (the walker
// then shows its preview). Reads at most row.reads bytes of the payload. The
// box lies in the file.
bool list_decoded_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                       Printer& out, const NestedWalk& walk_nested);

// Tells `out` about a top-level box that is not walked: its line alone for the
// types the table marks so (mdat, free, skip, wide), decoded for those it marks
// as decoded at the top level (ftyp, uuid, and the boxes of segments and
// streams: styp, sidx, emsg, prft, pssh, mfro), any other with a preview of its
// first bytes. Reads at most what its line shows.
void list_top_level_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                         Printer& out, const NestedWalk& walk_nested);

}  // namespace boxwalk
