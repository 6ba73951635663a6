// decoders.h: which decoder reads which box in Mode::all, and the lines of
// top-level boxes that are not walked.
#pragma once

#include "box.h"
#include "listing.h"

namespace boxwalk {

// Tells `out` what the decoder of `box` (a box the walker does not open) reads
// from its payload, with entries below it where the box has them; false when
// no decoder knows the box in its place or its bytes do not fit (the walker
// then shows its preview). The box lies in the readable window.
bool list_decoded_leaf(const FileView& file, const BoxRecord& box, Printer& out);

// True for the boxes of segments and streams that may stand at the top level
// (sidx, styp, emsg, prft, pssh, mfro), decoded there too.
bool is_stream_box_type(std::string_view type);

// Tells `out` about a top-level box that is not walked: ftyp, uuid and
// the stream boxes decoded; mdat, free, skip and wide by their line alone; any other with a
// preview of its first bytes. Reads at most what its line shows.
void list_top_level_leaf(const FileView& file, const BoxRecord& box, Printer& out);

}  // namespace boxwalk
