// file_type.cpp: `ftyp` and `uuid` boxes.
#include "file_type.h"

#include <algorithm>

#include "box_types.h"
#include "value_forms.h"

namespace boxwalk {

namespace {

// Turns the four bytes at pos into type text; the caller keeps pos + 4 within bytes.
std::string brand(Bytes bytes, std::size_t pos) {
  return type_text(FourCC{bytes[pos], bytes[pos + 1], bytes[pos + 2], bytes[pos + 3]});
}

}  // namespace

std::optional<std::vector<Field>> decode_file_type(Bytes payload) {
  // The payload needs the major brand and minor version (8 bytes), then whole 4-byte compatible
  // brands: 16 bytes gives two, 14 gives nothing.
  if (payload.size() < 8 || payload.size() % 4 != 0) return std::nullopt;
  std::string compatible;
  for (std::size_t pos = 8; pos < payload.size(); pos += 4) {
    if (!compatible.empty()) compatible += ',';
    compatible += brand(payload, pos);
  }
  // The size check guarantees four bytes at offset 4, so the minor read has a value.
  return std::vector<Field>{Field::of_text("major", brand(payload, 0)),
                            Field::of_number("minor", *read_u32_be(payload, 4)),
                            Field::of_text("compatible", compatible)};
}

std::vector<Field> xmp_packet_fields(std::uint64_t offset, std::uint64_t length) {
  return {Field::of_word("packet", "XMP"), Field::of_number("packet_offset", offset),
          Field::of_number("packet_length", length)};
}

std::optional<std::vector<Field>> decode_uuid(Bytes first_bytes, std::uint64_t payload_offset,
                                              std::uint64_t payload_length) {
  // Both the bytes at hand and the declared length must cover the 16-byte id, so payload_length -
  // 16 cannot wrap.
  if (first_bytes.size() < 16 || payload_length < 16) return std::nullopt;
  const Bytes id = first_bytes.first(16);
  std::vector<Field> fields{Field::of_word("uuid", uuid_text(id))};
  // Only the XMP id adds packet fields, the packet following the id: a payload at 100 of length
  // 500 gives packet_offset 116, packet_length 484.
  if (std::equal(id.begin(), id.end(), XMP_UUID)) {
    const auto packet = xmp_packet_fields(payload_offset + 16, payload_length - 16);
    fields.insert(fields.end(), packet.begin(), packet.end());
  }
  return fields;
}

}  // namespace boxwalk
