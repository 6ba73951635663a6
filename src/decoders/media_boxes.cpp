// media_boxes.cpp: more boxes of tracks, sample entries and image items.
#include "decoders/media_boxes.h"

#include <array>
#include <string>

#include "decoders/decoded_box.h"
#include "decoders/track_headers.h"
#include "decoders/value_forms.h"
#include "text/text.h"
#include "walk/box_types.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// Words joined by one blank: "8 8 8".
void append_word(std::string& list, std::string_view word) {
  // Puts a blank between words only, never before the first one: an empty list plus "8" gives "8",
  // and then adding "16" gives "8 16".
  if (!list.empty()) list.push_back(' ');
  list += word;
}

// Types 0 to 16 index the 17 names. Any other type gives an empty view, and since no name in the
// table is empty, the caller reads that as "no name" and prints the number instead.
std::string_view component_name(std::uint16_t type) {
  static constexpr std::array<std::string_view, 17> NAMES = {
      "monochrome", "Y", "Cb", "Cr", "red", "green", "blue", "alpha", "depth", "disparity",
      "palette", "filter_array", "padded", "cyan", "magenta", "yellow", "key"};
  return type < NAMES.size() ? NAMES[type] : std::string_view();
}

}  // namespace

// After the 4 bytes of version and flags come a tag byte, a size in one to four bytes, and a
// 16-bit word. The word's top 10 bits are od_id and bit 0x20 is the URL flag. The size is skipped
// but not used, so the fields are read straight after it whatever length it declares. Only tags
// 0x10 and 0x02 are accepted. Example: word 0x0050 gives od_id 1 with the URL flag clear, so the
// five profile levels follow.
FieldList decode_object_descriptor(Bytes p) {
  // Version and flags, then the initial object descriptor: tag, length, its fields.
  ByteReader r(p);
  r.skip(4);
  const std::uint8_t tag = r.u8();
  // Each size byte with its high bit set means another follows. The loop reads at most four bytes
  // and stops early at the first byte whose high bit is clear. Any overrun here is caught by the
  // ran_out check below, together with the tag and the word.
  for (int i = 0; i < 4 && (r.u8() & 0x80u) != 0; ++i) {
  }
  const std::uint16_t head = r.u16();
  if (r.ran_out() || (tag != 0x10 && tag != 0x02)) return std::nullopt;
  std::vector<Field> f{Field::of_number("od_id", head >> 6)};
  // With the URL flag set, the profile levels are not read and only od_id and url are shown. When
  // the flag is clear, no url field appears at all.
  if ((head & 0x20u) != 0) {
    f.push_back(Field::of_boolean("url", true));
    return f;
  }
  static constexpr std::array<std::string_view, 5> PROFILES = {
      "od_profile", "scene_profile", "audio_profile", "visual_profile", "graphics_profile"};
  // All five level bytes are read before a single ran_out check, so a short payload refuses the
  // whole box rather than giving some profiles.
  std::array<std::uint8_t, 5> levels{};
  for (std::uint8_t& level : levels) level = r.u8();
  if (r.ran_out()) return std::nullopt;
  for (std::size_t i = 0; i < PROFILES.size(); ++i) f.push_back(Field::of_number(PROFILES[i], levels[i]));
  return f;
}

// A version byte of 1 selects 64-bit values, and any other version selects 32-bit ones. With the 3
// flag bytes, a full box needs 4 + 5 × 4 = 24 bytes in the 32-bit case and 4 + 5 × 8 = 44 bytes in
// the 64-bit case.
FieldList decode_composition_shift(Bytes p) {
  ByteReader r(p);
  const bool wide = r.u8() == 1;
  r.skip(3);
  static constexpr std::array<std::string_view, 5> NAMES = {"shift", "least_delta", "greatest_delta",
                                                            "start", "end"};
  std::array<std::int64_t, 5> values{};
  // 32-bit values are widened as signed, so both versions share one array and a negative shift
  // keeps its sign.
  for (std::int64_t& value : values) value = wide ? r.i64() : std::int64_t{r.i32()};
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f;
  for (std::size_t i = 0; i < NAMES.size(); ++i) f.push_back(Field::of_signed(NAMES[i], values[i]));
  return f;
}

// Only the version and flags need to fit, and any bytes after them are ignored. The empty list
// means "decoded, nothing to show", which differs from nullopt ("refused").
FieldList decode_null_media_header(Bytes p) {
  if (p.size() < 4) return std::nullopt;
  return std::vector<Field>{};
}

