// box_types.cpp: the one table of what each box type is to the listing.
#include "walk/box_types.h"

#include <algorithm>
#include <array>
#include <iterator>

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
// A table's line shows its count: the fields before the entries (at most 20
// bytes, sgpd's of version 2) and the payload's length say it.
constexpr BoxType counted{.role = Role::decoded, .decoder = Decoder::sample_table, .reads = 20};
// Containers of tracks, fragments and protection: the plain
// listing shows them as leaves.
constexpr BoxType all_container{.role = Role::container, .all_only = true};
// Boxes of segments and streams that stand at the top level too.
constexpr BoxType stream_box(Decoder decoder) {
  return {.role = Role::decoded, .decoder = decoder, .top_decoded = true};
}
constexpr BoxType codec = decoded(Decoder::codec_config);
constexpr BoxType fragment = decoded(Decoder::fragment);
constexpr BoxType protection = decoded(Decoder::protection);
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
    {"dinf"_4cc, all_container},
    {"mvex"_4cc, all_container},
    {"moof"_4cc, {.role = Role::container, .all_only = true, .top_opened = true}},
    {"traf"_4cc, all_container},
    {"mfra"_4cc, {.role = Role::container, .all_only = true, .top_opened = true}},
    {"sinf"_4cc, all_container},
    {"schi"_4cc, all_container},
    {"tref"_4cc, all_container},
    {"gmhd"_4cc, all_container},
    {"wave"_4cc, all_container},
    {"rinf"_4cc, all_container},
    {"tmcd"_4cc, {.role = Role::container, .all_only = true, .only_in = "gmhd"_4cc}},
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
    {"stsz"_4cc, counted},
    {"stz2"_4cc, counted},
    {"sgpd"_4cc, counted},
    {"sbgp"_4cc, counted},
    {"sdtp"_4cc, counted},
    {"elst"_4cc, decoded(Decoder::edit_list)},
    {"dref"_4cc, decoded(Decoder::data_reference)},
    {"vmhd"_4cc, decoded(Decoder::video_media)},
    {"smhd"_4cc, decoded(Decoder::sound_media)},
    {"gmin"_4cc, decoded(Decoder::base_media_info)},
    {"tcmi"_4cc, decoded(Decoder::timecode_media)},
    {"avcC"_4cc, codec},
    {"hvcC"_4cc, codec},
    {"av1C"_4cc, codec},
    {"vpcC"_4cc, codec},
    {"esds"_4cc, codec},
    {"dOps"_4cc, codec},
    {"dac3"_4cc, codec},
    {"dec3"_4cc, codec},
    {"dfLa"_4cc, codec},
    {"alac"_4cc, codec},
    {"colr"_4cc, codec},
    {"pasp"_4cc, codec},
    {"btrt"_4cc, codec},
    {"fiel"_4cc, codec},
    {"clli"_4cc, codec},
    {"mdcv"_4cc, codec},
    {"chan"_4cc, codec},
    {"clap"_4cc, codec},
    {"mehd"_4cc, fragment},
    {"mfhd"_4cc, fragment},
    {"tfdt"_4cc, fragment},
    {"trex"_4cc, fragment},
    {"tfhd"_4cc, fragment},
    {"trun"_4cc, fragment},
    {"tfra"_4cc, fragment},
    {"sidx"_4cc, stream_box(Decoder::fragment)},
    {"emsg"_4cc, stream_box(Decoder::fragment)},
    {"prft"_4cc, stream_box(Decoder::fragment)},
    {"mfro"_4cc, stream_box(Decoder::fragment)},
    {"styp"_4cc, stream_box(Decoder::file_type)},
    {"pssh"_4cc, stream_box(Decoder::protection)},
    {"frma"_4cc, protection},
    {"schm"_4cc, protection},
    {"tenc"_4cc, protection},
    {"senc"_4cc, protection},
    {"saiz"_4cc, protection},
    {"saio"_4cc, protection},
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

// TYPES by type, the first row of a type first (as a scan would find it).
struct IndexEntry {
  std::uint32_t key;
  std::size_t row;
  constexpr bool operator<(const IndexEntry& other) const {
    return key != other.key ? key < other.key : row < other.row;
  }
};
constexpr auto TYPE_INDEX = [] {
  std::array<IndexEntry, std::size(TYPES)> index{};
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = {type_key(TYPES[i].type), i};
  std::sort(index.begin(), index.end());
  return index;
}();

}  // namespace

BoxType box_type(const FourCC& type, const FourCC& parent) {
  BoxType row;
  if (parent == "tref"_4cc) {
    row = decoded(Decoder::track_reference);  // each child names the tracks it refers to
  } else if (parent == "dref"_4cc) {
    row = decoded(Decoder::data_entry);       // url , urn , alis, ...
  } else if (type[0] == 0xA9) {
    row = in_udta(Decoder::quicktime_text);
  } else {
    // Every box of a listing is looked up: a search of the sorted index, not a
    // scan of the table.
    const std::uint32_t key = type_key(type);
    const auto* it = std::lower_bound(TYPE_INDEX.begin(), TYPE_INDEX.end(), key,
                                      [](const IndexEntry& e, std::uint32_t k) { return e.key < k; });
    if (it != TYPE_INDEX.end() && it->key == key) row = TYPES[it->row].box;
  }
  if (row.in_user_data && parent != "udta"_4cc) return BoxType{};
  if (row.only_in != FourCC{} && parent != row.only_in) return BoxType{};
  return row;
}

}  // namespace boxwalk
