// sample_entries.h: the sample entries of an `stsd` (visual, audio with the
// QuickTime versions 0 to 2, timecode, and any other by its format) and where
// the boxes inside each one start.
#pragma once

#include <optional>
#include <string_view>

#include "bytes/box.h"
#include "decoders/decoded_box.h"

namespace boxwalk {

// One sample entry: `entry` is the whole entry from its size field on. Fields:
//   every entry: format data_reference
//   visual (avc1, hvc1, mp4v, encv, ...): width height horizontal_resolution
//     vertical_resolution frames compressor depth
//   audio (mp4a, enca, Opus, ...): [version] channels sample_size sample_rate, and
//     in QuickTime version 1 samples_per_packet bytes_per_packet bytes_per_frame
//     bytes_per_sample, in version 2 the wide channels, sample_rate and
//     bits_per_channel in their place
//   tmcd: timescale frame_duration frames drop_frame wraps_daily negatives counter
//   text (tx3g, text, stpp, sbtt, wvtt, ...): tx3g display_flags
//     horizontal_justification vertical_justification background_color font_id
//     face_style font_size text_color; QuickTime text display_flags justification
//     background_color font_number font_face foreground_color font_name; stpp
//     namespace schema_location mime_types; sbtt content_encoding mime_format
//   metadata (mett, metx, mebx, urim): mett content_encoding mime_format; metx
//     content_encoding namespace schema_location
//   problem, when the entry ends before its fields do
// The kind is the track's `handler` where it names one (vide, soun, text,
// sbtl, subt, clcp, meta), else the format's. The entry's child boxes lie in
// [children_at, children_end) of `entry` after the fields of its kind
// (children_end is then entry.size()); an entry of no known kind holds boxes
// right after its data reference when they fill it exactly.
DecodedEntry decode_sample_entry(Bytes entry, const FourCC& handler = {});

// An `stsd` payload: entries=N, each entry (offsets from the payload start).
// Nothing when the count of entries does not fit.
std::optional<DecodedBox> decode_sample_description(Bytes payload, const FourCC& handler = {});

// "48000" or "22050.5": an unsigned 16.16 fixed-point number, exactly.
std::string unsigned_16_16_text(std::uint32_t value);

}  // namespace boxwalk
