// item_value.h: the values of item-list `data` boxes, decoded by their type
// indicator and their item.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// The fields of one `data` value of the item of type `item`, or none when its bytes do not fit what its type
// says (the listing then shows the preview):
//   1, 4 (UTF-8) and 2, 5 (UTF-16): text (trailing NULs dropped); UTF-8 that
//     is not valid: text with U+FFFD, and text_hex with every raw byte
//   21, 22 (signed, unsigned big-endian integers of 1 to 8 bytes): value
//   23, 24 (big-endian float, double): value, the shortest exact decimal
//   trkn, disk (type 0, 6 or 8 bytes): number, of
//   gnre (type 0, 2 bytes): genre, and name when it is an ID3v1 genre
//   13 JPEG, 14 PNG, 27 BMP, or bytes that begin like one: format, width and
//     height when the image header holds them, bytes
// `key` is the name of the key that names a keyed item (an item beside a
// `keys` box): location and coded values are told by it rather than the type.
std::vector<Field> decode_item_value(const FourCC& item, std::uint32_t type_indicator,
                                     Bytes value, std::string_view key = {});

// The ID3v1 genre name of the number stored in a `gnre` item (the genre's
// index plus one), or nothing.
std::optional<std::string_view> id3_genre_name(std::uint16_t stored);

// The format and, when its header shows them, the dimensions of an image.
struct ImageInfo {
  std::string_view format;  // "JPEG", "PNG", "BMP"
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};
// The image in `bytes`: by its first bytes, else by `type_indicator`.
std::optional<ImageInfo> image_info(std::uint32_t type_indicator, Bytes bytes);

}  // namespace boxwalk
