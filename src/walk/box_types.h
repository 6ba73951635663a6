// box_types.h: box types as constants, and the one table of what each type is
// to the listing: a container, an item list, `keys`, `Xtra`, a box a decoder
// reads, or a box shown by its line alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes/box.h"
#include "text/text.h"

namespace boxwalk {

// "moov"_4cc: the four bytes of a type written as a literal of exactly four
// characters ("\xA9" "nam" for a type that begins with 0xA9).
consteval FourCC operator""_4cc(const char* text, std::size_t length) {
  if (length != 4) throw "a box type has four bytes";
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// The type bytes as one big-endian number: the table's sort key, and an item's
// key index beside `keys`.
constexpr std::uint32_t type_key(const FourCC& type) {
  return std::uint32_t{type[0]} << 24 | std::uint32_t{type[1]} << 16 |
         std::uint32_t{type[2]} << 8 | type[3];
}

// What the walker does with a box of a type.
enum class Role {
  leaf,        // a preview of its payload (every type not in the table)
  container,   // opened: its children start right after its header
  meta,        // opened: its children start after 4 bytes of version and flags,
               // unless it is laid out QuickTime-style (`hdlr` first)
  item_list,   // `ilst`: its children are items (opened as a container
               // where the walker does not walk items: the moov listing, the top level)
  keys,        // `keys`: the entries that name a meta's items
  xtra,        // `Xtra`: tag entries
  decoded,     // a decoder reads its payload (Decoder below)
  line_only,   // with Mode::all, its line alone however long it is (padding)
};

// The decoders a type can have (decoders.cpp runs them).
enum class Decoder {
  none,
  movie_header,    // mvhd
  track_header,    // tkhd
  media_header,    // mdhd
  handler,         // hdlr
  file_type,       // ftyp
  uuid,            // uuid
  sample_table,    // entry counts: stts, stsz, ...
  sample_entries,  // stsd
  chapters,        // chpl, in a udta
  quicktime_text,  // types that begin with 0xA9, in a udta
  asset,           // 3GPP asset boxes, in a udta
  xmp,             // XMP_, in a udta
  exif,            // Exif, in a udta
  edit_list,       // elst
  data_reference,  // dref
  data_entry,      // any box in a dref
  track_reference, // any box in a tref
  video_media,     // vmhd
  sound_media,     // smhd
  base_media_info, // gmin
  timecode_media,  // tcmi
  codec_config,    // avcC, hvcC, esds, ... (decoders/codec_config.h)
  fragment,        // mehd, mfhd, tfhd, trun, sidx, emsg, ... (decoders/fragments.h)
  protection,      // frma, schm, tenc, pssh, senc, saiz, saio
};

// One type's row.
struct BoxType {
  Role role = Role::leaf;
  Decoder decoder = Decoder::none;
  bool all_only = false;          // the role holds with Mode::all only (a leaf otherwise)
  bool in_user_data = false;      // the role holds only for a box directly in a `udta`
  bool top_line_only = false;     // at the top level, with Mode::all: its line alone
  bool top_decoded = false;       // at the top level its decoder reads it too (else a preview)
  bool top_opened = false;        // at the top level, with Mode::all: opened as a container
  FourCC only_in{};               // the role holds only directly in a box of this type
  // How many leading payload bytes the decoder reads (it is told the whole
  // length): a decision never reads more of a large box than it uses.
  std::uint64_t reads = UINT64_MAX;
};

// The row of `type` for a box whose enclosing box is of type `parent` (zeros
// at the top level). A row that holds only in a `udta` is a leaf elsewhere.
BoxType box_type(const FourCC& type, const FourCC& parent);

// True when `role` opens the box as a container where items are not walked:
// the moov listing's children and the top level under Mode::all.
constexpr bool opens_outside_walk(const BoxType& row) {
  return !row.all_only && (row.role == Role::container || row.role == Role::meta ||
                           row.role == Role::item_list);
}

}  // namespace boxwalk
