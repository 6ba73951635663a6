// decoder_rows.h: the registry's decoders as the tests expect to find them in
// its rows, by the names the tests use.
#pragma once

#include <optional>
#include <utility>

#include "decoders/codec_config.h"
#include "decoders/decoders.h"
#include "decoders/file_type.h"
#include "decoders/fragments.h"
#include "decoders/heif_properties.h"
#include "decoders/media_boxes.h"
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
inline constexpr Decoder edit_list{.box = box_in_movie_time<decode_edit_list>};
inline constexpr Decoder id3{.box = box_of_bytes<decode_id3_box>};
inline constexpr Decoder avc_config{.fields = fields_of_bytes<decode_avc_config>};
inline constexpr Decoder sidx{.box = box_of_bytes<decode_sidx>};
inline constexpr Decoder pssh{.box = box_of_bytes<decode_pssh>};
inline constexpr Decoder text_media_info{.fields = fields_of_bytes<decode_text_media_info>};
inline constexpr Decoder image_size{.fields = fields_of_bytes<decode_image_size>};

}  // namespace boxwalk::test::decoder

namespace boxwalk::test {

// What the type table's row of `type` in `parent` decodes from `payload` (the
// box's whole payload, at offset 0), in what the walk knows (`context`): its
// fields, and its entries where it has them; nothing where the row names no
// decoder of fields or of a box, or the bytes do not fit it.
inline std::optional<DecodedBox> decode_by_row(const FourCC& type, const FourCC& parent, Bytes payload,
                                               const Context& context = {}) {
  const BoxType row = box_type(type, parent);
  if (row.decoder.box) return row.decoder.box(type, payload, context);
  if (!row.decoder.fields) return std::nullopt;
  auto fields = row.decoder.fields(type, ByteRun{0, payload}, payload.size(), context);
  if (!fields) return std::nullopt;
  DecodedBox decoded;
  decoded.fields = std::move(*fields);
  return decoded;
}

}  // namespace boxwalk::test
