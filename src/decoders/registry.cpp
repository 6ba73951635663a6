// registry.cpp: the one table of what each box type is to the listing.
#include "decoders/registry.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "decoders/codec_config.h"
#include "decoders/decoders.h"
#include "decoders/file_type.h"
#include "decoders/fragments.h"
#include "decoders/heif_properties.h"
#include "decoders/id3.h"
#include "decoders/media_boxes.h"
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
// A box a sample entry holds (a codec configuration, colour, aspect, ...): an
// item property of the same type reads the same way.
template <auto decode>
constexpr BoxType config{.role = Role::decoded, .decoder = by_bytes<decode>, .property = true};
// The item properties only images have: decoded in an ipco alone. `item_fact`:
// an item's line states their fields too.
template <auto decode>
constexpr BoxType image_property{
    .role = Role::decoded, .decoder = by_bytes<decode>, .only_in = "ipco"_4cc, .property = true};
template <auto decode>
constexpr BoxType image_fact{.role = Role::decoded,
                             .decoder = by_bytes<decode>,
                             .only_in = "ipco"_4cc,
                             .property = true,
                             .item_fact = true};
// A box decoded from its bytes alone, with entries where it has them.
template <auto decode>
constexpr BoxType boxed = decoded({.box = box_of_bytes<decode>});
// The boxes a meta that holds items lists itself, in the box that holds them.
constexpr BoxType item_box(ItemBox box, FourCC parent) { return {.only_in = parent, .item_box = box}; }
constexpr BoxType asset = in_udta({.lines = list_3gpp_asset});
// A type that stands at the top level of real files: one of them reaching
// past the end of the file means the file lost its end (listing/diagnosis.h).
constexpr BoxType at_top(BoxType row) {
  row.top_level = true;
  return row;
}

