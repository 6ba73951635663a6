// registry.cpp: the one table of what each box type is to the listing.
#include "decoders/registry.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "decoders/codec_config.h"
#include "decoders/decoders.h"
#include "decoders/file_type.h"
#include "decoders/fragments.h"
#include "decoders/id3.h"
#include "decoders/media_header.h"
#include "decoders/protection.h"
#include "decoders/sample_table.h"
#include "decoders/track_headers.h"

namespace boxwalk {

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
// The decoders of one set of fields, of bytes alone or of the type and bytes.
template <auto decode>
constexpr Decoder by_bytes{.fields = fields_of_bytes<decode>};
template <auto decode>
constexpr Decoder by_type{.fields = fields_of_type<decode>};
// A table's line shows its count: the fields before the entries (at most 20
// bytes, sgpd's of version 2) and the payload's length say it.
constexpr BoxType counted{.role = Role::decoded, .decoder = {.fields = sample_table_fields}, .reads = 20};
// Containers of tracks, fragments and protection: the plain
// listing shows them as leaves.
constexpr BoxType all_container{.role = Role::container, .all_only = true};
// Boxes of segments and streams that stand at the top level too.
constexpr BoxType stream_box(Decoder decoder) {
  return {.role = Role::decoded, .decoder = decoder, .top_decoded = true};
}
constexpr BoxType codec = decoded(by_type<decode_codec_config>);
constexpr BoxType fragment = decoded({.box = fragment_box});
constexpr BoxType protection = decoded({.box = box_of_type<decode_protection_box>});
constexpr BoxType asset = in_udta({.lines = list_3gpp_asset});

// Every type with a role other than a preview. A new decoder is its function
// and its rows here.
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
    {"mvhd"_4cc, decoded(by_bytes<decode_movie_header>)},
    {"tkhd"_4cc, decoded({.fields = track_header_fields})},
    {"mdhd"_4cc, decoded(by_bytes<decode_media_header>)},
    {"hdlr"_4cc, decoded(by_bytes<decode_handler>)},
    {"ftyp"_4cc, {.role = Role::decoded, .decoder = by_bytes<decode_file_type>, .top_decoded = true}},
    // A uuid line shows the UUID: its first 16 bytes; an XMP uuid is then read
    // whole, for the packet's lines.
    {"uuid"_4cc,
     {.role = Role::decoded, .decoder = {.fields = uuid_fields, .packet = true}, .top_decoded = true, .reads = 16}},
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
    {"elst"_4cc, decoded({.box = edit_list_box})},
    {"dref"_4cc, decoded({.box = box_of_bytes<decode_data_reference>})},
    {"vmhd"_4cc, decoded(by_bytes<decode_video_media_header>)},
    {"smhd"_4cc, decoded(by_bytes<decode_sound_media_header>)},
    {"gmin"_4cc, decoded(by_bytes<decode_base_media_info>)},
    {"tcmi"_4cc, decoded(by_bytes<decode_timecode_media_info>)},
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
    {"iods"_4cc, codec},
    {"cslg"_4cc, codec},
    {"nmhd"_4cc, codec},
    {"text"_4cc, {.role = Role::decoded, .decoder = by_type<decode_codec_config>, .only_in = "gmhd"_4cc}},
    {"pcmC"_4cc, codec},
    {"dac4"_4cc, codec},
    {"dvcC"_4cc, codec},
    {"dvvC"_4cc, codec},
    {"vvcC"_4cc, codec},
    {"lhvC"_4cc, codec},
    {"mhaC"_4cc, codec},
    {"tapt"_4cc, all_container},
    {"clef"_4cc, codec},
    {"prof"_4cc, codec},
    {"enof"_4cc, codec},
    {"cmpd"_4cc, codec},
    {"uncC"_4cc, codec},
    {"cmpC"_4cc, codec},
    {"icef"_4cc, codec},
    {"ccst"_4cc, codec},
    {"auxi"_4cc, codec},
    {"ftab"_4cc, codec},
    {"ID32"_4cc, decoded({.box = box_of_bytes<decode_id3_box>})},
    {"mehd"_4cc, fragment},
    {"mfhd"_4cc, fragment},
    {"tfdt"_4cc, fragment},
    {"trex"_4cc, fragment},
    {"tfhd"_4cc, fragment},
    {"trun"_4cc, fragment},
    {"tfra"_4cc, fragment},
    {"sidx"_4cc, stream_box({.box = fragment_box})},
    {"emsg"_4cc, stream_box({.box = fragment_box})},
    {"prft"_4cc, stream_box({.box = fragment_box})},
    {"mfro"_4cc, stream_box({.box = fragment_box})},
    {"styp"_4cc, stream_box(by_bytes<decode_file_type>)},
    {"pssh"_4cc, stream_box({.box = box_of_type<decode_protection_box>})},
    {"frma"_4cc, protection},
    {"schm"_4cc, protection},
    {"tenc"_4cc, protection},
    {"senc"_4cc, protection},
    {"saiz"_4cc, protection},
    {"saio"_4cc, protection},
    {"stsd"_4cc, decoded({.lines = list_sample_description})},
    {"chpl"_4cc, in_udta({.lines = list_chapters})},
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
    {"XMP_"_4cc, in_udta({.fields = xmp_fields, .packet = true})},
    {"Exif"_4cc, in_udta({.packet = true})},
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
    row = decoded(by_bytes<decode_track_reference>);  // each child names the tracks it refers to
  } else if (parent == "dref"_4cc) {
    row = decoded(by_type<decode_data_entry>);  // url , urn , alis, ...
  } else if ((type == "keys"_4cc && parent == "stsd"_4cc) || parent == "keys"_4cc) {
    // Boxed metadata's key table (in an stsd's mebx entry; the walk's path
    // names no entry), and each key in it (named by its local ID), hold
    // boxes; the keys of a meta are read by their own reader, never walked.
    row = all_container;
  } else if (type[0] == 0xA9) {
    row = in_udta({.lines = list_quicktime_text});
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
