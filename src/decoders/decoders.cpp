// decoders.cpp: runs the decoder the type table names for a box.
#include "decoders/decoders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "decoders/chapters.h"
#include "decoders/codec_config.h"
#include "decoders/file_type.h"
#include "decoders/fragments.h"
#include "decoders/media_header.h"
#include "decoders/packets.h"
#include "print/preview.h"
#include "decoders/names.h"
#include "decoders/protection.h"
#include "decoders/sample_entries.h"
#include "decoders/sample_table.h"
#include "decoders/track_headers.h"
#include "decoders/user_text.h"
#include "decoders/salvage.h"
#include "walk/box_cursor.h"
#include "walk/byte_reader.h"

namespace boxwalk {

namespace {

// One value that covers the whole payload of `length` bytes, of which
// `payload` holds those the decoder read.
std::vector<DecodedValue> whole(const ByteRun& payload, std::uint64_t length,
                                std::vector<Field> fields) {
  return {DecodedValue{std::nullopt, payload.offset, length, payload.bytes, std::move(fields)}};
}

// The fields of a decoder that reads one set of fields from a payload of
// `length` bytes, or nothing when the bytes do not fit it (or it is not such a
// decoder).
std::optional<std::vector<Field>> fields_of(Decoder decoder, const FourCC& type,
                                            const ByteRun& payload, std::uint64_t length) {
  switch (decoder) {
    case Decoder::movie_header: return decode_movie_header(payload.bytes);
    case Decoder::track_header: return decode_track_header(payload.bytes);
    case Decoder::media_header: return decode_media_header(payload.bytes);
    case Decoder::handler: return decode_handler(payload.bytes);
    case Decoder::file_type: return decode_file_type(payload.bytes);
    case Decoder::uuid: return decode_uuid(payload.bytes, payload.offset, length);
    case Decoder::sample_table: return decode_sample_table(type, payload.bytes, length);
    case Decoder::xmp: return xmp_packet_fields(payload.offset, length);
    case Decoder::track_reference: return decode_track_reference(payload.bytes);
    case Decoder::data_entry: return decode_data_entry(type, payload.bytes);
    case Decoder::video_media: return decode_video_media_header(payload.bytes);
    case Decoder::sound_media: return decode_sound_media_header(payload.bytes);
    case Decoder::base_media_info: return decode_base_media_info(payload.bytes);
    case Decoder::timecode_media: return decode_timecode_media_info(payload.bytes);
    case Decoder::codec_config: return decode_codec_config(type, payload.bytes);
    default: return std::nullopt;
  }
}

// A box decoded as a count (`count_name`) and the numbered entries below it,
// one level deeper: `entry(i)` gives the i-th entry's offset from the payload
// start and its fields. Nothing is told when `entries` is nothing.
template <class Entries, class Entry>
bool tell_counted(const BoxRecord& box, const ByteRun& payload, std::uint64_t length,
                  Printer& out, std::string_view count_name, const std::optional<Entries>& entries,
                  Entry entry) {
  if (!entries) return false;
  out.decoded(box, whole(payload, length, {Field::of_number(count_name, entries->size())}));
  for (std::size_t i = 0; i < entries->size(); ++i) {
    auto [offset, fields] = entry((*entries)[i]);
    out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1),
                          payload.offset + offset, std::move(fields)});
  }
  return true;
}

// A decoded box with entries (stsd, elst, dref, fragments, protection), or
// nothing when the decoder is not such a decoder or the bytes do not fit it.
std::optional<DecodedBox> box_of(Decoder decoder, const FourCC& type, Bytes payload) {
  switch (decoder) {
    case Decoder::sample_entries: return decode_sample_description(payload);
    case Decoder::edit_list: return decode_edit_list(payload);
    case Decoder::data_reference: return decode_data_reference(payload);
    case Decoder::fragment: return decode_fragment_box(type, payload);
    case Decoder::protection: return decode_protection_box(type, payload);
    default: return std::nullopt;
  }
}

