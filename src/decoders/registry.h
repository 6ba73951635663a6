// registry.h: the one table of what each box type is to the listing (where it
// matters, in its parent): a container, an item list, `keys`, `Xtra`, a box a
// decoder reads (and the decoder), or a box shown by its line alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bytes/box.h"
#include "decoders/decoded_box.h"
#include "records/records.h"
#include "walk/box_types.h"

namespace boxwalk {

// Walks the boxes of file[start, end) at `depth` for a decoder that lists the
// box holding them (a sample entry's boxes, a dref's entries, the children of
// a meta that holds items): the walker's own walk, with that box on its path.
using NestedWalk = std::function<void(std::uint64_t start, std::uint64_t end, std::size_t depth)>;

// The timescales a box's times count in, as the walk has met them: the
// movie's (mvhd) and the current track's media (its mdhd, or in a track
// fragment the mdhd of the track its tfhd names); 0 where not known.
struct Timescales {
  std::uint32_t movie = 0;
  std::uint32_t media = 0;
};

// What the walk knows around a box that its decoder may need: the handler type
// of the track it is in (zeros when not known), which says what kind of sample
// entries an stsd holds, and the timescales its times count in.
struct Context {
  FourCC handler{};
  Timescales timescales{};
  // Each track's media timescale by its track ID, as the walk has met them
  // (for trex and tfhd, which name their track).
  std::span<const std::pair<std::uint32_t, std::uint32_t>> track_timescales{};
};

// What a decoder that tells its own lines is handed: the box, the payload bytes
// it reads (of `length` in all), where to tell them, and the walk for boxes it holds.
struct Decoding {
  const FileView& file;
  const BoxRecord& box;
  const ByteRun& payload;
  std::uint64_t length;
  Printer& out;
  const NestedWalk& walk_nested;
  const Context& context;
};

// A type's decoder, one of three shapes (list_decoded_leaf tells `out` what
// the first two return). Adding a decoder is its function and its rows.
struct Decoder {
  // One set of fields over the payload (none: the box line alone).
  std::optional<std::vector<Field>> (*fields)(const FourCC& type, const ByteRun& payload,
                                              std::uint64_t length, const Context& context) = nullptr;
  // Fields, numbered entries one level below, and the boxes they hold.
  std::optional<DecodedBox> (*box)(const FourCC& type, Bytes payload, const Context& context) = nullptr;
  // Tells `out` itself; false when the bytes do not fit it.
  bool (*lines)(const Decoding& decoding) = nullptr;
  // An XMP packet or Exif block is listed first, line by line; failing that, `fields`.
  bool packet = false;
  bool operator==(const Decoder&) const = default;
};

// The shapes of the decoders that read bytes alone, or the type and bytes.
template <auto decode>
std::optional<std::vector<Field>> fields_of_bytes(const FourCC&, const ByteRun& payload,
                                                  std::uint64_t, const Context&) {
  return decode(payload.bytes);
}
template <auto decode>
std::optional<std::vector<Field>> fields_of_type(const FourCC& type, const ByteRun& payload,
                                                 std::uint64_t, const Context&) {
  return decode(type, payload.bytes);
}
template <auto decode>
std::optional<DecodedBox> box_of_bytes(const FourCC&, Bytes payload, const Context&) {
  return decode(payload);
}
template <auto decode>
std::optional<DecodedBox> box_of_type(const FourCC& type, Bytes payload, const Context&) {
  return decode(type, payload);
}

// The shapes of the decoders whose times count in a timescale the walk knows:
// the movie's (tkhd, elst, mehd), the track's media timescale (tfdt, trun),
// or that of the track the box names (trex and tfhd, whose defaults count in it).
template <auto decode>
std::optional<std::vector<Field>> fields_in_movie_time(const FourCC&, const ByteRun& payload, std::uint64_t,
                                                       const Context& context) {
  return decode(payload.bytes, context.timescales.movie);
}
template <auto decode>
std::optional<DecodedBox> box_in_movie_time(const FourCC&, Bytes payload, const Context& context) {
  return decode(payload, context.timescales.movie);
}
template <auto decode>
std::optional<DecodedBox> box_in_media_time(const FourCC&, Bytes payload, const Context& context) {
  return decode(payload, context.timescales.media);
}
template <auto decode>
std::optional<DecodedBox> box_in_track_time(const FourCC&, Bytes payload, const Context& context) {
  std::uint32_t media = 0;
  if (const auto track = read_u32_be(payload, 4)) {  // after version and flags
    for (const auto& [id, timescale] : context.track_timescales) {
      if (id == *track) media = timescale;
    }
  }
  return decode(payload, media);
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
  decoded,     // a decoder reads its payload (its row's Decoder)
  line_only,   // with Mode::all, its line alone however long it is (padding)
};

// What a box is to a meta that holds items (image files), which lists its
// item boxes itself (decoders/heif_items.h): none for any other box.
enum class ItemBox : std::uint8_t {
  none,
  primary,     // pitm: the primary item
  infos,       // iinf: the item infos
  info_entry,  // infe, in an iinf: one item's info
  locations,   // iloc: where each item's bytes lie
  references,  // iref: references between items
  groups,      // grpl: entity groups
  data,        // idat: bytes items lie in
  properties,  // iprp: the properties and their associations
  property_container,  // ipco, in an iprp: the properties
  associations,        // ipma, in an iprp: each item's properties
};

// True for the item boxes of which one makes a meta a meta that holds items.
constexpr bool names_items(ItemBox box) {
  return box == ItemBox::primary || box == ItemBox::infos || box == ItemBox::locations;
}

// One type's row. A type may have several rows, each holding in its own
// parent (`only_in`); the first that holds is the type's.
struct BoxType {
  Role role = Role::leaf;
  Decoder decoder{};
  bool all_only = false;          // the role holds with Mode::all only (a leaf otherwise)
  bool in_user_data = false;      // the role holds only for a box directly in a `udta`
  bool top_line_only = false;     // at the top level, with Mode::all: its line alone
  bool top_decoded = false;       // at the top level its decoder reads it too (else a preview)
  bool top_opened = false;        // at the top level, with Mode::all: opened as a container
  FourCC only_in{};               // the role holds only directly in a box of this type
  bool top_level = false;         // stands at the top level of real files
  bool property = false;          // an item property too: in an ipco its decoder reads it
  bool item_fact = false;         // a property whose fields an item's line states
  ItemBox item_box = ItemBox::none;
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
