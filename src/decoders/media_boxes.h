// media_boxes.h: more boxes of tracks, sample entries and image items, each
// read by a small decoder of the codec_config.h kind (the box's payload in,
// its fields out, nothing when the bytes do not fit the layout): the movie's
// object descriptor, the composition shift, the null and text media headers,
// the configurations of PCM, AC-4, Dolby Vision, VVC, layered HEVC and MPEG-H
// audio, the track's aperture sizes, the uncompressed-image boxes, the
// reference and auxiliary track boxes, and QuickTime text's font table.
#pragma once

#include "decoders/codec_config.h"

namespace boxwalk {

// iods: od_id [url] | od_profile scene_profile audio_profile visual_profile graphics_profile
FieldList decode_object_descriptor(Bytes payload);
// cslg: shift least_delta greatest_delta start end (composition to decode)
FieldList decode_composition_shift(Bytes payload);
// nmhd: no fields (version and flags alone)
FieldList decode_null_media_header(Bytes payload);
// text in a gmhd: its matrix, as a track header's (rotation [mirror] or matrix)
FieldList decode_text_media_info(Bytes payload);
// pcmC: little_endian sample_size
FieldList decode_pcm_config(Bytes payload);
// dac4: dsi_version bitstream_version sample_rate frame_rate_index presentations
FieldList decode_ac4_config(Bytes payload);
// dvcC, dvvC: version profile level rpu enhancement_layer base_layer [compatibility]
FieldList decode_dolby_vision_config(Bytes payload);
// vvcC: nal_length [ols chroma bit_depth profile tier level]
FieldList decode_vvc_config(Bytes payload);
// lhvC: version nal_length temporal_layers vps sps pps
FieldList decode_layered_hevc_config(Bytes payload);
// mhaC: version profile_level channel_layout config_size
FieldList decode_mpegh_config(Bytes payload);
// clef, prof, enof (in a tapt): width height
FieldList decode_aperture_size(Bytes payload);
// cmpd: components types (a component type by its name, or its number)
FieldList decode_component_definition(Bytes payload);
// uncC: version profile, and for version 0 components bit_depths sampling
//   interleave block_size pixel_size row_align tile_align tile_columns tile_rows
FieldList decode_uncompressed_config(Bytes payload);
// cmpC: compression_type unit_type
FieldList decode_compression_config(Bytes payload);
// icef: units offset_bits size_bits
FieldList decode_compressed_units(Bytes payload);
// ccst: all_intra intra_prediction max_references
FieldList decode_coding_constraints(Bytes payload);
// auxi: aux_track_type
FieldList decode_auxiliary_info(Bytes payload);
// ftab: fonts ("ID name" pairs, comma-separated)
FieldList decode_font_table(Bytes payload);

}  // namespace boxwalk
