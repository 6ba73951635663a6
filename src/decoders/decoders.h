// decoders.h: the decoders the registry names, run on a box's payload in
// Mode::all, and the lines of top-level boxes that are not walked.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bytes/box.h"
#include "decoders/registry.h"
#include "records/records.h"

namespace boxwalk {

// The decoders that tell their own lines (Decoder::lines): a chapter list (a
// count, then a chapter an entry), a QuickTime user text (a location also in
// signed degrees), a 3GPP asset box, a sample description (a timecode entry
// with its first timecode).
bool list_chapters(const Decoding& decoding);
bool list_quicktime_text(const Decoding& decoding);
bool list_3gpp_asset(const Decoding& decoding);
bool list_sample_description(const Decoding& decoding);

// The fields of a uuid (its UUID) and of an XMP packet's box (where it lies).
std::optional<std::vector<Field>> uuid_fields(const FourCC& type, const ByteRun& payload,
                                              std::uint64_t length, const Context& context);
std::optional<std::vector<Field>> xmp_fields(const FourCC& type, const ByteRun& payload,
                                             std::uint64_t length, const Context& context);

// A table's count, from its first bytes and its length.
std::optional<std::vector<Field>> sample_table_fields(const FourCC& type, const ByteRun& payload,
                                                      std::uint64_t length, const Context& context);

// Tells `out` what the decoder of `box` (a box of the role Role::decoded,
// `row` its row) reads from its payload, with entries below it where the box
// has them; false when its bytes do not fit the decoder's layout (the walker
// then shows its preview). Reads at most row.reads bytes of the payload. The
// box lies in the file. `context`: what the walk knows around the box.
bool list_decoded_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                       Printer& out, const NestedWalk& walk_nested, const Context& context = {});

// Tells `out` about a top-level box that is not walked: its line alone for the
// types the table marks so (mdat, free, skip, wide), decoded for those it marks
// as decoded at the top level (ftyp, uuid, and the boxes of segments and
// streams: styp, sidx, emsg, prft, pssh, mfro), any other with a preview of its
// first bytes. Reads at most what its line shows.
void list_top_level_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                         Printer& out, const NestedWalk& walk_nested);

}  // namespace boxwalk