// Only the first 36 bytes are used; they are handed to matrix_fields, the same reader a track
// header's matrix goes through. Any bytes after them are ignored.
FieldList decode_text_media_info(Bytes p) {
  if (p.size() < 36) return std::nullopt;
  return matrix_fields(bytes_at(p, 0, 36));
}

// After version and flags: a format-flags byte, whose bit 0 marks little-endian samples, then the
// sample size byte.
FieldList decode_pcm_config(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::uint8_t flags = r.u8();
  const std::uint8_t size = r.u8();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_boolean("little_endian", (flags & 1u) != 0),
                            Field::of_number("sample_size", size)};
}

// The fields are packed as 3 + 7 + 1 + 4 + 9 = 24 bits, which is why fewer than 3 bytes refuses
// the box. The single rate bit picks 48000 when set and 44100 when clear.
FieldList decode_ac4_config(Bytes p) {
  if (p.size() < 3) return std::nullopt;
  BitReader r(p);
  const std::uint64_t dsi_version = r.bits(3);
  const std::uint64_t bitstream_version = r.bits(7);
  const bool rate_48k = r.flag();
  const std::uint64_t frame_rate_index = r.bits(4);
  const std::uint64_t presentations = r.bits(9);
  return std::vector<Field>{Field::of_number("dsi_version", dsi_version),
                            Field::of_number("bitstream_version", bitstream_version),
                            Field::of_number("sample_rate", rate_48k ? 48000u : 44100u),
                            Field::of_number("frame_rate_index", frame_rate_index),
                            Field::of_number("presentations", presentations)};
}

// Two version bytes are joined as "major.minor". Then a 16-bit word holds the profile (top 7
// bits), the level (next 6 bits) and three flags in bits 2, 1 and 0. Example: 0x1035 gives profile
// 8, level 6, rpu true, enhancement_layer false and base_layer true.
FieldList decode_dolby_vision_config(Bytes p) {
  ByteReader r(p);
  const std::uint8_t major = r.u8();
  const std::uint8_t minor = r.u8();
  const std::uint16_t packed = r.u16();
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_word("version", std::to_string(major) + "." + std::to_string(minor)),
                       Field::of_number("profile", packed >> 9),
                       Field::of_number("level", (packed >> 3) & 0x3Fu),
                       Field::of_boolean("rpu", (packed & 4u) != 0),
                       Field::of_boolean("enhancement_layer", (packed & 2u) != 0),
                       Field::of_boolean("base_layer", (packed & 1u) != 0)};
  // The compatibility byte is optional. A 4-byte payload still decodes, only without this field;
  // when present, only its top 4 bits are shown.
  const std::uint8_t compatibility = r.u8();
  if (!r.ran_out()) f.push_back(Field::of_number("compatibility", compatibility >> 4));
  return f;
}

// After version and flags, the first byte holds the NAL length size minus one in bits 2 and 1, and
// in bit 0 whether a profile, tier and level block follows. Example: 0x06 gives nal_length 4 and
// stops there.
FieldList decode_vvc_config(Bytes p) {
  // Version and flags, then the decoder configuration record.
  ByteReader r(p);
  r.skip(4);
  const std::uint8_t first = r.u8();
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_number("nal_length", ((first >> 1) & 3u) + 1)};
  if ((first & 1u) == 0) return f;  // no profile, tier and level
  const std::uint16_t ols = r.u16();     // ols index (9), sublayers (3), frame rate (2), chroma (2)
  const std::uint8_t depth = r.u8();     // bit depth - 8 (3), reserved (5)
  const std::uint8_t constraint = r.u8();  // reserved (2), constraint info bytes (6)
  const std::uint8_t profile = r.u8();   // profile (7), tier (1)
  const std::uint8_t level = r.u8();
  (void)constraint;
  if (r.ran_out()) return std::nullopt;
  static constexpr std::array<std::string_view, 4> CHROMA = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  // ols >> 7 keeps the top 9 bits of the word. ols & 3 is always 0 to 3, so it always indexes
  // inside CHROMA.
  f.push_back(Field::of_number("ols", ols >> 7));
  f.push_back(Field::of_word("chroma", std::string(CHROMA[ols & 3u])));
  // The top 3 bits of the byte hold the bit depth less 8: a byte of 0x40 gives 2, shown as 10.
  f.push_back(Field::of_number("bit_depth", (depth >> 5) + 8u));
  f.push_back(Field::of_number("profile", profile >> 1));
  f.push_back(Field::of_word("tier", (profile & 1u) != 0 ? "high" : "main"));
  f.push_back(Field::of_number("level", level));
  return f;
}

