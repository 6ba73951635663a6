// media_header.h: the headers of movies, tracks and media (`mvhd`, `tkhd`,
// `mdhd`) and handler references (`hdlr`): times, durations, track IDs,
// languages and handler names.
#pragma once

#include <optional>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// Each returns the fields of the box's payload (after its 8- or 16-byte
// header), or nothing when the payload is too short for its version.
//   mvhd: created, modified (ISO 8601 UTC, seconds since 1904), timescale, duration
//   tkhd: created, modified, track, duration (in the movie's timescale)
//   mdhd: created, modified, timescale, duration, lang
std::optional<std::vector<Field>> decode_movie_header(Bytes payload);
// tkhd also gives duration_seconds when the movie's timescale is known (not 0).
std::optional<std::vector<Field>> decode_track_header(Bytes payload, std::uint32_t movie_timescale = 0);
std::optional<std::vector<Field>> decode_media_header(Bytes payload);

// hdlr: [component (a QuickTime component type, when not zero)], handler,
// [vendor (the QuickTime component manufacturer, when not zero)] and name. The name is a counted string when its first byte counts the bytes
// after it (QuickTime), else a C string (to its first NUL or the end); a name
// that is not UTF-8 refuses the layout.
std::optional<std::vector<Field>> decode_handler(Bytes payload);

}  // namespace boxwalk
