// decoders.cpp: which decoder reads which box in Mode::all.
#include "decoders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "chapters.h"
#include "decoders/codec_config.h"
#include "decoders/fragments.h"
#include "decoders/names.h"
#include "decoders/protection.h"
#include "decoders/sample_entries.h"
#include "decoders/track_headers.h"
#include "dump.h"
#include "file_type.h"
#include "media_header.h"
#include "render.h"
#include "sample_table.h"
#include "user_text.h"

namespace boxwalk {

namespace {

// One value that covers the whole payload.
std::vector<DecodedValue> whole(const ByteRun& payload, std::vector<Field> fields) {
  return {DecodedValue{std::nullopt, payload.offset, payload.bytes.size(), payload.bytes,
                       std::move(fields)}};
}

// The values of a box in a `udta`, or nothing.
std::optional<std::vector<DecodedValue>> user_data_values(const std::string& type,
                                                          const BoxRecord& box,
                                                          const ByteRun& payload) {
  if (box.type[0] == 0xA9) {
    auto values = decode_quicktime_text(payload);
    // A location also as signed degrees (names hook).
    if (values && is_location_item(type)) {
      for (DecodedValue& value : *values) {
        if (auto point = iso6709_fields(value.fields.back().text)) {
          value.fields.insert(value.fields.end(), point->begin(), point->end());
        }
      }
    }
    return values;
  }
  if (is_3gpp_asset_type(type)) return decode_3gpp_asset(type, payload);
  if (type == "XMP_") return whole(payload, xmp_packet_fields(payload.offset, payload.bytes.size()));
  return std::nullopt;
}

// The values of a leaf anywhere, or nothing.
std::optional<std::vector<DecodedValue>> leaf_values(const std::string& type,
                                                     const ByteRun& payload) {
  // Padding: the box line alone, however long.
  if (type == "free" || type == "skip") return std::vector<DecodedValue>();
  std::optional<std::vector<Field>> fields;
  if (type == "mvhd") fields = decode_movie_header(payload.bytes);
  else if (type == "tkhd") fields = decode_track_header(payload.bytes);
  else if (type == "mdhd") fields = decode_media_header(payload.bytes);
  else if (type == "hdlr") fields = decode_handler(payload.bytes);
  else if (type == "ftyp") fields = decode_file_type(payload.bytes);
  else if (type == "uuid") fields = decode_uuid(payload.bytes, payload.offset, payload.bytes.size());
  else if (is_sample_table_type(type)) fields = decode_sample_table(type, payload.bytes);
  if (!fields) return std::nullopt;
  if (fields->empty()) return std::vector<DecodedValue>();  // the box line alone
  return whole(payload, std::move(*fields));
}

// The type of the box that holds `box`, or "" at the top level.
std::string parent_type(const BoxRecord& box) {
  return box.path.size() >= 2 ? type_text(box.path[box.path.size() - 2]) : std::string();
}

std::optional<DecodedBox> as_box(std::optional<std::vector<Field>> fields) {
  if (!fields) return std::nullopt;
  DecodedBox out;
  out.fields = std::move(*fields);
  return out;
}

// The decoders of tracks, codecs, fragments and protection, by type and, for
// references and data entries, by the box that holds them.
std::optional<DecodedBox> decode_track_box(const std::string& type, const BoxRecord& box,
                                           const ByteRun& payload) {
  const Bytes bytes = payload.bytes;
  const std::string parent = parent_type(box);
  if (parent == "tref") return as_box(decode_track_reference(bytes));
  if (parent == "dref") return as_box(decode_data_entry(type, bytes));
  if (type == "stsd") return decode_sample_description(bytes);
  if (type == "elst") return decode_edit_list(bytes);
  if (type == "dref") return decode_data_reference(bytes);
  if (type == "vmhd") return as_box(decode_video_media_header(bytes));
  if (type == "smhd") return as_box(decode_sound_media_header(bytes));
  if (type == "gmin") return as_box(decode_base_media_info(bytes));
  if (type == "tcmi") return as_box(decode_timecode_media_info(bytes));
  if (type == "styp") return as_box(decode_file_type(bytes));
  if (is_codec_config_type(type)) return as_box(decode_codec_config(type, bytes));
  if (is_fragment_type(type)) return decode_fragment_box(type, bytes);
  if (is_protection_type(type)) return decode_protection_box(type, bytes);
  return std::nullopt;
}

// The first timecode of a timecode track whose sample description `box` is:
// its stbl siblings after it are searched (sample tables only) for the sample
// size and first chunk offset; a sample of 4 bytes that lies in the file holds
// the frame number.
std::optional<std::string> first_timecode(const FileView& file, const BoxRecord& box,
                                          const std::vector<Field>& entry) {
  std::uint32_t frames = 0;
  bool drop_frame = false;
  for (const Field& f : entry) {
    if (f.name == "frames") frames = static_cast<std::uint32_t>(f.number);
    if (f.name == "drop_frame") drop_frame = f.boolean;
  }
  std::optional<std::uint64_t> sample_size, offset;
  std::uint64_t pos = box.offset + box.size;
  for (int i = 0; i < 16 && (!sample_size || !offset); ++i) {
    const auto header = header_within(file, pos, file.end());
    if (!header) return std::nullopt;
    const std::string type = file.type(pos).value_or("");
    if (!is_sample_table_type(type) || !file.holds(pos, std::min<std::uint64_t>(header->size, 24))) {
      return std::nullopt;
    }
    const Bytes head = file.bytes(pos, std::min<std::uint64_t>(header->size, 24));
    if (type == "stsz") {
      const auto size = read_u32_be(head, 12);
      const auto count = read_u32_be(head, 16);
      if (size && count && *count >= 1) sample_size = *size;
    } else if (type == "stco" || type == "co64") {
      const auto count = read_u32_be(head, 12);
      if (!count || *count == 0) return std::nullopt;
      if (type == "stco") {
        if (const auto at = read_u32_be(head, 16)) offset = *at;
      } else {
        offset = read_u64_be(head, 16);
      }
    }
    pos += header->size;
  }
  if (sample_size != 4u || !offset || !file.holds(*offset, 4)) return std::nullopt;
  return timecode_text(*read_u32_be(file.bytes(*offset, 4), 0), frames, drop_frame);
}

// Tells `out` about a decoded box: its line, its entries one level below, and
// the boxes nested in each entry (or in the box itself) walked below them.
void emit_decoded_box(const FileView& file, const BoxRecord& box, const ByteRun& payload,
                      const DecodedBox& decoded, Printer& out) {
  // No fields: the box line alone.
  out.decoded(box, decoded.fields.empty() ? std::vector<DecodedValue>() : whole(payload, decoded.fields));
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    const DecodedEntry& entry = decoded.entries[i];
    out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1),
                          payload.offset + entry.offset, entry.fields});
    if (entry.children_end > entry.children_at) {
      dump_children(file, payload.offset + entry.children_at, payload.offset + entry.children_end,
                    box.depth + 2, out, Mode::all, box.path);
    }
  }
  if (decoded.children_at) {
    dump_children(file, payload.offset + *decoded.children_at,
                  payload.offset + payload.bytes.size(), box.depth + 1, out, Mode::all, box.path);
  }
}

}  // namespace