// The byte after the 3 skipped bytes holds the NAL length minus one in bits 1 and 0, and the
// temporal layers in bits 5 to 3. Each following array is one byte (NAL type in its low 6 bits), a
// 16-bit count, then that many units, each with a 16-bit length. Counts of types 32, 33 and 34 add
// into vps, sps and pps, so two arrays of one type sum.
FieldList decode_layered_hevc_config(Bytes p) {
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  r.skip(2 + 1);  // min spatial segmentation, parallelism
  const std::uint8_t layers = r.u8();
  const std::uint8_t arrays = r.u8();
  if (r.ran_out()) return std::nullopt;
  std::uint64_t vps = 0, sps = 0, pps = 0;
  for (std::uint8_t a = 0; a < arrays; ++a) {
    const std::uint8_t nal_type = r.u8() & 0x3Fu;
    const std::uint16_t count = r.u16();
    // Each unit's 16-bit length is read and its bytes skipped. The loop stops at the first
    // overrun, and then the whole box is refused, so no partial counts are shown.
    for (std::uint16_t i = 0; i < count && !r.ran_out(); ++i) r.skip(r.u16());
    if (r.ran_out()) return std::nullopt;
    if (nal_type == 32) vps += count;
    else if (nal_type == 33) sps += count;
    else if (nal_type == 34) pps += count;
  }
  return std::vector<Field>{Field::of_number("version", version),
                            Field::of_number("nal_length", (layers & 3u) + 1u),
                            Field::of_number("temporal_layers", (layers >> 3) & 7u),
                            Field::of_number("vps", vps), Field::of_number("sps", sps),
                            Field::of_number("pps", pps)};
}

// config_size is the declared length of the configuration that follows; those bytes are neither
// read nor checked against the payload.
FieldList decode_mpegh_config(Bytes p) {
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  const std::uint8_t profile_level = r.u8();
  const std::uint8_t layout = r.u8();
  const std::uint16_t length = r.u16();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("version", version),
                            Field::of_number("profile_level", profile_level),
                            Field::of_number("channel_layout", layout),
                            Field::of_number("config_size", length)};
}

// After version and flags come two 16.16 fixed-point values, shown as signed decimals: 0x07800000
// gives "1920".
FieldList decode_aperture_size(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::uint32_t width = r.fixed16_16();
  const std::uint32_t height = r.fixed16_16();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_word("width", fixed_16_16_text(static_cast<std::int32_t>(width))),
                            Field::of_word("height", fixed_16_16_text(static_cast<std::int32_t>(height)))};
}

// There are no version and flags here; the count comes first. Each component takes at least 2
// bytes, so a count above half of what is left is refused before the loop. Example: with 10 bytes
// left, a count of 6 is refused. This also bounds the loop's work.
FieldList decode_component_definition(Bytes p) {
  ByteReader r(p);
  const std::uint32_t count = r.u32();
  if (r.ran_out() || count > r.left() / 2) return std::nullopt;
  std::string types;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t type = r.u16();
    // The copy `ahead` lets c_string scan the rest without moving r. r then skips the text plus
    // its NUL, and if no NUL ends the URI, that skip runs past the payload and the check at the
    // end of the loop refuses it. Only the word "uri" is listed, never the URI itself.
    if (type >= 0x8000) {
      // A type of its own, named by a URI.
      ByteReader ahead = r;
      const CString uri = c_string(ahead.rest());
      r.skip(uri.text.size() + 1);
      append_word(types, "uri");
    } else if (const std::string_view name = component_name(type); !name.empty()) {
      append_word(types, name);
    } else {
      append_word(types, std::to_string(type));
    }
    // Checked after every component, so one truncated component refuses the whole box.
    if (r.ran_out()) return std::nullopt;
  }
  return std::vector<Field>{Field::of_number("components", count), Field::of_text("types", types)};
}

