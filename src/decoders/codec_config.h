// codec_config.h: the codec configuration boxes and the other boxes a sample
// entry holds. An image file's item properties of these types are the same
// boxes and go through the same decoders (heif_properties.h), so a box says the
// same fields wherever it sits. Each takes the box's payload
// (after its 8- or 16-byte header) and returns its fields, or nothing when the
// bytes do not fit the layout. Names are words where they are one token, texts
// where they have spaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/box.h"
#include "records/records.h"

namespace boxwalk {

using FieldList = std::optional<std::vector<Field>>;

// avcC: version profile profile_name compatibility level nal_length sps pps
//   [chroma bit_depth bit_depth_chroma] (High profiles, when present)
FieldList decode_avc_config(Bytes payload);
// hvcC: version profile profile_name [profile_space] tier level chroma bit_depth
//   bit_depth_chroma frame_rate nal_length, then one count per NAL array: vps sps pps sei
FieldList decode_hevc_config(Bytes payload);
// av1C: version profile profile_name level tier bit_depth monochrome chroma
//   [initial_delay]
FieldList decode_av1_config(Bytes payload);
// vpcC: version profile level bit_depth chroma full_range [primaries transfer matrix]
FieldList decode_vp_config(Bytes payload);
// esds: es_id object_type object stream_type stream buffer_size max_bitrate
//   avg_bitrate, then for MPEG-4 audio audio_object_type audio_object sample_rate
//   channel_config, and for MPEG-4 video profile_level
FieldList decode_esds(Bytes payload);
// dOps: version channels pre_skip input_sample_rate output_gain mapping_family
//   [streams coupled]
FieldList decode_opus_config(Bytes payload);
// dac3: sample_rate bsid bsmod acmod channels lfe bitrate
FieldList decode_ac3_config(Bytes payload);
// dec3: bitrate substreams, then the first substream's sample_rate bsid bsmod
//   acmod channels lfe dependent
FieldList decode_eac3_config(Bytes payload);
// dfLa: sample_rate channels bits_per_sample samples min_block max_block blocks
FieldList decode_flac_config(Bytes payload);
// alac (the configuration box, not the sample entry): frame_length bit_depth
//   channels max_run max_frame_bytes avg_bitrate sample_rate
FieldList decode_alac_config(Bytes payload);
// colr: colour_type, then for nclx/nclc primaries transfer matrix [full_range],
//   for prof/rICC icc_size [icc_class icc_space] [description]
FieldList decode_colour(Bytes payload);
// pasp: h_spacing v_spacing
FieldList decode_pixel_aspect(Bytes payload);
// btrt: buffer_size max_bitrate avg_bitrate
FieldList decode_bitrate(Bytes payload);
// fiel: fields order (order as a number: 0, 1, 6, 9, 14)
FieldList decode_field_order(Bytes payload);
// clli: max_cll max_fall (cd/m²)
FieldList decode_light_level(Bytes payload);
// mdcv: green_x green_y blue_x blue_y red_x red_y white_x white_y (CIE 1931,
//   decimals) max_luminance min_luminance (cd/m², decimals)
FieldList decode_mastering_display(Bytes payload);
// chan: layout_tag [layout] [channels] bitmap descriptions
FieldList decode_channel_layout(Bytes payload);
// clap: clean_width clean_height horiz_offset vert_offset (fractions "n/d")
FieldList decode_clean_aperture(Bytes payload);

// The description of an ICC profile (its `desc` tag, v2 text or v4 `mluc`),
// or nothing.
std::optional<std::string> icc_description(Bytes profile);

}  // namespace boxwalk
