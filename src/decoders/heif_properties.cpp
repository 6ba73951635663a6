// heif_properties.cpp: item properties and their associations.
#include "decoders/heif_properties.h"

#include <algorithm>

#include "decoders/registry.h"
#include "decoders/value_forms.h"
#include "text/text.h"
#include "walk/box_types.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

// Skips the version and flags, then reads width and height as 32-bit values; a payload under 12
// bytes gives nothing.
FieldList decode_image_size(Bytes b) {
  ByteReader r(b);
  r.skip(4);  // version and flags
  const std::uint32_t width = r.u32();
  const std::uint32_t height = r.u32();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("width", width), Field::of_number("height", height)};
}

FieldList decode_pixel_information(Bytes b) {
  ByteReader r(b);
  r.skip(4);
  const std::uint8_t channels = r.u8();
  std::string bits;
  // One bit depth is read per channel and joined with spaces, so three channels of 8 give "8 8 8".
  // The loop stops once the reader runs out, and the check below then drops the whole result.
  for (std::size_t i = 0; i < channels && !r.ran_out(); ++i) {
    bits += (i > 0 ? " " : "") + std::to_string(r.u8());
  }
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("channels", channels), Field::of_word("bits", bits)};
}

FieldList decode_rotation(Bytes b) {
  ByteReader r(b);
  const std::uint8_t angle = r.u8();
  if (r.ran_out()) return std::nullopt;
  // Only the low two bits are kept: a byte 0x03 gives 270 and a byte 0x05 gives 90.
  return std::vector<Field>{Field::of_number("angle", (angle & 3u) * 90u)};
}

FieldList decode_mirror(Bytes b) {
  ByteReader r(b);
  const std::uint8_t axis = r.u8();
  if (r.ran_out()) return std::nullopt;
  // Only bit 0 is kept as the axis.
  return std::vector<Field>{Field::of_number("axis", axis & 1u)};
}

FieldList decode_auxiliary_type(Bytes b) {
  ByteReader r(b);
  r.skip(4);
  if (r.ran_out()) return std::nullopt;
  const Bytes rest = r.rest();
  const CString urn = c_string(rest);
  std::vector<Field> fields{Field::of_text("urn", decode_utf8_lossy(urn.text))};
  ByteReader subtype(rest);
  // Moves past the URN and its terminator, if there is one, so that only the bytes after it are
  // shown as the subtype, at most 32 of them.
  subtype.skip(urn.text.size() + (urn.terminated ? 1 : 0));
  if (subtype.left() > 0) {
    std::string hex;
    append_hex(hex, subtype.bytes(std::min<std::uint64_t>(subtype.left(), 32)), "");
    fields.push_back(Field::of_word("subtype", hex));
  }
  return fields;
}

FieldList decode_layer_selector(Bytes b) {
  ByteReader r(b);
  const std::uint16_t layer = r.u16();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("layer", layer)};
}

FieldList decode_operating_point(Bytes b) {
  ByteReader r(b);
  const std::uint8_t point = r.u8();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("operating_point", point)};
}

FieldList decode_layered_image_sizes(Bytes b) {
  ByteReader r(b);
  // Bit 0 of the first byte selects three 32-bit sizes over three 16-bit ones.
  const bool large = (r.u8() & 1u) != 0;
  std::string sizes;
  for (std::size_t i = 0; i < 3; ++i) {
    sizes += (i > 0 ? " " : "") + std::to_string(large ? r.u32() : r.u16());
  }
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_boolean("large_size", large), Field::of_word("layer_sizes", sizes)};
}

FieldList decode_property(const FourCC& type, Bytes payload) {
  // The decoder of a box of this type in an ipco; a type a sample entry holds
  // too has the same row there.
  const BoxType row = box_type(type, "ipco"_4cc);
  // Nothing for a type whose `ipco` row is not marked as a property or has no field decoder.
  if (!row.property || !row.decoder.fields) return std::nullopt;
  // The payload is given as a run starting at offset 0, with an empty context.
  return row.decoder.fields(type, ByteRun{0, payload}, payload.size(), Context{});
}

std::optional<std::vector<ItemProperties>> decode_ipma(Bytes b) {
  ByteReader r(b);
  const std::uint8_t version = r.u8();
  // Bit 0 of the flags selects 16-bit association entries over 8-bit ones.
  const bool wide_index = (r.u24() & 1u) != 0;
  const std::uint32_t count = r.u32();
  if (r.ran_out()) return std::nullopt;
  std::vector<ItemProperties> items;
  for (std::uint32_t i = 0; i < count; ++i) {
    ItemProperties item;
    // Records where this entry starts within the payload.
    item.offset = r.position();
    item.item = version < 1 ? r.u16() : r.u32();
    const std::uint8_t n = r.u8();
    for (std::uint8_t k = 0; k < n && !r.ran_out(); ++k) {
      if (wide_index) {
        const std::uint16_t v = r.u16();
        // The top bit marks the association as essential and the rest is the property index, so a
        // 16-bit 0x8003 gives index 3, essential.
        item.associations.push_back({static_cast<std::uint16_t>(v & 0x7FFF), (v & 0x8000) != 0});
      } else {
        const std::uint8_t v = r.u8();
        item.associations.push_back({static_cast<std::uint16_t>(v & 0x7F), (v & 0x80) != 0});
      }
    }
    // Any entry cut short drops the whole list rather than keeping a partial one.
    if (r.ran_out()) return std::nullopt;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace boxwalk
