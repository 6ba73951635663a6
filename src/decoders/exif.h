// exif.h: a TIFF-structured Exif block read by its IFDs (IFD0, the Exif, GPS
// and interoperability IFDs, IFD1), bounded: an offset outside the block, an
// IFD reached twice or a count that cannot fit is reported, never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"
#include "decoders/packets.h"

namespace boxwalk {

// Values shown of one tag, at most: longer values are cut (and say so).
inline constexpr std::size_t EXIF_TEXT_LIMIT = 128;   // ASCII bytes
inline constexpr std::size_t EXIF_VALUE_LIMIT = 16;   // numbers
inline constexpr std::size_t EXIF_HEX_LIMIT = 32;     // UNDEFINED bytes

// One line of an Exif block, in reading order: the byte order, the start of
// an IFD, a tag, or a problem. `offset` is from the start of the TIFF header.
using ExifLine = PacketLine;

// The lines of the TIFF block `tiff` (its first byte the "II"/"MM" of the
// header); nothing but a problem line when the header is not TIFF's. They are
// read when asked for, one at a time: `each` tells `tell` each line in reading
// order, as soon as it is read, until `tell` returns false; so a block of any
// size is listed holding one line and the IFDs still to read.
struct ExifLines {
  Bytes tiff;
  void each(const std::function<bool(ExifLine&)>& tell) const;
  std::vector<ExifLine> all() const;  // every line, held at once
};
ExifLines read_exif(Bytes tiff);

// Where the TIFF header of an Exif item lies in its bytes: after the 4-byte
// big-endian offset that starts the item (usually 6, past "Exif\0\0").
// Nothing when the offset points outside the item.
std::optional<std::uint64_t> exif_item_tiff_start(Bytes item);

// The name of a tag in an IFD ("IFD0", "ExifIFD", "GPS", "InteropIFD",
// "IFD1"), or empty when it is not one of the named ones.
std::string_view exif_tag_name(std::string_view ifd, std::uint16_t tag);

// What people read for the value `value` of a tag with named values
// (Orientation 6 "Rotate 90 CW", GPSLatitudeRef 'S' "South", Flash by its bits),
// or nothing when the tag has none or the value is not one of them.
std::optional<std::string> exif_value_meaning(std::string_view ifd, std::uint16_t tag,
                                              std::uint32_t value);

// A Flash value by its bits: "Fired, Return detected", "Auto, Did not fire".
std::string exif_flash_text(std::uint32_t value);

}  // namespace boxwalk
