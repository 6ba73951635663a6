// file_type.cpp: `ftyp` and `uuid` boxes.
#include "decoders/file_type.h"

#include <algorithm>

#include "walk/box_types.h"
#include "decoders/value_forms.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

// Each brand is a four-byte code. A 16-byte payload gives major, minor and two compatible brands;
// an 8-byte payload gives an empty list.
std::optional<std::vector<Field>> decode_file_type(Bytes payload) {
  if (payload.size() % 4 != 0) return std::nullopt;
  ByteReader r(payload);
  const FourCC major = r.fourcc();
  const std::uint32_t minor = r.u32();
  // Fewer than 8 bytes fail here, including 4 bytes, which passed the size test above.
  if (r.ran_out()) return std::nullopt;
  std::vector<FourCC> compatible;
  while (r.left() > 0) compatible.push_back(r.fourcc());
  return std::vector<Field>{Field::of_type("major", major), Field::of_number("minor", minor),
                            Field::of_types("compatible", std::move(compatible))};
}

std::vector<Field> xmp_packet_fields(std::uint64_t offset, std::uint64_t length) {
  return {Field::of_word("packet", "XMP"), Field::of_number("packet_offset", offset),
          Field::of_number("packet_length", length)};
}

std::optional<std::vector<Field>> decode_uuid(Bytes first_bytes, std::uint64_t payload_offset,
                                              std::uint64_t payload_length) {
  // `first_bytes` may hold only the start of the payload. The length check keeps payload_length -
  // 16 from wrapping.
  if (first_bytes.size() < 16 || payload_length < 16) return std::nullopt;
  const Bytes id = first_bytes.first(16);
  std::vector<Field> fields{Field::of_word("uuid", uuid_text(id))};
  if (std::equal(id.begin(), id.end(), XMP_UUID)) {
    // The packet is the payload after the 16-byte id. A payload at offset 1000 of 5016 bytes gives
    // packet_offset 1016 and packet_length 5000.
    const auto packet = xmp_packet_fields(payload_offset + 16, payload_length - 16);
    fields.insert(fields.end(), packet.begin(), packet.end());
  }
  return fields;
}

}  // namespace boxwalk