// The first timecode of a timecode track whose sample description `box` is:
// the boxes after it up to the end of the file are searched (sample tables
// only, 16 at most) for the sample size and first chunk offset; a sample of 4
// bytes that lies in the file holds the frame number.
std::optional<std::string> first_timecode(const FileView& file, const BoxRecord& box,
                                          const std::vector<Field>& entry) {
  std::uint32_t frames = 0;
  bool drop_frame = false;
  for (const Field& f : entry) {
    if (f.name == "frames") frames = static_cast<std::uint32_t>(f.number);
    if (f.name == "drop_frame") drop_frame = f.boolean;
  }
  // The first chunk's offset as a plain value and a flag: an optional here draws
  // a false "may be used uninitialized" from g++ 12 at -O2 (MinGW-w64).
  std::optional<std::uint64_t> sample_size;
  std::uint64_t offset = 0;
  bool has_offset = false;
  BoxCursor siblings(file, add_saturating(box.offset, box.size), file.size());
  for (int i = 0; i < 16 && (!sample_size || !has_offset); ++i) {
    const auto sibling = siblings.next();
    if (!sibling) return std::nullopt;
    const FourCC type = sibling->header.type;
    if (box_type(type, "stbl"_4cc).decoder != Decoder::sample_table) return std::nullopt;
    const std::uint64_t head_length = std::min<std::uint64_t>(sibling->header.size, 24);
    if (!file.holds(sibling->offset, head_length)) return std::nullopt;
    ByteReader r(file.bytes(sibling->offset, head_length));
    r.skip(8 + 4);  // the header, version and flags
    if (type == "stsz"_4cc) {
      const std::uint32_t size = r.u32();
      const std::uint32_t count = r.u32();
      if (!r.ran_out() && count >= 1) sample_size = size;
    } else if (type == "stco"_4cc || type == "co64"_4cc) {
      const std::uint32_t count = r.u32();
      if (r.ran_out() || count == 0) return std::nullopt;
      const bool wide = type == "co64"_4cc;
      const std::uint64_t first = r.u32_or_u64(wide);
      if (!r.ran_out()) {
        offset = first;
        has_offset = true;
      } else if (wide) {
        has_offset = false;
      }
    }
  }
  if (sample_size != 4u || !has_offset || !file.holds(offset, 4)) return std::nullopt;
  return timecode_text(*read_u32_be(file.bytes(offset, 4), 0), frames, drop_frame);
}

// Tells `out` about a decoded box: its line, its entries one level below, and
// the boxes nested in each entry (or in the box itself) walked below them.
void tell_decoded_box(const BoxRecord& box, const ByteRun& payload, std::uint64_t length,
                      const DecodedBox& decoded, Printer& out, const NestedWalk& walk_nested) {
  // No fields: the box line alone.
  out.decoded(box, decoded.fields.empty() ? std::vector<DecodedValue>()
                                          : whole(payload, length, decoded.fields));
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    const DecodedEntry& entry = decoded.entries[i];
    out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1),
                          payload.offset + entry.offset, entry.fields});
    if (entry.children_end > entry.children_at) {
      walk_nested(payload.offset + entry.children_at, payload.offset + entry.children_end,
                  box.depth + 2);
    }
  }
  for (std::uint64_t i = 0; i < decoded.table_count; ++i) {
    DecodedEntry entry = decoded.table_entry(i);
    out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(decoded.entries.size() + i + 1),
                          payload.offset + entry.offset, std::move(entry.fields)});
  }
  if (decoded.children_at) {
    walk_nested(payload.offset + *decoded.children_at, payload.offset + payload.bytes.size(),
                box.depth + 1);
  }
}

}  // namespace