// Every type with a role other than a preview. A new decoder is its function
// and its rows here.
constexpr Row TYPES[] = {
    {"moov"_4cc, at_top(container)},
    {"udta"_4cc, at_top(container)},
    {"trak"_4cc, container},
    {"mdia"_4cc, container},
    {"minf"_4cc, container},
    {"stbl"_4cc, container},
    {"edts"_4cc, container},
    {"meta"_4cc, at_top(BoxType{.role = Role::meta})},
    {"ilst"_4cc, {.role = Role::item_list}},
    {"dinf"_4cc, all_container},
    {"mvex"_4cc, all_container},
    {"moof"_4cc, at_top(BoxType{.role = Role::container, .all_only = true, .top_opened = true})},
    {"traf"_4cc, all_container},
    {"mfra"_4cc, at_top(BoxType{.role = Role::container, .all_only = true, .top_opened = true})},
    {"sinf"_4cc, all_container},
    {"schi"_4cc, all_container},
    {"tref"_4cc, all_container},
    {"gmhd"_4cc, all_container},
    {"wave"_4cc, all_container},
    {"rinf"_4cc, all_container},
    {"tmcd"_4cc, {.role = Role::container, .all_only = true, .only_in = "gmhd"_4cc}},
    {"keys"_4cc, {.role = Role::keys, .all_only = true}},
    {"Xtra"_4cc, {.role = Role::xtra}},
    {"free"_4cc, at_top(BoxType{.role = Role::line_only, .all_only = true, .top_line_only = true})},
    {"skip"_4cc, at_top(BoxType{.role = Role::line_only, .all_only = true, .top_line_only = true})},
    {"mdat"_4cc, at_top(BoxType{.top_line_only = true})},
    {"wide"_4cc, at_top(BoxType{.top_line_only = true})},
    {"mvhd"_4cc, decoded(by_bytes<decode_movie_header>)},
    {"tkhd"_4cc, decoded({.fields = fields_in_movie_time<decode_track_header>})},
    {"mdhd"_4cc, decoded(by_bytes<decode_media_header>)},
    {"hdlr"_4cc, decoded(by_bytes<decode_handler>)},
    {"ftyp"_4cc, at_top(BoxType{.role = Role::decoded, .decoder = by_bytes<decode_file_type>, .top_decoded = true})},
    // A uuid line shows the UUID: its first 16 bytes; an XMP uuid is then read
    // whole, for the packet's lines.
    {"uuid"_4cc,
     {.role = Role::decoded,
      .decoder = {.fields = uuid_fields, .packet = true},
      .top_decoded = true,
      .top_level = true,
      .reads = 16}},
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
    {"elst"_4cc, decoded({.box = box_in_movie_time<decode_edit_list>})},
    {"dref"_4cc, boxed<decode_data_reference>},
    {"vmhd"_4cc, decoded(by_bytes<decode_video_media_header>)},
    {"smhd"_4cc, decoded(by_bytes<decode_sound_media_header>)},
    {"gmin"_4cc, decoded(by_bytes<decode_base_media_info>)},
    {"tcmi"_4cc, decoded(by_bytes<decode_timecode_media_info>)},
    {"avcC"_4cc, config<decode_avc_config>},
    {"hvcC"_4cc, config<decode_hevc_config>},
    {"av1C"_4cc, config<decode_av1_config>},
    {"vpcC"_4cc, config<decode_vp_config>},
    {"esds"_4cc, config<decode_esds>},
    {"dOps"_4cc, config<decode_opus_config>},
    {"dac3"_4cc, config<decode_ac3_config>},
    {"dec3"_4cc, config<decode_eac3_config>},
    {"dfLa"_4cc, config<decode_flac_config>},
    {"alac"_4cc, config<decode_alac_config>},
    {"colr"_4cc, config<decode_colour>},
    {"pasp"_4cc, config<decode_pixel_aspect>},
    {"btrt"_4cc, config<decode_bitrate>},
    {"fiel"_4cc, config<decode_field_order>},
    {"clli"_4cc, config<decode_light_level>},
    {"mdcv"_4cc, config<decode_mastering_display>},
    {"chan"_4cc, config<decode_channel_layout>},
    {"clap"_4cc, config<decode_clean_aperture>},
    {"iods"_4cc, config<decode_object_descriptor>},
    {"cslg"_4cc, config<decode_composition_shift>},
    {"nmhd"_4cc, config<decode_null_media_header>},
    // QuickTime text's media information, in a gmhd; an item property of the type reads the same.
    {"text"_4cc, {.role = Role::decoded, .decoder = by_bytes<decode_text_media_info>, .only_in = "gmhd"_4cc}},
    {"text"_4cc, image_property<decode_text_media_info>},
    {"pcmC"_4cc, config<decode_pcm_config>},
    {"dac4"_4cc, config<decode_ac4_config>},
    {"dvcC"_4cc, config<decode_dolby_vision_config>},
    {"dvvC"_4cc, config<decode_dolby_vision_config>},
    {"vvcC"_4cc, config<decode_vvc_config>},
    {"lhvC"_4cc, config<decode_layered_hevc_config>},
    {"mhaC"_4cc, config<decode_mpegh_config>},
    {"tapt"_4cc, all_container},
    {"clef"_4cc, config<decode_aperture_size>},
    {"prof"_4cc, config<decode_aperture_size>},
    {"enof"_4cc, config<decode_aperture_size>},
    {"cmpd"_4cc, config<decode_component_definition>},
    {"uncC"_4cc, config<decode_uncompressed_config>},
    {"cmpC"_4cc, config<decode_compression_config>},
    {"icef"_4cc, config<decode_compressed_units>},
    {"ccst"_4cc, config<decode_coding_constraints>},
    {"auxi"_4cc, config<decode_auxiliary_info>},
    {"ftab"_4cc, config<decode_font_table>},
    {"ID32"_4cc, boxed<decode_id3_box>},
    {"mehd"_4cc, decoded({.box = box_in_movie_time<decode_mehd>})},
    {"mfhd"_4cc, boxed<decode_mfhd>},
    {"tfdt"_4cc, decoded({.box = box_in_media_time<decode_tfdt>})},
    {"trex"_4cc, decoded({.box = box_in_track_time<decode_trex>})},
    {"tfhd"_4cc, decoded({.box = box_in_track_time<decode_tfhd>})},
    {"trun"_4cc, decoded({.box = box_in_media_time<decode_trun>})},
    {"tfra"_4cc, boxed<decode_tfra>},
    {"sidx"_4cc, at_top(stream_box({.box = box_of_bytes<decode_sidx>}))},
    {"emsg"_4cc, stream_box({.box = box_of_bytes<decode_emsg>})},
    {"prft"_4cc, stream_box({.box = box_of_bytes<decode_prft>})},
    {"mfro"_4cc, stream_box({.box = box_of_bytes<decode_mfro>})},
    {"styp"_4cc, at_top(stream_box(by_bytes<decode_file_type>))},
    {"pssh"_4cc, stream_box({.box = box_of_bytes<decode_pssh>})},
    {"frma"_4cc, boxed<decode_frma>},
    {"schm"_4cc, boxed<decode_schm>},
    {"tenc"_4cc, boxed<decode_tenc>},
    {"senc"_4cc, boxed<decode_senc>},
    {"saiz"_4cc, boxed<decode_saiz>},
    {"saio"_4cc, boxed<decode_saio>},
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
    // Item properties only images have.
    {"ispe"_4cc, image_fact<decode_image_size>},
    {"pixi"_4cc, image_property<decode_pixel_information>},
    {"irot"_4cc, image_fact<decode_rotation>},
    {"imir"_4cc, image_property<decode_mirror>},
    {"auxC"_4cc, image_fact<decode_auxiliary_type>},
    {"lsel"_4cc, image_property<decode_layer_selector>},
    {"a1op"_4cc, image_property<decode_operating_point>},
    {"a1lx"_4cc, image_property<decode_layered_image_sizes>},
    // The item boxes of a meta that holds items, listed by it.
    {"pitm"_4cc, item_box(ItemBox::primary, "meta"_4cc)},
    {"iinf"_4cc, item_box(ItemBox::infos, "meta"_4cc)},
    {"infe"_4cc, item_box(ItemBox::info_entry, "iinf"_4cc)},
    {"iloc"_4cc, item_box(ItemBox::locations, "meta"_4cc)},
    {"iref"_4cc, item_box(ItemBox::references, "meta"_4cc)},
    {"grpl"_4cc, item_box(ItemBox::groups, "meta"_4cc)},
    {"idat"_4cc, item_box(ItemBox::data, "meta"_4cc)},
    {"iprp"_4cc, item_box(ItemBox::properties, "meta"_4cc)},
    {"ipco"_4cc, item_box(ItemBox::property_container, "iprp"_4cc)},
    {"ipma"_4cc, item_box(ItemBox::associations, "iprp"_4cc)},
    // Progressive download information: no role, but a type that stands at the top level.
    {"pdin"_4cc, at_top({})},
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
    for (; it != TYPE_INDEX.end() && it->key == key; ++it) {
      const BoxType& candidate = TYPES[it->row].box;
      if (candidate.only_in == FourCC{} || candidate.only_in == parent) {
        row = candidate;
        break;
      }
    }
  }
  if (row.in_user_data && parent != "udta"_4cc) return BoxType{};
  return row;
}

}  // namespace boxwalk
