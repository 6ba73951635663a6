// media_header.h: the headers of movies and media (`mvhd`, `mdhd`) and handler
// references (`hdlr`): times, durations, languages and handler names; and the
// times that begin them and a track's header (track_headers.h).
#pragma once

#include <optional>
#include <vector>

#include "bytes/box.h"
#include "bytes/byte_reader.h"
#include "records/records.h"

namespace boxwalk {

// The version, flags and the creation and modification times after them that
// begin mvhd, tkhd and mdhd: 32 bits each in version 0, 64 in version 1
// (`wide`); nothing for another version or when they do not fit. The reader
// is left after the times.
struct HeaderTimes {
  std::uint32_t flags = 0;
  std::uint64_t created = 0;
  std::uint64_t modified = 0;
  bool wide = false;  // version 1
};
std::optional<HeaderTimes> read_header_times(ByteReader& r);
// created, modified: ISO 8601 UTC of seconds since 1904, or unset for 0.
std::vector<Field> header_time_fields(const HeaderTimes& times);

// Each returns the fields of the box's payload (after its 8- or 16-byte
// header), or nothing when the payload is too short for its version.
//   mvhd: created, modified (ISO 8601 UTC, seconds since 1904), timescale, duration
//   mdhd: created, modified, timescale, duration, lang
std::optional<std::vector<Field>> decode_movie_header(Bytes payload);
std::optional<std::vector<Field>> decode_media_header(Bytes payload);

// hdlr: [component (a QuickTime component type, when not zero)], handler,
// [vendor (the QuickTime component manufacturer, when not zero)] and name. The name is a counted string when its first byte counts the bytes
// after it (QuickTime), else a C string (to its first NUL or the end); a name
// that is not UTF-8 refuses the layout.
std::optional<std::vector<Field>> decode_handler(Bytes payload);

}  // namespace boxwalk