bool is_stream_box_type(std::string_view type) {
  return type == "sidx" || type == "styp" || type == "emsg" || type == "prft" || type == "pssh" ||
         type == "mfro";
}

bool list_decoded_leaf(const FileView& file, const BoxRecord& box, Printer& out) {
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = box.size - box.header_length;
  if (!file.holds(payload_start, length)) return false;
  const ByteRun payload{payload_start, file.bytes(payload_start, length)};
  const std::string type = type_text(box.type);
  const bool in_user_data = box.path.size() >= 2 && type_text(box.path[box.path.size() - 2]) == "udta";

  if (type == "chpl" && in_user_data) {
    const auto chapters = decode_chapters(payload.bytes);
    if (!chapters) return false;
    out.decoded(box, whole(payload, {Field::of_number("count", chapters->size())}));
    for (std::size_t i = 0; i < chapters->size(); ++i) {
      const Chapter& chapter = (*chapters)[i];
      out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1),
                            payload_start + chapter.offset,
                            {Field::of_word("start", chapter_time(chapter.start)),
                             Field::of_text("title", chapter.title)}});
    }
    return true;
  }
  // Tracks, codecs and fragments (type table hook: one entry per decoder).
  if (auto decoded = decode_track_box(type, box, payload)) {
    for (DecodedEntry& entry : decoded->entries) {
      if (type == "stsd" && entry.fields[0].text == "tmcd") {
        if (auto timecode = first_timecode(file, box, entry.fields)) {
          entry.fields.push_back(Field::of_word("first_timecode", std::move(*timecode)));
        }
      }
    }
    emit_decoded_box(file, box, payload, *decoded, out);
    return true;
  }
  auto values = in_user_data ? user_data_values(type, box, payload) : std::nullopt;
  if (!values) values = leaf_values(type, payload);
  if (!values) return false;
  out.decoded(box, *values);
  return true;
}

void list_top_level_leaf(const FileView& file, const BoxRecord& box, Printer& out) {
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = box.size - box.header_length;
  const std::string type = type_text(box.type);
  if (type == "mdat" || type == "free" || type == "skip" || type == "wide") {
    out.decoded(box, {});
    return;
  }
  // Segment and event boxes of streams (type table hook).
  if (is_stream_box_type(type) && list_decoded_leaf(file, box, out)) return;
  // A uuid line shows 16 bytes; a preview 80, and whether there are more.
  const std::uint64_t shown = std::min<std::uint64_t>(length, type == "uuid" ? 16 : PREVIEW_LIMIT + 1);
  if (!file.holds(payload_start, shown)) return;
  const Bytes head = file.bytes(payload_start, shown);
  std::optional<std::vector<Field>> fields;
  if (type == "ftyp" && file.holds(payload_start, length)) {
    fields = decode_file_type(file.bytes(payload_start, length));
  } else if (type == "uuid") {
    fields = decode_uuid(head, payload_start, length);
  }
  std::vector<DecodedValue> values{DecodedValue{std::nullopt, payload_start, length, head, {}}};
  if (fields) values[0].fields = std::move(*fields);
  out.decoded(box, values);
}

}  // namespace boxwalk
