// decoders.cpp: runs the decoder the type table names for a box.
#include "decoders/decoders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "decoders/chapters.h"
#include "decoders/file_type.h"
#include "decoders/media_header.h"
#include "decoders/packets.h"
#include "print/preview.h"
#include "decoders/sample_table.h"
#include "decoders/user_text.h"
#include "decoders/salvage.h"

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
    case Decoder::sample_table: return decode_sample_table(type, payload.bytes);
    case Decoder::xmp: return xmp_packet_fields(payload.offset, length);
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

}  // namespace

bool list_decoded_leaf(const FileView& file, const BoxRecord& box, const BoxType& row,
                       Printer& out) {
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = bytes_end(box) - (box.offset + box.header_length);
  const ByteRun payload{payload_start,
                        file.bytes(payload_start, std::min(length, row.reads))};
  std::optional<std::vector<DecodedValue>> values;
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
    case Decoder::sample_entries:
      return tell_counted(box, payload, length, out, "entries", sample_entries(payload.bytes),
                          [](const SampleEntry& entry) {
                            return std::pair(entry.offset,
                                             std::vector<Field>{Field::of_text(
                                                 "format", type_text(entry.format))});
                          });
    case Decoder::quicktime_text:
      values = decode_quicktime_text(payload);
      break;
    case Decoder::asset:
      values = decode_3gpp_asset(box.type, payload);
      break;
    default:
      if (auto fields = fields_of(row.decoder, box.type, payload, length)) {
        // No fields (vmhd, smhd): the box line alone.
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
                         Printer& out) {
  if (row.top_line_only) {
    out.decoded(box, {});
    return;
  }
  // An XMP uuid: its line, then the packet's lines.
  if (row.decoder == Decoder::uuid && list_packet_box(file, box, out)) return;
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = bytes_end(box) - (box.offset + box.header_length);
  // A decoder reads what it decodes; a preview shows 80 bytes, and whether there are more.
  const std::uint64_t shown = std::min(length, row.top_decoded ? row.reads : PREVIEW_LIMIT + 1);
  const ByteRun head{payload_start, file.bytes(payload_start, shown)};
  std::vector<DecodedValue> values{DecodedValue{std::nullopt, payload_start, length, head.bytes, {}}};
  if (row.top_decoded) {
    if (auto fields = fields_of(row.decoder, box.type, head, length)) {
      values[0].fields = std::move(*fields);
    }
  }
  out.decoded(box, values);
}

}  // namespace boxwalk
