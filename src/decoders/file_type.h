// file_type.h: boxes that say what a file is and what it carries beside the
// movie: `ftyp` and `uuid` boxes, among them XMP packets.
#pragma once

#include <optional>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

// The 16 bytes of the UUID that marks a `uuid` box holding an XMP packet.
inline constexpr std::uint8_t XMP_UUID[16] = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                                              0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

// ftyp: major (a brand), minor (version), compatible (a list of brands).
// Nothing when the payload is shorter than 8 bytes or not a whole number of brands.
std::optional<std::vector<Field>> decode_file_type(Bytes payload);

// uuid: `uuid` (canonical form) from the first 16 bytes of the payload; for
// the XMP UUID also packet=XMP, packet_offset and packet_length for the rest of
// the payload. `payload_offset` and `payload_length` are the payload's.
std::optional<std::vector<Field>> decode_uuid(Bytes first_bytes, std::uint64_t payload_offset,
                                              std::uint64_t payload_length);

// The fields of an XMP packet at `offset` of `length` bytes.
std::vector<Field> xmp_packet_fields(std::uint64_t offset, std::uint64_t length);

}  // namespace boxwalk
