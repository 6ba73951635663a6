// protection.cpp: the boxes of protected tracks.
#include "decoders/protection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "print/text.h"
#include "walk/box_types.h"

namespace boxwalk {

namespace {

struct DrmSystem {
  std::array<std::uint8_t, 16> id;
  std::string_view name;
};
constexpr std::array<DrmSystem, 6> DRM_SYSTEMS = {{
    {{0xed, 0xef, 0x8b, 0xa9, 0x79, 0xd6, 0x4a, 0xce, 0xa3, 0xc8, 0x27, 0xdc, 0xd5, 0x1d, 0x21, 0xed},
     "Widevine"},
    {{0x9a, 0x04, 0xf0, 0x79, 0x98, 0x40, 0x42, 0x86, 0xab, 0x92, 0xe6, 0x5b, 0xe0, 0x88, 0x5f, 0x95},
     "PlayReady"},
    {{0x94, 0xce, 0x86, 0xfb, 0x07, 0xff, 0x4f, 0x43, 0xad, 0xb8, 0x93, 0xd2, 0xfa, 0x96, 0x8c, 0xa2},
     "FairPlay"},
    {{0x10, 0x77, 0xef, 0xec, 0xc0, 0xb2, 0x4d, 0x02, 0xac, 0xe3, 0x3c, 0x1e, 0x52, 0xe2, 0xfb, 0x4b},
     "Common"},
    {{0x5e, 0x62, 0x9a, 0xf5, 0x38, 0xda, 0x40, 0x63, 0x89, 0x77, 0x97, 0xff, 0xbd, 0x99, 0x02, 0xd4},
     "Marlin"},
    {{0xf2, 0x39, 0xe7, 0x69, 0xef, 0xa3, 0x48, 0x50, 0x9c, 0x16, 0xa9, 0x03, 0xc6, 0x93, 0x2e, 0xfb},
     "Adobe Primetime"},
}};

std::optional<DecodedBox> only(std::vector<Field> fields) {
  DecodedBox out;
  out.fields = std::move(fields);
  return out;
}

// The aux_info_type and its parameter of saiz and saio, present with flag 1:
// where the rest starts, or nothing when they do not fit.
std::optional<std::uint64_t> aux_fields(Bytes p, std::vector<Field>& f) {
  if ((p[3] & 1u) == 0) return 4;
  if (p.size() < 12) return std::nullopt;
  f.push_back(Field::of_text("aux_type", fourcc_text(p, 4)));
  f.push_back(Field::of_number("aux_parameter", *read_u32_be(p, 8)));
  return 12;
}

std::optional<DecodedBox> pssh(Bytes p) {
  const std::uint8_t version = p[0];
  if (p.size() < 20 || version > 1) return std::nullopt;
  const Bytes system = p.subspan(4, 16);
  std::vector<Field> f;
  if (version != 0) f.push_back(Field::of_number("version", version));
  f.push_back(Field::of_word("system", uuid_text(system)));
  if (const auto name = drm_system_name(system)) f.push_back(Field::of_text("system_name", std::string(*name)));
  DecodedBox out;
  std::uint64_t pos = 20;
  std::uint32_t kids = 0;
  if (version == 1) {
    const auto count = read_u32_be(p, pos);
    if (!count || *count > (p.size() - pos - 4) / 16) return std::nullopt;
    kids = *count;
    pos += 4;
    for (std::uint32_t i = 0; i < kids; ++i, pos += 16) {
      out.entries.push_back(DecodedEntry{pos, {Field::of_word("kid", uuid_text(bytes_at(p, pos, 16)))}});
    }
    f.push_back(Field::of_number("key_ids", kids));
  }
  const auto size = read_u32_be(p, pos);
  if (!size || !fits(p.size(), pos + 4, *size)) return std::nullopt;
  f.push_back(Field::of_number("data_size", *size));
  out.fields = std::move(f);
  return out;
}

}  // namespace

std::optional<std::string_view> drm_system_name(Bytes id) {
  for (const DrmSystem& system : DRM_SYSTEMS) {
    if (id.size() == 16 && std::equal(id.begin(), id.end(), system.id.begin())) return system.name;
  }
  return std::nullopt;
}

std::optional<DecodedBox> decode_protection_box(const FourCC& type, Bytes p) {
  if (type == "frma"_4cc) {
    if (p.size() != 4) return std::nullopt;
    return only({Field::of_text("data_format", fourcc_text(p, 0))});
  }
  if (p.size() < 4) return std::nullopt;
  if (type == "schm"_4cc) {
    if (p.size() < 12) return std::nullopt;
    const std::uint32_t version = *read_u32_be(p, 8);
    std::vector<Field> f{Field::of_text("scheme", fourcc_text(p, 4)),
                         Field::of_word("version", std::to_string(version >> 16) + "." +
                                                       std::to_string(version & 0xFFFFu))};
    if ((p[3] & 1u) != 0) {
      const CString uri = c_string(p.subspan(12));
      if (!is_valid_utf8(uri.text)) return std::nullopt;
      f.push_back(Field::of_text("uri", std::string(uri.text.begin(), uri.text.end())));
    }
    return only(std::move(f));
  }
  if (type == "tenc"_4cc) {
    // version and flags, reserved, [crypt and skip blocks], protected, IV size, KID.
    if (p.size() < 24) return std::nullopt;
    const bool is_protected = p[6] != 0;
    const std::uint8_t iv_size = p[7];
    std::vector<Field> f{Field::of_boolean("protected", is_protected), Field::of_number("iv_size", iv_size),
                         Field::of_word("kid", uuid_text(p.subspan(8, 16)))};
    if (p[0] >= 1) {
      f.push_back(Field::of_number("crypt_blocks", p[5] >> 4));
      f.push_back(Field::of_number("skip_blocks", p[5] & 15u));
    }
    if (is_protected && iv_size == 0) {
      if (p.size() < 25 || p.size() < 25u + p[24]) return std::nullopt;
      f.push_back(Field::of_word("constant_iv", hex_text(p.subspan(25, p[24]))));
    }
    return only(std::move(f));
  }
  if (type == "pssh"_4cc) return pssh(p);
  if (type == "senc"_4cc) {
    const auto count = read_u32_be(p, 4);
    if (!count) return std::nullopt;
    std::vector<Field> f{Field::of_number("samples", *count)};
    if ((p[3] & 2u) != 0) f.push_back(Field::of_boolean("subsamples", true));
    return only(std::move(f));
  }
  if (type == "saiz"_4cc) {
    std::vector<Field> f;
    const auto at = aux_fields(p, f);
    if (!at) return std::nullopt;
    const std::uint64_t pos = *at;
    const auto count = read_u32_be(p, pos + 1);
    if (!count) return std::nullopt;
    const std::uint8_t default_size = byte_at(p, pos);
    if (default_size == 0 && *count > p.size() - pos - 5) return std::nullopt;
    f.push_back(Field::of_number("default_size", default_size));
    f.push_back(Field::of_number("samples", *count));
    return only(std::move(f));
  }
  if (type == "saio"_4cc) {
    std::vector<Field> f;
    const auto at = aux_fields(p, f);
    if (!at) return std::nullopt;
    const std::uint64_t pos = *at;
    const auto count = read_u32_be(p, pos);
    const std::uint64_t size = p[0] >= 1 ? 8 : 4;
    if (!count || *count > (p.size() - pos - 4) / size) return std::nullopt;
    f.push_back(Field::of_number("entries", *count));
    if (*count != 0) {
      f.push_back(Field::of_number("first_offset", size == 8 ? *read_u64_be(p, pos + 4)
                                                             : *read_u32_be(p, pos + 4)));
    }
    return only(std::move(f));
  }
  return std::nullopt;
}

}  // namespace boxwalk
