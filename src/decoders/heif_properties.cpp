// heif_properties.cpp: item properties and their associations.
#include "decoders/heif_properties.h"

#include <array>

#include "decoders/value_forms.h"
#include "print/text.h"
#include "walk/box_types.h"

namespace boxwalk {

namespace {

std::uint8_t u8(Bytes b, std::uint64_t pos) { return byte_at(b, pos); }

std::string fraction(std::uint32_t num, std::uint32_t den, bool is_signed) {
  const std::string n = is_signed ? std::to_string(static_cast<std::int32_t>(num)) : std::to_string(num);
  return n + "/" + std::to_string(den);
}

std::string chroma_text(unsigned format) {
  constexpr std::array<std::string_view, 4> NAMES = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
  return std::string(NAMES[format & 3]);
}

std::optional<std::vector<Field>> hevc_config(Bytes b) {
  if (b.size() < 23) return std::nullopt;
  const std::uint8_t p = u8(b, 1);
  return std::vector<Field>{
      Field::of_number("version", u8(b, 0)),
      Field::of_number("profile_space", p >> 6u),
      Field::of_word("tier", (p & 0x20) != 0 ? "high" : "main"),
      Field::of_number("profile", p & 0x1Fu),
      Field::of_number("level", u8(b, 12)),
      Field::of_word("chroma", chroma_text(u8(b, 16) & 3u)),
      Field::of_number("bit_depth_luma", (u8(b, 17) & 7u) + 8u),
      Field::of_number("bit_depth_chroma", (u8(b, 18) & 7u) + 8u),
      Field::of_number("nal_arrays", u8(b, 22)),
  };
}

std::optional<std::vector<Field>> av1_config(Bytes b) {
  if (b.size() < 4 || (u8(b, 0) & 0x80) == 0) return std::nullopt;
  const std::uint8_t p = u8(b, 1), f = u8(b, 2);
  const bool high = (f & 0x40) != 0, twelve = (f & 0x20) != 0, mono = (f & 0x10) != 0;
  const bool sx = (f & 0x08) != 0, sy = (f & 0x04) != 0;
  const std::string chroma = mono ? "4:0:0" : sx && sy ? "4:2:0" : sx ? "4:2:2" : "4:4:4";
  return std::vector<Field>{
      Field::of_number("version", u8(b, 0) & 0x7Fu),
      Field::of_number("profile", p >> 5u),
      Field::of_number("level", p & 0x1Fu),
      Field::of_word("tier", (f & 0x80) != 0 ? "high" : "main"),
      Field::of_number("bit_depth", twelve && high ? 12u : high ? 10u : 8u),
      Field::of_boolean("monochrome", mono),
      Field::of_word("chroma", chroma),
  };
}

std::optional<std::vector<Field>> avc_config(Bytes b) {
  if (b.size() < 7) return std::nullopt;
  std::vector<Field> fields{Field::of_number("version", u8(b, 0)), Field::of_number("profile", u8(b, 1)),
                            Field::of_number("compatibility", u8(b, 2)),
                            Field::of_number("level", u8(b, 3))};
  // The parameter sets, then (for the high profiles) chroma and bit depths.
  std::uint64_t pos = 5;
  const unsigned sps = u8(b, pos++) & 0x1Fu;
  for (unsigned i = 0; i < sps; ++i) {
    const auto n = read_u16_be(b, pos);
    if (!n || !fits(b.size(), pos + 2, *n)) return std::nullopt;
    pos += 2u + *n;
  }
  if (!fits(b.size(), pos, 1)) return std::nullopt;
  const unsigned pps = u8(b, pos++);
  for (unsigned i = 0; i < pps; ++i) {
    const auto n = read_u16_be(b, pos);
    if (!n || !fits(b.size(), pos + 2, *n)) return std::nullopt;
    pos += 2u + *n;
  }
  const std::uint8_t profile = u8(b, 1);
  if ((profile == 100 || profile == 110 || profile == 122 || profile == 144) && fits(b.size(), pos, 3)) {
    fields.push_back(Field::of_word("chroma", chroma_text(u8(b, pos) & 3u)));
    fields.push_back(Field::of_number("bit_depth_luma", (u8(b, pos + 1) & 7u) + 8u));
    fields.push_back(Field::of_number("bit_depth_chroma", (u8(b, pos + 2) & 7u) + 8u));
  }
  return fields;
}

std::optional<std::vector<Field>> colour(Bytes b) {
  if (b.size() < 4) return std::nullopt;
  const FourCC kind{b[0], b[1], b[2], b[3]};
  // The colour type is a word of the file's, shown as a box type is.
  std::vector<Field> fields{Field::of_text("colour_type", type_text(kind))};
  if (kind == "nclx"_4cc) {
    if (b.size() < 11) return std::nullopt;
    fields.push_back(Field::of_number("primaries", *read_u16_be(b, 4)));
    fields.push_back(Field::of_number("transfer", *read_u16_be(b, 6)));
    fields.push_back(Field::of_number("matrix", *read_u16_be(b, 8)));
    fields.push_back(Field::of_boolean("full_range", (b[10] & 0x80) != 0));
  } else if (kind == "prof"_4cc || kind == "rICC"_4cc) {
    const Bytes profile = b.subspan(4);
    fields.push_back(Field::of_number("icc_size", profile.size()));
    if (const auto description = icc_description(profile)) {
      fields.push_back(Field::of_text("description", *description));
    }
  } else if (kind == "nclc"_4cc) {
    if (b.size() < 10) return std::nullopt;
    fields.push_back(Field::of_number("primaries", *read_u16_be(b, 4)));
    fields.push_back(Field::of_number("transfer", *read_u16_be(b, 6)));
    fields.push_back(Field::of_number("matrix", *read_u16_be(b, 8)));
  }
  return fields;
}

}  // namespace

std::optional<std::string> icc_description(Bytes p) {
  const auto count = read_u32_be(p, 128);
  if (!count) return std::nullopt;
  for (std::uint64_t i = 0; i < *count && fits(p.size(), 132 + 12 * i, 12); ++i) {
    // fits() above: the entry lies in p, so its offset fits a size_t.
    const auto entry = static_cast<std::size_t>(132 + 12 * i);
    if (!(p[entry] == 'd' && p[entry + 1] == 'e' && p[entry + 2] == 's' && p[entry + 3] == 'c')) continue;
    const std::uint64_t at = *read_u32_be(p, entry + 4), size = *read_u32_be(p, entry + 8);
    if (!fits(p.size(), at, size) || size < 12) return std::nullopt;
    const Bytes tag = bytes_at(p, at, size);
    const FourCC type{tag[0], tag[1], tag[2], tag[3]};
    if (type == "desc"_4cc) {
      const std::uint32_t n = *read_u32_be(tag, 8);
      if (!fits(tag.size(), 12, n)) return std::nullopt;
      return decode_utf8_lossy(c_string(bytes_at(tag, 12, n)).text);
    }
    if (type == "mluc"_4cc && size >= 28) {
      const std::uint32_t length = *read_u32_be(tag, 20), from = *read_u32_be(tag, 24);
      if (!fits(tag.size(), from, length)) return std::nullopt;
      std::vector<std::uint16_t> units(length / 2);
      for (std::size_t u = 0; u < units.size(); ++u) units[u] = *read_u16_be(tag, from + 2 * u);
      return decode_utf16(units);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::vector<Field>> decode_property(const FourCC& type, Bytes b) {
  const auto u32 = [&](std::uint64_t pos) { return *read_u32_be(b, pos); };
  if (type == "ispe"_4cc) {
    if (b.size() < 12) return std::nullopt;
    return std::vector<Field>{Field::of_number("width", u32(4)), Field::of_number("height", u32(8))};
  }
  if (type == "pixi"_4cc) {
    if (b.size() < 5 || !fits(b.size(), 5, b[4])) return std::nullopt;
    std::string bits;
    for (std::size_t i = 0; i < b[4]; ++i) bits += (i > 0 ? " " : "") + std::to_string(b[5 + i]);
    return std::vector<Field>{Field::of_number("channels", b[4]), Field::of_word("bits", bits)};
  }
  if (type == "colr"_4cc) return colour(b);
  if (type == "irot"_4cc) {
    if (b.empty()) return std::nullopt;
    return std::vector<Field>{Field::of_number("angle", (b[0] & 3u) * 90u)};
  }
  if (type == "imir"_4cc) {
    if (b.empty()) return std::nullopt;
    return std::vector<Field>{Field::of_number("axis", b[0] & 1u)};
  }
  if (type == "pasp"_4cc) {
    if (b.size() < 8) return std::nullopt;
    return std::vector<Field>{Field::of_number("h_spacing", u32(0)), Field::of_number("v_spacing", u32(4))};
  }
  if (type == "clap"_4cc) {
    if (b.size() < 32) return std::nullopt;
    return std::vector<Field>{Field::of_word("clean_width", fraction(u32(0), u32(4), false)),
                              Field::of_word("clean_height", fraction(u32(8), u32(12), false)),
                              Field::of_word("horiz_offset", fraction(u32(16), u32(20), true)),
                              Field::of_word("vert_offset", fraction(u32(24), u32(28), true))};
  }
  if (type == "auxC"_4cc) {
    if (b.size() < 4) return std::nullopt;
    const CString urn = c_string(b.subspan(4));
    std::vector<Field> fields{Field::of_text("urn", decode_utf8_lossy(urn.text))};
    const std::size_t rest = 4 + urn.text.size() + (urn.terminated ? 1 : 0);
    if (rest < b.size()) {
      std::string hex;
      append_hex(hex, b.subspan(rest, std::min<std::size_t>(b.size() - rest, 32)), "");
      fields.push_back(Field::of_word("subtype", hex));
    }
    return fields;
  }
  if (type == "hvcC"_4cc) return hevc_config(b);
  if (type == "av1C"_4cc) return av1_config(b);
  if (type == "avcC"_4cc) return avc_config(b);
  if (type == "lsel"_4cc) {
    const auto layer = read_u16_be(b, 0);
    if (!layer) return std::nullopt;
    return std::vector<Field>{Field::of_number("layer", *layer)};
  }
  if (type == "a1op"_4cc) {
    if (b.empty()) return std::nullopt;
    return std::vector<Field>{Field::of_number("operating_point", b[0])};
  }
  if (type == "a1lx"_4cc) {
    if (b.empty()) return std::nullopt;
    const bool large = (b[0] & 1) != 0;
    const std::size_t unit = large ? 4 : 2;
    if (b.size() < 1 + 3 * unit) return std::nullopt;
    std::string sizes;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint64_t at = 1 + i * unit;
      sizes += (i > 0 ? " " : "") + std::to_string(large ? u32(at) : *read_u16_be(b, at));
    }
    return std::vector<Field>{Field::of_boolean("large_size", large), Field::of_word("layer_sizes", sizes)};
  }
  if (type == "clli"_4cc) {
    if (b.size() < 4) return std::nullopt;
    return std::vector<Field>{Field::of_number("max_cll", *read_u16_be(b, 0)),
                              Field::of_number("max_fall", *read_u16_be(b, 2))};
  }
  if (type == "mdcv"_4cc) {
    if (b.size() < 24) return std::nullopt;
    const auto point = [&](std::uint64_t at) {
      return std::to_string(*read_u16_be(b, at)) + "," + std::to_string(*read_u16_be(b, at + 2));
    };
    return std::vector<Field>{
        Field::of_word("display_primaries", point(0) + " " + point(4) + " " + point(8)),
        Field::of_word("white_point", point(12)), Field::of_number("max_luminance", u32(16)),
        Field::of_number("min_luminance", u32(20))};
  }
  return std::nullopt;
}

std::optional<std::vector<ItemProperties>> decode_ipma(Bytes b) {
  if (b.size() < 8) return std::nullopt;
  const std::uint8_t version = b[0];
  const bool wide_index = (b[3] & 1) != 0;
  const std::uint32_t count = *read_u32_be(b, 4);
  std::vector<ItemProperties> items;
  std::uint64_t pos = 8;
  for (std::uint32_t i = 0; i < count; ++i) {
    ItemProperties item;
    item.offset = pos;
    if (version < 1) {
      const auto id = read_u16_be(b, pos);
      if (!id) return std::nullopt;
      item.item = *id;
      pos += 2;
    } else {
      const auto id = read_u32_be(b, pos);
      if (!id) return std::nullopt;
      item.item = *id;
      pos += 4;
    }
    if (!fits(b.size(), pos, 1)) return std::nullopt;
    const std::uint8_t n = byte_at(b, pos++);
    for (std::uint8_t k = 0; k < n; ++k) {
      if (wide_index) {
        const auto v = read_u16_be(b, pos);
        if (!v) return std::nullopt;
        item.associations.push_back({static_cast<std::uint16_t>(*v & 0x7FFF), (*v & 0x8000) != 0});
        pos += 2;
      } else {
        if (!fits(b.size(), pos, 1)) return std::nullopt;
        const std::uint8_t v = byte_at(b, pos++);
        item.associations.push_back({static_cast<std::uint16_t>(v & 0x7F), (v & 0x80) != 0});
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace boxwalk