bool list_decoded_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                       Printer& out, const NestedWalk& walk_nested) {
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = bytes_end(box) - (box.offset + box.header_length);
  const ByteRun payload{payload_start,
                        file.bytes(payload_start, std::min(length, row.reads))};
  std::optional<std::vector<DecodedValue>> values;
  // The listing shows a table's count; what reads its entries does so after the walk.
  if (row.decoder == Decoder::sample_table) file.read_later(box.type, payload_start, length);
  switch (row.decoder) {
    case Decoder::uuid:
    case Decoder::xmp:
    case Decoder::exif:
      // An XMP packet or Exif block: its line, then its lines below it. A uuid
      // of another kind shows its UUID.
      if (list_packet_box(file, box, out)) return true;
      if (auto fields = fields_of(row.decoder, box.type, payload, length)) {
        values = whole(payload, length, std::move(*fields));
      }
      break;
    case Decoder::chapters:
      return tell_counted(box, payload, length, out, "count", decode_chapters(payload.bytes),
                          [](const Chapter& chapter) {
                            return std::pair(chapter.offset,
                                             std::vector<Field>{
                                                 Field::of_word("start", chapter_time(chapter.start)),
                                                 Field::of_text("title", chapter.title)});
                          });
    case Decoder::quicktime_text:
      values = decode_quicktime_text(payload);
      // A location also as signed degrees.
      if (values && is_location_item(type_text(box.type))) {
        for (DecodedValue& value : *values) {
          if (value.fields.empty()) continue;
          if (auto point = iso6709_fields(value.fields.back().text)) {
            value.fields.insert(value.fields.end(), point->begin(), point->end());
          }
        }
      }
      break;
    case Decoder::asset:
      values = decode_3gpp_asset(box.type, payload);
      break;
    default:
      if (auto decoded = box_of(row.decoder, box.type, payload.bytes)) {
        if (row.decoder == Decoder::sample_entries) {
          for (DecodedEntry& entry : decoded->entries) {
            if (entry.fields[0].text != "tmcd") continue;
            if (auto timecode = first_timecode(file, box, entry.fields)) {
              entry.fields.push_back(Field::of_word("first_timecode", std::move(*timecode)));
            }
          }
        }
        tell_decoded_box(box, payload, length, *decoded, out, walk_nested);
        return true;
      }
      if (auto fields = fields_of(row.decoder, box.type, payload, length)) {
        // No fields: the box line alone.
        values = fields->empty() ? std::vector<DecodedValue>()
                                 : whole(payload, length, std::move(*fields));
      }
      break;
  }
  if (!values) return false;
  out.decoded(box, *values);
  return true;
}

void list_top_level_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                         Printer& out, const NestedWalk& walk_nested) {
  if (row.top_line_only) {
    out.decoded(box, {});
    return;
  }
  // An XMP uuid: its line, then the packet's lines.
  if (row.decoder == Decoder::uuid && list_packet_box(file, box, out)) return;
  // Boxes of segments and streams: decoded as inside a movie, else a preview.
  const bool by_fields = row.decoder == Decoder::file_type || row.decoder == Decoder::uuid;
  if (row.top_decoded && !by_fields && list_decoded_leaf(file, box, row, out, walk_nested)) {
    return;
  }
  const bool decoded = row.top_decoded && by_fields;
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = bytes_end(box) - (box.offset + box.header_length);
  // A decoder reads what it decodes; a preview shows 80 bytes, and whether there are more.
  const std::uint64_t shown = std::min(length, decoded ? row.reads : PREVIEW_LIMIT + 1);
  const ByteRun head{payload_start, file.bytes(payload_start, shown)};
  std::vector<DecodedValue> values{DecodedValue{std::nullopt, payload_start, length, head.bytes, {}}};
  if (decoded) {
    if (auto fields = fields_of(row.decoder, box.type, head, length)) {
      values[0].fields = std::move(*fields);
    }
  }
  out.decoded(box, values);
}

}  // namespace boxwalk
