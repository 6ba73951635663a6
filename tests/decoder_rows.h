// decoder_rows.h: the registry's decoders as the tests expect to find them in
// its rows, by the names the tests use.
#pragma once

#include "decoders/codec_config.h"
#include "decoders/decoders.h"
#include "decoders/file_type.h"
#include "decoders/fragments.h"
#include "decoders/id3.h"
#include "decoders/media_header.h"
#include "decoders/protection.h"
#include "decoders/registry.h"
#include "decoders/sample_table.h"
#include "decoders/track_headers.h"

namespace boxwalk::test::decoder {

inline constexpr Decoder none{};
inline constexpr Decoder movie_header{.fields = fields_of_bytes<decode_movie_header>};
inline constexpr Decoder sample_table{.fields = sample_table_fields};
inline constexpr Decoder sample_entries{.lines = list_sample_description};
inline constexpr Decoder chapters{.lines = list_chapters};
inline constexpr Decoder quicktime_text{.lines = list_quicktime_text};
inline constexpr Decoder asset{.lines = list_3gpp_asset};
inline constexpr Decoder xmp{.fields = xmp_fields, .packet = true};
inline constexpr Decoder track_reference{.fields = fields_of_bytes<decode_track_reference>};
inline constexpr Decoder data_entry{.fields = fields_of_type<decode_data_entry>};
inline constexpr Decoder edit_list{.box = edit_list_box};
inline constexpr Decoder codec_config{.fields = fields_of_type<decode_codec_config>};
inline constexpr Decoder fragment{.box = fragment_box};
inline constexpr Decoder id3{.box = box_of_bytes<decode_id3_box>};
inline constexpr Decoder protection{.box = box_of_type<decode_protection_box>};

}  // namespace boxwalk::test::decoder
