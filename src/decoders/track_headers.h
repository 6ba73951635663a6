// track_headers.h: the boxes around a track's media: its header (tkhd) and
// display matrix, edit lists, track references, data references and the media
// headers of video, sound and QuickTime base media.
#pragma once

#include <optional>
#include <vector>

#include "bytes/box.h"
#include "decoders/decoded_box.h"

namespace boxwalk {

// The nine numbers of a display matrix (a b u c d v x y w, row by row; u, v
// and w are 2.30 fixed point, the others 16.16) as fields: rotation (degrees
// clockwise, 0, 90, 180 or 270) and mirror=true when it is a rotation (after a
// horizontal flip, for mirror) with u = v = 0 and w = 1, the translation x, y
// aside; else matrix=a,b,u,c,d,v,x,y,w in decimal. `matrix` holds 36 bytes.
std::vector<Field> matrix_fields(Bytes matrix);

// tkhd: created, modified, track, duration (in the movie's timescale), also
// duration_seconds when the movie's timescale is known (not 0); then, when
// the payload holds them, enabled in_movie in_preview layer alternate_group
// volume width height and the matrix's fields. Nothing when the payload is
// too short for its version's times, track and duration.
std::optional<std::vector<Field>> decode_track_header(Bytes payload, std::uint32_t movie_timescale = 0);

// elst: entries=N, each [i] duration [duration_seconds, when the movie's
// timescale is known] media_time rate, and empty=true for an empty edit
// (media time -1).
std::optional<DecodedBox> decode_edit_list(Bytes payload, std::uint32_t movie_timescale = 0);

// A child of tref (chap, hint, tmcd, ...): tracks=1,2 (its track IDs).
std::optional<std::vector<Field>> decode_track_reference(Bytes payload);

// dref: entries=N, its entries (url , urn , alis) as child boxes after 8 bytes.
std::optional<DecodedBox> decode_data_reference(Bytes payload);
// url : self_contained, [location]; urn : self_contained, [name] [location];
// alis: self_contained, [alias_size].
std::optional<std::vector<Field>> decode_data_entry(const FourCC& type, Bytes payload);

// vmhd: graphics_mode opcolor; smhd: balance; gmin: graphics_mode opcolor balance.
std::optional<std::vector<Field>> decode_video_media_header(Bytes payload);
std::optional<std::vector<Field>> decode_sound_media_header(Bytes payload);
std::optional<std::vector<Field>> decode_base_media_info(Bytes payload);

// tcmi (in a timecode track's gmhd/tmcd): font size text_colour background
// font_name.
std::optional<std::vector<Field>> decode_timecode_media_info(Bytes payload);

// A timecode sample: the frame number it holds, as hh:mm:ss:ff (";" before
// the frames when drop_frame) for `frames` frames a second.
std::string timecode_text(std::uint32_t frame_number, std::uint32_t frames, bool drop_frame);

}  // namespace boxwalk