// Any version other than 0 shows only the version and profile. For version 0, each component takes
// 5 bytes (2 of index, 1 of depth minus one, 1 of format, 1 of alignment), hence the check against
// a fifth of what is left. A fixed 23-byte tail follows the components.
FieldList decode_uncompressed_config(Bytes p) {
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  r.skip(3);
  const FourCC profile = r.fourcc();
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_number("version", version), Field::of_text("profile", type_text(profile))};
  if (version != 0) return f;
  const std::uint32_t count = r.u32();
  if (r.ran_out() || count > r.left() / 5) return std::nullopt;
  std::string depths;
  for (std::uint32_t i = 0; i < count; ++i) {
    r.skip(2);  // the component's index in cmpd
    // The stored byte is the depth less one: 7 is shown as 8.
    append_word(depths, std::to_string(r.u8() + 1u));
    r.skip(2);  // format, alignment
  }
  const std::uint8_t sampling = r.u8();
  const std::uint8_t interleave = r.u8();
  const std::uint8_t block_size = r.u8();
  r.skip(1);  // flags of byte order and padding
  const std::uint32_t pixel_size = r.u32();
  const std::uint32_t row_align = r.u32();
  const std::uint32_t tile_align = r.u32();
  const std::uint32_t columns = r.u32();
  const std::uint32_t rows = r.u32();
  if (r.ran_out()) return std::nullopt;
  f.push_back(Field::of_number("components", count));
  f.push_back(Field::of_text("bit_depths", depths));
  f.push_back(Field::of_number("sampling", sampling));
  f.push_back(Field::of_number("interleave", interleave));
  f.push_back(Field::of_number("block_size", block_size));
  f.push_back(Field::of_number("pixel_size", pixel_size));
  f.push_back(Field::of_number("row_align", row_align));
  f.push_back(Field::of_number("tile_align", tile_align));
  // Both tile counts are stored less one and widened before adding, so 0xFFFFFFFF shows as
  // 4294967296 instead of wrapping to 0.
  f.push_back(Field::of_number("tile_columns", std::uint64_t{columns} + 1));
  f.push_back(Field::of_number("tile_rows", std::uint64_t{rows} + 1));
  return f;
}

FieldList decode_compression_config(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const FourCC type = r.fourcc();
  const std::uint8_t unit = r.u8();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_text("compression_type", type_text(type)),
                            Field::of_number("unit_type", unit)};
}

// After version and flags, one code byte: its top 3 bits pick the offset width and the next 3 bits
// the size width. Then comes a 32-bit unit count, and the units themselves are not read. Example:
// 0x6C gives offset code 3 and size code 3, so 32 and 32 bits. Codes 5 to 7 are not in either
// table, and their field is left out.
FieldList decode_compressed_units(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::uint8_t codes = r.u8();
  const std::uint32_t units = r.u32();
  if (r.ran_out()) return std::nullopt;
  // Field widths by their codes: offsets 0 (implied), 16, 24, 32 or 64 bits;
  // sizes 8, 16, 24, 32 or 64 bits.
  static constexpr std::array<std::uint8_t, 5> OFFSET_BITS = {0, 16, 24, 32, 64};
  static constexpr std::array<std::uint8_t, 5> SIZE_BITS = {8, 16, 24, 32, 64};
  const unsigned offset_code = codes >> 5;
  const unsigned size_code = (codes >> 2) & 7u;
  std::vector<Field> f{Field::of_number("units", units)};
  if (offset_code < OFFSET_BITS.size()) f.push_back(Field::of_number("offset_bits", OFFSET_BITS[offset_code]));
  if (size_code < SIZE_BITS.size()) f.push_back(Field::of_number("size_bits", SIZE_BITS[size_code]));
  return f;
}

// Bit 7 is all_intra and bit 6 is intra_prediction; bits 5 to 2 are max_references. Example: 0x94
// gives true, false, 5.
FieldList decode_coding_constraints(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  const std::uint8_t packed = r.u8();
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_boolean("all_intra", (packed & 0x80u) != 0),
                            Field::of_boolean("intra_prediction", (packed & 0x40u) != 0),
                            Field::of_number("max_references", (packed >> 2) & 0x0Fu)};
}

// The text runs to its first NUL or the end of the payload, and an empty text is accepted. It is
// read as lossy UTF-8, so invalid bytes show as U+FFFD instead of refusing the box.
FieldList decode_auxiliary_info(Bytes p) {
  ByteReader r(p);
  r.skip(4);
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_text("aux_track_type", decode_utf8_lossy(c_string(r.rest()).text))};
}

// There are no version and flags here. A 16-bit count is followed by entries of a 16-bit ID, a
// 1-byte length and that many name bytes. Example: entries (1, "Sans") and (2, "Serif") give "1
// Sans, 2 Serif".
FieldList decode_font_table(Bytes p) {
  ByteReader r(p);
  const std::uint16_t count = r.u16();
  std::string fonts;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint16_t id = r.u16();
    const Bytes name = r.bytes(r.u8());
    if (r.ran_out()) return std::nullopt;
    if (i != 0) fonts += ", ";
    // UTF-8, else Mac OS Roman, as QuickTime wrote it.
    fonts += std::to_string(id) + " " + (is_valid_utf8(name) ? std::string(name.begin(), name.end())
                                                              : mac_roman_text(name));
  }
  // When the count is 0 the loop never runs, so only this check sees a payload too short to hold
  // the count itself.
  if (r.ran_out()) return std::nullopt;
  return std::vector<Field>{Field::of_number("entries", count), Field::of_text("fonts", fonts)};
}

}  // namespace boxwalk
