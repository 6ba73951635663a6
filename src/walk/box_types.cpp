// box_types.cpp: the one table of what each box type is to the listing.
#include "walk/box_types.h"

#include <array>

namespace boxwalk {

std::string type_text(const FourCC& type) {
  std::string text(4, '?');
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t b = type[i];
    if (b >= 0x20 && b <= 0x7E) text[i] = static_cast<char>(b);
    else if (b == 0xA9) text[i] = '@';
  }
  return text;
}

namespace {

struct Row {
  FourCC type;
  BoxType box;
};

constexpr BoxType container{.role = Role::container};
constexpr BoxType decoded(Decoder decoder) { return {.role = Role::decoded, .decoder = decoder}; }
constexpr BoxType in_udta(Decoder decoder) {
  return {.role = Role::decoded, .decoder = decoder, .in_user_data = true};
}
constexpr BoxType counted = decoded(Decoder::sample_table);
constexpr BoxType asset = in_udta(Decoder::asset);

// Every type with a role other than a preview. A new decoder adds its rows here
// and its case in decoders.cpp.
constexpr Row TYPES[] = {
    {"moov"_4cc, container},
    {"udta"_4cc, container},
    {"trak"_4cc, container},
    {"mdia"_4cc, container},
    {"minf"_4cc, container},
    {"stbl"_4cc, container},
    {"edts"_4cc, container},
    {"meta"_4cc, {.role = Role::meta}},
    {"ilst"_4cc, {.role = Role::item_list}},
    {"dinf"_4cc, {.role = Role::container, .all_only = true}},
    {"keys"_4cc, {.role = Role::keys, .all_only = true}},
    {"Xtra"_4cc, {.role = Role::xtra}},
    {"free"_4cc, {.role = Role::line_only, .all_only = true, .top_line_only = true}},
    {"skip"_4cc, {.role = Role::line_only, .all_only = true, .top_line_only = true}},
    {"mdat"_4cc, {.top_line_only = true}},
    {"wide"_4cc, {.top_line_only = true}},
    {"mvhd"_4cc, decoded(Decoder::movie_header)},
    {"tkhd"_4cc, decoded(Decoder::track_header)},
    {"mdhd"_4cc, decoded(Decoder::media_header)},
    {"hdlr"_4cc, decoded(Decoder::handler)},
    {"ftyp"_4cc, {.role = Role::decoded, .decoder = Decoder::file_type, .top_decoded = true}},
    // A uuid line shows the UUID: its first 16 bytes; an XMP uuid is then read
    // whole, for the packet's lines.
    {"uuid"_4cc,
     {.role = Role::decoded, .decoder = Decoder::uuid, .top_decoded = true, .reads = 16}},
    {"stts"_4cc, counted},
    {"stsc"_4cc, counted},
    {"stco"_4cc, counted},
    {"co64"_4cc, counted},
    {"stss"_4cc, counted},
    {"ctts"_4cc, counted},
    {"elst"_4cc, counted},
    {"stsz"_4cc, counted},
    {"stz2"_4cc, counted},
    {"sgpd"_4cc, counted},
    {"sbgp"_4cc, counted},
    {"sdtp"_4cc, counted},
    {"dref"_4cc, counted},
    {"vmhd"_4cc, counted},
    {"smhd"_4cc, counted},
    {"stsd"_4cc, decoded(Decoder::sample_entries)},
    {"chpl"_4cc, in_udta(Decoder::chapters)},
    {"titl"_4cc, asset},
    {"dscp"_4cc, asset},
    {"cprt"_4cc, asset},
    {"perf"_4cc, asset},
    {"auth"_4cc, asset},
    {"gnre"_4cc, asset},
    {"albm"_4cc, asset},
    {"yrrc"_4cc, asset},
    {"kywd"_4cc, asset},
    {"rtng"_4cc, asset},
    {"clsf"_4cc, asset},
    {"loci"_4cc, asset},
    // The packet's line tells where it lies; the packet is read whole for its lines.
    {"XMP_"_4cc, in_udta(Decoder::xmp)},
    {"Exif"_4cc, in_udta(Decoder::exif)},
};

}  // namespace

BoxType box_type(const FourCC& type, const FourCC& parent) {
  BoxType row;
  if (type[0] == 0xA9) {
    row = in_udta(Decoder::quicktime_text);
  } else {
    for (const Row& r : TYPES) {
      if (r.type == type) {
        row = r.box;
        break;
      }
    }
  }
  if (row.in_user_data && parent != "udta"_4cc) return BoxType{};
  return row;
}

}  // namespace boxwalk
