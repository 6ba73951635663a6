// protection.cpp: the boxes of protected tracks.
#include "decoders/protection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/text.h"
#include "walk/box_types.h"
#include "bytes/byte_reader.h"

namespace boxwalk {

namespace {

// Decodes the payloads of protected-track boxes into fields. Each public decoder reads through a
// ByteReader, checks ran_out after its reads, and returns nothing when the payload is short or a
// count is larger than the bytes left can hold. Full boxes go through full_box, which splits off
// the version and 24-bit flags and returns a reader placed after them; saiz and saio go through
// aux_box, which also reads the flag-1 type and parameter. Fields are wrapped by only, except in
// pssh, which also adds one entry per key ID; drm_system_name matches a 16-byte ID against the
// fixed table.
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

// Wraps fields into a DecodedBox that has no entries.
std::optional<DecodedBox> only(std::vector<Field> fields) {
  DecodedBox out;
  out.fields = std::move(fields);
  return out;
}

// The aux_info_type and its parameter of saiz and saio, present with flag 1;
// false when they do not fit.
bool aux_fields(ByteReader& r, std::uint32_t flags, std::vector<Field>& f) {
  // With flag bit 0 clear there is no type or parameter; this still counts as success and adds no
  // fields.
  if ((flags & 1u) == 0) return true;
  const FourCC type = r.fourcc();
  const std::uint32_t parameter = r.u32();
  // Checked once after both reads, so neither field is added when either read was short.
  if (r.ran_out()) return false;
  f.push_back(Field::of_text("aux_type", type_text(type)));
  f.push_back(Field::of_number("aux_parameter", parameter));
  return true;
}

std::optional<DecodedBox> pssh(ByteReader& r, std::uint8_t version) {
  const Bytes system = r.bytes(16);
  // Only versions 0 and 1 are decoded; the version field is shown only for version 1.
  if (r.ran_out() || version > 1) return std::nullopt;
  std::vector<Field> f;
  if (version != 0) f.push_back(Field::of_number("version", version));
  f.push_back(Field::of_word("system", uuid_text(system)));
  if (const auto name = drm_system_name(system)) f.push_back(Field::of_text("system_name", std::string(*name)));
  DecodedBox out;
  if (version == 1) {
    const std::uint32_t kids = r.u32();
    // Rejects a key-ID count the remaining bytes cannot hold before the loop runs, so every
    // 16-byte read in the loop fits; e.g. 40 bytes left allow at most 2 key IDs.
    if (r.ran_out() || kids > r.left() / 16) return std::nullopt;
    for (std::uint32_t i = 0; i < kids; ++i) {
      // Each entry's offset is the reader's position before that key ID.
      const std::uint64_t at = r.position();
      out.entries.push_back(DecodedEntry{at, {Field::of_word("kid", uuid_text(r.bytes(16)))}});
    }
    f.push_back(Field::of_number("key_ids", kids));
  }
  // The system data is skipped, not decoded, and only its size is shown; a size past the payload's
  // end makes the whole box nothing.
  const std::uint32_t size = r.u32();
  r.skip(size);
  if (r.ran_out()) return std::nullopt;
  f.push_back(Field::of_number("data_size", size));
  out.fields = std::move(f);
  return out;
}

// A full box's version and flags, and a reader after them; nothing when the
// payload is too short to hold them.
struct FullBox {
  ByteReader r;
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
};
// Version and flags take four bytes; a shorter payload gives nothing.
std::optional<FullBox> full_box(Bytes p) {
  ByteReader r(p);
  const std::uint8_t version = r.u8();
  const std::uint32_t flags = r.u24();
  if (r.ran_out()) return std::nullopt;
  return FullBox{r, version, flags};
}

// saiz and saio: a full box, then its aux_info_type and parameter (into `f`)
// where its flags say; nothing when they do not fit.
std::optional<FullBox> aux_box(Bytes p, std::vector<Field>& f) {
  auto box = full_box(p);
  if (!box || !aux_fields(box->r, box->flags, f)) return std::nullopt;
  return box;
}

}  // namespace

std::optional<std::string_view> drm_system_name(Bytes id) {
  for (const DrmSystem& system : DRM_SYSTEMS) {
    if (id.size() == 16 && std::equal(id.begin(), id.end(), system.id.begin())) return system.name;
  }
  return std::nullopt;
}

std::optional<DecodedBox> decode_frma(Bytes p) {
  ByteReader r(p);
  const FourCC format = r.fourcc();
  // The payload must be exactly four bytes; any trailing byte rejects it.
  if (r.ran_out() || r.left() != 0) return std::nullopt;
  return only({Field::of_text("data_format", type_text(format))});
}

std::optional<DecodedBox> decode_schm(Bytes p) {
  auto box = full_box(p);
  if (!box) return std::nullopt;
  ByteReader& r = box->r;
  const FourCC scheme = r.fourcc();
  const std::uint32_t scheme_version = r.u32();
  if (r.ran_out()) return std::nullopt;
  // The high 16 bits are the major version and the low 16 the minor: 0x00010000 gives "1.0".
  std::vector<Field> f{Field::of_text("scheme", type_text(scheme)),
                       Field::of_word("version", std::to_string(scheme_version >> 16) + "." +
                                                     std::to_string(scheme_version & 0xFFFFu))};
  // The URI is the rest read as a null-terminated string; invalid UTF-8 rejects the whole box, not
  // just the field.
  if ((box->flags & 1u) != 0) {
    const CString uri = c_string(r.rest());
    if (!is_valid_utf8(uri.text)) return std::nullopt;
    f.push_back(Field::of_text("uri", std::string(uri.text.begin(), uri.text.end())));
  }
  return only(std::move(f));
}

std::optional<DecodedBox> decode_tenc(Bytes p) {
  auto box = full_box(p);
  if (!box) return std::nullopt;
  ByteReader& r = box->r;
  // version and flags, reserved, [crypt and skip blocks], protected, IV size, KID.
  r.skip(1);
  const std::uint8_t blocks = r.u8();
  const bool is_protected = r.u8() != 0;
  const std::uint8_t iv_size = r.u8();
  const Bytes kid = r.bytes(16);
  if (r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_boolean("protected", is_protected), Field::of_number("iv_size", iv_size),
                       Field::of_word("kid", uuid_text(kid))};
  if (box->version >= 1) {
    f.push_back(Field::of_number("crypt_blocks", blocks >> 4));
    f.push_back(Field::of_number("skip_blocks", blocks & 15u));
  }
  // A constant IV is present only when the track is protected with a per-sample IV size of 0; it
  // is a length byte followed by that many bytes.
  if (is_protected && iv_size == 0) {
    const Bytes iv = r.bytes(r.u8());
    if (r.ran_out()) return std::nullopt;
    f.push_back(Field::of_word("constant_iv", hex_text(iv)));
  }
  return only(std::move(f));
}

std::optional<DecodedBox> decode_pssh(Bytes p) {
  auto box = full_box(p);
  if (!box) return std::nullopt;
  return pssh(box->r, box->version);
}

std::optional<DecodedBox> decode_senc(Bytes p) {
  auto box = full_box(p);
  if (!box) return std::nullopt;
  // Only the sample count is shown; the per-sample data is never read.
  const std::uint32_t count = box->r.u32();
  if (box->r.ran_out()) return std::nullopt;
  std::vector<Field> f{Field::of_number("samples", count)};
  if ((box->flags & 2u) != 0) f.push_back(Field::of_boolean("subsamples", true));
  return only(std::move(f));
}

std::optional<DecodedBox> decode_saiz(Bytes p) {
  std::vector<Field> f;
  auto box = aux_box(p, f);
  if (!box) return std::nullopt;
  ByteReader& r = box->r;
  const std::uint8_t default_size = r.u8();
  const std::uint32_t count = r.u32();
  // A default size of 0 means one size byte per sample follows, so a count above the bytes left is
  // rejected; a nonzero default has no table.
  if (r.ran_out() || (default_size == 0 && count > r.left())) return std::nullopt;
  f.push_back(Field::of_number("default_size", default_size));
  f.push_back(Field::of_number("samples", count));
  return only(std::move(f));
}

std::optional<DecodedBox> decode_saio(Bytes p) {
  std::vector<Field> f;
  auto box = aux_box(p, f);
  if (!box) return std::nullopt;
  ByteReader& r = box->r;
  const std::uint32_t count = r.u32();
  const bool wide = box->version >= 1;
  // Offsets are 4 bytes, or 8 from version 1, so e.g. version 1 with 20 bytes left allows at most
  // 2 entries; first_offset is read only when there is at least one entry.
  if (r.ran_out() || count > r.left() / (wide ? 8 : 4)) return std::nullopt;
  f.push_back(Field::of_number("entries", count));
  if (count != 0) f.push_back(Field::of_number("first_offset", r.u32_or_u64(wide)));
  return only(std::move(f));
}

}  // namespace boxwalk
