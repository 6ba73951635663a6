// decoders.cpp: which decoder reads which box in Mode::all.
#include "decoders.h"

#include <algorithm>
#include <string>
#include <vector>

#include "chapters.h"
#include "decoders/packets.h"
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
  if (box.type[0] == 0xA9) return decode_quicktime_text(payload);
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
  if (fields->empty()) return std::vector<DecodedValue>();  // vmhd, smhd: the box line alone
  return whole(payload, std::move(*fields));
}

}  // namespace

bool list_decoded_leaf(const FileView& file, const BoxRecord& box, Printer& out) {
  const std::uint64_t payload_start = box.offset + box.header_length;
  const std::uint64_t length = box.size - box.header_length;
  if (!file.holds(payload_start, length)) return false;
  const ByteRun payload{payload_start, file.bytes(payload_start, length)};
  const std::string type = type_text(box.type);
  const bool in_user_data = box.path.size() >= 2 && type_text(box.path[box.path.size() - 2]) == "udta";

  // [heif hook] XMP packets and Exif blocks: the box's line, then their contents.
  if (list_packet_box(file, box, in_user_data, out)) return true;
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
  if (type == "stsd") {
    const auto entries = sample_entries(payload.bytes);
    if (!entries) return false;
    out.decoded(box, whole(payload, {Field::of_number("entries", entries->size())}));
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const SampleEntry& entry = (*entries)[i];
      out.entry(EntryRecord{box.depth + 1, static_cast<std::uint32_t>(i + 1),
                            payload_start + entry.offset,
                            {Field::of_text("format", type_text(entry.format))}});
    }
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
  // [heif hook] An XMP uuid: its line, then the packet's contents.
  if (type == "uuid" && list_packet_box(file, box, false, out)) return;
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
